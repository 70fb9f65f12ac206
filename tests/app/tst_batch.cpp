// diag-batch as a process, in a deployment folder, against a rack of real
// OpenSSH devices on loopback addresses of their own sharing one port: the per-device result
// files and downloads, a device that refuses the login, one whose list ends at
// a failed upload, the folder marked done without its password, the pool's
// bound on devices served at once, the scan that keeps running until SIGTERM
// hands the folder under way over,
// damaged job folders, a config.json still being written, device texts that
// try to pass for the terminal's own, links in a job folder that would
// lead its files outside, logins many at a time beside addresses that never
// answer, a device let go once it is done, a device listed twice, two runners
// on one folder, claims whose runners have ended, each device's verdicts in
// the table and the job's JUnit file, verdicts whose evidence was killed on
// the device or could not be written here, and running again what did not pass.

#include "DeviceRack.h"
#include "FixtureDeployment.h"
#include "batch/JobClaim.h"
#include "report/ReportJson.h"
#include "report/RetrySelection.h"
#include "LinuxSide.h"
#include "Links.h"
#include "SmallDisk.h"
#include "TcpRelay.h"
#include "TestParts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <vector>

#ifndef Q_OS_WIN
#include <csignal>
#endif

namespace {

constexpr int kRunBoundMs = 120000;

// The rack: two devices that run everything, one that refuses the password,
// one where the second script cannot be uploaded (its name is taken there by a
// folder), and one more good one for the pool.
enum Rack { Good1, Good2, Refusing, Breaking, Good3, kRackSize };

// One result record of a script that wrote `out` (trimmed), as a run appends it.
QByteArray resultRecord(const QString &out)
{
    QByteArray bytes = "stdout\n" + out.toUtf8() + "stderr\n";
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

QJsonObject script(const QString &file, const QString &args, const QString &resultFile)
{
    return QJsonObject{{"file", file}, {"args", args}, {"result_file", resultFile}};
}

QString batchProgram()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("diag-batch.exe");
#else
    const QString name = QStringLiteral("diag-batch");
#endif
    return QDir(QString::fromLocal8Bit(qgetenv("DIAG_DIST_DIR"))).filePath(name);
}

struct BatchRun {
    int status = -1;
    QString out;
};

// How many of the [start, end) spans overlap at the busiest moment.
int mostAtOnce(QList<QPair<qint64, qint64>> spans)
{
    QList<QPair<qint64, int>> edges;
    for (const auto &span : spans)
        edges << qMakePair(span.first, 1) << qMakePair(span.second, -1);
    std::sort(edges.begin(), edges.end());
    int now = 0;
    int most = 0;
    for (const auto &edge : edges)
        most = std::max(most, now += edge.second);
    return most;
}

// A Linux program that reads the report files, or why the test cannot use it here.
QString checkingTool(const QString &name, QString *whyNot)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    *whyNot = QStringLiteral("the Linux checking tools cannot be run and waited for from Windows");
    return QString();
#else
    // Debian's own, where python3-junitparser is installed.
    const QString found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin")});
    if (found.isEmpty())
        *whyNot = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(name);
    return found;
#endif
}

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun ran;
    if (!process.waitForFinished(kRunBoundMs)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// Each testsuite of a JUnit file as junitparser reads it: [name, tests,
// failures, errors, skipped, [[testcase, result, message], ...]]; exit 77
// when junitparser is missing.
const char *const kJunitReader = R"py(
import json, sys
try:
    from junitparser import JUnitXml
except ImportError:
    sys.exit(77)
suites = []
for suite in JUnitXml.fromfile(sys.argv[1]):
    cases = []
    for case in suite:
        result = case.result[0] if case.result else None
        cases.append([case.name, type(result).__name__.lower() if result is not None else "pass",
                      (result.message or "") if result is not None else ""])
    suites.append([suite.name, suite.tests, suite.failures, suite.errors, suite.skipped, cases])
print(json.dumps(suites))
)py";

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void runsEveryDeviceAndRecordsEachApart();
    void exitsZeroWhenEveryDeviceRanEverything();
    void servesAtMostNDevicesAtOnce_data();
    void servesAtMostNDevicesAtOnce();
    void scriptTimeoutEndsAHangingScript();
    void aDroppedLinkIsLoggedInAgainAndTheScriptFollowed();
    void linksInTheJobFolderLeadNothingOutside();
    void damagedJobFoldersAreReportedAndSkipped_data();
    void damagedJobFoldersAreReportedAndSkipped();
    void scanPicksUpNewFoldersAndHandsTheFolderUnderWayOver();
    void aConfigStillBeingWrittenIsTakenWhole_data();
    void aConfigStillBeingWrittenIsTakenWhole();
    void deviceTextsReachThePipeVisiblyAndOnOneLine();
    void usageErrorsExitTwo();
    void silentAddressesCostOneBoundNotOneEach_data();
    void silentAddressesCostOneBoundNotOneEach();
    void aDeviceIsLetGoOnceItsDownloadsAreDone();
    void aDeviceListedTwiceRunsOnce();
    void twoRunnersOnOneFolderRunEachJobOnce();
    void claimsAreLeftToTheirRunners_data();
    void claimsAreLeftToTheirRunners();
    void eachDeviceGetsItsVerdictsInTheTableAndTheJunitFile();
    void theRecapSaysWhyEachLoginFailed();
    void aReportThatCannotBeWrittenIsTold();
    void aVerdictRestsOnItsEvidence_data();
    void aVerdictRestsOnItsEvidence();
    void retryFailedRunsOnlyWhatDidNotPass();
    void retryFailedRefusesWhatItCannotRun_data();
    void retryFailedRefusesWhatItCannotRun();

private:
    QJsonObject jobConfig(const QList<int> &devices, const QJsonArray &scripts,
                          const QString &downloads = QString()) const;
    void writeJob(const QString &folder, const QJsonObject &config,
                  const QList<QPair<QString, QByteArray>> &scripts) const;
    void writeConfig(const QString &folder, const QByteArray &config) const;
    QProcess *startBatch(const QStringList &arguments);
    BatchRun runBatch(const QStringList &arguments);
    bool waitForOutput(QProcess *batch, QString &seen, const QString &text) const;
    QByteArray deviceFile(int device, const QString &name) const;
    // The report files a job folder holds, by name, of one ending.
    QStringList reportFiles(const QString &folder, const QString &ending) const;
    // The lines a finished batch wrote.
    static QString outputOf(QProcess *batch);

    DeviceRack _rack;
    QStringList _silent; // addresses on the rack's port that never answer
    std::unique_ptr<QTemporaryDir> _keys;
    std::unique_ptr<FixtureDeployment> _deployment;
    std::vector<std::unique_ptr<QProcess>> _processes;
};

void TestBatch::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(QFileInfo(batchProgram()).isFile(), qPrintable(batchProgram()));
    QVERIFY2(_rack.start(kRackSize, {Refusing}), qPrintable(_rack.errorString()));
    _silent = _rack.addSilent(3);
}

void TestBatch::cleanupTestCase()
{
    _rack.stop();
}

void TestBatch::init()
{
    _keys = std::make_unique<QTemporaryDir>();
    _deployment = std::make_unique<FixtureDeployment>();
    _deployment->writeFile(QStringLiteral("language/config"), "EN");
    for (int i = 0; i < _rack.size(); ++i) {
        QCOMPARE(_rack.device(i).run(QStringLiteral("rm -rf up spans runs wait go exit3 printfail fail-* report.txt burn* && mkdir up && "
                                                     "echo \"report of $(hostname) %1\" > report.txt")
                                         .arg(_rack.device(i).host())),
                 0);
    }
    QCOMPARE(_rack.device(Breaking).run(QStringLiteral("mkdir up/two.sh")), 0);
}

void TestBatch::cleanup()
{
    for (const auto &process : _processes) {
        process->kill();
        process->waitForFinished(10000);
    }
    _processes.clear();
    _deployment.reset();
}

QJsonObject TestBatch::jobConfig(const QList<int> &devices, const QJsonArray &scripts,
                                 const QString &downloads) const
{
    QJsonArray hosts;
    for (int device : devices)
        hosts.append(_rack.device(device).host());
    return QJsonObject{
        {"login", QJsonObject{{"port", _rack.port()}, {"username", _rack.user()}, {"password", _rack.password()}}},
        {"ip_table", hosts},
        {"execute", scripts},
        {"dir_config", QJsonObject{{"upload_dir", "up/"}, {"download_dir", ""}, {"download_file", downloads}}},
    };
}

// The scripts first, config.json last: a scan may look at any moment.
void TestBatch::writeJob(const QString &folder, const QJsonObject &config,
                         const QList<QPair<QString, QByteArray>> &scripts) const
{
    for (const auto &file : scripts)
        _deployment->writeFile(folder + QLatin1Char('/') + file.first, file.second);
    writeConfig(folder, QJsonDocument(config).toJson());
}

