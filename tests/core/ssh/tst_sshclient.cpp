// The SSH connection against a real OpenSSH device on loopback: script runs and
// what comes back from them, transfers and their bounds, the host-key check and
// the ways a connection fails.

#include "LinuxSide.h"
#include "LoopbackListener.h"
#include "platform/LocalFiles.h"
#include "remote/RemotePath.h"
#include "ssh/KnownHosts.h"
#include "ssh/SSHclient.h"
#include "ssh/TransferProgress.h"
#include "SmallDisk.h"
#include "TestDevice.h"
#include "ssh/sftp/RateFloor.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <cstdio>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// Run instead of the tests when DIAG_CONNECT_ONCE is set: one connection and
// one command, with what went wrong on stderr. This lets a test connect from a
// process whose user has a home of the test's own.
int connectOnce()
{
    const auto env = [](const char *name) { return qEnvironmentVariable(name); };
#ifndef Q_OS_WIN
    const passwd *me = ::getpwuid(::getuid());
    if (!me || env("HOME") != QString::fromLocal8Bit(me->pw_dir)) {
        std::fprintf(stderr, "the user's home is not $HOME here\n");
        return 2;
    }
#endif
    try {
        ConnectionSettings settings(env("DIAG_CONNECT_HOST"), env("DIAG_CONNECT_PORT").toInt(),
                                    env("DIAG_CONNECT_USER"), env("DIAG_CONNECT_PASSWORD"));
        settings.known_hosts_file = env("DIAG_CONNECT_KNOWN_HOSTS");
        settings.global_known_hosts_file = env("DIAG_CONNECT_KNOWN_HOSTS") + QStringLiteral(".global");
        settings.connect_timeout_s = 20;
        SSHConnection c(settings);
        c.connect();
        c.execute(QStringLiteral("true"));
    } catch (const SshError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

// How many processes add to one known-hosts file at once, and how many
// entries each.
constexpr int kKnownHostsAdders = 3;
constexpr int kEntriesEach = 60;

// The `i`th entry that adder `as` adds, for a device of its own. Its key is a
// valid ed25519 one; the comment after it makes the line as long as an RSA
// key's, so that many lines straddle the file system's pages, where a reader
// could see a line half-written.
QByteArray knownHostsEntry(int as, int i)
{
    QByteArray key("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19);
    key += QByteArray(30, char('a' + as)) + char(i / 256) + char(i % 256);
    return QStringLiteral("[10.%1.%2.%3]:2222 ssh-ed25519 ").arg(as).arg(i / 256).arg(i % 256).toUtf8()
        + key.toBase64() + ' ' + QByteArray(600, char('a' + as));
}

// Adder `as`'s entries added to `file` one after the other, as first logins
// add them; what went wrong on stderr. Run instead of the tests when
// DIAG_ADD_KNOWN_HOSTS names the file, DIAG_ADD_KNOWN_HOSTS_AS the adder.
int addKnownHosts(const QString &file, int as)
{
    try {
        for (int i = 0; i < kEntriesEach; ++i)
            add_known_hosts_entry(file, QStringLiteral("adder %1's device %2").arg(as).arg(i), knownHostsEntry(as, i));
    } catch (const SshError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

} // namespace

class TestSshClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void scriptPathFollowsUploadFolder_data();
    void scriptPathFollowsUploadFolder();
    void scriptOutput_data();
    void scriptOutput();
    void failedRemovalKeepsResult_data();
    void failedRemovalKeepsResult();
    void commandOutput_data();
    void commandOutput();
    void droppedConnectionFailsCommand();

    void transferRoundTrip_data();
    void transferRoundTrip();
    void transferFailures_data();
    void transferFailures();
    void transfersShareOneSftpSession();
    void lostSftpServerIsStartedAgain();
    void uploadCutByAFullDiskLeavesNothing();
    void repeatedRunsOfOneScriptLeaveNothing();
    void rateFloor_data();
    void rateFloor();
    void downloadLimit_data();
    void downloadLimit();
    void slowDownloads_data();
    void slowDownloads();

    void firstUseAddsHostKey_data();
    void firstUseAddsHostKey();
    void knownHostKeyIsAccepted();
    void defaultKnownHostsFileIsTheUsers();
    void unreadableKnownHostsAddsNothing_data();
    void unreadableKnownHostsAddsNothing();
    void processesSharingKnownHostsAddWholeLinesInTurn();
    void changedHostKeyFails_data();
    void changedHostKeyFails();
    void connectFailures_data();
    void connectFailures();
    void aZeroPaddedAddressReachesNoDevice();
    void otherSpellingsCannotBypassAPinnedKey_data();
    void otherSpellingsCannotBypassAPinnedKey();
    void sshConfigFilesAreIgnored();

private:
    // What a connection to the device is made with: it trusts the device
    // through a known-hosts file of the test's own.
    ConnectionSettings settings(const QString &knownHosts = QString(), const QString &password = QString()) const;
    std::unique_ptr<SSHConnection> connection(const QString &knownHosts = QString(),
                                              const QString &password = QString()) const;
    QString knownHostsPath(const QString &name) const { return _dir.filePath(name); }
    QString localFile(const QString &name, const QByteArray &content) const;
    // A file of `size` random bytes on the device, by its device path.
    QString deviceFile(const QString &name, int size);
    QByteArray readLocal(const QString &path) const;

    TestDevice _device;
    QTemporaryDir _dir;
    // Numbers the files, here and in the device's /tmp, which this machine's
    // other test runs share: from a random start, another run of this suite
    // beside this one names other files there.
    int _files = int(QRandomGenerator::global()->bounded(1u << 30));
};

void TestSshClient::initTestCase()
{
    QVERIFY(_dir.isValid());
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(_device.start(), qPrintable(_device.errorString()));
}

void TestSshClient::cleanupTestCase()
{
    _device.stop();
}

ConnectionSettings TestSshClient::settings(const QString &knownHosts, const QString &password) const
{
    ConnectionSettings s(_device.host(), _device.port(), _device.user(),
                         password.isNull() ? _device.password() : password);
    s.known_hosts_file = knownHosts.isEmpty() ? knownHostsPath(QStringLiteral("known_hosts")) : knownHosts;
    s.global_known_hosts_file = _dir.filePath(QStringLiteral("no-such-global-known-hosts"));
    s.connect_timeout_s = 20;
    return s;
}

std::unique_ptr<SSHConnection> TestSshClient::connection(const QString &knownHosts, const QString &password) const
{
    return std::make_unique<SSHConnection>(settings(knownHosts, password));
}

QString TestSshClient::localFile(const QString &name, const QByteArray &content) const
{
    QDir().mkpath(_dir.filePath(QString::number(_files)));
    const QString path = _dir.filePath(QStringLiteral("%1/%2").arg(_files).arg(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString TestSshClient::deviceFile(const QString &name, int size)
{
    const QString remote = QStringLiteral("/tmp/diag-%1-%2").arg(name).arg(++_files);
    if (_device.run(QStringLiteral("head -c %1 /dev/urandom > %2").arg(size).arg(remote)) != 0)
        qFatal("cannot make %s on the device", qPrintable(remote));
    return remote;
}

QByteArray TestSshClient::readLocal(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestSshClient::scriptPathFollowsUploadFolder_data()
{
    QTest::addColumn<QString>("uploadDir");
    QTest::addColumn<QString>("remotePath");
    QTest::newRow("/tmp/ puts the script right in /tmp") << "/tmp/" << "/tmp/%1";
    QTest::newRow("/tmp puts it there too") << "/tmp" << "/tmp/%1";
    QTest::newRow("no folder runs it from the login's start folder") << "" << "%1";
}

// The device sees "bash <path> <args> 1>&2": bash's own command line shows the
// path and the arguments, and the file is gone afterwards.
void TestSshClient::scriptPathFollowsUploadFolder()
{
    QFETCH(QString, uploadDir);
    QFETCH(QString, remotePath);
    const QString name = QStringLiteral("path-check-%1.sh").arg(++_files);
    const QString script = localFile(name, "tr '\\0' ' ' </proc/$$/cmdline\n");
    const QString remote = remotePath.arg(name);

    auto c = connection();
    c->connect();
    c->put(script, join_remote_path(uploadDir, name));
    QVERIFY(QFile::exists(_device.devicePath(remote)));
    const CommandResult result = c->execute_shellfile(script, QStringLiteral("first \"second one\""), uploadDir);

    QCOMPARE(result.out, QStringLiteral("bash %1 first second one").arg(remote));
    QVERIFY(!QFile::exists(_device.devicePath(remote)));
    QCOMPARE(c->last_removal_error(), QString());
}

void TestSshClient::scriptOutput_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("out");
    QTest::newRow("both streams come back in the order written")
        << QByteArray("echo one; echo two >&2; echo three; echo four >&2\n") << ""
        << "one\ntwo\nthree\nfour";
    QTest::newRow("blank lines and blanks at both ends go, those inside stay")
        << QByteArray("printf '\\n \\n  first  \\n\\n  last \\t\\n\\n'\n") << "" << "first  \n\n  last";
    QTest::newRow("a failing exit status still returns the output")
        << QByteArray("echo before failing >&2; exit 3\n") << "" << "before failing";
    QTest::newRow("bytes that are not UTF-8 become replacement characters")
        << QByteArray("printf 'caf\\xc3\\xa9 \\xff\\xfe end \\xe2\\x82'\n") << ""
        << QString::fromUtf8("caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd end \xef\xbf\xbd");
    QTest::newRow("a script reading its standard input gets nothing")
        << QByteArray("if read -r line; then echo \"got: $line\"; else echo no input; fi\n") << ""
        << "no input";
    QTest::newRow("arguments reach the script as the caller quoted them")
        << QByteArray("for a in \"$@\"; do echo \"[$a]\"; done\n") << "'a b' \"c\" d" << "[a b]\n[c]\n[d]";
}

void TestSshClient::scriptOutput()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, args);
    QFETCH(QString, out);
    const QString name = QStringLiteral("output-%1.sh").arg(++_files);
    const QString local = localFile(name, script);
    QByteArray observed;
    // What the same script writes when run here directly, the device being this machine.
    QByteArray written;
    QVERIFY(_device.run(QStringLiteral("bash '%1' %2 </dev/null 2>&1").arg(linuxPathOf(local), args), &written) >= 0);

    auto c = connection();
    c->setOutputObserver([&observed](const QByteArray &chunk) { observed += chunk; });
    c->connect();
    c->put(local, QStringLiteral("/tmp/") + name);
    const CommandResult result = c->execute_shellfile(local, args, QStringLiteral("/tmp/"));

    QCOMPARE(result.out, out);
    QCOMPARE(result.err, QString());
    QCOMPARE(observed, written);
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/") + name));
    QCOMPARE(c->last_removal_error(), QString());
}

void TestSshClient::failedRemovalKeepsResult_data()
{
    QTest::addColumn<bool>("detached");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("the script turns its own path into a folder") << false << false;
    QTest::newRow("the same, detached from the session") << true << false;
    QTest::newRow("the upload folder turns read-only after the upload") << false << true;
    QTest::newRow("the same, detached: its spool goes elsewhere") << true << true;
}

// "rm -f" fails after the run; the output still comes back whole, and what rm
// said is the removal's failure.
void TestSshClient::failedRemovalKeepsResult()
{
    QFETCH(bool, detached);
    QFETCH(bool, readOnlyFolder);
    std::unique_ptr<SmallDisk> disk;
    QString folder = QStringLiteral("/tmp");
    if (readOnlyFolder) {
        disk = std::make_unique<SmallDisk>(_device, 1024);
        if (!disk->isValid())
            QSKIP(qPrintable(disk->errorString()));
        folder = disk->path();
    }
    const QString name = QStringLiteral("unremovable-%1.sh").arg(++_files);
    const QString local = localFile(name, readOnlyFolder ? "echo still here; echo and here >&2\n"
                                                         : "rm -f \"$0\"; mkdir \"$0\"; echo still here\n");
    const QString remote = folder + QLatin1Char('/') + name;
    ConnectionSettings s = settings();
    if (detached)
        s.link.reconnect_seconds = 900;
    auto c = std::make_unique<SSHConnection>(s);
    c->connect();
    c->put(local, remote);
    if (readOnlyFolder)
        QVERIFY(disk->makeReadOnly());

    const CommandResult result = c->execute_shellfile(local, QString(), folder);
    const bool left = _device.run(QStringLiteral("test %1 %2").arg(readOnlyFolder ? "-f" : "-d", bashQuoted(remote))) == 0;
    if (!readOnlyFolder)
        QDir(_device.devicePath(remote)).removeRecursively();

    QCOMPARE(result.out, readOnlyFolder ? QStringLiteral("still here\nand here") : QStringLiteral("still here"));
    QVERIFY(left);
    QVERIFY2(c->last_removal_error().contains(remote), qPrintable(c->last_removal_error()));
    QVERIFY2(!c->last_removal_error().contains(QLatin1Char('\n')), qPrintable(c->last_removal_error()));
    // Nothing of the run is left behind but the script that could not go.
    QByteArray leftOver;
    _device.run(QStringLiteral("{ ls -A %1; for d in /tmp/tmp.*/; do ls -A \"$d\"; done; } 2>/dev/null | grep -F %2")
                    .arg(bashQuoted(folder), bashQuoted(name)),
                &leftOver);
    QCOMPARE(QString::fromUtf8(leftOver).trimmed(), readOnlyFolder ? name : QString());
}

void TestSshClient::commandOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("out");
    QTest::newRow("a command writing only to standard output gives an empty out")
        << "echo only on stdout" << "";
    QTest::newRow("a flood of standard output does not stall the command")
        << "head -c 30000000 /dev/zero; echo done >&2" << "done";
    QTest::newRow("standard error is out, trimmed") << "echo '  said  ' >&2; echo ignored" << "said";
}

void TestSshClient::commandOutput()
{
    QFETCH(QString, command);
    QFETCH(QString, out);
    auto c = connection();
    c->connect();
    const CommandResult result = c->execute(command);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, QString());
}

// Killing the process that serves the session drops the connection while the
// command is still running; the call must end with an error.
void TestSshClient::droppedConnectionFailsCommand()
{
    auto c = connection();
    c->connect();
    const QList<qint64> before = _device.sessionProcesses();
    auto running = std::async(std::launch::async, [&c] { return c->execute(QStringLiteral("echo started >&2; exec sleep 20")); });

    QList<qint64> fresh;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            fresh.clear();
            for (qint64 pid : _device.sessionProcesses())
                if (!before.contains(pid))
                    fresh.append(pid);
            return !fresh.isEmpty();
        }(),
        20000);
    // The device side kills them: under Wine they are Linux processes.
    for (qint64 pid : fresh)
        _device.run(QStringLiteral("kill -KILL %1").arg(pid));

    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Unblock the worker before failing, or the test would hang on it.
        _device.restartWithNewHostKey(_device.keyType());
        running.wait();
        QFAIL("execute still blocked after its connection was dropped");
    }
    QVERIFY_EXCEPTION_THROWN(running.get(), SshError);
}

