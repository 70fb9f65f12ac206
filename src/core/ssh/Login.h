#pragma once

#include <QDeadlineTimer>

#include <memory>

class LoginWatch;
struct ConnectionSettings;
struct SessionHandles;

// The bound on one login, TCP connect, key exchange and password together:
// when it runs out, and how many seconds it was, as a login that took too
// long says.
struct ConnectBound
{
    explicit ConnectBound(int seconds) : seconds(seconds), deadline(qint64(seconds) * 1000) {}
    int seconds;
    QDeadlineTimer deadline;
};

// Connects to the device at its address (remote/DeviceAddress.h; any other
// host is refused before anything is sent), checks its host key against the
// known-hosts files (ssh/KnownHosts.h) and logs in with the password, all
// within `bound`; the session then keeps its link alive and waits for
// commands as the settings' link says. Every failure is an SshError, a
// changed host key a HostKeyError; the password is never part of one.
// With a `watch`, another thread may abandon the login (LoginWatch).
std::unique_ptr<SessionHandles> log_in(const ConnectionSettings &settings, const ConnectBound &bound,
                                       LoginWatch *watch = nullptr);