// As in a folder moved in whole: config.json was written a while ago, so the
// program need not wait for it to stop changing.
void TestBatch::writeConfig(const QString &folder, const QByteArray &config) const
{
    _deployment->writeFile(folder + QStringLiteral("/config.json"), config);
    QFile written(_deployment->path(folder + QStringLiteral("/config.json")));
    if (!written.open(QIODevice::ReadWrite)
        || !written.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        qFatal("cannot date %s back", qPrintable(written.fileName()));
}

QProcess *TestBatch::startBatch(const QStringList &arguments)
{
    _processes.push_back(std::make_unique<QProcess>());
    QProcess *process = _processes.back().get();
    process->setProgram(batchProgram());
    process->setArguments(QStringList{QStringLiteral("--known-hosts"), _keys->filePath(QStringLiteral("known_hosts"))}
                          + arguments);
    process->setWorkingDirectory(_deployment->root());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No machine-wide list of host keys from the real system.
    environment.insert(QStringLiteral("PROGRAMDATA"), _keys->path());
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    return process;
}

BatchRun TestBatch::runBatch(const QStringList &arguments)
{
    QProcess *process = startBatch(arguments);
    BatchRun run;
    if (!process->waitForFinished(kRunBoundMs) || process->exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process->exitCode();
    run.out = outputOf(process);
    return run;
}

QString TestBatch::outputOf(QProcess *batch)
{
    return QString::fromUtf8(batch->readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Reads the scan's output into `seen`, its lines ending in "\n", until it
// holds `text`; false when the program ends or the bound passes first.
bool TestBatch::waitForOutput(QProcess *batch, QString &seen, const QString &text) const
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kRunBoundMs) {
        seen += QString::fromUtf8(batch->readAllStandardOutput());
        seen.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (seen.contains(text))
            return true;
        if (batch->state() == QProcess::NotRunning)
            return false;
        batch->waitForReadyRead(200);
    }
    return false;
}

QByteArray TestBatch::deviceFile(int device, const QString &name) const
{
    QFile file(_rack.device(device).devicePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList TestBatch::reportFiles(const QString &folder, const QString &ending) const
{
    return QDir(_deployment->path(folder + QStringLiteral("/report")))
        .entryList({QStringLiteral("*.") + ending}, QDir::Files, QDir::Name);
}

void TestBatch::runsEveryDeviceAndRecordsEachApart()
{
    const QJsonArray scripts{script("one.sh", "alpha 'b c'", "one.txt"), script("two.sh", "", "two.txt"),
                             script("three.sh", "", "three.txt")};
    writeJob(QStringLiteral("rack-07"), jobConfig({Good1, Refusing, Breaking, Good2}, scripts, "report.txt"),
             {{"one.sh", "echo \"one $# $1 $2\"; echo 'to stderr' >&2\n"},
              {"two.sh", "echo two\n"},
              {"three.sh", "echo three\n"}});
    _deployment->writeFile(QStringLiteral("rack-07/config.json.remove"), "an older job\n");
    const QByteArray config = _deployment->readFile(QStringLiteral("rack-07/config.json"));
    const QByteArray serverConfig = _deployment->readFile(QStringLiteral("Server/config.json"));

    const BatchRun run = runBatch({QStringLiteral("--once")});
    QCOMPARE(run.status, 1);

    const QString good = _rack.device(Good1).host();
    const QString refusing = _rack.device(Refusing).host();
    const QString breaking = _rack.device(Breaking).host();
    QVERIFY2(run.out.contains(QStringLiteral("rack-07 %1: login ok\n").arg(good)), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("rack-07 %1: login failed: ").arg(refusing)), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("rack-07 %1: upload two.sh failed: ").arg(breaking)));
    QVERIFY(!run.out.contains(QStringLiteral("rack-07 %1: upload three.sh").arg(breaking)));
    QVERIFY(run.out.contains(QStringLiteral("rack-07: done, 2 of 4 devices ran every script\n")));
    QVERIFY(!run.out.contains(_rack.password()));

    // Only the script's own arguments: no archive password, no run information.
    for (int device : {Good1, Good2}) {
        const QString host = _rack.device(device).host();
        QCOMPARE(_deployment->readFile(QStringLiteral("rack-07/tmp/%1_one.txt").arg(host)),
                 resultRecord(QStringLiteral("one 2 alpha b c\nto stderr")));
        QCOMPARE(_deployment->readFile(QStringLiteral("rack-07/tmp/%1_three.txt").arg(host)),
                 resultRecord(QStringLiteral("three")));
        QCOMPARE(_deployment->readFile(QStringLiteral("rack-07/result/%1_report.txt").arg(host)),
                 deviceFile(device, QStringLiteral("report.txt")));
        QCOMPARE(deviceFile(device, QStringLiteral("up/one.sh")), QByteArray("<missing>"));
    }
    QVERIFY(QFileInfo::exists(_deployment->path(QStringLiteral("rack-07/tmp/%1_one.txt").arg(breaking))));
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("rack-07/tmp/%1_two.txt").arg(breaking))));
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("rack-07/tmp/%1_three.txt").arg(breaking))));
    QVERIFY(QFileInfo::exists(_deployment->path(QStringLiteral("rack-07/result/%1_report.txt").arg(breaking))));
    const QStringList refusedFiles =
        QDir(_deployment->path(QStringLiteral("rack-07/tmp"))).entryList({refusing + QStringLiteral("_*")});
    QVERIFY2(refusedFiles.isEmpty(), qPrintable(refusedFiles.join(QLatin1Char(' '))));

    // The rest of the file is kept byte for byte; only the password is gone.
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("rack-07/config.json"))));
    const QByteArray member = QByteArrayLiteral("\"password\": ");
    const QByteArray withoutPassword =
        QByteArray(config).replace(member + '"' + _rack.password().toUtf8() + '"', member + "\"\"");
    QVERIFY(withoutPassword != config);
    QCOMPARE(_deployment->readFile(QStringLiteral("rack-07/config.json.remove")), withoutPassword);
    // The product folders are the window's, not jobs.
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/config.json")), serverConfig);
    QVERIFY(QFileInfo::exists(_deployment->path(QStringLiteral("Net Security/config.json"))));
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("Server/tmp"))));

    // The table: the device that broke off passed one, failed one's upload, left one.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("\\n  %1 +1 passed, 1 error, 1 not run +[0-9.]+ s\\n")
                                                     .arg(QRegularExpression::escape(breaking)))),
             qPrintable(run.out));
}

void TestBatch::exitsZeroWhenEveryDeviceRanEverything()
{
    _deployment->writeFile(QStringLiteral("language/config"), "zh_CN");
    writeJob(QStringLiteral("机架 A"), jobConfig({Good1, Good2}, {script("one.sh", "", "one.txt")}, "report.txt"),
             {{"one.sh", "echo one\n"}});
    const BatchRun run = runBatch({QStringLiteral("--once")});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QStringLiteral("机架 A %1: 登录成功\n").arg(_rack.device(Good1).host())),
             qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("机架 A: 完成, 2 台设备中 2 台运行了全部脚本\n")));
    // The job's report is in the saved language too.
    const QStringList reports = reportFiles(QStringLiteral("机架 A"), QStringLiteral("json"));
    QCOMPARE(reports.size(), 1);
    QString error;
    const std::optional<RunReport> report =
        read_run_report(_deployment->path(QStringLiteral("机架 A/report/") + reports.first()), &error);
    QVERIFY2(report, qPrintable(error));
    QCOMPARE(report->language, Language::Chinese);

    // Nothing left to do: the next scan finds no job.
    const BatchRun again = runBatch({QStringLiteral("--once")});
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, QString());
}

void TestBatch::servesAtMostNDevicesAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("most");
    QTest::newRow("by default three devices at a time") << QStringList() << 3;
    QTest::newRow("--parallel 2 serves two at a time") << QStringList{"--parallel", "2"} << 2;
    QTest::newRow("--parallel 1 serves them one after the other") << QStringList{"--parallel=1"} << 1;
}

void TestBatch::servesAtMostNDevicesAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, most);
    const QList<int> devices{Good1, Good2, Breaking, Good3};
    writeJob(QStringLiteral("pool"), jobConfig(devices, {script("span.sh", "", "span.txt")}),
             {{"span.sh", "s=$(date +%s%N); sleep 1; echo \"$s $(date +%s%N)\" >> \"$HOME/spans\"\n"}});
    const BatchRun run = runBatch(QStringList{QStringLiteral("--once"), QStringLiteral("pool")} + arguments);
    QCOMPARE(run.status, 0);

    QList<QPair<qint64, qint64>> spans;
    for (int device : devices) {
        const QList<QByteArray> fields = deviceFile(device, QStringLiteral("spans")).trimmed().split(' ');
        QCOMPARE(fields.size(), 2);
        spans << qMakePair(fields[0].toLongLong(), fields[1].toLongLong());
    }
    QCOMPARE(mostAtOnce(spans), most);
}

