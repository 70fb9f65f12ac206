// A script's verdict: its output read line by line as it streams, against its
// fail and pass patterns, and the verdict from that, its exit status and how
// its run ended; the counts a run ends with.

#include "report/ReasonText.h"
#include "report/Verdict.h"
#include "run/OutputWatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestVerdict : public QObject {
    Q_OBJECT
private slots:
    void patterns_data();
    void patterns();
    void lastLines_data();
    void lastLines();
    void verdicts_data();
    void verdicts();
    void summary_data();
    void summary();
    void words();
    void measurements_data();
    void measurements();
    void measurementsKeptAreBounded();
    void reasonsInChinese_data();
    void reasonsInChinese();
};

void TestVerdict::patterns_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("fail");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("failLine"); // empty: none seen
    QTest::addColumn<bool>("passSeen");

    const QByteArray longLine(1 << 20, 'x');
    QTest::newRow("the fail line is the first that matches")
        << QList<QByteArray>{"ok\nFAIL one\nFA", "IL two\n"} << "FAIL" << "" << "FAIL one" << false;
    QTest::newRow("a line cut between chunks matches whole")
        << QList<QByteArray>{"all PA", "SSED\n"} << "" << "all PASSED" << "" << true;
    QTest::newRow("a carriage return ends a line, as a progress bar's")
        << QList<QByteArray>{"10%\r50%\rERROR disk\r\n"} << "^ERROR" << "" << "ERROR disk" << false;
    QTest::newRow("an anchored pattern matches only at a line's start")
        << QList<QByteArray>{"no ERROR here\n"} << "^ERROR" << "" << "" << false;
    QTest::newRow("the last line counts without its line feed")
        << QList<QByteArray>{"done: PASS"} << "" << "PASS$" << "" << true;
    QTest::newRow("a character cut between chunks matches")
        << QList<QByteArray>{"温\xe5", "\xba\xa6过高\n"} << "温度过高" << "" << "温度过高" << false;
    QTest::newRow("a pattern written with its options")
        << QList<QByteArray>{"Fan Failure\n"} << "(?i)fan failure" << "" << "Fan Failure" << false;
    QTest::newRow("the end of a megabyte line matches, and the line shows by its head")
        << QList<QByteArray>{longLine, "FAIL\n"} << "FAIL$" << "" << QString(OutputWatch::kShownLineChars, 'x') << false;
    QTest::newRow("a match across the cut of a long line is found")
        << QList<QByteArray>{QByteArray(OutputWatch::kLongestLine - 3, 'x') + "FAILURE\n"} << "FAILURE" << ""
        << QString(OutputWatch::kShownLineChars, 'x') << false;
    QTest::newRow("the cut of a long line is no line start")
        << QList<QByteArray>{QByteArray(OutputWatch::kLongestLine, 'x') + "FAIL\n"} << "^FAIL" << "" << "" << false;
    QTest::newRow("empty patterns are none")
        << QList<QByteArray>{"anything\n"} << "" << "" << "" << false;
}

void TestVerdict::patterns()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, fail);
    QFETCH(QString, pass);
    QFETCH(QString, failLine);
    QFETCH(bool, passSeen);
    OutputWatch watch(fail, pass);
    qint64 bytes = 0;
    for (const QByteArray &chunk : chunks) {
        watch.take(chunk.constData(), chunk.size());
        bytes += chunk.size();
    }
    watch.finish();
    const OutputFindings found = watch.findings();
    QCOMPARE(found.fail_seen, !failLine.isEmpty());
    QCOMPARE(found.fail_line, failLine);
    QCOMPARE(found.pass_wanted, !pass.isEmpty());
    QCOMPARE(found.pass_seen, passSeen);
    QCOMPARE(watch.bytes(), bytes);
}

