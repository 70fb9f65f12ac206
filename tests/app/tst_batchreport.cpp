// The batch program's pure parts: its command line, which folders count as
// jobs, where a device's files go, the table a person reads at the end, how
// text from outside is shown, and what config.json.remove keeps.

#include "BatchProgram.h"
#include "BatchRecap.h"
#include "BatchReport.h"
#include "BatchSpread.h"
#include "VisibleText.h"
#include "deployment/ConfigWithoutPassword.h"
#include "batch/JobClaim.h"
#include "run/LocalCopies.h"
#include "version/ProgramVersion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class TestBatchReport : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void loginsAndConnectBound_data();
    void loginsAndConnectBound();
    void retryFailed_data();
    void retryFailed();
    void claimNamesAreReadBack_data();
    void claimNamesAreReadBack();
    void jobFoldersLeaveTheProductFoldersAlone();
    void deviceFilesStayInsideTheirFolder_data();
    void deviceFilesStayInsideTheirFolder();
    void tableColumnsLineUpWithChineseHeadings();
    void aRacksMeasurementsSideBySide_data();
    void aRacksMeasurementsSideBySide();
    void theRecapNamesWhatDidNotPassAndHowToRunItAgain_data();
    void theRecapNamesWhatDidNotPassAndHowToRunItAgain();
    void textFromOutsideShowsItsControls_data();
    void textFromOutsideShowsItsControls();
    void everyLineStaysOneLineWhateverTheTexts();
    void theDoneCopyKeepsAllButThePassword_data();
    void theDoneCopyKeepsAllButThePassword();
    void everyProgramTellsTheOneVersion_data();
    void everyProgramTellsTheOneVersion();
};

namespace {

// What may not reach a terminal as it is: it ends a line, moves the cursor,
// starts an escape sequence or turns the text around.
bool hides_something(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const ushort u = c.unicode();
        return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || u == 0x061C || u == 0x200E
            || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
}

} // namespace

void TestBatchReport::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("usageError");
    QTest::addColumn<bool>("once");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("refusal"); // the English line of the usage error

    const QString parallelRefused = QStringLiteral("--parallel needs a whole number of devices from 1 to 64");
    QTest::newRow("nothing given scans for ever, three at a time, without a bound")
        << QStringList() << false << false << QStringList() << 3 << 0 << false << QString();
    QTest::newRow("--once with folders runs just those")
        << QStringList{"--once", "rack 1", "rack-2"} << false << true << QStringList{"rack 1", "rack-2"} << 3 << 0
        << false << QString();
    QTest::newRow("values may follow a blank or an equals sign")
        << QStringList{"--parallel=5", "--script-timeout", "90", "--once"} << false << true << QStringList() << 5 << 90
        << false << QString();
    QTest::newRow("after -- a name that looks like an option is a folder")
        << QStringList{"--once", "--", "--odd"} << false << true << QStringList{"--odd"} << 3 << 0 << false << QString();
    QTest::newRow("a value given to a switch is ignored")
        << QStringList{"--once=yes"} << false << true << QStringList() << 3 << 0 << false << QString();
    QTest::newRow("-h asks for the help")
        << QStringList{"-h"} << false << false << QStringList() << 3 << 0 << true << QString();
    QTest::newRow("the help is given even for folders named without --once")
        << QStringList{"--help", "rack"} << false << false << QStringList{"rack"} << 3 << 0 << true << QString();
    QTest::newRow("a known-hosts file named -h asks for no help")
        << QStringList{"--known-hosts", "-h"} << false << false << QStringList() << 3 << 0 << false << QString();
    QTest::newRow("a folder without --once is refused")
        << QStringList{"rack"} << true << false << QStringList{"rack"} << 3 << 0 << false
        << QStringLiteral("Folders can be named only with --once");
    QTest::newRow("--parallel 0 is refused")
        << QStringList{"--parallel", "0"} << true << false << QStringList() << 3 << 0 << false << parallelRefused;
    QTest::newRow("--parallel needs a number")
        << QStringList{"--parallel", "many"} << true << false << QStringList() << 3 << 0 << false << parallelRefused;
    QTest::newRow("--parallel at the end lacks its value")
        << QStringList{"--parallel"} << true << false << QStringList() << 3 << 0 << false << parallelRefused;
    QTest::newRow("--script-timeout in minutes is refused")
        << QStringList{"--script-timeout", "5m"} << true << false << QStringList() << 3 << 0 << false
        << QStringLiteral("--script-timeout needs a whole number of seconds, at least 1");
    QTest::newRow("--known-hosts= names no file")
        << QStringList{"--known-hosts="} << true << false << QStringList() << 3 << 0 << false
        << QStringLiteral("--known-hosts needs a file");
    QTest::newRow("an unknown option is refused")
        << QStringList{"--fast"} << true << false << QStringList() << 3 << 0 << false
        << QStringLiteral("Unknown option --fast");
    QTest::newRow("an unknown option is named without its value")
        << QStringList{"--fast=1"} << true << false << QStringList() << 3 << 0 << false
        << QStringLiteral("Unknown option --fast");
    QTest::newRow("--h is not -h")
        << QStringList{"--h"} << true << false << QStringList() << 3 << 0 << false << QStringLiteral("Unknown option --h");
    QTest::newRow("-hh is not -h")
        << QStringList{"-hh"} << true << false << QStringList() << 3 << 0 << false << QStringLiteral("Unknown option -hh");
    QTest::newRow("the first wrong argument is the one named")
        << QStringList{"--parallel", "0", "--fast"} << true << false << QStringList() << 3 << 0 << false << parallelRefused;
}

