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
    // A connection that has not registered within this time is closed.
    static constexpr std::chrono::milliseconds kRegistrationWait{10000};
    // The most that may wait to be written to one connection; a launcher that reads nothing is
    // dropped when more would wait.
    static constexpr size_t kMaxQueuedBytes = 256 * 1024;

    static std::shared_ptr<LineChannelServer> create();
    ~LineChannelServer();

    std::shared_ptr<LineChannelServer> start();
    // Listens on every address (IPv6 and IPv4) of `port` (0: a free one), with the system's
    // largest accept backlog. Raises when it cannot.
    std::shared_ptr<LineChannelServer> start(int port);
    // The same on one address only (an IPv4 or IPv6 literal; "0.0.0.0" or "::": every address).
    // Raises when the address is none or it cannot listen.
    std::shared_ptr<LineChannelServer> start(int port, const std::string& host);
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
    // empty; a name given twice counts once) and gathers the replies with one deadline for all.
    // Each name maps to its reply, or null when none came in time (also for a name that is not
    // registered, and for a client dropped because it had too much waiting). `sent`, when given,
    // receives how many clients the line went to.
    std::map<std::string, std::shared_ptr<LineMessage>> broadcast(const std::string& line,
                                                                  const std::vector<std::string>& names = {},
                                                                  std::chrono::milliseconds wait = kReplyWait,
                                                                  size_t* sent = nullptr);
    // How long a connection may take to register (kRegistrationWait unless set before start).
    std::shared_ptr<LineChannelServer> registrationWait(std::chrono::milliseconds wait);
    // How many accepts have failed so far (out of descriptors, say); each is followed by a
    // growing pause, never by an immediate retry.
    size_t acceptFailures() const;
    // Reply lines that came after their request's wait had run out (each dropped with its request).
    size_t lateReplies() const;
    // The port actually listened on (useful with port 0).
    int listeningPort() const { return m_boundPort; }
    // Called with the name of each client that registers (on the event loop's thread). A client
    // registering a name in use takes it over: the older connection is closed.
    void onClientRegistered(std::function<void(const std::string&)> handler);

private:
    struct Loop;     // the event loop, acceptor and sessions
    struct Session;  // one connection
    LineChannelServer() = default;
    void stopServer();

    int m_port = 8080;
    std::string m_host;  // the one address to listen on; empty: every address
    std::chrono::milliseconds m_registrationWait = kRegistrationWait;
    int m_boundPort = 0;
    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
};

}  // namespace vorn::channel
