#pragma once

#include <atomic>
#include <thread>

// A loopback TCP relay that hands every chunk on `delay_ms` after it came in,
// each way, at whatever speed the two sides manage: a link with a round trip
// of twice the delay and no limit on its bandwidth. Its own thread; Linux.
class DelayLine
{
public:
    DelayLine(int target_port, int delay_ms);
    ~DelayLine();
    DelayLine(const DelayLine &) = delete;
    DelayLine &operator=(const DelayLine &) = delete;

    // The port to connect to instead of the target's; 0 when none could be had.
    int port() const { return _port; }

private:
    void loop();

    int _target_port;
    int _delay_ms;
    int _listener = -1;
    int _port = 0;
    int _wake[2] = {-1, -1};
    std::atomic<bool> _running{true};
    std::thread _thread;
};
