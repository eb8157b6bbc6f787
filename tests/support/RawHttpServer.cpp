/*
 * Gives a test full control over the bytes of an HTTP answer. One thread accepts connections and
 * starts another for each; that thread reads the request head, records it and hands the connection
 * to the test's handler, which writes what it likes. The mutex guards the lists of threads,
 * sockets and heads. Shutdown stops accepting first, then breaks the open connections, then joins
 * their threads.
 */
#include "support/RawHttpServer.h"

#include "common/Text.h"

namespace vorn::test {

using Tcp = asio::ip::tcp;

bool RawHttpServer::Connection::hasHeader(const std::string& name) const {
    // The second test also finds a header whose value is empty.
    return !header(name).empty() || asciiLower(head).find("\n" + asciiLower(name) + ":") != std::string::npos;
}

std::string RawHttpServer::Connection::header(const std::string& name) const {
    const std::string lower = asciiLower(head);
    const auto at = lower.find("\n" + asciiLower(name) + ":");
    if (at == std::string::npos) return {};
    // Skips the LF, the name and the colon: for "\nHost: a" found at 0, start is 6. Positions from
    // the lowered copy are used on the original head, so lowering must keep the length.
    const auto start = at + name.size() + 2;
    const auto end = head.find('\r', start);
    return trimControl(head.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

bool RawHttpServer::Connection::write(const std::string& bytes) {
    if (m_stopping) return false;
    std::error_code ec;
    asio::write(m_socket, asio::buffer(bytes), ec);
    return !ec;
}

bool RawHttpServer::Connection::trickle(const std::string& bytes, std::chrono::milliseconds pause) {
    for (char c : bytes) {
        // One write per byte; a failed write, or the server stopping, ends it early.
        if (!write(std::string(1, c))) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

RawHttpServer::RawHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_acceptor.open(Tcp::v4());
    m_acceptor.set_option(Tcp::acceptor::reuse_address(true));
    m_acceptor.bind(Tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    m_acceptor.listen();
    m_port = m_acceptor.local_endpoint().port();
    m_acceptThread = std::thread([this] {
        for (;;) {
            std::error_code ec;
            Tcp::socket socket(m_io);
            m_acceptor.accept(socket, ec);
            // Checked before the error, so the destructor's wake-up connection ends the loop
            // whether or not the accept succeeded.
            if (m_stopping) return;
            if (ec) continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    });
}

RawHttpServer::~RawHttpServer() {
    // Must be set before the wake-up connection, or the accept loop would serve it and block
    // again.
    m_stopping = true;
    std::error_code ec;
    {
        // A blocking accept does not notice its socket closing: a connection of our own wakes it.
        asio::io_context io;
        Tcp::socket wake(io);
        wake.connect(Tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(m_port)), ec);
    }
    // Once this thread is gone, the list of connection threads no longer grows.
    m_acceptThread.join();
    m_acceptor.close(ec);
    {
        std::lock_guard lock(m_mutex);
        // Ends reads and writes that connection threads are blocked in, so they can be joined.
        for (auto& s : m_sockets) s->shutdown(Tcp::socket::shutdown_both, ec);
    }
    // Joined without the lock, because serve takes the same mutex and could otherwise never
    // finish.
    for (auto& t : m_connections) t.join();
}

void RawHttpServer::serve(Tcp::socket socket) {
    // Shared with the list, so the destructor can shut the socket down while this thread uses it.
    auto shared = std::make_shared<Tcp::socket>(std::move(socket));
    {
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(shared);
    }
    std::error_code ec;
    asio::streambuf buffer;
    const size_t n = asio::read_until(*shared, buffer, "\r\n\r\n", ec);
    if (ec) return;
    Connection connection(*shared, m_stopping);
    // The buffer may already hold bytes past the blank line; n counts only up to its end.
    connection.head.assign(asio::buffers_begin(buffer.data()),
                           asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(n));
    {
        std::lock_guard lock(m_mutex);
        m_heads.push_back(connection.head);
    }
    m_handler(connection);
    // Closing marks the end of a body sent without a Content-Length.
    shared->shutdown(Tcp::socket::shutdown_both, ec);
    shared->close(ec);
}

std::vector<std::string> RawHttpServer::heads() {
    std::lock_guard lock(m_mutex);
    return m_heads;
}

// No length is added, so a test can leave it out or give a wrong one in the headers.
std::string RawHttpServer::answer(int status, const std::vector<std::string>& headers, const std::string& body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    return out + "\r\n" + body;
}

}  // namespace vorn::test
