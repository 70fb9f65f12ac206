// One device's run against a scripted link, no device: the plan a job gives
// it, the login and what a device that is not reached leaves, and the one
// record of how the device went, which the window's report and diag-batch's
// table and report are made from.

#include "FakeLink.h"
#include "run/DeviceRun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The kinds of the events told, in order, the steps' names with them.
class KindLog : public RunObserver {
public:
    QStringList lines;

    void happened(const RunEvent &event) override
    {
        const QString line = std::visit(
            Overloaded{
                [](const RunEvents::LoggedIn &) { return QStringLiteral("logged in"); },
                [](const RunEvents::LoginFailed &e) { return QStringLiteral("login failed: ") + e.reason; },
                [](const RunEvents::Judged &e) {
                    return QStringLiteral("judged %1: %2").arg(e.step.file, verdict_word(e.report.verdict));
                },
                [](const RunEvents::Downloaded &e) { return QStringLiteral("downloaded ") + e.step.name; },
                [](const RunEvents::DownloadFailed &e) { return QStringLiteral("download failed ") + e.step.name; },
                [](const auto &) { return QString(); },
            },
            event);
        if (!line.isEmpty())
            lines << line;
    }
};

Job twoScriptJob()
{
    Job job;
    job.upload_dir = QStringLiteral("/up/");
    job.download_dir = QStringLiteral("/down");
    job.download_file = QStringLiteral("a.log,b.log");
    for (const QString &file : {QStringLiteral("one.sh"), QStringLiteral("two.sh")}) {
        ScriptRecord record;
        record.file = file;
        record.result_file = QStringLiteral("out.txt");
        job.scripts << record;
    }
    return job;
}

} // namespace

class TestDeviceRun : public QObject
{
    Q_OBJECT
private slots:
    void aJobsPlanTakesItsFoldersAndDownloads();
    void aDeviceNotReachedRunsNothingAndSaysWhy();
    void theOutcomeSaysHowTheDeviceWent_data();
    void theOutcomeSaysHowTheDeviceWent();
};

void TestDeviceRun::aJobsPlanTakesItsFoldersAndDownloads()
{
    const DeviceRunPlan plan = DeviceRunPlan::forJob(twoScriptJob(), QStringLiteral("/deploy/Server"));
    QCOMPARE(plan.scripts.local_folder, QStringLiteral("/deploy/Server"));
    QCOMPARE(plan.scripts.upload_dir, QStringLiteral("/up/"));
    QCOMPARE(QDir::fromNativeSeparators(plan.scripts.result_folder), QStringLiteral("/deploy/Server/tmp"));
    QCOMPARE(plan.downloads.download_dir, QStringLiteral("/down"));
    QCOMPARE(plan.downloads.names, (QStringList{"a.log", "b.log"}));
    QCOMPARE(QDir::fromNativeSeparators(plan.downloads.result_folder), QStringLiteral("/deploy/Server/result"));
    // Nothing to fetch is no download of an empty name.
    Job nothing;
    QVERIFY(DeviceRunPlan::forJob(nothing, QStringLiteral("/deploy/Server")).downloads.names.isEmpty());
    nothing.download_file = QStringLiteral(" a ,,b");
    QCOMPARE(nothing.downloads(), (QStringList{" a ", "", "b"}));
}

void TestDeviceRun::aDeviceNotReachedRunsNothingAndSaysWhy()
{
    FakeLink link;
    link.onConnect().fails(QStringLiteral("Connection refused"));
    KindLog log;
    const Job job = twoScriptJob();
    DeviceRun run(link, DeviceRunPlan::forJob(job, QStringLiteral("/job")), log);

    QVERIFY(!run.logIn(job.scripts));
    const DeviceReport &outcome = run.outcome();
    QCOMPARE(outcome.host, QStringLiteral("10.1.1.7"));
    QVERIFY(!outcome.reached);
    QCOMPARE(outcome.error, QStringLiteral("Connection refused"));
    QVERIFY(outcome.started.isValid());
    QCOMPARE(outcome.scripts.size(), 2);
    for (const ScriptReport &script : outcome.scripts) {
        QCOMPARE(script.verdict, Verdict::NotRun);
        QCOMPARE(script.reason, QStringLiteral("the device was not reached"));
    }
    QVERIFY(!outcome.ranEveryScript());
    QCOMPARE(log.lines, QStringList{"login failed: Connection refused"});
    QCOMPARE(link.calls(), QStringList{"connect"});
}

