#include "ssh/SSHclient.h"

#include "remote/DetachedScript.h"
#include "ssh/KnownHosts.h"
#include "ssh/LibsshError.h"
#include "ssh/LibsshHandles.h"
#include "ssh/RemoteCommand.h"
#include "ssh/ScriptFollower.h"
#include "platform/Platform.h"
#include "remote/RemotePath.h"
#include "remote/ShellQuote.h"
#include "ssh/sftp/SftpChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QTextCodec>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

struct SSHConnection::Handles
{
    ~Handles()
    {
        sftp.reset();
        ready.reset();
        finishing.clear();
        // libssh closes the socket itself when the device hangs up or the
        // link breaks; it is ours to close only while libssh still holds it,
        // or before libssh was given it.
        if (session && socket_handed && ssh_get_fd(session.get()) != socket_t(socket.handle()))
            socket.release();
        session.reset();
    }

    // Declared in teardown order reversed: SFTP goes before the session, the
    // session before its socket.
    TcpSocket socket;
    bool socket_handed = false;
    SessionPtr session;
    // How long a transfer may wait for the device.
    int transfer_timeout_ms = 0;
    std::unique_ptr<SftpChannel> sftp;
    // A channel opened while an upload finished, for the command that follows.
    ChannelPtr ready;
    // Followers let go, removing their files before they end.
    std::vector<ChannelPtr> finishing;
};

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
    // Called again when the link went: what was open is given up at once.
    _h.reset();
    QElapsedTimer clock;
    clock.start();
    const qint64 budget_ms = qint64(_connect_timeout) * 1000;

    auto handles = std::make_unique<Handles>();
    handles->session.reset(ssh_new());
    if (!handles->session)
        throw SshError(QStringLiteral("Cannot create an SSH session"));
    ssh_session s = handles->session.get();
    auto set = [&](enum ssh_options_e option, const void *value, const char *name) {
        if (ssh_options_set(s, option, value) < 0)
            throw SshError(QStringLiteral("Cannot set %1 for %2: %3")
                               .arg(QLatin1String(name), _host, error_of(s)));
    };

    ensure_known_hosts_folder(_known_hosts_file);
    const QByteArray host = _host.toUtf8();
    const QByteArray user = _username.toUtf8();
    const QByteArray known_hosts = libssh_path(_known_hosts_file);
    const QByteArray global_known_hosts = libssh_path(_global_known_hosts_file);
    const unsigned int port = unsigned(_port);
    // ~/.ssh/config and /etc/ssh/ssh_config could switch host-key checking
    // off or send us elsewhere; this connection is configured here only.
    const bool process_config = false;
    const int no = 0;

    // The host and port still name the device in the known-hosts file.
    set(SSH_OPTIONS_HOST, host.constData(), "the host");
    set(SSH_OPTIONS_PORT, &port, "the port");
    set(SSH_OPTIONS_USER, user.constData(), "the user");
    set(SSH_OPTIONS_PROCESS_CONFIG, &process_config, "config processing");
    set(SSH_OPTIONS_KNOWNHOSTS, known_hosts.constData(), "the known-hosts file");
    set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, global_known_hosts.constData(), "the global known-hosts file");
    // Password login only: no key file is tried and no agent is asked.
    set(SSH_OPTIONS_PUBKEY_AUTH, &no, "public-key authentication");

    // The TCP connection is made here rather than by libssh, whose socket
    // polling on Windows misses a refused connect and waits out the whole
    // bound instead.
    QString why;
    handles->socket = TcpSocket::connect(_host, _port, int(budget_ms), &why);
    if (!handles->socket.isValid())
        throw SshError(QStringLiteral("Cannot connect to %1 port %2: %3").arg(_host).arg(_port).arg(why));
    // What is left of the bound goes to the key exchange.
    const long exchange_s = long(std::max<qint64>(budget_ms - clock.elapsed(), 1000) / 1000);
    set(SSH_OPTIONS_TIMEOUT, &exchange_s, "the connect timeout");
    set_tcp_keepalive(handles->socket.handle(), _link.tcp_idle_seconds, _link.tcp_interval_seconds,
                      _link.tcp_probes);
    const socket_t fd = socket_t(handles->socket.handle());
    set(SSH_OPTIONS_FD, &fd, "the connection");

    handles->socket_handed = true;
    if (ssh_connect(s) != SSH_OK)
        throw SshError(QStringLiteral("Cannot connect to %1 port %2: %3")
                           .arg(_host).arg(_port).arg(error_of(s)));

    verify_host_key(s, _known_hosts_file, _host, _port);

    const qint64 left_ms = budget_ms - clock.elapsed();
    if (left_ms <= 0)
        throw SshError(QStringLiteral("Connecting to %1 port %2 took longer than %3 seconds")
                           .arg(_host).arg(_port).arg(_connect_timeout));
    const long left_s = long(left_ms / 1000);
    const long left_us = long(left_ms % 1000) * 1000;
    set(SSH_OPTIONS_TIMEOUT, &left_s, "the login timeout");
    set(SSH_OPTIONS_TIMEOUT_USEC, &left_us, "the login timeout");

    QByteArray password = _password.toUtf8();
    const int rc = ssh_userauth_password(s, nullptr, password.constData());
    password.fill('\0');
    switch (rc) {
    case SSH_AUTH_SUCCESS:
        break;
    case SSH_AUTH_DENIED:
        throw SshError(QStringLiteral("%1 refused the login of %2: %3").arg(_host, _username, error_of(s)));
    case SSH_AUTH_PARTIAL:
        throw SshError(QStringLiteral("%1 wants more than a password to log in %2").arg(_host, _username));
    case SSH_AUTH_AGAIN:
        throw SshError(QStringLiteral("Logging in to %1 took longer than %2 seconds")
                           .arg(_host).arg(_connect_timeout));
    default:
        throw SshError(QStringLiteral("Login to %1 failed: %2").arg(_host, error_of(s)));
    }

    // From here on the command timeouts govern: opening a channel may take
    // as long as a silent command. A connection that can log in again gives a
    // black-holed link only as long as it gives a silent follower.
    const long command_timeout = _link.reconnect_seconds > 0 ? long(std::max(1, _link.dead_after_seconds))
                                                             : kCommandTimeoutSeconds;
    const long zero = 0;
    set(SSH_OPTIONS_TIMEOUT, &command_timeout, "the command timeout");
    set(SSH_OPTIONS_TIMEOUT_USEC, &zero, "the command timeout");
    handles->transfer_timeout_ms = int(command_timeout * 1000);

    _h = std::move(handles);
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
    OutputSink sink(_observer);
    FollowState state;
    state.spool = spool_path_of(remote);
    const CommandLimits limits = scriptLimits();
    const qint64 dead_after_ms = qint64(std::max(1, _link.dead_after_seconds)) * 1000;
    const int heartbeat = std::max(1, _link.heartbeat_seconds);
    QElapsedTimer clock;
    clock.start();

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
            end = follow_script(_h->session.get(), _host, command, sink, state, dead_after_ms, limits, clock,
                                _stop_requested, std::move(_h->ready), _h->finishing);
        } catch (const LinkLost &) {
            QElapsedTimer lost;
            lost.start();
            if (!reconnectWithin(lost, qint64(_link.reconnect_seconds) * 1000)) {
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

bool SSHConnection::reconnectWithin(const QElapsedTimer &lost, qint64 bound_ms)
{
    qint64 pause_ms = 1000;
    for (int attempt = 1;; ++attempt) {
        if (_reconnect_observer)
            _reconnect_observer(attempt);
        // A stop asked for meanwhile ends the waiting: the script cannot be
        // reached to be stopped, and the user wants the run over.
        const qint64 until = std::min(lost.elapsed() + pause_ms, bound_ms);
        while (lost.elapsed() < until) {
            if (_stop_requested.load())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(200, until - lost.elapsed())));
        }
        const qint64 remaining = bound_ms - lost.elapsed();
        if (remaining <= 0 || _stop_requested.load())
            return false;
        const int configured = _connect_timeout;
        _connect_timeout = int(std::clamp<qint64>(remaining / 1000, 1, configured));
        try {
            connect();
            _connect_timeout = configured;
            if (_reconnect_observer)
                _reconnect_observer(0);
            return true;
        } catch (const HostKeyError &) {
            _connect_timeout = configured;
            throw;
        } catch (const SshError &) {
            _connect_timeout = configured;
        }
        pause_ms = std::min<qint64>(pause_ms * 2, 30000);
    }
}