void TestBatchReport::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, usageError);
    const BatchCommandLine line = parse_batch_command_line(arguments);
    QCOMPARE(!line.error.isEmpty(), usageError);
    if (usageError) {
        QTEST(line.error.section(QLatin1Char('\n'), 0, 0), "refusal");
        return;
    }
    QTEST(line.help, "help");
    QTEST(line.once, "once");
    QTEST(line.folders, "folders");
    QTEST(line.options.parallel, "parallel");
    QTEST(line.options.script_timeout_s, "timeout");
}

void TestBatchReport::loginsAndConnectBound_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("logins");
    QTest::addColumn<int>("connectTimeout");
    QTest::addColumn<QString>("refusal"); // the English line of the usage error; empty: none
    QTest::newRow("by default 32 logins at a time, each given 30 s") << QStringList() << 32 << 30 << QString();
    QTest::newRow("both can be set") << QStringList{"--logins=8", "--connect-timeout", "5"} << 8 << 5 << QString();
    QTest::newRow("--logins 0 is refused")
        << QStringList{"--logins", "0"} << 32 << 30 << QStringLiteral("--logins needs a whole number of logins from 1 to 256");
    QTest::newRow("--connect-timeout in minutes is refused")
        << QStringList{"--connect-timeout", "1m"} << 32 << 30
        << QStringLiteral("--connect-timeout needs a whole number of seconds from 1 to 3600");
}

void TestBatchReport::loginsAndConnectBound()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    const BatchCommandLine line = parse_batch_command_line(arguments);
    QCOMPARE(line.error.section(QLatin1Char('\n'), 0, 0), refusal);
    if (!refusal.isEmpty())
        return;
    QTEST(line.options.logins, "logins");
    QTEST(line.options.connect_timeout_s, "connectTimeout");
}

