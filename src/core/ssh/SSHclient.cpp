#include "ssh/SSHclient.h"

#include "platform/Platform.h"
#include "remote/DetachedScript.h"
#include "remote/RemotePath.h"
#include "remote/ShellQuote.h"
#include "ssh/Login.h"
#include "ssh/RemoteCommand.h"
#include "ssh/ScriptFollower.h"
#include "ssh/SessionHandles.h"
#include "ssh/sftp/SftpChannel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

SSHConnection::SSHConnection(const QString &host, int port, const QString &username,
                             const QString &password)
    : _host(host), _port(port), _username(username), _password(password),
      _known_hosts_file(default_known_hosts_file()),
      _global_known_hosts_file(global_known_hosts_file())
{
}

SSHConnection::~SSHConnection()
{
    close();
}

void SSHConnection::setKnownHostsFile(const QString &path)
{
    _known_hosts_file = path;
}

void SSHConnection::setGlobalKnownHostsFile(const QString &path)
{
    _global_known_hosts_file = path;
}

void SSHConnection::setConnectTimeout(int seconds)
{
    _connect_timeout = std::max(1, seconds);
}

void SSHConnection::setScriptTimeLimit(int seconds)
{
    _script_time_limit_s = std::max(0, seconds);
}

void SSHConnection::setOutputObserver(std::function<void(const QByteArray &)> observer)
{
    _observer = std::move(observer);
}

QString SSHConnection::host() const
{
    return _host;
}

QString SSHConnection::last_removal_error() const
{
    return _last_removal_error;
}

void SSHConnection::connect()
{
    connectWithin(ConnectBound(_connect_timeout));
}

void SSHConnection::connectWithin(const ConnectBound &bound)
{
    // Called again when the link went: what was open is given up at once.
    _h.reset();
    _h = log_in({_host, _port, _username, _password, _known_hosts_file, _global_known_hosts_file}, _link, bound);
}

void SSHConnection::ensureConnected() const
{
    if (!_h || !_h->session)
        throw SshError(QStringLiteral("Not connected to %1").arg(_host));
}

void SSHConnection::ensureSftp()
{
    ensureConnected();
    if (!_h->sftp)
        _h->sftp = std::make_unique<SftpChannel>(_h->session.get(), _host, _h->transfer_timeout_ms);
}

void SSHConnection::put(const QString &localpath, const QString &remotepath)
{
    redoAfterLoss([&] { withSftp([&] { putOnce(localpath, remotepath); }); });
}

void SSHConnection::get(const QString &remotepath, const QString &localpath)
{
    redoAfterLoss([&] { withSftp([&] { getOnce(remotepath, localpath); }); });
}

void SSHConnection::withSftp(const std::function<void()> &transfer)
{
    try {
        transfer();
    } catch (...) {
        if (_h && _h->sftp && !_h->sftp->usable())
            _h->sftp.reset();
        throw;
    }
}

void SSHConnection::putOnce(const QString &localpath, const QString &remotepath)
{
    ensureConnected();
    QFile in(localpath);
    if (!in.open(QIODevice::ReadOnly))
        throw SshError(QStringLiteral("Cannot read %1: %2").arg(localpath, in.errorString()));
    ensureSftp();
    // A script's upload is followed by its run: the run's channel is opened
    // while the upload's last answers are on their way.
    _h->sftp->upload(in, localpath, remotepath, posix_mode(in.permissions()), [this] {
        if (!_h->ready)
            _h->ready = channel_on_its_way(_h->session.get());
    });
}

void SSHConnection::getOnce(const QString &remotepath, const QString &localpath)
{
    ensureSftp();
    QFile out(localpath);
    _h->sftp->download(remotepath, out, localpath);
}

CommandResult SSHConnection::execute(const QString &command)
{
    ensureConnected();
    return {run_command(_h->session.get(), _host, command, _observer, {}, std::move(_h->ready)), QString()};
}

CommandResult SSHConnection::execute_shellfile(const QString &shellpath, const QString &args,
                                               const QString &upload_dir)
{
    _last_removal_error.clear();
    const QString remote = join_remote_path(upload_dir, QFileInfo(shellpath).fileName());
    if (_link.reconnect_seconds > 0)
        return executeDetached(remote, args);

    ensureConnected();
    // Quoted: a script of the user's own choosing may have a blank or a shell
    // character in its name. The removal follows on a line of its own, so that
    // nothing in the arguments can make it part of the script's command; it is
    // the only thing that writes to standard output, and rm -f is silent when
    // it works: whatever it says is the reason it did not.
    const QString quoted = shell_single_quote(remote);
    QByteArray removal;
    CommandResult result{run_command(_h->session.get(), _host,
                                     QStringLiteral("bash ") + quoted + QLatin1Char(' ') + args
                                         + QStringLiteral(" 1>&2\nrm -f -- ") + quoted + QStringLiteral(" 2>&1"),
                                     _observer, scriptLimits(), std::move(_h->ready), &removal),
                         QString()};
    _last_removal_error = QString::fromUtf8(removal).trimmed();
    return result;
}

