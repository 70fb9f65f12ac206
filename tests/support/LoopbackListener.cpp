#include "LoopbackListener.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

LoopbackListener::LoopbackListener() : LoopbackListener(QStringLiteral("127.0.0.1"), 0, 4)
{
}

LoopbackListener::LoopbackListener(const QString &address, int port, int backlog) : _address(address)
{
#ifdef Q_OS_WIN
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool made = s != INVALID_SOCKET;
#else
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool made = s >= 0;
#endif
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(quint16(port));
    socklen_t length = sizeof where;
    if (!made || ::inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr) != 1
        || ::bind(s, reinterpret_cast<sockaddr *>(&where), length) != 0 || ::listen(s, backlog) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr *>(&where), &length) != 0)
        qFatal("cannot listen on %s port %d", qPrintable(address), port);
    _socket = static_cast<long long>(s);
    _port = ntohs(where.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    close();
}

void LoopbackListener::close()
{
    if (_socket < 0)
        return;
#ifdef Q_OS_WIN
    ::closesocket(static_cast<SOCKET>(_socket));
#else
    ::close(static_cast<int>(_socket));
#endif
    _socket = -1;
}
