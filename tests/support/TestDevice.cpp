#include "TestDevice.h"

#include "LinuxSide.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// The script waits up to 10 s per attempt for sshd to listen; this only
// keeps a stuck script from hanging a test run.
constexpr int kScriptTimeoutMs = 60000;

qint64 parent_of(qint64 pid)
{
    QFile stat(localViewOf(QStringLiteral("/proc/%1/stat").arg(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const int close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

} // namespace

TestDevice::~TestDevice()
{
    stop();
}

bool TestDevice::canRun()
{
#ifdef Q_OS_WIN
    // Under Wine: whether the Linux side, where sshd would run, is root.
    static const bool root = runOnLinux(QStringLiteral("id -u"), kScriptTimeoutMs).out.trimmed() == "0";
    return root;
#else
    return geteuid() == 0;
#endif
}

const char *TestDevice::whyNot()
{
    return "the local test device needs root: sshd must run as root to log users in";
}

std::unique_ptr<QTemporaryDir> TestDevice::makeSharedFolder(const QString &name)
{
    auto folder = std::make_unique<QTemporaryDir>(localViewOf(QStringLiteral("/tmp/%1-XXXXXX").arg(name)));
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    return folder;
}

QString TestDevice::scriptPath()
{
    return QStringLiteral(DIAG_SOURCE_DIR "/scripts/test-device");
}

QString TestDevice::pacedSftpServer()
{
    return QStringLiteral("/usr/bin/perl ") + bashQuoted(QStringLiteral(DIAG_SOURCE_DIR "/scripts/paced-sftp-server"));
}

bool TestDevice::runScript(const QStringList &arguments)
{
    QString command = QStringLiteral("bash ") + bashQuoted(scriptPath());
    for (const QString &argument : arguments)
        command += QLatin1Char(' ') + bashQuoted(argument);
    const LinuxCommandResult done = runOnLinux(command, kScriptTimeoutMs);
    if (done.status < 0) {
        _error = QStringLiteral("test-device %1 did not finish").arg(arguments.join(QLatin1Char(' ')));
        return false;
    }
    if (done.status != 0) {
        _error = QStringLiteral("test-device %1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(done.err).trimmed());
        return false;
    }
    const QList<QByteArray> lines = done.out.split('\n');
    for (const QByteArray &line : lines) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "host") _host = value;
        else if (key == "port") _port = value.toInt();
        else if (key == "user") _user = value;
        else if (key == "password") _password = value;
        else if (key == "pid") _pid = value.toLongLong();
        else if (key == "dir") _dir = value;
        else if (key == "home") _home = value;
        else if (key == "log") _log = value;
        else if (key == "key_type") _keyType = value;
        else if (key == "fingerprint") _fingerprint = value;
        else if (key == "addresses") _addresses = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (key == "homes") _homes = value;
    }
    return true;
}

bool TestDevice::start(const QString &keyType, int port, const QString &address, const QString &password)
{
    if (!canRun()) {
        _error = QString::fromLatin1(whyNot());
        return false;
    }
    stop();
    QStringList arguments{QStringLiteral("start"), QStringLiteral("--key-type"), keyType};
    if (port > 0)
        arguments << QStringLiteral("--port") << QString::number(port);
    if (!address.isEmpty())
        arguments << QStringLiteral("--address") << address;
    if (!password.isEmpty())
        arguments << QStringLiteral("--password") << password;
    if (!_sftpServer.isEmpty())
        arguments << QStringLiteral("--sftp-server") << _sftpServer;
    if (_loginUid != 0)
        arguments << QStringLiteral("--login-uid") << QString::number(_loginUid);
    if (!runScript(arguments))
        return false;
    if (_pid <= 0 || _port <= 0 || _dir.isEmpty()) {
        _error = QStringLiteral("test-device start printed no device");
        return false;
    }
    return true;
}

bool TestDevice::startShared(int count, const QString &firstAddress)
{
    if (!canRun()) {
        _error = QString::fromLatin1(whyNot());
        return false;
    }
    stop();
    _addresses.clear();
    if (!runScript({QStringLiteral("start"), QStringLiteral("--address"), firstAddress, QStringLiteral("--devices"),
                    QString::number(count)}))
        return false;
    if (_pid <= 0 || _port <= 0 || _dir.isEmpty() || (count > 1 && _addresses.size() != count)) {
        _error = QStringLiteral("test-device start printed no devices");
        return false;
    }
    if (count == 1)
        _addresses = QStringList{_host};
    return true;
}

std::unique_ptr<TestDevice> TestDevice::addressView(int i) const
{
    auto view = std::make_unique<TestDevice>();
    view->_host = _addresses.value(i, _host);
    view->_port = _port;
    view->_user = _user;
    view->_password = _password;
    view->_dir = _dir;
    view->_home = _homes.isEmpty() ? _home : _homes + QLatin1Char('/') + view->_host;
    view->_log = _log;
    view->_keyType = _keyType;
    view->_fingerprint = _fingerprint;
    view->_pid = _pid;
    view->_owner = false;
    return view;
}

bool TestDevice::restartWithNewHostKey(const QString &keyType)
{
    if (!isRunning() || !_owner) {
        _error = QStringLiteral("the device is not running, or shares its sshd");
        return false;
    }
    if (!runScript({QStringLiteral("stop"), QStringLiteral("--keep"), _dir}))
        return false;
    _pid = 0;
    QStringList arguments{QStringLiteral("start"), QStringLiteral("--dir"), _dir, QStringLiteral("--address"), _host,
                          QStringLiteral("--port"), QString::number(_port), QStringLiteral("--key-type"), keyType};
    if (!_sftpServer.isEmpty())
        arguments << QStringLiteral("--sftp-server") << _sftpServer;
    if (_loginUid != 0)
        arguments << QStringLiteral("--login-uid") << QString::number(_loginUid);
    if (!runScript(arguments))
        return false;
    return _pid > 0;
}

void TestDevice::stop()
{
    if (_dir.isEmpty() || !_owner)
        return;
    runScript({QStringLiteral("stop"), _dir});
    _pid = 0;
    _dir.clear();
}

QByteArray TestDevice::knownHostsLine() const
{
    QFile pub(localViewOf(QStringLiteral("%1/ssh_host_%2_key.pub").arg(_dir, _keyType)));
    if (!pub.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = pub.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return {};
    return QStringLiteral("[%1]:%2 ").arg(_host).arg(_port).toUtf8() + fields[0] + ' ' + fields[1];
}

QByteArray TestDevice::log() const
{
    QFile file(localViewOf(_log));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestDevice::devicePath(const QString &remotePath) const
{
    return localViewOf(remotePath.startsWith(QLatin1Char('/')) ? remotePath : _home + QLatin1Char('/') + remotePath);
}

int TestDevice::run(const QString &command, QByteArray *output, int timeoutMs) const
{
    // In the device's own view of the file systems: sshd may run in a mount
    // namespace of its own, which does not see what is mounted after it.
    const QString inside = _pid > 0 ? QStringLiteral("nsenter -t %1 -m -- bash -c %2")
                                          .arg(_pid)
                                          .arg(bashQuoted(QStringLiteral("cd %1 && %2").arg(bashQuoted(_home), command)))
                                    : command;
    const LinuxCommandResult done = runOnLinux(inside, timeoutMs, _home, true);
    if (output)
        *output = done.out;
    return done.status;
}

QList<qint64> TestDevice::sessionProcesses(const QString &kind) const
{
    QList<qint64> found;
    if (_pid <= 0)
        return found;
    const QByteArray title = QStringLiteral("sshd: %1@%2").arg(_user, kind).toUtf8();
    const QStringList entries = QDir(localViewOf(QStringLiteral("/proc"))).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(localViewOf(QStringLiteral("/proc/%1/cmdline").arg(pid)));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().startsWith(title))
            continue;
        // Only sessions of this device's sshd, not of another one running.
        for (qint64 up = parent_of(pid), hops = 0; up > 1 && hops < 8; up = parent_of(up), ++hops) {
            if (up == _pid) {
                found.append(pid);
                break;
            }
        }
    }
    return found;
}

bool TestDevice::setLoginShell(const QString &shell) const
{
    // The login lives in the device's own passwd file, which nss_wrapper
    // reads again when it changes.
    const QString passwd = _dir + QStringLiteral("/passwd");
    return runOnLinux(QStringLiteral("sed -i %1 %2")
                          .arg(bashQuoted(QStringLiteral("s#^\\(%1:.*\\):[^:]*$#\\1:%2#").arg(_user, shell)),
                               bashQuoted(passwd)),
                      kScriptTimeoutMs)
               .status
        == 0;
}

int TestDevice::runAsOtherUser(const QString &command, QByteArray *output) const
{
    return run(QStringLiteral("setpriv --reuid=65534 --regid=65534 --clear-groups -- bash -c %1").arg(bashQuoted(command)),
               output);
}
