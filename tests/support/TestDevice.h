#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real OpenSSH sshd on loopback, run by scripts/test-device with a login
// and a host key of its own. The device is this machine, so what it did can be
// checked on the local file system.
//
//   void initTestCase() {
//       if (!TestDevice::canRun()) QSKIP(TestDevice::whyNot());
//       QVERIFY2(_device.start(), qPrintable(_device.errorString()));
//   }
//   void cleanupTestCase() { _device.stop(); }
class TestDevice
{
public:
    TestDevice() = default;
    ~TestDevice();
    TestDevice(const TestDevice &) = delete;
    TestDevice &operator=(const TestDevice &) = delete;

    // sshd needs root; the reason is meant for QSKIP.
    static bool canRun();
    static const char *whyNot();
    static QString scriptPath();
    // An SFTP server whose files come at a set pace: "/paced/<bytes per
    // second>/<size>" is a file of <size> bytes, byte i being i % 251.
    static QString pacedSftpServer();
    // A new folder in the device's /tmp that its login may write and this
    // process may read: for uploads and downloads. `name` gets a unique end.
    static std::unique_ptr<QTemporaryDir> makeSharedFolder(const QString &name);

    // Starts on a free port (or the given one) of 127.0.0.1 (or the given
    // loopback address), with a random password (or the given one). Bounded:
    // false after at most about a minute, with errorString() telling why.
    bool start(const QString &keyType = QStringLiteral("ed25519"), int port = 0,
               const QString &address = QString(), const QString &password = QString());
    // Starts `count` devices on as many loopback addresses from `firstAddress`
    // on, on one free port, served by one sshd per 16 addresses under one
    // process: each address has a home of its own, and all share the host key
    // and the password. The devices are then addressView(0), addressView(1),
    // ...; this one stays their owner.
    bool startShared(int count, const QString &firstAddress);
    // The device on the i-th address of a shared start: its host and home,
    // the owner's port, login, key and log. It does not own the sshds, and its
    // sessionProcesses() are those of every address.
    std::unique_ptr<TestDevice> addressView(int i) const;
    int addressCount() const { return _addresses.size(); }
    // Stops and starts again on the same port and folder with a newly
    // generated host key of the given type: the device changes its identity.
    bool restartWithNewHostKey(const QString &keyType);
    // The command that serves SFTP from the next start on; empty: sshd's own.
    void setSftpServer(const QString &command) { _sftpServer = command; }
    // The login's user id from the next start on: 0, the default, has root's
    // powers; any other is a user of no account on the system, who owns the
    // login's home and nothing else, in the group nogroup as nobody (65534) is.
    void setLoginUid(int uid) { _loginUid = uid; }
    int loginUid() const { return _loginUid; }
    void stop();

    bool isRunning() const { return _pid > 0; }
    QString host() const { return _host; }
    int port() const { return _port; }
    QString user() const { return _user; }
    QString password() const { return _password; }
    QString folder() const { return _dir; }
    // The login's home, where commands start and relative paths point.
    QString home() const { return _home; }
    QString keyType() const { return _keyType; }
    // "SHA256:..." of the current host key, as OpenSSH prints it.
    QString fingerprint() const { return _fingerprint; }
    // The current host key as a known-hosts entry for this device.
    QByteArray knownHostsLine() const;
    QString errorString() const { return _error; }

    // sshd's own log (LogLevel VERBOSE).
    QByteArray log() const;
    // Where a device path is, as this process opens it: relative ones start
    // in home().
    QString devicePath(const QString &remotePath) const;
    // Runs a shell command on the device side, in the device's view of the
    // file systems, and returns its exit status
    // (-1 when it did not end within the time); output goes to *output.
    int run(const QString &command, QByteArray *output = nullptr, int timeoutMs = 30000) const;
    // The processes serving logged-in sessions ("sshd: user@notty"), or
    // another kind of them ("internal-sftp": SFTP servers).
    QList<qint64> sessionProcesses(const QString &kind = QStringLiteral("notty")) const;
    // The login's shell from the next login on ("/bin/bash" at the start).
    bool setLoginShell(const QString &shell) const;
    // run(), as another user of the device: uid and gid 65534, no groups.
    int runAsOtherUser(const QString &command, QByteArray *output = nullptr) const;

private:
    bool runScript(const QStringList &arguments);

    QString _host;
    int _port = 0;
    QString _user;
    QString _password;
    QString _dir;
    QString _home;
    QString _log;
    QString _keyType;
    QString _fingerprint;
    qint64 _pid = 0;
    QString _error;
    QString _sftpServer;
    int _loginUid = 0;
    QStringList _addresses; // of a shared sshd
    QString _homes;         // where their homes are
    bool _owner = true;
};
