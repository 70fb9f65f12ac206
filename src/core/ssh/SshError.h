#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// Every failure of the connection. The text comes from libssh or the SFTP
// server plus what we were doing (host, path); it never contains the password.
class SshError : public std::runtime_error
{
public:
    explicit SshError(const QString &message);
    QString message() const;
};

// The device offered another host key than the one on record: a reason to
// stop, never to try again.
class HostKeyError : public SshError
{
public:
    using SshError::SshError;
};

// The script was ended on the device at the user's request.
class ScriptStopped : public SshError
{
public:
    using SshError::SshError;
};

// The script ran longer than its bound, or went without output longer than
// it may, and was ended: a detached one as Stop ends it, an attached one by
// closing its channel.
class ScriptTimedOut : public SshError
{
public:
    using SshError::SshError;
};

// The link to the device was lost during a script and did not come back in
// time. The script may still be running there; its output goes on into `spool`.
class ScriptLost : public SshError
{
public:
    ScriptLost(const QString &message, const QString &spool) : SshError(message), spool(spool) {}
    QString spool;
};

// The script ran to its end, but the spool on the device could not take all
// of its output: what came is the whole spool, and the run has failed.
class OutputCut : public SshError
{
public:
    using SshError::SshError;
};

// The text of any failure a connection's caller may catch: an SshError's own
// message, or the system's words for anything else.
QString error_text(const std::exception &error);
