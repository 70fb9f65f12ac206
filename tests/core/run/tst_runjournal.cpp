// The run journal on its own: what is written is read back whole, a journal
// that is damaged, cut short, of another format or not a file is refused with
// a clear message, and a device's run fed from one that judged some scripts
// already goes on after them, against a scripted link.

#include "FakeLink.h"
#include "Links.h"
#include "run/DeviceRun.h"
#include "run/RunJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

ScriptReport judgedScript(const QString &file, Verdict verdict, std::optional<int> status)
{
    ScriptReport script;
    script.file = file;
    script.result_file = QStringLiteral("/job/tmp/10.1.1.7_out.txt");
    script.verdict = verdict;
    script.exit_status = status;
    script.started = QDateTime(QDate(2026, 12, 31), QTime(20, 0, 1, 250), Qt::UTC);
    script.ended = script.started.addSecs(61);
    script.seconds = 61.25;
    script.output_bytes = 4096;
    script.resumes = 2;
    script.fail_line = QStringLiteral("fan 2 FAIL");
    script.reason = QStringLiteral("exit status 3");
    script.last_lines = QStringList{QStringLiteral("温度 42"), QStringLiteral("<b>done</b>")};
    return script;
}

RunJournal journalUnderWay()
{
    RunJournal journal;
    journal.host = QStringLiteral("10.1.1.7");
    journal.port = 2222;
    journal.user = QStringLiteral("diag");
    journal.product = QStringLiteral("rack-17");
    journal.local_folder = QStringLiteral("/deploy/rack-17");
    journal.upload_dir = QStringLiteral("/up/");
    journal.download_dir = QStringLiteral("/down");
    journal.result_folder = QStringLiteral("/deploy/rack-17/tmp");
    journal.started = QDateTime(QDate(2026, 12, 31), QTime(20, 0, 0, 5), Qt::UTC);
    journal.count = 3;
    journal.judged << judgedScript(QStringLiteral("one.sh"), Verdict::Fail, 3);
    journal.current = 2;
    journal.current_file = QStringLiteral("two.sh");
    journal.current_started = journal.started.addSecs(62);
    journal.place = RunPlace{QStringLiteral("/up/two.sh"), "k3J9zq", QStringLiteral("/up/.two.sh.Ab12Cd34Ef"), 4711, 4702};
    journal.result_size_before = 1234;
    return journal;
}

Job threeScriptJob()
{
    Job job;
    job.upload_dir = QStringLiteral("/up/");
    for (const QString &file : {QStringLiteral("one.sh"), QStringLiteral("two.sh"), QStringLiteral("three.sh")}) {
        ScriptRecord record;
        record.file = file;
        record.result_file = file + QStringLiteral(".txt");
        job.scripts << record;
    }
    return job;
}

class Nobody : public RunObserver {
public:
    void happened(const RunEvent &) override {}
};

} // namespace

// A test table's column holds journals.
Q_DECLARE_METATYPE(RunJournal)

class TestRunJournal : public QObject
{
    Q_OBJECT
private slots:
    void whatIsWrittenIsReadBackWhole_data();
    void whatIsWrittenIsReadBackWhole();
    void aJournalThatIsNotOneIsRefusedAndSaysWhy_data();
    void aJournalThatIsNotOneIsRefusedAndSaysWhy();
    void aRecordWrittenBeforeTheJournalSaidSoIsTakenOffAgain_data();
    void aRecordWrittenBeforeTheJournalSaidSoIsTakenOffAgain();
    void aRunTakenUpGoesOnAfterTheScriptsItJudged_data();
    void aRunTakenUpGoesOnAfterTheScriptsItJudged();
};

void TestRunJournal::whatIsWrittenIsReadBackWhole_data()
{
    QTest::addColumn<RunJournal>("journal");
    QTest::newRow("a script under way, where it runs on the device and its result file's size") << journalUnderWay();
    RunJournal fresh;
    fresh.host = QStringLiteral("10.1.1.8");
    fresh.count = 2;
    QTest::newRow("a run that has not started a script yet") << fresh;
    RunJournal done = journalUnderWay();
    done.judged << judgedScript(QStringLiteral("two.sh"), Verdict::Error, std::nullopt);
    done.list_ended = true;
    done.current = 0;
    done.place = RunPlace();
    done.phase = RunJournal::Phase::Done;
    done.seconds = 130.5;
    done.downloads_failed = 1;
    QTest::newRow("a run whose list ended early, downloads done") << done;
}

