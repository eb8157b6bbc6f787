#pragma once
// The corner notification as the core sees it: where a window of a given size goes on a screen,
// and the small interface through which the windows show it.
#include <string>

namespace vorn::channel {

// Placement of a notification window: its left and top, and the slide of its X position.
struct CornerPlacement {
    bool known = false;  // false: the position name is not one of the four corners
    int left = 0;
    int top = 0;
    int slideFrom = 0;
    int slideTo = 0;
    bool fits = true;  // the whole window is on the screen there
};

// For "bottom-right", "bottom-left", "top-right" and "top-left" (exact): the window's place on
// a screen of the given logical size; any other name keeps the window where it is and slides
// from 0 to 0.
CornerPlacement placeInCorner(const std::string& position, int screenWidth, int screenHeight, int windowWidth,
                              int windowHeight);

// The place of the notification in `slot` of a stack in that corner (slot 0 is the corner
// itself): the stack grows upwards from the bottom corners and downwards from the top ones, `gap`
// pixels between two windows, so several notifications never cover each other. A slot that would
// leave the screen does not fit.
CornerPlacement placeInStack(const std::string& position, int slot, int screenWidth, int screenHeight, int windowWidth,
                             int windowHeight, int gap);

// Shows picture notifications in a corner of the screen.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    // Called on the channel's thread with the picture's bytes, already fetched from
    // `pictureUrl`: false when they are not a picture it can show; otherwise the notification is
    // handed to the UI thread and shown there.
    virtual bool show(const std::string& position, const std::string& pictureUrl, const std::string& picture,
                      const std::string& link) = 0;
};

}  // namespace vorn::channel
