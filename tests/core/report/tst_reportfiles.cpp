// A run's report files: the JSON file read back as written, the JUnit file as
// JUnit readers take it, the page as a browser shows it, device text never
// becoming mark-up in any of them, and the files' names and folder.

#include "Links.h"
#include "report/ReportFiles.h"
#include "report/ReportJson.h"
#include "report/RetrySelection.h"
#include "report/Verdict.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

Q_DECLARE_METATYPE(RunReport)

namespace {

const QDateTime kStart = QDateTime(QDate(2024, 5, 1), QTime(6, 3, 22, 120), Qt::UTC);

// Texts a device or a configuration might hold to break out of the page or
// the XML: each must come back as the very text.
const QString kScriptTag = QStringLiteral("<script>alert(1)</script>");
const QString kImageTag = QStringLiteral("\"><img src=x onerror=alert(2)>");
const QString kCdataEnd = QStringLiteral("]]> & &amp; <!-- '");
// Characters XML forbids, and a lone surrogate: each becomes U+FFFD where it
// goes into mark-up.
const QString kControls = QStringLiteral("bell\x07 escape\x1b[31m nul") + QChar(0) + QStringLiteral(" end");
const QString kControlsShown = QStringLiteral("bell\uFFFD escape\uFFFD[31m nul\uFFFD end");
const QString kLoneSurrogate = QStringLiteral("half ") + QChar(0xD800) + QStringLiteral(" a pair");

ScriptReport script(const QString &file, Verdict verdict, std::optional<int> exit = std::nullopt)
{
    ScriptReport s;
    s.file = file;
    s.verdict = verdict;
    s.exit_status = exit;
    if (verdict != Verdict::NotRun) {
        s.started = kStart.addSecs(10);
        s.ended = kStart.addMSecs(10000 + 75250);
        s.seconds = 75.25;
        s.output_bytes = 4096;
        s.last_lines = QStringList{QStringLiteral("step 1 ok"), QStringLiteral("step 2 done")};
    }
    return s;
}

DeviceReport device(const QString &host, const QList<ScriptReport> &scripts)
{
    DeviceReport d;
    d.host = host;
    d.reached = true;
    d.started = kStart.addMSecs(500);
    d.seconds = 3723.5;
    d.scripts = scripts;
    for (ScriptReport &s : d.scripts)
        if (s.result_file.isEmpty() && s.verdict != Verdict::NotRun)
            s.result_file = QStringLiteral("tmp/%1_%2.txt").arg(host, QString(s.file).remove(QStringLiteral(".sh")));
    return d;
}

DeviceReport unreached(const QString &host, const QStringList &files)
{
    DeviceReport d;
    d.host = host;
    d.error = QStringLiteral("%1: Connection refused").arg(host);
    for (const QString &file : files)
        d.scripts << script(file, Verdict::NotRun);
    return d;
}

RunReport run(const QString &name, Language language, const QList<DeviceReport> &devices)
{
    RunReport r;
    r.name = name;
    r.language = language;
    r.started = kStart;
    r.seconds = 3725.125;
    r.devices = devices;
    return r;
}

RunReport every_verdict()
{
    ScriptReport failed = script(QStringLiteral("cpu_burn.sh"), Verdict::Fail, 3);
    failed.reason = QStringLiteral("exit status 3");
    ScriptReport matched = script(QStringLiteral("mem_test.sh"), Verdict::Fail, 0);
    matched.fail_line = QStringLiteral("FAIL: DIMM 3 ECC errors 12");
    ScriptReport unseen = script(QStringLiteral("disk_check.sh"), Verdict::Fail, 0);
    unseen.reason = QStringLiteral("pass pattern not seen: ALL DISKS OK");
    ScriptReport errored = script(QStringLiteral("nic_loop.sh"), Verdict::Error);
    errored.reason = QStringLiteral("the link was lost for longer than 300 s");
    errored.resumes = 2;
    ScriptReport timed = script(QStringLiteral("fan_test.sh"), Verdict::TimedOut);
    timed.reason = QStringLiteral("no output for 600 s");
    ScriptReport stopped = script(QStringLiteral("psu_cycle.sh"), Verdict::Stopped);
    stopped.reason = QStringLiteral("stopped by the user");
    ScriptReport resumed = script(QStringLiteral("bmc_log.sh"), Verdict::Pass, 0);
    resumed.resumes = 1;
    RunReport r = run(QStringLiteral("127.0.0.2"), Language::English,
                      {device(QStringLiteral("127.0.0.2"),
                              {resumed, failed, matched, unseen, errored, timed, stopped,
                               script(QStringLiteral("final.sh"), Verdict::NotRun)})});
    r.serial_number = QStringLiteral("SN-2024-000731");
    r.model = QStringLiteral("R740xd");
    r.customer = QStringLiteral("Acme Data Centre");
    r.region = QStringLiteral("EMEA");
    r.testers = QStringLiteral("Jo Bloggs, A. N. Other");
    r.email = QStringLiteral("lab@example.com");
    r.has_form = true;
    r.devices[0].identity.serial_number = QStringLiteral("CN7016A2");
    return r;
}

RunReport chinese_rack()
{
    ScriptReport ok = script(QStringLiteral("cpu_burn.sh"), Verdict::Pass, 0);
    ScriptReport failed = script(QStringLiteral("mem_test.sh"), Verdict::Fail, 1);
    failed.fail_line = QStringLiteral("内存错误: 通道 2");
    RunReport r = run(QStringLiteral("机架-07"), Language::Chinese,
                      {device(QStringLiteral("127.0.0.3"), {ok, script(QStringLiteral("mem_test.sh"), Verdict::Pass, 0)}),
                       unreached(QStringLiteral("127.0.0.4"), {QStringLiteral("cpu_burn.sh"), QStringLiteral("mem_test.sh")}),
                       device(QStringLiteral("127.0.0.5"), {ok, failed})});
    r.customer = QStringLiteral("中国电信");
    r.region = QStringLiteral("华东");
    r.testers = QStringLiteral("张三, 李四");
    r.serial_number = QStringLiteral("序列号-88");
    r.has_form = true;
    return r;
}

RunReport hostile()
{
    ScriptReport bad = script(kScriptTag + QStringLiteral(".sh"), Verdict::Fail, 2);
    bad.fail_line = kImageTag + kCdataEnd;
    bad.reason = kLoneSurrogate;
    bad.last_lines = QStringList{kControls, kScriptTag, kCdataEnd};
    bad.result_file = QStringLiteral("tmp/%1 #2 %41?.txt").arg(kImageTag);
    RunReport r = run(kImageTag, Language::English, {device(kImageTag, {bad}), unreached(kScriptTag, {kCdataEnd})});
    r.customer = kScriptTag;
    r.region = kCdataEnd;
    r.testers = kImageTag;
    r.has_form = true;
    return r;
}

// Measurements of every result, judged as a run judges them.
RunReport measured()
{
    const Limits fanLimits = limits_of(QJsonDocument::fromJson(R"({
        "fan1_rpm": {"min": 3000, "max": 9000, "unit": "rpm"}, "cpu_temp": {"max": 85, "marginal_max": 80, "unit": "°C"}})")
                                           .object());
    const Limits idLimits = limits_of(
        QJsonDocument::fromJson(R"({"link": {"equals": "10000Mb/s"}, "serial": {"matches": "^SN-[0-9]{6}$"}})").object());
    ScriptReport fans = script(QStringLiteral("fans.sh"), Verdict::Marginal, 0);
    fans.measurements = judged_measurements({{"fan1_rpm", "4500", "rpm", 2, false}, {"cpu_temp", "82", "°C", 1, false},
                                             {"mem_bw", "12.5", "GB/s", 1, false}},
                                            fanLimits);
    fans.measurements[1].earlier = QStringLiteral("79");
    fans.reason = fail_reason(0, OutputFindings{}, fans.measurements);
    ScriptReport ids = script(QStringLiteral("ids.sh"), Verdict::Fail, 0);
    ids.measurements = judged_measurements({{"link", "1000Mb/s", "", 1, false}}, idLimits);
    ids.measurements_dropped = 3;
    ids.reason = fail_reason(0, OutputFindings{}, ids.measurements);
    return run(QStringLiteral("127.0.0.6"), Language::English, {device(QStringLiteral("127.0.0.6"), {fans, ids})});
}

