// The output page's command line against a real device: one more command, a
// script file of the user's choice, and the refusals that keep the connection
// to one user at a time.

#include "CommandBar.h"
#include "FixtureDeployment.h"
#include "LinuxSide.h"
#include "MessageBoxCatcher.h"
#include "ssh/SSHclient.h"
#include "TestDevice.h"
#include "WindowState.h"
#include "myUI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

namespace {

QStringList paneLines(const UI &ui)
{
    return ui.text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void historyWalksTheCommandsSent();
    void commandBeforeAnyRunSaysThereIsNoConnection();
    void commandAfterARunShowsItsBlock_data();
    void commandAfterARunShowsItsBlock();
    void commandShowsWhatItWrote_data();
    void commandShowsWhatItWrote();
    void hugeOutputIsCut();
    void failingCommandSaysSo();
    void emptyCommandLeavesThePane();
    void returnInTheFormRunsNoCommand();
    void commandDuringARunIsRefused();
    void runIsRefusedDuringACommand();
    void scriptFileRunsWithTheTypedArguments();
    void aCommandStreamsAndStopEndsIt_data();
    void aCommandStreamsAndStopEndsIt();

private:
    // A run of one short script against the device, ending on the output page
    // with the connection open.
    std::unique_ptr<UI> runOnce(const QByteArray &script = "echo ran\n");
    void send(UI &ui, const QString &command, Qt::Key key = Qt::Key_Return);

    TestDevice _device;
    QTemporaryDir _knownHosts;
    std::unique_ptr<FixtureDeployment> _deployment;
    std::unique_ptr<QTemporaryDir> _remote;
};

void TestCommandLine::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    endProgramsByThrowing();
    if (!TestDevice::canRun())
        QSKIP(TestDevice::whyNot());
    QVERIFY2(_device.start(), qPrintable(_device.errorString()));
    connectWithKnownHostsIn(_knownHosts.path());
}

void TestCommandLine::cleanupTestCase()
{
    _device.stop();
}

void TestCommandLine::init()
{
    _deployment = std::make_unique<FixtureDeployment>();
    _deployment->writeFile(QStringLiteral("language/config"), "EN");
    _remote = TestDevice::makeSharedFolder(QStringLiteral("diag-cmd"));
}

void TestCommandLine::cleanup()
{
    _deployment.reset();
    _remote.reset();
}

std::unique_ptr<UI> TestCommandLine::runOnce(const QByteArray &script)
{
    const QString remote = linuxPathOf(_remote->path());
    const QJsonObject config{
        {"login", QJsonObject{{"host", _device.host()}, {"port", _device.port()}, {"username", _device.user()}}},
        {"execute", QJsonArray{QJsonObject{{"file", "one.sh"}, {"result_file", "one.txt"}}}},
        {"dir_config", QJsonObject{{"upload_dir", remote + "/"}}},
        {"model", QJsonArray{"SR-2200"}}};
    _deployment->writeFile(QStringLiteral("Server/one.sh"), script);
    _deployment->writeConfig(QStringLiteral("Server"), QJsonDocument(config).toJson());
    _deployment->seal();
    auto ui = std::make_unique<UI>();
    ui->show();
    ui->passwd_qle->setText(_device.password());
    ui->rd_pdtype->setChecked(false);
    ui->sn_qle->setText(QStringLiteral("SN-1"));
    ui->customer_qle->setText(QStringLiteral("Acme"));
    ui->region_qle->setText(QStringLiteral("North"));
    ui->email_qle->setText(QStringLiteral("eng@example.com"));
    ui->test_qle->setText(QStringLiteral("Li Lei"));
    MessageBoxCatcher boxes;
    ui->submit();
    if (!boxes.boxes.isEmpty())
        qWarning("the run showed a box: %s", qPrintable(boxes.boxes.first().text));
    return ui;
}

void TestCommandLine::send(UI &ui, const QString &command, Qt::Key key)
{
    commandLine(ui)->setText(command);
    QTest::keyClick(commandLine(ui), key);
}

void TestCommandLine::historyWalksTheCommandsSent()
{
    CommandBar bar;
    bar.remember(QStringLiteral("one"));
    bar.remember(QStringLiteral("two"));
    bar.command_qle->setText(QStringLiteral("typing"));
    QTest::keyClick(bar.command_qle, Qt::Key_Up);
    QCOMPARE(bar.command_qle->text(), QStringLiteral("two"));
    QTest::keyClick(bar.command_qle, Qt::Key_Up);
    QCOMPARE(bar.command_qle->text(), QStringLiteral("one"));
    QTest::keyClick(bar.command_qle, Qt::Key_Up);
    QCOMPARE(bar.command_qle->text(), QStringLiteral("one"));
    QTest::keyClick(bar.command_qle, Qt::Key_Down);
    QTest::keyClick(bar.command_qle, Qt::Key_Down);
    QCOMPARE(bar.command_qle->text(), QStringLiteral("typing"));
}

