// The run engine against a real OpenSSH device on loopback, for what only a
// device shows: an upload into a folder that is not there, records and copies
// that go through no link, bounds and Stop kept by the connection, a link
// dropped mid-script. The engine's own logic (the order of its events, where a
// list ends, each verdict, the downloads) is tried against a scripted link in
// run/tst_runlogic.

#include "LinuxSide.h"
#include "Links.h"
#include "TcpRelay.h"
#include "TestDevice.h"
#include "report/RunReport.h"
#include "run/RunEngine.h"
#include "run/SshLink.h"
#include "run/StreamedOutput.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

ScriptRecord record(const QString &file, const QString &resultFile)
{
    ScriptRecord script;
    script.file = file;
    script.result_file = resultFile;
    return script;
}

// Each event as one line, its reason cut to the words that do not vary.
class EventLog : public RunObserver {
public:
    QStringList lines;

    void happened(const RunEvent &event) override
    {
        std::visit(Overloaded{
                       [this](const RunEvents::UploadFailed &e) {
                           lines << QStringLiteral("upload failed %1: %2").arg(e.step.file, firstWords(e.reason));
                       },
                       [this](const RunEvents::Uploaded &e) {
                           lines << QStringLiteral("uploaded %1 (%2/%3)").arg(e.step.file).arg(e.step.position).arg(e.step.count);
                       },
                       [this](const RunEvents::Running &e) { lines << QStringLiteral("running ") + e.step.file; },
                       [this](const RunEvents::RunEnded &e) { lines << QStringLiteral("ended ") + e.step.file; },
                       [this](const RunEvents::Ran &e) {
                           const QString shown = e.output->shown([](qint64) { return QStringLiteral("..."); });
                           lines << QStringLiteral("ran %1: %2%3")
                                        .arg(e.step.file, shown, e.removal_error.isEmpty() ? "" : " (not removed)");
                       },
                       // A cut output fails the run as any other failure does.
                       [this](const RunEvents::RunCut &e) {
                           lines << QStringLiteral("run failed %1: %2").arg(e.step.file, firstWords(e.reason));
                       },
                       [this](const RunEvents::RunFailed &e) {
                           lines << QStringLiteral("run failed %1: %2").arg(e.step.file, firstWords(e.reason));
                       },
                       [this](const RunEvents::RecordFailed &e) { lines << QStringLiteral("no record ") + e.step.file; },
                       [this](const RunEvents::Stopped &e) { lines << QStringLiteral("stopped ") + e.step.file; },
                       [this](const RunEvents::Judged &e) {
                           lines << QStringLiteral("judged %1: %2").arg(e.step.file, verdict_word(e.report.verdict));
                       },
                       [this](const RunEvents::DownloadFailed &e) {
                           lines << QStringLiteral("download failed %1: %2").arg(e.step.name, firstWords(e.reason));
                       },
                       [this](const RunEvents::Downloaded &e) {
                           lines << QStringLiteral("downloaded %1 as %2").arg(e.step.name, QFileInfo(e.step.local).fileName());
                       },
                       [](const auto &) {},
                   },
                   event);
    }

private:
    static QString firstWords(const QString &reason) { return reason.section(QLatin1Char(' '), 0, 1); }
};

} // namespace

class TestRunEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void scripts_data();
    void scripts();
    void writesFollowNoLink_data();
    void writesFollowNoLink();
    void verdicts_data();
    void verdicts();

private:
    void writeScript(const QString &name, const QByteArray &content);
    ScriptPlan plainPlan(const QString &resultFolder) const;

    TestDevice _device;
    QTemporaryDir _local;
    std::unique_ptr<QTemporaryDir> _remote;
    std::unique_ptr<SSHConnection> _connection;
    TcpRelay _relay;
};

void TestRunEngine::initTestCase()
{
    QVERIFY(_local.isValid());
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(_device.start(), qPrintable(_device.errorString()));
    QVERIFY(_relay.start(_device.host(), _device.port()));
}

void TestRunEngine::cleanupTestCase()
{
    _connection.reset();
    _relay.stop();
    _device.stop();
}

void TestRunEngine::init()
{
    _remote = TestDevice::makeSharedFolder(QStringLiteral("engine"));
    QVERIFY(_remote && _remote->isValid());
    ConnectionSettings settings(_device.host(), _device.port(), _device.user(), _device.password());
    settings.known_hosts_file = _local.filePath(QStringLiteral("known_hosts"));
    settings.global_known_hosts_file = _local.filePath(QStringLiteral("no-such-global-known-hosts"));
    settings.connect_timeout_s = 20;
    _connection = std::make_unique<SSHConnection>(settings);
    _connection->connect();
}