void TestRunJournal::whatIsWrittenIsReadBackWhole()
{
    QFETCH(RunJournal, journal);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("10.1.1.7.json"));
    QCOMPARE(write_run_journal(journal, path), QString());
    QString error;
    const std::optional<RunJournal> read = read_run_journal(path, &error);
    QVERIFY2(read, qPrintable(error));
    // Written again, it is the same bytes: every member came back.
    QCOMPARE(read->toJson(), journal.toJson());
    QCOMPARE(read->place.token, journal.place.token);
    QCOMPARE(read->judged.size(), journal.judged.size());
    if (!journal.judged.isEmpty()) {
        QCOMPARE(read->judged.first().last_lines, journal.judged.first().last_lines);
        QCOMPARE(read->judged.first().started, journal.judged.first().started);
    }
    // Written over, the file holds only the last journal, whole.
    RunJournal next = journal;
    next.host = QStringLiteral("10.9.9.9");
    QCOMPARE(write_run_journal(next, path), QString());
    QCOMPARE(read_run_journal(path, &error)->host, QStringLiteral("10.9.9.9"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"10.1.1.7.json"});
}

void TestRunJournal::aJournalThatIsNotOneIsRefusedAndSaysWhy_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: see `link`
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("said");
    const QByteArray whole = journalUnderWay().toJson();
    QTest::newRow("a journal cut short half way is not JSON")
        << whole.left(whole.size() / 2) << false << QStringLiteral("is damaged: it is not JSON: ");
    QTest::newRow("an empty file is not JSON") << QByteArray("\n") << false << QStringLiteral("is damaged: it is not JSON: ");
    QTest::newRow("a list is not a journal") << QByteArray("[1, 2]") << false
                                             << QStringLiteral("is damaged: it is not a JSON object");
    QByteArray later = whole;
    later.replace("\"format\": 1", "\"format\": 7");
    QTest::newRow("a journal of a later format is not read")
        << later << false << QStringLiteral("is damaged: it is of format 7; this program reads format 1");
    QByteArray noVerdict = whole;
    noVerdict.replace("\"verdict\": \"fail\"", "\"verdict\": \"green\"");
    QTest::newRow("a script whose verdict is no verdict")
        << noVerdict << false << QStringLiteral("is damaged: judged[0].verdict is not a verdict");
    QByteArray wrongKind = whole;
    wrongKind.replace("\"pid\": 4711", "\"pid\": \"4711\"");
    QTest::newRow("a process number written as text") << wrongKind << false
                                                      << QStringLiteral("is damaged: place.pid is not a number");
    QByteArray skipped = whole;
    skipped.replace("\"current\": 2", "\"current\": 3");
    QTest::newRow("a script under way that is not the one after those judged")
        << skipped << false << QStringLiteral("is damaged: current is not the script after those judged");
    QTest::newRow("a link at its name is not followed") << QByteArray() << true
                                                        << QStringLiteral("is not a regular file; it is not read");
}

void TestRunJournal::aJournalThatIsNotOneIsRefusedAndSaysWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, link);
    QFETCH(QString, said);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("10.1.1.7.json"));
    if (link) {
        const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.json"));
        QCOMPARE(write_run_journal(journalUnderWay(), elsewhere), QString());
        DIAG_MAKE_LINK_OR_SKIP(elsewhere, path);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    QString error;
    QVERIFY(!read_run_journal(path, &error));
    QVERIFY2(error.startsWith(QStringLiteral("The run journal %1 ").arg(QDir::toNativeSeparators(path))), qPrintable(error));
    QVERIFY2(error.contains(said), qPrintable(error));
}