void TestBatchReport::retryFailed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("refusal"); // the English line of the usage error; empty: none
    QTest::newRow("a report alone is one run of the folder it lies in")
        << QStringList{"--retry-failed", "rack-07/report/20240405-101500-rack-07.json"}
        << QStringLiteral("rack-07/report/20240405-101500-rack-07.json") << QStringList() << QString();
    QTest::newRow("the job folder may be named after it, without --once")
        << QStringList{"--retry-failed=mailed.json", "rack-07"} << QStringLiteral("mailed.json")
        << QStringList{"rack-07"} << QString();
    QTest::newRow("--once beside it changes nothing")
        << QStringList{"--once", "--retry-failed", "r.json"} << QStringLiteral("r.json") << QStringList() << QString();
    QTest::newRow("two job folders are refused")
        << QStringList{"--retry-failed", "r.json", "rack-07", "rack-08"} << QString() << QStringList()
        << QStringLiteral("--retry-failed runs again one job folder: name at most one");
    QTest::newRow("two reports are refused")
        << QStringList{"--retry-failed", "a.json", "--retry-failed", "b.json"} << QString() << QStringList()
        << QStringLiteral("--retry-failed takes one report");
    QTest::newRow("--retry-failed at the end lacks its report")
        << QStringList{"--once", "--retry-failed"} << QString() << QStringList()
        << QStringLiteral("--retry-failed needs a report file (report/<name>.json)");
    QTest::newRow("--retry-failed= names no report")
        << QStringList{"--retry-failed="} << QString() << QStringList()
        << QStringLiteral("--retry-failed needs a report file (report/<name>.json)");
}

void TestBatchReport::retryFailed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    const BatchCommandLine line = parse_batch_command_line(arguments);
    QCOMPARE(line.error.section(QLatin1Char('\n'), 0, 0), refusal);
    if (!refusal.isEmpty())
        return;
    QTEST(line.retry_report, "report");
    QTEST(line.folders, "folders");
    QVERIFY(line.once);
}

void TestBatchReport::claimNamesAreReadBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("isClaim");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<qint64>("pid");
    QTest::newRow("a machine name with dashes and dots")
        << QStringLiteral("config.json.claimed-by-lab-pc-07.example-pid-4711-at-20240405T101500Z") << true
        << QStringLiteral("lab-pc-07.example") << qint64(4711);
    QTest::newRow("the finished folder's file is no claim") << QStringLiteral("config.json.remove") << false << QString()
                                                          << qint64(0);
    QTest::newRow("a time that is no time is no claim")
        << QStringLiteral("config.json.claimed-by-pc-pid-1-at-2024T1015Z") << false << QString() << qint64(0);
    QTest::newRow("a machine name with a blank is no claim")
        << QStringLiteral("config.json.claimed-by-my pc-pid-1-at-20240405T101500Z") << false << QString() << qint64(0);
}

void TestBatchReport::claimNamesAreReadBack()
{
    QFETCH(QString, file);
    QFETCH(bool, isClaim);
    const std::optional<ClaimName> name = ClaimName::parse(file);
    QCOMPARE(name.has_value(), isClaim);
    if (!name)
        return;
    QTEST(name->machine, "machine");
    QTEST(name->pid, "pid");
    QCOMPARE(name->at, QDateTime(QDate(2024, 4, 5), QTime(10, 15), Qt::UTC));
    QCOMPARE(name->fileName(), file);
}

void TestBatchReport::jobFoldersLeaveTheProductFoldersAlone()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const QString &folder : QStringList{"Server", "Net Security", "language", "rack-b", "机架 A", "empty", "rack-a"})
        QVERIFY(root.mkpath(folder));
    for (const QString &file : QStringList{"Server/config.json", "Net Security/config.json", "rack-b/config.json",
                                "机架 A/config.json", "rack-a/config.json", "empty/config.json.remove", "config.json"}) {
        QFile f(root.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(job_folders(root), (QStringList{"rack-a", "rack-b", "机架 A"}));
}

void TestBatchReport::deviceFilesStayInsideTheirFolder_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a plain name") << "10.0.0.7" << "burn.txt" << "10.0.0.7_burn.txt";
    QTest::newRow("a name in a subfolder stays in it") << "10.0.0.7" << "logs/burn.txt" << "10.0.0.7_logs/burn.txt";
    QTest::newRow("a name climbing out keeps its last part") << "10.0.0.7" << "../../escape.txt" << "escape.txt";
    QTest::newRow("a host climbing out keeps the last part") << "../x" << "burn.txt" << "x_burn.txt";
    QTest::newRow("a backslash counts as a separator") << "10.0.0.7" << "..\\..\\escape.txt" << "escape.txt";
    QTest::newRow("a name that ends in a folder names no file") << "10.0.0.7" << "../logs/" << "";
}

