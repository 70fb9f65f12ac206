#include "DelayLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk
{
    Clock::time_point due;
    std::vector<char> bytes;
    size_t sent = 0;
};

// One direction of one connection.
struct Way
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool eof = false;     // `from` has ended; pass that on once the queue is out
    bool shut = false;
};

struct Pair
{
    Way up, down;
    bool dead = false;
    ~Pair()
    {
        ::close(up.from);
        ::close(down.from);
    }
};

void nonblocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connect_to(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    nonblocking(fd);
    return fd;
}

} // namespace

DelayLine::DelayLine(int target_port, int delay_ms) : _target_port(target_port), _delay_ms(delay_ms)
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(_listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(_listener, 16) != 0
        || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&at), &len) != 0 || ::pipe(_wake) != 0)
        return;
    _port = ntohs(at.sin_port);
    _thread = std::thread([this] { loop(); });
}

DelayLine::~DelayLine()
{
    _running = false;
    if (_wake[1] >= 0 && ::write(_wake[1], "x", 1) < 0) {
    }
    if (_thread.joinable())
        _thread.join();
    for (int fd : {_listener, _wake[0], _wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void DelayLine::loop()
{
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<char> buffer(256 * 1024);
    const auto delay = std::chrono::milliseconds(_delay_ms);
    while (_running) {
        std::vector<pollfd> fds{{_listener, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        std::vector<Way *> ways;
        auto next_due = Clock::time_point::max();
        const auto now = Clock::now();
        for (auto &pair : pairs) {
            for (Way *way : {&pair->up, &pair->down}) {
                short events = way->eof ? 0 : POLLIN;
                if (!way->queue.empty()) {
                    if (way->queue.front().due <= now)
                        events |= POLLOUT;
                    else
                        next_due = std::min(next_due, way->queue.front().due);
                }
                fds.push_back({way->from, events, 0});
                ways.push_back(way);
                fds.push_back({way->to, short(events & POLLOUT), 0});
                ways.push_back(way);
            }
        }
        // To the microsecond: a late chunk would count as a round trip of ours.
        timespec wait{};
        timespec *timeout = nullptr;
        if (next_due != Clock::time_point::max()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next_due - now).count();
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
            timeout = &wait;
        }
        if (::ppoll(fds.data(), nfds_t(fds.size()), timeout, nullptr) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connect_to(_target_port);
                if (server < 0) {
                    ::close(client);
                } else {
                    nonblocking(client);
                    auto pair = std::make_unique<Pair>();
                    pair->up.from = client;
                    pair->up.to = server;
                    pair->down.from = server;
                    pair->down.to = client;
                    pairs.push_back(std::move(pair));
                }
            }
        }
        const auto arrived = Clock::now();
        for (size_t i = 2; i < fds.size(); i += 2) {
            Way &way = *ways[i - 2];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(way.from, buffer.data(), buffer.size());
                if (n > 0)
                    way.queue.push_back({arrived + delay, std::vector<char>(buffer.data(), buffer.data() + n), 0});
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    way.eof = true;
            }
        }
        // Hand on whatever is due, as much as each side takes.
        const auto due_now = Clock::now();
        for (auto &pair : pairs) {
            for (Way *way : {&pair->up, &pair->down}) {
                while (!way->queue.empty() && way->queue.front().due <= due_now) {
                    Chunk &chunk = way->queue.front();
                    const ssize_t n = ::send(way->to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent,
                                             MSG_NOSIGNAL);
                    if (n < 0) {
                        if (errno != EAGAIN && errno != EINTR)
                            pair->dead = true;
                        break;
                    }
                    chunk.sent += size_t(n);
                    if (chunk.sent < chunk.bytes.size())
                        break;
                    way->queue.pop_front();
                }
                if (way->eof && way->queue.empty() && !way->shut) {
                    ::shutdown(way->to, SHUT_WR);
                    way->shut = true;
                }
            }
            if (pair->up.shut && pair->down.shut)
                pair->dead = true;
        }
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const auto &p) { return p->dead; }), pairs.end());
    }
}
