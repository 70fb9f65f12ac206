// Script runs on a device that others use too, against the real OpenSSH test
// device: another user's links where the run puts its files, two runs of one
// script at once, what the device's process list shows, login shells that
// print by themselves, the script's words in every login shell and locale,
// and what a run tells of its end.

#include "LinuxSide.h"
#include "TcpRelay.h"
#include "TestDevice.h"
#include "TestParts.h"
#include "remote/RunInfo.h"
#include "ssh/SSHclient.h"
#include "ssh/StreamStart.h"
#include "SmallDisk.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

Q_DECLARE_METATYPE(RunFields)

namespace {

// Both streams, with and without a line break of their own: each login of
// bash prints through ~/.bashrc, and sshd runs ~/.ssh/rc for any login shell.
const QByteArray kNoisyBashrc = "printf 'bashrc says hello'; printf 'bashrc on stderr\\n' >&2\n";
const QByteArray kNoisySshRc = "printf 'rc on stdout\\n'; printf 'rc on stderr' >&2\n";

// Prints each of its arguments as hexadecimal digits of its bytes, one a line.
const QByteArray kWordsInHex = "for w do printf '%s' \"$w\" | od -An -v -tx1 | tr -d ' \\n'; echo; done\n";

// A command that the words would run if a shell took them apart: it leaves
// a file in the login's home.
const QString kTouch = QStringLiteral("$(touch ~/x)");

QString quotedWords(const QStringList &words)
{
    QStringList quoted;
    for (const QString &word : words)
        quoted << bashQuoted(word);
    return quoted.join(QLatin1Char(' '));
}

} // namespace

class TestSharedDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void anotherUsersLinksBesideTheScriptChangeNothing_data();
    void anotherUsersLinksBesideTheScriptChangeNothing();
    void runsOfOneScriptAtOnceKeepTheirOwnOutput_data();
    void runsOfOneScriptAtOnceKeepTheirOwnOutput();
    void theWordsArriveByteForByteInEveryLoginShellAndLocale_data();
    void theWordsArriveByteForByteInEveryLoginShellAndLocale();
    void aRunStartedWithItsUploadButNotRunEndsWithoutRunningIt_data();
    void aRunStartedWithItsUploadButNotRunEndsWithoutRunningIt();
    void aScriptWhoseNameBeginsWithADashRunsAsAFile_data();
    void aScriptWhoseNameBeginsWithADashRunsAsAFile();
    void theArgumentsStandInNoCommandLineButTheScripts_data();
    void theArgumentsStandInNoCommandLineButTheScripts();
    void whatTheLoginShellSaysIsNoPartOfTheRun_data();
    void whatTheLoginShellSaysIsNoPartOfTheRun();
    void theScriptsExitStatusIsTold_data();
    void theScriptsExitStatusIsTold();
    void aRunWhoseFolderCanBeMadeNowhereFailsWithWhy();
    void aRunEndedEarlyLeavesNothingBehind_data();
    void aRunEndedEarlyLeavesNothingBehind();
    void theOutputStartsAfterItsMarkerHoweverItIsSplit_data();
    void theOutputStartsAfterItsMarkerHoweverItIsSplit();

private:
    ConnectionSettings settings(int reconnectSeconds, int port = 0) const;
    std::unique_ptr<SSHConnection> connection(int reconnectSeconds, int port = 0) const;
    // A folder on the device like /tmp: everyone may write, only the owner
    // of a file may remove it.
    QString sharedFolder();
    // A script of this content uploaded into `folder`, by its device path,
    // its run started as a run starts it.
    QString upload(SSHConnection &c, const QString &folder, const QByteArray &content);
    void makeTheLoginShellNoisy(const QString &shell);
    // A login shell that starts with LC_ALL set, as sshd's environment or
    // PAM would set it: a wrapper that execs `shell` (a command) with it.
    QString shellInLocale(const QString &shell, bool gbk);

    TestDevice _device;
    // One login for each login shell, locale and kind of run, kept for the
    // rows that share it.
    std::map<QString, std::unique_ptr<SSHConnection>> _logins;
    QTemporaryDir _dir;
    QStringList _folders;
    int _files = 0;
};