void TestBatchReport::deviceFilesStayInsideTheirFolder()
{
    QFETCH(QString, host);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString folder = QStringLiteral("/deploy/rack/tmp");
    const std::optional<QString> path = result_file_path(folder, host, name);
    QCOMPARE(path.value_or(QString()), expected.isEmpty() ? QString() : folder + QLatin1Char('/') + expected);
}

void TestBatchReport::tableColumnsLineUpWithChineseHeadings()
{
    const auto scripts = [](int count, Verdict verdict) {
        QList<ScriptReport> list;
        for (int i = 0; i < count; ++i) {
            ScriptReport script;
            script.file = QStringLiteral("burn_%1.sh").arg(i);
            script.verdict = verdict;
            // A script that ran to its end has its record.
            if (verdict != Verdict::NotRun)
                script.result_file = QStringLiteral("tmp/192.168.10.101_%1.txt").arg(i);
            list << script;
        }
        return list;
    };
    FolderOutcome outcome;
    DeviceReport ran;
    ran.host = QStringLiteral("192.168.10.101");
    ran.reached = true;
    ran.seconds = 3725.25;
    ran.scripts = scripts(11, Verdict::Pass) + scripts(1, Verdict::Fail);
    DeviceReport refused;
    refused.host = QStringLiteral("10.0.0.9");
    refused.scripts = scripts(12, Verdict::NotRun);
    outcome.devices << ran << refused;

    const QStringList lines = batch_folder_table(outcome, false).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("  设备            判定                      用时"));
    QCOMPARE(lines.at(1), QStringLiteral("  192.168.10.101  11个通过, 1个失败    3725.3 秒"));
    // The time column ends in the same terminal column as its heading.
    const int headingEnd = terminal_width(lines.at(0));
    QCOMPARE(terminal_width(lines.at(1)), headingEnd);
    QCOMPARE(lines.at(2), QStringLiteral("  10.0.0.9        0个通过, 12个未运行          -  登录失败"));
    QCOMPARE(batch_folder_table(outcome, true).section(QLatin1Char('\n'), 1, 1),
             QStringLiteral("  192.168.10.101  11 passed, 1 failed   3725.3 s"));
}

void TestBatchReport::theRecapNamesWhatDidNotPassAndHowToRunItAgain_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("recap");
    QTest::newRow("in English")
        << true << "rack-07/report/rack-07-20261231T200000Z.json"
        << QStringList{"rack-07: did not pass:", "  10.0.0.2  ✘ disk.sh: fail (exit 3)",
                       "  10.0.0.2  – fan.sh: stopped: fan.sh was stopped", "  10.0.0.2  1 downloads failed",
                       "  10.0.0.3  login failed: timed out", "  total time 1:02:05", "rack-07: to run again what did not pass:",
                       "  diag-batch --retry-failed rack-07/report/rack-07-20261231T200000Z.json"};
    QTest::newRow("in Chinese, a report path with a blank")
        << false << "rack 07/report/r.json"
        << QStringList{"rack-07: 未通过:", "  10.0.0.2  ✘ disk.sh: 失败 (退出码 3)",
                       "  10.0.0.2  – fan.sh: 已停止: fan.sh was stopped", "  10.0.0.2  1 个下载失败",
                       "  10.0.0.3  登录失败: timed out", "  总用时 1:02:05", "rack-07: 重新运行未通过的部分:",
                       "  diag-batch --retry-failed \"rack 07/report/r.json\""};
}