void TestCommandLine::commandBeforeAnyRunSaysThereIsNoConnection()
{
    UI ui;
    send(ui, QStringLiteral("uptime"));
    QCOMPARE(ui.statusbar->currentMessage(), QStringLiteral("No connection: run the product first"));
    QVERIFY(ui.text->document()->isEmpty());
    QCOMPARE(commandLine(ui)->text(), QStringLiteral("uptime")); // kept, to send once connected
}

void TestCommandLine::commandAfterARunShowsItsBlock_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("the keypad's Enter") << int(Qt::Key_Enter);
}

void TestCommandLine::commandAfterARunShowsItsBlock()
{
    QFETCH(int, key);
    auto ui = runOnce();
    QVERIFY(commandBar(*ui)->isVisible());
    const QByteArray record = _deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt"));
    const int before = paneLines(*ui).size();

    send(*ui, QStringLiteral("  echo hi; echo err >&2  "), Qt::Key(key));
    QCOMPARE(commandLine(*ui)->text(), QString());
    QCOMPARE(paneLines(*ui).mid(before), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("stdout"),
                                                      QStringLiteral("hi"), QStringLiteral("err"),
                                                      QStringLiteral("127.0.0.1: echo hi; echo err >&2 ended: exit 0")}));
    QVERIFY(ui->statusbar->currentMessage().startsWith(QStringLiteral("echo hi; echo err >&2 finished")));
    // Only the run's scripts are recorded.
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt")), record);
    QVERIFY(!ui->text->toPlainText().contains(_device.password()));

    // The connection stays for the next command, until the window closes.
    send(*ui, QStringLiteral("echo again >&2"));
    QCOMPARE(paneLines(*ui).at(paneLines(*ui).size() - 2), QStringLiteral("again"));
    ui->close();
    QVERIFY(!ui->connection()->is_connected());
}

void TestCommandLine::commandShowsWhatItWrote_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("ended"); // the line after its output
    QTest::newRow("both streams, in the order written")
        << "echo out; echo err >&2; echo more" << QStringList{"out", "err", "more"} << "exit 0";
    QTest::newRow("a command that ends in a comment") << "echo out # comment" << QStringList{"out"} << "exit 0";
    QTest::newRow("a command that ends in a backslash") << "echo out \\" << QStringList{"out"} << "exit 0";
    QTest::newRow("a command that exits with a status of its own")
        << "echo out; exit 3; echo never" << QStringList{"out"} << "exit 3";
    QTest::newRow("mark-up in its output") << "echo '<b>bold</b> &amp;'" << QStringList{"<b>bold</b> &amp;"}
                                           << "exit 0";
}

void TestCommandLine::commandShowsWhatItWrote()
{
    QFETCH(QString, command);
    QFETCH(QStringList, lines);
    QFETCH(QString, ended);
    auto ui = runOnce();
    const int before = paneLines(*ui).size();
    send(*ui, command);
    QCOMPARE(paneLines(*ui).mid(before), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("stdout")} + lines
                                          + QStringList{QStringLiteral("127.0.0.1: %1 ended: %2").arg(command, ended)}));
    send(*ui, QStringLiteral("echo next"));
    QCOMPARE(paneLines(*ui).last(), QStringLiteral("127.0.0.1: echo next ended: exit 0"));
}

void TestCommandLine::hugeOutputIsCut()
{
    auto ui = runOnce();
    send(*ui, QStringLiteral("seq -f 'line %08g' 1 262144 >&2"));
    const QString pane = ui->text->toPlainText();
    QVERIFY(pane.contains(QStringLiteral("line 00000001")));
    QVERIFY(pane.contains(QStringLiteral("line 00262144")));
    QVERIFY(!pane.contains(QStringLiteral("line 00131072")));
    QVERIFY(pane.contains(QStringLiteral("characters left out here ...]")));
}

void TestCommandLine::failingCommandSaysSo()
{
    auto ui = runOnce();
    // The device hangs up under the command.
    send(*ui, QStringLiteral("kill -9 $PPID"));
    QCOMPARE(paneLines(*ui).last(), QStringLiteral("Execution failed"));
    send(*ui, QStringLiteral("echo x >&2"));
    QCOMPARE(ui->statusbar->currentMessage(), QStringLiteral("No connection: run the product first"));
}

void TestCommandLine::emptyCommandLeavesThePane()
{
    auto ui = runOnce();
    const QString pane = ui->text->toHtml();
    send(*ui, QStringLiteral("   "));
    QCOMPARE(ui->text->toHtml(), pane);
    QCOMPARE(ui->statusbar->currentMessage(), QStringLiteral("The command is empty"));
}

void TestCommandLine::returnInTheFormRunsNoCommand()
{
    auto ui = runOnce();
    ui->action_return->trigger();
    commandLine(*ui)->setText(QStringLiteral("echo should-not-run >&2"));
    const QString pane = ui->text->toHtml();
    QTest::keyClick(ui->ip_qle, Qt::Key_Return);
    QTest::keyClick(ui->sn_qle, Qt::Key_Enter);
    QCOMPARE(ui->text->toHtml(), pane);
    QVERIFY(onFormPage(*ui)); // and no run started either
}

