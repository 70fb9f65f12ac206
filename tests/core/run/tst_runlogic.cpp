// The run engine's own logic against a scripted link, no device: what it
// tells its observer and asks of the link, in which order, where a list of
// scripts or downloads ends, the verdict and reason it gives each script, and
// which records and copies it leaves. What needs a real device (uploads into
// missing folders, records and copies through no link, a link that drops
// mid-script, the bounds kept by the connection) is in tst_runengine.

#include "FakeLink.h"
#include "report/RunReport.h"
#include "run/RunEngine.h"
#include "run/StreamedOutput.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kJob = QStringLiteral("/job"); // the local scripts: the link never reads them
const QString kUpload = QStringLiteral("/up");
const QString kDownload = QStringLiteral("/down");

ScriptRecord record(const QString &file, const QString &resultFile)
{
    ScriptRecord script;
    script.file = file;
    script.result_file = resultFile;
    return script;
}

QString lineOf(const RunEvent &event)
{
    return std::visit(
        Overloaded{
            [](const RunEvents::Uploading &e) { return QStringLiteral("uploading ") + e.step.file; },
            [](const RunEvents::UploadFailed &e) {
                return QStringLiteral("upload failed %1: %2").arg(e.step.file, e.reason);
            },
            [](const RunEvents::Uploaded &e) {
                return QStringLiteral("uploaded %1 (%2/%3)").arg(e.step.file).arg(e.step.position).arg(e.step.count);
            },
            [](const RunEvents::Running &e) { return QStringLiteral("running ") + e.step.file; },
            [](const RunEvents::RunEnded &e) { return QStringLiteral("ended ") + e.step.file; },
            [](const RunEvents::Ran &e) {
                return QStringLiteral("ran %1: %2%3")
                    .arg(e.step.file, e.output->shown([](qint64) { return QStringLiteral("..."); }),
                         e.removal_error.isEmpty() ? QString() : QStringLiteral(" (not removed: %1)").arg(e.removal_error));
            },
            [](const RunEvents::RunCut &e) {
                return QStringLiteral("output cut %1: %2 (%3)")
                    .arg(e.step.file, e.output->shown([](qint64) { return QStringLiteral("..."); }), e.reason);
            },
            [](const RunEvents::RunFailed &e) { return QStringLiteral("run failed %1: %2").arg(e.step.file, e.reason); },
            [](const RunEvents::Stopped &e) { return QStringLiteral("stopped ") + e.step.file; },
            [](const RunEvents::Lost &e) {
                return QStringLiteral("lost %1: %2, its output going on into %3").arg(e.step.file, e.reason, e.spool);
            },
            [](const RunEvents::RecordFailed &e) { return QStringLiteral("no record %1: %2").arg(e.step.file, e.reason); },
            [](const RunEvents::Judged &e) {
                return QStringLiteral("judged %1: %2").arg(e.step.file, verdict_word(e.report.verdict));
            },
            [](const RunEvents::DownloadFailed &e) {
                return QStringLiteral("download failed %1: %2").arg(e.step.name, e.reason);
            },
            [](const RunEvents::Downloaded &e) {
                return QStringLiteral("downloaded %1 as %2").arg(e.step.name, QFileInfo(e.step.local).fileName());
            },
            [](const auto &) { return QString(); },
        },
        event);
}

// Each event as one line; given the link, its calls in between, as they came.
class EventLog : public RunObserver {
public:
    explicit EventLog(const FakeLink *link = nullptr) : _link(link) {}

    void happened(const RunEvent &event) override
    {
        const QString line = lineOf(event);
        if (!line.isEmpty())
            note(line);
    }
    void note(const QString &line)
    {
        takeCalls();
        _lines << line;
    }
    QStringList lines()
    {
        takeCalls();
        return _lines;
    }

private:
    void takeCalls()
    {
        if (!_link)
            return;
        const QStringList calls = _link->calls();
        _lines << calls.mid(_callsTaken);
        _callsTaken = calls.size();
    }