void TestVerdict::lastLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("last");

    QByteArray many;
    QStringList lastOfMany;
    for (int i = 1; i <= 25; ++i) {
        many += "line " + QByteArray::number(i) + "\n";
        if (i > 25 - OutputWatch::kKeptLines)
            lastOfMany << QStringLiteral("line %1").arg(i);
    }
    QTest::newRow("the last lines, blank ones at the end left out")
        << many + "\n  \n\n" << lastOfMany;
    QTest::newRow("blank lines between stay, CR LF ends a line once")
        << QByteArray("\r\none\r\n\r\ntwo\r\n") << QStringList{"one", "", "two"};
    QTest::newRow("nothing at all") << QByteArray() << QStringList();
}

void TestVerdict::lastLines()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, last);
    OutputWatch watch{QString(), QString()};
    // Byte by byte: every split of the output gives what the whole gives.
    for (const char c : output)
        watch.take(&c, 1);
    watch.finish();
    QCOMPARE(watch.lastLines(), last);
}

void TestVerdict::verdicts_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("exit"); // -1: not told
    QTest::addColumn<bool>("failSeen");
    QTest::addColumn<bool>("passWanted");
    QTest::addColumn<bool>("passSeen");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");

    const int ended = int(RunEnd::Ended);
    QTest::newRow("exit 0, nothing matched: pass") << ended << 0 << false << false << false << "pass" << "";
    QTest::newRow("no exit status told: the run's end is a pass") << ended << -1 << false << false << false << "pass" << "";
    QTest::newRow("exit 3: fail") << ended << 3 << false << false << false << "fail" << "exit status 3";
    QTest::newRow("a fail line with exit 0: fail")
        << ended << 0 << true << false << false << "fail" << "a line matched the fail pattern: F";
    QTest::newRow("a fail line and exit 3: the exit status says why")
        << ended << 3 << true << false << false << "fail" << "exit status 3";
    QTest::newRow("the pass pattern wanted and never seen: fail")
        << ended << 0 << false << true << false << "fail" << "no line matched the pass pattern";
    QTest::newRow("the pass pattern seen: pass") << ended << 0 << false << true << true << "pass" << "";
    QTest::newRow("a failed run is an error") << int(RunEnd::Failed) << -1 << false << false << false << "error" << "";
    QTest::newRow("a stopped run is stopped, whatever it printed")
        << int(RunEnd::Stopped) << -1 << true << false << false << "stopped" << "";
    QTest::newRow("a timed-out run is timed out, whatever it printed")
        << int(RunEnd::TimedOut) << -1 << true << true << true << "timed out" << "";
}

void TestVerdict::verdicts()
{
    QFETCH(int, end);
    QFETCH(int, exit);
    QFETCH(bool, failSeen);
    QFETCH(bool, passWanted);
    QFETCH(bool, passSeen);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    OutputFindings found;
    found.fail_seen = failSeen;
    found.fail_line = failSeen ? QStringLiteral("F") : QString();
    found.pass_wanted = passWanted;
    found.pass_seen = passSeen;
    const std::optional<int> status = exit >= 0 ? std::optional<int>(exit) : std::nullopt;
    QCOMPARE(verdict_word(verdict_of(RunEnd(end), status, found)), verdict);
    if (RunEnd(end) == RunEnd::Ended)
        QCOMPARE(fail_reason(status, found), reason);
}

void TestVerdict::summary_data()
{
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("no scripts") << QStringList() << "0 passed" << "0个通过";
    QTest::newRow("only the counts there are, the passed always")
        << QStringList{"fail", "pass", "pass", "pass"} << "3 passed, 1 failed" << "3个通过, 1个失败";
    QTest::newRow("every kind, in one order")
        << QStringList{"not run", "timed out", "error", "stopped", "error", "not run", "fail"}
        << "0 passed, 1 failed, 2 errors, 1 timed out, 1 stopped, 2 not run"
        << "0个通过, 1个失败, 2个错误, 1个超时, 1个已停止, 2个未运行";
    QTest::newRow("one error") << QStringList{"error"} << "0 passed, 1 error" << "0个通过, 1个错误";
    QTest::newRow("a marginal pass is counted apart from the passed")
        << QStringList{"pass (marginal)", "pass", "fail"} << "1 passed, 1 marginal, 1 failed" << "1个通过, 1个临界通过, 1个失败";
}

