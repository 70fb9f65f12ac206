// The main window's controller: start-up, the product configuration in the form,
// the two pages, closing, the help window and the output pane.

#include "FixtureDeployment.h"
#include "MessageBoxCatcher.h"
#include "WindowState.h"
#include "myUI.h"

#include <QTextBlock>
#include <QtTest>

class TestController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheFormPageWithServerLoaded();
    void brokenServerConfigAtStartShowsTheChineseBox();
    void productChangeReloadsTheForm();
    void choosingTheCurrentProductLoadsNothing();
    void refusedConfigurationLeavesTheForm_data();
    void refusedConfigurationLeavesTheForm();
    void emptyConfigurationTakesDefaults();
    void returnOnBothPages();
    void exitAndCloseRunTheCloseHandler_data();
    void exitAndCloseRunTheCloseHandler();
    void helpWindowShowsAndHides();
    void mainWindowClosedWhileHelpIsOpenKeepsRunning();
    void outputPaneTellsMarkupFromText();
    void tamperedInitScriptEndsTheProgram_data();
    void tamperedInitScriptEndsTheProgram();
    void brokenDeploymentSettingsEndTheProgram();

private:
    std::unique_ptr<UI> makeUi();
    std::unique_ptr<FixtureDeployment> _deployment;
};

void TestController::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    endProgramsByThrowing();
}

void TestController::init()
{
    _deployment = std::make_unique<FixtureDeployment>();
}

void TestController::cleanup()
{
    _deployment.reset();
}

std::unique_ptr<UI> TestController::makeUi()
{
    return std::make_unique<UI>();
}

void TestController::startsOnTheFormPageWithServerLoaded()
{
    MessageBoxCatcher boxes;
    auto ui = makeUi();
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(onFormPage(*ui));
    QVERIFY(ui->text->document()->isEmpty());
    QCOMPARE(ui->cbb_product->currentIndex(), 0);
    QCOMPARE(ui->product(), QStringLiteral("Server"));
    QCOMPARE(ui->work_path(), _deployment->path(QStringLiteral("Server")));
    QVERIFY(ui->config());
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(ui->ip(), QStringLiteral("10.0.0.5"));
    QCOMPARE(ui->port_qle->text(), QStringLiteral("22"));
    QCOMPARE(ui->name_qle->text(), QStringLiteral("root"));
    QCOMPARE(ui->cbb_model->count(), 2);
    QCOMPARE(ui->cbb_model->currentText(), QStringLiteral("SR-2200"));
    QCOMPARE(ui->model(), QStringLiteral("SR-2200")); // the load's refill reaches selectionchange
    QCOMPARE(ui->upload_dir(), QStringLiteral("/tmp/"));
    QCOMPARE(ui->download_dir(), QStringLiteral("/tmp/out"));
    QCOMPARE(ui->download_file(), QStringLiteral("a.txt"));
    QCOMPARE(ui->password_type(), 1);
    QVERIFY(!ui->help()->isVisible());
}

void TestController::brokenServerConfigAtStartShowsTheChineseBox()
{
    _deployment->writeFile(QStringLiteral("language/config"), "EN");
    _deployment->writeConfig(QStringLiteral("Server"), "{ not json");
    MessageBoxCatcher boxes;
    auto ui = makeUi();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("error"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("配置文件错误\n%1: unterminated object, 第 1 行, 第 3 列")
                 .arg(QDir::toNativeSeparators(_deployment->path(QStringLiteral("Server/config.json")))));
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Critical);
    QVERIFY(!ui->config());
    QCOMPARE(ui->language(), QStringLiteral("EN"));
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("..."));
    QVERIFY(ui->port_qle->text().isEmpty());
    QVERIFY(ui->name_qle->text().isEmpty());
    QCOMPARE(ui->cbb_model->count(), 0);
    QVERIFY(onFormPage(*ui));
}

void TestController::productChangeReloadsTheForm()
{
    auto ui = makeUi();
    ui->passwd_qle->setText(QStringLiteral("typed"));
    ui->sn_qle->setText(QStringLiteral("SN1"));
    ui->mark_qle->setText(QStringLiteral("kept"));
    ui->rd_pdtype->setChecked(false);

    ui->cbb_product->setCurrentIndex(1);
    QCOMPARE(ui->product(), QStringLiteral("Net Security"));
    QCOMPARE(ui->work_path(), _deployment->path(QStringLiteral("Net Security")));
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("10.0.0.6"));
    QCOMPARE(ui->port_qle->text(), QStringLiteral("2222"));
    QCOMPARE(ui->name_qle->text(), QStringLiteral("admin"));
    QVERIFY(ui->passwd_qle->text().isEmpty());
    QVERIFY(ui->sn_qle->text().isEmpty());
    QCOMPARE(ui->cbb_model->count(), 1);
    QCOMPARE(ui->model(), QStringLiteral("NS-1000"));
    QCOMPARE(ui->download_file(), QStringLiteral(""));
    QCOMPARE(ui->mark_qle->text(), QStringLiteral("kept"));
    QVERIFY(!ui->rd_pdtype->isChecked());
    QCOMPARE(ui->password_type(), 0);

    ui->sn_qle->setText(QStringLiteral("SN2"));
    ui->cbb_product->setCurrentIndex(0);
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("10.0.0.5"));
    QVERIFY(ui->sn_qle->text().isEmpty());
}

