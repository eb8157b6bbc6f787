#pragma once
// The server half of the line channel: the command service's side of the protocol. One event
// loop thread (standalone Asio) serves every connection: it greets each with "SOCKET_NAME",
// registers the name the reply carries, sends command lines and hands each reply line back to
// the request it answers (per connection, in order).
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/LineMessage.h"
#include "common/Json.h"

namespace vorn::channel {

class LineChannelServer : public std::enable_shared_from_this<LineChannelServer> {
public:
    // How long a request waits for its reply.
    static constexpr std::chrono::milliseconds kReplyWait{3000};

    static std::shared_ptr<LineChannelServer> create();
    ~LineChannelServer();

    std::shared_ptr<LineChannelServer> start();
    // Listens on every address (IPv6 and IPv4) of `port` (0: a free one), with the system's
    // largest accept backlog. Raises when it cannot.
    std::shared_ptr<LineChannelServer> start(int port);
    std::shared_ptr<LineChannelServer> stop();
    // The registered names, sorted.
    std::vector<std::string> clients() const;
    // Sends a line to the named client and waits at most kReplyWait for its reply; an empty
    // message when none came. An unknown name raises.
    std::shared_ptr<LineMessage> send(const std::string& name, const Json& message);
    std::shared_ptr<LineMessage> send(const std::string& name, const std::string& message);
    // A text literal is a text, not a JSON value.
    std::shared_ptr<LineMessage> send(const std::string& name, const char* message) {
        return send(name, std::string(message));
    }
    // Sends one line to every named client at once (every registered client when `names` is
    // empty) and gathers the replies with one deadline for all. Each name maps to its reply, or
    // null when none came in time (also for a name that is not registered).
    std::map<std::string, std::shared_ptr<LineMessage>> broadcast(const std::string& line,
                                                                  const std::vector<std::string>& names = {},
                                                                  std::chrono::milliseconds wait = kReplyWait);
    // The port actually listened on (useful with port 0).
    int listeningPort() const { return m_boundPort; }
    // Called with the name of each client that registers (on the event loop's thread).
    void onClientRegistered(std::function<void(const std::string&)> handler);

private:
    struct Loop;     // the event loop, acceptor and sessions
    struct Session;  // one connection
    LineChannelServer() = default;
    void stopServer();

    int m_port = 8080;
    int m_boundPort = 0;
    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
};

}  // namespace vorn::channel
