/*
 * Runs an HTTP server on a loopback port for tests and keeps a record of the requests it answers.
 * The server's threads add to that record while the test reads it, so both sides take the same
 * mutex and readers get copies. Start binds the port before its thread begins to listen, and
 * returns once the server runs. Free helpers supply port numbers.
 */
#include "support/LoopbackServer.h"
#include "net/HttpClient.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <asio.hpp>

#include <stdexcept>

namespace vorn::test {

std::string SeenRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool SeenRequest::hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }

LoopbackServer::LoopbackServer() {
    // Recorded before the answer goes out, so a test sees the request once its call returns.
    m_server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({req.method, req.path, req.headers, req.body, req.remote_port});
    });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
    // Only a started server is joined, so calling stop twice, or destroying a server that never
    // started, does nothing.
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

std::vector<SeenRequest> LoopbackServer::requests() {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

SeenRequest LoopbackServer::last() {
    std::lock_guard lock(m_mutex);
    return m_seen.empty() ? SeenRequest{} : m_seen.back();
}

int closedPort() {
    static asio::io_context io;
    static std::mutex mutex;
    static std::vector<std::unique_ptr<asio::ip::tcp::socket>> held;
    // The sockets are kept until the program ends, so the system cannot give the port to anyone
    // else, and connections to it are refused.
    std::lock_guard lock(mutex);
    auto socket = std::make_unique<asio::ip::tcp::socket>(io, asio::ip::tcp::v4());
    socket->bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const int port = socket->local_endpoint().port();
    held.push_back(std::move(socket));  // bound, never listening
    return port;
}

int freePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();  // free again once the probe closes
}

// "port 8080\r\n" gives 8080; a line that does not end in digits gives 0.
int portInLine(const std::string& line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ')) --end;
    size_t start = end;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
    return start == end ? 0 : std::stoi(line.substr(start, end - start));
}

size_t LoopbackServer::connections() {
    std::lock_guard lock(m_mutex);
    // Requests sharing a client port count as one connection, so three over one kept-alive
    // connection give 1.
    std::set<int> ports;
    for (const auto& r : m_seen) ports.insert(r.remotePort);
    return ports.size();
}

}  // namespace vorn::test
