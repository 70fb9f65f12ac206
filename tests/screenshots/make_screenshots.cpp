// The README's pictures, made from the program itself on a real X display
// (scripts/screenshots runs this under Xvfb), so that they can be made again
// whenever the window changes: the form in both languages, a run while its
// script writes, the end of a run with its verdicts and recap in both
// languages, and the command line after a run.

#include "CommandBar.h"
#include "MessageBoxCatcher.h"
#include "RunFixture.h"
#include "WindowState.h"
#include "myUI.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QtTest>

namespace {

QJsonObject withKeys(QJsonObject record, const QJsonObject &keys)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

} // namespace

class MakeScreenshots : public QObject, public RunFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void theForm_data();
    void theForm();
    void aRunWhileItsScriptWrites();
    void theEndOfARun_data();
    void theEndOfARun();
    void theCommandLine();

private:
    // The part of the screen the window and whatever stands over it cover.
    void take(UI &ui, const QString &name);
    std::unique_ptr<UI> shownUi(const QString &language);

    QString _folder;
};

void MakeScreenshots::initTestCase()
{
    _folder = qEnvironmentVariable("DIAG_SCREENSHOT_DIR");
    QVERIFY2(!_folder.isEmpty(), "DIAG_SCREENSHOT_DIR names the folder for the pictures");
    QVERIFY(QDir().mkpath(_folder));
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(startDevice(), qPrintable(_device.errorString()));
}

void MakeScreenshots::cleanupTestCase()
{
    _device.stop();
}

void MakeScreenshots::init()
{
    setUpRun();
}

void MakeScreenshots::cleanup()
{
    tearDownRun();
}

void MakeScreenshots::take(UI &ui, const QString &name)
{
    // Let the window settle and paint.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    const QRect frame = ui.frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                       frame.height());
    QVERIFY2(shot.save(QDir(_folder).filePath(name), "PNG"), qPrintable(name));
}

std::unique_ptr<UI> MakeScreenshots::shownUi(const QString &language)
{
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    auto ui = makeFilledUi();
    ui->ip_qle->setText(QStringLiteral("127.0.0.1"));
    ui->resize(900, 700);
    ui->move(0, 0);
    ui->show();
    if (!QTest::qWaitForWindowExposed(ui.get()))
        qWarning("the window was not shown in time");
    return ui;
}

void MakeScreenshots::theForm_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");
    QTest::newRow("in English") << "EN" << "main-window-en.png";
    QTest::newRow("in Chinese") << "zh_CN" << "main-window-zh.png";
}

void MakeScreenshots::theForm()
{
    QFETCH(QString, language);
    QFETCH(QString, file);
    configure({{script("health.sh", "", "health.txt"), "echo ok\n"}});
    auto ui = shownUi(language);
    take(*ui, file);
}

void MakeScreenshots::aRunWhileItsScriptWrites()
{
    configure({{script("burn_in.sh", "", "burn.txt"),
                "for i in $(seq 1 40); do echo \"burn-in pass $i of 40: cpu ok, memory ok, fans ok\"; sleep 0.25; done\n"}});
    auto ui = shownUi(QStringLiteral("EN"));
    bool taken = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        if (!taken && paneLines(*ui).contains(QStringLiteral("burn-in pass 12 of 40: cpu ok, memory ok, fans ok"))) {
            taken = true;
            take(*ui, QStringLiteral("run-in-progress.png"));
        }
    });
    watcher.start(100);
    runAndWait(*ui);
    QVERIFY(taken);
}

void MakeScreenshots::theEndOfARun_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");
    QTest::newRow("in English") << "EN" << "run-recap-en.png";
    QTest::newRow("in Chinese") << "zh_CN" << "run-recap-zh.png";
}

void MakeScreenshots::theEndOfARun()
{
    QFETCH(QString, language);
    QFETCH(QString, file);
    configure({{script("cpu_check.sh", "", "cpu.txt"), "echo 'cpu: 8 cores, all online'\n"},
               {withKeys(script("fan_check.sh", "", "fan.txt"), {{"fail_pattern", "FAIL"}}),
                "echo 'fan 1: 5200 rpm'; echo 'fan 2: FAIL (0 rpm)'\n"},
               {script("disk_check.sh", "", "disk.txt"), "echo 'sda: 12 reallocated sectors'; exit 3\n"},
               {script("memory_check.sh", "", "memory.txt"), "echo 'memory: 64 GiB, no errors'\n"}});
    auto ui = shownUi(language);
    runAndWait(*ui);
    take(*ui, file);
}

void MakeScreenshots::theCommandLine()
{
    configure({{script("health.sh", "", "health.txt"), "echo 'health: ok'\n"}});
    auto ui = shownUi(QStringLiteral("EN"));
    runAndWait(*ui);
    commandLine(*ui)->setText(QStringLiteral("uname -r; uptime -p"));
    QTest::keyClick(commandLine(*ui), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!ui->command_under_way(), 20000);
    commandLine(*ui)->setText(QStringLiteral("df -h /"));
    take(*ui, QStringLiteral("command-line.png"));
}

QTEST_MAIN(MakeScreenshots)
#include "make_screenshots.moc"
