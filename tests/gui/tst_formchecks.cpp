// OK's checks of the form: their order and texts in both languages, trimming, the
// address, port and GBK refusals, and a form left exactly as it was after a refusal.

#include "FixtureDeployment.h"
#include "MessageBoxCatcher.h"
#include "myUI.h"

#include <QtTest>

class TestFormChecks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void onlyTheFirstFailureIsShown();
    void passingChecksBuildTheRunFields();
    void webSwitchDecidesTheSuffix_data();
    void webSwitchDecidesTheSuffix();

private:
    void fill(UI &ui);
    std::unique_ptr<FixtureDeployment> _deployment;
};

void TestFormChecks::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestFormChecks::init()
{
    _deployment = std::make_unique<FixtureDeployment>();
}

void TestFormChecks::cleanup()
{
    _deployment.reset();
}

void TestFormChecks::fill(UI &ui)
{
    // Checks that pass lead to a login: loopback, where nothing listens on port 1.
    ui.ip_qle->setText(QStringLiteral("127.0.0.1"));
    ui.port_qle->setText(QStringLiteral("1"));
    ui.sn_qle->setText(QStringLiteral("SN-1"));
    ui.name_qle->setText(QStringLiteral("root"));
    ui.passwd_qle->setText(QStringLiteral("pw"));
    ui.mark_qle->setText(QStringLiteral("remark"));
    ui.customer_qle->setText(QStringLiteral("Acme"));
    ui.region_qle->setText(QStringLiteral("North"));
    ui.email_qle->setText(QStringLiteral("a@b.c"));
    ui.test_qle->setText(QStringLiteral("Li"));
}

void TestFormChecks::refusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");

    QTest::newRow("an untouched address") << "ip_qle" << "" << "IP cannot be empty" << "IP不能为空";
    QTest::newRow("an address without its last group") << "ip_qle" << "10.0.0" << "IP cannot be empty" << "IP不能为空";
    // The field takes up to three digits a group; the resolver reads a leading zero as octal.
    for (const char *ip : {"127.0.0.010", "192.168.001.010", "127.000.000.001", "1.2.3.256", "999.999.999.999"})
        QTest::newRow(qPrintable(QStringLiteral("the address \"%1\"").arg(ip)))
            << "ip_qle" << ip << "IP must be four numbers from 0 to 255, such as 192.168.1.10"
            << "IP必须是0到255之间的四个数字, 例如 192.168.1.10";
    QTest::newRow("a blank port") << "port_qle" << "   " << "Port cannot be empty" << "端口不能为空";
    for (const char *port : {"0", "65536", "22a", "-1", "2 2"})
        QTest::newRow(qPrintable(QStringLiteral("the port \"%1\"").arg(port)))
            << "port_qle" << port << "Port must be a whole number from 1 to 65535" << "端口必须是1到65535之间的整数";
    QTest::newRow("an empty SN") << "sn_qle" << "" << "SN cannot be empty" << "SN码不能为空";
    QTest::newRow("a blank user name") << "name_qle" << " \t" << "Username can not be empty" << "用户名不能为空";
    QTest::newRow("an empty password") << "passwd_qle" << "" << "Password can not be empty" << "密码不能为空";
    QTest::newRow("an empty customer") << "customer_qle" << "" << "Customer name can not be empty" << "项目名不能为空";
    QTest::newRow("an empty region") << "region_qle" << "  " << "Region can not be empty" << "办事处不能为空";
    QTest::newRow("an empty e-mail") << "email_qle" << "" << "Email can not be empty" << "邮箱不能为空";
    QTest::newRow("empty testers") << "test_qle" << "" << "Test user can not be empty" << "测试人员不能为空";
    QTest::newRow("an emoji in the remarks") << "mark_qle" << "ok 👍"
        << "Remarks contains characters that cannot be sent (not in GBK)" << "备注包含无法发送的字符(GBK不支持)";
    QTest::newRow("an emoji in the customer") << "customer_qle" << "🙂"
        << "Customer name contains characters that cannot be sent (not in GBK)" << "项目名包含无法发送的字符(GBK不支持)";
    QTest::newRow("an emoji in the region") << "region_qle" << "🌏"
        << "Region contains characters that cannot be sent (not in GBK)" << "办事处包含无法发送的字符(GBK不支持)";
    QTest::newRow("an emoji among the testers") << "test_qle" << "Li 😀"
        << "Test user contains characters that cannot be sent (not in GBK)" << "测试人员包含无法发送的字符(GBK不支持)";
}