bool SSHConnection::linkAnswers()
{
    if (!is_connected())
        return false;
    try {
        run_command(_h->session.get(), _host, QStringLiteral("true"), {});
        return true;
    } catch (const SshError &) {
        return false;
    }
}

void SSHConnection::redoAfterLoss(const std::function<void()> &transfer)
{
    try {
        transfer();
        return;
    } catch (const HostKeyError &) {
        throw;
    } catch (const SshError &) {
        // A transfer refused by the device fails as it always did; only one
        // cut by the link is worth doing again.
        if (_link.reconnect_seconds <= 0 || !_h || linkAnswers())
            throw;
    }
    QElapsedTimer lost;
    lost.start();
    if (!reconnectWithin(lost, qint64(_link.reconnect_seconds) * 1000))
        throw SshError(QStringLiteral("The connection to %1 was lost and did not come back within %2 seconds")
                           .arg(_host)
                           .arg(_link.reconnect_seconds));
    transfer();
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
    QElapsedTimer clock;
    clock.start();
    char unread[256];
    for (const ChannelPtr &channel : _h->finishing) {
        while (!ssh_channel_is_eof(channel.get()) && !ssh_channel_is_closed(channel.get())
               && clock.elapsed() < bound_ms) {
            if (ssh_channel_poll_timeout(channel.get(), int(bound_ms - clock.elapsed()), 0) == SSH_ERROR)
                return;
            while (ssh_channel_read_nonblocking(channel.get(), unread, sizeof unread, 0) > 0) {
            }
        }
    }
}