void TestRunEngine::writeScript(const QString &name, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(_local.filePath(name)).absolutePath());
    QFile file(_local.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestRunEngine::scripts_data()
{
    QTest::addColumn<QStringList>("files"); // "sub/..." cannot be uploaded: the folder is not on the device
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<int>>("outcome"); // ok, failed, not run

    QTest::newRow("a failed upload ends the list with its reason, and what follows is not run")
        << QStringList{"one.sh", "sub/two.sh", "three.sh"}
        << QStringList{"check one.sh", "uploaded one.sh (1/3)", "running one.sh", "ended one.sh", "ran one.sh: one.sh ARGS",
                       "judged one.sh: pass", "check two.sh", "upload failed sub/two.sh: Cannot create",
                       "judged sub/two.sh: error"}
        << QList<int>{1, 1, 1};
}

void TestRunEngine::scripts()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, events);
    QFETCH(QList<int>, outcome);

    QList<ScriptRecord> records;
    for (const QString &file : files) {
        writeScript(file, "echo \"$(basename \"$0\") $1\"\n");
        records.append(record(file, QStringLiteral("out.txt")));
    }
    EventLog log;
    ScriptPlan plan;
    plan.local_folder = _local.path();
    plan.upload_dir = linuxPathOf(_remote->path());
    QTemporaryDir results;
    plan.result_folder = results.filePath(QStringLiteral("tmp"));
    plan.leading_arguments = QStringLiteral("ARGS ");
    plan.check = [&log](const QString &localPath) { log.lines << QStringLiteral("check ") + QFileInfo(localPath).fileName(); };
    plan.shown_chars = 1000;
    SshLink link(*_connection);
    const QList<ScriptReport> done = RunEngine(link, log).run_scripts(records, plan);
    const ScriptCounts counts = ScriptCounts::of(done);

    QCOMPARE(log.lines, events);
    QCOMPARE((QList<int>{counts.ran, counts.ended_early, counts.not_run}), outcome);
    // Every record has its report, the ones left out too.
    QCOMPARE(done.size(), files.size());
    QCOMPARE(done.last().verdict, outcome.at(2) > 0 ? Verdict::NotRun : Verdict::Pass);
    // One record per script that ran, in the host's result file.
    QFile recorded(results.filePath(QStringLiteral("tmp/%1_out.txt").arg(_device.host())));
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(recorded.readAll().count("stdout"), outcome.at(0));
}

void TestRunEngine::writesFollowNoLink_data()
{
    QTest::addColumn<QString>("link");        // in the job folder, to the outside file or folder
    QTest::addColumn<QString>("outsideName"); // the file outside; when the link is to the folder, named as the write
    QTest::addColumn<QString>("download");    // empty: a script's record is written
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("written");     // in the job folder, after the event; empty: nothing

    QTest::newRow("a link at a result file's name is replaced by the file")
        << "tmp/%1_out.txt" << "outside.txt" << "" << "ran one.sh: hi" << "tmp/%1_out.txt";
    QTest::newRow("a tmp folder that is a link refuses the record")
        << "tmp" << "%1_out.txt" << "" << "no record one.sh" << "";
    QTest::newRow("a link at a copy's name is replaced by the copy")
        << "result/%1_a.txt" << "outside.txt" << "a.txt" << "downloaded a.txt as %1_a.txt" << "result/%1_a.txt";
    QTest::newRow("a result folder that is a link refuses the copy and removes nothing in it")
        << "result" << "%1_a.txt" << "a.txt" << "download failed a.txt: Cannot write" << "";
    QTest::newRow("a folder below the result folder that is a link refuses the copy")
        << "result/%1_logs" << "a.txt" << "logs/a.txt" << "download failed logs/a.txt: Cannot write" << "";
}

