// What the pane shows while a script runs: its output as it comes, not at its
// end, in a pane that holds exactly the usual lines once it is over; and what
// a stopped script had written, which stays in the pane; the notice box over
// the window meanwhile.

#include "CommandBar.h"
#include "MessageBoxCatcher.h"
#include "RunFixture.h"
#include "WindowState.h"
#include "myUI.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <QTimer>
#include <QtTest>

class TestLiveOutput : public QObject, public RunFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void linesAppearWhileTheScriptRuns_data();
    void linesAppearWhileTheScriptRuns();
    void aStoppedScriptKeepsItsLinesInThePane_data();
    void aStoppedScriptKeepsItsLinesInThePane();
};

void TestLiveOutput::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(startDevice(), qPrintable(_device.errorString()));
}

void TestLiveOutput::cleanupTestCase()
{
    _device.stop();
}

void TestLiveOutput::init()
{
    setUpRun();
}

void TestLiveOutput::cleanup()
{
    tearDownRun();
}

void TestLiveOutput::linesAppearWhileTheScriptRuns_data()
{
    QTest::addColumn<QString>("language"); // the saved choice
    QTest::addColumn<int>("reconnectSeconds");
    QTest::addColumn<QString>("success");
    QTest::newRow("in English, the script detached from its session") << "EN" << 900 << "127.0.0.1 run burn.sh success";
    QTest::newRow("in Chinese, the script attached to its session") << "zh_CN" << 0 << "127.0.0.1 run burn.sh success";
}

// A burn-in that prints a line a second: its third line is in the pane while
// the script still runs, and the pane at the end is the one block as always.
void TestLiveOutput::linesAppearWhileTheScriptRuns()
{
    QFETCH(QString, language);
    QFETCH(int, reconnectSeconds);
    QFETCH(QString, success);
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    _deployment->setReconnectSeconds(reconnectSeconds);
    configure({{script("burn.sh", "", "burn.txt"), "for i in 1 2 3 4 5 6; do echo \"tick $i\"; sleep 1; done; echo over\n"}});
    auto ui = makeFilledUi();
    ui->show();
    // Looked at while the run goes on; the run itself bounds the looking.
    bool seenLive = false;
    bool seenTwice = false;
    bool noticeOver = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        // The notice box stands over the window, kept above it by the window system.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (box && box->isVisible() && box->windowTitle() == QLatin1String("info") && box->windowHandle()
                && box->windowHandle()->transientParent() == ui->windowHandle()
                && ui->frameGeometry().contains(box->frameGeometry().center()))
                noticeOver = true;
        }
        const QStringList lines = paneLines(*ui);
        if (lines.contains(QStringLiteral("tick 3")) && !lines.contains(QStringLiteral("over")))
            seenLive = true;
        if (lines.count(QStringLiteral("stdout")) > 1)
            seenTwice = true;
    });
    watcher.start(100);
    runAndWait(*ui);
    watcher.stop();

    QVERIFY2(seenLive, "the output was shown only once the script had ended");
    QVERIFY(!seenTwice);
    QVERIFY(noticeOver);
    const QStringList lines = splitAtRecap(paneLines(*ui)).steps;
    const int header = lines.indexOf(QStringLiteral("stdout"));
    QVERIFY2(header > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.count(QStringLiteral("stdout")), 1);
    QCOMPARE(lines.at(header - 1), QStringLiteral("127.0.0.1"));
    QCOMPARE(lines.mid(header + 1, 8),
             (QStringList{"tick 1", "tick 2", "tick 3", "tick 4", "tick 5", "tick 6", "over", success}));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_burn.txt")),
             nativeLines("stdout\ntick 1\ntick 2\ntick 3\ntick 4\ntick 5\ntick 6\noverstderr\n"));
}

void TestLiveOutput::aStoppedScriptKeepsItsLinesInThePane_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QStringList>("buttons"); // of the question, in Qt's own words
    QTest::newRow("in English") << "EN" << "127.0.0.1 run long.sh stopped" << "– verdict: stopped"
                                << QStringList{"&Yes", "&No"};
    QTest::newRow("in Chinese") << "zh_CN" << "127.0.0.1 运行 long.sh 已停止" << "– 判定: 已停止"
                                << QStringList{"是(&Y)", "否(&N)"};
}

// Stopped after ten lines: the ten lines stay in the pane, above the line
// that says it was stopped. The question's buttons speak the window's language.
void TestLiveOutput::aStoppedScriptKeepsItsLinesInThePane()
{
    QFETCH(QString, language);
    QFETCH(QString, stopped);
    QFETCH(QString, verdict);
    QFETCH(QStringList, buttons);
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    configure({{script("long.sh", "", "long.txt"), "for i in $(seq 1 10); do echo \"line $i\"; done; sleep 300\n"},
               {script("next.sh", "", "next.txt"), "echo next\n"}});
    auto ui = makeFilledUi();
    ui->show();
    MessageBoxCatcher boxes;
    boxes.answer = QMessageBox::Yes;
    bool asked = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        QPushButton *stop = commandBar(*ui)->stopButton;
        if (!asked && stop->isEnabled() && paneLines(*ui).contains(QStringLiteral("line 10"))) {
            asked = true;
            stop->click();
        }
    });
    watcher.start(100);
    runAndWait(*ui, &boxes);
    watcher.stop();

    QVERIFY2(asked, "the tenth line never came to the pane");
    QCOMPARE(boxes.boxes.size(), 1);
    QStringList said = boxes.boxes.first().buttons;
    said.sort();
    buttons.sort();
    QCOMPARE(said, buttons);
    const QStringList lines = splitAtRecap(paneLines(*ui)).steps;
    const int header = lines.indexOf(QStringLiteral("stdout"));
    QVERIFY2(header > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("line %1").arg(i);
    QCOMPARE(lines.mid(header + 1), (ten + QStringList{stopped, verdict}));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("long.txt"))));
}

QTEST_MAIN(TestLiveOutput)
#include "tst_liveoutput.moc"