void TestDeviceRun::theOutcomeSaysHowTheDeviceWent_data()
{
    QTest::addColumn<int>("twoExits");        // -1: its upload fails
    QTest::addColumn<bool>("secondLogThere"); // b.log on the device
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("ranEveryScript");
    QTest::addColumn<bool>("passedEveryScript");
    QTest::addColumn<int>("downloadsFailed");

    QTest::newRow("every script passes and every copy comes")
        << 0 << true
        << QStringList{"logged in", "judged one.sh: pass", "judged two.sh: pass", "downloaded a.log", "downloaded b.log"}
        << true << true << 0;
    QTest::newRow("a script that fails has run, but the device did not pass")
        << 3 << true
        << QStringList{"logged in", "judged one.sh: pass", "judged two.sh: fail", "downloaded a.log", "downloaded b.log"}
        << true << false << 0;
    QTest::newRow("a script whose upload fails did not run, and the downloads still come")
        << -1 << true
        << QStringList{"logged in", "judged one.sh: pass", "judged two.sh: error", "downloaded a.log", "downloaded b.log"}
        << false << false << 0;
    QTest::newRow("a copy that does not come is counted, and the others still come")
        << 0 << false
        << QStringList{"logged in", "judged one.sh: pass", "judged two.sh: pass", "downloaded a.log",
                       "download failed b.log"}
        << true << true << 1;
}

void TestDeviceRun::theOutcomeSaysHowTheDeviceWent()
{
    QFETCH(int, twoExits);
    QFETCH(bool, secondLogThere);
    QFETCH(QStringList, told);
    QFETCH(bool, ranEveryScript);
    QFETCH(bool, passedEveryScript);
    QFETCH(int, downloadsFailed);

    FakeLink link;
    if (twoExits < 0)
        link.onPut(QStringLiteral("/up/two.sh")).fails(QStringLiteral("Cannot create /up/two.sh: Permission denied"));
    else
        link.onRun(QStringLiteral("/up/two.sh")).exits(twoExits);
    link.onGet(QStringLiteral("/down/a.log")).gives("a\n");
    if (secondLogThere)
        link.onGet(QStringLiteral("/down/b.log")).gives("b\n");
    QTemporaryDir folder;
    KindLog log;
    const Job job = twoScriptJob();
    DeviceRunPlan plan = DeviceRunPlan::forJob(job, folder.path());
    plan.scripts.local_folder = QStringLiteral("/job");
    DeviceRun run(link, plan, log);

    QVERIFY(run.logIn(job.scripts));
    run.runScripts(job.scripts);
    run.fetch();

    const DeviceReport &outcome = run.outcome();
    QCOMPARE(log.lines, told);
    QVERIFY(outcome.reached);
    QVERIFY(outcome.error.isEmpty());
    QCOMPARE(outcome.scripts.size(), job.scripts.size());
    QCOMPARE(outcome.ranEveryScript(), ranEveryScript);
    QCOMPARE(outcome.passedEveryScript(), passedEveryScript);
    QCOMPARE(outcome.downloads_failed, downloadsFailed);
    QCOMPARE(outcome.counts().records_failed, 0);
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("result/a.log"))));
    QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("result/b.log"))), secondLogThere);
}

QTEST_GUILESS_MAIN(TestDeviceRun)
#include "tst_devicerun.moc"
