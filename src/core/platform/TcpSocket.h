#pragma once

#include <QString>
#include <QtGlobal>

// A TCP connection made with a bound on the time it may take, so that a
// refused or unreachable port fails as soon as the system knows it. The socket
// is non-blocking, without Nagle's delay, and not inherited by programs this
// process starts. Closed when destroyed, unless released.
class TcpSocket
{
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket &&other) noexcept;
    TcpSocket &operator=(TcpSocket &&other) noexcept;
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // Connects to `host`, a numeric address taken as written, within
    // `timeoutMs`. A name is never looked up (it fails): the network's name
    // service could send the connection anywhere. On failure the socket is
    // invalid and *error tells why in the system's words.
    static TcpSocket connect(const QString &host, int port, int timeoutMs, QString *error);

    bool isValid() const { return _handle != kInvalid; }
    // A POSIX descriptor, or a Windows SOCKET.
    qintptr handle() const { return _handle; }
    void close();
    // Gives up ownership without closing: for a socket someone else closed.
    void release() { _handle = kInvalid; }

    static constexpr qintptr kInvalid = -1;

private:
    explicit TcpSocket(qintptr handle) : _handle(handle) {}
    qintptr _handle = kInvalid;
};

// Ends both directions of the connection at once, from any thread: whoever
// waits on the socket sees it end, while the handle stays its owner's to close.
void shut_down_socket(qintptr handle);

// TCP keepalive on a connected socket: the first probe after `idleSeconds`
// without traffic, then one every `intervalSeconds`, and the connection given
// up after `probes` unanswered ones (Windows fixes that count itself). Best
// effort: a system that refuses leaves the connection as it was.
void set_tcp_keepalive(qintptr handle, int idleSeconds, int intervalSeconds, int probes);
