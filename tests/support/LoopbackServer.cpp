#include "support/LoopbackServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vorn::test {

std::string SeenRequest::Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool SeenRequest::HasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }

LoopbackServer::LoopbackServer() {
    // Recorded before the answer goes out, so a test sees the request once its call returns.
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.headers, req.body});
    });
}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::Stop() {
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::vector<SeenRequest> LoopbackServer::Requests() {
    std::lock_guard lock(mutex_);
    return seen_;
}

SeenRequest LoopbackServer::Last() {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
}

int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace vorn::test
