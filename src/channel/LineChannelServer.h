#pragma once
// The server half of the socket library: the command service's side of the protocol.
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/LineConnection.h"
#include "channel/LineMessage.h"
#include "common/Json.h"

namespace vorn::channel {

class LineChannelServer : public std::enable_shared_from_this<LineChannelServer> {
public:
    static std::shared_ptr<LineChannelServer> create();
    ~LineChannelServer();

    std::shared_ptr<LineChannelServer> start();
    std::shared_ptr<LineChannelServer> start(int port);
    std::shared_ptr<LineChannelServer> stop();
    std::vector<std::string> clients() const;
    // Sends a line to the named client, pauses 100 ms and waits at most 3000 ms for its reply;
    // an empty message when none came. An unknown name raises.
    std::shared_ptr<LineMessage> send(const std::string& name, const Json& message);
    std::shared_ptr<LineMessage> send(const std::string& name, const std::string& message);
    // A text literal is a text, not a JSON value.
    std::shared_ptr<LineMessage> send(const std::string& name, const char* message) {
        return send(name, std::string(message));
    }
    // The port actually listened on (useful with port 0).
    int listeningPort() const { return m_boundPort; }
    // Called with the name of each client that registers.
    void onClientRegistered(std::function<void(const std::string&)> handler);

private:
    struct Connection {
        std::shared_ptr<LineConnection> line;
        std::mutex exchange;  // one Send at a time per connection
        std::thread thread;
    };
    LineChannelServer() = default;
    void stopServer();
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);

    bool m_running = false;
    int m_port = 8080;
    int m_boundPort = 0;
    int m_listenFd = -1;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Connection>> m_clients;
    std::list<std::shared_ptr<Connection>> m_all;
    std::function<void(const std::string&)> m_onRegistered;
};

}  // namespace vorn::channel
