#pragma once
// The small interface through which the command channel's notifications reach the windows.
#include <string>

namespace vorn::channel {

// Shows picture notifications in a corner of the screen.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    // Called on the channel's picture thread with the picture's bytes, already fetched from
    // `pictureUrl`: false when they are not a picture it can show; otherwise the notification is
    // handed to the UI thread and shown there.
    virtual bool show(const std::string& position, const std::string& pictureUrl, const std::string& picture,
                      const std::string& link) = 0;
};

}  // namespace vorn::channel
