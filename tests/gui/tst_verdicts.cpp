// What the window says of each script's verdict and of the whole run: a line
// after a script that did not pass, the counts in the status bar and as the
// pane's last line, in both languages; and the button that opens the run's
// report, which is written also when the device was not reached.

#include "CommandBar.h"
#include "MessageBoxCatcher.h"
#include "RunFixture.h"
#include "WindowState.h"
#include "myUI.h"
#include "report/ReportJson.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextBlock>
#include <QUrl>
#include <QtTest>

namespace {

// Takes the pages the desktop would open, instead of a browser.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~Browser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

QJsonObject withKeys(QJsonObject record, const QJsonObject &keys)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

} // namespace

class TestVerdicts : public QObject, public RunFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void eachVerdictHasItsLineAndTheRunItsCounts_data();
    void eachVerdictHasItsLineAndTheRunItsCounts();
    void aNonZeroExitIsNamedInItsLine();
    void anUnreachableDeviceStillGetsAReport();
    void measurementsOnEitherStreamAreNamedAndComparedWithTheLastRun_data();
    void measurementsOnEitherStreamAreNamedAndComparedWithTheLastRun();
    void whatTheSystemCannotOpenIsSaidWithItsPath_data();
    void whatTheSystemCannotOpenIsSaidWithItsPath();
    void theReportHoldsTheFormAsTypedAndTheRunsFiles();
};

void TestVerdicts::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(startDevice(), qPrintable(_device.errorString()));
}

void TestVerdicts::cleanupTestCase()
{
    _device.stop();
}

void TestVerdicts::init()
{
    setUpRun();
}

void TestVerdicts::cleanup()
{
    tearDownRun();
}

void TestVerdicts::eachVerdictHasItsLineAndTheRunItsCounts_data()
{
    QTest::addColumn<QString>("language"); // the saved choice
    QTest::addColumn<QStringList>("verdictLines");
    QTest::addColumn<QStringList>("endedLines"); // of the two scripts that ran to a fail
    QTest::addColumn<QStringList>("recapRows");  // of what did not pass, the last as its reason begins
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("finished");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("button");

    QTest::newRow("in English")
        << "EN"
        << QStringList{"✔ verdict: pass", "✘ verdict: fail (fail pattern: fan 2 FAIL at 0 rpm)",
                       "✘ verdict: fail (pass pattern not seen)", "– verdict: timed out"}
        << QStringList{"127.0.0.1 run fan.sh ended: exit 0", "127.0.0.1 run done.sh ended: exit 0"}
        << QStringList{"✘ FAIL", "✘ fan.sh: fail (fail pattern: fan 2 FAIL at 0 rpm)", "✘ done.sh: fail (pass pattern not seen)",
                       "– hang.sh: timed out: ", "– after.sh: not run: "}
        << "1 passed, 2 failed, 1 timed out, 1 not run" << "Run finished in " << "Diag Client — 127.0.0.1 — FAIL"
        << "Open report";
    QTest::newRow("in Chinese")
        << "zh_CN"
        << QStringList{"✔ 判定: 通过", "✘ 判定: 失败 (失败模式: fan 2 FAIL at 0 rpm)", "✘ 判定: 失败 (未出现通过模式)",
                       "– 判定: 超时"}
        << QStringList{"127.0.0.1 运行 fan.sh 结束: 退出码 0", "127.0.0.1 运行 done.sh 结束: 退出码 0"}
        << QStringList{"✘ 失败", "✘ fan.sh: 失败 (失败模式: fan 2 FAIL at 0 rpm)", "✘ done.sh: 失败 (未出现通过模式)",
                       "– hang.sh: 超时: ", "– after.sh: 未运行: "}
        << "1个通过, 2个失败, 1个超时, 1个未运行" << "运行结束,用时 " << "诊断客户端 — 127.0.0.1 — 失败" << "打开报告";
}

