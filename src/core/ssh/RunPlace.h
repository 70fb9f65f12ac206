#pragma once

#include <QByteArray>
#include <QString>

// Where a detached script runs on the device, as far as its first follower
// has said: enough for another client, or this one after a restart, to follow
// it again from the first byte of its spool.
struct RunPlace
{
    QString remote;          // the script on the device
    QByteArray token;        // the run's, on every line of its followers
    QString folder;          // the run's folder on the device
    qint64 pid = 0;          // the script's process group
    qint64 follower_pid = 0; // the first follower's process

    bool known() const { return !folder.isEmpty() && pid > 0 && !token.isEmpty(); }
};
