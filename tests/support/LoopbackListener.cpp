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

LoopbackListener::LoopbackListener()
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
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!made || ::bind(s, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(s, 4) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("cannot listen on loopback");
    _socket = static_cast<long long>(s);
    _port = ntohs(address.sin_port);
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