// The colour of the pane's line that reads `line`.
static QColor colourOf(const UI &ui, const QString &line)
{
    for (QTextBlock block = ui.text->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().trimmed() == line)
            return block.begin().fragment().charFormat().foreground().color();
    }
    return QColor();
}

void TestVerdicts::eachVerdictHasItsLineAndTheRunItsCounts()
{
    QFETCH(QString, language);
    QFETCH(QStringList, verdictLines);
    QFETCH(QStringList, endedLines);
    QFETCH(QStringList, recapRows);
    QFETCH(QString, counts);
    QFETCH(QString, finished);
    QFETCH(QString, title);
    QFETCH(QString, button);
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    configure({{script("ok.sh", "", "ok.txt"), "echo all good\n"},
               {withKeys(script("fan.sh", "", "fan.txt"), {{"fail_pattern", "FAIL"}}),
                "echo 'fan 1 ok'; echo 'fan 2 FAIL at 0 rpm'; echo 'fan 3 ok'\n"},
               {withKeys(script("done.sh", "", "done.txt"), {{"pass_pattern", "^ALL PASSED$"}}), "echo 'some passed'\n"},
               {withKeys(script("hang.sh", "", "hang.txt"), {{"silence_timeout", 1}}), "echo started; sleep 30\n"},
               {script("after.sh", "", "after.txt"), "echo after\n"}});
    auto ui = makeFilledUi();
    QVERIFY(!commandBar(*ui)->reportButton->isEnabled());
    runAndWait(*ui);

    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    const QStringList said = lines.filter(QRegularExpression(QStringLiteral("^[✔✘–] (verdict|判定): ")));
    QCOMPARE(said, verdictLines);
    // Each right after the script's own last line; only a pass is called a success.
    QCOMPARE(lines.at(lines.indexOf(verdictLines.at(0)) - 1), QStringLiteral("127.0.0.1 run ok.sh success"));
    QCOMPARE(lines.at(lines.indexOf(verdictLines.at(1)) - 1), endedLines.at(0));
    QCOMPARE(lines.at(lines.indexOf(verdictLines.at(2)) - 1), endedLines.at(1));
    QVERIFY(lines.at(lines.indexOf(verdictLines.at(3)) - 1).contains(QStringLiteral("wrote nothing for 1 seconds")));
    QCOMPARE(lines.at(lines.indexOf(QStringLiteral("127.0.0.1 run ok.sh success")) + 2),
             QStringLiteral("127.0.0.1 Upload %1 success")
                 .arg(QDir::toNativeSeparators(_deployment->path(QStringLiteral("Server/fan.sh")))));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("run fan.sh success")));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("after.sh")));
    // Green, red and grey, besides the sign.
    QCOMPARE(colourOf(*ui, verdictLines.at(0)), QColor(0x1a, 0x7f, 0x37));
    QCOMPARE(colourOf(*ui, verdictLines.at(1)), QColor(0xc6, 0x28, 0x28));
    QCOMPARE(colourOf(*ui, verdictLines.at(3)), QColor(0x6e, 0x6e, 0x6e));

    // The recap: the run's word, a row per script that did not pass with its
    // reason, the counts, and where the report is.
    QCOMPARE(recap.size(), recapRows.size() + 2);
    QCOMPARE(recap.mid(0, 3), recapRows.mid(0, 3));
    for (int i = 3; i < recapRows.size(); ++i)
        QVERIFY2(recap.at(i).startsWith(recapRows.at(i)), qPrintable(recap.at(i)));
    // The reason in the window's language too.
    QVERIFY2(recap.at(3).contains(language == QLatin1String("EN") ? QStringLiteral("wrote nothing for 1 seconds")
                                                                  : QStringLiteral("已 1 秒没有输出")),
             qPrintable(recap.at(3)));
    QVERIFY2(recap.at(4).contains(QStringLiteral("hang.sh")), qPrintable(recap.at(4)));
    QCOMPARE(colourOf(*ui, recapRows.at(0)), QColor(0xc6, 0x28, 0x28));
    QCOMPARE(recap.at(recap.size() - 2), counts);
    QCOMPARE(recap.last(), (language == QLatin1String("EN") ? QStringLiteral("Report: ") : QStringLiteral("报告: "))
                               + QDir::toNativeSeparators(ui->report_page()));
    const QString status = ui->statusbar->currentMessage();
    QVERIFY2(status.startsWith(finished) && status.endsWith(QStringLiteral("; ") + counts), qPrintable(status));
    QVERIFY2(status.contains(recapRows.at(0).mid(2) + QStringLiteral("; ")), qPrintable(status));
    QCOMPARE(ui->windowTitle(), title);
    // The result files are as they always were, a failed script's included.
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_fan.txt")),
             nativeLines("stdout\nfan 1 ok\nfan 2 FAIL at 0 rpm\nfan 3 okstderr\n"));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("hang.txt"))));

    // The button beside the command line opens the run's page.
    QCOMPARE(commandBar(*ui)->reportButton->text(), button);
    QVERIFY(commandBar(*ui)->reportButton->isEnabled());
    Browser browser;
    commandBar(*ui)->reportButton->click();
    QCOMPARE(browser.opened.size(), 1);
    const QString page = browser.opened.first().toLocalFile();
    QCOMPARE(page, ui->report_page());
    QCOMPARE(QFileInfo(page).absolutePath(), QFileInfo(_deployment->path(QStringLiteral("Server/report"))).absoluteFilePath());
    QVERIFY(page.endsWith(QStringLiteral(".html")));
    QVERIFY(QFileInfo(page).isFile());
    QCOMPARE(secretsFound(_deployment->readFile(QStringLiteral("Server/report/") + QFileInfo(page).fileName())),
             QByteArray());
}