void TestSshClient::transferRoundTrip_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("an empty file") << 0;
    QTest::newRow("a one-byte file") << 1;
    QTest::newRow("a file of many chunks with a ragged end") << 3 * 261120 * 5 + 4321;
    QTest::newRow("a file of exactly three reads") << 3 * 65536;
    QTest::newRow("a file longer than all reads in flight at once") << (9 << 20) + 1;
}

// Up and down again, each time over a longer file of the same name, so that
// both directions must replace rather than overwrite in place.
void TestSshClient::transferRoundTrip()
{
    QFETCH(int, size);
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        content[i] = char(QRandomGenerator::global()->bounded(256));
    const QString name = QStringLiteral("roundtrip-%1.bin").arg(++_files);
    const QString local = localFile(name, content);
    const QString remote = QStringLiteral("/tmp/") + name;
    const QString back = _dir.filePath(name + QStringLiteral(".back"));
    QFile::remove(remote);
    { QFile stale(remote); QVERIFY(stale.open(QIODevice::WriteOnly)); stale.write(QByteArray(size + 1000, 'x')); }
    { QFile stale(back); QVERIFY(stale.open(QIODevice::WriteOnly)); stale.write(QByteArray(size + 1000, 'y')); }

    auto c = connection();
    c->connect();
    c->put(local, remote);
    QCOMPARE(readLocal(remote), content);
    c->get(remote, back);
    QFile::remove(remote);
    QCOMPARE(readLocal(back), content);
}

