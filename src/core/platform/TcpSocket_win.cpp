#include "platform/TcpSocket.h"

#include "platform/SocketApi.h"

#include <algorithm>

#include <mstcpip.h>
#include <qt_windows.h>

bool start_sockets()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int last_socket_error() { return WSAGetLastError(); }

QString socket_error_text(int code)
{
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed()
                     : QStringLiteral("socket error %1").arg(code);
    LocalFree(buffer);
    return text;
}

// getaddrinfo() returns a Winsock error code.
QString resolver_error_text(int code) { return socket_error_text(code); }

void close_socket(qintptr handle) { closesocket(SOCKET(handle)); }

void shut_down_socket(qintptr handle) { ::shutdown(SOCKET(handle), SD_BOTH); }

qintptr connect_one(const addrinfo *address, int timeoutMs, int *code)
{
    SOCKET s = WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        *code = last_socket_error();
        return TcpSocket::kInvalid;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    const qintptr handle = qintptr(s);
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);

    if (::connect(s, address->ai_addr, int(address->ai_addrlen)) == 0)
        return handle;
    if (last_socket_error() != WSAEWOULDBLOCK) {
        *code = last_socket_error();
        close_socket(handle);
        return TcpSocket::kInvalid;
    }

    // A failed connect shows in the exception set of select(); WSAPoll does not
    // report it at all, which is why the socket is not libssh's to connect.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready <= 0) {
        *code = ready == 0 ? WSAETIMEDOUT : last_socket_error();
        close_socket(handle);
        return TcpSocket::kInvalid;
    }
    return connect_outcome(handle, code);
}

void set_tcp_keepalive(qintptr handle, int idleSeconds, int intervalSeconds, int probes)
{
    const BOOL on = TRUE;
    setsockopt(SOCKET(handle), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), sizeof on);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = ULONG(std::max(1, idleSeconds)) * 1000;
    values.keepaliveinterval = ULONG(std::max(1, intervalSeconds)) * 1000;
    DWORD returned = 0;
    WSAIoctl(SOCKET(handle), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
    Q_UNUSED(probes);
}