void TestFormChecks::refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, english);
    QFETCH(QString, chinese);

    for (const bool inEnglish : {true, false}) {
        UI ui;
        if (!inEnglish)
            ui.Set_language_ZH();
        fill(ui);
        auto *edit = ui.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        if (field == QLatin1String("ip_qle"))
            edit->clear();
        if (!value.isEmpty() || field != QLatin1String("ip_qle"))
            edit->setText(value);
        QMap<QString, QString> before;
        for (QLineEdit *line : ui.findChildren<QLineEdit *>())
            before.insert(line->objectName(), line->text());

        MessageBoxCatcher boxes;
        ui.submit();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("error"));
        QCOMPARE(boxes.boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes.first().parent, &ui);
        QCOMPARE(boxes.boxes.first().text, inEnglish ? english : chinese);
        for (QLineEdit *line : ui.findChildren<QLineEdit *>())
            QCOMPARE(line->text(), before.value(line->objectName()));
        QVERIFY(!ui.gB_base->isHidden());
        QVERIFY(!ui.submitButton->isHidden());
        QVERIFY(ui.text->isHidden());
        QVERIFY(!ui.connection());
    }
}

void TestFormChecks::onlyTheFirstFailureIsShown()
{
    UI ui;
    ui.ip_qle->clear();
    ui.port_qle->clear();
    ui.name_qle->clear();
    MessageBoxCatcher boxes;
    ui.submit();
    ui.ip_qle->setText(QStringLiteral("10.0.0.1"));
    ui.submit();
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("IP cannot be empty"));
    QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("Port cannot be empty"));
}

void TestFormChecks::passingChecksBuildTheRunFields()
{
    UI ui;
    fill(ui);
    ui.port_qle->setText(QStringLiteral(" 1 "));
    ui.passwd_qle->setText(QStringLiteral("  pw  "));
    ui.mark_qle->setText(QStringLiteral("   "));
    ui.cbb_model->setEditText(QStringLiteral(" M 1 "));
    MessageBoxCatcher boxes;
    ui.submit();

    QCOMPARE(ui.ip(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ui.port_number(), 1);
    QCOMPARE(ui.typed_password(), QStringLiteral("pw"));
    QCOMPARE(ui.mark(), QStringLiteral("NULL"));
    QCOMPARE(ui.model(), QStringLiteral(" M 1 "));
    QCOMPARE(ui.run_information(), QStringLiteral("\"model:: M 1 ;sn::SN-1;mark::TlVMTA==;project::QWNtZQ==;office::Tm9ydGg=;"
                                         "people::TGk=;mail::a@b.c\""));
    QCOMPARE(ui.login_password(), QStringLiteral("pw") + FixtureDeployment::passwordSuffix());
    // The login was tried and failed; its box is the only one.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Connection failed"));
    QVERIFY(!ui.gB_base->isHidden());
}

void TestFormChecks::webSwitchDecidesTheSuffix_data()
{
    QTest::addColumn<bool>("web");
    QTest::addColumn<QString>("password");
    QTest::newRow("web ticked appends the suffix") << true << QStringLiteral("pw") + FixtureDeployment::passwordSuffix();
    QTest::newRow("web unticked logs in with the password alone") << false << QStringLiteral("pw");
}

void TestFormChecks::webSwitchDecidesTheSuffix()
{
    QFETCH(bool, web);
    QFETCH(QString, password);
    UI ui;
    fill(ui);
    ui.rd_pdtype->setChecked(web);
    MessageBoxCatcher boxes;
    ui.submit();
    QCOMPARE(ui.login_password(), password);
    QVERIFY(!boxes.boxes.first().text.contains(password));
}

QTEST_MAIN(TestFormChecks)
#include "tst_formchecks.moc"