void TestSshClient::transferFailures_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("namesSource");
    QTest::newRow("get of a remote file that does not exist")
        << false << "/tmp/diag-no-such-file-on-device" << "%1/got" << true;
    QTest::newRow("put of a local file that does not exist")
        << true << "%1/no-such-local-file" << "/tmp/diag-put-target-never-made" << true;
    QTest::newRow("put into a remote folder that does not exist")
        << true << "%1/exists" << "/tmp/diag-no-such-folder/x" << false;
}

void TestSshClient::transferFailures()
{
    QFETCH(bool, upload);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, namesSource);
    localFile(QStringLiteral("exists"), "content");
    const QString folder = _dir.filePath(QString::number(_files));
    source.replace(QStringLiteral("%1"), folder);
    target.replace(QStringLiteral("%1"), folder);
    auto c = connection();
    c->connect();
    try {
        upload ? c->put(source, target) : c->get(source, target);
        QFAIL("the transfer did not fail");
    } catch (const SshError &e) {
        QVERIFY2(e.message().contains(namesSource ? source : target), qPrintable(e.message()));
    }
    if (upload)
        QVERIFY(!QFile::exists(target));
}

// sshd logs every session it starts, the SFTP subsystem included, at LogLevel VERBOSE.
void TestSshClient::transfersShareOneSftpSession()
{
    const QString local = localFile(QStringLiteral("shared.txt"), "shared");
    const QString remote = QStringLiteral("/tmp/diag-shared-%1-%2.txt").arg(++_files);
    const int before = _device.log().count("Starting session: subsystem 'sftp'");
    auto c = connection();
    c->connect();
    c->put(local, remote.arg(1));
    c->put(local, remote.arg(2));
    c->get(remote.arg(1), _dir.filePath(QStringLiteral("shared.back")));
    QFile::remove(remote.arg(1));
    QFile::remove(remote.arg(2));
    c->close();
    QCOMPARE(_device.log().count("Starting session: subsystem 'sftp'") - before, 1);
}