// Four boards of one rack, one of them far from the others while inside its limits.
RunReport measured_rack()
{
    const Limits limits = limits_of(QJsonDocument::fromJson(R"({"cpu_temp": {"max": 85, "unit": "°C"}})").object());
    QList<DeviceReport> devices;
    for (const char *value : {"40", "40", "60", "40"}) {
        ScriptReport temp = script(QStringLiteral("temp.sh"), Verdict::Pass, 0);
        temp.measurements = judged_measurements({{"cpu_temp", value, "°C", 1, false}}, limits);
        devices << device(QStringLiteral("127.0.0.%1").arg(devices.size() + 2), {temp});
    }
    return run(QStringLiteral("rack-07"), Language::English, devices);
}

RunReport nothing_known()
{
    RunReport r;
    r.devices = {unreached(QStringLiteral("::1"), {})};
    r.devices[0].error.clear();
    return r;
}

// What a reader of the JSON file gets back: the lone surrogate cannot travel.
RunReport read_back(RunReport report)
{
    for (DeviceReport &d : report.devices)
        for (ScriptReport &s : d.scripts)
            s.reason.replace(QChar(0xD800), QChar(0xFFFD));
    return report;
}

void add_reports()
{
    QTest::addColumn<RunReport>("report");
    QTest::newRow("one device, a script of every verdict, in English") << every_verdict();
    QTest::newRow("a rack in Chinese, one device never reached") << chinese_rack();
    QTest::newRow("hostile text in every field") << hostile();
    QTest::newRow("a device never reached, with no scripts and nothing else known") << nothing_known();
    QTest::newRow("measurements passed, marginal, failed, unjudged and never printed") << measured();
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The names of what a folder holds, hidden ones too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// How a JUnit reader should see each verdict.
QString junit_kind(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
    case Verdict::Marginal: return QStringLiteral("pass");
    case Verdict::Fail: return QStringLiteral("failure");
    case Verdict::Error:
    case Verdict::TimedOut: return QStringLiteral("error");
    case Verdict::Stopped:
    case Verdict::NotRun: return QStringLiteral("skipped");
    }
    return QString();
}

