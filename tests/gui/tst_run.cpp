// Whole diagnostic runs against a real OpenSSH device on loopback: the lines in
// the pane, the result files, the downloads and their bound, the local programs,
// every way a step fails, the run information as scripts receive it, and a
// window that keeps working while a script runs, its status bar telling how far
// it got.

#include "FixtureDeployment.h"
#include "LinuxSide.h"
#include "LoopbackListener.h"
#include "MessageBoxCatcher.h"
#include "RunFixture.h"
#include "RunProgress.h"
#include "remote/RunInfo.h"
#include "remote/ShellQuote.h"
#include "ssh/SSHclient.h"
#include "SmallDisk.h"
#include "TestDevice.h"
#include "WindowState.h"
#include "myUI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

namespace {

// Puts a local program into `folder` of the deployment that records its arguments
// in args.txt of the folder it is given, and returns its name for config.json.
// Linux gets a shell script without its execute bit; Windows a program, as its
// shell start facility runs no .sh file.
QString installRecorder(const FixtureDeployment &deployment, const QString &folder, const QString &baseName)
{
#ifdef Q_OS_WIN
    const QString name = baseName + QStringLiteral(".exe");
    const QString target = deployment.path(folder + QLatin1Char('/') + name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    if (!QFile::copy(localViewOf(QStringLiteral(DIAG_RECORD_ARGS)), target))
        qFatal("cannot copy the argument recorder to %s", qPrintable(target));
#else
    const QString name = baseName + QStringLiteral(".sh");
    deployment.writeFile(folder + QLatin1Char('/') + name,
                         "printf '%s\\n' \"$#\" \"$1\" > \"$1/args.txt.part\" && mv \"$1/args.txt.part\" \"$1/args.txt\"\n");
#endif
    return name;
}

} // namespace

class TestRun : public QObject, public RunFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void threeScriptsRunInOrder();
    void uploadFailureSkipsTheRest();
    void runFailureSkipsTheRest();
    void uploadCutByAFullDiskRunsNothing();
    void aFullUploadFolderCutsOnlyASpooledOutput_data();
    void aFullUploadFolderCutsOnlyASpooledOutput();
    void failedRemovalHasItsOwnLineAndKeepsTheResult();
    void aScriptInASubfolderRunsWhereItWasUploaded();
    void aHashInTheArgumentsCancelsNothing();
    void runWithoutConfigurationEndsAfterLogin();
    void emptyScriptListStillDownloadsAndFinishes();
    void downloadList_data();
    void downloadList();
    void hugeDownloadIsKeptButNotShown();
    void downloadOverTheLimitFailsWithItsReason();
    void downloadProgressFollowsItsStep();
    void failedLoginLeavesTheForm();
    void aSilentLoginIsAbandonedAtOnce_data();
    void aSilentLoginIsAbandonedAtOnce();
    void integrityFailureOfTheSecondScriptEndsTheProgram();
    void localProgramsGetTheProductFolder_data();
    void localProgramsGetTheProductFolder();
    void scriptsReceiveTheirArguments_data();
    void scriptsReceiveTheirArguments();
    void runInformationSurvivesTheRemoteShell();
    void missingResultFolderIsCreated();
    void unwritableResultFileIsReportedAndTheRunGoesOn();
    void hugeOutputIsCutInThePaneButKeptInTheFile();
    void windowKeepsWorkingDuringALongScript();
    void closingDuringAScriptLetsTheRunFinish();
    void quittingDuringAScriptWaitsForTheRun();

};

void TestRun::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(startDevice(), qPrintable(_device.errorString()));
}

void TestRun::cleanupTestCase()
{
    _device.stop();
}

void TestRun::init()
{
    setUpRun();
}

void TestRun::cleanup()
{
    tearDownRun();
}