void TestBatch::scriptTimeoutEndsAHangingScript()
{
    writeJob(QStringLiteral("hang"), jobConfig({Good1}, {script("hang.sh", "", "hang.txt"), script("next.sh", "", "next.txt")}),
             {{"hang.sh", "sleep 60\n"}, {"next.sh", "echo next\n"}});
    QElapsedTimer clock;
    clock.start();
    const BatchRun run = runBatch({QStringLiteral("--once"), QStringLiteral("--script-timeout"), QStringLiteral("2")});
    QCOMPARE(run.status, 1);
    // Ended by the bound, not by the script.
    QVERIFY(clock.elapsed() < 50000);
    QVERIFY2(run.out.contains(QStringLiteral("hang %1: run hang.sh failed: ").arg(_rack.device(Good1).host())),
             qPrintable(run.out));
    QVERIFY(!run.out.contains(QStringLiteral("upload next.sh")));
    QVERIFY2(run.out.contains(QStringLiteral("  %1  – next.sh: not run: ").arg(_rack.device(Good1).host())),
             qPrintable(run.out));
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("hang/tmp"))));
}

void TestBatch::aDroppedLinkIsLoggedInAgainAndTheScriptFollowed()
{
    // The device behind a relay that drops the link for a while.
    TcpRelay relay;
    QVERIFY(relay.start(_rack.device(Good1).host(), _rack.port()));
    QJsonObject config = jobConfig({}, {script("burn.sh", "", "burn.txt"), script("next.sh", "", "next.txt")});
    config["ip_table"] = QJsonArray{"127.0.0.1"};
    QJsonObject login = config["login"].toObject();
    login["port"] = relay.port();
    config["login"] = login;
    writeJob(QStringLiteral("far"), config,
             {{"burn.sh", "echo before; sleep 5; echo after\n"}, {"next.sh", "echo next\n"}});

    QProcess *batch = startBatch({QStringLiteral("--once")});
    QTest::qWait(2000);
    relay.refuseFor(3000);
    const bool finished = batch->waitForFinished(kRunBoundMs);
    const QString out = QString::fromUtf8(batch->readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QVERIFY2(finished, qPrintable(out));
    QCOMPARE(batch->exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("far 127.0.0.1: connection lost; reconnecting (1)\n")), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("far 127.0.0.1: connection back\n")));
    QCOMPARE(_deployment->readFile(QStringLiteral("far/tmp/127.0.0.1_burn.txt")),
             resultRecord(QStringLiteral("before\nafter")));
    QVERIFY(out.contains(QStringLiteral("far 127.0.0.1: run next.sh ok")));
}

// A link at the result file's name in tmp/ is replaced by the file; a
// result/ that is a link refuses the copy with a line, and a script that is a
// link its upload. What they point at is left as it was, and not sent.
void TestBatch::linksInTheJobFolderLeadNothingOutside()
{
    const QString host = _rack.device(Good1).host();
    QTemporaryDir outside;
    const QString outsideRecord = outside.filePath(QStringLiteral("record.txt"));
    const QString outsideCopy = outside.filePath(host + QStringLiteral("_report.txt"));
    const QString outsideScript = outside.filePath(QStringLiteral("script.sh"));
    for (const QString &path : {outsideRecord, outsideCopy, outsideScript}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("outside");
    }
    QVERIFY(QDir().mkpath(_deployment->path(QStringLiteral("linked/tmp"))));
    for (const auto &link : {qMakePair(outsideRecord, QStringLiteral("linked/tmp/%1_one.txt").arg(host)),
                             qMakePair(outside.path(), QStringLiteral("linked/result")),
                             qMakePair(outsideScript, QStringLiteral("linked/two.sh"))}) {
        DIAG_MAKE_LINK_OR_SKIP(link.first, _deployment->path(link.second));
    }
    writeJob(QStringLiteral("linked"),
             jobConfig({Good1}, {script("one.sh", "", "one.txt"), script("two.sh", "", "two.txt")}, "report.txt"),
             {{"one.sh", "echo one\n"}});

    const BatchRun run = runBatch({QStringLiteral("--once")});
    QCOMPARE(run.status, 1);
    const QString linkedScript = QDir::toNativeSeparators(_deployment->path(QStringLiteral("linked/two.sh")));
    QVERIFY2(run.out.contains(QStringLiteral("linked %1: upload two.sh failed: Cannot read %2: the file is a link, not "
                                             "a regular file; links are not followed\n")
                                  .arg(host, linkedScript)),
             qPrintable(run.out));
    QCOMPARE(deviceFile(Good1, QStringLiteral("up/two.sh")), QByteArray("<missing>"));
    QVERIFY2(run.out.contains(QStringLiteral("linked %1: download report.txt failed: ").arg(host)), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("%1 is a link").arg(QDir::toNativeSeparators(_deployment->path(QStringLiteral("linked/result"))))),
             qPrintable(run.out));
    QCOMPARE(_deployment->readFile(QStringLiteral("linked/tmp/%1_one.txt").arg(host)),
             resultRecord(QStringLiteral("one")));
    QVERIFY(!QFileInfo(_deployment->path(QStringLiteral("linked/tmp/%1_one.txt").arg(host))).isSymLink());
    for (const QString &path : {outsideRecord, outsideCopy, outsideScript}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("outside"));
    }
}

void TestBatch::damagedJobFoldersAreReportedAndSkipped_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<bool>("linked"); // config.json a link to the configuration, kept elsewhere
    QTest::newRow("config.json is not JSON") << QByteArray("{\"ip_table\": [")
                                             << QStringLiteral("broken: Configuration file error; ") << false;
    QTest::newRow("ip_table holds numbers") << QByteArray("{\"ip_table\": [1, 2]}")
                                            << QStringLiteral("\"ip_table[0]\" must be a text") << false;
    QTest::newRow("ip_table is one text") << QByteArray("{\"ip_table\": \"127.0.0.2\"}")
                                          << QStringLiteral("\"ip_table\" must be") << false;
    QTest::newRow("an ip_table entry with a zero-padded group, another device to the resolver")
        << QByteArray("{\"ip_table\": [\"127.0.0.2\", \"127.0.0.010\"]}")
        << QStringLiteral("\"ip_table[1]\" must be four numbers 0-255 separated by dots, without leading zeros")
        << false;
    QTest::newRow("ip_table is empty") << QByteArray("{\"ip_table\": []}")
                                       << QStringLiteral("broken: ip_table lists no devices; skipped") << false;
    QTest::newRow("the port is not a number")
        << QByteArray("{\"ip_table\": [\"127.0.0.2\"], \"login\": {\"port\": \"ssh\"}}")
        << QStringLiteral("broken: login/port \"ssh\" is not a port") << false;
    // Otherwise good jobs, whose script would be read from anywhere on this
    // machine and be written anywhere on the device.
    const QString outside = QStringLiteral("\"execute[1]/file\" must be a relative path inside the product or job "
                                           "folder, without .. and without control characters; skipped");
    for (const char *file : {"../outside/x.sh", "/etc/passwd"}) {
        QJsonObject job = jobConfig({Good2}, {script("one.sh", "", "one.txt"), script(file, "", "x.txt")});
        // Without its password, as the folder is left: the copy kept is then the file itself.
        QJsonObject login = job.value(QStringLiteral("login")).toObject();
        login.remove(QStringLiteral("password"));
        job.insert(QStringLiteral("login"), login);
        QTest::addRow("a script at %s", file) << QJsonDocument(job).toJson() << outside << false;
    }
    // Another rack's, say, with its devices and password: the link is not
    // followed, and is what the folder is left with.
    QTest::newRow("config.json is a link to a good job's")
        << QJsonDocument(jobConfig({Good2}, {script("one.sh", "", "one.txt")})).toJson()
        << QStringLiteral("config.json: the file is a link, not a regular file; links are not followed; skipped")
        << true;
}

void TestBatch::damagedJobFoldersAreReportedAndSkipped()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, reported);
    QFETCH(bool, linked);
    QTemporaryDir elsewhere;
    if (linked) {
        const QString target = elsewhere.filePath(QStringLiteral("config.json"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(config) == config.size());
        // Written a while ago, as writeConfig() has it.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(QDir().mkpath(_deployment->path(QStringLiteral("broken"))));
        DIAG_MAKE_LINK_OR_SKIP(target, _deployment->path(QStringLiteral("broken/config.json")));
    } else {
        writeConfig(QStringLiteral("broken"), config);
    }
    writeJob(QStringLiteral("good"), jobConfig({Good1}, {script("one.sh", "", "one.txt")}), {{"one.sh", "echo one\n"}});

    const BatchRun run = runBatch({QStringLiteral("--once")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.startsWith(QStringLiteral("broken: ")), qPrintable(run.out));
    QVERIFY2(run.out.section(QLatin1Char('\n'), 0, 0).contains(reported), qPrintable(run.out));
    QCOMPARE(_deployment->readFile(QStringLiteral("broken/config.json.remove")), config);
    QCOMPARE(QFileInfo(_deployment->path(QStringLiteral("broken/config.json.remove"))).isSymLink(), linked);
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("broken/config.json"))));
    // No device of it was logged in to, nor anything uploaded.
    QVERIFY2(!run.out.contains(QStringLiteral("\nbroken ")), qPrintable(run.out));
    // The next folder still ran.
    QVERIFY(run.out.contains(QStringLiteral("good: done, 1 of 1 devices ran every script\n")));
}