// The device's SFTP server goes away between transfers: the next transfer
// fails with its own words, and the one after starts another server.
void TestSshClient::lostSftpServerIsStartedAgain()
{
    const QString local = localFile(QStringLiteral("restart.txt"), "restart");
    const QString remote = QStringLiteral("/tmp/diag-restart-%1.txt").arg(++_files);
    const QList<qint64> before = _device.sessionProcesses(QStringLiteral("internal-sftp"));
    auto c = connection();
    c->connect();
    c->put(local, remote);
    QList<qint64> servers = _device.sessionProcesses(QStringLiteral("internal-sftp"));
    for (qint64 old : before)
        servers.removeAll(old);
    QCOMPARE(servers.size(), 1);
    const qint64 server = servers.first();
    QVERIFY(_device.run(QStringLiteral("kill -KILL %1").arg(server)) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!_device.sessionProcesses(QStringLiteral("internal-sftp")).contains(server), 5000);
    try {
        c->put(local, remote);
        QFAIL("the transfer did not fail");
    } catch (const SshError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("SFTP")), qPrintable(e.message()));
    }
    c->put(local, remote);
    c->get(remote, _dir.filePath(QStringLiteral("restart.back")));
    QCOMPARE(readLocal(_dir.filePath(QStringLiteral("restart.back"))), QByteArray("restart"));
    QFile::remove(remote);
}