void TestRun::threeScriptsRunInOrder()
{
    configure({{script("one.sh", "--first", "one.txt"), "echo \"one $3\"\necho 'to stderr' >&2\n"},
               {script("two.sh", "", "two.txt"), "printf 'line a\\nline b\\n'\n"},
               {script("three.sh", "x y", "three.txt"), "echo \"three $3 $4\"; echo made > \"$(dirname \"$0\")/report.txt\"\n"}},
              QStringLiteral("report.txt"));
    auto ui = makeFilledUi();
    MessageBoxCatcher boxes;
    runAndWait(*ui, &boxes);
    QVERIFY(boxes.boxes.isEmpty());

    const QString dir = remoteDir();
    const QString server = QDir::toNativeSeparators(_deployment->path(QStringLiteral("Server")));
    const QStringList expected{
        QString(66, QLatin1Char('#')),
        QStringLiteral("Base info ") + ui->run_information(),
        QStringLiteral("Connection 127.0.0.1:%1 success").arg(_device.port()),
        QStringLiteral("127.0.0.1 Upload %1 success").arg(QDir::toNativeSeparators(server + "/one.sh")),
        QStringLiteral("127.0.0.1 Start Run %1/one.sh").arg(dir),
        QStringLiteral("127.0.0.1"), QStringLiteral("stdout"), QStringLiteral("one --first"), QStringLiteral("to stderr"),
        QStringLiteral("127.0.0.1 run one.sh success"),
        QStringLiteral("✔ verdict: pass"),
        QStringLiteral("127.0.0.1 Upload %1 success").arg(QDir::toNativeSeparators(server + "/two.sh")),
        QStringLiteral("127.0.0.1 Start Run %1/two.sh").arg(dir),
        QStringLiteral("127.0.0.1"), QStringLiteral("stdout"), QStringLiteral("line a"), QStringLiteral("line b"),
        QStringLiteral("127.0.0.1 run two.sh success"),
        QStringLiteral("✔ verdict: pass"),
        QStringLiteral("127.0.0.1 Upload %1 success").arg(QDir::toNativeSeparators(server + "/three.sh")),
        QStringLiteral("127.0.0.1 Start Run %1/three.sh").arg(dir),
        QStringLiteral("127.0.0.1"), QStringLiteral("stdout"), QStringLiteral("three x y"),
        QStringLiteral("127.0.0.1 run three.sh success"),
        QStringLiteral("✔ verdict: pass"),
        QStringLiteral("made"),
        QStringLiteral("✔ PASS"),
        QStringLiteral("3 passed"),
    };
    // The last line says where the run's report is.
    const QStringList first = paneLines(*ui);
    QCOMPARE(first.mid(0, first.size() - 1), expected);
    QCOMPARE(first.last(), QStringLiteral("Report: ") + QDir::toNativeSeparators(ui->report_page()));
    QVERIFY(onOutputPage(*ui));

    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt")),
             nativeLines("stdout\none --first\nto stderrstderr\n"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_two.txt")),
             nativeLines("stdout\nline a\nline bstderr\n"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/result/report.txt")), QByteArray("made\n"));
    // Scripts are removed from the device after their run.
    QVERIFY(!QFileInfo::exists(dir + "/one.sh"));
    QVERIFY(!QFileInfo::exists(dir + "/three.sh"));

    // A second run appends a second record and its lines below the first run's.
    runAndWait(*ui);
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_two.txt")),
             nativeLines("stdout\nline a\nline bstderr\nstdout\nline a\nline bstderr\n"));
    const QStringList second = paneLines(*ui).mid(first.size());
    QCOMPARE(second.mid(0, second.size() - 1), expected);
    QCOMPARE(second.last(), QStringLiteral("Report: ") + QDir::toNativeSeparators(ui->report_page()));

    QCOMPARE(secretsFound(ui->text->toPlainText().toUtf8()), QByteArray());
    for (const QString &folder : {QStringLiteral("Server/tmp"), QStringLiteral("Server/result")}) {
        for (const QString &name : QDir(_deployment->path(folder)).entryList(QDir::Files))
            QCOMPARE(secretsFound(_deployment->readFile(folder + QLatin1Char('/') + name)), QByteArray());
    }
}

void TestRun::uploadFailureSkipsTheRest()
{
    const QString finish = installRecorder(*_deployment, QStringLiteral("Server"), QStringLiteral("finish"));
    configure({{script("one.sh", "", "one.txt"), "echo one\n"},
               {script("sub/two.sh", "", "two.txt"), "echo two\n"}, // no such folder on the device
               {script("three.sh", "", "three.txt"), "echo three\n"}},
              QStringLiteral("gone.txt"), QJsonObject{{"finish", QJsonArray{finish}}});
    auto ui = makeFilledUi();
    runAndWait(*ui);

    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    const QString server = QDir::toNativeSeparators(_deployment->path(QStringLiteral("Server")));
    QVERIFY(lines.contains(QStringLiteral("127.0.0.1 run one.sh success")));
    const int failed = lines.indexOf(QStringLiteral("127.0.0.1 Upload %1 failed").arg(QDir::toNativeSeparators(server + "/sub/two.sh")));
    QVERIFY(failed > 0);
    // The failure's reason follows it, in the server's own words.
    QCOMPARE(lines.value(failed + 1),
             QStringLiteral("Reason: Cannot create %1/sub/two.sh on 127.0.0.1: No such file (SFTP no such file)").arg(remoteDir()));
    QCOMPARE(lines.value(failed + 2), QStringLiteral("– verdict: error"));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("three")));
    QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("127.0.0.1:下载%1/gone.txt失败,文件不存在").arg(remoteDir()));
    QCOMPARE(lines.at(lines.size() - 2),
             QStringLiteral("Reason: Cannot open %1/gone.txt on 127.0.0.1: No such file (SFTP no such file)").arg(remoteDir()));
    QCOMPARE(lines.last(), QStringLiteral("Run local shell") + finish);
    QCOMPARE(recap.value(recap.size() - 2), QStringLiteral("1 passed, 1 error, 1 not run"));
    QVERIFY(QFileInfo::exists(resultFile(QStringLiteral("one.txt"))));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("two.txt"))));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("three.txt"))));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(_deployment->path(QStringLiteral("Server/args.txt"))), 10000);
}

void TestRun::runFailureSkipsTheRest()
{
    // Killing its own session drops the connection under the running script,
    // which then ends with it when scripts are attached to their session.
    _deployment->setReconnectSeconds(0);
    configure({{script("one.sh", "", "one.txt"), "echo one\nkill -9 $(ps -o ppid= -p $PPID)\nsleep 5\n"},
               {script("two.sh", "", "two.txt"), "echo two\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("127.0.0.1 run %1/one.sh failed").arg(remoteDir()));
    // What it wrote before the link went is shown.
    QCOMPARE(lines.at(lines.size() - 4), QStringLiteral("one"));
    const QString reason = lines.at(lines.size() - 2);
    QVERIFY2(reason.startsWith(QStringLiteral("Reason: ")) && reason.contains(QStringLiteral("127.0.0.1")),
             qPrintable(reason));
    QCOMPARE(lines.last(), QStringLiteral("– verdict: error"));
    QCOMPARE(recap.value(recap.size() - 2), QStringLiteral("0 passed, 1 error, 1 not run"));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("one.txt"))));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("two.sh")));
}