void TestSharedDevice::initTestCase()
{
    QVERIFY(_dir.isValid());
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(_device.start(), qPrintable(_device.errorString()));
}

void TestSharedDevice::cleanupTestCase()
{
    _logins.clear();
    _device.stop();
}

void TestSharedDevice::cleanup()
{
    for (const QString &folder : _folders)
        _device.run(QStringLiteral("rm -rf %1").arg(bashQuoted(folder)));
    _folders.clear();
    QFile::remove(_device.devicePath(_device.home() + QStringLiteral("/.bashrc")));
    QFile::remove(_device.devicePath(_device.home() + QStringLiteral("/.ssh/rc")));
    QVERIFY(_device.setLoginShell(QStringLiteral("/bin/bash")));
}

ConnectionSettings TestSharedDevice::settings(int reconnectSeconds, int port) const
{
    ConnectionSettings s(_device.host(), port > 0 ? port : _device.port(), _device.user(), _device.password());
    s.known_hosts_file = _dir.filePath(QStringLiteral("known_hosts"));
    s.global_known_hosts_file = _dir.filePath(QStringLiteral("no-such-global-known-hosts"));
    s.connect_timeout_s = 20;
    s.link.reconnect_seconds = reconnectSeconds;
    s.link.heartbeat_seconds = 1;
    s.link.dead_after_seconds = 4;
    return s;
}

std::unique_ptr<SSHConnection> TestSharedDevice::connection(int reconnectSeconds, int port) const
{
    return std::make_unique<SSHConnection>(settings(reconnectSeconds, port));
}

QString TestSharedDevice::sharedFolder()
{
    QByteArray said;
    if (_device.run(QStringLiteral("d=$(mktemp -d /tmp/diag-shared.XXXXXX) && chmod 1777 \"$d\" && echo \"$d\""), &said) != 0)
        qFatal("cannot make a shared folder on the device");
    _folders << QString::fromUtf8(said).trimmed();
    return _folders.last();
}

QString TestSharedDevice::upload(SSHConnection &c, const QString &folder, const QByteArray &content)
{
    QDir().mkpath(_dir.filePath(QString::number(++_files)));
    const QString local = _dir.filePath(QStringLiteral("%1/x.sh").arg(_files));
    QFile file(local);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(local));
    file.close();
    const QString remote = folder + QStringLiteral("/x.sh");
    c.put_script(local, remote, folder);
    return remote;
}

void TestSharedDevice::makeTheLoginShellNoisy(const QString &shell)
{
    QDir().mkpath(_device.devicePath(_device.home() + QStringLiteral("/.ssh")));
    for (const auto &file : {qMakePair(QStringLiteral("/.bashrc"), kNoisyBashrc),
                             qMakePair(QStringLiteral("/.ssh/rc"), kNoisySshRc)}) {
        QFile rc(_device.devicePath(_device.home() + file.first));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write(file.second);
    }
    QVERIFY(_device.setLoginShell(shell));
}

QString TestSharedDevice::shellInLocale(const QString &shell, bool gbk)
{
    const QString wrapper = _dir.filePath(QStringLiteral("login-%1-%2")
                                              .arg(QString(shell).replace(QRegularExpression(QStringLiteral("\\W")),
                                                                          QStringLiteral("_")))
                                              .arg(gbk ? QStringLiteral("gbk") : QStringLiteral("utf8")));
    const QString locale = gbk ? QStringLiteral("LOCPATH=%1 LC_ALL=zh_CN.GBK").arg(bashQuoted(gbkLocaleFolder()))
                               : QStringLiteral("LC_ALL=C.UTF-8");
    QFile file(wrapper);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QStringLiteral("#!/bin/sh\nexport %1\nexec %2 \"$@\"\n").arg(locale, shell).toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(wrapper));
    file.close();
    // By the device's own chmod: a file a program under Wine writes gets no
    // mode bits of Linux's from Qt.
    if (_device.run(QStringLiteral("chmod 755 %1").arg(bashQuoted(linuxPathOf(wrapper)))) != 0)
        qFatal("cannot make %s a program", qPrintable(wrapper));
    return linuxPathOf(wrapper);
}