void TestVerdict::summary()
{
    QFETCH(QStringList, verdicts);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QList<ScriptReport> scripts;
    for (const QString &word : verdicts) {
        ScriptReport script;
        script.verdict = *verdict_from_word(word);
        scripts << script;
    }
    QCOMPARE(verdict_summary(scripts, Language::English), english);
    QCOMPARE(verdict_summary(scripts, Language::Chinese), chinese);
}

void TestVerdict::words()
{
    for (const Verdict verdict :
         {Verdict::Pass, Verdict::Marginal, Verdict::Fail, Verdict::Error, Verdict::Stopped, Verdict::TimedOut,
          Verdict::NotRun}) {
        QVERIFY(!verdict_word(verdict).isEmpty());
        QCOMPARE(verdict_from_word(verdict_word(verdict)), std::optional<Verdict>(verdict));
    }
    QCOMPARE(verdict_word(Verdict::TimedOut), QStringLiteral("timed out"));
    QCOMPARE(verdict_from_word(QStringLiteral("Pass")), std::nullopt);
    QCOMPARE(verdict_word(Verdict::Marginal), QStringLiteral("pass (marginal)"));
}

void TestVerdict::measurements_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("limits"); // the record's "limits"
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("measured"); // name value unit: judgement, and a note

    const QByteArray fan = R"({"fan1_rpm": {"min": 3000, "max": 9000, "unit": "rpm"}})";
    const QByteArray temp = R"({"cpu_temp": {"max": 85, "marginal_max": 80, "unit": "°C"}})";
    const QByteArray load = R"({"load": {"min_exclusive": 0, "max_exclusive": 1}})";
    const QByteArray texts = R"({"link": {"equals": "10000Mb/s"}, "bios": {"one_of": ["1.2.0", "1.2.1"]},
                                 "serial": {"matches": "^SN-[0-9]{6}$"}})";
    QTest::newRow("a value on its inclusive bound passes")
        << QList<QByteArray>{"::measure fan1_rpm 9000 rpm\n"} << fan << 0 << "pass" << ""
        << QStringList{"fan1_rpm 9000 rpm: pass"};
    QTest::newRow("a value below its min fails, naming the value, its unit and the limit")
        << QList<QByteArray>{"spin up\n::measure fan1_rpm 2500 rpm\n"} << fan << 0 << "fail"
        << "fan1_rpm 2500 rpm is below min 3000" << QStringList{"fan1_rpm 2500 rpm: fail"};
    QTest::newRow("a value on an exclusive bound fails")
        << QList<QByteArray>{"::measure load 1\n"} << load << 0 << "fail" << "load 1 is not below max_exclusive 1"
        << QStringList{"load 1 : fail"};
    QTest::newRow("a value between exclusive bounds passes")
        << QList<QByteArray>{"::measure load 0.25\n"} << load << 0 << "pass" << "" << QStringList{"load 0.25 : pass"};
    QTest::newRow("a value near its limit passes as marginal, and says why")
        << QList<QByteArray>{"::measure cpu_temp 82 °C\n"} << temp << 0 << "pass (marginal)"
        << "cpu_temp 82 °C is above marginal_max 80" << QStringList{"cpu_temp 82 °C: marginal"};
    QTest::newRow("a value on its marginal bound is not yet marginal")
        << QList<QByteArray>{"::measure cpu_temp 80 °C\n"} << temp << 0 << "pass" << ""
        << QStringList{"cpu_temp 80 °C: pass"};
    QTest::newRow("a value past its hard bound fails, marginal band or not")
        << QList<QByteArray>{"::measure cpu_temp 90.5 °C\n"} << temp << 0 << "fail" << "cpu_temp 90.5 °C is above max 85"
        << QStringList{"cpu_temp 90.5 °C: fail"};
    QTest::newRow("another unit fails, never converted")
        << QList<QByteArray>{"::measure cpu_temp 350 K\n"} << temp << 0 << "fail" << "cpu_temp 350 K is not in °C"
        << QStringList{"cpu_temp 350 K: fail"};
    QTest::newRow("a limited measurement never printed fails")
        << QList<QByteArray>{"all done\n"} << temp << 0 << "fail" << "cpu_temp was not measured"
        << QStringList{"cpu_temp  : fail"};
    QTest::newRow("a measurement printed twice keeps its last value and says so")
        << QList<QByteArray>{"::measure cpu_temp 90 °C\n", "::measure cpu_temp 70 °C\n"} << temp << 0 << "pass" << ""
        << QStringList{"cpu_temp 70 °C: pass, printed 2 times, the last value kept"};
    QTest::newRow("a line with more after its unit only looks alike, and a limited one could not be read")
        << QList<QByteArray>{"::measure cpu_temp 70 °C (ok)\n"} << temp << 0 << "fail" << "cpu_temp could not be read"
        << QStringList{"cpu_temp  : fail"};
    QTest::newRow("a bad number could not be read")
        << QList<QByteArray>{"::measure fan1_rpm 4,500 rpm\n"} << fan << 0 << "fail" << "fan1_rpm could not be read"
        << QStringList{"fan1_rpm 4,500 rpm: fail"};
    QTest::newRow("a line without a value could not be read")
        << QList<QByteArray>{"::measure fan1_rpm\n"} << fan << 0 << "fail" << "fan1_rpm could not be read"
        << QStringList{"fan1_rpm  : fail"};
    QTest::newRow("a line cut across chunks, indented and ended by CR LF, is read whole")
        << QList<QByteArray>{"  ::meas", "ure fan1_rpm 45", "00\trpm\r", "\n"} << fan << 0 << "pass" << ""
        << QStringList{"fan1_rpm 4500 rpm: pass"};
    QTest::newRow("a measurement line as long as no measurement is, is none")
        << QList<QByteArray>{"::measure fan1_rpm 4000 rpm" + QByteArray(OutputWatch::kShownLineChars, ' ') + "\n"}
        << fan << 0 << "fail" << "fan1_rpm could not be read" << QStringList{"fan1_rpm  : fail"};
    QTest::newRow("measurements without a limit are recorded, never judged, and look-alikes of them are output")
        << QList<QByteArray>{"::measure mem_bw 12.5 GB/s\n::measure note all went well\n::measure vendor ACME\n"}
        << QByteArray() << 0 << "pass" << "" << QStringList{"mem_bw 12.5 GB/s: none", "vendor ACME : none"};
    QTest::newRow("text values: equal, one of a list, matching a pattern as it is anchored")
        << QList<QByteArray>{"::measure link 10000Mb/s\n::measure bios 1.2.1\n::measure serial SN-004217\n"} << texts
        << 0 << "pass" << ""
        << QStringList{"link 10000Mb/s : pass", "bios 1.2.1 : pass", "serial SN-004217 : pass"};
    QTest::newRow("text values that fail, each named")
        << QList<QByteArray>{"::measure link 1000Mb/s\n::measure bios 1.1.9\n::measure serial xSN-004217\n"} << texts
        << 0 << "fail"
        << "link 1000Mb/s does not equal 10000Mb/s; bios 1.1.9 is not one of 1.2.0, 1.2.1; "
           "serial xSN-004217 does not match ^SN-[0-9]{6}$"
        << QStringList{"link 1000Mb/s : fail", "bios 1.1.9 : fail", "serial xSN-004217 : fail"};
    QTest::newRow("a failed exit and a failed measurement both say why")
        << QList<QByteArray>{"::measure fan1_rpm 100 rpm\n"} << fan << 2 << "fail"
        << "exit status 2; fan1_rpm 100 rpm is below min 3000" << QStringList{"fan1_rpm 100 rpm: fail"};
    QTest::newRow("a marginal measurement does not save a failed exit")
        << QList<QByteArray>{"::measure cpu_temp 82 °C\n"} << temp << 1 << "fail" << "exit status 1"
        << QStringList{"cpu_temp 82 °C: marginal"};
}

