// A run outlives the diag-batch that follows it: diag-batch --once, a real
// process, is killed (SIGKILL, by its process id) at one moment of a job on a
// rack of real OpenSSH devices, and the next diag-batch --once takes the run
// up. Every result file and copy is then byte for byte what an uninterrupted
// run of the same job left, the verdicts are the same, there is one report,
// nothing of the run is left on the devices, and no script ran twice. Asked
// to stop (SIGTERM, SIGINT), --once and a watching runner hand the run over
// at once in the same way; with --stop-scripts or a second Ctrl+C they end
// the scripts as Stop does.

#include "DeviceRack.h"
#include "FixtureDeployment.h"
#include "report/ReportJson.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

#ifndef Q_OS_WIN
#include <csignal>
constexpr int kKill = SIGKILL;
constexpr int kTerminate = SIGTERM;
constexpr int kInterrupt = SIGINT;
#else
// Signals are sent to the Linux build's processes only (initTestCase skips).
constexpr int kKill = 9;
constexpr int kTerminate = 15;
constexpr int kInterrupt = 2;
#endif

namespace {

// Sends `signal` to the process `pid`, by its number alone.
void signalProcess(qint64 pid, int signal)
{
#ifndef Q_OS_WIN
    ::kill(pid_t(pid), signal);
#else
    Q_UNUSED(pid);
    Q_UNUSED(signal);
#endif
}

constexpr int kRunBoundMs = 120000;
constexpr int kDevices = 2;

QString batchProgram()
{
    return QDir(QString::fromLocal8Bit(qgetenv("DIAG_DIST_DIR"))).filePath(QStringLiteral("diag-batch"));
}

QJsonObject script(const QString &file, const QString &resultFile)
{
    return QJsonObject{{"file", file}, {"args", ""}, {"result_file", resultFile}};
}

// Each script writes down on the device that it ran, then speaks in pieces
// with pauses between, so that a kill finds it at work.
const QList<QPair<QString, QByteArray>> kScripts{
    {"one.sh", "echo one >> \"$HOME/runs\"\nprintf o\nsleep 2\necho 'ne: half'\nsleep 2\necho 'one: end'\n"},
    {"two.sh", "echo two >> \"$HOME/runs\"\nsleep 1\necho 'two: half'\nsleep 2\necho 'two: FAIL'\nexit 3\n"},
    {"three.sh", "echo three >> \"$HOME/runs\"\nfor i in 1 2 3; do echo \"three: $i\"; done\n"},
};

// The files below `folder`, by their path in it, with their bytes.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "<unread>");
    }
    return files;
}

// Each device's verdicts in the job's one report, "host: pass fail pass".
QStringList verdictsIn(const QString &reportFolder, QString *problem)
{
    const QStringList reports = QDir(reportFolder).entryList({QStringLiteral("*.json")}, QDir::Files);
    if (reports.size() != 1) {
        *problem = QStringLiteral("%1 report(s): %2").arg(reports.size()).arg(reports.join(QLatin1Char(' ')));
        return {};
    }
    const std::optional<RunReport> report = read_run_report(QDir(reportFolder).filePath(reports.first()), problem);
    if (!report)
        return {};
    QStringList lines;
    for (const DeviceReport &device : report->devices) {
        QStringList words;
        for (const ScriptReport &script : device.scripts)
            words << verdict_word(script.verdict);
        lines << device.host + QStringLiteral(": ") + words.join(QLatin1Char(' '));
    }
    return lines;
}

} // namespace

class TestTakeUp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aKilledRunIsTakenUpAndEndsAsIfNeverStopped_data();
    void aKilledRunIsTakenUpAndEndsAsIfNeverStopped();
    void aStopRequestHandsTheRunOverAtOnce_data();
    void aStopRequestHandsTheRunOverAtOnce();
    void aStopThatEndsTheScriptsEndsThemAsStopDoes_data();
    void aStopThatEndsTheScriptsEndsThemAsStopDoes();

private:
    // Starts a job in a folder of its own and waits for the moment `when`;
    // nothing when the run ended first.
    QProcess *startJobUntil(const QString &folder, const QString &when, const QStringList &arguments);
    // Runs the next diag-batch --once on `folder`, which takes up the run
    // that process `pid` left, and compares all with the control.
    void takeUpAndCompare(const QString &folder, qint64 pid);
    void cleanDevices();
    void writeJob(const QString &folder) const;
    QProcess *startBatch(const QStringList &arguments);
    // Whether the moment `when` names has come in the job folder `folder`.
    bool momentCame(const QString &when, const QString &folder) const;
    QStringList journalTexts(const QString &folder) const;

    DeviceRack _rack;
    std::unique_ptr<QTemporaryDir> _keys;
    std::unique_ptr<FixtureDeployment> _deployment;
    std::vector<std::unique_ptr<QProcess>> _processes;
    QMap<QString, QByteArray> _controlTmp;
    QMap<QString, QByteArray> _controlResult;
    QStringList _controlVerdicts;
};

