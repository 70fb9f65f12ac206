#include "ssh/LoginWatch.h"

#include "platform/TcpSocket.h"

void LoginWatch::abandon()
{
    const QMutexLocker locked(&_lock);
    _abandoned = true;
    if (_socket != TcpSocket::kInvalid)
        shut_down_socket(_socket);
}

void LoginWatch::clear()
{
    const QMutexLocker locked(&_lock);
    _abandoned = false;
}

bool LoginWatch::abandoned() const
{
    const QMutexLocker locked(&_lock);
    return _abandoned;
}

bool LoginWatch::arm(qintptr socket)
{
    const QMutexLocker locked(&_lock);
    if (_abandoned)
        return false;
    _socket = socket;
    return true;
}

void LoginWatch::disarm()
{
    const QMutexLocker locked(&_lock);
    _socket = TcpSocket::kInvalid;
}