// The device's disk runs full in the middle of an upload: the upload fails,
// naming the file, and takes what it had written away again, so that no part
// of a script is left to be run.
void TestSshClient::uploadCutByAFullDiskLeavesNothing()
{
    SmallDisk disk(_device, 512);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.errorString()));
    QByteArray big(3 << 20, 'x');
    const QString local = localFile(QStringLiteral("too-big.sh"), "echo ran >/tmp/diag-too-big-ran\n#" + big);
    const QString remote = disk.path() + QStringLiteral("/too-big.sh");
    auto c = connection();
    c->connect();
    try {
        c->put(local, remote);
        QFAIL("the upload did not fail");
    } catch (const SshError &e) {
        QVERIFY2(e.message().contains(remote), qPrintable(e.message()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(disk.listing(), QString(), 5000);
    // The connection goes on working, SFTP included.
    const QString small = localFile(QStringLiteral("fits.sh"), "echo fits\n");
    c->put(small, disk.path() + QStringLiteral("/fits.sh"));
    QCOMPARE(c->execute_shellfile(small, QString(), disk.path()).out, QStringLiteral("fits"));
}

// Script after script of the same name, detached, as fast as they come: each
// gets its own output, though the last one's follower may still be clearing
// up, and in the end nothing of them is left on the device.
void TestSshClient::repeatedRunsOfOneScriptLeaveNothing()
{
    const QString folder = QStringLiteral("/tmp/diag-repeated-%1").arg(++_files);
    QVERIFY(_device.run(QStringLiteral("rm -rf %1 && mkdir %1").arg(folder)) == 0);
    const QString local = localFile(QStringLiteral("again.sh"), "echo \"run $1\"\n");
    ConnectionSettings detached = settings();
    detached.link.reconnect_seconds = 900;
    auto c = std::make_unique<SSHConnection>(detached);
    c->connect();
    for (int i = 0; i < 8; ++i) {
        c->put(local, folder + QStringLiteral("/again.sh"));
        QCOMPARE(c->execute_shellfile(local, QString::number(i), folder).out, QStringLiteral("run %1").arg(i));
        QCOMPARE(c->last_removal_error(), QString());
    }
    QByteArray left;
    QTRY_VERIFY_WITH_TIMEOUT(_device.run(QStringLiteral("ls -A %1").arg(folder), &left) == 0 && left.isEmpty(), 5000);
    _device.run(QStringLiteral("rmdir %1").arg(folder));
}

void TestSshClient::rateFloor_data()
{
    QTest::addColumn<int>("firstSecond"); // bytes that come in the first second
    QTest::addColumn<int>("perSecond");   // and in each one after it
    QTest::addColumn<int>("failsAt");     // the second the floor is found not kept; -1: kept for ten minutes

    QTest::newRow("2 KiB a second keep it") << 0 << 2048 << -1;
    QTest::newRow("24 bytes a second keep it: each KiB comes within 45 s") << 0 << 24 << -1;
    QTest::newRow("22 bytes a second fall below it: a KiB takes 47 s") << 0 << 22 << 45;
    QTest::newRow("a byte a second falls below it when the first span ends") << 0 << 1 << 45;
    QTest::newRow("nothing at all falls below it when the first span ends") << 0 << 0 << 45;
    QTest::newRow("a burst and then nothing fall below it a span after the burst") << (1 << 20) << 0 << 46;
}

// At least 1 KiB within each 45 s, the default bound of a silent transfer.
void TestSshClient::rateFloor()
{
    QFETCH(int, firstSecond);
    QFETCH(int, perSecond);
    QFETCH(int, failsAt);
    RateFloor floor(45000, kLeastBytesPerTimeout);
    int failed = -1;
    for (int second = 1; second <= 600 && failed < 0; ++second) {
        if (!floor.holds(qint64(firstSecond) + qint64(perSecond) * (second - 1), qint64(second) * 1000))
            failed = second;
    }
    QCOMPARE(failed, failsAt);
}

void TestSshClient::downloadLimit_data()
{
    QTest::addColumn<QString>("remote"); // empty: a file of `size` random bytes
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limitMib");
    QTest::addColumn<bool>("fetched");

    QTest::newRow("a file of exactly the limit is fetched whole") << "" << (1 << 20) << 1 << true;
    QTest::newRow("a file one byte larger fails") << "" << (1 << 20) + 1 << 1 << false;
    QTest::newRow("without a limit a larger file is fetched whole") << "" << (3 << 20) + 7 << 0 << true;
    // A server that answers every read: the device's /dev/zero never ends.
    QTest::newRow("a file without an end fails once the limit has come") << "/dev/zero" << 0 << 2 << false;
}

// A download over the limit fails with the limit in its words, having written
// no more than the limit, and the connection's SFTP goes on working.
void TestSshClient::downloadLimit()
{
    QFETCH(QString, remote);
    QFETCH(int, size);
    QFETCH(int, limitMib);
    QFETCH(bool, fetched);
    if (remote.isEmpty())
        remote = deviceFile(QStringLiteral("limit"), size);
    const QString back = _dir.filePath(QStringLiteral("limit-%1.back").arg(++_files));
    ConnectionSettings limited = settings();
    limited.max_download_mib = limitMib;
    auto c = std::make_unique<SSHConnection>(limited);
    c->connect();
    QElapsedTimer clock;
    clock.start();
    try {
        c->get(remote, back);
        QVERIFY2(fetched, "the download did not fail");
        QCOMPARE(readLocal(back), readLocal(_device.devicePath(remote)));
    } catch (const SshError &e) {
        QVERIFY2(!fetched, qPrintable(e.message()));
        QCOMPARE(e.message(), QStringLiteral("%1 on %2 is larger than the %3 MiB a download may be "
                                             "(deployment.ini, max_download_mib)")
                                  .arg(remote, _device.host())
                                  .arg(limitMib));
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(QFileInfo(back).size() <= qint64(limitMib) << 20);
        const QString small = deviceFile(QStringLiteral("after-limit"), 100);
        c->get(small, back);
        QCOMPARE(readLocal(back), readLocal(_device.devicePath(small)));
    }
    if (remote.startsWith(QLatin1String("/tmp/")))
        _device.run(QStringLiteral("rm -f %1").arg(remote));
}

void TestSshClient::slowDownloads_data()
{
    QTest::addColumn<int>("bytesPerSecond"); // the pace of the device's SFTP server
    QTest::addColumn<bool>("fetched");

    QTest::newRow("64 KiB a second: fetched whole, its progress told as it comes") << 65536 << true;
    QTest::newRow("10 bytes a second: too slow, less than 1 KiB within the bound of 3 s") << 10 << false;
}

// A device whose SFTP server sends its files at a pace, with the bound of a
// silent transfer at 3 s: a trickle keeps that bound from ever passing, and
// the floor ends it instead.
void TestSshClient::slowDownloads()
{
    QFETCH(int, bytesPerSecond);
    QFETCH(bool, fetched);
    TestDevice paced;
    paced.setSftpServer(TestDevice::pacedSftpServer());
    QVERIFY2(paced.start(), qPrintable(paced.errorString()));
    const int size = 256 * 1024;
    const QString remote = QStringLiteral("/paced/%1/%2").arg(bytesPerSecond).arg(size);
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        content[i] = char(i % 251);

    ConnectionSettings s(paced.host(), paced.port(), paced.user(), paced.password());
    s.known_hosts_file = knownHostsPath(QStringLiteral("known_hosts_paced"));
    s.global_known_hosts_file = _dir.filePath(QStringLiteral("no-such-global-known-hosts"));
    s.connect_timeout_s = 20;
    s.link.reconnect_seconds = 900;
    s.link.dead_after_seconds = 3;
    SSHConnection c(s);
    QList<TransferProgress> told;
    c.setTransferObserver([&told](const TransferProgress &progress) { told << progress; });
    c.connect();
    const QString back = _dir.filePath(QStringLiteral("paced-%1.back").arg(++_files));
    QElapsedTimer clock;
    clock.start();
    try {
        c.get(remote, back);
        QVERIFY2(fetched, "the download did not fail");
        QCOMPARE(readLocal(back), content);
        QVERIFY2(told.size() >= 4, qPrintable(QString::number(told.size())));
        for (int i = 0; i < told.size(); ++i) {
            QCOMPARE(told.at(i).remote, remote);
            QVERIFY(told.at(i).bytes > (i > 0 ? told.at(i - 1).bytes : 0));
            QVERIFY(told.at(i).bytes <= size);
            QVERIFY(told.at(i).elapsed_ms >= 250 * (i + 1));
        }
    } catch (const SshError &e) {
        QVERIFY2(!fetched, qPrintable(e.message()));
        QCOMPARE(e.message(), QStringLiteral("%1 on %2 comes too slowly: the device sent less than 1 KiB in 3 seconds")
                                  .arg(remote, paced.host()));
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }
    paced.stop();
}

void TestSshClient::firstUseAddsHostKey_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("a missing file and folder are created") << "new/.ssh/known_hosts" << QByteArray()
                                                           << QByteArray("%1\n");
    QTest::newRow("a last line without a line break keeps its own line")
        << "unterminated" << QByteArray("# kept as is") << QByteArray("# kept as is\n%1\n");
    QTest::newRow("a '%' in the path is taken literally") << "100%d/known_hosts" << QByteArray()
                                                          << QByteArray("%1\n");
    // A Windows user's profile folder is named after the user.
    QTest::newRow("a folder with Chinese characters and blanks")
        << QString::fromUtf8("用户 张三/.ssh/known_hosts") << QByteArray() << QByteArray("%1\n");
    QTest::newRow("a folder name that a Chinese code page cannot spell")
        << QString::fromUtf8("사용자 김/.ssh/known_hosts") << QByteArray() << QByteArray("%1\n");
}

void TestSshClient::firstUseAddsHostKey()
{
    QFETCH(QString, relativePath);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);
    const QString path = knownHostsPath(QStringLiteral("first-%1/").arg(++_files) + relativePath);
    if (!existing.isNull()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    auto c = connection(path);
    c->connect();
#ifdef Q_OS_WIN
    // libssh writes its entry as text, with the platform's line ending.
    expected.replace("%1\n", "%1\r\n");
#endif
    QCOMPARE(readLocal(path), expected.replace("%1", _device.knownHostsLine()));
    // Known from now on: the next connection goes on without adding it again.
    connection(path)->connect();
    QCOMPARE(readLocal(path), expected);
}

// Only where the user's profile is a throwaway one: under Wine, in the test
// build's own prefix. Elsewhere it would touch the user's real ~/.ssh.
void TestSshClient::defaultKnownHostsFileIsTheUsers()
{
#ifdef Q_OS_WIN
    if (!GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version"))
        QSKIP("needs Wine's throwaway user profile");
    const QString folder = QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE")) + QStringLiteral("/.ssh");
    QVERIFY(QDir(folder).removeRecursively());
    ConnectionSettings s(_device.host(), _device.port(), _device.user(), _device.password());
    s.connect_timeout_s = 20;
    SSHConnection c(s);
    c.connect();
    QCOMPARE(readLocal(folder + QStringLiteral("/known_hosts")), _device.knownHostsLine() + "\r\n");
#else
    QSKIP("would write to the user's real ~/.ssh/known_hosts");
#endif
}

void TestSshClient::knownHostKeyIsAccepted()
{
    const QString path = knownHostsPath(QStringLiteral("known-%1").arg(++_files));
    connection(path)->connect();
    const QByteArray first = readLocal(path);
    auto again = connection(path);
    again->connect();
    QCOMPARE(again->execute(QStringLiteral("echo in >&2")).out, QStringLiteral("in"));
    QCOMPARE(readLocal(path), first);
}

void TestSshClient::unreadableKnownHostsAddsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a broken entry for the device before its valid one")
        << QByteArray("%host ssh-ed25519 AAAAbroken\n%line\n");
    QTest::newRow("a broken entry for the device alone") << QByteArray("%host ssh-ed25519\n");
    QTest::newRow("a line that is no entry at all") << QByteArray("this is not a known-hosts line\n");
}

// libssh 0.10 calls the device unknown when an entry for it cannot be parsed,
// valid entry or not; adding the offered key then would trust any key.
void TestSshClient::unreadableKnownHostsAddsNothing()
{
    QFETCH(QByteArray, content);
    content.replace("%line", _device.knownHostsLine())
        .replace("%host", QStringLiteral("[%1]:%2").arg(_device.host()).arg(_device.port()).toUtf8());
    const QString path = knownHostsPath(QStringLiteral("unreadable-%1").arg(++_files));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    auto c = connection(path);
    try {
        c->connect();
        QFAIL("connected in spite of an unreadable known-hosts file");
    } catch (const SshError &e) {
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    QCOMPARE(readLocal(path), content);
}

// The window and diag-batch, or several runners, on one machine make first
// logins into one known-hosts file at once. Each addition first reads the
// whole file and refuses it if a line cannot be read: none may find another's
// entry half there. This process, meanwhile, adds its own as slowly as can
// be, in two writes a while apart, holding the file as additions do. At the
// end each entry stands whole on a line of its own.
void TestSshClient::processesSharingKnownHostsAddWholeLinesInTurn()
{
    const QString path = knownHostsPath(QStringLiteral("shared-%1/known_hosts").arg(++_files));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    std::vector<std::unique_ptr<QProcess>> adders;
    for (int as = 1; as < kKnownHostsAdders; ++as) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DIAG_ADD_KNOWN_HOSTS"), path);
        env.insert(QStringLiteral("DIAG_ADD_KNOWN_HOSTS_AS"), QString::number(as));
        adders.push_back(std::make_unique<QProcess>());
        QProcess &adder = *adders.back();
        adder.setProcessEnvironment(env);
        adder.start(QCoreApplication::applicationFilePath(), QStringList());
        // Wine now and then fails to start a process under load: that is no
        // finding about the file, so it is started once more.
        if (!adder.waitForStarted(60000) && adder.error() == QProcess::FailedToStart)
            adder.start(QCoreApplication::applicationFilePath(), QStringList());
    }
    // Once a child is adding: its first entry is in the file.
    for (int looks = 0; looks < 3000 && QFileInfo(path).size() == 0; ++looks)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < kEntriesEach; ++i) {
        QString why;
        const std::optional<FileHold> held = FileHold::take(path, 60000, &why);
        QVERIFY2(held, qPrintable(why));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray entry = knownHostsEntry(0, i);
        QVERIFY(file.write(entry.left(entry.size() / 2)) > 0 && file.flush());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(file.write(entry.mid(entry.size() / 2) + '\n') > 0 && file.flush());
    }
    for (const auto &adder : adders) {
        if (!adder->waitForFinished(60000)) {
            adder->kill();
            adder->waitForFinished();
            QFAIL("an adding child did not finish");
        }
        QVERIFY2(adder->exitStatus() == QProcess::NormalExit && adder->exitCode() == 0,
                 adder->readAllStandardError().constData());
    }

    QByteArrayList expected;
    for (int as = 0; as < kKnownHostsAdders; ++as) {
        for (int i = 0; i < kEntriesEach; ++i)
            expected << knownHostsEntry(as, i);
    }
    QByteArray content = readLocal(path);
#ifdef Q_OS_WIN
    content.replace("\r\n", "\n");
#endif
    QVERIFY(content.endsWith('\n'));
    QByteArrayList lines = content.split('\n');
    lines.removeLast();
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    QVERIFY2(lines == expected,
             qPrintable(QStringLiteral("%1 lines, %2 expected").arg(lines.size()).arg(expected.size())));
}

