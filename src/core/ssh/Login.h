#pragma once

#include "ssh/LinkSettings.h"

#include <QDeadlineTimer>
#include <QString>

#include <memory>

struct SessionHandles;

// Where a login goes, as whom, and which host keys it trusts.
struct LoginTarget
{
    QString host;
    int port = 22;
    QString username;
    QString password;
    QString known_hosts_file;
    QString global_known_hosts_file;
};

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
// host is refused before anything is sent), checks its host key
// (ssh/KnownHosts.h) and logs in with the password, all within `bound`; the
// session then keeps its link alive and waits for commands as `link` says.
// Every failure is an SshError, a changed host key a HostKeyError; the
// password is never part of one.
std::unique_ptr<SessionHandles> log_in(const LoginTarget &target, const LinkSettings &link,
                                       const ConnectBound &bound);
