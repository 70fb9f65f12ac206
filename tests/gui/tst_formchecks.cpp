// OK's checks of the form as the window makes them: the fields it takes them
// from, in the form's order, a refusal in the "error" box of the window's
// language, and a form left exactly as it was after one. tst_runform checks
// each refusal and value without a window.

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
    void aRefusalIsShownInTheErrorBox_data();
    void aRefusalIsShownInTheErrorBox();
    void eachFieldIsCheckedInTheFormsOrder();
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

void TestFormChecks::aRefusalIsShownInTheErrorBox_data()
{
    QTest::addColumn<bool>("inEnglish");
    QTest::addColumn<QString>("text");
    QTest::newRow("in English") << true << "Port must be a whole number from 1 to 65535";
    QTest::newRow("in Chinese") << false << "端口必须是1到65535之间的整数";
}

void TestFormChecks::aRefusalIsShownInTheErrorBox()
{
    QFETCH(bool, inEnglish);
    QFETCH(QString, text);

    UI ui;
    if (!inEnglish)
        ui.Set_language_ZH();
    fill(ui);
    ui.port_qle->setText(QStringLiteral("65536"));
    QMap<QString, QString> before;
    for (QLineEdit *line : ui.findChildren<QLineEdit *>())
        before.insert(line->objectName(), line->text());

    MessageBoxCatcher boxes;
    ui.submit();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("error"));
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes.first().parent, &ui);
    QCOMPARE(boxes.boxes.first().text, text);
    for (QLineEdit *line : ui.findChildren<QLineEdit *>())
        QCOMPARE(line->text(), before.value(line->objectName()));
    QVERIFY(!ui.gB_base->isHidden());
    QVERIFY(!ui.submitButton->isHidden());
    QVERIFY(ui.text->isHidden());
    QVERIFY(!ui.connection());
}

void TestFormChecks::eachFieldIsCheckedInTheFormsOrder()
{
    // Every field wrong at once: each OK names the first field still wrong and
    // leaves the others unchecked. What GBK cannot carry is found only once every
    // field holds something.
    UI ui;
    for (QLineEdit *line : ui.findChildren<QLineEdit *>())
        line->clear();
    ui.mark_qle->setText(QStringLiteral("ok 👍"));
    const QList<QPair<QLineEdit *, QString>> typed = {
        {ui.ip_qle, QStringLiteral("127.0.0.1")},
        {ui.port_qle, QStringLiteral("1")},
        {ui.sn_qle, QStringLiteral("SN-1")},
        {ui.name_qle, QStringLiteral("root")},
        {ui.passwd_qle, QStringLiteral("pw")},
        {ui.customer_qle, QStringLiteral("🙂")},
        {ui.region_qle, QStringLiteral("North")},
        {ui.email_qle, QStringLiteral("a@b.c")},
        {ui.test_qle, QStringLiteral("Li 😀")},
        {ui.mark_qle, QStringLiteral("ok")},
        {ui.customer_qle, QStringLiteral("Acme")},
        {ui.test_qle, QStringLiteral("Li")},
    };
    const QStringList refusals = {
        QStringLiteral("IP cannot be empty"),
        QStringLiteral("Port cannot be empty"),
        QStringLiteral("SN cannot be empty"),
        QStringLiteral("Username can not be empty"),
        QStringLiteral("Password can not be empty"),
        QStringLiteral("Customer name can not be empty"),
        QStringLiteral("Region can not be empty"),
        QStringLiteral("Email can not be empty"),
        QStringLiteral("Test user can not be empty"),
        QStringLiteral("Remarks contains characters that cannot be sent (not in GBK)"),
        QStringLiteral("Customer name contains characters that cannot be sent (not in GBK)"),
        QStringLiteral("Test user contains characters that cannot be sent (not in GBK)"),
    };
    MessageBoxCatcher boxes;
    for (int i = 0; i < typed.size(); ++i) {
        ui.submit();
        QCOMPARE(boxes.boxes.size(), i + 1);
        QCOMPARE(boxes.boxes.last().text, refusals.at(i));
        typed.at(i).first->setText(typed.at(i).second);
    }
    QVERIFY(!ui.connection());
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
