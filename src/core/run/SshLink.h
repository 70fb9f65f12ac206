#pragma once

#include "run/DeviceLink.h"

class SSHConnection;

// A run's calls, made on a real connection.
class SshLink : public DeviceLink {
public:
    explicit SshLink(SSHConnection &connection) : _connection(connection) {}

    QString host() const override;
    void connect() override;
    void put(const QString &localPath, const QString &remote, const QString &within) override;
    void get(const QString &remote, const QString &localPath, const QString &within) override;
    void setScriptBounds(int timeoutSeconds, int silenceSeconds) override;
    CommandResult execute_uploaded(const QString &remote, const QString &arguments,
                                   const std::function<void(const QByteArray &chunk)> &take) override;
    QString last_removal_error() const override;
    QString host_key_fingerprint() const override;
    QByteArray read_bounded(const QString &command, const QByteArray &marker, int mostBytes, int seconds) override;
    void outputCollected() override;
    void remove_left_run(const RunPlace &place) override;
    void setUploadObserver(std::function<void(const QString &temporary)> observer) override;
    void forget_upload(const QString &temporary) override;
    std::optional<RunPlace> find_left_run(const QString &remote, const QByteArray &token) override;
    void setPlaceObserver(std::function<void(const RunPlace &place)> observer) override;
    CommandResult follow_again(const RunPlace &place,
                               const std::function<void(const QByteArray &chunk)> &take) override;

private:
    SSHConnection &_connection;
};