void TestSharedDevice::theWordsArriveByteForByteInEveryLoginShellAndLocale_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<bool>("gbk");
    QTest::addColumn<int>("reconnectSeconds");
    QTest::addColumn<RunFields>("fields");
    QTest::addColumn<QString>("password");
    // The record's own arguments, shell words as config.json holds them, and
    // the words they stand for.
    QTest::addColumn<QString>("args");
    QTest::addColumn<QStringList>("argWords");

    const RunFields plain{QStringLiteral("M"), QStringLiteral("SN1"), QStringLiteral("NULL"), QStringLiteral("c"),
                          QStringLiteral("r"), QStringLiteral("t"), QStringLiteral("a@b")};
    const QString sn = QString::fromUtf8("SN中\"; touch ~/x; : 中\"");
    struct Case {
        const char *what;
        RunFields fields;
        QString password;
        QString args;
        QStringList argWords;
    };
    std::vector<Case> cases;
    const auto add = [&](const char *what, const std::function<void(Case &)> &change) {
        Case c{what, plain, QStringLiteral("pw"), QStringLiteral("plain"), {QStringLiteral("plain")}};
        change(c);
        cases.push_back(c);
    };
    add("a model with a command after a Chinese character", [&](Case &c) {
        c.fields.model = QString::fromUtf8("中") + kTouch;
    });
    add("an SN that closes its quotes after a Chinese character", [&](Case &c) { c.fields.sn = sn; });
    add("an e-mail with a command after a Chinese character", [&](Case &c) {
        c.fields.email = QString::fromUtf8("a中") + kTouch + QStringLiteral("@b");
    });
    add("remarks with a command after a Chinese character", [&](Case &c) {
        c.fields.mark = QString::fromUtf8("中") + kTouch;
    });
    add("an archive password with a quote and a command after a Chinese character", [&](Case &c) {
        c.password = QString::fromUtf8("中'") + kTouch;
    });
    add("the record's own words, quoted as a deployment quotes them", [&](Case &c) {
        c.args = QString::fromUtf8("\"中\\$(touch ~/x)\" 'SN中\"; touch ~/x; : 中\"'");
        c.argWords = QStringList{QString::fromUtf8("中") + kTouch, sn};
    });

    const QList<QPair<QString, QString>> shells{
        {QStringLiteral("bash"), QStringLiteral("/bin/bash")}, {QStringLiteral("dash"), QStringLiteral("/bin/dash")},
        {QStringLiteral("zsh"), QStringLiteral("/bin/zsh")}, {QStringLiteral("mksh"), QStringLiteral("/bin/mksh")},
        {QStringLiteral("busybox ash"), QStringLiteral("/bin/busybox ash")}};
    for (const auto &shell : shells) {
        for (const bool gbk : {false, true}) {
            for (const int reconnectSeconds : {900, 0}) {
                for (const Case &c : cases) {
                    QTest::addRow("%s, %s, %s: %s", qPrintable(shell.first), gbk ? "GBK" : "UTF-8",
                                  reconnectSeconds > 0 ? "detached" : "attached", c.what)
                        << shell.second << gbk << reconnectSeconds << c.fields << c.password << c.args
                        << c.argWords;
                }
            }
        }
    }
}

