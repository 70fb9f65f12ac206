// The run engine against a real OpenSSH device on loopback: what it tells its
// observer, in which order, where a list of scripts or downloads ends, and that
// its records and copies go through no link.

#include "LinuxSide.h"
#include "Links.h"
#include "TestDevice.h"
#include "run/RunEngine.h"
#include "run/StreamedOutput.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Each event as one line, its reason cut to the words that do not vary.
class EventLog : public RunObserver {
public:
    QStringList lines;

    void uploadFailed(const ScriptStep &step, const QString &reason) override
    {
        lines << QStringLiteral("upload failed %1: %2").arg(step.file, firstWords(reason));
    }
    void uploaded(const ScriptStep &step) override
    {
        lines << QStringLiteral("uploaded %1 (%2/%3)").arg(step.file).arg(step.position).arg(step.count);
    }
    void running(const ScriptStep &step) override { lines << QStringLiteral("running ") + step.file; }
    void runEnded(const ScriptStep &step) override { lines << QStringLiteral("ended ") + step.file; }
    void ran(const ScriptStep &step, const StreamedOutput &output, const QString &removalError, double) override
    {
        const QString shown = output.shown([](qint64) { return QStringLiteral("..."); });
        lines << QStringLiteral("ran %1: %2%3").arg(step.file, shown, removalError.isEmpty() ? "" : " (not removed)");
    }
    void runFailed(const ScriptStep &step, const QString &reason, double) override
    {
        lines << QStringLiteral("run failed %1: %2").arg(step.file, firstWords(reason));
    }
    void recordFailed(const ScriptStep &step, const QString &) override { lines << QStringLiteral("no record ") + step.file; }
    void downloadFailed(const DownloadStep &step, const QString &reason) override
    {
        lines << QStringLiteral("download failed %1: %2").arg(step.name, firstWords(reason));
    }
    void downloaded(const DownloadStep &step) override
    {
        lines << QStringLiteral("downloaded %1 as %2").arg(step.name, QFileInfo(step.local).fileName());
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
    void downloads_data();
    void downloads();
    void writesFollowNoLink_data();
    void writesFollowNoLink();

private:
    void writeScript(const QString &name, const QByteArray &content);

    TestDevice _device;
    QTemporaryDir _local;
    std::unique_ptr<QTemporaryDir> _remote;
    std::unique_ptr<SSHConnection> _connection;
};

void TestRunEngine::initTestCase()
{
    QVERIFY(_local.isValid());
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(_device.start(), qPrintable(_device.errorString()));
}

void TestRunEngine::cleanupTestCase()
{
    _connection.reset();
    _device.stop();
}

void TestRunEngine::init()
{
    _remote = TestDevice::makeSharedFolder(QStringLiteral("engine"));
    QVERIFY(_remote && _remote->isValid());
    _connection = std::make_unique<SSHConnection>(_device.host(), _device.port(), _device.user(), _device.password());
    _connection->setKnownHostsFile(_local.filePath(QStringLiteral("known_hosts")));
    _connection->setGlobalKnownHostsFile(_local.filePath(QStringLiteral("no-such-global-known-hosts")));
    _connection->setConnectTimeout(20);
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

    QTest::newRow("every script runs in order, each given the arguments the plan builds")
        << QStringList{"one.sh", "two.sh"}
        << QStringList{"check one.sh", "uploaded one.sh (1/2)", "running one.sh", "ended one.sh", "ran one.sh: one.sh ARGS",
                       "check two.sh", "uploaded two.sh (2/2)", "running two.sh", "ended two.sh", "ran two.sh: two.sh ARGS"}
        << QList<int>{2, 0, 0};
    QTest::newRow("a failed upload ends the list with its reason, and what follows is not run")
        << QStringList{"one.sh", "sub/two.sh", "three.sh"}
        << QStringList{"check one.sh", "uploaded one.sh (1/3)", "running one.sh", "ended one.sh", "ran one.sh: one.sh ARGS",
                       "check two.sh", "upload failed sub/two.sh: Cannot create"}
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
        records.append({file, QString(), QStringLiteral("out.txt")});
    }
    EventLog log;
    ScriptPlan plan;
    plan.local_folder = _local.path();
    plan.upload_dir = linuxPathOf(_remote->path());
    QTemporaryDir results;
    plan.result_folder = results.filePath(QStringLiteral("tmp"));
    plan.arguments = [](const ScriptRecord &) { return QStringLiteral("ARGS"); };
    plan.check = [&log](const QString &localPath) { log.lines << QStringLiteral("check ") + QFileInfo(localPath).fileName(); };
    plan.shown_chars = 1000;
    const ScriptsOutcome done = RunEngine(*_connection, log).run_scripts(records, plan);

    QCOMPARE(log.lines, events);
    QCOMPARE((QList<int>{done.ok, done.failed, done.not_run}), outcome);
    // One record per script that ran, in the host's result file.
    QFile recorded(results.filePath(QStringLiteral("tmp/%1_out.txt").arg(_device.host())));
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(recorded.readAll().count("stdout"), outcome.at(0));
}

void TestRunEngine::downloads_data()
{
    QTest::addColumn<bool>("stopAtFirstFailure");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("failed");
    QTest::newRow("the window's way: every name is tried")
        << false
        << QStringList{"downloaded a.txt as 127.0.0.1_a.txt", "download failed missing.txt: Cannot open",
                       "downloaded b.txt as 127.0.0.1_b.txt"}
        << 1;
    QTest::newRow("the batch's way: the first failure ends the device's downloads")
        << true << QStringList{"downloaded a.txt as 127.0.0.1_a.txt", "download failed missing.txt: Cannot open"} << 1;
}

void TestRunEngine::downloads()
{
    QFETCH(bool, stopAtFirstFailure);
    QFETCH(QStringList, events);
    QFETCH(int, failed);
    for (const char *name : {"a.txt", "b.txt"}) {
        QFile file(_remote->path() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    const QString resultFolder = _local.filePath(QStringLiteral("result"));
    // A stale copy of the name that fails does not survive the failure.
    QDir().mkpath(resultFolder);
    QFile stale(resultFolder + QStringLiteral("/127.0.0.1_missing.txt"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    EventLog log;
    DownloadPlan plan;
    plan.download_dir = linuxPathOf(_remote->path());
    plan.names = QStringList{"a.txt", "missing.txt", "b.txt"};
    plan.result_folder = resultFolder;
    plan.local_prefix = _device.host() + QLatin1Char('_');
    plan.stop_at_first_failure = stopAtFirstFailure;
    QCOMPARE(RunEngine(*_connection, log).fetch(plan), failed);
    QCOMPARE(log.lines, events);
    QVERIFY(!QFile::exists(stale.fileName()));
    QFile copy(resultFolder + QStringLiteral("/127.0.0.1_a.txt"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("a.txt"));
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
        RunEngine(*_connection, log).run_scripts({{QStringLiteral("one.sh"), QString(), QStringLiteral("out.txt")}}, plan);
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
        RunEngine(*_connection, log).fetch(plan);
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

QTEST_MAIN(TestRunEngine)
#include "tst_runengine.moc"