void TestSshClient::changedHostKeyFails_data()
{
    QTest::addColumn<QString>("newKeyType");
    QTest::newRow("a new key of the same type") << "ed25519";
    QTest::newRow("a key of another type only") << "rsa";
}

void TestSshClient::changedHostKeyFails()
{
    QFETCH(QString, newKeyType);
    const QString path = knownHostsPath(QStringLiteral("changed-%1").arg(++_files));
    QVERIFY2(_device.restartWithNewHostKey(QStringLiteral("ed25519")), qPrintable(_device.errorString()));
    connection(path)->connect();
    const QByteArray recorded = readLocal(path);

    QVERIFY2(_device.restartWithNewHostKey(newKeyType), qPrintable(_device.errorString()));
    auto c = connection(path);
    try {
        c->connect();
        QFAIL("connected to a device whose host key changed");
    } catch (const SshError &e) {
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        QVERIFY2(e.message().contains(_device.fingerprint()), qPrintable(e.message()));
    }
    QCOMPARE(readLocal(path), recorded);
}

void TestSshClient::connectFailures_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a wrong password") << "password";
    QTest::newRow("a port nobody listens on") << "refused";
    QTest::newRow("a listener that never speaks SSH, within the connect timeout") << "silent";
}

void TestSshClient::connectFailures()
{
    QFETCH(QString, what);
    const QString wrongPassword = QStringLiteral("not-%1").arg(_device.password());
    std::unique_ptr<SSHConnection> c;
    LoopbackListener silent;
    if (what == QLatin1String("password")) {
        c = connection(QString(), wrongPassword);
    } else {
        if (what == QLatin1String("refused"))
            silent.close();
        ConnectionSettings s(QStringLiteral("127.0.0.1"), silent.port(), _device.user(), wrongPassword);
        s.known_hosts_file = knownHostsPath(QStringLiteral("failures"));
        s.global_known_hosts_file = knownHostsPath(QStringLiteral("no-such-global"));
        // A refusal keeps the default bound of 30 s: it must fail without waiting it out.
        if (what == QLatin1String("silent"))
            s.connect_timeout_s = 1;
        c = std::make_unique<SSHConnection>(s);
    }
    QElapsedTimer clock;
    clock.start();
    try {
        c->connect();
        QFAIL("connected");
    } catch (const SshError &e) {
        if (what == QLatin1String("refused"))
            QVERIFY2(clock.elapsed() < 15000, "the refused connection waited out the connect bound");
        QVERIFY(!e.message().isEmpty());
        QVERIFY2(!e.message().contains(wrongPassword), "the password reached the error text");
        QVERIFY2(e.message().contains(QStringLiteral("127.0.0.1")), qPrintable(e.message()));
    }
    QVERIFY_EXCEPTION_THROWN(c->execute(QStringLiteral("true")), SshError);
}