// Whatever the login shell and the device's locale, the script's $1 ... $n
// are what the form, the archive password and the record gave, byte for
// byte, and nothing among them runs as a command: in GBK a backslash may be
// the second byte of a character, and "中" ends in a byte that starts one.
void TestSharedDevice::theWordsArriveByteForByteInEveryLoginShellAndLocale()
{
    QFETCH(QString, shell);
    QFETCH(bool, gbk);
    QFETCH(int, reconnectSeconds);
    QFETCH(RunFields, fields);
    QFETCH(QString, password);
    QFETCH(QString, args);
    QFETCH(QStringList, argWords);
    if (!QFile::exists(localViewOf(shell.section(QLatin1Char(' '), 0, 0))))
        QSKIP("this shell is not installed");
    if (gbk && gbkLocaleFolder().isEmpty())
        QSKIP("no GBK locale can be made here (localedef, the locales package)");

    const QString key = QStringLiteral("%1 %2 %3").arg(shell).arg(gbk).arg(reconnectSeconds);
    std::unique_ptr<SSHConnection> &c = _logins[key];
    if (!c) {
        QVERIFY(_device.setLoginShell(shellInLocale(shell, gbk)));
        c = connection(reconnectSeconds);
        try {
            c->connect();
        } catch (const SshError &error) {
            c.reset();
            QFAIL(qPrintable(QStringLiteral("no login with %1 as the login shell: %2").arg(shell, error.message())));
        }
        QCOMPARE(c->execute(QStringLiteral("locale charmap >&2")).out,
                 gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8"));
    }
    const std::optional<QString> information = build_run_information(fields);
    QVERIFY(information);
    const QString remote = upload(*c, _device.home(), kWordsInHex);

    const CommandResult result = c->execute_uploaded(remote, script_arguments(password, *information, args));

    QStringList expected{QString::fromLatin1(password.toUtf8().toHex()),
                         QString::fromLatin1(information->mid(1, information->size() - 2).toUtf8().toHex())};
    for (const QString &word : argWords)
        expected << QString::fromLatin1(word.toUtf8().toHex());
    const QString x = _device.devicePath(_device.home() + QStringLiteral("/x"));
    const bool ran = QFile::exists(x);
    QFile::remove(x);
    QVERIFY2(!ran, "a command among the words ran");
    QCOMPARE(result.out, expected.join(QLatin1Char('\n')));
    QCOMPARE(result.exit_status, std::optional<int>(0));
}

void TestSharedDevice::aRunStartedWithItsUploadButNotRunEndsWithoutRunningIt_data()
{
    QTest::addColumn<int>("reconnectSeconds");
    QTest::addColumn<QString>("instead"); // what the connection does after the upload
    QTest::newRow("detached, a command comes first") << 900 << "command";
    QTest::newRow("attached, a command comes first") << 0 << "command";
    QTest::newRow("detached, another script is uploaded and run") << 900 << "another";
    QTest::newRow("detached, the connection closes") << 900 << "close";
}

// A script's run starts with its upload and waits for its words; when they
// never come, it ends, and neither the script nor anything of the run has
// run. The script stays where it was put, as after an upload alone.
void TestSharedDevice::aRunStartedWithItsUploadButNotRunEndsWithoutRunningIt()
{
    QFETCH(int, reconnectSeconds);
    QFETCH(QString, instead);
    const QString folder = sharedFolder();
    const QString ran = folder + QStringLiteral("/ran");
    auto c = connection(reconnectSeconds);
    c->connect();
    const QString remote = upload(*c, folder, QStringLiteral("touch %1\n").arg(bashQuoted(ran)).toUtf8());
    // Its command line names the script: it waits there for its words. (The
    // brackets keep the pattern from naming the shell that runs pgrep.)
    const QString itsCommand =
        QStringLiteral("pgrep -f -- %1").arg(bashQuoted(folder + QStringLiteral("/[x][.]sh")));
    QTRY_VERIFY_WITH_TIMEOUT(_device.run(itsCommand) == 0, 10000);
    if (instead == QLatin1String("command")) {
        QCOMPARE(c->execute(QStringLiteral("echo other >&2")).out, QStringLiteral("other"));
    } else if (instead == QLatin1String("another")) {
        const QString other = sharedFolder();
        QCOMPARE(c->execute_uploaded(upload(*c, other, "echo \"other $1\"\n"), QStringLiteral("one")).out,
                 QStringLiteral("other one"));
    } else {
        c->close();
    }

    QTRY_VERIFY_WITH_TIMEOUT(_device.run(itsCommand) == 1, 10000);
    QVERIFY(!QFileInfo::exists(_device.devicePath(ran)));
    QVERIFY(QFileInfo::exists(_device.devicePath(remote)));
    QByteArray left;
    QVERIFY(_device.run(QStringLiteral("ls -A %1").arg(bashQuoted(folder)), &left) == 0);
    QCOMPARE(left, QByteArray("x.sh\n"));
}

void TestSharedDevice::aScriptWhoseNameBeginsWithADashRunsAsAFile_data()
{
    QTest::addColumn<int>("reconnectSeconds");
    QTest::newRow("detached") << 900;
    QTest::newRow("attached") << 0;
}

// An empty upload folder and a file named "-x.sh": bash runs the file, with
// its words, and takes none of its name for options; it is removed after.
void TestSharedDevice::aScriptWhoseNameBeginsWithADashRunsAsAFile()
{
    QFETCH(int, reconnectSeconds);
    const QString local = _dir.filePath(QStringLiteral("dash/-x.sh"));
    QVERIFY(QDir().mkpath(QFileInfo(local).path()));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("echo \"ran as $0: $1, $2\"\n");
    file.close();
    auto c = connection(reconnectSeconds);
    c->connect();
    c->put_script(local, QStringLiteral("-x.sh"), QString());

    const CommandResult result = c->execute_shellfile(local, QStringLiteral("one 'two words'"), QString());

    QCOMPARE(result.out, QStringLiteral("ran as ./-x.sh: one, two words"));
    QCOMPARE(result.exit_status, std::optional<int>(0));
    QCOMPARE(c->last_removal_error(), QString());
    QVERIFY(!QFileInfo::exists(_device.devicePath(_device.home() + QStringLiteral("/-x.sh"))));
    // The run's folder, .-x.sh.XXXXXXXXXX, goes once the client has it all.
    QByteArray left;
    QTRY_VERIFY_WITH_TIMEOUT(_device.run(QStringLiteral("ls -A"), &left) == 0 && !left.contains("-x.sh"), 5000);
}

void TestSharedDevice::anotherUsersLinksBesideTheScriptChangeNothing_data()
{
    // Names beside the script; "<pid>" stands for each of the device's next
    // PIDs. The file they lead to is root's own, or not made yet.
    QTest::addColumn<QStringList>("planted");
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("a link at <script>.spool to where a file is not made yet") << QStringList{".spool"} << false;
    QTest::newRow("links at <script>.spool and <script>.<pid>.spool to a root-only file")
        << QStringList{".spool", ".<pid>.spool"} << true;
    QTest::newRow("links at <script>.status and <script>.<pid>.status to a root-only file")
        << QStringList{".status", ".<pid>.status"} << true;
}

// Another user of the device points links, where a run could put its files
// beside the script, at a file that only root may write: the file stays as
// it was, or is never made, and the run has its own output.
void TestSharedDevice::anotherUsersLinksBesideTheScriptChangeNothing()
{
    QFETCH(QStringList, planted);
    QFETCH(bool, targetThere);
    const QString folder = sharedFolder();
    const QString target = sharedFolder() + QStringLiteral("/root-only");
    QVERIFY(_device.run(QStringLiteral("chmod 755 %1").arg(bashQuoted(QFileInfo(target).path()))) == 0);
    if (targetThere)
        QVERIFY(_device.run(QStringLiteral("umask 077; echo untouched > %1").arg(bashQuoted(target))) == 0);
    auto c = connection(900);
    c->connect();
    const QString remote = upload(*c, folder, "echo \"mine: $1\"\n");
    // One process makes them all, so that the PIDs it takes are not among them.
    const QString plant = QStringLiteral(
        "perl -e 'my ($target, $script, @names) = @ARGV;"
        " open(my $last, \"<\", \"/proc/sys/kernel/ns_last_pid\") or die; my $n = <$last>;"
        " for my $name (@names) { for my $p ($name =~ /<pid>/ ? ($n + 1 .. $n + 500) : (0)) {"
        " (my $link = $script . $name) =~ s/<pid>/$p/; symlink($target, $link) or die \"$link: $!\" } }' -- %1 %2 %3")
        .arg(bashQuoted(target), bashQuoted(remote), quotedWords(planted));
    QByteArray said;
    QVERIFY2(_device.runAsOtherUser(plant, &said) == 0, said.constData());

    const CommandResult result = c->execute_uploaded(remote, QStringLiteral("'run one'"));

    QCOMPARE(result.out, QStringLiteral("mine: run one"));
    QCOMPARE(c->last_removal_error(), QString());
    QByteArray kept;
    if (targetThere) {
        QVERIFY(_device.run(QStringLiteral("cat %1 && stat -c %a %1").arg(bashQuoted(target)), &kept) == 0);
        QCOMPARE(kept, QByteArray("untouched\n600\n"));
    } else {
        QVERIFY(_device.run(QStringLiteral("test ! -e %1").arg(bashQuoted(target))) == 0);
    }
    // Nothing of the run is left, the links aside.
    QByteArray left;
    QTRY_VERIFY_WITH_TIMEOUT(_device.run(QStringLiteral("find %1 -mindepth 1 ! -type l").arg(bashQuoted(folder)), &left) == 0
                                 && left.isEmpty(),
                             5000);
}

void TestSharedDevice::runsOfOneScriptAtOnceKeepTheirOwnOutput_data()
{
    QTest::addColumn<int>("reconnectSeconds");
    QTest::newRow("detached from the session") << 900;
    QTest::newRow("attached to the session") << 0;
}

// Three connections, say the window, diag-batch and a colleague's window,
// run the same script on one device at the same moment: each gets exactly
// what its own run wrote.
void TestSharedDevice::runsOfOneScriptAtOnceKeepTheirOwnOutput()
{
    QFETCH(int, reconnectSeconds);
    const QString folder = sharedFolder();
    const QByteArray script = "for i in 1 2 3 4 5 6; do echo \"$1 $i\"; echo \"$1 $i on stderr\" >&2; sleep 0.3; done\n";
    const QStringList who{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    std::vector<std::unique_ptr<SSHConnection>> connections;
    QString remote;
    for (int i = 0; i < who.size(); ++i) {
        connections.push_back(connection(reconnectSeconds));
        connections.back()->connect();
        remote = upload(*connections.back(), folder, script);
    }

    std::atomic<int> ready{0};
    std::vector<std::future<CommandResult>> runs;
    for (int i = 0; i < who.size(); ++i) {
        runs.push_back(std::async(std::launch::async, [&, i] {
            // All start together, so that their starts meet on the device.
            ++ready;
            while (ready.load() < int(who.size()))
                std::this_thread::yield();
            return connections.at(size_t(i))->execute_uploaded(remote, who.at(i));
        }));
    }
    for (int i = 0; i < who.size(); ++i) {
        QStringList lines;
        for (int line = 1; line <= 6; ++line)
            lines << QStringLiteral("%1 %2").arg(who.at(i)).arg(line) << QStringLiteral("%1 %2 on stderr").arg(who.at(i)).arg(line);
        QCOMPARE(runs.at(size_t(i)).get().out, lines.join(QLatin1Char('\n')));
    }
    QByteArray left;
    QTRY_VERIFY_WITH_TIMEOUT(_device.run(QStringLiteral("ls -A %1").arg(bashQuoted(folder)), &left) == 0 && left.isEmpty(),
                             5000);
}

void TestSharedDevice::theArgumentsStandInNoCommandLineButTheScripts_data()
{
    QTest::addColumn<int>("reconnectSeconds");
    QTest::addColumn<QString>("shell");
    QTest::newRow("detached, bash the login shell") << 900 << "/bin/bash";
    QTest::newRow("detached, sh the login shell") << 900 << "/bin/sh";
    QTest::newRow("attached, bash the login shell") << 0 << "/bin/bash";
    QTest::newRow("attached, sh the login shell") << 0 << "/bin/sh";
}

// The archive password comes first among a script's arguments; any user of
// the device may read every process's command line for as long as the run
// lasts. Only the script's own shows it, as the script takes it as $1.
void TestSharedDevice::theArgumentsStandInNoCommandLineButTheScripts()
{
    QFETCH(int, reconnectSeconds);
    QFETCH(QString, shell);
    QVERIFY(_device.setLoginShell(shell));
    const QString folder = sharedFolder();
    auto c = connection(reconnectSeconds);
    c->connect();
    const QString remote = upload(*c, folder, "sleep 2; echo \"done $#\"\n");
    const QString secret = QStringLiteral("Pw%1x").arg(QRandomGenerator::global()->generate());

    std::atomic<bool> running{true};
    auto sampled = std::async(std::launch::async, [&] {
        QByteArray lines;
        while (running.load()) {
            QByteArray now;
            _device.runAsOtherUser(QStringLiteral("ps -eww -o args="), &now);
            lines += now;
        }
        return lines;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const CommandResult result = c->execute_uploaded(remote, QStringLiteral("'%1' \"info one\" two").arg(secret));
    running = false;
    const QByteArray seen = sampled.get();

    QCOMPARE(result.out, QStringLiteral("done 3"));
    QSet<QByteArray> showing;
    for (const QByteArray &line : seen.split('\n')) {
        if (line.contains(secret.toUtf8()))
            showing.insert(line.trimmed());
    }
    QCOMPARE(showing, (QSet<QByteArray>{QStringLiteral("bash %1 %2 info one two").arg(remote, secret).toUtf8()}));
}

void TestSharedDevice::whatTheLoginShellSaysIsNoPartOfTheRun_data()
{
    QTest::addColumn<int>("reconnectSeconds");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("bash, detached") << 900 << "/bin/bash" << false;
    QTest::newRow("bash, detached, the link dropped and taken up again") << 900 << "/bin/bash" << true;
    QTest::newRow("sh, detached") << 900 << "/bin/sh" << false;
    QTest::newRow("sh, detached, the link dropped and taken up again") << 900 << "/bin/sh" << true;
    QTest::newRow("bash, attached") << 0 << "/bin/bash" << false;
    QTest::newRow("sh, attached") << 0 << "/bin/sh" << false;
}

// A login shell that prints on both streams each time it logs in, the login
// that takes a dropped link up again included: the output is the script's,
// byte for byte, resumed where it was, and rm said nothing.
void TestSharedDevice::whatTheLoginShellSaysIsNoPartOfTheRun()
{
    QFETCH(int, reconnectSeconds);
    QFETCH(QString, shell);
    QFETCH(bool, dropped);
    makeTheLoginShellNoisy(shell);
    TcpRelay relay;
    QVERIFY(relay.start(_device.host(), _device.port()));
    const QString folder = sharedFolder();
    auto c = connection(reconnectSeconds, relay.port());
    c->connect();
    const QString remote = upload(*c, folder,
                                  "for i in $(seq 1 20); do echo \"line-$i\"; done; echo 'on stderr' >&2\n"
                                  "sleep 4\n"
                                  "for i in $(seq 21 40); do echo \"line-$i\"; done\n");
    QByteArray taken;
    auto run = std::async(std::launch::async, [&] {
        return c->execute_uploaded(remote, QString(), [&taken](const QByteArray &chunk) { taken += chunk; });
    });
    if (dropped) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        relay.refuseFor(2000);
    }
    const CommandResult result = run.get();

    QByteArray expected;
    for (int i = 1; i <= 20; ++i)
        expected += "line-" + QByteArray::number(i) + '\n';
    expected += "on stderr\n";
    for (int i = 21; i <= 40; ++i)
        expected += "line-" + QByteArray::number(i) + '\n';
    QCOMPARE(taken, expected);
    QCOMPARE(c->last_removal_error(), QString());
    QCOMPARE(result.resumes, dropped ? 1 : 0);
    QCOMPARE(result.exit_status, std::optional<int>(0));
    QVERIFY(_device.run(QStringLiteral("test ! -e %1").arg(bashQuoted(remote))) == 0);
}

void TestSharedDevice::theScriptsExitStatusIsTold_data()
{
    QTest::addColumn<int>("reconnectSeconds");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("detached, a script that ends well") << 900 << QByteArray("echo fine\n") << 0;
    QTest::newRow("detached, a script that fails") << 900 << QByteArray("echo failing; exit 3\n") << 3;
    QTest::newRow("detached, a script that a signal ends") << 900 << QByteArray("echo ended; kill -TERM $$\n") << 143;
    QTest::newRow("attached, a script that ends well") << 0 << QByteArray("echo fine\n") << 0;
    QTest::newRow("attached, a script that fails") << 0 << QByteArray("echo failing; exit 3\n") << 3;
    QTest::newRow("attached, a script that a signal ends") << 0 << QByteArray("echo ended; kill -TERM $$\n") << 143;
}

void TestSharedDevice::theScriptsExitStatusIsTold()
{
    QFETCH(int, reconnectSeconds);
    QFETCH(QByteArray, script);
    QFETCH(int, status);
    auto c = connection(reconnectSeconds);
    c->connect();
    const CommandResult result = c->execute_uploaded(upload(*c, sharedFolder(), script), QString());
    QCOMPARE(result.exit_status, std::optional<int>(status));
    QCOMPARE(result.resumes, 0);
    QVERIFY(!result.out.isEmpty());
}

// The upload folder turns read-only after the upload, and the temporary
// folder is one that does not exist: the run fails with mktemp's own words.
void TestSharedDevice::aRunWhoseFolderCanBeMadeNowhereFailsWithWhy()
{
    SmallDisk disk(_device, 1024);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.errorString()));
    QFile rc(_device.devicePath(_device.home() + QStringLiteral("/.bashrc")));
    QVERIFY(rc.open(QIODevice::WriteOnly));
    rc.write("export TMPDIR=/nonexistent-diag-folder\n");
    rc.close();
    auto c = connection(900);
    c->connect();
    const QString remote = upload(*c, disk.path(), "echo ran\n");
    QVERIFY(disk.makeReadOnly());
    try {
        c->execute_uploaded(remote, QString());
        QFAIL("the run did not fail");
    } catch (const SshError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("The script could not be started on %1: mktemp: ").arg(_device.host())),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("/nonexistent-diag-folder/.x.sh.")), qPrintable(e.message()));
    }
}