// A program the test needs, or why the test cannot run here.
QString tool(const QString &name, QString *whyNot)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    *whyNot = QStringLiteral("the Linux checking tools cannot be run and waited for from Windows");
    return QString();
#else
    const QString found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin")});
    const QString path = found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
    if (path.isEmpty())
        *whyNot = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(name);
    return path;
#endif
}

struct Ran
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Ran run_tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ran.err = "did not finish within 120 s";
        return ran;
    }
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

} // namespace

class TestReportFiles : public QObject
{
    Q_OBJECT
private slots:
    void verdictWordsReadBack();
    void jsonReadsBackAsWritten_data() { add_reports(); }
    void jsonReadsBackAsWritten();
    void junitReadersSeeEveryDeviceAndScript_data() { add_reports(); }
    void junitReadersSeeEveryDeviceAndScript();
    void deviceTextStaysTextInEveryFile();
    void thePageInABrowser_data();
    void thePageInABrowser();
    void aReportNeverReplacesAnother();
    void aNameMakesNoPath_data();
    void aNameMakesNoPath();
    void theFolderIsMadeButNeverThroughALink();
    void aDamagedReportIsRefused_data();
    void aDamagedReportIsRefused();
    void retrySelection_data();
    void retrySelection();

private:
    QTemporaryDir _dir;
};

void TestReportFiles::verdictWordsReadBack()
{
    for (const Verdict verdict : {Verdict::Pass, Verdict::Marginal, Verdict::Fail, Verdict::Error, Verdict::Stopped,
                                  Verdict::TimedOut, Verdict::NotRun})
        QCOMPARE(verdict_from_word(verdict_word(verdict)), std::optional<Verdict>(verdict));
    QCOMPARE(verdict_word(Verdict::TimedOut), QStringLiteral("timed out"));
    for (const char *word : {"Pass", "passed", "timed_out", ""})
        QCOMPARE(verdict_from_word(QLatin1String(word)), std::optional<Verdict>());
}