void TestRunJournal::aRecordWrittenBeforeTheJournalSaidSoIsTakenOffAgain_data()
{
    QTest::addColumn<QByteArray>("before"); // "-": no file
    QTest::addColumn<QByteArray>("now");    // "-": no file
    QTest::addColumn<QByteArray>("after");  // "-": no file
    QTest::newRow("a record appended to an earlier one is taken off")
        << QByteArray("stdout\nfirst\nstderr\n") << QByteArray("stdout\nfirst\nstderr\nstdout\nsecond\nstderr\n")
        << QByteArray("stdout\nfirst\nstderr\n");
    QTest::newRow("a file the record made is removed") << QByteArray("-") << QByteArray("stdout\nsecond\nstderr\n")
                                                       << QByteArray("-");
    QTest::newRow("a file the record never reached stays as it is")
        << QByteArray("stdout\nfirst\nstderr\n") << QByteArray("stdout\nfirst\nstderr\n")
        << QByteArray("stdout\nfirst\nstderr\n");
}

void TestRunJournal::aRecordWrittenBeforeTheJournalSaidSoIsTakenOffAgain()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, now);
    QFETCH(QByteArray, after);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("10.1.1.7_out.txt"));
    if (now != "-") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(now) == now.size());
    }
    QCOMPARE(restore_result_file(path, before == "-" ? -1 : before.size()), QString());
    QFile file(path);
    if (after == "-") {
        QVERIFY(!file.exists());
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), after);
    }
}

void TestRunJournal::aRunTakenUpGoesOnAfterTheScriptsItJudged_data()
{
    QTest::addColumn<QStringList>("judged");  // verdict words of the scripts judged before
    QTest::addColumn<bool>("listEnded");
    QTest::addColumn<QStringList>("run");     // the scripts run now
    QTest::addColumn<QStringList>("verdicts"); // of the three, in the end
    QTest::newRow("after one script judged, the other two run")
        << QStringList{"fail"} << false << QStringList{"two.sh", "three.sh"} << QStringList{"fail", "pass", "pass"};
    QTest::newRow("with every script judged, none runs again")
        << QStringList{"pass", "fail", "pass"} << false << QStringList{} << QStringList{"pass", "fail", "pass"};
    QTest::newRow("a list that ended early stays ended")
        << QStringList{"pass", "error"} << true << QStringList{} << QStringList{"pass", "error", "not run"};
}

void TestRunJournal::aRunTakenUpGoesOnAfterTheScriptsItJudged()
{
    QFETCH(QStringList, judged);
    QFETCH(bool, listEnded);
    QFETCH(QStringList, run);
    QFETCH(QStringList, verdicts);
    QTemporaryDir folder;
    const Job job = threeScriptJob();
    RunJournal earlier;
    earlier.host = QStringLiteral("10.1.1.7");
    earlier.count = 3;
    earlier.started = QDateTime(QDate(2026, 12, 31), QTime(20, 0), Qt::UTC);
    for (int i = 0; i < judged.size(); ++i)
        earlier.judged << judgedScript(job.scripts.at(i).file, *verdict_from_word(judged.at(i)), 0);
    earlier.list_ended = listEnded;
    RunJournalKeeper keeper(folder.filePath(QStringLiteral("journal.json")), earlier);

    FakeLink link;
    for (const QString &file : run)
        link.onRun(QStringLiteral("/up/") + file).gives({"ok\n"});
    Nobody nobody;
    DeviceRunPlan plan = DeviceRunPlan::forJob(job, folder.path());
    plan.scripts.journal = &keeper;
    DeviceRun device(link, plan, nobody);
    QVERIFY(device.logIn(job.scripts));
    device.runScripts(job.scripts);
    device.fetch();

    QStringList ran;
    for (const QString &call : link.calls()) {
        if (call.startsWith(QStringLiteral("put ")))
            ran << QFileInfo(call.section(QLatin1Char(' '), 3, 3)).fileName();
    }
    QCOMPARE(ran, run);
    QStringList words;
    for (const ScriptReport &script : device.outcome().scripts)
        words << verdict_word(script.verdict);
    QCOMPARE(words, verdicts);
    QCOMPARE(device.outcome().started, earlier.started);
    // What it wrote down last says the device's run is over, with every verdict.
    QString error;
    const std::optional<RunJournal> last = read_run_journal(keeper.path(), &error);
    QVERIFY2(last, qPrintable(error));
    QCOMPARE(last->phase, RunJournal::Phase::Done);
    QCOMPARE(last->current, 0);
    QCOMPARE(last->judged.size(), listEnded ? judged.size() : 3);
}

QTEST_GUILESS_MAIN(TestRunJournal)
#include "tst_runjournal.moc"
