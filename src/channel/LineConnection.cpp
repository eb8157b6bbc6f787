#include "channel/LineConnection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Text.h"

namespace vorn {

namespace {

ChannelError SocketError(int err) {
    if (err == ECONNRESET) return ChannelError("Socket Error # 10054\nConnection reset by peer.", true);
    return ChannelError(std::string("Socket Error: ") + std::strerror(err));
}

}  // namespace

std::string ToSevenBit(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char16_t c : Utf8ToUtf16(utf8)) {
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the second half of a pair already gave its "?"
        out += c > 127 ? '?' : static_cast<char>(c);
    }
    return out;
}

LineConnection::LineConnection(int fd) : fd_(fd) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

LineConnection::~LineConnection() {
    Shutdown();
    ::close(fd_);
}

std::unique_ptr<LineConnection> LineConnection::Connect(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) throw ChannelError(std::string("Cannot resolve ") + host + ": " + gai_strerror(rc));
    int lastError = ECONNREFUSED;
    for (addrinfo* a = list; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ::freeaddrinfo(list);
            return std::make_unique<LineConnection>(fd);
        }
        lastError = errno;
        ::close(fd);
    }
    ::freeaddrinfo(list);
    throw SocketError(lastError);
}

void LineConnection::WriteLine(const std::string& text) {
    const std::string line = ToSevenBit(text) + "\r\n";
    std::lock_guard lock(writeMutex_);
    size_t done = 0;
    while (done < line.size()) {
        if (shutdown_) throw ChannelError("Disconnected.");
        ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SocketError(errno);
        }
        done += static_cast<size_t>(n);
    }
}

bool LineConnection::Fill(std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        if (shutdown_) throw ChannelError("Disconnected.");
        // Short waits, so a shutdown from another thread is noticed quickly.
        int waitMs = 50;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            waitMs = static_cast<int>(std::min<long long>(left, 50));
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw SocketError(errno);
        }
        if (r == 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw SocketError(errno);
        }
        if (n == 0) throw ChannelError("Connection Closed Gracefully.");
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

std::optional<std::string> LineConnection::ReadLine(std::optional<std::chrono::milliseconds> timeout) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    size_t scanned = 0;
    for (;;) {
        const size_t lf = buffer_.find('\n', scanned);
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(0, lf);
            buffer_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > kMaxLineLength) throw ChannelError("Max line length exceeded.");
            for (auto& c : line)
                if (static_cast<unsigned char>(c) > 127) c = '?';
            return line;
        }
        scanned = buffer_.size();
        if (buffer_.size() > kMaxLineLength + 1) throw ChannelError("Max line length exceeded.");
        if (!Fill(deadline)) return std::nullopt;
    }
}

bool LineConnection::WaitForData(std::chrono::milliseconds timeout) {
    if (!buffer_.empty()) return true;
    return WatchForClose(timeout);
}

bool LineConnection::WatchForClose(std::chrono::milliseconds timeout) {
    if (shutdown_) throw ChannelError("Disconnected.");
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r <= 0) return false;
    char probe;
    ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) throw ChannelError("Connection Closed Gracefully.");
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return false;
        throw SocketError(errno);
    }
    return true;
}

void LineConnection::Shutdown() {
    if (!shutdown_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace vorn