void TestTakeUp::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("SIGKILL, SIGTERM and SIGINT are sent to a Linux process; the journal's own suite runs here");
#endif
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(QFileInfo(batchProgram()).isFile(), qPrintable(batchProgram()));
    QVERIFY2(_rack.start(kDevices), qPrintable(_rack.errorString()));
    _keys = std::make_unique<QTemporaryDir>();
    _deployment = std::make_unique<FixtureDeployment>();
    _deployment->writeFile(QStringLiteral("language/config"), "EN");

    // The control: the same job, never stopped.
    cleanDevices();
    writeJob(QStringLiteral("control"));
    QProcess *control = startBatch({QStringLiteral("--once"), QStringLiteral("control")});
    QVERIFY(control->waitForFinished(kRunBoundMs));
    QCOMPARE(control->exitCode(), 1); // two.sh fails
    _controlTmp = filesIn(_deployment->path(QStringLiteral("control/tmp")));
    _controlResult = filesIn(_deployment->path(QStringLiteral("control/result")));
    QString problem;
    _controlVerdicts = verdictsIn(_deployment->path(QStringLiteral("control/report")), &problem);
    QVERIFY2(!_controlVerdicts.isEmpty(), qPrintable(problem));
    QCOMPARE(_controlVerdicts.first().section(QLatin1Char(' '), 1), QStringLiteral("pass fail pass"));
    QCOMPARE(_controlTmp.size(), 3 * kDevices);
    QCOMPARE(_controlResult.size(), 2 * kDevices);
}

void TestTakeUp::cleanupTestCase()
{
    for (const auto &process : _processes) {
        process->kill();
        process->waitForFinished(10000);
    }
    _rack.stop();
}

void TestTakeUp::cleanDevices()
{
    for (int i = 0; i < _rack.size(); ++i) {
        // A copy large enough that its download takes a moment.
        QCOMPARE(_rack.device(i).run(QStringLiteral("rm -rf up runs report.txt big.bin && mkdir up && "
                                                     "echo \"report of %1\" > report.txt && "
                                                     "head -c 33554432 /dev/zero | tr '\\0' x > big.bin")
                                         .arg(_rack.device(i).host())),
                 0);
    }
}

