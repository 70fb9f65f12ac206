// Runs whose link to the device drops, goes silent or is given up, through a
// TCP relay that the test controls; and the Stop button. The device is the real
// OpenSSH test device behind the relay, so a drop is a real TCP failure.

#include "CommandBar.h"
#include "LinuxSide.h"
#include "MessageBoxCatcher.h"
#include "RunFixture.h"
#include "ssh/SSHclient.h"
#include "TcpRelay.h"
#include "WindowState.h"
#include "myUI.h"

#include <QStatusBar>
#include <QTimer>
#include <QtTest>

namespace {

// A follower that says it is alive every second and is given up after four
// seconds of silence, so that a black hole shows within seconds, not a minute.
void shortenLinkTimings(const QString &knownHostsFolder)
{
    const QString knownHosts = knownHostsFolder + QStringLiteral("/known_hosts");
    const QString global = knownHostsFolder + QStringLiteral("/no-such-global-file");
    UI::set_connection_setup([knownHosts, global](ConnectionSettings &settings) {
        settings.known_hosts_file = knownHosts;
        settings.global_known_hosts_file = global;
        settings.link.heartbeat_seconds = 1;
        settings.link.dead_after_seconds = 4;
    });
}

// Every message the status bar shows while it lives.
class StatusLog : public QObject
{
public:
    explicit StatusLog(QStatusBar *bar)
    {
        _clock.start();
        connect(bar, &QStatusBar::messageChanged, this, [this](const QString &text) {
            if (!text.isEmpty())
                messages << qMakePair(_clock.elapsed(), text);
        });
    }
    // When a message starting with `text` first showed, or -1.
    qint64 firstShown(const QString &text) const
    {
        for (const auto &message : messages) {
            if (message.second.startsWith(text))
                return message.first;
        }
        return -1;
    }
    QList<QPair<qint64, QString>> messages;

private:
    QElapsedTimer _clock;
};

// What of the upload folder a run left behind, the scripts' own files aside.
QStringList leftOnDevice(const QString &folder, const QStringList &own)
{
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : own)
        left.removeAll(name);
    return left;
}

} // namespace

class TestReconnect : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scriptSeesWhatAnAttachedScriptSees();
    void dropInTheMiddleOfAScriptChangesNothing();
    void dropLongerThanTheBoundFailsTheRunAndLeavesTheScript();
    void blackHoleIsNoticedAndTheRunGoesOn();
    void stopEndsTheScriptsWholeTree();

private:
    // A fresh window filled in, run to its end, with its pane lines.
    QStringList runOnce(const std::function<void(UI &)> &during = {});

    TcpRelay _relay;
};

void TestReconnect::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(startDevice(), qPrintable(_device.errorString()));
    shortenLinkTimings(_knownHosts.path());
    QVERIFY(_relay.start(_device.host(), _device.port()));
}

void TestReconnect::cleanupTestCase()
{
    _relay.stop();
    _device.stop();
}

void TestReconnect::init()
{
    setUpRun();
    _loginPort = _relay.port();
    _relay.setBlackHole(false);
}

void TestReconnect::cleanup()
{
    tearDownRun();
}

QStringList TestReconnect::runOnce(const std::function<void(UI &)> &during)
{
    auto ui = makeFilledUi();
    if (during)
        during(*ui);
    runAndWait(*ui);
    // The recap names every script and the run's own report: the steps are what two runs share.
    return splitAtRecap(paneLines(*ui)).steps;
}

