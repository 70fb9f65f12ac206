#include "ssh/Reconnect.h"

#include "ssh/ConnectionSettings.h"
#include "ssh/Login.h"
#include "ssh/RemoteCommand.h"
#include "ssh/SessionHandles.h"
#include "ssh/SshError.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <thread>

Reconnect::Reconnect(const ConnectionSettings &settings, std::unique_ptr<SessionHandles> &handles,
                     const std::atomic<bool> &stop)
    : _settings(settings), _handles(handles), _stop(stop)
{
}

void Reconnect::setObserver(std::function<void(int)> observer)
{
    _observer = std::move(observer);
}

bool Reconnect::within(const QDeadlineTimer &back_by)
{
    qint64 pause_ms = 1000;
    for (int attempt = 1;; ++attempt) {
        if (_observer)
            _observer(attempt);
        // A stop asked for meanwhile ends the waiting: the script cannot be
        // reached to be stopped, and the user wants the run over.
        const QDeadlineTimer until = std::min(QDeadlineTimer(pause_ms), back_by);
        while (!until.hasExpired()) {
            if (_stop.load())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(200, until.remainingTime())));
        }
        const qint64 remaining = back_by.remainingTime();
        if (remaining <= 0 || _stop.load())
            return false;
        // Each login gets what is left, in whole seconds, up to its own bound.
        // The lost login is given up at once: nothing of it can be reached.
        try {
            _handles.reset();
            _handles = log_in(_settings, ConnectBound(int(std::clamp<qint64>(remaining / 1000, 1,
                                                                             _settings.connect_timeout_s))));
            if (_observer)
                _observer(0);
            return true;
        } catch (const HostKeyError &) {
            throw;
        } catch (const SshError &) {
        }
        pause_ms = std::min<qint64>(pause_ms * 2, 30000);
    }
}

bool Reconnect::linkAnswers() const
{
    if (!_handles || !_handles->connected())
        return false;
    try {
        run_command(_handles->session.get(), _settings.host, QStringLiteral("true"), {});
        return true;
    } catch (const SshError &) {
        return false;
    }
}

void Reconnect::redoAfterLoss(const std::function<void()> &transfer)
{
    try {
        transfer();
        return;
    } catch (const HostKeyError &) {
        throw;
    } catch (const SshError &) {
        // A transfer refused by the device fails as it always did; only one
        // cut by the link is worth doing again.
        if (_settings.link.reconnect_seconds <= 0 || !_handles || linkAnswers())
            throw;
    }
    if (!within(QDeadlineTimer(qint64(_settings.link.reconnect_seconds) * 1000)))
        throw SshError(QStringLiteral("The connection to %1 was lost and did not come back within %2 seconds")
                           .arg(_settings.host)
                           .arg(_settings.link.reconnect_seconds));
    transfer();
}