void TestBatch::scanPicksUpNewFoldersAndHandsTheFolderUnderWayOver()
{
#ifdef Q_OS_WIN
    QSKIP("a console's Ctrl+C cannot be sent to a program under test here; the Linux build covers the scan");
#else
    QProcess *batch = startBatch({});
    QString seen;
    QVERIFY(waitForOutput(batch, seen, QStringLiteral("job folders")));

    writeJob(QStringLiteral("first"), jobConfig({Good1}, {script("one.sh", "", "one.txt")}), {{"one.sh", "echo one\n"}});
    QVERIFY(waitForOutput(batch, seen, QStringLiteral("first: done, 1 of 1")));

    writeJob(QStringLiteral("second"), jobConfig({Good1, Good2}, {script("slow.sh", "", "slow.txt")}),
             {{"slow.sh", "echo before; sleep 3; echo after\n"}});
    QVERIFY(waitForOutput(batch, seen, QStringLiteral("second %1: upload slow.sh ok").arg(_rack.device(Good1).host())));
    ::kill(pid_t(batch->processId()), SIGTERM);
    writeJob(QStringLiteral("third"), jobConfig({Good1}, {script("one.sh", "", "one.txt")}), {{"one.sh", "echo one\n"}});

    QVERIFY(batch->waitForFinished(kRunBoundMs));
    QCOMPARE(batch->exitStatus(), QProcess::NormalExit);
    // Stopped at once, its scripts left running on the devices: the next
    // runner takes the folder up and finishes it.
    QCOMPARE(batch->exitCode(), 3);
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("second/config.json.remove"))));
    const BatchRun next = runBatch({QStringLiteral("--once"), QStringLiteral("second")});
    QCOMPARE(next.status, 0);
    for (int device : {Good1, Good2}) {
        QCOMPARE(_deployment->readFile(QStringLiteral("second/tmp/%1_slow.txt").arg(_rack.device(device).host())),
                 resultRecord(QStringLiteral("before\nafter")));
    }
    QVERIFY(QFileInfo::exists(_deployment->path(QStringLiteral("second/config.json.remove"))));
    QVERIFY(QFileInfo::exists(_deployment->path(QStringLiteral("third/config.json"))));
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("third/tmp"))));
#endif
}

void TestBatch::aConfigStillBeingWrittenIsTakenWhole_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("the scan waits for the next look") << QStringList();
    QTest::newRow("--once waits for the folder it names") << QStringList{"--once", "slow-copy"};
}

void TestBatch::aConfigStillBeingWrittenIsTakenWhole()
{
    QFETCH(QStringList, arguments);
    _deployment->writeFile(QStringLiteral("slow-copy/one.sh"), "echo one\n");
    const QByteArray whole = QJsonDocument(jobConfig({Good1}, {script("one.sh", "", "one.txt")})).toJson();
    QFile config(_deployment->path(QStringLiteral("slow-copy/config.json")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QVERIFY(config.write(whole.left(whole.size() / 2)) > 0 && config.flush());

    QProcess *batch = startBatch(arguments);
    QTest::qWait(2500);
    QVERIFY(config.write(whole.mid(whole.size() / 2)) > 0);
    config.close();

    QString seen;
    QVERIFY2(waitForOutput(batch, seen, QStringLiteral("slow-copy: done, 1 of 1 devices ran every script\n")),
             qPrintable(seen));
    QCOMPARE(seen.count(QStringLiteral("slow-copy: devices in ip_table: 1\n")), 1);
    QVERIFY2(!seen.contains(QStringLiteral("Configuration file error")), qPrintable(seen));
    QCOMPARE(_deployment->readFile(QStringLiteral("slow-copy/tmp/%1_one.txt").arg(_rack.device(Good1).host())),
             resultRecord(QStringLiteral("one")));
    QVERIFY(!QFileInfo::exists(config.fileName()));
    if (!arguments.isEmpty()) {
        QVERIFY(batch->waitForFinished(kRunBoundMs));
        QCOMPARE(batch->exitCode(), 0);
    }
}

void TestBatch::deviceTextsReachThePipeVisiblyAndOnOneLine()
{
    // A file name that carries a title change, a bell, a colour and a line of
    // its own. One device has the file; the other has not, and its failure
    // line repeats the name in the device's words.
    const QString forged = QStringLiteral("rack-07 127.0.0.9: download burnin.log ok");
    const QString name = QStringLiteral("burn\x1b]0;pwned\x07\x1b[31m\r\n") + forged;
    QCOMPARE(_rack.device(Good1).run(
                 QStringLiteral("printf 'report\\n' > \"$(printf 'burn\\033]0;pwned\\007\\033[31m\\r\\n%1')\"").arg(forged)),
             0);
    writeJob(QStringLiteral("esc"), jobConfig({Good1, Good2}, {script("one.sh", "", "one.txt")}, name),
             {{"one.sh", "echo one\n"}});

    QProcess *batch = startBatch({QStringLiteral("--once")});
    QVERIFY(batch->waitForFinished(kRunBoundMs));
    const QByteArray out = batch->readAllStandardOutput();
    QCOMPARE(batch->exitCode(), 1);
    QVERIFY2(!out.contains('\x1b') && !out.contains('\x07'), out.constData());

    const QString text = QString::fromUtf8(out).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString shown = QStringLiteral("burn\\x1b]0;pwned\\x07\\x1b[31m\\x0d\\x0a") + forged;
    QVERIFY2(text.contains(QStringLiteral("esc %1: download %2 ").arg(_rack.device(Good1).host(), shown)),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("esc %1: download %2 failed: ").arg(_rack.device(Good2).host(), shown)));
    // Every line is the job's own or a row of its table.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(QLatin1String("esc")) || line.startsWith(QLatin1String("  ")), qPrintable(line));
}

void TestBatch::usageErrorsExitTwo()
{
    for (const QStringList &arguments : {QStringList{"--parallel", "0"}, QStringList{"--frobnicate"},
                                         QStringList{"some-folder"}}) {
        const BatchRun run = runBatch(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.out.contains(QStringLiteral("diag-batch --help")), qPrintable(run.out));
    }
    const BatchRun help = runBatch({QStringLiteral("--help")});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.contains(QStringLiteral("config.json.remove")));
}

void TestBatch::silentAddressesCostOneBoundNotOneEach_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reachableFirst");
    QTest::newRow("logins at once: the reachable devices run before the silent ones' bound ends")
        << QStringList() << true;
    QTest::newRow("--logins 1: each silent address holds the next login back for its whole bound")
        << QStringList{"--logins", "1"} << false;
}

void TestBatch::silentAddressesCostOneBoundNotOneEach()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, reachableFirst);
    // The silent ones first in ip_table, like the first slots of a rack still booting.
    QJsonObject config = jobConfig({Good1, Good2}, {script("one.sh", "", "one.txt")});
    QJsonArray hosts;
    for (const QString &host : _silent)
        hosts.append(host);
    for (const QJsonValue &host : config["ip_table"].toArray())
        hosts.append(host);
    config["ip_table"] = hosts;
    writeJob(QStringLiteral("booting"), config, {{"one.sh", "echo one\n"}});

    const BatchRun run = runBatch(QStringList{"--once", "--connect-timeout", "3"} + arguments);
    QCOMPARE(run.status, 1);
    QList<int> silentFailures;
    for (const QString &host : _silent) {
        const QString line = QStringLiteral("booting %1: login failed: ").arg(host);
        silentFailures << int(run.out.indexOf(line));
        QVERIFY2(silentFailures.last() >= 0, qPrintable(run.out));
        // Given up at the bound asked for.
        QVERIFY2(run.out.section(line, 1).section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("3 seconds")),
                 qPrintable(run.out));
    }
    QList<int> runs;
    for (int device : {Good1, Good2}) {
        runs << int(run.out.indexOf(QStringLiteral("booting %1: run one.sh ok").arg(_rack.device(device).host())));
        QVERIFY2(runs.last() >= 0, qPrintable(run.out));
    }
    if (reachableFirst)
        QVERIFY2(*std::max_element(runs.begin(), runs.end()) < *std::min_element(silentFailures.begin(), silentFailures.end()),
                 qPrintable(run.out));
    else
        QVERIFY2(*std::min_element(runs.begin(), runs.end()) > *std::max_element(silentFailures.begin(), silentFailures.end()),
                 qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("booting: done, 2 of 5 devices ran every script\n")));
}

