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

}  // namespace

void configureListeningSocket(std::intptr_t socket) {
    BOOL yes = TRUE;
    ::setsockopt(sock(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
    ::setsockopt(sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof(yes));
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
            return std::unique_ptr<TcpStream>(new TcpStream(static_cast<std::intptr_t>(s)));
        }
        lastError = ::WSAGetLastError();
        ::closesocket(s);
    }
    ::FreeAddrInfoW(list);
    throw socketError(lastError);
}

TcpStream::~TcpStream() { ::closesocket(sock(m_socket)); }

void TcpStream::send(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const int n = ::send(sock(m_socket), data + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)), 0);
        if (n == SOCKET_ERROR) throw socketError(::WSAGetLastError());
        done += static_cast<size_t>(n);
    }
}

bool TcpStream::waitReadable(int timeoutMs) {
    // A shutdown from another thread does not reliably end a wait already under way here, so the
    // wait goes in short slices that look at the shutdown flag between them.
    constexpr int kSliceMs = 200;
    const auto start = ::GetTickCount64();
    for (;;) {
        if (m_shutDown) return true;
        int slice = kSliceMs;
        if (timeoutMs >= 0) {
            const auto spent = static_cast<long long>(::GetTickCount64() - start);
            if (spent >= timeoutMs) return false;
            slice = static_cast<int>(std::min<long long>(kSliceMs, timeoutMs - spent));
        }
        WSAPOLLFD p{};
        p.fd = sock(m_socket);
        p.events = POLLRDNORM;
        const int r = ::WSAPoll(&p, 1, slice);
        if (r == SOCKET_ERROR) throw socketError(::WSAGetLastError());
        if (r > 0) return true;
    }
}

size_t TcpStream::receive(char* buffer, size_t size) {
    const int n = ::recv(sock(m_socket), buffer, static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) throw socketError(::WSAGetLastError());
    return static_cast<size_t>(n);
}

void TcpStream::shutdown() {
    m_shutDown = true;
    ::shutdown(sock(m_socket), SD_BOTH);
}

}  // namespace vorn::platform