void TestReportFiles::jsonReadsBackAsWritten()
{
    QFETCH(RunReport, report);
    // The run's files: inside the report's folder they are written relative
    // to it, outside it as they are; both come back as the run had them.
    const QString folder = QFileInfo(_dir.filePath(QTest::currentDataTag())).absoluteFilePath();
    report.product = QStringLiteral("Net Security");
    report.remarks = kScriptTag;
    report.port = QStringLiteral("2222");
    report.user = QStringLiteral("root");
    report.ended = kStart.addSecs(3725);
    report.version = QStringLiteral("5dc0594-dirty");
    report.machine = QStringLiteral("bench-07 (Windows 10, x86_64)");
    report.seal = QString(64, QLatin1Char('a'));
    report.run_folder = folder + QStringLiteral("/20240501-080322-rack");
    for (DeviceReport &d : report.devices) {
        d.host_key = QStringLiteral("SHA256:qFjWYrceNrX4c5m6zqlw1ev4KQJBoqu8RX8dEJUIbog");
        d.identity = DeviceIdentity{QStringLiteral("node-1"), QStringLiteral("Linux 6.1.0"), kImageTag, QStringLiteral("CN7016"),
                                    QStringLiteral("2.19.1"), QString(32, QLatin1Char('f')), QString()};
        d.downloads << DownloadReport{QStringLiteral("log/messages"), QStringLiteral("/elsewhere/result/messages"),
                                      FileSpan{report.run_folder + QStringLiteral("/downloads/log/messages"), 0, 70000,
                                               QString(64, QLatin1Char('c'))},
                                      QString()};
        for (ScriptReport &sr : d.scripts) {
            sr.sha256 = QString(64, QLatin1Char('b'));
            sr.output = FileSpan{report.run_folder + QStringLiteral("/01-x.txt"), 0, 12, QString(64, QLatin1Char('d'))};
            sr.record = FileSpan{QStringLiteral("/elsewhere/tmp/x.txt"), 4096, 40, QString(64, QLatin1Char('e'))};
        }
    }
    QString error;
    const std::optional<ReportPaths> paths = write_run_report(report, folder, &error);
    QVERIFY2(paths, qPrintable(error));
    const QJsonObject written = QJsonDocument::fromJson(read_all(paths->json)).object();
    QCOMPARE(written.value("run_folder").toString(), QStringLiteral("20240501-080322-rack"));
    const std::optional<RunReport> back = read_run_report(paths->json, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(QJsonDocument::fromJson(read_all(paths->json)).object().value("schema").toInt(), 1);

    const RunReport expected = read_back(report);
    QCOMPARE(back->name, expected.name);
    QCOMPARE(back->language, expected.language);
    QCOMPARE(back->started, expected.started);
    QCOMPARE(back->seconds, expected.seconds);
    QCOMPARE(QStringList({back->serial_number, back->model, back->customer, back->region, back->testers, back->email}),
             QStringList({expected.serial_number, expected.model, expected.customer, expected.region,
                          expected.testers, expected.email}));
    QCOMPARE(QStringList({back->port, back->user}), QStringList({expected.port, expected.user}));
    QCOMPARE(QStringList({back->product, back->remarks, back->version, back->machine, back->seal, back->run_folder}),
             QStringList({expected.product, expected.remarks, expected.version, expected.machine, expected.seal,
                          expected.run_folder}));
    QCOMPARE(back->ended, expected.ended);
    const auto spans = [](const FileSpan &span) {
        return QStringList{span.path, QString::number(span.offset), QString::number(span.size), span.sha256};
    };
    QCOMPARE(back->devices.size(), expected.devices.size());
    for (int d = 0; d < expected.devices.size(); ++d) {
        const DeviceReport &got = back->devices.at(d);
        const DeviceReport &want = expected.devices.at(d);
        QCOMPARE(got.host, want.host);
        QCOMPARE(got.host_key, want.host_key);
        QCOMPARE(QStringList({got.identity.hostname, got.identity.kernel, got.identity.product_name, got.identity.serial_number,
                              got.identity.firmware, got.identity.machine_id}),
                 QStringList({want.identity.hostname, want.identity.kernel, want.identity.product_name,
                              want.identity.serial_number, want.identity.firmware, want.identity.machine_id}));
        QCOMPARE(got.downloads.size(), want.downloads.size());
        for (int i = 0; i < want.downloads.size(); ++i) {
            QCOMPARE(got.downloads.at(i).name, want.downloads.at(i).name);
            QCOMPARE(got.downloads.at(i).copy, want.downloads.at(i).copy);
            QCOMPARE(spans(got.downloads.at(i).run_copy), spans(want.downloads.at(i).run_copy));
        }
        QCOMPARE(got.reached, want.reached);
        QCOMPARE(got.error, want.error);
        QCOMPARE(got.started, want.started);
        QCOMPARE(got.seconds, want.seconds);
        QCOMPARE(got.scripts.size(), want.scripts.size());
        for (int s = 0; s < want.scripts.size(); ++s) {
            const ScriptReport &a = got.scripts.at(s);
            const ScriptReport &b = want.scripts.at(s);
            QCOMPARE(a.file, b.file);
            QCOMPARE(a.result_file, b.result_file);
            QCOMPARE(verdict_word(a.verdict), verdict_word(b.verdict));
            QCOMPARE(a.exit_status, b.exit_status);
            QCOMPARE(a.started, b.started);
            QCOMPARE(a.ended, b.ended);
            QCOMPARE(a.seconds, b.seconds);
            QCOMPARE(a.output_bytes, b.output_bytes);
            QCOMPARE(a.resumes, b.resumes);
            QCOMPARE(a.fail_line, b.fail_line);
            QCOMPARE(a.reason, b.reason);
            QCOMPARE(a.last_lines, b.last_lines);
            QCOMPARE(a.measurements_dropped, b.measurements_dropped);
            QCOMPARE(a.measurements.size(), b.measurements.size());
            for (int m = 0; m < b.measurements.size(); ++m) {
                const MeasurementReport &x = a.measurements.at(m);
                const MeasurementReport &y = b.measurements.at(m);
                QCOMPARE((QStringList{x.name, x.value, x.unit, x.limits, judgement_word(x.judgement), x.broken, x.bound,
                                      QString::number(x.printed), x.earlier}),
                         (QStringList{y.name, y.value, y.unit, y.limits, judgement_word(y.judgement), y.broken, y.bound,
                                      QString::number(y.printed), y.earlier}));
            }
            QCOMPARE(a.sha256, b.sha256);
            QCOMPARE(spans(a.output), spans(b.output));
            QCOMPARE(spans(a.record), spans(b.record));
        }
    }
}

void TestReportFiles::junitReadersSeeEveryDeviceAndScript()
{
    QFETCH(RunReport, report);
    QString whyNot;
    const QString xmllint = tool(QStringLiteral("xmllint"), &whyNot);
    const QString python = tool(QStringLiteral("python3"), &whyNot);
    if (xmllint.isEmpty() || python.isEmpty())
        QSKIP(qPrintable(whyNot));
    QString error;
    const std::optional<ReportPaths> paths = write_run_report(report, _dir.filePath(QTest::currentDataTag()), &error);
    QVERIFY2(paths, qPrintable(error));

    const Ran valid = run_tool(xmllint, {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                         QStringLiteral(DIAG_TEST_DATA "/junit-report.xsd"), paths->xml});
    QVERIFY2(valid.exitCode == 0, valid.err.constData());

    // junitparser is what many CI set-ups read JUnit files with.
    const char *reader = R"py(
import json, sys
try:
    from junitparser import JUnitXml, Properties
except ImportError:
    sys.exit(77)
suites = []
messages = []
for suite in JUnitXml.fromfile(sys.argv[1]):
    cases = []
    for case in suite:
        props = case.child(Properties)
        cases.append([case.classname, case.name, type(case.result[0]).__name__.lower() if case.result else "pass",
                      [[p.name, p.value] for p in props] if props is not None else []])
        if case.result:
            messages.append(case.result[0].message)
    suites.append([suite.name, suite.tests, suite.failures, suite.errors, suite.skipped, cases])
print(json.dumps([suites, messages]))
)py";
    const Ran read = run_tool(python, {QStringLiteral("-c"), QString::fromUtf8(reader), paths->xml});
    if (read.exitCode == 77)
        QSKIP("python3-junitparser is not installed (scripts/install-deps installs it)");
    QVERIFY2(read.exitCode == 0, read.err.constData());

    QJsonArray expected;
    for (const DeviceReport &d : report.devices) {
        QJsonArray cases;
        int failures = 0, errors = 0, skipped = 0;
        if (!d.reached) {
            cases.append(QJsonArray{d.host, "login", "error", QJsonArray()});
            ++errors;
        }
        for (const ScriptReport &s : d.scripts) {
            const QString kind = junit_kind(s.verdict);
            // Each measurement with its unit; a limited one with its limit and result.
            QJsonArray properties;
            for (const MeasurementReport &m : s.measurements) {
                properties.append(QJsonArray{m.name, (m.value + ' ' + m.unit).trimmed()});
                if (!m.limits.isEmpty())
                    properties << QJsonArray{m.name + ".limits", m.limits}
                               << QJsonArray{m.name + ".result", judgement_word(m.judgement)};
            }
            cases.append(QJsonArray{d.host, s.file, kind, properties});
            failures += kind == "failure";
            errors += kind == "error";
            skipped += kind == "skipped";
        }
        expected.append(QJsonArray{d.host, cases.size(), failures, errors, skipped, cases});
    }
    const QJsonArray got = QJsonDocument::fromJson(read.out).array();
    QCOMPARE(got.at(0).toArray(), expected);
    // A failure's message names the limit its measurement broke.
    const QJsonArray messages = got.at(1).toArray();
    for (const DeviceReport &d : report.devices)
        for (const ScriptReport &s : d.scripts)
            for (const MeasurementReport &m : s.measurements)
                if (m.judgement == Judgement::Fail)
                    QVERIFY(std::any_of(messages.begin(), messages.end(), [&](const QJsonValue &message) {
                        return message.toString().contains(measurement_reason(m, Language::English));
                    }));
}