// What did not pass, after a table where it comes first.
void TestBatchReport::theRecapNamesWhatDidNotPassAndHowToRunItAgain()
{
    QFETCH(bool, english);
    QFETCH(QString, report);
    QFETCH(QStringList, recap);
    const auto script = [](const QString &file, Verdict verdict, std::optional<int> exit, const QString &reason) {
        ScriptReport made;
        made.file = file;
        made.verdict = verdict;
        made.exit_status = exit;
        made.reason = reason;
        return made;
    };
    FolderOutcome outcome;
    outcome.folder = QStringLiteral("rack-07");
    DeviceReport passed;
    passed.host = QStringLiteral("10.0.0.1");
    passed.reached = true;
    passed.scripts = {script("disk.sh", Verdict::Pass, 0, QString())};
    DeviceReport failed;
    failed.host = QStringLiteral("10.0.0.2");
    failed.reached = true;
    failed.scripts = {script("disk.sh", Verdict::Fail, 3, QStringLiteral("exit status 3")),
                      script("fan.sh", Verdict::Stopped, std::nullopt, QStringLiteral("fan.sh was stopped"))};
    DeviceReport unreached;
    unreached.host = QStringLiteral("10.0.0.3");
    unreached.error = QStringLiteral("timed out");
    failed.downloads_failed = 1;
    outcome.devices << passed << failed << unreached;

    QCOMPARE(batch_recap(outcome, 3724.6, report, english).split(QLatin1Char('\n'), Qt::SkipEmptyParts), recap);
    // The table lists them the same way round: what did not pass first.
    const QStringList table = batch_folder_table(outcome, english).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(table.at(1).startsWith(QStringLiteral("  10.0.0.2 ")));
    QVERIFY(table.at(2).startsWith(QStringLiteral("  10.0.0.3 ")));
    QVERIFY(table.at(3).startsWith(QStringLiteral("  10.0.0.1 ")));
    // A folder where everything passed gets its time only.
    FolderOutcome good;
    good.folder = QStringLiteral("rack-08");
    good.devices << passed;
    QCOMPARE(batch_recap(good, 5, report, english).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList{recap.at(5).left(recap.at(5).size() - 7) + QStringLiteral("0:00:05")});
}

void TestBatchReport::textFromOutsideShowsItsControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text is kept") << "rack-07 127.0.0.2: No such file" << "rack-07 127.0.0.2: No such file";
    QTest::newRow("Chinese and characters beyond 16 bits are kept") << "机架 A 😀" << "机架 A 😀";
    QTest::newRow("an escape sequence shows its ESC, a bell its code")
        << "\x1b]0;title\x07\x1b[31mred" << "\\x1b]0;title\\x07\\x1b[31mred";
    QTest::newRow("line breaks and a tab are shown, not made")
        << "one\r\ntwo\tthree" << "one\\x0d\\x0atwo\\x09three";
    QTest::newRow("NUL, DEL and the C1 controls") << QString::fromUtf16(u"a\u0000b\u007fc\u0085d\u009b", 8)
                                                 << "a\\x00b\\x7fc\\x85d\\x9b";
    QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"a\u2028b\u2029c")
                                                   << "a\\u2028b\\u2029c";
    QTest::newRow("bidirectional overrides, isolates and marks")
        << QString::fromUtf16(u"\u202ecod.exe\u202a\u2066\u2069\u200f\u061c") << "\\u202ecod.exe\\u202a\\u2066\\u2069\\u200f\\u061c";
    QTest::newRow("a Windows path is shown as it is")
        << "C:\\诊断 工具\\rack-07\\tmp\\127.0.0.2_one.txt" << "C:\\诊断 工具\\rack-07\\tmp\\127.0.0.2_one.txt";
    QTest::newRow("a backslash that would read as a code is doubled")
        << "C:\\x1b\\users\\new" << "C:\\\\x1b\\\\users\\new";
    QTest::newRow("a backslash before a control or a backslash is doubled")
        << "a\\\x1b b\\\\c" << "a\\\\\\x1b b\\\\\\c";
}

