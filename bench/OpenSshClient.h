#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// The OpenSSH client as the benchmarks' baseline: ssh and sftp with the
// password handed over by sshpass through the environment, never on a command
// line, and one multiplexed master connection where a connection is reused.
class OpenSshClient
{
public:
    struct Target
    {
        QString host;
        int port = 0;
        QString user;
        QString password;
    };
    // `work`: a folder for its known-hosts file, control socket and batch
    // files. `fail` is told what went wrong and does not return.
    OpenSshClient(const Target &target, const QString &work, std::function<void(const QString &)> fail);

    void run(const QString &program, const QStringList &args, bool check = true) const;
    void ssh(const QStringList &remote, bool muxed) const;
    void sftpBatch(const QString &commands) const;

    // The master runs in the foreground for as long as it is needed: sshpass
    // would take a backgrounded (-f) master down with it.
    void startMaster();
    void stopMaster();

private:
    Target _t;
    QString _work;
    std::function<void(const QString &)> _fail;
    QStringList _common;
    QStringList _mux;
    QProcess _master;
};