void TestController::choosingTheCurrentProductLoadsNothing()
{
    auto ui = makeUi();
    ui->passwd_qle->setText(QStringLiteral("typed"));
    _deployment->writeConfig(QStringLiteral("Server"), R"({"login": {"host": "10.9.9.9"}})");
    ui->cbb_product->setCurrentIndex(0);
    QCOMPARE(ui->passwd_qle->text(), QStringLiteral("typed"));
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("10.0.0.5"));
}

void TestController::refusedConfigurationLeavesTheForm_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("message");
    QTest::newRow("invalid JSON names the parser's fault, its line and its column")
        << QByteArray("{ nope") << QStringLiteral("Configuration file error\n%1: unterminated object, line 1, column 3");
    QTest::newRow("a missing file is named")
        << QByteArray() << QStringLiteral("Configuration file error\n%1: the file does not exist");
    QTest::newRow("a top level that is not an object")
        << QByteArray("[]") << QStringLiteral("Configuration file error\n%1: the top level is not an object");
    QTest::newRow("a model list of numbers")
        << QByteArray(R"({"model": [1]})") << QStringLiteral("Configuration file error\n%1: \"model[0]\" must be a text");
}

void TestController::refusedConfigurationLeavesTheForm()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    auto ui = makeUi();
    QCOMPARE(ui->language(), QStringLiteral("EN"));
    if (content.isEmpty())
        _deployment->removeFile(QStringLiteral("Net Security/config.json"));
    else
        _deployment->writeConfig(QStringLiteral("Net Security"), content);
    ui->passwd_qle->setText(QStringLiteral("typed"));
    ui->sn_qle->setText(QStringLiteral("SN1"));

    MessageBoxCatcher boxes;
    ui->cbb_product->setCurrentIndex(1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("error"));
    QCOMPARE(boxes.boxes.first().parent, ui.get());
    const QString configPath = QDir::toNativeSeparators(_deployment->path(QStringLiteral("Net Security/config.json")));
    QCOMPARE(boxes.boxes.first().text, message.contains(QLatin1String("%1")) ? message.arg(configPath) : message);
    QVERIFY(!ui->config());
    QCOMPARE(ui->work_path(), _deployment->path(QStringLiteral("Net Security")));
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(ui->passwd_qle->text(), QStringLiteral("typed"));
    QCOMPARE(ui->sn_qle->text(), QStringLiteral("SN1"));
    QCOMPARE(ui->cbb_model->count(), 2);
    QCOMPARE(ui->download_dir(), QStringLiteral("/tmp/out")); // the previous product's values stay
}

void TestController::emptyConfigurationTakesDefaults()
{
    _deployment->writeConfig(QStringLiteral("Server"), "{}");
    auto ui = makeUi();
    QVERIFY(ui->config());
    QCOMPARE(ui->ip_qle->text(), QStringLiteral("..."));
    QVERIFY(ui->port_qle->text().isEmpty());
    QVERIFY(ui->name_qle->text().isEmpty());
    QCOMPARE(ui->cbb_model->count(), 0);
    QCOMPARE(ui->upload_dir(), QStringLiteral("/tmp/"));
    QCOMPARE(ui->download_dir(), QStringLiteral(""));
    QCOMPARE(ui->download_file(), QStringLiteral(""));
}

void TestController::returnOnBothPages()
{
    auto ui = makeUi();
    ui->show();
    ui->passwd_qle->setText(QStringLiteral("typed"));
    ui->action_return->trigger();
    QVERIFY(onFormPage(*ui));
    QCOMPARE(ui->passwd_qle->text(), QStringLiteral("typed"));

    ui->hide_all_main();
    ui->show_all_secondary();
    ui->appendText(QStringLiteral("first run"));
    QVERIFY(onOutputPage(*ui));
    ui->action_return->trigger();
    QVERIFY(onFormPage(*ui));
    QCOMPARE(ui->passwd_qle->text(), QStringLiteral("typed"));
    QCOMPARE(ui->text->toPlainText(), QStringLiteral("first run"));
}

void TestController::exitAndCloseRunTheCloseHandler_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("exit in the menu") << "menu";
    QTest::newRow("exit in the toolbar") << "toolbar";
    QTest::newRow("the window's close button") << "close";
}