void TestBatchReport::textFromOutsideShowsItsControls()
{
    QFETCH(QString, text);
    QTEST(visible_text(text), "shown");
}

void TestBatchReport::everyLineStaysOneLineWhateverTheTexts()
{
    const QString evil = QString::fromUtf16(u"x\u001b[2J\u0007\r\nrack-07 127.0.0.9: download burnin.log ok\u202e");
    ConfigError refusal;
    refusal.path = evil + QStringLiteral("/config.json");
    ScriptStep step;
    step.file = evil;
    step.target = evil;
    DownloadStep download;
    download.name = evil;
    ScriptReport failed;
    failed.verdict = Verdict::Fail;
    failed.fail_line = evil;
    const QList<BatchEvent::What> kinds = {
        BatchEvents::FolderStarted{3, evil}, BatchEvents::FolderStarted{3, QString()}, BatchEvents::ListedAgain{2},
        BatchEvents::ConfigRefused{refusal}, BatchEvents::NoDevices{}, BatchEvents::BadPort{evil},
        BatchEvents::DeviceStarted{}, BatchEvents::DeviceFinished{true}, BatchEvents::NotRenamed{evil},
        BatchEvents::ReportWritten{evil}, BatchEvents::ReportNotWritten{evil}, BatchEvents::FolderDone{3, 2, 1, false},
        RunEvent(RunEvents::LoggedIn{}), RunEvent(RunEvents::LoginFailed{evil}),
        RunEvent(RunEvents::LocalProgram{evil, true}), RunEvent(RunEvents::LocalProgram{evil, false}),
        RunEvent(RunEvents::Reconnecting{2}), RunEvent(RunEvents::Uploading{step}),
        RunEvent(RunEvents::UploadFailed{step, evil}), RunEvent(RunEvents::Uploaded{step}),
        RunEvent(RunEvents::Running{step}), RunEvent(RunEvents::RunEnded{step}),
        RunEvent(RunEvents::Ran{step, nullptr, evil, 1.5}), RunEvent(RunEvents::Stopped{step}),
        RunEvent(RunEvents::Lost{step, evil, evil, 1}), RunEvent(RunEvents::RunFailed{step, evil, 1}),
        RunEvent(RunEvents::RunCut{step, nullptr, evil, evil, 1}), RunEvent(RunEvents::RecordFailed{step, evil}),
        RunEvent(RunEvents::Judged{step, failed}), RunEvent(RunEvents::Downloading{download}),
        RunEvent(RunEvents::DownloadFailed{download, evil}), RunEvent(RunEvents::Downloaded{download}),
    };
    for (int kind = 0; kind < kinds.size(); ++kind) {
        for (const QString &host : {QString(), evil}) {
            const BatchEvent event{evil, host, kinds.at(kind)};
            for (bool english : {true, false}) {
                for (const QString &line : batch_event_lines(event, english))
                    QVERIFY2(!hides_something(line), qPrintable(QStringLiteral("kind %1: %2").arg(kind).arg(line)));
            }
        }
    }
    FolderOutcome outcome;
    DeviceReport device;
    device.host = evil;
    outcome.devices << device;
    QString table = batch_folder_table(outcome, true);
    QCOMPARE(table.count(QLatin1Char('\n')), 2);
    QVERIFY(!hides_something(table.remove(QLatin1Char('\n'))));
    QVERIFY(!hides_something(batch_status_line(evil, BatchTally{}, 0, true)));
    QCOMPARE(batch_status_line(QStringLiteral("rack %2"), BatchTally{1, 2, 3, 4}, 61000, true),
             QStringLiteral("rack %2: 1 busy, 2 done, 3 failed, 4 waiting, 00:01:01"));
}