void TestReconnect::scriptSeesWhatAnAttachedScriptSees()
{
    // Everything but what names this one connection.
    configure({{script("env.sh", "'one two' three", "env.txt"),
                "printf '[%s]\\n' \"$0\" \"$#\" \"$@\"; pwd; umask; trap -p; "
                "read -r line; echo \"input [$line]\"; "
                "env | grep -v -e '^SSH_CLIENT=' -e '^SSH_CONNECTION=' -e '^_=' | sort\n"}});
    _deployment->setReconnectSeconds(0);
    runOnce();
    const QByteArray attached = _deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_env.txt"));
    QVERIFY(attached.contains("input []"));
    QVERIFY(QFile::remove(resultFile(QStringLiteral("env.txt"))));

    _deployment->setReconnectSeconds(900);
    runOnce();
    // Line by line, so that a difference is named.
    QCOMPARE(QString::fromUtf8(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_env.txt"))).split('\n'),
             QString::fromUtf8(attached).split('\n'));
}

void TestReconnect::dropInTheMiddleOfAScriptChangesNothing()
{
    configure({{script("burn.sh", "", "burn.txt"),
                "echo started >> \"$(dirname \"$0\")/starts\"\n"
                "for i in 1 2 3; do echo \"before $i\"; done\n"
                "sleep 7\n"
                "for i in 1 2 3; do echo \"after $i\"; done; echo 'to stderr' >&2\n"},
               {script("next.sh", "", "next.txt"), "echo next\n"}});
    const QStringList undisturbed = runOnce();
    const QByteArray undisturbedBurn = _deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_burn.txt"));
    QVERIFY(QDir(_deployment->path(QStringLiteral("Server/tmp"))).removeRecursively());

    std::unique_ptr<StatusLog> log;
    const QStringList disturbed = runOnce([&](UI &ui) {
        log = std::make_unique<StatusLog>(ui.statusbar);
        // Into the sleep: the link goes for 5 s and comes back.
        QTimer::singleShot(2500, &ui, [this] { _relay.refuseFor(5000); });
    });
    QCOMPARE(disturbed, undisturbed);
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_burn.txt")), undisturbedBurn);
    QVERIFY(QFileInfo::exists(resultFile(QStringLiteral("next.txt"))));
    QVERIFY2(log->firstShown(QStringLiteral("Connection lost; reconnecting (")) >= 0, "the status bar never said so");
    // Two runs, two starts: the drop did not start it again.
    QFile starts(_remote->filePath(QStringLiteral("starts")));
    QVERIFY(starts.open(QIODevice::ReadOnly));
    QCOMPARE(starts.readAll(), QByteArray("started\nstarted\n"));
    // The followers clear their spools away once the client has everything,
    // the last one before the window's connection goes.
    const auto left = [this] { return leftOnDevice(_remote->path(), {QStringLiteral("starts")}); };
    QTRY_VERIFY2_WITH_TIMEOUT(left().isEmpty(), qPrintable(left().join(QLatin1Char(' '))), 5000);
}

void TestReconnect::dropLongerThanTheBoundFailsTheRunAndLeavesTheScript()
{
    _deployment->setReconnectSeconds(3);
    configure({{script("long.sh", "", "long.txt"), "echo a; sleep 6; echo b\n"},
               {script("next.sh", "", "next.txt"), "echo next\n"}});
    QElapsedTimer clock;
    const QStringList lines = runOnce([&](UI &ui) {
        QTimer::singleShot(1500, &ui, [this, &clock] {
            clock.start();
            _relay.refuseFor(30000);
        });
    });
    const qint64 afterDrop = clock.elapsed();
    _relay.refuseFor(0);

    const QString remote = remoteDir() + QStringLiteral("/long.sh");
    QVERIFY2(lines.contains(QStringLiteral("127.0.0.1 run %1 failed").arg(remote)), qPrintable(lines.join('\n')));
    // The spool is in a folder of the run's own beside the script.
    const QRegularExpression said(QStringLiteral("^127\\.0\\.0\\.1: the script may still be running on the device; "
                                                 "its output goes on into (%1/\\.long\\.sh\\.[A-Za-z0-9]{10})/spool there$")
                                      .arg(QRegularExpression::escape(remoteDir())));
    const int at = lines.indexOf(said);
    QVERIFY2(at > 0, qPrintable(lines.join('\n')));
    const QString folder = said.match(lines.at(at)).captured(1);
    QVERIFY(!lines.join('\n').contains(QStringLiteral("next.sh")));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("long.txt"))));
    // The script's failure, and then the failed download, each waited out the
    // 3 s bound once, besides the time the device took to refuse.
    QVERIFY2(afterDrop < 3000 * 2 + 5000, qPrintable(QString::number(afterDrop)));

    // Meanwhile the script goes on to its end on the device.
    const QString spool = _device.devicePath(folder + QStringLiteral("/spool"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(_device.devicePath(folder + QStringLiteral("/status"))), 15000);
    QByteArray mode;
    QVERIFY(_device.run(QStringLiteral("stat -c %a %1").arg(bashQuoted(folder)), &mode) == 0);
    QCOMPARE(mode.trimmed(), QByteArray("700"));
    QFile file(spool);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("a\nb\n"));
}