void TestVerdict::measurements()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, limits);
    QFETCH(int, exit);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    QFETCH(QStringList, measured);
    const Limits all = limits_of(QJsonDocument::fromJson(limits).object());
    QStringList names;
    for (const Limit &limit : all)
        names << limit.name;
    OutputWatch watch(QString(), QString(), names);
    for (const QByteArray &chunk : chunks)
        watch.take(chunk.constData(), chunk.size());
    watch.finish();
    const OutputFindings found = watch.findings();
    const QList<MeasurementReport> judged = judged_measurements(found.measurements, all);
    QStringList shown;
    for (const MeasurementReport &m : judged) {
        const QString note = measurement_note(m, Language::English);
        shown << QStringLiteral("%1 %2 %3: %4").arg(m.name, m.value, m.unit, judgement_word(m.judgement))
                + (note.isEmpty() ? QString() : QStringLiteral(", ") + note);
    }
    QCOMPARE(shown, measured);
    QCOMPARE(verdict_word(verdict_of(RunEnd::Ended, exit, found, judged)), verdict);
    QCOMPARE(fail_reason(exit, found, judged), reason);
    // The lines stay output as they were printed, measurements or not.
    QStringList lines;
    for (QString line : QString::fromUtf8(chunks.join()).split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (!line.isEmpty())
            lines << line.left(OutputWatch::kShownLineChars);
    }
    QCOMPARE(watch.lastLines(), lines);
}