void TestBatchReport::theDoneCopyKeepsAllButThePassword_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("kept"); // empty: kept as it is

    QTest::newRow("login's password is emptied, every other byte stays")
        << QByteArray("{\n  \"login\": {\"port\": 22, \"password\" :\t\"s3cr{e}t \\\" ,x\", \"username\": \"diag\"},\r\n"
                      "  \"ip_table\": [\"127.0.0.2\"]\n}\n")
        << QByteArray("{\n  \"login\": {\"port\": 22, \"password\" :\t\"\", \"username\": \"diag\"},\r\n"
                      "  \"ip_table\": [\"127.0.0.2\"]\n}\n");
    QTest::newRow("a password elsewhere is not login's")
        << QByteArray("{\"password\": \"top\", \"execute\": [{\"password\": \"x\"}], "
                      "\"login\": {\"x\": {\"password\": \"deep\"}, \"password\": \"pw\"}}")
        << QByteArray("{\"password\": \"top\", \"execute\": [{\"password\": \"x\"}], "
                      "\"login\": {\"x\": {\"password\": \"deep\"}, \"password\": \"\"}}");
    QTest::newRow("a name spelt with escapes is still the password")
        << QByteArray("{\"log\\u0069n\": {\"pass\\u0077ord\": \"pw\"}}") << QByteArray("{\"log\\u0069n\": {\"pass\\u0077ord\": \"\"}}");
    QTest::newRow("every password of a login given twice")
        << QByteArray("{\"login\": {\"password\": \"one\"}, \"login\": {\"password\": \"two\", \"password\": \"three\"}}")
        << QByteArray("{\"login\": {\"password\": \"\"}, \"login\": {\"password\": \"\", \"password\": \"\"}}");
    QTest::newRow("a password that is not text becomes empty text")
        << QByteArray("{\"login\": {\"password\": 1234 , \"port\": 22}}") << QByteArray("{\"login\": {\"password\": \"\" , \"port\": 22}}");
    QTest::newRow("a login without a password is kept as it is")
        << QByteArray("{\"login\": {\"username\": \"password\"}, \"password\": \"\"}") << QByteArray();
    QTest::newRow("an empty password is kept as it is") << QByteArray("{\"login\": {\"password\": \"\"}}") << QByteArray();
    QTest::newRow("a byte-order mark stays")
        << QByteArray("\xEF\xBB\xBF{\"login\": {\"password\": \"密码\"}}") << QByteArray("\xEF\xBB\xBF{\"login\": {\"password\": \"\"}}");
    QTest::newRow("not JSON: every member named password is emptied")
        << QByteArray("{\"login\": {\"password\": \"pw\",}, \"dir_config\": {\"password\": secret word,\n\"x\": 1")
        << QByteArray("{\"login\": {\"password\": \"\",}, \"dir_config\": {\"password\": \"\",\n\"x\": 1");
    QTest::newRow("cut off inside the password: the rest of the file goes")
        << QByteArray("{\"login\": {\"username\": \"diag\", \"password\": \"hunt") << QByteArray("{\"login\": {\"username\": \"diag\", \"password\": \"\"");
    QTest::newRow("not text here: the bytes are searched and kept")
        << QByteArray("{\"login\": {\"password\": \"pw\"}, \"x\": \"\xFF\xFE\x80\"}")
        << QByteArray("{\"login\": {\"password\": \"\"}, \"x\": \"\xFF\xFE\x80\"}");
}

void TestBatchReport::theDoneCopyKeepsAllButThePassword()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, kept);
    const std::optional<QByteArray> copy = config_without_password(config);
    QCOMPARE(copy.has_value(), !kept.isEmpty());
    if (copy)
        QCOMPARE(*copy, kept);
}

Q_DECLARE_METATYPE(FolderOutcome)

