#pragma once
// The launcher's end of the command channel: connects to the patch server's command service and
// answers its two routes, "/notify" (show a picture in a screen corner) and "/open-browser".
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channel/LineChannelClient.h"
#include "channel/LineMessage.h"
#include "channel/NotificationSink.h"

namespace vorn::channel {

// The host of a base address: without "http://" or "https://", up to the first ":" or else the
// first "/".
std::string extractHost(const std::string& urlBase);

// The "/open-browser" route: opens an http(s) address given in the enciphered payload.
std::string handleOpenBrowser(const std::string& line);

// True for an address the channel may open: "http://" or "https://" followed by something.
bool isWebPageAddress(const std::string& address);

class CommandChannel {
public:
    // `sink` shows notifications on the UI thread.
    explicit CommandChannel(std::shared_ptr<NotificationSink> sink);
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // Reads "URL_BASE" and "SOCKET_PORT" from the configuration and connects as this machine's
    // identifier. A port that is not a whole number raises; an unreachable service does not.
    void connect();
    // The same with the values given (name empty: the machine identifier).
    void connect(const std::string& urlBase, const std::string& port, const std::string& name = {});
    void stop();
    // The port number of a "SOCKET_PORT" text; raises ConvertError when it is not a whole number
    // or not a TCP port (1 to 65535).
    static int parsePort(const std::string& port);
    bool connected() const;

    // The "/notify" route: fetches the picture and hands it to the sink; the reply is an error
    // (saying why) when the payload cannot be used or the picture cannot be loaded or read.
    std::string handleNotify(const std::string& line);
    // How long a notification's picture may take to arrive: within the service's wait for the
    // reply (LineChannelServer::kReplyWait, 3 s), so a slow picture gets an error reply in time
    // instead of a late one that the service can no longer place.
    static constexpr long kPictureDeadlineSeconds = 2;
    // The bytes of the picture at an http(s) address; raises when it cannot be fetched (a status
    // outside 2xx included) or is empty.
    static std::string fetchPicture(const std::string& address);
    // Replaces how pictures are fetched (fetchPicture by default), for harnesses that must not
    // reach the network.
    using PictureFetcher = std::function<std::string(const std::string& address)>;
    void setPictureFetcher(PictureFetcher fetcher) { m_fetchPicture = std::move(fetcher); }

private:
    std::shared_ptr<NotificationSink> m_sink;
    PictureFetcher m_fetchPicture = fetchPicture;
    // connect() may run on a worker while the window stops the channel: they take turns.
    mutable std::mutex m_mutex;
    std::shared_ptr<LineChannelClient> m_client;
};

}  // namespace vorn::channel
