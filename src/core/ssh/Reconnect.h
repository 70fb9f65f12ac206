#pragma once

// How a connection comes back when its link went: logging in again with a
// growing pause, and doing a transfer the loss cut short once more.

#include <atomic>
#include <functional>
#include <memory>

class QDeadlineTimer;
struct ConnectionSettings;
struct SessionHandles;

class Reconnect
{
public:
    // Logs in as `settings` say into `handles`, the connection's login, which
    // each new login replaces. A stop asked for by `stop` ends the waiting.
    Reconnect(const ConnectionSettings &settings, std::unique_ptr<SessionHandles> &handles,
              const std::atomic<bool> &stop);
    Reconnect(const Reconnect &) = delete;
    Reconnect &operator=(const Reconnect &) = delete;

    // Told of each new login after the link was lost (1, 2, ...), and with 0
    // once the link is back.
    void setObserver(std::function<void(int attempt)> observer);

    // Logs in again, with a growing pause between attempts, until `back_by`.
    // False when it did not come back in time, or when a stop was asked for
    // meanwhile. A changed host key is not tried again: it is thrown.
    bool within(const QDeadlineTimer &back_by);
    // Runs `transfer`; when it fails because the link went, logs in again
    // and runs it once more, whole.
    void redoAfterLoss(const std::function<void()> &transfer);

private:
    bool linkAnswers() const;

    const ConnectionSettings &_settings;
    std::unique_ptr<SessionHandles> &_handles;
    const std::atomic<bool> &_stop;
    std::function<void(int)> _observer;
};