void TestVerdicts::aNonZeroExitIsNamedInItsLine()
{
    configure({{script("three.sh", "", "three.txt"), "echo bye\nexit 3\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{QStringLiteral("127.0.0.1 run three.sh ended: exit 3"),
                                                       QStringLiteral("✘ verdict: fail (exit 3)")}));
    QCOMPARE(recap.mid(0, 3), (QStringList{QStringLiteral("✘ FAIL"), QStringLiteral("✘ three.sh: fail (exit 3)"),
                                          QStringLiteral("0 passed, 1 failed")}));
    // After them, the closing line names the report and its digest, to be quoted when it is handed over.
    const QString json = QString(ui->report_page()).replace(QStringLiteral(".html"), QStringLiteral(".json"));
    QFile written(json);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(reportLine(*ui), QStringLiteral("Report %1: SHA-256 %2")
                               .arg(QDir::toNativeSeparators(json),
                                    QString::fromLatin1(QCryptographicHash::hash(written.readAll(), QCryptographicHash::Sha256).toHex())));
}

void TestVerdicts::anUnreachableDeviceStillGetsAReport()
{
    configure({{script("one.sh", "", "one.txt"), "echo one\n"}});
    auto ui = makeFilledUi();
    ui->passwd_qle->setText(QStringLiteral("wrong password"));
    MessageBoxCatcher boxes;
    runAndWait(*ui, &boxes);
    QVERIFY(onFormPage(*ui));
    QVERIFY(!ui->report_page().isEmpty());
    QVERIFY(QFileInfo(ui->report_page()).isFile());
    QCOMPARE(QFileInfo(ui->report_page()).absolutePath(),
             QFileInfo(_deployment->path(QStringLiteral("Server/report"))).absoluteFilePath());
    // Remarks left empty are empty in the report too, not the word the scripts take for none.
    QFile json(QString(ui->report_page()).replace(QStringLiteral(".html"), QStringLiteral(".json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(report.value("remarks").toString(), QString());
    QCOMPARE(report.value("verdict").toString(), QStringLiteral("FAIL"));
}

void TestVerdicts::theReportHoldsTheFormAsTypedAndTheRunsFiles()
{
    configure({{script("one.sh", "", "one.txt"), "echo one done\n"}});
    auto ui = makeFilledUi();
    const QString remarks = QStringLiteral("48 h burn-in, rack B <b>slot 7</b>");
    ui->mark_qle->setText(remarks);
    runAndWait(*ui);
    const QString json = QString(ui->report_page()).replace(QStringLiteral(".html"), QStringLiteral(".json"));
    QFile file(json);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    // Every field as typed, the remarks too; never the password.
    QCOMPARE(report.value("product").toString(), QStringLiteral("Server"));
    QCOMPARE(report.value("remarks").toString(), remarks);
    QCOMPARE(report.value("serial_number").toString(), QStringLiteral("SN-0001"));
    QCOMPARE(report.value("customer").toString(), QStringLiteral("Acme 客户"));
    QCOMPARE(report.value("testers").toString(), QStringLiteral("Li Lei"));
    QCOMPARE(report.value("user").toString(), ui->name_qle->text().trimmed());
    QCOMPARE(report.value("port").toString(), ui->port_qle->text().trimmed());
    QCOMPARE(report.value("verdict").toString(), QStringLiteral("PASS"));
    const QJsonObject device = report.value("devices").toArray().first().toObject();
    QCOMPARE(device.value("host_key").toString(), _device.fingerprint());
    // The script's whole output in the run's folder beside the report, named as the report is.
    const QJsonObject output = device.value("scripts").toArray().first().toObject().value("output").toObject();
    const QString kept = QFileInfo(json).absoluteDir().filePath(output.value("path").toString());
    QCOMPARE(QFileInfo(kept).absoluteDir().dirName(), QFileInfo(json).completeBaseName());
    QFile outputFile(kept);
    QVERIFY(outputFile.open(QIODevice::ReadOnly));
    QCOMPARE(outputFile.readAll(), QByteArray("one done"));
    QCOMPARE(secretsFound(_deployment->readFile(QStringLiteral("Server/report/") + QFileInfo(json).fileName())), QByteArray());

    // "Verify report…" finds every file as the run left it, then the output changed.
    UI::set_report_chooser([json](QWidget *) { return json; });
    {
        MessageBoxCatcher boxes;
        ui->action_verify->trigger();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().icon, QMessageBox::Information);
        QCOMPARE(boxes.boxes.first().text, QDir::toNativeSeparators(json));
    }
    outputFile.close();
    QVERIFY(outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    outputFile.write("one gone");
    outputFile.close();
    {
        MessageBoxCatcher boxes;
        ui->action_verify->trigger();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().icon, QMessageBox::Warning);
    }
    UI::set_report_chooser({});
}

void TestVerdicts::measurementsOnEitherStreamAreNamedAndComparedWithTheLastRun_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("verdictLine");
    QTest::addColumn<QString>("counts");
    QTest::newRow("in English") << "EN"
                                << "✘ verdict: fail (fan1_rpm 2500 rpm is below min 3000; cpu_temp 82 °C is above "
                                   "marginal_max 80)"
                                << "1 passed, 1 marginal, 1 failed";
    QTest::newRow("in Chinese") << "zh_CN" << "✘ 判定: 失败 (fan1_rpm 2500 rpm 低于 min 3000; cpu_temp 82 °C 高于 marginal_max 80)"
                                << "1个通过, 1个临界通过, 1个失败";
}

// A script's own echo is all a measurement needs, on standard output or
// standard error; the report beside earlier ones of the same serial number
// shows the value the last run measured.
void TestVerdicts::measurementsOnEitherStreamAreNamedAndComparedWithTheLastRun()
{
    QFETCH(QString, language);
    QFETCH(QString, verdictLine);
    QFETCH(QString, counts);
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    const QJsonObject limits{{"limits", QJsonObject{{"cpu_temp", QJsonObject{{"max", 85}, {"marginal_max", 80}, {"unit", "°C"}}},
                                                   {"fan1_rpm", QJsonObject{{"min", 3000}, {"unit", "rpm"}}}}}};
    const QJsonObject warm{{"limits", QJsonObject{{"cpu_temp", QJsonObject{{"max", 85}, {"marginal_max", 80}, {"unit", "°C"}}}}}};
    configure({{withKeys(script("fans.sh", "", "fans.txt"), limits),
                "echo '::measure cpu_temp 82 °C'; echo '::measure fan1_rpm 2500 rpm' >&2; echo '::measure mem_bw 12.5 GB/s'\n"},
               {withKeys(script("warm.sh", "", "warm.txt"), warm), "echo '::measure cpu_temp 81 °C' >&2\n"},
               {script("ok.sh", "", "ok.txt"), "echo fine\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const auto [lines, recap] = splitAtRecap(paneLines(*ui));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\S+ (verdict|判定): (fail|pass \\(marginal\\)|失败|临界通过)"))),
             (QStringList{verdictLine, language == "EN" ? "▲ verdict: pass (marginal) (cpu_temp 81 °C is above marginal_max 80)"
                                                        : "▲ 判定: 临界通过 (cpu_temp 81 °C 高于 marginal_max 80)"}));
    QCOMPARE(recap.value(recap.size() - 2), counts);
    // The lines stay in the result record as they were printed.
    QVERIFY(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_fans.txt")).contains("::measure fan1_rpm 2500 rpm"));

    const QDir reports(_deployment->path(QStringLiteral("Server/report")));
    const QStringList before = reports.entryList({QStringLiteral("*.json")}, QDir::Files);
    runAndWait(*ui);
    QStringList written = reports.entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString &old : before)
        written.removeAll(old);
    QCOMPARE(written.size(), 1);
    const std::optional<RunReport> last = read_run_report(reports.filePath(written.first()), nullptr);
    QVERIFY(last);
    QStringList earlier;
    for (const MeasurementReport &m : last->devices.at(0).scripts.at(0).measurements)
        earlier << m.name + QStringLiteral(": ") + m.value + QStringLiteral(" after ") + m.earlier;
    QCOMPARE(earlier, (QStringList{"cpu_temp: 82 after 82 °C", "fan1_rpm: 2500 after 2500 rpm", "mem_bw: 12.5 after 12.5 GB/s"}));
}