// Without a browser or another program: the bytes of each file, read as the
// kind of file it is.
void TestReportFiles::deviceTextStaysTextInEveryFile()
{
    QString error;
    const std::optional<ReportPaths> paths = write_run_report(hostile(), _dir.filePath("hostile bytes"), &error);
    QVERIFY2(paths, qPrintable(error));

    const QString page = QString::fromUtf8(read_all(paths->html));
    QCOMPARE(page.count(QStringLiteral("<script"), Qt::CaseInsensitive), 0);
    QCOMPARE(page.count(QStringLiteral("<img"), Qt::CaseInsensitive), 0);
    QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    QVERIFY(page.contains(QStringLiteral("&quot;&gt;&lt;img src=x onerror=alert(2)&gt;")));
    QVERIFY(page.contains(QStringLiteral("]]&gt; &amp; &amp;amp; &lt;!-- &#39;")));
    QVERIFY(page.contains(QStringLiteral("half \uFFFD a pair")));

    QXmlStreamReader xml(read_all(paths->xml));
    QStringList names, outputs, messages;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("testcase"))
            names << xml.attributes().value("classname").toString() + " / " + xml.attributes().value("name").toString();
        else if (xml.name() == QLatin1String("failure") || xml.name() == QLatin1String("error")
                 || xml.name() == QLatin1String("skipped"))
            messages << xml.attributes().value("message").toString();
        else if (xml.name() == QLatin1String("system-out"))
            outputs << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(names, QStringList({kImageTag + " / " + kScriptTag + ".sh", kScriptTag + " / login",
                                 kScriptTag + " / " + kCdataEnd}));
    QCOMPARE(outputs, QStringList{QStringList({kControlsShown, kScriptTag, kCdataEnd}).join('\n')});
    QCOMPARE(messages.first(), QStringLiteral("half \uFFFD a pair"));
}