    const FakeLink *_link;
    int _callsTaken = 0;
    QStringList _lines;
};

ScriptPlan plainPlan(const QString &resultFolder)
{
    ScriptPlan plan;
    plan.local_folder = kJob;
    plan.upload_dir = kUpload;
    plan.result_folder = resultFolder;
    plan.shown_chars = 1000;
    return plan;
}

int recordsIn(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("stdout")) : 0;
}

} // namespace

class TestRunLogic : public QObject
{
    Q_OBJECT
private slots:
    void scriptsInOrder();
    void verdicts_data();
    void verdicts();
    void failedRecords_data();
    void failedRecords();
    void downloads_data();
    void downloads();
};

// Every script runs in order: checked, uploaded, run within its own bounds,
// which are cleared after it, given the plan's arguments and then its own,
// and recorded.
void TestRunLogic::scriptsInOrder()
{
    ScriptRecord one = record(QStringLiteral("one.sh"), QStringLiteral("out.txt"));
    one.timeout_s = 5;
    ScriptRecord two = record(QStringLiteral("two.sh"), QStringLiteral("out.txt"));
    two.args = QStringLiteral("-v 'a b'");
    two.silence_timeout_s = 7;
    FakeLink link;
    link.onRun(QStringLiteral("/up/one.sh")).gives({"one\n"});
    link.onRun(QStringLiteral("/up/two.sh")).gives({"t", "wo\n"});
    EventLog log(&link);
    QTemporaryDir results;
    ScriptPlan plan = plainPlan(results.filePath(QStringLiteral("tmp")));
    plan.leading_arguments = QStringLiteral("ARGS ");
    plan.check = [&log](const QString &localPath) { log.note(QStringLiteral("check ") + QFileInfo(localPath).fileName()); };

    const QList<ScriptReport> done = RunEngine(link, log).run_scripts({one, two}, plan);
    const ScriptCounts counts = ScriptCounts::of(done);

    QCOMPARE(log.lines(), (QStringList{
                              "check one.sh", "uploading one.sh", "put /job/one.sh to /up/one.sh within /up",
                              "uploaded one.sh (1/2)", "running one.sh", "bounds 5 0", "run /up/one.sh [ARGS ]",
                              "bounds 0 0", "ended one.sh", "ran one.sh: one", "judged one.sh: pass",
                              "check two.sh", "uploading two.sh", "put /job/two.sh to /up/two.sh within /up",
                              "uploaded two.sh (2/2)", "running two.sh", "bounds 0 7", "run /up/two.sh [ARGS -v 'a b']",
                              "bounds 0 0", "ended two.sh", "ran two.sh: two", "judged two.sh: pass",
                          }));
    QCOMPARE((QList<int>{counts.ran, counts.ended_early, counts.not_run}), (QList<int>{2, 0, 0}));
    QCOMPARE(done.size(), 2);
    QCOMPARE(done.last().verdict, Verdict::Pass);
    // One record per script that ran, in the host's result file.
    QCOMPARE(recordsIn(results.filePath(QStringLiteral("tmp/10.1.1.7_out.txt"))), 2);
}

