// What the window says of each script's verdict and of the whole run: a line
// after a script that did not pass, the counts in the status bar and as the
// pane's last line, in both languages; and the button that opens the run's
// report, which is written also when the device was not reached.

#include "CommandBar.h"
#include "MessageBoxCatcher.h"
#include "RunFixture.h"
#include "WindowState.h"
#include "myUI.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStatusBar>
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
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("finished");
    QTest::addColumn<QString>("button");

    QTest::newRow("in English")
        << "EN"
        << QStringList{"verdict: fail (fail pattern: fan 2 FAIL at 0 rpm)", "verdict: fail (pass pattern not seen)",
                       "verdict: timed out"}
        << "1 passed, 2 failed, 1 timed out, 1 not run" << "Run finished in " << "Open report";
    QTest::newRow("in Chinese")
        << "zh_CN"
        << QStringList{"判定: fail (失败模式: fan 2 FAIL at 0 rpm)", "判定: fail (未出现通过模式)", "判定: timed out"}
        << "1个通过, 2个失败, 1个超时, 1个未运行" << "运行结束,用时 " << "打开报告";
}

void TestVerdicts::eachVerdictHasItsLineAndTheRunItsCounts()
{
    QFETCH(QString, language);
    QFETCH(QStringList, verdictLines);
    QFETCH(QString, counts);
    QFETCH(QString, finished);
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

    const QStringList lines = paneLines(*ui);
    const QStringList said = lines.filter(QRegularExpression(QStringLiteral("^(verdict|判定): ")));
    QCOMPARE(said, verdictLines);
    // Each right after the script's own last line; a pass has none.
    QCOMPARE(lines.at(lines.indexOf(verdictLines.at(0)) - 1), QStringLiteral("127.0.0.1 run fan.sh success"));
    QCOMPARE(lines.at(lines.indexOf(verdictLines.at(1)) - 1), QStringLiteral("127.0.0.1 run done.sh success"));
    QVERIFY(lines.at(lines.indexOf(verdictLines.at(2)) - 1).contains(QStringLiteral("wrote nothing for 1 seconds")));
    QCOMPARE(lines.at(lines.indexOf(QStringLiteral("127.0.0.1 run ok.sh success")) + 1),
             QStringLiteral("127.0.0.1 Upload %1 success")
                 .arg(QDir::toNativeSeparators(_deployment->path(QStringLiteral("Server/fan.sh")))));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("after.sh")));
    QCOMPARE(lines.last(), counts);
    const QString status = ui->statusbar->currentMessage();
    QVERIFY2(status.startsWith(finished) && status.endsWith(QStringLiteral("; ") + counts), qPrintable(status));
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
    const QStringList lines = paneLines(*ui);
    QCOMPARE(lines.mid(lines.size() - 3),
             (QStringList{QStringLiteral("127.0.0.1 run three.sh success"), QStringLiteral("verdict: fail (exit 3)"),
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

QTEST_MAIN(TestVerdicts)
#include "tst_verdicts.moc"
