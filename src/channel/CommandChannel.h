#pragma once
// The launcher's end of the command channel: connects to the patch server's command service and
// answers its two routes, "/notify" (show a picture in a screen corner) and "/open-browser".
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

    // The "/notify" route: replies at once, success when the payload can be used (an error saying
    // why when not); the picture is then fetched on the channel's picture thread and handed to the
    // sink when it arrives, or its failure logged.
    std::string handleNotify(const std::string& line);
    // How long a notification's picture may take to arrive.
    static constexpr long kPictureDeadlineSeconds = 30;
    // True when no notification waits for its picture (for tests and harnesses).
    bool picturesSettled() const;
    // The bytes of the picture at an http(s) address; raises when it cannot be fetched (a status
    // outside 2xx included) or is empty.
    static std::string fetchPicture(const std::string& address);
    // Replaces how pictures are fetched (fetchPicture by default), for harnesses that must not
    // reach the network.
    using PictureFetcher = std::function<std::string(const std::string& address)>;
    void setPictureFetcher(PictureFetcher fetcher) { m_fetchPicture = std::move(fetcher); }

private:
    // Fetches the pictures of the notifications in the order they came, and shows each.
    void showPictures(std::stop_token stop);

    std::shared_ptr<NotificationSink> m_sink;
    PictureFetcher m_fetchPicture = fetchPicture;
    // connect() may run on a worker while the window stops the channel: they take turns.
    mutable std::mutex m_mutex;
    std::shared_ptr<LineChannelClient> m_client;
    // The notifications whose pictures are still to come (picture address, link).
    mutable std::mutex m_queueMutex;
    std::condition_variable_any m_queueWake;
    std::deque<std::pair<std::string, std::string>> m_queue;
    bool m_fetching = false;
    std::jthread m_pictures;  // started with the first notification; last, so it ends first
};

}  // namespace vorn::channel
