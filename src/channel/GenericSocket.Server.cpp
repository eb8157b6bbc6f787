#include "channel/GenericSocket.Server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "channel/GenericSocket.Client.h"
#include "common/Error.h"

namespace vorn {

std::shared_ptr<TSocketServer> TSocketServer::New() { return std::shared_ptr<TSocketServer>(new TSocketServer()); }

TSocketServer::~TSocketServer() { StopServer(); }

void TSocketServer::OnClientRegistered(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    onRegistered_ = std::move(handler);
}

std::shared_ptr<iSocketServer> TSocketServer::Start(int Port) {
    FPort = Port;
    return Start();
}

std::shared_ptr<iSocketServer> TSocketServer::Start() {
    if (FRunning) return shared_from_this();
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
        addr.sin6_port = htons(static_cast<uint16_t>(FPort));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(FPort));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (rc != 0 || ::listen(fd, 64) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw Error("Cannot listen on port " + std::to_string(FPort) + ": " + why);
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    boundPort_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listenFd_ = fd;
    stopping_ = false;
    FRunning = true;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return shared_from_this();
}

void TSocketServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto connection = std::make_shared<Connection>();
        connection->line = std::make_shared<LineConnection>(fd);
        std::lock_guard lock(mutex_);
        all_.push_back(connection);
        connection->thread = std::thread([this, connection] { Serve(connection); });
    }
}

void TSocketServer::Serve(std::shared_ptr<Connection> connection) {
    auto& line = *connection->line;
    try {
        std::string answer;
        {
            std::lock_guard exchange(connection->exchange);
            line.WriteLine("SOCKET_NAME");
            auto reply = line.ReadLine();
            if (!reply) throw ChannelError("No handshake");
            answer = *reply;
        }
        const auto message = TSocketMessage::New(answer);
        const Json inner = ParseJson(JsonValueText(message->JSONValue().at("message")));
        if (!inner.is_object() || !inner.contains("name")) throw Error("The handshake names no client");
        const std::string name = JsonValueText(inner["name"]);
        std::function<void(const std::string&)> notify;
        {
            std::lock_guard lock(mutex_);
            if (!FClients.count(name)) {
                FClients[name] = connection;
                notify = onRegistered_;
            }
        }
        if (notify) notify(name);
        // The connection's own thread never reads lines: it only watches for the peer leaving.
        while (!stopping_) {
            // A reply waiting for a Send keeps the socket readable: don't spin on it.
            if (line.WatchForClose(std::chrono::milliseconds(500))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (...) {
    }
    line.Shutdown();
    std::lock_guard lock(mutex_);
    for (auto it = FClients.begin(); it != FClients.end(); ++it) {
        if (it->second == connection) {
            FClients.erase(it);
            break;
        }
    }
}

std::shared_ptr<iSocketServer> TSocketServer::Stop() {
    StopServer();
    return shared_from_this();
}

void TSocketServer::StopServer() {
    if (!FRunning) return;
    stopping_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    std::list<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(all_);
    }
    for (auto& c : all) {
        c->line->Shutdown();
        if (c->thread.joinable()) c->thread.join();
    }
    std::lock_guard lock(mutex_);
    FClients.clear();
    FRunning = false;
}

std::vector<std::string> TSocketServer::Clients() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, c] : FClients) names.push_back(name);
    return names;
}

std::shared_ptr<iSocketMessage> TSocketServer::Send(const std::string& SocketName, const Json& JSONMessage) {
    return Send(SocketName, JsonCompact(JSONMessage));
}

std::shared_ptr<iSocketMessage> TSocketServer::Send(const std::string& SocketName, const std::string& StringMessage) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        auto it = FClients.find(SocketName);
        if (it == FClients.end()) throw Error("Item not found: no client named \"" + SocketName + "\"");
        connection = it->second;
    }
    std::lock_guard exchange(connection->exchange);
    connection->line->WriteLine(StringMessage);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto reply = connection->line->ReadLine(std::chrono::milliseconds(3000));
    if (!reply) return TSocketMessage::New();
    return TSocketMessage::New(*reply);
}

std::shared_ptr<iGenericSocket> TGenericSocket::New() {
    auto factory = std::make_shared<TGenericSocket>();
    factory->FSocketServer = TSocketServer::New();
    factory->FSocketClient = TSocketClient::New();
    return factory;
}

}  // namespace vorn