void TestRunLogic::verdicts_data()
{
    QTest::addColumn<QString>("uploadFailure"); // empty: the upload succeeds
    QTest::addColumn<FakeRun>("run");
    QTest::addColumn<QStringList>("keys");      // fail_pattern, pass_pattern, timeout, silence_timeout[, limits]
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("next");          // the verdict of a script after it
    QTest::addColumn<int>("exit");              // -1: none told
    QTest::addColumn<int>("resumes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QStringList>("said");      // every event about it

    const QStringList none{"", "", "0", "0"};
    const QStringList started{"uploading judged.sh", "uploaded judged.sh (1/2)", "running judged.sh", "ended judged.sh"};
    QTest::newRow("exit 0 passes")
        << "" << FakeRun().gives({"fine\n"}).exits(0) << none << "pass" << "pass" << 0 << 0 << "" << "fine"
        << started + QStringList{"ran judged.sh: fine", "judged judged.sh: pass"};
    QTest::newRow("exit 3 fails, and the next script runs all the same")
        << "" << FakeRun().gives({"fine\n"}).exits(3) << none << "fail" << "pass" << 3 << 0 << "exit status 3"
        << "fine" << started + QStringList{"ran judged.sh: fine", "judged judged.sh: fail"};
    QTest::newRow("a line matching the fail pattern fails a script that exits 0")
        << "" << FakeRun().gives({"step 1 ok\nstep 2 FA", "IL: fan 3\nstep 3 ok\n"}) << QStringList{"FAIL", "", "0", "0"}
        << "fail" << "pass" << 0 << 0 << "a line matched the fail pattern: step 2 FAIL: fan 3" << "step 3 ok"
        << started + QStringList{"ran judged.sh: step 1 ok\nstep 2 FAIL: fan 3\nstep 3 ok", "judged judged.sh: fail"};
    QTest::newRow("a pass pattern never printed fails")
        << "" << FakeRun().gives({"all PASSED but one\n"}) << QStringList{"", "^all PASSED$", "0", "0"} << "fail"
        << "pass" << 0 << 0 << "no line matched the pass pattern" << "all PASSED but one"
        << started + QStringList{"ran judged.sh: all PASSED but one", "judged judged.sh: fail"};
    QTest::newRow("a pass pattern printed passes")
        << "" << FakeRun().gives({"all PASS", "ED\n"}) << QStringList{"", "^all PASSED$", "0", "0"} << "pass" << "pass"
        << 0 << 0 << "" << "all PASSED" << started + QStringList{"ran judged.sh: all PASSED", "judged judged.sh: pass"};
    QTest::newRow("a device that tells no exit status leaves the patterns to decide: none matched, it passes")
        << "" << FakeRun().gives({"fine\n"}).exits(std::nullopt) << QStringList{"FAIL", "", "0", "0"} << "pass"
        << "pass" << -1 << 0 << "" << "fine" << started + QStringList{"ran judged.sh: fine", "judged judged.sh: pass"};
    QTest::newRow("a device that tells no exit status leaves the patterns to decide: a fail line fails it")
        << "" << FakeRun().gives({"fan 3 FAIL\n"}).exits(std::nullopt) << QStringList{"FAIL", "", "0", "0"} << "fail"
        << "pass" << -1 << 0 << "a line matched the fail pattern: fan 3 FAIL" << "fan 3 FAIL"
        << started + QStringList{"ran judged.sh: fan 3 FAIL", "judged judged.sh: fail"};
    QTest::newRow("a script that could not be removed is judged by its run, and the removal's failure is told")
        << "" << FakeRun().gives({"fine\n"}).notRemoved("rm: cannot remove '/up/judged.sh': Permission denied") << none
        << "pass" << "pass" << 0 << 0 << "" << "fine"
        << started
            + QStringList{"ran judged.sh: fine (not removed: rm: cannot remove '/up/judged.sh': Permission denied)",
                          "judged judged.sh: pass"};
    const QString temp = QStringLiteral(R"({"cpu_temp": {"max": 85, "marginal_max": 80, "unit": "°C"}})");
    QTest::newRow("a measurement past its limit fails a script that exits 0, and its line stays output")
        << "" << FakeRun().gives({"::measure cpu_te", "mp 91 °C\n"}) << QStringList{"", "", "0", "0", temp} << "fail"
        << "pass" << 0 << 0 << "cpu_temp 91 °C is above max 85" << "::measure cpu_temp 91 °C"
        << started + QStringList{"ran judged.sh: ::measure cpu_temp 91 °C", "judged judged.sh: fail"};
    QTest::newRow("a measurement in its marginal band passes as marginal, with its record, and the list goes on")
        << "" << FakeRun().gives({"::measure cpu_temp 82 °C\n"}) << QStringList{"", "", "0", "0", temp}
        << "pass (marginal)" << "pass" << 0 << 0 << "cpu_temp 82 °C is above marginal_max 80" << "::measure cpu_temp 82 °C"
        << started + QStringList{"ran judged.sh: ::measure cpu_temp 82 °C", "judged judged.sh: pass (marginal)"};
    QTest::newRow("a limited measurement of a script that timed out is not judged: it timed out")
        << "" << FakeRun().gives({"busy\n"}).throws(ScriptTimedOut("judged.sh did not end within 2 seconds"))
        << QStringList{"", "", "2", "0", temp} << "timed out" << "not run" << -1 << 0
        << "judged.sh did not end within 2 seconds" << "busy"
        << started + QStringList{"run failed judged.sh: judged.sh did not end within 2 seconds", "judged judged.sh: timed out"};
    QTest::newRow("a link dropped and taken up again twice passes, resumed twice")
        << "" << FakeRun().gives({"started\n", "done\n"}).resumed(2) << none << "pass" << "pass" << 0 << 2 << ""
        << "done" << started + QStringList{"ran judged.sh: started\ndone", "judged judged.sh: pass"};
    QTest::newRow("a failed upload is an error with its reason, nothing of it runs, and it ends the list")
        << "Cannot create /up/judged.sh: Permission denied" << FakeRun() << none << "error" << "not run" << -1 << 0
        << "Cannot create /up/judged.sh: Permission denied" << ""
        << QStringList{"uploading judged.sh", "upload failed judged.sh: Cannot create /up/judged.sh: Permission denied",
                       "judged judged.sh: error"};
    QTest::newRow("a stopped script is stopped, and ends the list")
        << "" << FakeRun().gives({"started\n"}).throws(ScriptStopped("judged.sh on 10.1.1.7 was stopped")) << none
        << "stopped" << "not run" << -1 << 0 << "judged.sh on 10.1.1.7 was stopped" << "started"
        << started + QStringList{"stopped judged.sh", "judged judged.sh: stopped"};
    QTest::newRow("a link lost past its bound is an error told with the spool, and ends the list")
        << "" << FakeRun().gives({"started\n"}).throws(ScriptLost("the link to 10.1.1.7 was lost", "/tmp/diag-spool.7"))
        << none << "error" << "not run" << -1 << 0
        << "the link to 10.1.1.7 was lost; the script may still be running there, its output goes on into "
           "/tmp/diag-spool.7"
        << "started"
        << started
            + QStringList{"lost judged.sh: the link to 10.1.1.7 was lost, its output going on into /tmp/diag-spool.7",
                          "judged judged.sh: error"};
    // The connection keeps the bounds; what it throws for them is told as a failed run.
    QTest::newRow("a silence longer than the silence timeout times out and ends the list")
        << "" << FakeRun().gives({"started\n"}).throws(ScriptTimedOut("judged.sh wrote nothing for 2 seconds"))
        << QStringList{"", "", "0", "2"} << "timed out" << "not run" << -1 << 0 << "judged.sh wrote nothing for 2 seconds"
        << "started"
        << started + QStringList{"run failed judged.sh: judged.sh wrote nothing for 2 seconds", "judged judged.sh: timed out"};
    QTest::newRow("a run longer than the timeout times out and ends the list")
        << "" << FakeRun().gives({"busy\n", "busy\n"}).throws(ScriptTimedOut("judged.sh did not end within 2 seconds"))
        << QStringList{"", "", "2", "0"} << "timed out" << "not run" << -1 << 0 << "judged.sh did not end within 2 seconds"
        << "busy"
        << started + QStringList{"run failed judged.sh: judged.sh did not end within 2 seconds", "judged judged.sh: timed out"};
    QTest::newRow("output the device could not keep whole is an error, shows what was kept, and ends the list")
        << "" << FakeRun().gives({"kept\n"}).throws(OutputCut("the spool of judged.sh on 10.1.1.7 is full")) << none
        << "error" << "not run" << -1 << 0 << "the spool of judged.sh on 10.1.1.7 is full" << "kept"
        << started + QStringList{"output cut judged.sh: kept (the spool of judged.sh on 10.1.1.7 is full)",
                                 "judged judged.sh: error"};
    QTest::newRow("any other failure of the run is an error, and ends the list")
        << "" << FakeRun().gives({"started\n"}).throws(SshError("Channel closed by 10.1.1.7")) << none << "error"
        << "not run" << -1 << 0 << "Channel closed by 10.1.1.7" << "started"
        << started + QStringList{"run failed judged.sh: Channel closed by 10.1.1.7", "judged judged.sh: error"};
}

void TestRunLogic::verdicts()
{
    QFETCH(QString, uploadFailure);
    QFETCH(FakeRun, run);
    QFETCH(QStringList, keys);
    QFETCH(QString, verdict);
    QFETCH(QString, next);
    QFETCH(int, exit);
    QFETCH(int, resumes);
    QFETCH(QString, reason);
    QFETCH(QString, lastLine);
    QFETCH(QStringList, said);

    FakeLink link;
    if (!uploadFailure.isEmpty())
        link.onPut(QStringLiteral("/up/judged.sh")).fails(uploadFailure);
    link.onRun(QStringLiteral("/up/judged.sh")) = run;
    link.onRun(QStringLiteral("/up/next.sh")).gives({"next\n"});
    ScriptRecord judged = record(QStringLiteral("judged.sh"), QStringLiteral("judged.txt"));
    judged.fail_pattern = keys.at(0);
    judged.pass_pattern = keys.at(1);
    judged.timeout_s = keys.at(2).toInt();
    judged.silence_timeout_s = keys.at(3).toInt();
    judged.limits = limits_of(QJsonDocument::fromJson(keys.value(4).toUtf8()).object());
    EventLog log;
    QTemporaryDir results;
    const QString tmp = results.filePath(QStringLiteral("tmp"));
    const QList<ScriptReport> outcome =
        RunEngine(link, log).run_scripts({judged, record(QStringLiteral("next.sh"), QStringLiteral("next.txt"))}, plainPlan(tmp));

    QCOMPARE(outcome.size(), 2);
    const ScriptReport &report = outcome.at(0);
    QCOMPARE(report.last_lines.value(report.last_lines.size() - 1), lastLine);
    QCOMPARE(report.started.isValid(), uploadFailure.isEmpty());
    if (report.started.isValid()) {
        QCOMPARE(report.started.timeSpec(), Qt::UTC);
        QVERIFY(report.ended >= report.started);
    }
    // Every chunk reached the watch, however the stream split the output.
    QCOMPARE(report.output_bytes, uploadFailure.isEmpty() ? qint64(run.chunks.join().size()) : 0);
    const bool ranToItsEnd = verdict == QLatin1String("pass") || verdict == QLatin1String("pass (marginal)")
        || verdict == QLatin1String("fail");
    QCOMPARE(report.result_file.isEmpty(), !ranToItsEnd);
    QCOMPARE(recordsIn(tmp + QStringLiteral("/10.1.1.7_judged.txt")), ranToItsEnd ? 1 : 0);
    QCOMPARE(log.lines().filter(QStringLiteral("judged.sh")), said);
    QCOMPARE(verdict_word(report.verdict), verdict);
    QCOMPARE(report.reason, reason);
    QCOMPARE(report.exit_status.value_or(-1), exit);
    QCOMPARE(report.resumes, resumes);

    // Its own bounds were set for its run and cleared after it, however the run ended.
    QStringList asked{QStringLiteral("put /job/judged.sh to /up/judged.sh within /up")};
    if (uploadFailure.isEmpty())
        asked << QStringLiteral("bounds %1 %2").arg(judged.timeout_s).arg(judged.silence_timeout_s)
              << QStringLiteral("run /up/judged.sh []") << QStringLiteral("bounds 0 0");
    QCOMPARE(link.calls().mid(0, asked.size()), asked);

    // A script that did not run to its end ends the list: the next one is not
    // even uploaded, and says why.
    const ScriptReport &after = outcome.at(1);
    QCOMPARE(verdict_word(after.verdict), next);
    const bool goesOn = next == QLatin1String("pass");
    QCOMPARE(link.calls().contains(QStringLiteral("put /job/next.sh to /up/next.sh within /up")), goesOn);
    QCOMPARE(after.reason, goesOn ? QString() : QStringLiteral("left out: judged.sh did not run to its end"));
    QCOMPARE(recordsIn(tmp + QStringLiteral("/10.1.1.7_next.txt")), goesOn ? 1 : 0);
    const ScriptCounts counts = ScriptCounts::of(outcome);
    QCOMPARE((QList<int>{counts.ran, counts.ended_early, counts.not_run}),
             goesOn ? (QList<int>{2, 0, 0}) : (QList<int>{0, 1, 1}));
}

void TestRunLogic::failedRecords_data()
{
    QTest::addColumn<QString>("resultName"); // of the first script; the second's is "next.txt"
    QTest::addColumn<bool>("folderIsAFile");
    QTest::addColumn<QString>("reason");     // a part of the first one's, which names the result folder too
    QTest::addColumn<int>("recordsFailed");

    QTest::newRow("a result name that gives no file") << "logs/" << false << "\"10.1.1.7_logs/\" names no file in " << 1;
    QTest::newRow("a result folder that cannot be made") << "out.txt" << true << "10.1.1.7_out.txt: " << 2;
}

// A script that ran to its end but whose record could not be written is told
// so after it ran, is an error for want of its result, and the list goes on.
void TestRunLogic::failedRecords()
{
    QFETCH(QString, resultName);
    QFETCH(bool, folderIsAFile);
    QFETCH(QString, reason);
    QFETCH(int, recordsFailed);

    QTemporaryDir results;
    const QString tmp = results.filePath(QStringLiteral("tmp"));
    if (folderIsAFile) {
        QFile blocker(tmp);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    FakeLink link;
    link.onRun(QStringLiteral("/up/one.sh")).gives({"fine\n"});
    EventLog log;
    const QList<ScriptReport> outcome = RunEngine(link, log).run_scripts(
        {record(QStringLiteral("one.sh"), resultName), record(QStringLiteral("next.sh"), QStringLiteral("next.txt"))},
        plainPlan(tmp));

    const QStringList told = log.lines().filter(QStringLiteral("one.sh"));
    QCOMPARE(told.size(), 7);
    QCOMPARE(told.at(4), QStringLiteral("ran one.sh: fine"));
    QVERIFY2(told.at(5).startsWith(QStringLiteral("no record one.sh: ")), qPrintable(told.at(5)));
    QVERIFY2(told.at(5).contains(reason), qPrintable(told.at(5)));
    QVERIFY2(told.at(5).contains(QDir::toNativeSeparators(tmp)), qPrintable(told.at(5)));
    QCOMPARE(told.at(6), QStringLiteral("judged one.sh: error"));
    QCOMPARE(outcome.at(0).verdict, Verdict::Error);
    QCOMPARE(outcome.at(0).reason, QStringLiteral("the result could not be written: ") + told.at(5).mid(18));
    QVERIFY(outcome.at(0).result_file.isEmpty());
    QCOMPARE(outcome.at(1).verdict, recordsFailed == 2 ? Verdict::Error : Verdict::Pass);
    QCOMPARE(outcome.at(1).result_file.isEmpty(), recordsFailed == 2);
    const ScriptCounts counts = ScriptCounts::of(outcome);
    QCOMPARE((QList<int>{counts.ran, counts.ended_early, counts.not_run, counts.records_failed}),
             (QList<int>{2, 0, 0, recordsFailed}));
}

void TestRunLogic::downloads_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("stopAtFirstFailure");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("gotten"); // the link's calls; R: the result folder
    QTest::addColumn<int>("failed");

    const auto get = [](const QString &name) {
        return QStringLiteral("get /down/%1 to R/10.1.1.7_%1 within R").arg(name);
    };
    QTest::newRow("the window's way: every name is tried")
        << QStringList{"a.txt", "missing.txt", "b.txt"} << false
        << QStringList{"downloaded a.txt as 10.1.1.7_a.txt",
                       "download failed missing.txt: Cannot open /down/missing.txt on 10.1.1.7: No such file",
                       "downloaded b.txt as 10.1.1.7_b.txt"}
        << QStringList{get("a.txt"), get("missing.txt"), get("b.txt")} << 1;
    QTest::newRow("the batch's way: the first failure ends the device's downloads")
        << QStringList{"a.txt", "missing.txt", "b.txt"} << true
        << QStringList{"downloaded a.txt as 10.1.1.7_a.txt",
                       "download failed missing.txt: Cannot open /down/missing.txt on 10.1.1.7: No such file"}
        << QStringList{get("a.txt"), get("missing.txt")} << 1;
    QTest::newRow("a download cut off halfway leaves nothing of what it wrote")
        << QStringList{"cut.txt", "a.txt"} << false
        << QStringList{"download failed cut.txt: Cannot read /down/cut.txt: the link went",
                       "downloaded a.txt as 10.1.1.7_a.txt"}
        << QStringList{get("cut.txt"), get("a.txt")} << 1;
    QTest::newRow("a name that gives no file fails without the device being asked, and the next is tried")
        << QStringList{"logs/", "a.txt"} << false
        << QStringList{"download failed logs/: \"logs/\" names no file to keep the copy in",
                       "downloaded a.txt as 10.1.1.7_a.txt"}
        << QStringList{get("a.txt")} << 1;
}

void TestRunLogic::downloads()
{
    QFETCH(QStringList, names);
    QFETCH(bool, stopAtFirstFailure);
    QFETCH(QStringList, events);
    QFETCH(QStringList, gotten);
    QFETCH(int, failed);

    FakeLink link;
    link.onGet(QStringLiteral("/down/a.txt")).gives("a.txt");
    link.onGet(QStringLiteral("/down/b.txt")).gives("b.txt");
    link.onGet(QStringLiteral("/down/cut.txt")).gives("the first half").fails("Cannot read /down/cut.txt: the link went");
    QTemporaryDir job;
    const QString resultFolder = job.filePath(QStringLiteral("result"));
    // A stale copy of the name that fails does not survive the failure.
    QVERIFY(QDir().mkpath(resultFolder));
    QFile stale(resultFolder + QStringLiteral("/10.1.1.7_missing.txt"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    EventLog log;
    DownloadPlan plan;
    plan.download_dir = kDownload;
    plan.names = names;
    plan.result_folder = resultFolder;
    plan.local_prefix = link.host() + QLatin1Char('_');
    plan.stop_at_first_failure = stopAtFirstFailure;
    QCOMPARE(RunEngine(link, log).fetch(plan), failed);
    QCOMPARE(log.lines(), events);
    QCOMPARE(link.calls().replaceInStrings(resultFolder, QStringLiteral("R")), gotten);
    QCOMPARE(QFile::exists(stale.fileName()), !names.contains(QStringLiteral("missing.txt")));
    QVERIFY(!QFile::exists(resultFolder + QStringLiteral("/10.1.1.7_cut.txt")));
    QFile copy(resultFolder + QStringLiteral("/10.1.1.7_a.txt"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("a.txt"));
}

QTEST_MAIN(TestRunLogic)
#include "tst_runlogic.moc"