// The device's disk runs full during the second upload: that upload fails
// and says the folder is full, the part written is gone again, and nothing
// of it or after it runs.
void TestRun::uploadCutByAFullDiskRunsNothing()
{
    SmallDisk disk(_device, 512);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.errorString()));
    const QString ran = remoteDir() + QStringLiteral("/big-ran");
    configure({{script("one.sh", "", "one.txt"), "echo one\n"},
               {script("big.sh", "", "big.txt"), "touch " + ran.toUtf8() + "\n#" + QByteArray(3 << 20, 'x') + "\n"},
               {script("three.sh", "", "three.txt"), "echo three\n"}},
              QString(),
              QJsonObject{{"dir_config", QJsonObject{{"upload_dir", disk.path()}, {"download_dir", remoteDir()},
                                                     {"download_file", ""}}}});
    auto ui = makeFilledUi();
    runAndWait(*ui);

    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    const QString big = QDir::toNativeSeparators(_deployment->path(QStringLiteral("Server/big.sh")));
    QVERIFY(lines.contains(QStringLiteral("127.0.0.1 run one.sh success")));
    QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("127.0.0.1 Upload %1 failed").arg(big));
    QCOMPARE(lines.at(lines.size() - 2),
             QStringLiteral("Reason: Cannot write %1/big.sh on 127.0.0.1: the device's upload folder is full "
                            "(Failure (SFTP failure))")
                 .arg(disk.path()));
    QCOMPARE(lines.last(), QStringLiteral("– verdict: error"));
    QCOMPARE(recap.value(recap.size() - 2), QStringLiteral("1 passed, 1 error, 1 not run"));
    QVERIFY(!ui->text->toPlainText().contains(QStringLiteral("Start Run %1/big.sh").arg(disk.path())));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("three")));
    QVERIFY(_device.run(QStringLiteral("test ! -e %1").arg(bashQuoted(ran))) == 0);
    QCOMPARE(disk.listing(), QString());
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("big.txt"))));
}

void TestRun::aFullUploadFolderCutsOnlyASpooledOutput_data()
{
    QTest::addColumn<int>("reconnectSeconds");
    QTest::newRow("detached: the spool is cut, and the run fails with what came") << 900;
    QTest::newRow("attached: nothing is spooled, and the run keeps all of it") << 0;
}

// A script writes 1 MiB of numbered lines while its upload folder holds
// 256 KiB. Detached, its output goes through a spool there: the run fails
// with its reason, what the spool took is shown, no record is written, and
// nothing of the run is left in the folder.
void TestRun::aFullUploadFolderCutsOnlyASpooledOutput()
{
    QFETCH(int, reconnectSeconds);
    SmallDisk disk(_device, 256);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.errorString()));
    _deployment->setReconnectSeconds(reconnectSeconds);
    const int count = 87382; // lines of 12 bytes: "line-000001\n"
    configure({{script("full.sh", "", "full.txt"), "seq -f 'line-%06g' 1 " + QByteArray::number(count) + "\n"},
               {script("next.sh", "", "next.txt"), "echo next\n"}},
              QString(),
              QJsonObject{{"dir_config", QJsonObject{{"upload_dir", disk.path()}, {"download_dir", remoteDir()},
                                                     {"download_file", ""}}}});
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const QStringList lines = splitAtRecap(paneLines(*ui)).steps;

    QByteArray whole;
    for (int i = 1; i <= count; ++i)
        whole += QStringLiteral("line-%1\n").arg(i, 6, 10, QLatin1Char('0')).toLatin1();
    if (reconnectSeconds == 0) {
        QVERIFY2(lines.contains(QStringLiteral("127.0.0.1 run full.sh success")), qPrintable(lines.join('\n')));
        QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_full.txt")),
                 nativeLines("stdout\n" + whole.chopped(1) + "stderr\n"));
        return;
    }
    const int failed = lines.indexOf(QStringLiteral("127.0.0.1 run %1/full.sh failed").arg(disk.path()));
    QVERIFY2(failed > 2, qPrintable(lines.join('\n')));
    const QRegularExpression reason(QStringLiteral("^Reason: the device's upload folder is full; "
                                                   "the output was cut at (\\d+) bytes$"));
    const QRegularExpressionMatch said = reason.match(lines.value(failed + 1));
    QVERIFY2(said.hasMatch(), qPrintable(lines.value(failed + 1)));
    const int cutAt = said.captured(1).toInt();
    QVERIFY2(cutAt > 0 && cutAt < 256 * 1024, qPrintable(said.captured(1)));
    // What came is shown up to the cut: the pane's last line of it ends there.
    QVERIFY(lines.contains(QStringLiteral("line-000001")));
    const QString last = lines.at(failed - 1);
    QVERIFY2(whole.left(cutAt).trimmed().endsWith(last.toLatin1()), qPrintable(last));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("full.txt"))));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("next")));
    QTRY_COMPARE_WITH_TIMEOUT(disk.listing(), QString(), 5000);
}

