#include "ssh/Login.h"

#include "remote/DeviceAddress.h"
#include "ssh/BootId.h"
#include "ssh/ConnectionSettings.h"
#include "ssh/KnownHosts.h"
#include "ssh/LibsshError.h"
#include "ssh/LoginWatch.h"
#include "ssh/RemoteCommand.h"
#include "ssh/SessionHandles.h"
#include "ssh/SshError.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QScopeGuard>

#include <algorithm>

namespace {

// Sets the session's options, each failure naming the option.
class Options
{
public:
    Options(ssh_session session, const QString &host) : _session(session), _host(host) {}
    void set(enum ssh_options_e option, const void *value, const char *name) const
    {
        if (ssh_options_set(_session, option, value) < 0)
            throw SshError(QStringLiteral("Cannot set %1 for %2: %3")
                               .arg(QLatin1String(name), _host, error_of(_session)));
    }

private:
    ssh_session _session;
    const QString &_host;
};

// Who the session is for and which files hold the host keys; nothing but
// these settings counts.
void configure(const Options &options, const ConnectionSettings &target)
{
    ensure_known_hosts_folder(target.known_hosts_file);
    const QByteArray host = target.host.toUtf8();
    const QByteArray user = target.username.toUtf8();
    const QByteArray known_hosts = libssh_path(target.known_hosts_file);
    const QByteArray global_known_hosts = libssh_path(target.global_known_hosts_file);
    const unsigned int port = unsigned(target.port);
    // ~/.ssh/config and /etc/ssh/ssh_config could switch host-key checking
    // off or send us elsewhere; this connection is configured here only.
    const bool process_config = false;
    const int no = 0;

    // The host and port still name the device in the known-hosts file.
    options.set(SSH_OPTIONS_HOST, host.constData(), "the host");
    options.set(SSH_OPTIONS_PORT, &port, "the port");
    options.set(SSH_OPTIONS_USER, user.constData(), "the user");
    options.set(SSH_OPTIONS_PROCESS_CONFIG, &process_config, "config processing");
    options.set(SSH_OPTIONS_KNOWNHOSTS, known_hosts.constData(), "the known-hosts file");
    options.set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, global_known_hosts.constData(), "the global known-hosts file");
    // Password login only: no key file is tried and no agent is asked.
    options.set(SSH_OPTIONS_PUBKEY_AUTH, &no, "public-key authentication");
}

// The TCP connection is made here rather than by libssh, whose socket
// polling on Windows misses a refused connect and waits out the whole
// bound instead.
void connect_socket(SessionHandles &handles, const Options &options, const ConnectionSettings &target,
                    const ConnectBound &bound)
{
    QString why;
    handles.socket = TcpSocket::connect(target.host, target.port, int(bound.deadline.remainingTime()), &why);
    if (!handles.socket.isValid())
        throw SshError(QStringLiteral("Cannot connect to %1 port %2: %3").arg(target.host).arg(target.port).arg(why));
    // What is left of the bound goes to the key exchange, to the millisecond:
    // whole seconds would end it early, with a reason that names no bound.
    const qint64 left_ms = std::max<qint64>(bound.deadline.remainingTime(), 1000);
    const long exchange_s = long(left_ms / 1000);
    const long exchange_us = long(left_ms % 1000) * 1000;
    options.set(SSH_OPTIONS_TIMEOUT, &exchange_s, "the connect timeout");
    options.set(SSH_OPTIONS_TIMEOUT_USEC, &exchange_us, "the connect timeout");
    const LinkSettings &link = target.link;
    set_tcp_keepalive(handles.socket.handle(), link.tcp_idle_seconds, link.tcp_interval_seconds, link.tcp_probes);
    const socket_t fd = socket_t(handles.socket.handle());
    options.set(SSH_OPTIONS_FD, &fd, "the connection");
    handles.socket_handed = true;
}