void TestCommandLine::commandDuringARunIsRefused()
{
    // A first run makes a connection that a command could wrongly share.
    auto ui = runOnce("sleep 2; echo slept\n");
    const QString record = QString::fromUtf8(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt")));
    QString refusal;
    QTimer::singleShot(800, ui.get(), [&] {
        QVERIFY(ui->run_under_way());
        send(*ui, QStringLiteral("echo intruder >&2"));
        refusal = ui->statusbar->currentMessage();
    });
    ui->action_return->trigger();
    MessageBoxCatcher boxes;
    ui->submit();
    QCOMPARE(refusal, QStringLiteral("Wait until the run or the command under way has finished"));
    QVERIFY(!ui->text->toPlainText().contains(QStringLiteral("intruder")));
    QCOMPARE(QString::fromUtf8(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt"))),
             record + record);
}

void TestCommandLine::runIsRefusedDuringACommand()
{
    auto ui = runOnce();
    const int runs = ui->text->toPlainText().count(QStringLiteral("Base info"));
    QString refusal;
    QTimer::singleShot(500, ui.get(), [&] {
        QVERIFY(ui->command_under_way());
        ui->action_return->trigger();
        ui->submitButton->click();
        refusal = ui->statusbar->currentMessage();
    });
    send(*ui, QStringLiteral("sleep 2; echo done >&2"));
    QCOMPARE(refusal, QStringLiteral("A command is under way; wait until it has finished"));
    QCOMPARE(paneLines(*ui).at(paneLines(*ui).size() - 2), QStringLiteral("done"));
    QCOMPARE(ui->text->toPlainText().count(QStringLiteral("Base info")), runs);
}

void TestCommandLine::scriptFileRunsWithTheTypedArguments()
{
    auto ui = runOnce();
    const QByteArray record = _deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt"));
    _deployment->writeFile(QStringLiteral("mine/extra check.sh"),
                           "printf '%s|' \"$#\" \"$1\" \"$2\" >&2\n");
    const QString chosen = _deployment->path(QStringLiteral("mine/extra check.sh"));
    UI::set_file_chooser([chosen](QWidget *) { return chosen; });
    commandLine(*ui)->setText(QStringLiteral("  first 'two words'  "));
    commandBar(*ui)->runFileButton->click();
    UI::set_file_chooser({});

    QCOMPARE(paneLines(*ui).at(paneLines(*ui).size() - 2), QStringLiteral("2|first|two words|"));
    QCOMPARE(paneLines(*ui).last(),
             QStringLiteral("127.0.0.1: %1 ended: exit 0").arg(QDir::toNativeSeparators(chosen)));
    QVERIFY(!QFileInfo::exists(_remote->path() + QStringLiteral("/extra check.sh")));
    QCOMPARE(_deployment->readFile(QStringLiteral("Server/tmp/127.0.0.1_one.txt")), record);
}

void TestCommandLine::aCommandStreamsAndStopEndsIt_data()
{
    QTest::addColumn<QString>("language"); // the saved choice
    QTest::addColumn<QString>("stopped");
    QTest::newRow("in English") << "EN" << "127.0.0.1: %1 stopped";
    QTest::newRow("in Chinese") << "zh_CN" << "127.0.0.1: %1 已停止";
}

// A command that would go on for ever: its lines come to the pane as it
// writes them, and Stop ends it, what it wrote staying in the pane.
void TestCommandLine::aCommandStreamsAndStopEndsIt()
{
    QFETCH(QString, language);
    QFETCH(QString, stopped);
    _deployment->writeFile(QStringLiteral("language/config"), language.toUtf8());
    auto ui = runOnce();
    const int before = paneLines(*ui).size();
    MessageBoxCatcher boxes;
    boxes.answer = QMessageBox::Yes;
    bool asked = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        QPushButton *stop = commandBar(*ui)->stopButton;
        if (!asked && stop->isEnabled() && paneLines(*ui).contains(QStringLiteral("beat 3"))) {
            asked = true;
            stop->click();
        }
    });
    watcher.start(100);
    const QString command = QStringLiteral("i=0; while true; do i=$((i+1)); echo \"beat $i\"; sleep 0.5; done");
    send(*ui, command);
    watcher.stop();

    QVERIFY2(asked, "the command's lines never came to the pane while it ran");
    QVERIFY(!ui->command_under_way());
    QVERIFY(!commandBar(*ui)->stopButton->isEnabled());
    const QStringList lines = paneLines(*ui).mid(before);
    QCOMPARE(lines.mid(0, 5), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("stdout"), QStringLiteral("beat 1"),
                                          QStringLiteral("beat 2"), QStringLiteral("beat 3")}));
    QCOMPARE(lines.last(), stopped.arg(command));
    QCOMPARE(lines.count(QStringLiteral("stdout")), 1);
    // Nothing of it goes on on the device ("[$]" keeps the search from finding itself).
    QTRY_VERIFY_WITH_TIMEOUT(runOnLinux(QStringLiteral("pgrep -f 'beat [$]i'"), 10000).status == 1, 10000);
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