namespace {

const QString kNotAnAddress = QStringLiteral("a device address is four numbers from 0 to 255 without leading zeros");

int connectionsSeen(const TestDevice &device)
{
    return device.log().count("Connection from ");
}

} // namespace

// To the system's resolver 127.0.0.010 is 127.0.0.8, octal: the device there
// must see nothing of a connection to it.
void TestSshClient::aZeroPaddedAddressReachesNoDevice()
{
    TestDevice eighth;
    QVERIFY2(eighth.start(QStringLiteral("ed25519"), 0, QStringLiteral("127.0.0.8")), qPrintable(eighth.errorString()));
    const QString knownHosts = knownHostsPath(QStringLiteral("padded-%1/known_hosts").arg(++_files));
    const auto connectTo = [&](const QString &host) {
        ConnectionSettings s(host, eighth.port(), eighth.user(), eighth.password());
        s.known_hosts_file = knownHosts;
        s.global_known_hosts_file = _dir.filePath(QStringLiteral("no-such-global-known-hosts"));
        s.connect_timeout_s = 20;
        SSHConnection c(s);
        c.connect();
    };
    try {
        connectTo(QStringLiteral("127.0.0.010"));
        QFAIL("connected to a zero-padded address");
    } catch (const SshError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("\"127.0.0.010\": ") + kNotAnAddress), qPrintable(e.message()));
    }
    QCOMPARE(connectionsSeen(eighth), 0);
    QVERIFY(!QFileInfo::exists(knownHosts));
    // The device is there: its own address reaches it.
    connectTo(eighth.host());
    QCOMPARE(connectionsSeen(eighth), 1);
}

