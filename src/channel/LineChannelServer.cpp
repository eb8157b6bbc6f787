#include "channel/LineChannelServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "channel/LineChannelClient.h"
#include "channel/LineConnection.h"
#include "channel/LineMessage.h"
#include "common/Error.h"
#include "common/Json.h"

namespace vorn::channel {

std::shared_ptr<LineChannelServer> LineChannelServer::create() { return std::shared_ptr<LineChannelServer>(new LineChannelServer()); }

LineChannelServer::~LineChannelServer() { stopServer(); }

void LineChannelServer::onClientRegistered(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(m_mutex);
    m_onRegistered = std::move(handler);
}

std::shared_ptr<LineChannelServer> LineChannelServer::start(int port) {
    m_port = port;
    return start();
}

std::shared_ptr<LineChannelServer> LineChannelServer::start() {
    if (m_running) return shared_from_this();
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool v6 = fd >= 0;
    if (!v6) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error(std::string("Cannot open a socket: ") + std::strerror(errno));
    int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    int rc;
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));  // IPv4 clients too
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(static_cast<uint16_t>(m_port));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (rc != 0 || ::listen(fd, 64) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw Error("Cannot listen on port " + std::to_string(m_port) + ": " + why);
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    m_boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_listenFd = fd;
    m_stopping = false;
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return shared_from_this();
}

void LineChannelServer::acceptLoop() {
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto connection = std::make_shared<Connection>();
        connection->line = std::make_shared<LineConnection>(fd);
        std::lock_guard lock(m_mutex);
        m_all.push_back(connection);
        connection->thread = std::thread([this, connection] { serve(connection); });
    }
}

void LineChannelServer::serve(std::shared_ptr<Connection> connection) {
    auto& line = *connection->line;
    try {
        std::string answer;
        {
            std::lock_guard exchange(connection->exchange);
            line.writeLine("SOCKET_NAME");
            auto reply = line.readLine();
            if (!reply) throw ChannelError("No handshake");
            answer = *reply;
        }
        const auto message = LineMessage::create(answer);
        const Json inner = parseJson(jsonValueText(message->jsonValue().at("message")));
        if (!inner.is_object() || !inner.contains("name")) throw Error("The handshake names no client");
        const std::string name = jsonValueText(inner["name"]);
        std::function<void(const std::string&)> notify;
        {
            std::lock_guard lock(m_mutex);
            if (!m_clients.count(name)) {
                m_clients[name] = connection;
                notify = m_onRegistered;
            }
        }
        if (notify) notify(name);
        // The connection's own thread never reads lines: it only watches for the peer leaving.
        while (!m_stopping) {
            // A reply waiting for a Send keeps the socket readable: don't spin on it.
            if (line.watchForClose(std::chrono::milliseconds(500))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (...) {
    }
    line.shutdown();
    std::lock_guard lock(m_mutex);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->second == connection) {
            m_clients.erase(it);
            break;
        }
    }
}

std::shared_ptr<LineChannelServer> LineChannelServer::stop() {
    stopServer();
    return shared_from_this();
}

void LineChannelServer::stopServer() {
    if (!m_running) return;
    m_stopping = true;
    if (m_acceptThread.joinable()) m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    std::list<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(m_mutex);
        all.swap(m_all);
    }
    for (auto& c : all) {
        c->line->shutdown();
        if (c->thread.joinable()) c->thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_clients.clear();
    m_running = false;
}

std::vector<std::string> LineChannelServer::clients() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& [name, c] : m_clients) names.push_back(name);
    return names;
}

std::shared_ptr<LineMessage> LineChannelServer::send(const std::string& name, const Json& message) {
    return send(name, jsonCompact(message));
}

std::shared_ptr<LineMessage> LineChannelServer::send(const std::string& name, const std::string& message) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_clients.find(name);
        if (it == m_clients.end()) throw Error("Item not found: no client named \"" + name + "\"");
        connection = it->second;
    }
    std::lock_guard exchange(connection->exchange);
    connection->line->writeLine(message);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto reply = connection->line->readLine(std::chrono::milliseconds(3000));
    if (!reply) return LineMessage::create();
    return LineMessage::create(*reply);
}

}  // namespace vorn::channel