void TestTakeUp::writeJob(const QString &folder) const
{
    QJsonArray hosts;
    for (int i = 0; i < _rack.size(); ++i)
        hosts.append(_rack.device(i).host());
    const QJsonObject config{
        {"login", QJsonObject{{"port", _rack.port()}, {"username", _rack.user()}, {"password", _rack.password()}}},
        {"ip_table", hosts},
        {"execute", QJsonArray{script("one.sh", "one.txt"), script("two.sh", "two.txt"), script("three.sh", "three.txt")}},
        {"dir_config", QJsonObject{{"upload_dir", "up/"}, {"download_dir", ""}, {"download_file", "report.txt,big.bin"}}},
    };
    for (const auto &file : kScripts)
        _deployment->writeFile(folder + QLatin1Char('/') + file.first, file.second);
    const QString config_path = folder + QStringLiteral("/config.json");
    _deployment->writeFile(config_path, QJsonDocument(config).toJson());
    // Written a while ago: --once need not wait for it to settle.
    QFile written(_deployment->path(config_path));
    QVERIFY(written.open(QIODevice::ReadWrite)
            && written.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

QProcess *TestTakeUp::startBatch(const QStringList &arguments)
{
    _processes.push_back(std::make_unique<QProcess>());
    QProcess *process = _processes.back().get();
    process->setProgram(batchProgram());
    process->setArguments(QStringList{QStringLiteral("--known-hosts"), _keys->filePath(QStringLiteral("known_hosts"))}
                          + arguments);
    process->setWorkingDirectory(_deployment->root());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PROGRAMDATA"), _keys->path());
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    return process;
}

bool TestTakeUp::momentCame(const QString &when, const QString &folder) const
{
    const TestDevice &first = _rack.device(0);
    const auto spoolHolds = [&](const QString &script, const QByteArray &text) {
        const QStringList runs = QDir(first.devicePath(QStringLiteral("up")))
                                     .entryList({QLatin1Char('.') + script + QStringLiteral(".*")},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &run : runs) {
            QFile spool(first.devicePath(QStringLiteral("up/%1/spool").arg(run)));
            if (spool.open(QIODevice::ReadOnly) && spool.readAll().contains(text))
                return true;
        }
        return false;
    };
    const QString job = _deployment->path(folder);
    const QString journal = job + QStringLiteral("/.run-journal/%1.json").arg(first.host());
    const auto journalSays = [&](const QByteArray &text) {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };
    if (when == QLatin1String("first byte"))
        return spoolHolds(QStringLiteral("one.sh"), "o");
    if (when == QLatin1String("mid-script"))
        return spoolHolds(QStringLiteral("two.sh"), "two: half");
    if (when == QLatin1String("between scripts"))
        return QFileInfo::exists(job + QStringLiteral("/tmp/%1_one.txt").arg(first.host()));
    if (when == QLatin1String("download"))
        return journalSays("\"phase\": \"downloads\"");
    if (when == QLatin1String("report"))
        return QFileInfo::exists(job + QStringLiteral("/report"));
    qFatal("no moment %s", qPrintable(when));
}

QStringList TestTakeUp::journalTexts(const QString &folder) const
{
    QStringList texts;
    for (const QByteArray &bytes : filesIn(_deployment->path(folder + QStringLiteral("/.run-journal"))))
        texts << QString::fromUtf8(bytes);
    return texts;
}

void TestTakeUp::aKilledRunIsTakenUpAndEndsAsIfNeverStopped_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("killed as the first script's first byte comes") << QStringLiteral("first byte");
    QTest::newRow("killed in the middle of the second script") << QStringLiteral("mid-script");
    QTest::newRow("killed once the first script's record is written") << QStringLiteral("between scripts");
    QTest::newRow("killed during the downloads") << QStringLiteral("download");
    QTest::newRow("killed as the report is written") << QStringLiteral("report");
}

void TestTakeUp::aKilledRunIsTakenUpAndEndsAsIfNeverStopped()
{
    QFETCH(QString, when);
    const QString folder = QStringLiteral("job-") + QString(when).replace(QLatin1Char(' '), QLatin1Char('-'));
    QProcess *first = startJobUntil(folder, when, {QStringLiteral("--once"), folder});
    QVERIFY2(first, "the run ended before the moment came");
    const qint64 pid = first->processId();
    signalProcess(pid, kKill);
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    // What it left on the client holds no password.
    for (const QString &text : journalTexts(folder))
        QVERIFY2(!text.contains(_rack.password()), qPrintable(text));

    takeUpAndCompare(folder, pid);
}

void TestTakeUp::aStopRequestHandsTheRunOverAtOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("watching");
    QTest::newRow("SIGTERM to --once hands over") << kTerminate << false;
    QTest::newRow("one Ctrl+C to --once hands over") << kInterrupt << false;
    QTest::newRow("SIGTERM to a watching runner hands over") << kTerminate << true;
    QTest::newRow("one Ctrl+C to a watching runner hands over") << kInterrupt << true;
}

void TestTakeUp::aStopRequestHandsTheRunOverAtOnce()
{
    QFETCH(int, signal);
    QFETCH(bool, watching);
    const QString folder = QStringLiteral("stop-%1-%2").arg(signal).arg(watching ? "watching" : "once");
    QProcess *batch = startJobUntil(folder, QStringLiteral("mid-script"),
                                    watching ? QStringList() : QStringList{QStringLiteral("--once"), folder});
    QVERIFY2(batch, "the run ended before the moment came");
    const qint64 pid = batch->processId();
    signalProcess(pid, signal);
    QVERIFY(batch->waitForFinished(kRunBoundMs));
    QCOMPARE(batch->exitStatus(), QProcess::NormalExit);
    QCOMPARE(batch->exitCode(), 3);
    const QString out = QString::fromUtf8(batch->readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("%1: stopped; still running on the devices, for the next runner to take up: ")
                              .arg(folder)),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("%1 two.sh (2/3)").arg(_rack.device(0).host())), qPrintable(out));
    // Its report says which runs are still under way; none of them counts as passed.
    QString problem;
    const QStringList handedOver = verdictsIn(_deployment->path(folder + QStringLiteral("/report")), &problem);
    QVERIFY2(handedOver.contains(_rack.device(0).host() + QStringLiteral(": pass not run")),
             qPrintable(handedOver.join(QLatin1Char('\n')) + problem));

    takeUpAndCompare(folder, pid);
}

void TestTakeUp::aStopThatEndsTheScriptsEndsThemAsStopDoes_data()
{
    QTest::addColumn<QList<int>>("stopSignals");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("SIGTERM with --stop-scripts") << QList<int>{kTerminate} << QStringList{"--stop-scripts"};
    QTest::newRow("a second Ctrl+C") << QList<int>{kInterrupt, kInterrupt} << QStringList{};
}