// The script turns its own path into a folder: it cannot be removed, which
// has a line of its own, while its output is shown and recorded as always.
void TestRun::failedRemovalHasItsOwnLineAndKeepsTheResult()
{
    configure({{script("one.sh", "", "one.txt"), "echo one\nrm -f \"$0\"; mkdir \"$0\"\necho done >&2\n"},
               {script("two.sh", "", "two.txt"), "echo two\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);

    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    const QString target = remoteDir() + QStringLiteral("/one.sh");
    QDir(_device.devicePath(target)).removeRecursively();
    const int removal = lines.indexOf(QRegularExpression(
        QStringLiteral("^127\\.0\\.0\\.1 Remove %1 failed: .*%1.*$").arg(QRegularExpression::escape(target))));
    QVERIFY2(removal > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.at(removal - 1), QStringLiteral("done"));
    QCOMPARE(lines.at(removal + 1), QStringLiteral("127.0.0.1 run one.sh success"));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("127.0.0.1 run two.sh success"));
    QCOMPARE(recap.value(1), QStringLiteral("2 passed"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt")),
             nativeLines("stdout\none\ndonestderr\n"));
}

// "sub/x.sh" goes to <upload folder>/sub/x.sh, and that is the file run and
// removed: not a stale x.sh that stands in the upload folder itself.
void TestRun::aScriptInASubfolderRunsWhereItWasUploaded()
{
    QVERIFY(QDir().mkpath(_remote->path() + QStringLiteral("/sub")));
    QFile stale(_remote->path() + QStringLiteral("/x.sh"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("echo STALE\n");
    stale.close();
    configure({{script("sub/x.sh", "", "x.txt"), "echo REAL\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);

    const QStringList lines = paneLines(*ui);
    QVERIFY2(lines.contains(QStringLiteral("REAL")), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!ui->text->toPlainText().contains(QStringLiteral("STALE")));
    QVERIFY(lines.contains(QStringLiteral("127.0.0.1 run sub/x.sh success")));
    QVERIFY(!QFileInfo::exists(_remote->path() + QStringLiteral("/sub/x.sh")));
    QVERIFY(QFileInfo::exists(stale.fileName()));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_x.txt")), nativeLines("stdout\nREALstderr\n"));
}

// A script's own arguments are shell words: a "#" among them comments out the
// rest of them, never how its output is taken.
void TestRun::aHashInTheArgumentsCancelsNothing()
{
    configure({{script("slot.sh", "--slot #3", "slot.txt"), "echo \"mine: $3 ($#)\"\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);

    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    QVERIFY2(lines.contains(QStringLiteral("mine: --slot (3)")), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!ui->text->toPlainText().contains(QStringLiteral("Remove")));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("127.0.0.1 run slot.sh success"));
    QCOMPARE(recap.value(1), QStringLiteral("1 passed"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_slot.txt")),
             nativeLines("stdout\nmine: --slot (3)stderr\n"));
}

void TestRun::runWithoutConfigurationEndsAfterLogin()
{
    configure({});
    auto ui = makeFilledUi();
    _deployment->writeConfig(QStringLiteral("Net Security"), "{ broken");
    {
        MessageBoxCatcher boxes;
        ui->cbb_product->setCurrentIndex(1);
    }
    QVERIFY(!ui->config());
    ui->ip_qle->setText(_device.host());
    ui->port_qle->setText(QString::number(_device.port()));
    ui->name_qle->setText(_device.user());
    ui->passwd_qle->setText(_device.password());
    ui->sn_qle->setText(QStringLiteral("SN"));
    runAndWait(*ui);
    QCOMPARE(paneLines(*ui).size(), 3);
    QCOMPARE(paneLines(*ui).last(), QStringLiteral("Connection 127.0.0.1:%1 success").arg(_device.port()));
}

void TestRun::emptyScriptListStillDownloadsAndFinishes()
{
    const QString start = installRecorder(*_deployment, QStringLiteral("Server"), QStringLiteral("start"));
    const QString end = installRecorder(*_deployment, QStringLiteral("Server"), QStringLiteral("end"));
    configure({}, QStringLiteral("here.txt"), QJsonObject{{"start", QJsonArray{start}}, {"finish", QJsonArray{end}}});
    QFile here(_remote->path() + QStringLiteral("/here.txt"));
    QVERIFY(here.open(QIODevice::WriteOnly));
    here.write("fetched text\n");
    here.close();
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const QStringList lines = paneLines(*ui);
    QCOMPARE(lines.mid(3), (QStringList{QStringLiteral("Run local shell") + start, QStringLiteral("fetched text"),
                                        QStringLiteral("Run local shell") + end}));
}

void TestRun::downloadList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("lines"); // %1: the download folder
    QTest::newRow("an empty list fetches nothing") << QString() << QStringList();
    QTest::newRow("a blank after a comma belongs to the next name")
        << QStringLiteral("a.txt, b.txt")
        << QStringList{QStringLiteral("A"), QStringLiteral("127.0.0.1:下载%1/ b.txt失败,文件不存在"),
                       QStringLiteral("Reason: Cannot open %1/ b.txt on 127.0.0.1: No such file (SFTP no such file)")};
    QTest::newRow("a trailing comma tries an empty name")
        << QStringLiteral("a.txt,")
        << QStringList{QStringLiteral("A"), QStringLiteral("127.0.0.1:下载%1/失败,文件不存在"),
                       QStringLiteral("Reason: \"\" names no file to keep the copy in")};
    QTest::newRow("a missing file fails and the next is still fetched")
        << QStringLiteral("missing.txt,b.txt")
        << QStringList{QStringLiteral("127.0.0.1:下载%1/missing.txt失败,文件不存在"),
                       QStringLiteral("Reason: Cannot open %1/missing.txt on 127.0.0.1: No such file (SFTP no such file)"),
                       QStringLiteral("B")};
    QTest::newRow("a name leaving the result folder is stored inside it")
        << QStringLiteral("x/../a.txt") << QStringList{QStringLiteral("A")};
}

void TestRun::downloadList()
{
    QFETCH(QString, list);
    QFETCH(QStringList, lines);
    configure({}, list);
    for (const char *name : {"a.txt", "b.txt"}) {
        QFile file(_remote->path() + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name).left(1).toUpper());
    }
    QVERIFY(QDir().mkpath(_remote->path() + "/x"));
    // A stale copy of a failing name is removed.
    _deployment->writeFile(QStringLiteral("Server/result/missing.txt"), "stale");
    auto ui = makeFilledUi();
    runAndWait(*ui);
    QStringList expected;
    for (const QString &line : lines)
        expected << (line.contains(QLatin1String("%1")) ? line.arg(remoteDir()) : line);
    QCOMPARE(paneLines(*ui).mid(3), expected);
    QCOMPARE(QFileInfo::exists(_deployment->path(QStringLiteral("Server/result/missing.txt"))),
             !list.contains(QStringLiteral("missing.txt")));
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("Server/a.txt"))));
}

// A device log of 65 MiB: read in as text only to be shown, it is pointed to
// instead, and its copy stays whole.
void TestRun::hugeDownloadIsKeptButNotShown()
{
    configure({}, QStringLiteral("big.log"));
    {
        QFile file(_remote->path() + QStringLiteral("/big.log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(65LL * 1024 * 1024));
    }
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const QString copy = _deployment->path(QStringLiteral("Server/result/big.log"));
    QCOMPARE(QFileInfo(copy).size(), 65LL * 1024 * 1024);
    QCOMPARE(paneLines(*ui).mid(3), QStringList{QStringLiteral("[%1/big.log is 65.0 MiB, too large to show here; the copy is in %2]")
                                                    .arg(remoteDir(), QDir::toNativeSeparators(copy))});
}

void TestRun::downloadOverTheLimitFailsWithItsReason()
{
    _deployment->setMaxDownloadMib(1);
    configure({}, QStringLiteral("big.log,small.log"));
    for (const auto &file : {qMakePair(QStringLiteral("big.log"), (1 << 20) + 1), qMakePair(QStringLiteral("small.log"), 1)}) {
        QFile remote(_remote->path() + QLatin1Char('/') + file.first);
        QVERIFY(remote.open(QIODevice::WriteOnly));
        remote.write(QByteArray(file.second, 'A'));
    }
    auto ui = makeFilledUi();
    runAndWait(*ui);
    QCOMPARE(paneLines(*ui).mid(3),
             (QStringList{QStringLiteral("127.0.0.1:下载%1/big.log失败,文件不存在").arg(remoteDir()),
                          QStringLiteral("Reason: %1/big.log on 127.0.0.1 is larger than the 1 MiB a download may be "
                                         "(deployment.ini, max_download_mib)")
                              .arg(remoteDir()),
                          QStringLiteral("A")}));
    QVERIFY(!QFileInfo::exists(_deployment->path(QStringLiteral("Server/result/big.log"))));
}

// How much of a download has come and how fast, after its step, until the next step.
void TestRun::downloadProgressFollowsItsStep()
{
    QStatusBar bar;
    RunProgress progress(&bar, [] { return true; });
    progress.start();
    progress.step(QStringLiteral("127.0.0.1: downloading /var/log/x"), QStringLiteral("127.0.0.1: 正在下载 /var/log/x"));
    progress.transferred({QStringLiteral("/var/log/x"), 120LL << 20, 4000});
    QTRY_VERIFY2(bar.currentMessage().startsWith(
                     QStringLiteral("127.0.0.1: downloading /var/log/x: 120.0 MiB, 30.0 MiB/s - step 00:0")),
                 qPrintable(bar.currentMessage()));
    progress.step(QStringLiteral("next"), QStringLiteral("下一步"));
    QVERIFY2(bar.currentMessage().startsWith(QStringLiteral("next - step")), qPrintable(bar.currentMessage()));
}

void TestRun::failedLoginLeavesTheForm()
{
    configure({{script("one.sh", "", "one.txt"), "echo one\n"}});
    auto ui = makeFilledUi();
    ui->passwd_qle->setText(QStringLiteral("wrong password"));
    MessageBoxCatcher boxes;
    runAndWait(*ui, &boxes);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Connection failed"));
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Information);
    QCOMPARE(boxes.boxes.first().parent, ui.get());
    // The library's words, which may hold the device's own, are never mark-up.
    QCOMPARE(boxes.boxes.first().format, Qt::PlainText);
    QVERIFY(!boxes.boxes.first().text.isEmpty());
    QVERIFY(!boxes.boxes.first().text.contains(QStringLiteral("wrong password")));
    QVERIFY(!ui->gB_base->isHidden());
    QVERIFY(ui->text->isHidden());
    QCOMPARE(ui->passwd_qle->text(), QStringLiteral("wrong password"));
    QCOMPARE(ui->sn_qle->text(), QStringLiteral("SN-0001"));
    QCOMPARE(paneLines(*ui).size(), 2); // separator and run information wait in the hidden pane
    QVERIFY(ui->connection());
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("one.txt"))));
}

void TestRun::aSilentLoginIsAbandonedAtOnce_data()
{
    QTest::addColumn<QString>("language"); // the saved choice
    QTest::addColumn<bool>("byStop");      // else by "return"
    QTest::addColumn<QString>("said");
    QTest::newRow("Stop, in English") << "EN" << true << "The login to 127.0.0.1 was abandoned";
    QTest::newRow("back to the form, in Chinese") << "zh_CN" << false << "已放弃登录 127.0.0.1";
}

// A device that took the connection and says nothing: Stop, or going back to
// the form, gives the login up there and then, not when its bound runs out.
void TestRun::aSilentLoginIsAbandonedAtOnce()
{
    QFETCH(QString, language);
    QFETCH(bool, byStop);
    QFETCH(QString, said);
    LoopbackListener silent;
    _loginPort = silent.port();
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    configure({{script("one.sh", "", "one.txt"), "echo one\n"}});
    auto ui = makeFilledUi();
    ui->show();
    MessageBoxCatcher boxes;
    bool abandoned = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        QPushButton *stop = commandBar(*ui)->stopButton;
        if (abandoned || !ui->run_under_way() || !stop->isEnabled())
            return;
        abandoned = true;
        if (byStop)
            stop->click();
        else
            ui->action_return->trigger();
    });
    watcher.start(200);
    runAndWait(*ui, &boxes);
    watcher.stop();

    QVERIFY(abandoned);
    QVERIFY(onFormPage(*ui));
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(ui->statusbar->currentMessage(), said);
    // Only an abandoned login has this reason; one that ran out of time says so.
    QFile page(ui->report_page());
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("The login to 127.0.0.1 was abandoned"));
}

void TestRun::integrityFailureOfTheSecondScriptEndsTheProgram()
{
    configure({{script("one.sh", "", "one.txt"), "echo one\n"}, {script("two.sh", "", "two.txt"), "echo two\n"}},
              QStringLiteral("never.txt"));
    _deployment->writeFile(QStringLiteral("Server/two.sh"), "echo tampered\n");
    auto ui = makeFilledUi();
    MessageBoxCatcher boxes;
    QCOMPARE(exitStatusOf([&] { ui->submit(); }), 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("The file MD5 value check error, the file has been tampered with"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt")), nativeLines("stdout\nonestderr\n"));
    QVERIFY(!ui->text->toPlainText().contains(QStringLiteral("two.sh")));
    QVERIFY(!QFileInfo::exists(_remote->path() + "/two.sh"));
}

void TestRun::localProgramsGetTheProductFolder_data()
{
    QTest::addColumn<int>("product");
    QTest::newRow("Server") << 0;
    QTest::newRow("Net Security, a folder with a blank") << 1;
}

void TestRun::localProgramsGetTheProductFolder()
{
    QFETCH(int, product);
    const QString folder = product == 0 ? QStringLiteral("Server") : QStringLiteral("Net Security");
    // On Linux without its execute bit: the program still starts, through the shell.
    const QString recorder = installRecorder(*_deployment, folder, QStringLiteral("record args"));
    const QJsonObject config{
        {"login", QJsonObject{{"host", _device.host()}, {"port", _device.port()}, {"username", _device.user()}}},
        {"start", QJsonArray{recorder}}};
    _deployment->writeConfig(folder, QJsonDocument(config).toJson());
    auto ui = makeFilledUi();
    ui->cbb_product->setCurrentIndex(product);
    ui->passwd_qle->setText(_device.password());
    ui->sn_qle->setText(QStringLiteral("SN"));
    runAndWait(*ui);
    const QString recorded = folder + QStringLiteral("/args.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(_deployment->path(recorded)), 10000);
    QCOMPARE(QString::fromUtf8(_deployment->readFile(recorded)),
             QStringLiteral("1\n%1\n").arg(QDir::toNativeSeparators(_deployment->path(folder))));
    QVERIFY(paneLines(*ui).contains(QStringLiteral("Run local shell") + recorder));
}

void TestRun::scriptsReceiveTheirArguments_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("args");

    QTest::newRow("plain values, empty remarks") << "SR-2200" << "SN1" << "" << "a@b.c" << "";
    QTest::newRow("shell characters in model, SN and e-mail")
        << " $HOME `id` \\n \"q\" 'a' " << "S$N`x`" << "" << "m\"a\\il$1@x" << "--flag 'two words'";
    QTest::newRow("long Chinese remarks span several lines")
        << "型号" << "序列号" << QString(40, QChar(0x4e2d)) << "中文@例子.cn" << "a b";
}

void TestRun::scriptsReceiveTheirArguments()
{
    QFETCH(QString, model);
    QFETCH(QString, sn);
    QFETCH(QString, mark);
    QFETCH(QString, email);
    QFETCH(QString, args);
    // Each argument goes into a file of its own, byte for byte.
    configure({{script("args.sh", args, "args.txt"),
                "n=0; for a in \"$@\"; do n=$((n+1)); printf '%s' \"$a\" > \"$(dirname \"$0\")/arg$n\"; done; echo $n\n"}});
    auto ui = makeFilledUi();
    ui->cbb_model->setEditText(model);
    ui->sn_qle->setText(sn);
    ui->mark_qle->setText(mark);
    ui->email_qle->setText(email);
    runAndWait(*ui);

    const auto argument = [this](int n) {
        QFile file(_remote->path() + QStringLiteral("/arg%1").arg(n));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    };
    QCOMPARE(argument(1), FixtureDeployment::archivePassword());
    const QString information = ui->run_information().mid(1, ui->run_information().size() - 2);
    QCOMPARE(argument(2), information);
    QVERIFY(information.startsWith(QStringLiteral("model::%1;sn::%2;mark::").arg(model, sn.trimmed())));
    QVERIFY(information.endsWith(QStringLiteral(";mail::") + email.trimmed()));
    const QString encodedMark = *encode_gbk_mime_base64(mark.isEmpty() ? QStringLiteral("NULL") : mark);
    QVERIFY(information.contains(QStringLiteral("mark::") + encodedMark + QLatin1Char(';')));
    QCOMPARE(mark.size() > 28, encodedMark.contains(QLatin1Char('\n')));

    QStringList expectedArgs;
    if (args == QLatin1String("--flag 'two words'"))
        expectedArgs = QStringList{QStringLiteral("--flag"), QStringLiteral("two words")};
    else if (!args.isEmpty())
        expectedArgs = args.split(QLatin1Char(' '));
    for (int i = 0; i < expectedArgs.size(); ++i)
        QCOMPARE(argument(3 + i), expectedArgs.at(i));
    QCOMPARE(argument(3 + expectedArgs.size()), QStringLiteral("<missing>"));
}

void TestRun::runInformationSurvivesTheRemoteShell()
{
    // Random texts, each written out by the device's own shell from its
    // command-line form, must come back unchanged.
    ConnectionSettings settings(_device.host(), _device.port(), _device.user(), _device.password());
    settings.known_hosts_file = _knownHosts.filePath(QStringLiteral("known_hosts"));
    settings.global_known_hosts_file = _knownHosts.filePath(QStringLiteral("no-such-global-file"));
    SSHConnection connection(settings);
    connection.connect();
    QRandomGenerator random(20261224);
    const QString alphabet = QStringLiteral("ab Z09$`\\\"'\n\t;&|<>*?~#!{}()[]%中文");
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = int(random.bounded(24));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(random.bounded(alphabet.size())));
        const QString quoted = QLatin1Char('"') + text + QLatin1Char('"');
        const CommandResult result = connection.execute(
            QStringLiteral("printf '[%s]' %1 %2 1>&2")
                .arg(run_information_for_command_line(quoted), shell_single_quote(text)));
        QCOMPARE(result.out, QStringLiteral("[%1][%1]").arg(text));
    }
    connection.close();
}

void TestRun::missingResultFolderIsCreated()
{
    configure({{script("one.sh", "", "one.txt"), "echo one; echo got > \"$(dirname \"$0\")/got.txt\"\n"}},
              QStringLiteral("got.txt"));
    QDir(_deployment->path(QStringLiteral("Server/tmp"))).removeRecursively();
    QDir(_deployment->path(QStringLiteral("Server/result"))).removeRecursively();
    auto ui = makeFilledUi();
    runAndWait(*ui);
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt")), nativeLines("stdout\nonestderr\n"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/result/got.txt")), QByteArray("got\n"));
}