void TestSharedDevice::aRunEndedEarlyLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("timeLimit");
    QTest::newRow("stopped by the user") << true << 0;
    QTest::newRow("past its time limit") << false << 2;
}

// Ended on the device before its end, a run takes everything it made with it:
// the script, its folder, its processes.
void TestSharedDevice::aRunEndedEarlyLeavesNothingBehind()
{
    QFETCH(bool, stopped);
    QFETCH(int, timeLimit);
    const QString folder = sharedFolder();
    ConnectionSettings limited = settings(900);
    limited.script_time_limit_s = timeLimit;
    auto c = std::make_unique<SSHConnection>(limited);
    c->connect();
    const QString remote = upload(*c, folder, "echo started; sleep 30.25 & wait\n");
    auto run = std::async(std::launch::async, [&] { return c->execute_uploaded(remote, QString()); });
    if (stopped) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        c->requestStop();
    }
    QVERIFY_EXCEPTION_THROWN(run.get(), SshError);

    QByteArray left;
    QTRY_VERIFY_WITH_TIMEOUT(_device.run(QStringLiteral("ls -A %1").arg(bashQuoted(folder)), &left) == 0 && left.isEmpty(),
                             5000);
    QTRY_VERIFY_WITH_TIMEOUT(_device.run(QStringLiteral("pgrep -f 'sleep 30[.]25'")) == 1, 10000);
}