void log_in_with_password(ssh_session s, const Options &options, const ConnectionSettings &target,
                          const ConnectBound &bound)
{
    const qint64 left_ms = bound.deadline.remainingTime();
    if (left_ms <= 0)
        throw SshError(QStringLiteral("Connecting to %1 port %2 took longer than %3 seconds")
                           .arg(target.host).arg(target.port).arg(bound.seconds));
    const long left_s = long(left_ms / 1000);
    const long left_us = long(left_ms % 1000) * 1000;
    options.set(SSH_OPTIONS_TIMEOUT, &left_s, "the login timeout");
    options.set(SSH_OPTIONS_TIMEOUT_USEC, &left_us, "the login timeout");

    QByteArray password = target.password.toUtf8();
    const int rc = ssh_userauth_password(s, nullptr, password.constData());
    password.fill('\0');
    switch (rc) {
    case SSH_AUTH_SUCCESS:
        return;
    case SSH_AUTH_DENIED:
        throw SshError(QStringLiteral("%1 refused the login of %2: %3")
                           .arg(target.host, target.username, error_of(s)));
    case SSH_AUTH_PARTIAL:
        throw SshError(QStringLiteral("%1 wants more than a password to log in %2").arg(target.host, target.username));
    case SSH_AUTH_AGAIN:
        throw SshError(QStringLiteral("Logging in to %1 took longer than %2 seconds")
                           .arg(target.host).arg(bound.seconds));
    default:
        throw SshError(QStringLiteral("Login to %1 failed: %2").arg(target.host, error_of(s)));
    }
}

void log_in_on_socket(ssh_session s, const Options &options, const ConnectionSettings &target,
                      const ConnectBound &bound)
{
    if (ssh_connect(s) != SSH_OK) {
        // A device that takes the connection and then says nothing: libssh's
        // words do not say how long it was given.
        if (bound.deadline.hasExpired())
            throw SshError(QStringLiteral("Connecting to %1 port %2 took longer than %3 seconds: %4")
                               .arg(target.host).arg(target.port).arg(bound.seconds).arg(error_of(s)));
        throw SshError(QStringLiteral("Cannot connect to %1 port %2: %3")
                           .arg(target.host).arg(target.port).arg(error_of(s)));
    }
    verify_host_key(s, target.known_hosts_file, target.host, target.port);
    log_in_with_password(s, options, target, bound);
}

std::unique_ptr<SessionHandles> finish_login(std::unique_ptr<SessionHandles> handles, const Options &options,
                                             const ConnectionSettings &target)
{
    // From here on the command timeouts govern: opening a channel may take
    // as long as a silent command. A connection that can log in again gives a
    // black-holed link only as long as it gives a silent follower.
    const LinkSettings &link = target.link;
    const long command_timeout = link.reconnect_seconds > 0 ? long(std::max(1, link.dead_after_seconds))
                                                            : kCommandTimeoutSeconds;
    const long zero = 0;
    options.set(SSH_OPTIONS_TIMEOUT, &command_timeout, "the command timeout");
    options.set(SSH_OPTIONS_TIMEOUT_USEC, &zero, "the command timeout");
    handles->transfer_timeout_ms = int(command_timeout * 1000);
    // Only a script that outlives its link is followed across logins: its
    // run needs to know whether the device started anew meanwhile.
    if (link.reconnect_seconds > 0)
        handles->boot_id = read_boot_id(handles->session.get(), target.host);
    return handles;
}

} // namespace

std::unique_ptr<SessionHandles> log_in(const ConnectionSettings &target, const ConnectBound &bound, LoginWatch *watch)
{
    // Before anything is sent: another spelling of an address may be read as
    // another device, and would be a host of its own in the known-hosts file.
    if (!is_device_address(target.host))
        throw SshError(QStringLiteral("Not connecting to \"%1\": a device address is four numbers from 0 to 255 "
                                      "without leading zeros, such as 192.168.1.10")
                           .arg(target.host));
    auto handles = std::make_unique<SessionHandles>();
    handles->session.reset(ssh_new());
    if (!handles->session)
        throw SshError(QStringLiteral("Cannot create an SSH session"));
    ssh_session s = handles->session.get();
    const Options options(s, target.host);

    configure(options, target);
    const auto abandonedLogin = [&] {
        return SshError(QStringLiteral("The login to %1 was abandoned").arg(target.host));
    };
    if (watch && watch->abandoned())
        throw abandonedLogin();
    connect_socket(*handles, options, target, bound);
    if (watch && !watch->arm(handles->socket.handle()))
        throw abandonedLogin();
    const auto disarm = qScopeGuard([watch] {
        if (watch)
            watch->disarm();
    });
    try {
        log_in_on_socket(s, options, target, bound);
    } catch (const SshError &) {
        // Whatever the library made of the socket's end, it was the user's doing.
        if (watch && watch->abandoned())
            throw abandonedLogin();
        throw;
    }
    return finish_login(std::move(handles), options, target);
}