void TestReportFiles::thePageInABrowser_data()
{
    QTest::addColumn<RunReport>("report");
    QTest::addColumn<QStringList>("texts"); // as the page's text, escaped as a browser writes its DOM
    QTest::newRow("en") << every_verdict()
                        << QStringList{"Serial number", "SN-2024-000731", "Jo Bloggs, A. N. Other",
                                       "The serial number typed in the form, SN-2024-000731, differs from the one the device reports, CN7016A2.",
                                       "FAIL: DIMM 3 ECC errors 12", "pass pattern not seen: ALL DISKS OK",
                                       "1:02:03", "not run"};
    QTest::newRow("zh") << chinese_rack()
                        << QStringList{"诊断运行报告", "序列号-88", "中国电信", "张三, 李四", "通过", "无法连接",
                                       "127.0.0.4: Connection refused", "内存错误: 通道 2"};
    QTest::newRow("measured") << measured()
                              << QStringList{"Measurements of fans.sh", "<tr class=\"marginal\"><td>cpu_temp</td>",
                                             "▲ marginal", "cpu_temp 82 °C is above marginal_max 80",
                                             "marginal_max 80, max 85, unit °C", "<th>Last run</th>", ">79</td>",
                                             "printed 2 times, the last value kept", "– recorded",
                                             "<tr class=\"fail\"><td>link</td>", "✗ fail",
                                             "link 1000Mb/s does not equal 10000Mb/s", "serial was not measured",
                                             "3 more measurements without a limit were not kept", "pass (marginal)"};
    RunReport measuredInChinese = measured();
    measuredInChinese.language = Language::Chinese;
    QTest::newRow("measured-zh") << measuredInChinese
                                 << QStringList{"fans.sh 的测量值", "<th>上次运行</th>", "▲ 临界",
                                                "cpu_temp 82 °C 高于 marginal_max 80", "输出了 2 次, 保留最后一个值",
                                                "✗ 失败", "serial 未测量", "另有 3 个无限值的测量项未保留", "临界通过"};
    QTest::newRow("rack") << measured_rack()
                          << QStringList{"Measurements side by side", "<td>temp.sh</td><td>cpu_temp</td><td>°C</td>",
                                         "<td class=\"num\">4</td><td class=\"num\">40</td><td class=\"num\">40</td>"
                                         "<td class=\"num\">60</td><td>▲ 127.0.0.4: 60</td>"};
    QTest::newRow("hostile") << hostile()
                             << QStringList{"&lt;script&gt;alert(1)&lt;/script&gt;.sh",
                                            "\"&gt;&lt;img src=x onerror=alert(2)&gt;]]&gt; &amp; &amp;amp; &lt;!-- '",
                                            "half \uFFFD a pair"};
}

// Debian's chromium, headless: the page's DOM as the browser built it, and a
// picture of it as an A4 page at 150 dots an inch (794 x 1123 CSS pixels,
// 1240 x 1754 pixels).
void TestReportFiles::thePageInABrowser()
{
    QFETCH(RunReport, report);
    QFETCH(QStringList, texts);
    QString whyNot;
    const QString chromium = tool(QStringLiteral("chromium"), &whyNot);
    if (chromium.isEmpty())
        QSKIP(qPrintable(whyNot));

    // The result files lie where the run puts them: <product>/tmp/, beside <product>/report/.
    const QString product = _dir.filePath(QStringLiteral("browser %1/Server").arg(QTest::currentDataTag()));
    QStringList results;
    for (DeviceReport &d : report.devices)
        for (ScriptReport &s : d.scripts)
            if (!s.result_file.isEmpty()) {
                s.result_file = product + '/' + s.result_file;
                write_file(s.result_file, "stdout\nok\nstderr\n");
                results << QFileInfo(s.result_file).absoluteFilePath();
            }
    QString error;
    const std::optional<ReportPaths> paths = write_run_report(report, product + "/report", &error);
    QVERIFY2(paths, qPrintable(error));

    const QString profile = _dir.filePath(QStringLiteral("chromium %1").arg(QTest::currentDataTag()));
    const QStringList headless = {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                  "--user-data-dir=" + profile};
    const QString address = QUrl::fromLocalFile(paths->html).toString(QUrl::FullyEncoded);
    const Ran dumped = run_tool(chromium, headless + QStringList{"--dump-dom", address});
    QVERIFY2(dumped.exitCode == 0, dumped.err.constData());
    const QString dom = QString::fromUtf8(dumped.out);
    QVERIFY2(dom.contains("</table>"), qPrintable(dom.left(2000)));
    QCOMPARE(dom.count(QStringLiteral("<script"), Qt::CaseInsensitive), 0);
    QCOMPARE(dom.count(QStringLiteral("<img"), Qt::CaseInsensitive), 0);
    for (const QString &text : texts)
        QVERIFY2(dom.contains(text), qPrintable(text));

    // Each link, followed from the report's folder, finds its result file.
    QStringList followed;
    const QRegularExpression link(QStringLiteral("<a href=\"([^\"]*)\">"));
    for (auto match = link.globalMatch(dom); match.hasNext();) {
        const QString href = match.next().captured(1).replace("&amp;", "&");
        // A link within the page (a rack's tables to a device's section) finds its section.
        if (href.startsWith('#')) {
            QVERIFY2(dom.contains(QStringLiteral("id=\"%1\"").arg(href.mid(1))), qPrintable(href));
            continue;
        }
        const QUrl target = QUrl::fromLocalFile(product + "/report/").resolved(QUrl(href, QUrl::StrictMode));
        followed << QFileInfo(target.toLocalFile()).absoluteFilePath();
    }
    QCOMPARE(followed, results);

    const QString pictures = qEnvironmentVariable("DIAG_ARTIFACT_DIR", _dir.path());
    QDir().mkpath(pictures);
    const QString picture = QStringLiteral("%1/report-%2.png").arg(pictures, QTest::currentDataTag());
    QFile::remove(picture);
    const Ran shot = run_tool(chromium, headless + QStringList{"--hide-scrollbars", "--window-size=794,1123",
                                                               "--force-device-scale-factor=1.5617",
                                                               "--screenshot=" + picture, address});
    QVERIFY2(shot.exitCode == 0, shot.err.constData());
    QCOMPARE(QImage(picture).size(), QSize(1240, 1754));
}

