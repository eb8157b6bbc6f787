#pragma once
// The client half of the socket library.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "channel/LineConnection.h"
#include "channel/LineMessage.h"

namespace vorn::channel {

// The pauses before the client's connection attempts: each attempt waits the current pause,
// which then doubles up to the most; a connection whose registration held for a while starts
// them over. So a service that is away, or takes connections and drops them at once, or a newer
// launcher of the same name that takes the name over, is asked less and less often, and a
// service that works again gets the launcher back within a minute.
class ReconnectPauses {
public:
    static constexpr std::chrono::milliseconds kFirst{1500};
    static constexpr std::chrono::milliseconds kMost{60000};
    static constexpr std::chrono::milliseconds kRegistrationHolds{10000};

    // The pause before the next attempt (and the following one doubles).
    std::chrono::milliseconds next();
    // A connection ended whose registration had held `held` (nothing: it never registered).
    void connectionEnded(std::optional<std::chrono::milliseconds> held);

private:
    std::chrono::milliseconds m_pause = kFirst;
};

class LineChannelClient : public std::enable_shared_from_this<LineChannelClient> {
public:
    static std::shared_ptr<LineChannelClient> create();
    ~LineChannelClient();

    // Adds a route (exact, case-sensitive); the same route twice raises.
    std::shared_ptr<LineChannelClient> registerRoute(const std::string& route, RouteHandler handler);
    // Connects to the host and port set before; a failure leaves the client disconnected for the
    // moment and is not raised. Blocks until the first attempt is made or has failed. Until
    // disconnect(), a failed attempt and a connection that ends (the service resets or closes it,
    // or sends a line longer than the client accepts) are followed by another attempt after a
    // pause (see ReconnectPauses): the client never gives up.
    std::shared_ptr<LineChannelClient> connect();
    std::shared_ptr<LineChannelClient> connect(const std::string& host, int port);
    std::shared_ptr<LineChannelClient> connect(const std::string& host, int port, const std::string& name);
    // Closes the connection and ends the client's worker (reading and reconnecting).
    std::shared_ptr<LineChannelClient> disconnect();
    bool connected() const { return m_connected; }
    std::shared_ptr<LineChannelClient> host(const std::string& host);
    std::shared_ptr<LineChannelClient> port(int port);

private:
    LineChannelClient();
    // One attempt: the connection, made the client's, or none.
    std::shared_ptr<LineConnection> open();
    // The worker: reads and answers lines, and connects again when the service went away, until
    // the client is disconnected.
    void work(std::shared_ptr<LineConnection> connection);
    // Reads and answers lines until the connection ends or the client is disconnected.
    void readUntilEnd(LineConnection& connection);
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
    ReconnectPauses m_pauses;                // the worker's alone
    std::atomic<int64_t> m_registeredAt{0};  // steady clock ticks of this connection's registration; 0: none
    std::atomic<bool> m_stopped{false};
    std::mutex m_stopMutex;  // with m_stopWake: ends the wait between reconnections
    std::condition_variable m_stopWake;
};

}  // namespace vorn::channel