void TestSharedDevice::theOutputStartsAfterItsMarkerHoweverItIsSplit_data()
{
    QTest::addColumn<int>("chunk"); // bytes a time, as the stream comes
    QTest::newRow("all at once") << 1000;
    QTest::newRow("a byte at a time") << 1;
    QTest::newRow("the marker split across chunks") << 7;
    QTest::newRow("a greeting longer than what is held of it, in large chunks") << 3000;
}

// A login shell's greeting, then the marker, then the output, in chunks of
// any size: what counts is exactly the output.
void TestSharedDevice::theOutputStartsAfterItsMarkerHoweverItIsSplit()
{
    QFETCH(int, chunk);
    const QByteArray marker = "0123456789abcdef0123456789abcdef OUTPUT\n";
    const QByteArray greeting = QByteArray("Welcome\n") + QByteArray(chunk == 3000 ? 10000 : 40, 'g') + "no line break";
    const QByteArray output = "line one\n" + marker.left(10) + " is output too\n";
    const QByteArray stream = greeting + marker + output;
    StreamStart start(marker);
    QByteArray counted;
    for (int at = 0; at < stream.size(); at += chunk) {
        const QByteArray piece = stream.mid(at, chunk);
        const int before = start.before(piece.constData(), piece.size());
        counted += piece.mid(before);
    }
    QCOMPARE(counted, output);
    QVERIFY(start.started());
    QVERIFY(greeting.endsWith(start.held()));
}

DIAG_TEST_MAIN_IN_PARTS(QCoreApplication, TestSharedDevice)
#include "tst_shareddevice.moc"
