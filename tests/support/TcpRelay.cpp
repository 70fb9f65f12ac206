#include "TcpRelay.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

#include <chrono>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
#define DIAG_CLOSE closesocket
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
#define DIAG_CLOSE ::close
#endif

namespace {

constexpr long long kNone = -1;

qint64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void close_socket(long long &s)
{
    if (s == kNone)
        return;
    // An abortive close: the other side sees its connection reset, as when
    // a link breaks, rather than an orderly end.
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(Socket(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
    DIAG_CLOSE(Socket(s));
    s = kNone;
}

// Not inherited by the programs a test starts: a child holding the listener
// would keep the port listening while the relay refuses.
Socket private_socket(Socket s)
{
#ifdef Q_OS_WIN
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
#else
    fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    return s;
}

long long connect_to(const QString &host, int port)
{
    const Socket s = private_socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        DIAG_CLOSE(s);
        return kNone;
    }
    return static_cast<long long>(s);
}

} // namespace

struct TcpRelay::Pair {
    long long client = kNone;
    long long device = kNone;
    ~Pair()
    {
        close_socket(client);
        close_socket(device);
    }
};

TcpRelay::TcpRelay() = default;

TcpRelay::~TcpRelay()
{
    stop();
}

bool TcpRelay::listen()
{
    const Socket s = private_socket(::socket(AF_INET, SOCK_STREAM, 0));
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&yes), sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(_port));
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(s, 16) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        DIAG_CLOSE(s);
        return false;
    }
    _listener = static_cast<long long>(s);
    _port = ntohs(address.sin_port);
    return true;
}

bool TcpRelay::start(const QString &host, int port)
{
    stop();
#ifdef Q_OS_WIN
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    _host = host;
    _target_port = port;
    _port = 0;
    if (!listen())
        return false;
    _running = true;
    _thread = std::thread([this] { loop(); });
    return true;
}

void TcpRelay::stop()
{
    if (_thread.joinable()) {
        _running = false;
        _thread.join();
    }
    _pairs.clear();
    close_socket(_listener);
}

void TcpRelay::cut()
{
    std::lock_guard<std::mutex> hold(_mutex);
    _cut_requested = true;
}

void TcpRelay::refuseFor(int ms)
{
    std::lock_guard<std::mutex> hold(_mutex);
    _cut_requested = true;
    _refuse_until_ms = now_ms() + ms;
}

void TcpRelay::setBlackHole(bool on)
{
    _black_hole = on;
}

void TcpRelay::loop()
{
    std::vector<char> buffer(64 * 1024);
    while (_running) {
        bool refusing = false;
        {
            std::lock_guard<std::mutex> hold(_mutex);
            if (_cut_requested) {
                _pairs.clear();
                _cut_requested = false;
            }
            refusing = now_ms() < _refuse_until_ms;
        }
        // Not listening refuses a connection outright, as a device that is away.
        if (refusing && _listener != kNone)
            close_socket(_listener);
        if (!refusing && _listener == kNone)
            listen();

        fd_set readable;
        FD_ZERO(&readable);
        long long highest = 0;
        const auto watch = [&](long long s) {
            FD_SET(Socket(s), &readable);
            highest = std::max(highest, s);
        };
        if (_listener != kNone)
            watch(_listener);
        const bool forwarding = !_black_hole.load();
        if (forwarding) {
            for (const auto &pair : _pairs) {
                watch(pair->client);
                watch(pair->device);
            }
        }
        timeval wait{0, 20000};
        if (::select(int(highest + 1), &readable, nullptr, nullptr, &wait) <= 0)
            continue;

        if (_listener != kNone && FD_ISSET(Socket(_listener), &readable)) {
            const Socket accepted = private_socket(::accept(Socket(_listener), nullptr, nullptr));
            if (accepted != Socket(kNone)) {
                ++_accepted;
                auto pair = std::make_unique<Pair>();
                pair->client = static_cast<long long>(accepted);
                pair->device = connect_to(_host, _target_port);
                if (pair->device != kNone)
                    _pairs.push_back(std::move(pair));
            }
        }
        if (!forwarding)
            continue;
        for (auto it = _pairs.begin(); it != _pairs.end();) {
            bool broken = false;
            for (const auto &[from, to] : {std::pair{(*it)->client, (*it)->device}, std::pair{(*it)->device, (*it)->client}}) {
                if (broken || !FD_ISSET(Socket(from), &readable))
                    continue;
                const int n = int(::recv(Socket(from), buffer.data(), int(buffer.size()), 0));
                if (n <= 0) {
                    broken = true;
                    continue;
                }
                for (int sent = 0; sent < n && !broken;) {
                    const int m = int(::send(Socket(to), buffer.data() + sent, n - sent, 0));
                    if (m <= 0)
                        broken = true;
                    else
                        sent += m;
                }
            }
            it = broken ? _pairs.erase(it) : it + 1;
        }
    }
}
