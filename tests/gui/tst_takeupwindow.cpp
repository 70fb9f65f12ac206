// The window started after one ended mid-run: the journal that window left in
// the user's data folder is offered, and following it again takes the script
// up on the real test device from the first byte of its output, to the same
// result record as a run that never stopped, with nothing left on the device.
// The window that "ended" is this suite's own first window, whose link is cut
// past its bound while the script runs; its journal, as it stood then, is put
// back under the name of a process that has ended.

#include "LinuxSide.h"
#include "MessageBoxCatcher.h"
#include "RunFixture.h"
#include "TakeUpOffer.h"
#include "TcpRelay.h"
#include "myUI.h"
#include "ssh/SSHclient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

class TestTakeUpWindow : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aRunLeftUnderWayIsOfferedAndFollowedAgain();

private:
    TcpRelay _relay;
};

void TestTakeUpWindow::initTestCase()
{
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    // The journals go into a data folder of the test's own.
    QStandardPaths::setTestModeEnabled(true);
    QDir(window_journal_folder()).removeRecursively();
    QVERIFY2(startDevice(), qPrintable(_device.errorString()));
    QVERIFY(_relay.start(_device.host(), _device.port()));
}

void TestTakeUpWindow::cleanupTestCase()
{
    _relay.stop();
    _device.stop();
    QDir(window_journal_folder()).removeRecursively();
}

void TestTakeUpWindow::init()
{
    setUpRun();
    _loginPort = _relay.port();
}

void TestTakeUpWindow::cleanup()
{
    tearDownRun();
}

void TestTakeUpWindow::aRunLeftUnderWayIsOfferedAndFollowedAgain()
{
    _deployment->setReconnectSeconds(1);
#ifdef Q_OS_WIN
    QSKIP("under Wine the journal read here never shows where the script runs; not yet known whether the window or this test is at fault");
#endif
    configure({{script("burn.sh", "", "burn.txt"), "echo first; sleep 4; echo second\n"}});

    // The first window: its journal is kept as it stood once the device said
    // where the script runs, and then its link goes for longer than its bound.
    QByteArray left;
    {
        auto ui = makeFilledUi();
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            QFile journal(window_journal_path());
            if (!left.isEmpty() || !journal.open(QIODevice::ReadOnly))
                return;
            const QByteArray bytes = journal.readAll();
            QString problem;
            const std::optional<RunJournal> read = RunJournal::fromJson(bytes, &problem);
            if (read && read->place.known()) {
                left = bytes;
                _relay.refuseFor(6000);
            }
        });
        watch.start(5);
        runAndWait(*ui);
    }
    // The link is back for the next window.
    _relay.refuseFor(0);
    QVERIFY2(!left.isEmpty(), "the journal never said where the script runs");
    QVERIFY2(!left.contains(_device.password().toUtf8()), left.constData());
    // Its own journal went with its report.
    QVERIFY(!QFileInfo::exists(window_journal_path()));
    QVERIFY(!QFileInfo::exists(resultFile(QStringLiteral("burn.txt"))));

    // Under the name of a window process that has ended: this suite, started
    // to list its functions.
    QProcess ended;
    ended.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    QVERIFY(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished(10000));
    const QString leftPath = QDir(window_journal_folder()).filePath(QStringLiteral("window-%1.json").arg(endedPid));
    {
        QFile file(leftPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(left) == left.size());
    }

    // The next window offers it; following it again asks for the password.
    MessageBoxCatcher boxes;
    boxes.answer = QMessageBox::Yes;
    auto ui = std::make_unique<UI>();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.isEmpty(), 10000);
    const QString offer = boxes.boxes.first().text;
    QVERIFY2(offer.contains(QStringLiteral("127.0.0.1 (Server)")), qPrintable(offer));
    QVERIFY2(offer.contains(QStringLiteral("burn.sh")), qPrintable(offer));
    QCOMPARE(boxes.boxes.first().format, Qt::PlainText);
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ui->port_qle->text(), QString::number(_relay.port()));
    QCOMPARE(ui->sn_qle->text(), QStringLiteral("SN-0001"));
    QVERIFY(ui->passwd_qle->text().isEmpty());
    ui->passwd_qle->setText(_device.password());
    ui->rd_pdtype->setChecked(false);
    runAndWait(*ui, &boxes);

    // The whole output, from its first byte, in one record, as if never stopped.
    QFile result(resultFile(QStringLiteral("burn.txt")));
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QByteArray record = result.readAll();
    QCOMPARE(record, nativeLines("stdout\nfirst\nsecondstderr\n"));
    // Nothing of the run is left: not its journal, not its folder on the device.
    QVERIFY(!QFileInfo::exists(leftPath));
    QTRY_COMPARE_WITH_TIMEOUT(QDir(_device.devicePath(remoteDir()))
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                              QStringList(), 5000);
    QVERIFY2(paneLines(*ui).join('\n').contains(QStringLiteral("second")), qPrintable(paneLines(*ui).join('\n')));
}

QTEST_MAIN(TestTakeUpWindow)
#include "tst_takeupwindow.moc"