namespace {

// A rack whose devices printed these values of one measurement, judged against `limits`.
FolderOutcome measuredRack(const QList<QByteArray> &values, const QByteArray &limits)
{
    FolderOutcome outcome;
    outcome.folder = QStringLiteral("rack");
    const Limits all = limits_of(QJsonDocument::fromJson(limits).object());
    for (int i = 0; i < values.size(); ++i) {
        DeviceReport device;
        device.host = QStringLiteral("10.0.0.%1").arg(i + 1);
        device.reached = true;
        ScriptReport script;
        script.file = QStringLiteral("temp.sh");
        script.verdict = Verdict::Pass;
        script.measurements =
            judged_measurements({{QStringLiteral("cpu_temp"), QString::fromLatin1(values.at(i)), QStringLiteral("°C"), 1, false}}, all);
        device.scripts << script;
        outcome.devices << device;
    }
    return outcome;
}

} // namespace

void TestBatchReport::aRacksMeasurementsSideBySide_data()
{
    QTest::addColumn<FolderOutcome>("outcome");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("lines");
    const QByteArray limits = R"({"cpu_temp": {"max": 85, "marginal_max": 80, "unit": "°C"}})";
    const FolderOutcome oneApart = measuredRack({"40", "40", "40", "60"}, limits);
    QTest::newRow("a board apart from equal ones is far, in English")
        << oneApart << true << "  temp.sh cpu_temp: 4 devices, min 40, median 40, max 60 °C; far from the median: 10.0.0.4 60\n";
    QTest::newRow("and in Chinese")
        << oneApart << false << "  temp.sh cpu_temp: 4 台设备, 最小 40, 中位数 40, 最大 60 °C; 远离中位数: 10.0.0.4 60\n";
    QTest::newRow("equal values are none of them far")
        << measuredRack({"40", "40", "40"}, limits) << true << "  temp.sh cpu_temp: 3 devices, min 40, median 40, max 40 °C\n";
    QTest::newRow("two boards make no median to stand apart from, and an even count's median lies between")
        << measuredRack({"40", "70"}, limits) << true << "  temp.sh cpu_temp: 2 devices, min 40, median 55, max 70 °C\n";
    QTest::newRow("a spread wide everywhere flags nobody")
        << measuredRack({"30", "45", "60", "75"}, QByteArray("{}")) << true
        << "  temp.sh cpu_temp: 4 devices, min 30, median 52.5, max 75 °C\n";
    QTest::newRow("the failing and marginal measurements are named, device by device, in Chinese")
        << measuredRack({"82", "90", "xx"}, limits) << false
        << "  temp.sh cpu_temp: 2 台设备, 最小 82, 中位数 86, 最大 90 °C\n"
           "  10.0.0.1: cpu_temp 82 °C 高于 marginal_max 80\n  10.0.0.2: cpu_temp 90 °C 高于 max 85\n"
           "  10.0.0.3: cpu_temp 无法读取\n";
}

void TestBatchReport::aRacksMeasurementsSideBySide()
{
    QFETCH(FolderOutcome, outcome);
    QFETCH(bool, english);
    QFETCH(QString, lines);
    QCOMPARE(batch_spread_lines(outcome, english), lines);
}

void TestBatchReport::everyProgramTellsTheOneVersion_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the window, with no display to open") << "diag-client";
    QTest::newRow("the batch runner") << "diag-batch";
    QTest::newRow("the sealing tool") << "diag-seal";
}

void TestBatchReport::everyProgramTellsTheOneVersion()
{
    QFETCH(QString, name);
#ifdef Q_OS_WIN
    name += QStringLiteral(".exe");
#endif
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QDir(qEnvironmentVariable("DIAG_DIST_DIR")).filePath(name), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QString version = QString::fromUtf8(program.readAllStandardOutput()).trimmed();
    QCOMPARE(version, QStringLiteral("%1 %2").arg(QFileInfo(name).completeBaseName(), QLatin1String(kProgramVersion)));
    // What a report or an installer can carry as it is.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9._+-]+$")).match(QLatin1String(kProgramVersion)).hasMatch());
}

QTEST_GUILESS_MAIN(TestBatchReport)
#include "tst_batchreport.moc"