void TestTakeUp::aStopThatEndsTheScriptsEndsThemAsStopDoes()
{
    QFETCH(QList<int>, stopSignals);
    QFETCH(QStringList, options);
    const QString folder = QStringLiteral("stop-scripts-%1").arg(stopSignals.size());
    QProcess *batch =
        startJobUntil(folder, QStringLiteral("mid-script"), QStringList{QStringLiteral("--once"), folder} + options);
    QVERIFY2(batch, "the run ended before the moment came");
    for (int signal : stopSignals) {
        signalProcess(batch->processId(), signal);
        // Two signals sent at once may arrive as one, as two key presses never do.
        QTest::qWait(200);
    }
    QVERIFY(batch->waitForFinished(kRunBoundMs));
    QCOMPARE(batch->exitStatus(), QProcess::NormalExit);
    QCOMPARE(batch->exitCode(), 1);
    const QString job = _deployment->path(folder);
    const QString host = _rack.device(0).host();
    QString problem;
    const QStringList verdicts = verdictsIn(job + QStringLiteral("/report"), &problem);
    QVERIFY2(verdicts.contains(host + QStringLiteral(": pass stopped not run")),
             qPrintable(verdicts.join(QLatin1Char('\n')) + problem));
    QCOMPARE(QDir(job).entryList({QStringLiteral("config.json*")}, QDir::Files), QStringList{"config.json.remove"});
    QVERIFY(!QFileInfo::exists(job + QStringLiteral("/.run-journal")));
    // The stopped script left no record; the one before it did, as it should.
    const QMap<QString, QByteArray> tmp = filesIn(job + QStringLiteral("/tmp"));
    QVERIFY(!tmp.contains(host + QStringLiteral("_two.txt")));
    QCOMPARE(tmp.value(host + QStringLiteral("_one.txt")), _controlTmp.value(host + QStringLiteral("_one.txt")));
    for (int i = 0; i < _rack.size(); ++i)
        QCOMPARE(QDir(_rack.device(i).devicePath(QStringLiteral("up")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
}

QProcess *TestTakeUp::startJobUntil(const QString &folder, const QString &when, const QStringList &arguments)
{
    cleanDevices();
    writeJob(folder);
    QProcess *batch = startBatch(arguments);
    if (!batch->waitForStarted(10000))
        return nullptr;
    QElapsedTimer clock;
    clock.start();
    while (!momentCame(when, folder) && batch->state() == QProcess::Running && clock.elapsed() < kRunBoundMs)
        QTest::qWait(5);
    return batch->state() == QProcess::Running ? batch : nullptr;
}

void TestTakeUp::takeUpAndCompare(const QString &folder, qint64 pid)
{
    QProcess *next = startBatch({QStringLiteral("--once"), folder});
    QVERIFY(next->waitForFinished(kRunBoundMs));
    const QString out = QString::fromUtf8(next->readAllStandardOutput());
    QCOMPARE(next->exitCode(), 1); // two.sh fails, as in the control
    QVERIFY2(out.contains(QStringLiteral("taking up the run that process %1 of this machine").arg(pid)), qPrintable(out));

    const QString job = _deployment->path(folder);
    const QMap<QString, QByteArray> records = filesIn(job + QStringLiteral("/tmp"));
    QVERIFY2(records == _controlTmp,
             qPrintable(QStringList(records.keys()).join(' ') + " / " + QStringList(_controlTmp.keys()).join(' ')));
    QCOMPARE(filesIn(job + QStringLiteral("/result")), _controlResult);
    QString problem;
    const QStringList verdicts = verdictsIn(job + QStringLiteral("/report"), &problem);
    QVERIFY2(!verdicts.isEmpty(), qPrintable(problem));
    QCOMPARE(verdicts, _controlVerdicts);
    // The folder is done, and nothing of its run is left: not on the client,
    // not on the devices, and every script ran once on each.
    QCOMPARE(QDir(job).entryList({QStringLiteral("config.json*")}, QDir::Files), QStringList{"config.json.remove"});
    QVERIFY(!QFileInfo::exists(job + QStringLiteral("/.run-journal")));
    for (int i = 0; i < _rack.size(); ++i) {
        const TestDevice &device = _rack.device(i);
        const QStringList left =
            QDir(device.devicePath(QStringLiteral("up"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(device.host() + QStringLiteral(": ") + left.join(QLatin1Char(' '))));
        QFile runs(device.devicePath(QStringLiteral("runs")));
        QVERIFY(runs.open(QIODevice::ReadOnly));
        QCOMPARE(runs.readAll(), QByteArray("one\ntwo\nthree\n"));
    }
}

QTEST_GUILESS_MAIN(TestTakeUp)
#include "tst_takeup.moc"
