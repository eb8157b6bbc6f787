#include "platform/TcpStream.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "platform/windows/WinText.h"

namespace vorn::platform {

namespace {

void startWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SocketError socketError(int err) {
    if (err == WSAECONNRESET || err == WSAECONNABORTED)
        return SocketError("Socket Error # 10054\nConnection reset by peer.", true);
    return SocketError("Socket Error: " + win::errorText(static_cast<DWORD>(err)));
}

SOCKET sock(std::intptr_t s) { return static_cast<SOCKET>(s); }

WSAEVENT event(std::intptr_t e) { return reinterpret_cast<WSAEVENT>(e); }

// WSAPoll for something to read (or the peer's close) on one socket: above 0 when there is,
// SOCKET_ERROR on failure.
int pollReadable(SOCKET s, int timeoutMs) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    return ::WSAPoll(&p, 1, timeoutMs);
}

}  // namespace

void configureListeningSocket(std::intptr_t socket) {
    BOOL yes = TRUE;
    ::setsockopt(sock(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
    ::setsockopt(sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof(yes));
}

void widenListenQueue(std::intptr_t socket) { ::listen(sock(socket), SOMAXCONN); }

std::string listenFailure(const std::string& host, int port) {
    startWinsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    ADDRINFOW* list = nullptr;
    const int rc = ::GetAddrInfoW(win::wide(host).c_str(), std::to_wstring(port).c_str(), &hints, &list);
    if (rc != 0) return "cannot resolve " + host + ": " + win::errorText(static_cast<DWORD>(rc));
    std::string reason = "no address to listen on";
    for (ADDRINFOW* a = list; a; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            reason = win::errorText(static_cast<DWORD>(::WSAGetLastError()));
            continue;
        }
        configureListeningSocket(static_cast<std::intptr_t>(s));
        const bool listens = ::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && ::listen(s, 1) == 0;
        if (!listens) reason = win::errorText(static_cast<DWORD>(::WSAGetLastError()));
        ::closesocket(s);
        if (listens) {
            reason.clear();
            break;
        }
    }
    ::FreeAddrInfoW(list);
    return reason;
}

std::unique_ptr<TcpStream> TcpStream::connect(const std::string& host, int port) {
    startWinsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* list = nullptr;
    const int rc = ::GetAddrInfoW(win::wide(host).c_str(), std::to_wstring(port).c_str(), &hints, &list);
    if (rc != 0) throw SocketError("Cannot resolve " + host + ": " + win::errorText(static_cast<DWORD>(rc)));
    int lastError = WSAECONNREFUSED;
    for (ADDRINFOW* a = list; a; a = a->ai_next) {
        const SOCKET s =
            ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            lastError = ::WSAGetLastError();
            continue;
        }
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
            ::FreeAddrInfoW(list);
            BOOL one = TRUE;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
            std::unique_ptr<TcpStream> stream(new TcpStream(static_cast<std::intptr_t>(s)));
            const WSAEVENT wake = ::WSACreateEvent();
            if (wake == WSA_INVALID_EVENT) throw socketError(::WSAGetLastError());  // the stream closes the socket
            stream->m_wake = reinterpret_cast<std::intptr_t>(wake);
            return stream;
        }
        lastError = ::WSAGetLastError();
        ::closesocket(s);
    }
    ::FreeAddrInfoW(list);
    throw socketError(lastError);
}

TcpStream::~TcpStream() {
    ::closesocket(sock(m_socket));
    if (m_wake) ::WSACloseEvent(event(m_wake));
}

void TcpStream::send(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const int n = ::send(sock(m_socket), data + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)), 0);
        if (n == SOCKET_ERROR) {
            // A reader waiting on another thread has the socket in non-blocking mode for that
            // moment: wait for room and go on.
            const int err = ::WSAGetLastError();
            if (err != WSAEWOULDBLOCK) throw socketError(err);
            WSAPOLLFD p{};
            p.fd = sock(m_socket);
            p.events = POLLWRNORM;
            if (::WSAPoll(&p, 1, 100) == SOCKET_ERROR) throw socketError(::WSAGetLastError());
            continue;
        }
        done += static_cast<size_t>(n);
    }
}

bool TcpStream::waitReadable(int timeoutMs) {
    if (m_shutDown) return true;
    const SOCKET s = sock(m_socket);
    const int now = pollReadable(s, 0);
    if (now == SOCKET_ERROR) throw socketError(::WSAGetLastError());
    if (now > 0) return true;
    // One wait on an event that the socket sets when data or the peer's close arrives and that
    // shutdown() sets too: an idle connection costs no wake-ups. (A shutdown from another thread
    // does not reliably end a wait in WSAPoll here.) Selecting events makes the socket
    // non-blocking; it is made blocking again afterwards.
    const WSAEVENT wake = event(m_wake);
    if (::WSAEventSelect(s, wake, FD_READ | FD_CLOSE) == SOCKET_ERROR) throw socketError(::WSAGetLastError());
    // Looked at again once selected, so data that came just before the selection is not waited for.
    int failure = 0;
    const int again = pollReadable(s, 0);
    if (again == SOCKET_ERROR) failure = ::WSAGetLastError();
    bool ready = m_shutDown || again > 0;
    if (!ready && !failure) {
        const DWORD r = ::WaitForSingleObject(wake, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        if (r == WAIT_FAILED) failure = static_cast<int>(::GetLastError());
        ready = r == WAIT_OBJECT_0;
    }
    ::WSAEventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ::ioctlsocket(s, FIONBIO, &blocking);
    ::WSAResetEvent(wake);
    if (failure) throw socketError(failure);
    return ready || m_shutDown;
}

size_t TcpStream::receive(char* buffer, size_t size) {
    const int n = ::recv(sock(m_socket), buffer, static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) throw socketError(::WSAGetLastError());
    return static_cast<size_t>(n);
}

void TcpStream::shutdown() {
    m_shutDown = true;
    ::shutdown(sock(m_socket), SD_BOTH);
    ::WSASetEvent(event(m_wake));
}

}  // namespace vorn::platform
