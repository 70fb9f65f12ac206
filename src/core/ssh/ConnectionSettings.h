#pragma once

#include "ssh/LinkSettings.h"

#include <QString>

struct DeploymentSettings;

// Everything a connection is made with, settled before it is made: where it
// goes, as whom, which host keys it trusts, its bounds and its link.
struct ConnectionSettings
{
    // Known-hosts files as the user's own connections have them, and the
    // bounds of a connection that nothing has narrowed.
    ConnectionSettings(const QString &host, int port, const QString &username, const QString &password);

    // What the window and diag-batch connect to a device with: the
    // deployment's link and download settings on top of the defaults.
    static ConnectionSettings forDevice(const QString &host, int port, const QString &username,
                                        const QString &password, const DeploymentSettings &deployment);

    // A device address (remote/DeviceAddress.h); connect() refuses any other
    // before it sends anything.
    QString host;
    int port;
    QString username;
    QString password;
    // The user's known-hosts file, OpenSSH format; by default ~/.ssh/known_hosts.
    QString known_hosts_file;
    // The system-wide known-hosts file that libssh consults as well; by
    // default /etc/ssh/ssh_known_hosts. libssh cannot be told to skip it, so
    // tests point it at a path that does not exist.
    QString global_known_hosts_file;
    // Bound for TCP connect, key exchange and login together; at least 1.
    int connect_timeout_s = 30;
    // Bound on the whole of each script run; 0 is none (burn-in scripts run
    // for hours). A script that passes it has its channel closed and the call
    // fails.
    int script_time_limit_s = 0;
    LinkSettings link;
    // A file larger than this many MiB fails its download as soon as more has
    // come; 0 is no limit. A download also fails when less than 1 KiB comes
    // within the bound of a silent transfer.
    int max_download_mib = 0;
};
