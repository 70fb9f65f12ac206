#pragma once

#include <QString>

// A TCP listener on loopback that accepts connections (in the kernel) but
// never answers them: a port where something listens that does not speak SSH,
// or a device that took the connection and then went silent.
class LoopbackListener
{
public:
    // On 127.0.0.1, on a free port.
    LoopbackListener();
    // On `address` (127.x.y.z) and `port` (0: a free one), taking up to
    // `backlog` connections.
    LoopbackListener(const QString &address, int port, int backlog = 64);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    QString address() const { return _address; }
    int port() const { return _port; }
    // Stops listening: the port then refuses connections.
    void close();

private:
    long long _socket = -1;
    QString _address;
    int _port = 0;
};