// However many names a script prints, only so many are kept; the limited
// ones always, wherever they come.
void TestVerdict::measurementsKeptAreBounded()
{
    OutputWatch watch(QString(), QString(), {QStringLiteral("cpu_temp")});
    QByteArray output;
    for (int i = 0; i < OutputWatch::kKeptMeasurements + 44; ++i)
        output += "::measure sensor" + QByteArray::number(i) + " " + QByteArray::number(i) + "\n";
    output += "::measure cpu_temp 40\n";
    watch.take(output.constData(), output.size());
    watch.finish();
    const OutputFindings found = watch.findings();
    QCOMPARE(found.measurements.size(), OutputWatch::kKeptMeasurements + 1);
    QCOMPARE(found.measurements_dropped, 44);
    QCOMPARE(found.measurements.last().name, QStringLiteral("cpu_temp"));
    QCOMPARE(found.measurements.last().value, QStringLiteral("40"));
}

void TestVerdict::reasonsInChinese_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("an exit status") << "exit status 3" << "退出码 3";
    QTest::newRow("a script left out, its name as it was")
        << "left out: sub/%2 burn.sh did not run to its end" << "已跳过: sub/%2 burn.sh 未运行到结束";
    QTest::newRow("a lost link, host, path and bound kept")
        << "The connection to 10.0.0.7 was lost during /tmp/mem_long.sh and did not come back within 900 seconds"
        << "与 10.0.0.7 的连接在 /tmp/mem_long.sh 运行期间断开, 900 秒内未能恢复";
    QTest::newRow("a refused login, the library's own words kept")
        << "10.0.0.7 refused the login of root: Access denied. Authentication that can continue: publickey"
        << "10.0.0.7 拒绝了 root 的登录: Access denied. Authentication that can continue: publickey";
    QTest::newRow("a text of the device's own stays as it came")
        << "mkdir: cannot create directory '/x': Read-only file system"
        << "mkdir: cannot create directory '/x': Read-only file system";
}

// The reports show each reason in their language; the English one, which
// the JSON keeps for programs, is the same in both.
void TestVerdict::reasonsInChinese()
{
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QCOMPARE(reason_text(english, Language::Chinese), chinese);
    QCOMPARE(reason_text(english, Language::English), english);
}

QTEST_GUILESS_MAIN(TestVerdict)
#include "tst_verdict.moc"
