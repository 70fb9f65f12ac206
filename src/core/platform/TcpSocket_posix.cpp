#include "platform/TcpSocket.h"

#include "platform/SocketApi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

bool start_sockets() { return true; }
int last_socket_error() { return errno; }
QString socket_error_text(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QString resolver_error_text(int code)
{
    return code == EAI_SYSTEM ? socket_error_text(errno) : QString::fromLocal8Bit(gai_strerror(code));
}

void close_socket(qintptr handle) { ::close(int(handle)); }

void shut_down_socket(qintptr handle) { ::shutdown(int(handle), SHUT_RDWR); }

qintptr connect_one(const addrinfo *address, int timeoutMs, int *code)
{
    const int s = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           address->ai_protocol);
    if (s < 0) {
        *code = last_socket_error();
        return TcpSocket::kInvalid;
    }
    const qintptr handle = s;
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    if (::connect(s, address->ai_addr, address->ai_addrlen) == 0)
        return handle;
    if (last_socket_error() != EINPROGRESS) {
        *code = last_socket_error();
        close_socket(handle);
        return TcpSocket::kInvalid;
    }

    pollfd watched{s, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        *code = ready == 0 ? ETIMEDOUT : last_socket_error();
        close_socket(handle);
        return TcpSocket::kInvalid;
    }
    return connect_outcome(handle, code);
}

void set_tcp_keepalive(qintptr handle, int idleSeconds, int intervalSeconds, int probes)
{
    const int fd = int(handle);
    const int on = 1;
    const int idle = std::max(1, idleSeconds);
    const int interval = std::max(1, intervalSeconds);
    const int count = std::max(1, probes);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // Data that is never acknowledged gives up after as long as the probes
    // would, rather than after the system's quarter of an hour.
    const unsigned int userTimeoutMs = unsigned(idle + interval * count) * 1000u;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}
