#pragma once

// A TCP listener on 127.0.0.1 that accepts connections (in the kernel) but
// never answers them: a port where something listens that does not speak SSH.
class LoopbackListener
{
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    int port() const { return _port; }
    // Stops listening: the port then refuses connections.
    void close();

private:
    long long _socket = -1;
    int _port = 0;
};
