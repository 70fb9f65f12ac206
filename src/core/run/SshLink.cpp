#include "run/SshLink.h"

#include "ssh/SSHclient.h"

QString SshLink::host() const
{
    return _connection.host();
}

void SshLink::connect()
{
    _connection.connect();
}

void SshLink::put(const QString &localPath, const QString &remote, const QString &within)
{
    _connection.put_script(localPath, remote, within);
}

void SshLink::get(const QString &remote, const QString &localPath, const QString &within)
{
    _connection.get(remote, localPath, within);
}

void SshLink::setScriptBounds(int timeoutSeconds, int silenceSeconds)
{
    _connection.setScriptBounds(timeoutSeconds, silenceSeconds);
}

CommandResult SshLink::execute_uploaded(const QString &remote, const QString &arguments,
                                        const std::function<void(const QByteArray &chunk)> &take)
{
    return _connection.execute_uploaded(remote, arguments, take);
}

QString SshLink::last_removal_error() const
{
    return _connection.last_removal_error();
}

QString SshLink::host_key_fingerprint() const
{
    return _connection.host_key_fingerprint();
}

QByteArray SshLink::read_bounded(const QString &command, const QByteArray &marker, int mostBytes, int seconds)
{
    return _connection.execute_bounded(command, marker, mostBytes, qint64(seconds) * 1000);
}