void TestReportFiles::aReportNeverReplacesAnother()
{
    const QString folder = _dir.filePath("again");
    const QString stem = kStart.toLocalTime().toString("yyyyMMdd-HHmmss") + "-127.0.0.2";
    // Someone else's file under one of the three names takes the name from all three.
    write_file(folder + '/' + stem + ".xml", "not ours");
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        QString error;
        const std::optional<ReportPaths> paths = write_run_report(every_verdict(), folder, &error);
        QVERIFY2(paths, qPrintable(error));
        written << QFileInfo(paths->html).completeBaseName();
        QCOMPARE(QFileInfo(paths->json).completeBaseName(), written.last());
        QCOMPARE(QFileInfo(paths->xml).completeBaseName(), written.last());
    }
    QCOMPARE(written, QStringList({stem + "-2", stem + "-3", stem + "-4"}));
    QCOMPARE(read_all(folder + '/' + stem + ".xml"), QByteArray("not ours"));
    // Nothing half-written is left behind.
    QCOMPARE(entries(folder).size(), 1 + 3 * 3);
}

void TestReportFiles::aNameMakesNoPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part");
    QTest::newRow("an address as it is") << "192.168.1.20" << "192.168.1.20";
    QTest::newRow("folders up and down") << "../../etc/passwd" << ".._.._etc_passwd";
    QTest::newRow("Windows separators, a drive and a stream") << "C:\\Windows\\x:y" << "C__Windows_x_y";
    QTest::newRow("an IPv6 address") << "[fe80::1%eth0]" << "_fe80__1_eth0_";
    QTest::newRow("blanks, Chinese and a line break") << "机架 07\n" << "___07_";
    QTest::newRow("mark-up") << "<b>" << "_b_";
    QTest::newRow("nothing") << "" << "run";
    QTest::newRow("a name too long for some file systems") << QString(300, 'a') << QString(64, 'a');
}

void TestReportFiles::aNameMakesNoPath()
{
    QFETCH(QString, name);
    QFETCH(QString, part);
    const QString folder = _dir.filePath(QStringLiteral("names/%1").arg(QTest::currentDataTag()));
    RunReport report = nothing_known();
    report.name = name;
    report.started = kStart;
    QString error;
    const std::optional<ReportPaths> paths = write_run_report(report, folder, &error);
    QVERIFY2(paths, qPrintable(error));
    const QString stem = kStart.toLocalTime().toString("yyyyMMdd-HHmmss") + '-' + part;
    QCOMPARE(entries(folder), QStringList({stem + ".html", stem + ".json", stem + ".xml"}));
    QCOMPARE(QFileInfo(paths->json).absolutePath(), QFileInfo(folder).absoluteFilePath());
}

void TestReportFiles::theFolderIsMadeButNeverThroughALink()
{
    QString error;
    const QString made = _dir.filePath("not yet/Server/report");
    QVERIFY2(write_run_report(every_verdict(), made, &error), qPrintable(error));
    QCOMPARE(entries(made).size(), 3);

    const QString elsewhere = _dir.filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(_dir.filePath("linked/Server")));
    const QString link = _dir.filePath("linked/Server/report");
    DIAG_MAKE_LINK_OR_SKIP(elsewhere, link);
    QVERIFY(!write_run_report(every_verdict(), link, &error));
    QVERIFY2(error.contains("is a link"), qPrintable(error));
    QCOMPARE(entries(elsewhere), QStringList());
}