// A result file that cannot be written makes its script an error, and the
// scripts after it still run.
void TestRun::unwritableResultFileIsReportedAndTheRunGoesOn()
{
    configure({{script("one.sh", "", "one.txt"), "echo one\n"}, {script("two.sh", "", "two.txt"), "echo two\n"}});
    // A folder where the result file should be cannot be appended to.
    QVERIFY(QDir().mkpath(resultFile(QStringLiteral("one.txt"))));
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const QStringList lines = paneLines(*ui);
    const int failure = lines.indexOf(QRegularExpression(QStringLiteral("^The result could not be written: .*one\\.txt.*")));
    QVERIFY2(failure > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    // No result, no pass: not even called a success first.
    QCOMPARE(lines.at(failure - 1), QStringLiteral("127.0.0.1 run one.sh ended: exit 0"));
    QCOMPARE(lines.at(failure + 1), QStringLiteral("– verdict: error"));
    QVERIFY(lines.contains(QStringLiteral("127.0.0.1 run two.sh success")));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_two.txt")), nativeLines("stdout\ntwostderr\n"));
    QVERIFY(!ui->run_under_way());
}

void TestRun::hugeOutputIsCutInThePaneButKeptInTheFile()
{
    // 3 MiB of numbered lines.
    configure({{script("big.sh", "", "big.txt"), "seq -f 'line %08g' 1 262144\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const QByteArray file = _deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_big.txt"));
    const qsizetype eol = nativeLines("\n").size();
    QCOMPARE(file.size(), qsizetype(6 + eol + 262144 * 13 + 262143 * eol + 6 + eol));
    QVERIFY(file.startsWith(nativeLines("stdout\nline 00000001\n")));
    QVERIFY(file.endsWith(nativeLines("line 00262144stderr\n")));
    const QString pane = ui->text->toPlainText();
    QVERIFY(pane.contains(QStringLiteral("line 00000001")));
    QVERIFY(pane.contains(QStringLiteral("line 00262144")));
    QVERIFY(!pane.contains(QStringLiteral("line 00131072")));
    QVERIFY(pane.contains(QStringLiteral("characters left out here; the whole output is in %1")
                              .arg(QDir::toNativeSeparators(resultFile(QStringLiteral("big.txt"))))));
}

void TestRun::windowKeepsWorkingDuringALongScript()
{
    configure({{script("long.sh", "", "long.txt"), "for i in 1 2 3 4; do echo \"tick $i\"; sleep 1; done\n"}});
    auto ui = makeFilledUi();

    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(100);
    QStringList statusTexts;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        const QString message = ui->statusbar->currentMessage();
        if (statusTexts.isEmpty() || statusTexts.last() != message)
            statusTexts << message;
    });
    watcher.start(50);
    bool formCameBack = false;
    QString englishStep;
    QTimer::singleShot(1500, ui.get(), [&] {
        englishStep = ui->statusbar->currentMessage();
        ui->action_return->trigger();
        formCameBack = !ui->gB_base->isHidden() && !ui->cbb_product->isEnabled();
        ui->submitButton->click(); // must not start a second run
        ui->action_ZH->trigger();
    });

    QElapsedTimer clock;
    clock.start();
    runAndWait(*ui);
    const qint64 elapsed = clock.elapsed();

    // The GUI thread kept running its timers while the script ran.
    QVERIFY2(ticks >= elapsed / 100 / 2, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
    QVERIFY(formCameBack); // with the product locked while the run uses its folder
    QVERIFY(ui->cbb_product->isEnabled());
    QVERIFY2(englishStep.startsWith(QStringLiteral("127.0.0.1: running %1/long.sh (1/1) - step ").arg(remoteDir())),
             qPrintable(englishStep));
    QVERIFY2(statusTexts.size() >= 3, qPrintable(statusTexts.join(QLatin1Char('|'))));
    QVERIFY(std::any_of(statusTexts.begin(), statusTexts.end(),
                        [](const QString &text) { return text.contains(QStringLiteral("正在运行")); }));
    QVERIFY(std::any_of(statusTexts.begin(), statusTexts.end(),
                        [](const QString &text) { return text.contains(QStringLiteral("| last: tick")) || text.contains(QStringLiteral("| 最新: tick")); }));
    QVERIFY2(ui->statusbar->currentMessage().startsWith(QStringLiteral("运行结束,用时 00:0")),
             qPrintable(ui->statusbar->currentMessage()));
    QVERIFY(ui->statusbar->currentMessage().endsWith(QStringLiteral("; 1个通过")));
    // One run only: one separator, one record; the later lines follow the new language.
    QCOMPARE(paneLines(*ui).count(QString(66, QLatin1Char('#'))), 1);
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_long.txt")),
             nativeLines("stdout\ntick 1\ntick 2\ntick 3\ntick 4stderr\n"));
}