CommandLimits SSHConnection::scriptLimits() const
{
    CommandLimits limits;
    limits.time_limit_ms = qint64(_script_time_limit_s) * 1000;
    limits.keepalive_ms = qint64(_link.ssh_keepalive_seconds) * 1000;
    return limits;
}

void SSHConnection::dropEndedFollowers()
{
    auto &finishing = _h->finishing;
    finishing.erase(std::remove_if(finishing.begin(), finishing.end(),
                                   [](const ChannelPtr &c) {
                                       return ssh_channel_is_eof(c.get()) || ssh_channel_is_closed(c.get());
                                   }),
                    finishing.end());
    // One that hangs is given up on rather than kept for ever.
    if (finishing.size() > 8)
        finishing.erase(finishing.begin());
}

CommandResult SSHConnection::executeDetached(const QString &remote, const QString &args)
{
    ensureConnected();
    // Silence this long from a follower means the link is gone.
    OutputSink sink(_observer, qint64(std::max(1, _link.dead_after_seconds)) * 1000);
    FollowState state;
    state.spool = spool_path_of(remote);
    const CommandLimits limits = scriptLimits();
    const int heartbeat = std::max(1, _link.heartbeat_seconds);
    const QDeadlineTimer ends_by = limits.ends_by();

    // Ends the script's process group and removes its files, as far as the
    // link allows.
    const auto endOnDevice = [&] {
        try {
            if (state.pid > 0)
                run_command(_h->session.get(), _host, detached_stop_command(state.pid), {});
            run_command(_h->session.get(), _host, detached_removal_command(remote, state.spool), {});
        } catch (const SshError &) {
        }
    };

    if (_stop_requested.load()) {
        // Stopped before it started: only the uploaded script is there.
        endOnDevice();
        throw ScriptStopped(QStringLiteral("%1 was stopped on %2").arg(remote, _host));
    }
    dropEndedFollowers();
    QString command = detached_start_command(remote, args, heartbeat);
    for (;;) {
        FollowEnd end = FollowEnd::Ended;
        try {
            end = follow_script(_h->session.get(), _host, command, sink, state, limits.keepalive_ms, ends_by,
                                _stop_requested, std::move(_h->ready), _h->finishing);
        } catch (const LinkLost &) {
            if (!reconnectWithin(QDeadlineTimer(qint64(_link.reconnect_seconds) * 1000))) {
                throw ScriptLost(QStringLiteral("The connection to %1 was lost during %2 and did not come back "
                                                "within %3 seconds")
                                     .arg(_host, remote)
                                     .arg(_link.reconnect_seconds),
                                 state.spool);
            }
            command = detached_follow_command(remote, state.spool, sink.stderr_bytes, state.pid, heartbeat);
            continue;
        }
        switch (end) {
        case FollowEnd::Ended:
            break;
        case FollowEnd::StopAsked:
            endOnDevice();
            throw ScriptStopped(QStringLiteral("%1 was stopped on %2").arg(remote, _host));
        case FollowEnd::TimedOut:
            endOnDevice();
            throw SshError(QStringLiteral("A command on %1 did not end within %2 seconds; it was stopped")
                               .arg(_host)
                               .arg(_script_time_limit_s));
        case FollowEnd::Gone:
            throw SshError(QStringLiteral("%1 on %2 ended without its output: the spool %3 is gone")
                               .arg(remote, _host, state.spool));
        }
        break;
    }

    _last_removal_error = state.removal.join(QLatin1Char('\n'));
    return {sink.finish(), QString()};
}

void SSHConnection::requestStop()
{
    _stop_requested = true;
}

void SSHConnection::clearStopRequest()
{
    _stop_requested = false;
}

void SSHConnection::setLinkSettings(const LinkSettings &settings)
{
    _link = settings;
}

void SSHConnection::setReconnectObserver(std::function<void(int)> observer)
{
    _reconnect_observer = std::move(observer);
}

bool SSHConnection::is_connected() const
{
    return _h && _h->session && ssh_is_connected(_h->session.get());
}

void SSHConnection::close()
{
    if (_h && _h->session && ssh_is_connected(_h->session.get()))
        letFollowersEnd(3000);
    // The handles go in the order libssh needs: channels before the session.
    _h.reset();
}

void SSHConnection::letFollowersEnd(int bound_ms)
{
    // A follower let go still has its last word to take, and the device's
    // server drops what it has not passed on yet when the connection goes.
    const QDeadlineTimer bound(bound_ms);
    char unread[256];
    for (const ChannelPtr &channel : _h->finishing) {
        while (!ssh_channel_is_eof(channel.get()) && !ssh_channel_is_closed(channel.get()) && !bound.hasExpired()) {
            if (ssh_channel_poll_timeout(channel.get(), int(bound.remainingTime()), 0) == SSH_ERROR)
                return;
            while (ssh_channel_read_nonblocking(channel.get(), unread, sizeof unread, 0) > 0) {
            }
        }
    }
}
