#include "ssh/ConnectionSettings.h"

#include "deployment/DeploymentSettings.h"
#include "platform/LocalFiles.h"

ConnectionSettings::ConnectionSettings(const QString &host, int port, const QString &username,
                                       const QString &password)
    : host(host), port(port), username(username), password(password),
      known_hosts_file(default_known_hosts_file()), global_known_hosts_file(::global_known_hosts_file())
{
}

ConnectionSettings ConnectionSettings::forDevice(const QString &host, int port, const QString &username,
                                                 const QString &password, const DeploymentSettings &deployment)
{
    ConnectionSettings settings(host, port, username, password);
    settings.link.reconnect_seconds = deployment.reconnect_seconds;
    settings.max_download_mib = deployment.max_download_mib;
    return settings;
}