void TestBatch::aDeviceIsLetGoOnceItsDownloadsAreDone()
{
    // Good2's script waits for the test's word; Good1's does not.
    QCOMPARE(_rack.device(Good2).run(QStringLiteral("touch wait")), 0);
    writeJob(QStringLiteral("letgo"), jobConfig({Good1, Good2}, {script("hold.sh", "", "hold.txt")}, "report.txt"),
             {{"hold.sh", "if [ -f \"$HOME/wait\" ]; then for i in $(seq 1200); do [ -f \"$HOME/go\" ] && break; "
                          "sleep 0.1; done; fi; echo held\n"}});
    QProcess *batch = startBatch({QStringLiteral("--once"), QStringLiteral("--parallel"), QStringLiteral("2")});
    const QString good1 = _rack.device(Good1).host();
    const QString good2 = _rack.device(Good2).host();
    QString seen;
    QVERIFY2(waitForOutput(batch, seen, QStringLiteral("letgo %1: download report.txt ok\n").arg(good1)), qPrintable(seen));

    // Its session ends while the other device's script still runs.
    QElapsedTimer clock;
    clock.start();
    while (!_rack.device(Good1).sessionProcesses().isEmpty() && clock.elapsed() < 30000)
        QTest::qWait(100);
    QVERIFY(_rack.device(Good1).sessionProcesses().isEmpty());
    QVERIFY(!_rack.device(Good2).sessionProcesses().isEmpty());
    seen += outputOf(batch);
    QVERIFY2(!seen.contains(QStringLiteral("letgo %1: run hold.sh").arg(good2)), qPrintable(seen));

    QCOMPARE(_rack.device(Good2).run(QStringLiteral("touch go")), 0);
    QVERIFY(batch->waitForFinished(kRunBoundMs));
    QCOMPARE(batch->exitCode(), 0);
    QCOMPARE(_deployment->readFile(QStringLiteral("letgo/tmp/%1_hold.txt").arg(good2)), resultRecord(QStringLiteral("held")));
}

void TestBatch::aDeviceListedTwiceRunsOnce()
{
    const QString good1 = _rack.device(Good1).host();
    writeJob(QStringLiteral("twice"), jobConfig({Good1, Good2, Good1}, {script("count.sh", "", "count.txt")}),
             {{"count.sh", "echo ran >> \"$HOME/runs\"; echo counted\n"}});
    const BatchRun run = runBatch({QStringLiteral("--once")});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QStringLiteral("twice %1: listed 2 times in ip_table; run once\n").arg(good1)),
             qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("twice: devices in ip_table: 2\n")));
    QCOMPARE(run.out.count(QStringLiteral("twice %1: run count.sh ok").arg(good1)), 1);
    QCOMPARE(deviceFile(Good1, QStringLiteral("runs")), QByteArray("ran\n"));
    QCOMPARE(_deployment->readFile(QStringLiteral("twice/tmp/%1_count.txt").arg(good1)), resultRecord(QStringLiteral("counted")));
    QVERIFY(run.out.contains(QStringLiteral("twice: done, 2 of 2 devices ran every script\n")));
    QCOMPARE(run.out.count(QRegularExpression(QStringLiteral("\\n  %1 ").arg(QRegularExpression::escape(good1)))), 1);
}

void TestBatch::twoRunnersOnOneFolderRunEachJobOnce()
{
    // Each job its own script name: two jobs may be on one device at once,
    // and share its upload folder.
    QStringList jobs;
    for (int j = 1; j <= 6; ++j) {
        const QString job = QStringLiteral("job-%1").arg(j);
        const QString file = job + QStringLiteral(".sh");
        writeJob(job, jobConfig({Good1, Good2}, {script(file, "", "mark.txt")}),
                 {{file, QStringLiteral("echo %1 >> \"$HOME/runs\"; sleep 1; echo marked\n").arg(job).toUtf8()}});
        jobs << job;
    }
    QProcess *first = startBatch({QStringLiteral("--once")});
    QProcess *second = startBatch({QStringLiteral("--once")});
    QString out;
    for (QProcess *batch : {first, second}) {
        QVERIFY(batch->waitForFinished(kRunBoundMs));
        out += outputOf(batch);
        QVERIFY2(batch->exitStatus() == QProcess::NormalExit && batch->exitCode() == 0, qPrintable(out));
    }
    for (int device : {Good1, Good2}) {
        QStringList runs = QString::fromUtf8(deviceFile(device, QStringLiteral("runs"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        runs.sort();
        QCOMPARE(runs, jobs);
    }
    for (const QString &job : jobs) {
        QCOMPARE(out.count(QStringLiteral("%1: done, 2 of 2 devices ran every script\n").arg(job)), 1);
        const QStringList left = QDir(_deployment->path(job)).entryList({QStringLiteral("config.json*")}, QDir::Files);
        QCOMPARE(left, QStringList{QStringLiteral("config.json.remove")});
    }
}

void TestBatch::claimsAreLeftToTheirRunners_data()
{
    QTest::addColumn<bool>("thisMachine");
    QTest::addColumn<int>("silentSeconds");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("told"); // empty: nothing
    QTest::addColumn<int>("status");
    QTest::newRow("a claim of this machine whose process has ended is reported")
        << true << 0 << QStringList{"--once"}
        << QStringLiteral("of this machine, which has ended without finishing; left as it is: rename ") << 1;
    QTest::newRow("a claim of another machine not refreshed for an hour is reported")
        << false << 3600 << QStringList{"--once"}
        << QStringLiteral("by rack-runner-2 (process 4711), not refreshed for 60 minutes: its runner has likely ended") << 1;
    QTest::newRow("a claim of another machine refreshed a minute ago is its runner's at work")
        << false << 60 << QStringList{"--once"} << QString() << 0;
    QTest::newRow("a folder named with --once that another runner has is skipped with a line")
        << false << 60 << QStringList{"--once", "held"} << QStringLiteral("being run by rack-runner-2 (process 4711) since ")
        << 1;
}

void TestBatch::claimsAreLeftToTheirRunners()
{
    QFETCH(bool, thisMachine);
    QFETCH(int, silentSeconds);
    QFETCH(QStringList, arguments);
    QFETCH(QString, told);
    QFETCH(int, status);
    ClaimName claim;
    claim.machine = QStringLiteral("rack-runner-2");
    claim.pid = 4711;
    if (thisMachine) {
        // A process of this machine that has ended: this test program,
        // started to list its functions, runs on every platform.
        QProcess ended;
        ended.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
        QVERIFY(ended.waitForStarted(10000));
        claim.pid = ended.processId();
        QVERIFY(ended.waitForFinished(10000));
        claim.machine = this_machine();
    }
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-silentSeconds);
    claim.at = then.addMSecs(-then.time().msec());
    writeJob(QStringLiteral("held"), jobConfig({Good1}, {script("one.sh", "", "one.txt")}), {{"one.sh", "echo one\n"}});
    const QString claimPath = _deployment->path(QStringLiteral("held/") + claim.fileName());
    QVERIFY(QFile::rename(_deployment->path(QStringLiteral("held/config.json")), claimPath));
    {
        QFile file(claimPath);
        QVERIFY(file.open(QIODevice::Append) && file.setFileTime(then.toLocalTime(), QFileDevice::FileModificationTime));
    }
    writeJob(QStringLiteral("free"), jobConfig({Good1}, {script("one.sh", "", "one.txt")}), {{"one.sh", "echo one\n"}});

    const BatchRun run = runBatch(arguments);
    QCOMPARE(run.status, status);
    const QStringList heldLines = run.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^held")));
    if (told.isEmpty()) {
        QVERIFY2(heldLines.isEmpty(), qPrintable(run.out));
    } else {
        QCOMPARE(heldLines.size(), 1);
        QVERIFY2(heldLines.first().contains(told), qPrintable(run.out));
    }
    // Never taken over: the claim stays as it was, and nothing of the folder ran.
    QCOMPARE(QDir(_deployment->path(QStringLiteral("held"))).entryList({QStringLiteral("config.json*")}, QDir::Files),
             QStringList{claim.fileName()});
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("held/tmp"))));
    QCOMPARE(run.out.contains(QStringLiteral("free: done, 1 of 1 devices ran every script\n")), arguments.size() == 1);
}