void TestVerdicts::whatTheSystemCannotOpenIsSaidWithItsPath_data()
{
    QTest::addColumn<QString>("language"); // the saved choice
    QTest::addColumn<bool>("report");      // the report's button, else the result folder's
    QTest::addColumn<QString>("said");     // %1: the path
    QTest::newRow("the report, in English") << "EN" << true << "Nothing on this system could open %1";
    QTest::newRow("the result folder, in Chinese") << "zh_CN" << false << "本系统没有程序能打开 %1";
}

// A desktop without a browser or a file manager (the headless one here has
// neither): the box and the status bar name what could not be opened.
void TestVerdicts::whatTheSystemCannotOpenIsSaidWithItsPath()
{
    QFETCH(QString, language);
    QFETCH(bool, report);
    QFETCH(QString, said);
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    configure({{script("one.sh", "", "one.txt"), "echo one\n"}});
    auto ui = makeFilledUi();
    runAndWait(*ui);
    const QString path = QDir::toNativeSeparators(
        report ? ui->report_page() : QDir(ui->work_path()).filePath(QStringLiteral("result")));
    MessageBoxCatcher boxes;
    (report ? commandBar(*ui)->reportButton : commandBar(*ui)->folderButton)->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, said.arg(path));
    QCOMPARE(boxes.boxes.first().parent, ui.get());
    QCOMPARE(ui->statusbar->currentMessage(), said.arg(path));
}

QTEST_MAIN(TestVerdicts)
#include "tst_verdicts.moc"