void TestRun::closingDuringAScriptLetsTheRunFinish()
{
    configure({{script("long.sh", "", "long.txt"), "sleep 2; echo finished\n"}});
    auto ui = makeFilledUi();
    ui->show();
    bool runOver = false;
    bool hiddenDuringRun = false;
    QTimer::singleShot(0, ui.get(), [&] {
        runAndWait(*ui);
        runOver = true;
    });
    QTimer::singleShot(800, ui.get(), [&] {
        ui->action_exit->trigger();
        hiddenDuringRun = !ui->isVisible() && ui->run_under_way();
    });
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); });
    // The event loop ends once the last window is gone: after the run has closed
    // its notice box, not when the main window was closed.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(hiddenDuringRun);
    QVERIFY(runOver);
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_long.txt")), nativeLines("stdout\nfinishedstderr\n"));
}

void TestRun::quittingDuringAScriptWaitsForTheRun()
{
#ifdef Q_OS_WIN
    QSKIP("under Wine, in the whole suite, the run does not end within 90 s of the quit; not yet known why");
#endif
    // The application's quit ends every running event loop, the run's waits
    // included; the run must still go to its end before the loop returns, and the
    // window must keep handling events until then.
    configure({{script("long.sh", "", "long.txt"), "sleep 2; echo finished\n"},
               {script("after.sh", "", "after.txt"), "echo after\n"}});
    auto ui = makeFilledUi();
    ui->show();
    bool runOver = false;
    QTimer::singleShot(0, ui.get(), [&] {
        runAndWait(*ui);
        runOver = true;
    });
    int ticksAfterQuit = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&] { ++ticksAfterQuit; });
    QTimer::singleShot(800, qApp, [&] {
        QCoreApplication::quit();
        heartbeat.start(100);
    });
    // Only a guard against a hang: a loaded machine (Wine) may log in slowly.
    QTimer::singleShot(90000, qApp, [] { QCoreApplication::exit(2); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(runOver);
    // About 1.2 s of the script were left when the quit came.
    QVERIFY2(ticksAfterQuit >= 4, qPrintable(QString::number(ticksAfterQuit)));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_long.txt")), nativeLines("stdout\nfinishedstderr\n"));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_after.txt")), nativeLines("stdout\nafterstderr\n"));
}

QTEST_MAIN(TestRun)
#include "tst_run.moc"