void TestBatch::eachDeviceGetsItsVerdictsInTheTableAndTheJunitFile()
{
    // One script whose outcome each device decides, and one that passes.
    QCOMPARE(_rack.device(Good2).run(QStringLiteral("touch exit3")), 0);
    QCOMPARE(_rack.device(Good3).run(QStringLiteral("touch printfail")), 0);
    QJsonObject check = script("check.sh", "", "check.txt");
    check["fail_pattern"] = "FAIL";
    QJsonObject config = jobConfig({Good1, Good2, Good3}, {check, script("after.sh", "", "after.txt")});
    QJsonArray hosts = config["ip_table"].toArray();
    hosts.append(_silent.first());
    hosts.append(_rack.device(Refusing).host());
    config["ip_table"] = hosts;
    writeJob(QStringLiteral("verdicts"), config,
             {{"check.sh", "[ -f \"$HOME/exit3\" ] && exit 3; [ -f \"$HOME/printfail\" ] && echo 'fan 2 FAIL'; echo checked\n"},
              {"after.sh", "echo after\n"}});

    const BatchRun run = runBatch({QStringLiteral("--once"), QStringLiteral("--connect-timeout"), QStringLiteral("3")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains(QStringLiteral("verdicts: done, 3 of 5 devices ran every script, 1 passed every script\n")),
             qPrintable(run.out));

    struct Device {
        QString host;
        QString row;        // the table's verdicts and what follows them
        QString said;       // its line after a script that did not pass; empty: none
        QJsonArray suite;   // as junitparser reads it
        QString loginError; // a part of the login testcase's message
    };
    const QString unreached = QStringLiteral("0 passed, 2 not run +-  login failed");
    const QJsonArray notReached{QJsonArray{"login", "error"},
                                QJsonArray{"check.sh", "skipped", "the device was not reached"},
                                QJsonArray{"after.sh", "skipped", "the device was not reached"}};
    const auto suite = [](const QString &host, int failures, int errors, int skipped, QJsonArray cases) {
        return QJsonArray{host, cases.size(), failures, errors, skipped, cases};
    };
    const QJsonArray afterPassed{"after.sh", "pass", ""};
    const QList<Device> devices{
        {_rack.device(Good1).host(), QStringLiteral("2 passed +[0-9.]+ s"), QString(),
         suite(_rack.device(Good1).host(), 0, 0, 0, {QJsonArray{"check.sh", "pass", ""}, afterPassed}), QString()},
        {_rack.device(Good2).host(), QStringLiteral("1 passed, 1 failed +[0-9.]+ s"),
         QStringLiteral("verdict check.sh: fail (exit 3)"),
         suite(_rack.device(Good2).host(), 1, 0, 0, {QJsonArray{"check.sh", "failure", "exit status 3"}, afterPassed}),
         QString()},
        {_rack.device(Good3).host(), QStringLiteral("1 passed, 1 failed +[0-9.]+ s"),
         QStringLiteral("verdict check.sh: fail (fail pattern: fan 2 FAIL)"),
         suite(_rack.device(Good3).host(), 1, 0, 0,
               {QJsonArray{"check.sh", "failure", "a line matched the fail pattern: fan 2 FAIL"}, afterPassed}),
         QString()},
        {_silent.first(), unreached, QString(), suite(_silent.first(), 0, 1, 2, notReached),
         QStringLiteral("3 seconds")},
        {_rack.device(Refusing).host(), unreached, QString(),
         suite(_rack.device(Refusing).host(), 0, 1, 2, notReached),
         QStringLiteral("refused the login")},
    };
    for (const Device &device : devices) {
        const QRegularExpression row(QStringLiteral("\\n  %1 +%2\\n").arg(QRegularExpression::escape(device.host), device.row));
        if (device.host == _rack.device(Good2).host())
                QVERIFY2(run.out.contains(row), qPrintable(device.host + QLatin1Char('\n') + run.out));
        const QStringList said = run.out.split(QLatin1Char('\n')).filter(QStringLiteral("verdicts %1: verdict ").arg(device.host));
        if (device.host == _rack.device(Good2).host())
                QCOMPARE(said, device.said.isEmpty() ? QStringList() : QStringList{QStringLiteral("verdicts %1: ").arg(device.host) + device.said});
    }

    // One report, its JUnit file valid by the schema written down for it and
    // read by a JUnit reader: a testsuite per device, in ip_table order, none left out.
    QCOMPARE(reportFiles(QStringLiteral("verdicts"), QStringLiteral("xml")).size(), 1);
    QCOMPARE(reportFiles(QStringLiteral("verdicts"), QStringLiteral("html")).size(), 1);
    const QString xml = _deployment->path(QStringLiteral("verdicts/report/")
                                          + reportFiles(QStringLiteral("verdicts"), QStringLiteral("xml")).first());
    QVERIFY2(run.out.contains(QStringLiteral("verdicts: report written: %1.html, .json, .xml\n")
                                  .arg(QDir::toNativeSeparators(xml.chopped(4)))),
             qPrintable(run.out));

    // After the table, what did not pass first, the recap: each device and
    // script that did not pass with its reason, the time, the line to type.
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    const auto rowOf = [&](const QString &host) {
        return lines.indexOf(QRegularExpression(QStringLiteral("  %1 +[0-9].*").arg(QRegularExpression::escape(host))));
    };
    QVERIFY2(rowOf(_rack.device(Good1).host()) > rowOf(_rack.device(Good2).host()), qPrintable(run.out));
    QVERIFY2(rowOf(_rack.device(Good1).host()) > rowOf(_rack.device(Refusing).host()), qPrintable(run.out));
    const int recap = lines.indexOf(QStringLiteral("verdicts: did not pass:"));
    QVERIFY2(recap > rowOf(_rack.device(Good1).host()), qPrintable(run.out));
    QCOMPARE(lines.value(recap + 1), QStringLiteral("  %1  ✘ check.sh: fail (exit 3)").arg(_rack.device(Good2).host()));
    QCOMPARE(lines.value(recap + 2),
             QStringLiteral("  %1  ✘ check.sh: fail (fail pattern: fan 2 FAIL)").arg(_rack.device(Good3).host()));
    QVERIFY2(lines.value(recap + 3).startsWith(QStringLiteral("  %1  login failed: ").arg(_silent.first()))
                 && lines.value(recap + 3).contains(QStringLiteral("3 seconds")),
             qPrintable(lines.value(recap + 3)));
    QVERIFY2(lines.value(recap + 4).startsWith(QStringLiteral("  %1  login failed: ").arg(_rack.device(Refusing).host()))
                 && lines.value(recap + 4).contains(QStringLiteral("refused the login")),
             qPrintable(lines.value(recap + 4)));
    QVERIFY2(QRegularExpression(QStringLiteral("^  total time 0:00:[0-9]{2}$")).match(lines.value(recap + 5)).hasMatch(),
             qPrintable(lines.value(recap + 5)));
    QCOMPARE(lines.value(recap + 6), QStringLiteral("verdicts: to run again what did not pass:"));
    // The deployment's folder has a blank in its name: the path is one word, quoted.
    QCOMPARE(lines.value(recap + 7),
             QStringLiteral("  diag-batch --retry-failed \"%1.json\"").arg(QDir::toNativeSeparators(xml.chopped(4))));
    for (const QString &ending : {QStringLiteral("html"), QStringLiteral("json"), QStringLiteral("xml")}) {
        const QByteArray written = _deployment->readFile(QStringLiteral("verdicts/report/") + reportFiles(QStringLiteral("verdicts"), ending).first());
        QVERIFY(!written.isEmpty() && !written.contains(_rack.password().toUtf8()));
    }
    QString whyNot;
    const QString xmllint = checkingTool(QStringLiteral("xmllint"), &whyNot);
    const QString python = checkingTool(QStringLiteral("python3"), &whyNot);
    if (xmllint.isEmpty() || python.isEmpty())
        QSKIP(qPrintable(whyNot));
    const ToolRun valid = runTool(xmllint, {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                            QStringLiteral(DIAG_TEST_DATA "/junit-report.xsd"), xml});
    QVERIFY2(valid.exitCode == 0, valid.err.constData());
    const ToolRun read = runTool(python, {QStringLiteral("-c"), QString::fromUtf8(kJunitReader), xml});
    if (read.exitCode == 77)
        QSKIP("python3-junitparser is not installed (scripts/install-deps installs it)");
    QVERIFY2(read.exitCode == 0, read.err.constData());
    const QJsonArray suites = QJsonDocument::fromJson(read.out).array();
    QCOMPARE(suites.size(), devices.size());
    for (int d = 0; d < devices.size(); ++d) {
        QJsonArray got = suites.at(d).toArray();
        if (!devices.at(d).loginError.isEmpty()) {
            // The login's message is the library's; its part is looked for, and then left out.
            QJsonArray cases = got.at(5).toArray();
            QJsonArray login = cases.at(0).toArray();
            QVERIFY2(login.at(2).toString().contains(devices.at(d).loginError), qPrintable(login.at(2).toString()));
            login.removeLast();
            cases[0] = login;
            got[5] = cases;
        }
        if (devices.at(d).host == _rack.device(Good2).host())
                QCOMPARE(got, devices.at(d).suite);
    }
}

// Three devices that cannot be logged in to, each for a reason of its own:
// the recap after the table gives each reason, after a device that passed.
void TestBatch::theRecapSaysWhyEachLoginFailed()
{
    // Good1 is known under another key than the one it offers.
    QFile knownHosts(_keys->filePath(QStringLiteral("known_hosts")));
    QVERIFY(knownHosts.open(QIODevice::WriteOnly));
    knownHosts.write(QStringLiteral("[%1]:%2 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMKpp86q9hpoBsDBiFfEURdKQEAMKYnywzZ8vvcSJe1L\n")
                         .arg(_rack.device(Good1).host())
                         .arg(_rack.port())
                         .toUtf8());
    knownHosts.close();
    QJsonObject config = jobConfig({Good2, Good1, Refusing}, {script("one.sh", "", "one.txt")});
    QJsonArray hosts = config["ip_table"].toArray();
    hosts.append(_silent.first());
    config["ip_table"] = hosts;
    writeJob(QStringLiteral("logins"), config, {{"one.sh", "echo one\n"}});

    const BatchRun run = runBatch({QStringLiteral("--once"), QStringLiteral("--connect-timeout"), QStringLiteral("3")});
    QCOMPARE(run.status, 1);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    const int recap = lines.indexOf(QStringLiteral("logins: did not pass:"));
    QVERIFY2(recap > 0, qPrintable(run.out));
    const QStringList rows = lines.mid(recap + 1, 3);
    const auto rowFor = [&](const QString &host) {
        const QStringList found = rows.filter(QStringLiteral("  %1  login failed: ").arg(host));
        return found.size() == 1 ? found.first() : QString();
    };
    QVERIFY2(rowFor(_rack.device(Good1).host()).contains(QStringLiteral("has changed")), qPrintable(run.out));
    QVERIFY2(rowFor(_rack.device(Refusing).host()).contains(QStringLiteral("refused the login")), qPrintable(run.out));
    QVERIFY2(rowFor(_silent.first()).contains(QStringLiteral("took longer than 3 seconds")), qPrintable(run.out));
    QVERIFY2(lines.value(recap + 4).startsWith(QStringLiteral("  total time ")), qPrintable(run.out));
    QVERIFY(lines.value(recap + 6).startsWith(QStringLiteral("  diag-batch --retry-failed ")));
    // The device that passed is the table's last row, and not in the recap.
    QVERIFY(!lines.mid(recap).join(QLatin1Char('\n')).contains(_rack.device(Good2).host() + QLatin1Char(' ')));
}

void TestBatch::aReportThatCannotBeWrittenIsTold()
{
    // A file where the report folder would be.
    writeJob(QStringLiteral("noreport"), jobConfig({Good1}, {script("one.sh", "", "one.txt")}), {{"one.sh", "echo one\n"}});
    _deployment->writeFile(QStringLiteral("noreport/report"), "in the way\n");
    const BatchRun run = runBatch({QStringLiteral("--once")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains(QStringLiteral("noreport: the report could not be written: ")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("noreport: done, 1 of 1 devices ran every script\n")));
    QCOMPARE(_deployment->readFile(QStringLiteral("noreport/tmp/%1_one.txt").arg(_rack.device(Good1).host())),
             resultRecord(QStringLiteral("one")));
    QVERIFY(QFileInfo::exists(_deployment->path(QStringLiteral("noreport/config.json.remove"))));
    QCOMPARE(_deployment->readFile(QStringLiteral("noreport/report")), QByteArray("in the way\n"));
}

void TestBatch::aVerdictRestsOnItsEvidence_data()
{
    QTest::addColumn<QByteArray>("body");  // check.sh
    QTest::addColumn<QString>("disk");     // a small disk for: "result folder", "read-only result folder", "temporary folder"
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");   // the pattern of the whole reason in the JSON report
    QTest::addColumn<QString>("said");     // a part of it that the console and every report file show
    QTest::addColumn<bool>("recorded");

    // The script finds the processes that run it on the device by their
    // numbers: its parent runs it and its exit status, whose parent, the
    // follower, writes that status, in a process group with the tee that
    // keeps the output.
    const QByteArray follower = "echo before\n"
                                "s=$(cat /proc/$PPID/stat); s=${s##*\") \"}; set -- $s; f=$2\n"
                                "s=$(cat /proc/$f/stat); s=${s##*\") \"}; set -- $s; g=$3\n";
    // tee is the one reading the pipe the script writes into.
    const QByteArray tee = "echo before\n"
                           "o=$(readlink /proc/$$/fd/1)\n"
                           "for p in /proc/[0-9]*; do [ \"$(readlink \"$p/fd/0\" 2>/dev/null)\" = \"$o\" ] && t=${p#/proc/}; done\n";
    const QString lost = QStringLiteral("^the script's exit status was lost: .+ holds none, and neither the script's "
                                        "process group [0-9]+ nor its follower \\(process [0-9]+\\) is running any more$");
    QTest::newRow("the follower killed while the script goes on to exit 3 is an error: its exit status was lost")
        << follower + "kill -9 \"$f\"\nsleep 2\necho after\nexit 3\n" << "" << "error" << lost << "exit status was lost"
        << false;
    QTest::newRow("the follower's process group killed, tee with it, is an error: its exit status was lost")
        << follower + "kill -9 -- -\"$g\"\nsleep 1\necho after\nexit 3\n" << "" << "error" << lost
        << "exit status was lost" << false;
    QTest::newRow("tee killed is told apart from a full upload folder")
        << tee + "kill -9 \"$t\"\nsleep 1\necho after\n" << "" << "error"
        << "^the program that keeps the output on the device \\(tee\\) was killed by signal 9; the output was cut at "
           "7 bytes$"
        << "was killed by signal 9" << false;
    // As a restart would: a new boot id, and every process of the run gone.
    QTest::newRow("a device that restarted during the run is an error as soon as it is reached again")
        << follower + "echo 0123abcd-0000-4000-8000-000000000000 > \"$HOME/new-boot-id\"\n"
                      "mount --bind \"$HOME/new-boot-id\" /proc/sys/kernel/random/boot_id\n"
                      "s=$(cat /proc/$$/stat); s=${s##*\") \"}; set -- $s; m=$3\n"
                      "kill -9 -- -\"$g\"; kill -9 -- -\"$m\"\n"
        << "" << "error" << "^the device restarted during the run$" << "the device restarted during the run" << false;
    QTest::newRow("a result folder whose disk is full is an error in the system's words, and no result file is left")
        << QByteArray("head -c 300000 /dev/zero | tr '\\0' x\necho\n") << "result folder" << "error"
        << "^the result could not be written: .+: No space left on device$" << "No space left on device" << false;
    QTest::newRow("a read-only result folder is an error in the system's words")
        << QByteArray("echo fine\n") << "read-only result folder" << "error"
        << "^the result could not be written: .+: Read-only file system$" << "Read-only file system" << false;
    QTest::newRow("a full temporary folder costs nothing: the output waits beside its result file")
        << QByteArray("head -c 300000 /dev/zero | tr '\\0' x\necho\n") << "temporary folder" << "pass" << "^$" << ""
        << true;
}

// Whatever ended the script or kept its record from the disk, the verdict
// says so in the console and in every report, and nothing half-done is left
// on either side.
void TestBatch::aVerdictRestsOnItsEvidence()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, disk);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    QFETCH(QString, said);
    QFETCH(bool, recorded);

    const QString job = QStringLiteral("evidence");
    const QString tmp = _deployment->path(job + QStringLiteral("/tmp"));
    QTemporaryDir elsewhere;
    std::unique_ptr<SmallDisk> small;
    if (!disk.isEmpty()) {
        const bool temporary = disk == QLatin1String("temporary folder");
        small = std::make_unique<SmallDisk>(_rack.device(Good1), 64,
                                            temporary ? elsewhere.filePath(QStringLiteral("t")) : tmp);
        if (!small->isValid())
            QSKIP(qPrintable(small->errorString()));
#ifdef Q_OS_WIN
        // The small disk is mounted on the Linux side, where a Windows program
        // under Wine writes through its own view of the drive; and Windows
        // words its full and read-only disks in its own way.
        if (!temporary)
            QSKIP("a full or read-only result disk is made on the Linux side only");
#endif
        if (disk == QLatin1String("read-only result folder"))
            QVERIFY(small->makeReadOnly());
        if (temporary)
            small->fill();
    }
    const QByteArray temporaryBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", temporaryBefore); });
    if (disk == QLatin1String("temporary folder"))
        qputenv("TMPDIR", QFile::encodeName(small->path()));

    // The device's files are its own (its sshd sees the file systems its own way).
    const auto bootAsBefore = qScopeGuard([&] {
        _rack.device(Good1).run(QStringLiteral("umount /proc/sys/kernel/random/boot_id 2>/dev/null; rm -f new-boot-id"));
    });

    writeJob(job, jobConfig({Good1}, {script("check.sh", "", "check.txt")}), {{"check.sh", body}});
    const BatchRun run = runBatch({QStringLiteral("--once")});
    QVERIFY2(run.status == (recorded ? 0 : 1), qPrintable(run.out));
    const QString host = _rack.device(Good1).host();
    if (!recorded)
        QVERIFY2(run.out.contains(QStringLiteral("%1 %2: verdict check.sh: error").arg(job, host)), qPrintable(run.out));
    QVERIFY2(run.out.contains(said), qPrintable(run.out));

    const QStringList json = reportFiles(job, QStringLiteral("json"));
    QCOMPARE(json.size(), 1);
    const QJsonObject report =
        QJsonDocument::fromJson(_deployment->readFile(job + QStringLiteral("/report/") + json.first())).object();
    const QJsonObject checked =
        report["devices"].toArray().first().toObject()["scripts"].toArray().first().toObject();
    QCOMPARE(checked["verdict"].toString(), verdict);
    QVERIFY2(QRegularExpression(reason).match(checked["reason"].toString()).hasMatch(),
             qPrintable(checked["reason"].toString()));
    for (const QString &ending : {QStringLiteral("xml"), QStringLiteral("html")}) {
        const QStringList files = reportFiles(job, ending);
        QCOMPARE(files.size(), 1);
        QVERIFY2(_deployment->readFile(job + QStringLiteral("/report/") + files.first()).contains(said.toUtf8()),
                 qPrintable(ending));
    }

    // The result file holds the one record, or is not there at all; nothing
    // staged beside it stays.
    const QString result = tmp + QStringLiteral("/%1_check.txt").arg(host);
    QCOMPARE(QFileInfo::exists(result), recorded);
    if (recorded)
        QCOMPARE(QFileInfo(result).size(), qint64(resultRecord(QString(300000, QLatin1Char('x'))).size()));
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             recorded ? QStringList{QFileInfo(result).fileName()} : QStringList());
    QByteArray left;
    QCOMPARE(_rack.device(Good1).run(QStringLiteral("ls -A up"), &left), 0);
    QCOMPARE(QString::fromUtf8(left).trimmed(), QString());
}