// Whatever a link points at outside the job folder is left as it was: no
// record or copy is written into it, and no stale copy in it is removed.
void TestRunEngine::writesFollowNoLink()
{
    QFETCH(QString, link);
    QFETCH(QString, outsideName);
    QFETCH(QString, download);
    QFETCH(QString, event);
    QFETCH(QString, written);
    const QString host = _device.host();
    const auto named = [&host](const QString &text) { return text.contains(QLatin1String("%1")) ? text.arg(host) : text; };
    link = named(link);
    event = named(event);
    written = named(written);
    const bool toFolder = outsideName != QLatin1String("outside.txt");

    QTemporaryDir outside;
    QTemporaryDir job;
    const QString outsideFile = outside.filePath(named(outsideName));
    {
        QFile file(outsideFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("outside");
    }
    QVERIFY(QDir().mkpath(QFileInfo(job.filePath(link)).absolutePath()));
    DIAG_MAKE_LINK_OR_SKIP(toFolder ? outside.path() : outsideFile, job.filePath(link));

    EventLog log;
    if (download.isEmpty()) {
        writeScript(QStringLiteral("one.sh"), "echo hi\n");
        ScriptPlan plan;
        plan.local_folder = _local.path();
        plan.upload_dir = linuxPathOf(_remote->path());
        plan.result_folder = job.filePath(QStringLiteral("tmp"));
        plan.shown_chars = 1000;
        SshLink link(*_connection);
        RunEngine(link, log).run_scripts({record(QStringLiteral("one.sh"), QStringLiteral("out.txt"))}, plan);
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(_remote->path() + QLatin1Char('/') + download).absolutePath()));
        QFile file(_remote->path() + QLatin1Char('/') + download);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a.txt");
        file.close();
        DownloadPlan plan;
        plan.download_dir = linuxPathOf(_remote->path());
        plan.names = QStringList{download};
        plan.result_folder = job.filePath(QStringLiteral("result"));
        plan.local_prefix = host + QLatin1Char('_');
        SshLink link(*_connection);
        RunEngine(link, log).fetch(plan);
    }

    QVERIFY2(log.lines.contains(event), qPrintable(log.lines.join(QLatin1Char('\n'))));
    QFile untouched(outsideFile);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QCOMPARE(untouched.readAll(), QByteArray("outside"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);
    if (!written.isEmpty()) {
        const QFileInfo info(job.filePath(written));
        QVERIFY(!info.isSymLink());
        QVERIFY(info.isFile());
        QVERIFY(info.size() > 0);
    }
}

ScriptPlan TestRunEngine::plainPlan(const QString &resultFolder) const
{
    ScriptPlan plan;
    plan.local_folder = _local.path();
    plan.upload_dir = linuxPathOf(_remote->path());
    plan.result_folder = resultFolder;
    plan.shown_chars = 1000;
    return plan;
}

void TestRunEngine::verdicts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("keys");    // fail_pattern, pass_pattern, timeout, silence_timeout
    QTest::addColumn<bool>("detached");
    QTest::addColumn<QString>("during");      // "stop", "drop": done once the script's first output has come
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("next");        // the verdict of a script after it
    QTest::addColumn<int>("exit");            // -1: none told
    QTest::addColumn<int>("resumes");
    QTest::addColumn<QString>("reason");      // a part of it
    QTest::addColumn<QString>("lastLine");

    const QStringList none{"", "", "0", "0"};
    // The follower's signs of life, every second here, are no output.
    QTest::newRow("a silence longer than the silence timeout times out and ends the list")
        << QByteArray("echo started\nsleep 999.41\n") << QStringList{"", "", "0", "2"} << true << "" << "timed out"
        << "not run" << -1 << 0 << "wrote nothing for 2 seconds" << "started";
    QTest::newRow("attached, a silence longer than the silence timeout times out")
        << QByteArray("echo started\nsleep 30\n") << QStringList{"", "", "0", "2"} << false << "" << "timed out"
        << "not run" << -1 << 0 << "wrote nothing for 2 seconds" << "started";
    QTest::newRow("output every second keeps a silence timeout of 3 seconds away")
        << QByteArray("for i in 1 2 3 4; do echo \"tick $i\"; sleep 1; done\n") << QStringList{"", "", "0", "3"}
        << true << "" << "pass" << "pass" << 0 << 0 << "" << "tick 4";
    QTest::newRow("a run longer than the timeout times out however much it writes")
        << QByteArray("while :; do echo busy; sleep 0.2; done\n") << QStringList{"", "", "2", "0"} << true << ""
        << "timed out" << "not run" << -1 << 0 << "did not end within 2 seconds" << "busy";
    QTest::newRow("attached, a run longer than the timeout times out")
        << QByteArray("for i in $(seq 50); do echo busy; sleep 0.2; done\n") << QStringList{"", "", "2", "0"} << false
        << "" << "timed out" << "not run" << -1 << 0 << "did not end within 2 seconds" << "busy";
    QTest::newRow("a stopped script is stopped, and ends the list")
        << QByteArray("echo started\nsleep 999.42\n") << none << true << "stop" << "stopped" << "not run" << -1 << 0
        << "was stopped" << "started";
    QTest::newRow("a link dropped and taken up again passes, resumed once")
        << QByteArray("echo started\nsleep 3\necho done\n") << none << true << "drop" << "pass" << "pass" << 0 << 1
        << "" << "done";
}