void TestSshClient::otherSpellingsCannotBypassAPinnedKey_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("zero-padded groups") << "127.000.000.001";
    QTest::newRow("an octal group") << "0177.0.0.1";
    QTest::newRow("two groups, the last standing for three") << "127.1";
    QTest::newRow("the whole address as one number") << "2130706433";
}

// The known-hosts file holds another key for the device's address, as after a
// device was replaced. Each other spelling of that address would be a host of
// its own there, unknown, so that the device's key would simply be added.
void TestSshClient::otherSpellingsCannotBypassAPinnedKey()
{
    QFETCH(QString, host);
    QByteArray otherKey("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19);
    otherKey += QByteArray(32, '\x5a');
    const QByteArray pinned = QStringLiteral("[%1]:%2 ssh-ed25519 ").arg(_device.host()).arg(_device.port()).toUtf8()
        + otherKey.toBase64() + '\n';
    const QString path = knownHostsPath(QStringLiteral("pinned-%1").arg(++_files));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pinned);
    }
    QVERIFY_EXCEPTION_THROWN(connection(path)->connect(), HostKeyError);

    const int seen = connectionsSeen(_device);
    ConnectionSettings s(host, _device.port(), _device.user(), _device.password());
    s.known_hosts_file = path;
    s.global_known_hosts_file = _dir.filePath(QStringLiteral("no-such-global-known-hosts"));
    s.connect_timeout_s = 20;
    SSHConnection c(s);
    try {
        c.connect();
        QFAIL("connected past the pinned key");
    } catch (const HostKeyError &e) {
        QFAIL(qPrintable(QStringLiteral("tried, and met the pin: ") + e.message()));
    } catch (const SshError &e) {
        QVERIFY2(e.message().contains(kNotAnAddress), qPrintable(e.message()));
    }
    QCOMPARE(connectionsSeen(_device), seen);
    QCOMPARE(readLocal(path), pinned);
}

// The user's own ssh configuration may run a proxy command of its choice, among
// other things. The connection runs in a child whose user (as libssh looks it
// up, through the passwd database) has a home with such a configuration.
void TestSshClient::sshConfigFilesAreIgnored()
{
#ifdef Q_OS_WIN
    QSKIP("libssh finds a Windows user's profile folder through the shell, which a test cannot "
          "point at a folder of its own without touching the user's real ~/.ssh");
#else
    const QString nssWrapper = QStringLiteral("/usr/lib/x86_64-linux-gnu/libnss_wrapper.so");
    if (!QFile::exists(nssWrapper))
        QSKIP("needs nss_wrapper (libnss-wrapper) to give the child a home of its own");
    const QString home = _dir.filePath(QStringLiteral("home-%1").arg(++_files));
    const QString marker = home + QStringLiteral("/proxy-command-ran");
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.ssh")));
    const QString passwd = localFile(QStringLiteral("passwd"), QStringLiteral("diag:x:%1:%2:diag:%3:/bin/sh\n")
                                                                   .arg(::getuid()).arg(::getgid()).arg(home).toUtf8());
    const QString group = localFile(QStringLiteral("group"), QStringLiteral("diag:x:%1:\n").arg(::getgid()).toUtf8());
    {
        QFile config(home + QStringLiteral("/.ssh/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("Host *\n  ProxyCommand touch %1\n").arg(marker).toUtf8());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DIAG_CONNECT_ONCE"), QStringLiteral("1"));
    env.insert(QStringLiteral("DIAG_CONNECT_HOST"), _device.host());
    env.insert(QStringLiteral("DIAG_CONNECT_PORT"), QString::number(_device.port()));
    env.insert(QStringLiteral("DIAG_CONNECT_USER"), _device.user());
    env.insert(QStringLiteral("DIAG_CONNECT_PASSWORD"), _device.password());
    env.insert(QStringLiteral("DIAG_CONNECT_KNOWN_HOSTS"), home + QStringLiteral("/test-known-hosts"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LD_PRELOAD"), nssWrapper);
    env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), passwd);
    env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), group);
    // AddressSanitizer refuses to start behind another preloaded library
    // unless told, and aborts on nss_wrapper's RTLD_DEEPBIND loading of libc;
    // the child's leaks are not this test's concern.
    env.insert(QStringLiteral("NSS_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":")
                                                   + QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        QFAIL("the connecting child did not finish");
    }
    const QByteArray err = child.readAllStandardError();
    QVERIFY2(!QFile::exists(marker), "the proxy command of ~/.ssh/config ran");
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, err.constData());
#endif
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("DIAG_CONNECT_ONCE"))
        return connectOnce();
    if (qEnvironmentVariableIsSet("DIAG_ADD_KNOWN_HOSTS"))
        return addKnownHosts(qEnvironmentVariable("DIAG_ADD_KNOWN_HOSTS"),
                             qEnvironmentVariableIntValue("DIAG_ADD_KNOWN_HOSTS_AS"));
    TestSshClient tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_sshclient.moc"
