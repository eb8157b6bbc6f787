#pragma once
// A plain TCP connection with blocking calls, the transport under the command channel's client.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorn::platform {

// A failure of the connection; `reset` tells a connection reset by the peer apart.
class SocketError : public std::runtime_error {
public:
    SocketError(const std::string& what, bool reset = false) : std::runtime_error(what), m_reset(reset) {}
    bool reset() const { return m_reset; }

private:
    bool m_reset;
};

// Readies a server's listening socket: answers go out at once (TCP_NODELAY, which accepted
// connections inherit), and a restarted server takes its port back at once (SO_REUSEADDR; on
// Windows exclusive use instead, where SO_REUSEADDR would let another program share the port).
void configureListeningSocket(std::intptr_t socket);
// Asks a socket that already listens for the system's largest queue of waiting connections (a
// library that listened with a short one keeps its socket). Linux takes the new length; Windows
// keeps the first one.
void widenListenQueue(std::intptr_t socket);
// Why host:port cannot be listened on, as the system says it (binding a socket of its own there),
// or empty when it can.
std::string listenFailure(const std::string& host, int port);

class TcpStream {
public:
    // Connects to host:port (every address the name has, in turn; the system's own connect
    // time-out). Raises SocketError.
    static std::unique_ptr<TcpStream> connect(const std::string& host, int port);
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Sends every byte; raises SocketError.
    void send(const char* data, size_t size);
    // Waits at most `timeoutMs` (forever when negative) for something to read; true when there
    // is (also when the peer closed or the connection was shut down).
    bool waitReadable(int timeoutMs);
    // Receives up to `size` bytes; 0 when the peer closed the connection. Raises SocketError.
    size_t receive(char* buffer, size_t size);
    // Closes both directions, telling the peer; wakes a reader waiting on the connection.
    void shutdown();

private:
    explicit TcpStream(std::intptr_t socket) : m_socket(socket) {}
    std::intptr_t m_socket;
    std::atomic<bool> m_shutDown{false};
    [[maybe_unused]] std::intptr_t m_wake =
        0;  // Windows only: the event a waiting reader sleeps on (the socket's, and shutdown's)
};

}  // namespace vorn::platform