void TestController::exitAndCloseRunTheCloseHandler()
{
    QFETCH(QString, how);
    auto ui = makeUi();
    ui->show();
    QVERIFY(QTest::qWaitForWindowExposed(ui.get()));
    ui->create_timer();
    QVERIFY(ui->timer_armed());

    if (how == QLatin1String("menu")) {
        ui->action_exit->trigger();
    } else if (how == QLatin1String("toolbar")) {
        QWidget *button = ui->toolBar->widgetForAction(ui->action_exit);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        QCloseEvent event;
        QApplication::sendEvent(ui.get(), &event); // what the window manager's close sends
        QVERIFY(event.isAccepted());
        ui->hide();
    }
    QVERIFY(!ui->isVisible());
    QVERIFY(!ui->timer_armed());
}

void TestController::helpWindowShowsAndHides()
{
    auto ui = makeUi();
    help_ui *help = ui->help();
    const QString helpText = help->tb_help->toPlainText();
    QVERIFY(!helpText.isEmpty());

    ui->action_help->trigger();
    QVERIFY(help->isVisible());
    QCOMPARE(help->size(), QSize(818, 618));
    ui->action_help->trigger();
    int helpWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        helpWindows += qobject_cast<help_ui *>(widget) ? 1 : 0;
    QCOMPARE(helpWindows, 1);

    help->close();
    QVERIFY(!help->isVisible());
    QCOMPARE(ui->help(), help);
    ui->action_help->trigger();
    QVERIFY(help->isVisible());
    QCOMPARE(help->tb_help->toPlainText(), helpText);
    help->close();
}

void TestController::mainWindowClosedWhileHelpIsOpenKeepsRunning()
{
    auto ui = makeUi();
    ui->show();
    ui->action_help->trigger();
    // The event loop ends when the last window closes; if closing the main window
    // ended it, the second step would never run.
    bool helpStillOpen = false;
    QTimer::singleShot(0, ui.get(), [&] { ui->close(); });
    QTimer::singleShot(200, ui.get(), [&] {
        helpStillOpen = ui->help()->isVisible();
        ui->help()->close();
    });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(helpStillOpen);
}

void TestController::outputPaneTellsMarkupFromText()
{
    auto ui = makeUi();
    ui->appendText(QStringLiteral("<h2>10.0.0.5</h2><h4>stdout</h4>ok"));
    ui->appendText(QStringLiteral("x < y\n"));
    ui->appendText(QStringLiteral("last"));

    QTextDocument *document = ui->text->document();
    QCOMPARE(document->firstBlock().text(), QStringLiteral("10.0.0.5"));
    QVERIFY(document->firstBlock().blockFormat().headingLevel() == 2
            || document->firstBlock().charFormat().fontPointSize() > ui->text->font().pointSize());
    QVERIFY(ui->text->toPlainText().endsWith(QStringLiteral("x < y\n\nlast")));

    ui->setText(QStringLiteral("replaced"));
    QCOMPARE(ui->text->toPlainText(), QStringLiteral("replaced"));
}

void TestController::tamperedInitScriptEndsTheProgram_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("message");
    const QString tampered = QStringLiteral("文件MD5值校验错误，文件已被篡改");
    QTest::newRow("a changed Server init.sh at start") << "Server" << false << tampered;
    QTest::newRow("a missing Server init.sh at start is named") << "Server" << true << tampered + "\n%1: 文件无法读取";
    QTest::newRow("a changed Net Security init.sh when the product is chosen") << "Net Security" << false
        << QStringLiteral("The file MD5 value check error, the file has been tampered with");
}

void TestController::tamperedInitScriptEndsTheProgram()
{
    QFETCH(QString, product);
    QFETCH(bool, remove);
    QFETCH(QString, message);
    _deployment->writeFile(QStringLiteral("language/config"), "EN");
    const QString script = product + QStringLiteral("/init.sh");
    if (remove)
        _deployment->removeFile(script);
    else
        _deployment->writeFile(script, "echo changed\n");

    MessageBoxCatcher boxes;
    std::unique_ptr<UI> ui;
    const int status = exitStatusOf([&] {
        ui = makeUi();
        ui->cbb_product->blockSignals(true);
        ui->cbb_product->setCurrentIndex(1);
        ui->cbb_product->blockSignals(false);
        ui->select_product();
    });
    QCOMPARE(status, 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("error"));
    QCOMPARE(boxes.boxes.first().text,
             message.contains(QLatin1String("%1"))
                 ? message.arg(QDir::toNativeSeparators(_deployment->path(script)))
                 : message);
    QCOMPARE(bool(ui), product != QLatin1String("Server"));
}

void TestController::brokenDeploymentSettingsEndTheProgram()
{
    _deployment->removeFile(QStringLiteral("deployment.ini"));
    MessageBoxCatcher boxes;
    QCOMPARE(exitStatusOf([&] { makeUi(); }), 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(boxes.boxes.first().text.contains(
        QDir::toNativeSeparators(_deployment->path(QStringLiteral("deployment.ini")))));
}

QTEST_MAIN(TestController)
#include "tst_controller.moc"
