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

void SshLink::setPlaceObserver(std::function<void(const RunPlace &place)> observer)
{
    _connection.setRunPlaceObserver(std::move(observer));
}

CommandResult SshLink::follow_again(const RunPlace &place, const std::function<void(const QByteArray &chunk)> &take)
{
    return _connection.follow_again(place, take);
}

void SshLink::outputCollected()
{
    _connection.output_collected();
}

std::optional<RunPlace> SshLink::find_left_run(const QString &remote, const QByteArray &token)
{
    return _connection.find_left_run(remote, token);
}

void SshLink::setUploadObserver(std::function<void(const QString &temporary)> observer)
{
    _connection.setUploadObserver(std::move(observer));
}

void SshLink::forget_upload(const QString &temporary)
{
    _connection.forget_upload(temporary);
}

void SshLink::remove_left_run(const RunPlace &place)
{
    _connection.remove_left_run(place);
}