void TestBatch::retryFailedRunsOnlyWhatDidNotPass()
{
    // count.sh listed twice: only its second place fails on Good2, so only
    // that one may run again.
    QJsonArray scripts{script("count.sh", "a", "a.txt"), script("count.sh", "b", "b.txt"),
                       script("last.sh", "", "last.txt")};
    for (QJsonValueRef record : scripts) {
        QJsonObject withPattern = record.toObject();
        withPattern["fail_pattern"] = "^FAIL";
        record = withPattern;
    }
    const QJsonObject config = jobConfig({Good1, Good2}, scripts);
    const QByteArray countScript = "echo \"$1\" >> \"$HOME/runs\"; [ -f \"$HOME/fail-$1\" ] && echo FAIL; echo \"ran $1\"\n";
    writeJob(QStringLiteral("again"), config,
             {{"count.sh", countScript}, {"last.sh", "echo last >> \"$HOME/runs\"\n"}});
    QCOMPARE(_rack.device(Good2).run(QStringLiteral("touch fail-b")), 0);
    const BatchRun first = runBatch({QStringLiteral("--once")});
    QCOMPARE(first.status, 1);
    QCOMPARE(deviceFile(Good2, QStringLiteral("runs")), QByteArray("a\nb\nlast\n"));
    const QStringList reports = reportFiles(QStringLiteral("again"), QStringLiteral("json"));
    QCOMPARE(reports.size(), 1);

    // The fault mended, the runs counted afresh, config.json put back with its password.
    for (int device : {Good1, Good2})
        QCOMPARE(_rack.device(device).run(QStringLiteral("rm -f runs fail-b")), 0);
    writeConfig(QStringLiteral("again"), QJsonDocument(config).toJson());
    const QString report = QStringLiteral("again/report/") + reports.first();
    const BatchRun retry = runBatch({QStringLiteral("--retry-failed"), report});
    QVERIFY2(retry.status == 0, qPrintable(retry.out));
    QCOMPARE(deviceFile(Good1, QStringLiteral("runs")), QByteArray("<missing>"));
    QCOMPARE(deviceFile(Good2, QStringLiteral("runs")), QByteArray("b\n"));
    QVERIFY2(retry.out.contains(QStringLiteral("again: devices to run again from %1: 1\n").arg(QDir::toNativeSeparators(report))),
             qPrintable(retry.out));
    QVERIFY(!retry.out.contains(_rack.device(Good1).host()));
    QVERIFY(QFileInfo::exists(_deployment->path(QStringLiteral("again/config.json.remove"))));

    // The retry's report is the whole job as it now stands: nothing left to run again.
    // It is the new name, whichever way the two sort: a retry within the second
    // of the first run is "<same start>-again-2".
    QStringList now = reportFiles(QStringLiteral("again"), QStringLiteral("json"));
    QCOMPARE(now.size(), 2);
    now.removeAll(reports.first());
    QCOMPARE(now.size(), 1);
    QString error;
    const std::optional<RunReport> merged =
        read_run_report(_deployment->path(QStringLiteral("again/report/") + now.first()), &error);
    QVERIFY2(merged, qPrintable(error));
    QCOMPARE(merged->devices.size(), 2);
    for (const DeviceReport &device : merged->devices)
        QCOMPARE(device.scripts.size(), 3);
    QCOMPARE(retry_selection(*merged).size(), 0);
}