void TestReconnect::blackHoleIsNoticedAndTheRunGoesOn()
{
    configure({{script("quiet.sh", "", "quiet.txt"), "sleep 3; echo done\n"}});
    std::unique_ptr<StatusLog> log;
    qint64 swallowedAt = -1;
    const QStringList lines = runOnce([&](UI &ui) {
        log = std::make_unique<StatusLog>(ui.statusbar);
        QTimer::singleShot(1000, &ui, [&] {
            swallowedAt = 1000;
            _relay.setBlackHole(true);
        });
        // Once the loss is seen, the way opens again for the new login.
        auto *watch = new QTimer(&ui);
        QObject::connect(watch, &QTimer::timeout, &ui, [&, watch] {
            if (log->firstShown(QStringLiteral("Connection lost")) < 0)
                return;
            watch->stop();
            _relay.cut();
            _relay.setBlackHole(false);
        });
        watch->start(100);
    });
    const qint64 noticed = log->firstShown(QStringLiteral("Connection lost"));
    QVERIFY2(noticed > 0, "the silence was never taken for a lost link");
    // Four seconds of silence, with a second's slack for the follower's beat.
    QVERIFY2(noticed - swallowedAt < 15000, qPrintable(QString::number(noticed - swallowedAt)));
    QVERIFY2(lines.contains(QStringLiteral("127.0.0.1 run quiet.sh success")), qPrintable(lines.join('\n')));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_quiet.txt")), nativeLines("stdout\ndonestderr\n"));
}

void TestReconnect::stopEndsTheScriptsWholeTree()
{
    // A tree of children that would outlive a plain kill of the script.
    configure({{script("tree.sh", "", "tree.txt"), "echo started; sleep 999.25 & sleep 999.25 & wait\n"},
               {script("next.sh", "", "next.txt"), "echo next\n"}});
    MessageBoxCatcher boxes;
    boxes.answer = QMessageBox::Yes;
    auto ui = makeFilledUi();
    QTimer::singleShot(2000, ui.get(), [&ui] {
        QVERIFY(commandBar(*ui)->stopButton->isEnabled());
        commandBar(*ui)->stopButton->click();
    });
    QElapsedTimer clock;
    clock.start();
    runAndWait(*ui, &boxes);
    QVERIFY(clock.elapsed() < 60000);
    QVERIFY(!commandBar(*ui)->stopButton->isEnabled());

    const QStringList lines = splitAtRecap(paneLines(*ui)).steps;
    QVERIFY2(lines.contains(QStringLiteral("127.0.0.1 run tree.sh stopped")), qPrintable(lines.join('\n')));
    QVERIFY(!lines.join('\n').contains(QStringLiteral("next.sh")));
    QVERIFY(std::any_of(boxes.boxes.begin(), boxes.boxes.end(), [](const MessageBoxCatcher::Box &box) {
        return box.text == QStringLiteral("Stop tree.sh on 127.0.0.1?");
    }));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("tree.txt"))));
    QCOMPARE(leftOnDevice(_remote->path(), {}), QStringList());
    const LinuxCommandResult left = runOnLinux(QStringLiteral("pgrep -f 'sleep 999.25'"), 10000);
    QVERIFY2(left.status == 1, left.out.constData());

    // The next run works normally.
    configure({{script("next.sh", "", "next.txt"), "echo next\n"}});
    const QStringList again = runOnce();
    QVERIFY(again.contains(QStringLiteral("127.0.0.1 run next.sh success")));
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
