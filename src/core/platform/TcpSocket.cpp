#include "platform/TcpSocket.h"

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