void TestRunEngine::verdicts()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, keys);
    QFETCH(bool, detached);
    QFETCH(QString, during);
    QFETCH(QString, verdict);
    QFETCH(QString, next);
    QFETCH(int, exit);
    QFETCH(int, resumes);
    QFETCH(QString, reason);
    QFETCH(QString, lastLine);

    ConnectionSettings settings(_device.host(), during == QLatin1String("drop") ? _relay.port() : _device.port(),
                                _device.user(), _device.password());
    settings.known_hosts_file = _local.filePath(QStringLiteral("known_hosts"));
    settings.global_known_hosts_file = _local.filePath(QStringLiteral("no-such-global-known-hosts"));
    if (detached) {
        settings.link.reconnect_seconds = 900;
        settings.link.heartbeat_seconds = 1;
        settings.link.dead_after_seconds = 4;
    }
    auto connection = std::make_unique<SSHConnection>(settings);
    SSHConnection *c = connection.get();
    std::atomic<bool> done{false};
    connection->setOutputObserver([&, c](const QByteArray &) {
        if (done.exchange(true))
            return;
        if (during == QLatin1String("stop"))
            c->requestStop();
        else if (during == QLatin1String("drop"))
            _relay.cut();
    });
    connection->connect();

    writeScript(QStringLiteral("judged.sh"), script);
    writeScript(QStringLiteral("next.sh"), "echo next\n");
    ScriptRecord judged = record(QStringLiteral("judged.sh"), QStringLiteral("judged.txt"));
    judged.fail_pattern = keys.at(0);
    judged.pass_pattern = keys.at(1);
    judged.timeout_s = keys.at(2).toInt();
    judged.silence_timeout_s = keys.at(3).toInt();
    EventLog log;
    QTemporaryDir results;
    SshLink link(*connection);
    const QList<ScriptReport> outcome = RunEngine(link, log).run_scripts(
        {judged, record(QStringLiteral("next.sh"), QStringLiteral("next.txt"))},
        plainPlan(results.filePath(QStringLiteral("tmp"))));

    QCOMPARE(outcome.size(), 2);
    const ScriptReport &report = outcome.at(0);
    QCOMPARE(report.last_lines.value(report.last_lines.size() - 1), lastLine);
    QVERIFY(report.started.isValid() && report.started.timeSpec() == Qt::UTC);
    QVERIFY(report.ended >= report.started);
    QVERIFY(report.output_bytes >= lastLine.size());
    QCOMPARE(report.result_file.isEmpty(), verdict == QLatin1String("timed out") || verdict == QLatin1String("stopped"));
    QCOMPARE(verdict_word(outcome.at(1).verdict), next);
    // What ended it was told as it always was, and the verdict came last.
    const QString said = log.lines.filter(QStringLiteral("judged.sh")).value(log.lines.filter(QStringLiteral("judged.sh")).size() - 2);
    if (verdict == QLatin1String("timed out"))
        QVERIFY2(said.startsWith(QStringLiteral("run failed judged.sh")), qPrintable(said));
    QCOMPARE(verdict_word(report.verdict), verdict);
    QVERIFY2(report.reason.contains(reason), qPrintable(report.reason));
    QCOMPARE(report.exit_status.value_or(-1), exit);
    QCOMPARE(report.resumes, resumes);

    if (detached && report.verdict != Verdict::Pass && report.verdict != Verdict::Fail) {
        // Ended on the device as Stop ends a script: nothing of it goes on.
        QTRY_COMPARE_WITH_TIMEOUT(_device.run(QStringLiteral("pgrep -f 'sleep 999[.]4'")), 1, 10000);
    }
}

QTEST_MAIN(TestRunEngine)
#include "tst_runengine.moc"
