#include "channel/LineConnection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <climits>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Text.h"

namespace vorn::channel {

namespace {

ChannelError socketError(int err) {
    if (err == ECONNRESET) return ChannelError("Socket Error # 10054\nConnection reset by peer.", ChannelError::Kind::Reset);
    return ChannelError(std::string("Socket Error: ") + std::strerror(err));
}

}  // namespace

std::string toSevenBit(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char16_t c : utf8ToUtf16(utf8)) {
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the second half of a pair already gave its "?"
        out += c > 127 ? '?' : static_cast<char>(c);
    }
    return out;
}

LineConnection::LineConnection(int fd) : m_fd(fd) {
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

LineConnection::~LineConnection() {
    shutdown();
    ::close(m_fd);
}

std::unique_ptr<LineConnection> LineConnection::connect(const std::string& host, int port) {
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
    throw socketError(lastError);
}

void LineConnection::writeLine(const std::string& text) {
    const std::string line = toSevenBit(text) + "\r\n";
    std::lock_guard lock(m_writeMutex);
    size_t done = 0;
    while (done < line.size()) {
        if (m_shutdown) throw ChannelError("Disconnected.", ChannelError::Kind::ShutDown);
        ssize_t n = ::send(m_fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw socketError(errno);
        }
        done += static_cast<size_t>(n);
    }
}

bool LineConnection::fill(std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        if (m_shutdown) throw ChannelError("Disconnected.", ChannelError::Kind::ShutDown);
        // Waits the whole time (forever without a deadline): a shutdown from another thread
        // makes the socket readable, which ends the wait at once.
        int waitMs = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            waitMs = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw socketError(errno);
        }
        if (r == 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw socketError(errno);
        }
        if (n == 0) throw ChannelError("Connection Closed Gracefully.", ChannelError::Kind::Closed);
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

std::optional<std::string> LineConnection::readLine(std::optional<std::chrono::milliseconds> timeout) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    size_t scanned = 0;
    for (;;) {
        const size_t lf = m_buffer.find('\n', scanned);
        if (lf != std::string::npos) {
            std::string line = m_buffer.substr(0, lf);
            m_buffer.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > kMaxLineLength) throw ChannelError("Max line length exceeded.", ChannelError::Kind::TooLong);
            for (auto& c : line)
                if (static_cast<unsigned char>(c) > 127) c = '?';
            return line;
        }
        scanned = m_buffer.size();
        if (m_buffer.size() > kMaxLineLength + 1) throw ChannelError("Max line length exceeded.", ChannelError::Kind::TooLong);
        if (!fill(deadline)) return std::nullopt;
    }
}

void LineConnection::shutdown() {
    if (!m_shutdown.exchange(true)) ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace vorn::channel
