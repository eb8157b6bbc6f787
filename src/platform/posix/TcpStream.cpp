#include "platform/TcpStream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::platform {

namespace {

SocketError socketError(int err) {
    // A reset by the peer is the one case that gets the extra flag, so callers can tell it from
    // other failures.
    if (err == ECONNRESET) return SocketError("Socket Error # 10054\nConnection reset by peer.", true);
    return SocketError(std::string("Socket Error: ") + std::strerror(err));
}

int fd(std::intptr_t s) { return static_cast<int>(s); }

}  // namespace

void configureListeningSocket(std::intptr_t socket) {
    int yes = 1;
    ::setsockopt(fd(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
}

void widenListenQueue(std::intptr_t socket) { ::listen(fd(socket), SOMAXCONN); }

std::string listenFailure(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) return std::string("cannot resolve ") + host + ": " + gai_strerror(rc);
    std::string reason = "no address to listen on";
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            reason = std::strerror(errno);
            continue;
        }
        configureListeningSocket(s);
        const bool listens = ::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, 1) == 0;
        if (!listens) reason = std::strerror(errno);
        ::close(s);
        if (listens) {
            reason.clear();
            break;
        }
    }
    ::freeaddrinfo(list);
    return reason;
}

std::unique_ptr<TcpStream> TcpStream::connect(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) throw SocketError(std::string("Cannot resolve ") + host + ": " + gai_strerror(rc));
    // Reported if the list holds no address to try; otherwise the error of the last failed attempt
    // replaces it.
    int lastError = ECONNREFUSED;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            ::freeaddrinfo(list);
            int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return std::unique_ptr<TcpStream>(new TcpStream(s));
        }
        lastError = errno;
        ::close(s);
    }
    ::freeaddrinfo(list);
    throw socketError(lastError);
}

TcpStream::~TcpStream() { ::close(fd(m_socket)); }

void TcpStream::send(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; by default
        // SIGPIPE would end the program.
        const ssize_t n = ::send(fd(m_socket), data + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw socketError(errno);
        }
        // The kernel may take only part of the data: with 1000 bytes and 600 accepted, the next
        // round sends the last 400.
        done += static_cast<size_t>(n);
    }
}

bool TcpStream::waitReadable(int timeoutMs) {
    for (;;) {
        pollfd p{fd(m_socket), POLLIN, 0};
        // Any negative timeout means wait without limit. After an interruption the full timeout
        // starts again, so the total wait can be longer than asked.
        const int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw socketError(errno);
        }
        return r > 0;
    }
}

size_t TcpStream::receive(char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd(m_socket), buffer, size, 0);
        // 0 means that the peer closed its side, or that size was 0.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR || errno == EAGAIN) continue;
        throw socketError(errno);
    }
}

void TcpStream::shutdown() { ::shutdown(fd(m_socket), SHUT_RDWR); }

}  // namespace vorn::platform
