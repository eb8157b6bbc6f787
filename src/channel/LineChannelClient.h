#pragma once
// The client half of the socket library.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "channel/LineConnection.h"
#include "channel/LineMessage.h"

namespace vorn::channel {

class LineChannelClient : public std::enable_shared_from_this<LineChannelClient> {
public:
    static std::shared_ptr<LineChannelClient> create();
    ~LineChannelClient();

    // Adds a route (exact, case-sensitive); the same route twice raises.
    std::shared_ptr<LineChannelClient> registerRoute(const std::string& route, RouteHandler handler);
    // Connects to the host and port set before; a failure leaves the client disconnected and is
    // not raised. Blocks until the connection is made or has failed. Once connected, a
    // connection the service resets or closes, or ends with a line longer than the client
    // accepts, is made again (see kReconnectMillis) until disconnect().
    std::shared_ptr<LineChannelClient> connect();
    std::shared_ptr<LineChannelClient> connect(const std::string& host, int port);
    std::shared_ptr<LineChannelClient> connect(const std::string& host, int port, const std::string& name);
    // Closes the connection and ends the client's worker (reading and reconnecting).
    std::shared_ptr<LineChannelClient> disconnect();
    bool connected() const { return m_connected; }
    std::shared_ptr<LineChannelClient> host(const std::string& host);
    std::shared_ptr<LineChannelClient> port(int port);

    // The first wait between reconnection attempts; each failed attempt doubles it, up to
    // kMaxReconnectMillis, and a registration with the service starts it over.
    static constexpr int kReconnectMillis = 1500;
    static constexpr int kMaxReconnectMillis = 60000;

private:
    LineChannelClient();
    // One attempt: the connection, made the client's, or none.
    std::shared_ptr<LineConnection> open();
    // The worker: reads and answers lines, and connects again when the service went away, until
    // the client is disconnected.
    void work(std::shared_ptr<LineConnection> connection);
    // True when the connection ended in a way that calls for a new one.
    bool readUntilEnd(LineConnection& connection);
    // Attempts with growing pauses until one succeeds; none once disconnected.
    std::shared_ptr<LineConnection> reconnect();
    // Shuts the connection down and joins the worker.
    void stop();

    std::map<std::string, RouteHandler> m_callbacks;
    std::shared_ptr<LineConnection> m_client;
    std::atomic<bool> m_connected{false};
    std::string m_host;
    int m_port = 0;
    std::string m_name;

    std::mutex m_mutex;  // guards m_client and the worker's thread object
    std::thread m_worker;
    std::atomic<int> m_pauseMillis{kReconnectMillis};
    std::atomic<bool> m_stopped{false};
    std::mutex m_stopMutex;  // with m_stopWake: ends the wait between reconnections
    std::condition_variable m_stopWake;
};

}  // namespace vorn::channel
