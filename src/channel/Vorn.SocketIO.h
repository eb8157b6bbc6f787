#pragma once
// The launcher's end of the command channel: connects to the patch server's command service and
// answers its two routes, "/notify" (show a picture in a screen corner) and "/open-browser".
#include <memory>
#include <string>

#include "channel/FormNotify.h"
#include "channel/GenericSocket.h"

namespace vorn {

// The host of a base address: without "http://" or "https://", up to the first ":" or else the
// first "/".
std::string ExtractHost(const std::string& urlBase);

// The "/open-browser" route: opens an http(s) address given in the enciphered payload.
std::string HandleOpenBrowser(const std::string& line);

// True for an address the channel may open: "http://" or "https://" followed by something.
bool IsWebPageAddress(const std::string& address);

class TSocketIO {
public:
    // `sink` shows notifications on the UI thread.
    explicit TSocketIO(std::shared_ptr<INotificationSink> sink);
    ~TSocketIO();
    TSocketIO(const TSocketIO&) = delete;
    TSocketIO& operator=(const TSocketIO&) = delete;

    // Reads "URL_BASE" and "SOCKET_PORT" from the configuration and connects as this machine's
    // identifier. A port that is not a whole number raises; an unreachable service does not.
    void CreateSocket();
    // The same with the values given (name empty: the machine identifier).
    void CreateSocket(const std::string& urlBase, const std::string& port, const std::string& name = {});
    void StopSocket();
    bool Connected() const;

    // The "/notify" route.
    std::string ShowNotification(const std::string& line);

private:
    std::shared_ptr<INotificationSink> FSink;
    std::shared_ptr<iGenericSocket> FClientSocket;
};

}  // namespace vorn
