#pragma once
// A hostile HTTP server on 127.0.0.1 for tests: it reads each request's head and lets the test
// write whatever bytes it wants back (cut bodies, lying lengths, trickles), then closes the
// connection. Each connection is served on a thread of its own.
#include <asio.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

class RawHttpServer {
public:
    // The connection a handler answers on.
    class Connection {
    public:
        explicit Connection(asio::ip::tcp::socket& socket, const std::atomic<bool>& stopping)
            : m_socket(socket), m_stopping(stopping) {}
        // The request's head: the request line and headers, up to the blank line.
        std::string head;
        bool hasHeader(const std::string& name) const;
        std::string header(const std::string& name) const;
        // Writes bytes; false once the peer has gone or the server stops.
        bool write(const std::string& bytes);
        // Writes the bytes one at a time with a pause between them, until done or the peer goes.
        bool trickle(const std::string& bytes, std::chrono::milliseconds pause);
        bool stopping() const { return m_stopping; }

    private:
        asio::ip::tcp::socket& m_socket;
        const std::atomic<bool>& m_stopping;
    };
    using Handler = std::function<void(Connection&)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The heads of the requests received so far.
    std::vector<std::string> heads();

    // A whole answer: status line, the headers given (each "Name: value"), and the body.
    static std::string answer(int status, const std::vector<std::string>& headers, const std::string& body);

private:
    void serve(asio::ip::tcp::socket socket);
    Handler m_handler;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor{m_io};
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::string> m_heads;
    std::vector<std::thread> m_connections;
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> m_sockets;
};

}  // namespace vorn::test
