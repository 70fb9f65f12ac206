#include "OpenSshClient.h"

#include <QFile>
#include <QProcessEnvironment>

#include <utility>

namespace {

constexpr int kProcessTimeoutMs = 600000;

} // namespace

OpenSshClient::OpenSshClient(const Target &target, const QString &work, std::function<void(const QString &)> fail)
    : _t(target), _work(work), _fail(std::move(fail))
{
    _common = QStringList{QStringLiteral("-F"), QStringLiteral("/dev/null"),
                          QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=%1/openssh_known_hosts").arg(work),
                          QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
                          QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                          QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"),
                          QStringLiteral("-o"), QStringLiteral("PreferredAuthentications=password"),
                          QStringLiteral("-o"), QStringLiteral("User=%1").arg(target.user)};
    _mux = QStringList{QStringLiteral("-o"), QStringLiteral("ControlPath=%1/mux-%2").arg(work).arg(target.port)};
}

void OpenSshClient::run(const QString &program, const QStringList &args, bool check) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSHPASS"), _t.password);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("sshpass"), QStringList{QStringLiteral("-e"), program} + args);
    if (!p.waitForFinished(kProcessTimeoutMs))
        _fail(program + QStringLiteral(" did not finish"));
    if (check && p.exitCode() != 0)
        _fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
}

void OpenSshClient::ssh(const QStringList &remote, bool muxed) const
{
    run(QStringLiteral("ssh"), _common + (muxed ? _mux : QStringList()) +
                                   QStringList{QStringLiteral("-p"), QString::number(_t.port), _t.host} + remote);
}

void OpenSshClient::sftpBatch(const QString &commands) const
{
    const QString batch = _work + QStringLiteral("/batch");
    QFile f(batch);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(commands.toUtf8()) < 0)
        _fail(QStringLiteral("cannot write ") + batch);
    f.close();
    run(QStringLiteral("sftp"), _common + _mux +
                                    QStringList{QStringLiteral("-q"), QStringLiteral("-b"), batch,
                                                QStringLiteral("-P"), QString::number(_t.port), _t.host});
}

void OpenSshClient::startMaster()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSHPASS"), _t.password);
    _master.setProcessEnvironment(env);
    _master.setStandardInputFile(QProcess::nullDevice());
    _master.start(QStringLiteral("sshpass"),
                  QStringList{QStringLiteral("-e"), QStringLiteral("ssh")} + _common + _mux +
                      QStringList{QStringLiteral("-o"), QStringLiteral("ControlMaster=yes"), QStringLiteral("-N"),
                                  QStringLiteral("-p"), QString::number(_t.port), _t.host});
    for (int i = 0; i < 1000; ++i) {
        QProcess check;
        check.setStandardOutputFile(QProcess::nullDevice());
        check.setStandardErrorFile(QProcess::nullDevice());
        check.start(QStringLiteral("ssh"), _common + _mux +
                                               QStringList{QStringLiteral("-O"), QStringLiteral("check"),
                                                           QStringLiteral("-p"), QString::number(_t.port), _t.host});
        if (check.waitForFinished(10000) && check.exitCode() == 0)
            return;
        if (_master.waitForFinished(5))
            break;
    }
    _fail(QStringLiteral("the OpenSSH master connection did not start"));
}

void OpenSshClient::stopMaster()
{
    QProcess::execute(QStringLiteral("ssh"), _common + _mux +
                                                 QStringList{QStringLiteral("-q"), QStringLiteral("-O"),
                                                             QStringLiteral("exit"), QStringLiteral("-p"),
                                                             QString::number(_t.port), _t.host});
    if (!_master.waitForFinished(10000))
        _master.kill();
    _master.waitForFinished(5000);
}