void TestReportFiles::aDamagedReportIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("cut off") << QByteArray(R"({"schema": 1, "devices": [{"host": "a")") << "damaged, not a run report: ";
    QTest::newRow("not JSON at all") << QByteArray("stdout\nok\nstderr\n") << "damaged, not a run report: ";
    QTest::newRow("a list at the top") << QByteArray("[]") << "its top level is not an object";
    QTest::newRow("no schema") << QByteArray(R"({"devices": []})") << "it has no schema number";
    QTest::newRow("a newer schema") << QByteArray(R"({"schema": 2, "devices": []})")
                                    << "a run report of schema 2; this program reads schema 1";
    QTest::newRow("no devices") << QByteArray(R"({"schema": 1})") << "damaged run report: devices is missing";
    QTest::newRow("devices not a list") << QByteArray(R"({"schema": 1, "devices": {}})")
                                        << "damaged run report: devices is not a list";
    QTest::newRow("a word that is no verdict")
        << QByteArray(R"({"schema": 1, "devices": [{"host": "a", "scripts": [{"file": "x.sh", "verdict": "maybe"}]}]})")
        << "damaged run report: devices[0].scripts[0].verdict \"maybe\" is no verdict";
    QTest::newRow("an exit status that is no whole number")
        << QByteArray(R"({"schema": 1, "devices": [{"host": "a", "scripts": [{"file": "x.sh", "verdict": "fail",)"
                      R"( "exit_status": 1.5}]}]})")
        << "devices[0].scripts[0].exit_status is not a whole number";
    QTest::newRow("a time that is no time")
        << QByteArray(R"({"schema": 1, "devices": [{"host": "a", "started": "yesterday", "scripts": []}]})")
        << "devices[0].started is not a time";
}

void TestReportFiles::aDamagedReportIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString path = _dir.filePath(QStringLiteral("damaged/%1.json").arg(QTest::currentDataTag()));
    write_file(path, bytes);
    QString error;
    QVERIFY(!read_run_report(path, &error));
    QVERIFY2(error.startsWith(QDir::toNativeSeparators(path) + ": "), qPrintable(error));
    QVERIFY2(error.contains(why), qPrintable(error));

    // And the other ways a path is no report.
    QVERIFY(!read_run_report(path + ".missing", &error));
    QVERIFY2(error.endsWith("no such file"), qPrintable(error));
    QFile large(_dir.filePath("damaged/large.json"));
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(64LL * 1024 * 1024 + 1));
    large.close();
    QVERIFY(!read_run_report(large.fileName(), &error));
    QVERIFY2(error.contains("too large for a run report"), qPrintable(error));
}

void TestReportFiles::retrySelection_data()
{
    QTest::addColumn<RunReport>("report");
    QTest::addColumn<QStringList>("selection"); // "host: file file …" a line per device

    QTest::newRow("everything passed: nothing to do again")
        << run("rack", Language::English, {device("127.0.0.2", {script("a.sh", Verdict::Pass, 0), script("b.sh", Verdict::Pass, 0)})})
        << QStringList();
    QTest::newRow("a script of every verdict: all but the passes")
        << every_verdict()
        << QStringList{"127.0.0.2: cpu_burn.sh mem_test.sh disk_check.sh nic_loop.sh fan_test.sh psu_cycle.sh final.sh"};
    QTest::newRow("a rack: the failed device's failed script, every script of the one never reached")
        << chinese_rack() << QStringList{"127.0.0.4: cpu_burn.sh mem_test.sh", "127.0.0.5: mem_test.sh"};
    QTest::newRow("a device never reached, its scripts unknown: its login still to be done")
        << nothing_known() << QStringList{"::1: "};
    DeviceReport lostOnRetry = device("127.0.0.3", {script("a.sh", Verdict::Pass, 0), script("b.sh", Verdict::NotRun)});
    lostOnRetry.reached = false;
    QTest::newRow("a device a retry did not reach: what did not pass, its earlier passes kept")
        << run("rack", Language::English, {lostOnRetry}) << QStringList{"127.0.0.3: b.sh"};
    QTest::newRow("a script listed twice: only the place that did not pass")
        << run("rack", Language::English, {device("127.0.0.2", {script("burn.sh", Verdict::Pass, 0), script("burn.sh", Verdict::Fail, 3)})})
        << QStringList{"127.0.0.2: burn.sh@1"};
}

void TestReportFiles::retrySelection()
{
    QFETCH(RunReport, report);
    QFETCH(QStringList, selection);
    QStringList got;
    for (const RetryDevice &device : retry_selection(report)) {
        QStringList listed;
        for (const DeviceReport &d : report.devices)
            if (d.host == device.host)
                for (const ScriptReport &s : d.scripts)
                    listed << s.file;
        // Each place names its file; a file listed twice is shown with its place.
        QStringList files;
        for (int i = 0; i < device.files.size(); ++i) {
            const int place = device.positions.at(i);
            QCOMPARE(listed.at(place), device.files.at(i));
            files << (listed.count(device.files.at(i)) > 1 ? QStringLiteral("%1@%2").arg(device.files.at(i)).arg(place)
                                                            : device.files.at(i));
        }
        got << device.host + ": " + files.join(' ');
    }
    QCOMPARE(got, selection);
}

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_reportfiles.moc"
