#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 between the client and a device, that the test
// controls: it can cut every connection, refuse new ones for a while, or stop
// forwarding without closing anything (a black hole, as a NAT box that forgot
// the connection). Drops are real TCP failures to both sides. It runs on a
// thread of its own, so the client may block on it.
class TcpRelay
{
public:
    TcpRelay();
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Relays to `host`:`port`; false when no loopback port can be had.
    bool start(const QString &host, int port);
    void stop();
    int port() const { return _port; }

    // Closes every relayed connection, both sides, at once.
    void cut();
    // cut(), and new connections are refused for `ms`.
    void refuseFor(int ms);
    // While on, nothing is forwarded and nothing read; connections stay open.
    void setBlackHole(bool on);
    // Connections accepted so far.
    int accepted() const { return _accepted.load(); }

private:
    struct Pair;
    void loop();
    bool listen();

    QString _host;
    int _target_port = 0;
    int _port = 0;
    long long _listener = -1;
    std::vector<std::unique_ptr<Pair>> _pairs; // the loop's own
    std::mutex _mutex;                         // guards the requests below
    bool _cut_requested = false;
    long long _refuse_until_ms = 0;
    std::atomic<bool> _black_hole{false};
    std::atomic<bool> _running{false};
    std::atomic<int> _accepted{0};
    std::thread _thread;
};