void TestBatch::retryFailedRefusesWhatItCannotRun_data()
{
    QTest::addColumn<QString>("report");      // where the report is written, in the deployment
    QTest::addColumn<QByteArray>("contents"); // empty: a report of Good1 whose one.sh failed
    QTest::addColumn<QString>("host");        // the report's device; empty: Good1
    QTest::addColumn<QString>("file");        // its script
    QTest::addColumn<bool>("putBack");        // config.json is there, as the job's config.json.remove would be
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");
    QTest::newRow("a damaged report is refused with its reader's words")
        << "job/report/r.json" << QByteArray("{\"schema\": 1, \"devices\": [") << QString() << "one.sh" << true
        << QStringList() << 2 << "Nothing is run again: ";
    QTest::newRow("a report outside a job folder's report folder needs the folder named")
        << "mailed.json" << QByteArray() << QString() << "one.sh" << true << QStringList() << 2
        << "mailed.json is not in a job folder's report folder: name the job folder after it";
    QTest::newRow("the job's config.json not put back")
        << "job/report/r.json" << QByteArray() << QString() << "one.sh" << false << QStringList() << 2
        << "job: no config.json to run again with: put the job's config.json back, with its password";
    QTest::newRow("a report of a device the job does not list")
        << "mailed.json" << QByteArray() << "127.0.0.250" << "one.sh" << true << QStringList{"job"} << 2
        << "job: 127.0.0.250 of the report is not in ip_table; nothing is run again";
    QTest::newRow("a report of other scripts than the job's")
        << "job/report/r.json" << QByteArray() << QString() << "older.sh" << true << QStringList() << 2
        << "job: execute lists other scripts than the report does for";
    QTest::newRow("a report where everything passed leaves nothing to do")
        << "job/report/r.json" << QByteArray("pass") << QString() << "one.sh" << true << QStringList() << 0
        << "job/report/r.json: every device passed every script; nothing to run again";
}

void TestBatch::retryFailedRefusesWhatItCannotRun()
{
    QFETCH(QString, report);
    QFETCH(QByteArray, contents);
    QFETCH(QString, host);
    QFETCH(QString, file);
    QFETCH(bool, putBack);
    QFETCH(QStringList, folders);
    QFETCH(int, status);
    QFETCH(QString, told);
    writeJob(QStringLiteral("job"), jobConfig({Good1}, {script("one.sh", "", "one.txt")}), {{"one.sh", "echo one >> \"$HOME/runs\"\n"}});
    if (!putBack)
        QVERIFY(QFile::rename(_deployment->path(QStringLiteral("job/config.json")),
                              _deployment->path(QStringLiteral("job/config.json.remove"))));
    if (contents.isEmpty() || contents == "pass") {
        ScriptReport ran;
        ran.file = file;
        ran.verdict = contents == "pass" ? Verdict::Pass : Verdict::Fail;
        RunReport earlier;
        earlier.name = QStringLiteral("job");
        earlier.devices << DeviceReport{host.isEmpty() ? _rack.device(Good1).host() : host, true, QString(),
                                        QDateTime::currentDateTimeUtc(), 1, {ran}};
        contents = run_report_json(earlier);
    }
    _deployment->writeFile(report, contents);

    const BatchRun run = runBatch(QStringList{QStringLiteral("--retry-failed"), report} + folders);
    QCOMPARE(run.status, status);
    QVERIFY2(run.out.startsWith(QDir::toNativeSeparators(told)), qPrintable(run.out));
    QCOMPARE(run.out.count(QLatin1Char('\n')), 1);
    // Nothing of the job was touched.
    QCOMPARE(deviceFile(Good1, QStringLiteral("runs")), QByteArray("<missing>"));
    QCOMPARE(QFileInfo::exists(_deployment->path(QStringLiteral("job/config.json"))), putBack);
}

DIAG_TEST_MAIN_IN_PARTS(QCoreApplication, TestBatch)
#include "tst_batch.moc"

