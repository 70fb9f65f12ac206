#include "platform/TcpSocket.h"

#include "platform/SocketApi.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <algorithm>

TcpSocket::~TcpSocket()
{
    close();
}

TcpSocket::TcpSocket(TcpSocket &&other) noexcept : _handle(other._handle)
{
    other._handle = kInvalid;
}

TcpSocket &TcpSocket::operator=(TcpSocket &&other) noexcept
{
    if (this != &other) {
        close();
        _handle = other._handle;
        other._handle = kInvalid;
    }
    return *this;
}

void TcpSocket::close()
{
    if (_handle != kInvalid)
        close_socket(_handle);
    _handle = kInvalid;
}

qintptr connect_outcome(qintptr handle, int *code)
{
    int status = 0;
    socklen_t length = sizeof status;
    // Winsock takes the option's buffer as a char *, POSIX as any pointer.
    char *buffer = reinterpret_cast<char *>(&status);
    if (getsockopt(NativeSocket(handle), SOL_SOCKET, SO_ERROR, buffer, &length) != 0)
        status = last_socket_error();
    if (status != 0) {
        *code = status;
        close_socket(handle);
        return TcpSocket::kInvalid;
    }
    return handle;
}

TcpSocket TcpSocket::connect(const QString &host, int port, int timeoutMs, QString *error)
{
    if (!start_sockets()) {
        *error = socket_error_text(last_socket_error());
        return {};
    }
    // A bound below zero is spent already; QDeadlineTimer would take -1 for one
    // that never ends.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (rc != 0) {
        *error = resolver_error_text(rc);
        return {};
    }
    int code = 0;
    qintptr handle = kInvalid;
    for (const addrinfo *address = found; address && handle == kInvalid; address = address->ai_next) {
        const int left = int(deadline.remainingTime());
        if (left == 0 && code != 0)
            break;
        handle = connect_one(address, left, &code);
    }
    freeaddrinfo(found);
    if (handle == kInvalid) {
        *error = socket_error_text(code);
        return {};
    }
    return TcpSocket(handle);
}
