// The form's checks on the typed texts, without a window: each refusal in both
// languages, trimming, the address, port and GBK refusals, and what a form that
// passes gives the run.

#include "FormChecks.h"

#include <QtTest>

Q_DECLARE_METATYPE(RunForm)

namespace {

// A form every check passes.
RunForm passingForm()
{
    RunForm form;
    form.ip = QStringLiteral("127.0.0.1");
    form.port = QStringLiteral("1");
    form.sn = QStringLiteral("SN-1");
    form.user = QStringLiteral("root");
    form.password = QStringLiteral("pw");
    form.model = QStringLiteral("M1");
    form.mark = QStringLiteral("remark");
    form.customer = QStringLiteral("Acme");
    form.region = QStringLiteral("North");
    form.email = QStringLiteral("a@b.c");
    form.testers = QStringLiteral("Li");
    return form;
}

// The passing form with one field typed otherwise.
RunForm with(QString RunForm::*field, const QString &text)
{
    RunForm form = passingForm();
    form.*field = text;
    return form;
}

} // namespace

class TestRunForm : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void passingChecksGiveTheTrimmedValues();
};

void TestRunForm::refusals_data()
{
    QTest::addColumn<RunForm>("form");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");

    // The address field's mask keeps its dots in what it hands over.
    QTest::newRow("an untouched address") << with(&RunForm::ip, "...") << "IP cannot be empty" << "IP不能为空";
    QTest::newRow("an address without its last group") << with(&RunForm::ip, "10.0.0.") << "IP cannot be empty"
                                                       << "IP不能为空";
    // The field takes up to three digits a group; the resolver reads a leading zero as octal.
    for (const char *ip : {"127.0.0.010", "192.168.001.010", "127.000.000.001", "1.2.3.256", "999.999.999.999"})
        QTest::newRow(qPrintable(QStringLiteral("the address \"%1\"").arg(ip)))
            << with(&RunForm::ip, ip) << "IP must be four numbers from 0 to 255, such as 192.168.1.10"
            << "IP必须是0到255之间的四个数字, 例如 192.168.1.10";
    QTest::newRow("a blank port") << with(&RunForm::port, "   ") << "Port cannot be empty" << "端口不能为空";
    for (const char *port : {"0", "65536", "22a", "-1", "2 2"})
        QTest::newRow(qPrintable(QStringLiteral("the port \"%1\"").arg(port)))
            << with(&RunForm::port, port) << "Port must be a whole number from 1 to 65535"
            << "端口必须是1到65535之间的整数";
    QTest::newRow("an empty SN") << with(&RunForm::sn, "") << "SN cannot be empty" << "SN码不能为空";
    QTest::newRow("a blank user name") << with(&RunForm::user, " \t") << "Username can not be empty"
                                       << "用户名不能为空";
    QTest::newRow("an empty password") << with(&RunForm::password, "") << "Password can not be empty"
                                       << "密码不能为空";
    QTest::newRow("an empty customer") << with(&RunForm::customer, "") << "Customer name can not be empty"
                                       << "项目名不能为空";
    QTest::newRow("an empty region") << with(&RunForm::region, "  ") << "Region can not be empty" << "办事处不能为空";
    QTest::newRow("an empty e-mail") << with(&RunForm::email, "") << "Email can not be empty" << "邮箱不能为空";
    QTest::newRow("empty testers") << with(&RunForm::testers, "") << "Test user can not be empty"
                                   << "测试人员不能为空";
    QTest::newRow("an emoji in the remarks")
        << with(&RunForm::mark, "ok 👍") << "Remarks contains characters that cannot be sent (not in GBK)"
        << "备注包含无法发送的字符(GBK不支持)";
    QTest::newRow("an emoji in the customer")
        << with(&RunForm::customer, "🙂") << "Customer name contains characters that cannot be sent (not in GBK)"
        << "项目名包含无法发送的字符(GBK不支持)";
    QTest::newRow("an emoji in the region")
        << with(&RunForm::region, "🌏") << "Region contains characters that cannot be sent (not in GBK)"
        << "办事处包含无法发送的字符(GBK不支持)";
    QTest::newRow("an emoji among the testers")
        << with(&RunForm::testers, "Li 😀") << "Test user contains characters that cannot be sent (not in GBK)"
        << "测试人员包含无法发送的字符(GBK不支持)";
}

void TestRunForm::refusals()
{
    QFETCH(RunForm, form);
    QFETCH(QString, english);
    QFETCH(QString, chinese);

    const FormCheck check = checkRunForm(form);
    const auto *refusal = std::get_if<FormRefusal>(&check);
    QVERIFY(refusal);
    QCOMPARE(refusal->english, english);
    QCOMPARE(refusal->chinese, chinese);
}

void TestRunForm::passingChecksGiveTheTrimmedValues()
{
    RunForm form;
    form.ip = QStringLiteral(" 127.0.0.1 ");
    form.port = QStringLiteral(" 1 ");
    form.sn = QStringLiteral(" SN-1 ");
    form.user = QStringLiteral(" root ");
    form.password = QStringLiteral("  pw  ");
    form.model = QStringLiteral(" M 1 ");
    form.mark = QStringLiteral("   ");
    form.customer = QStringLiteral(" Acme ");
    form.region = QStringLiteral(" North ");
    form.email = QStringLiteral(" a@b.c ");
    form.testers = QStringLiteral(" Li ");

    const FormCheck check = checkRunForm(form);
    const auto *checked = std::get_if<CheckedForm>(&check);
    QVERIFY(checked);
    QCOMPARE(checked->ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(checked->port, QStringLiteral("1"));
    QCOMPARE(checked->portNumber, 1);
    QCOMPARE(checked->sn, QStringLiteral("SN-1"));
    QCOMPARE(checked->user, QStringLiteral("root"));
    QCOMPARE(checked->password, QStringLiteral("pw"));
    // The model goes to the scripts as the box shows it; empty remarks as the word NULL.
    QCOMPARE(checked->model, QStringLiteral(" M 1 "));
    QCOMPARE(checked->mark, QStringLiteral("NULL"));
    QCOMPARE(checked->customer, QStringLiteral("Acme"));
    QCOMPARE(checked->region, QStringLiteral("North"));
    QCOMPARE(checked->email, QStringLiteral("a@b.c"));
    QCOMPARE(checked->testers, QStringLiteral("Li"));
    QCOMPARE(checked->runInformation,
             QStringLiteral("\"model:: M 1 ;sn::SN-1;mark::TlVMTA==;project::QWNtZQ==;office::Tm9ydGg=;"
                            "people::TGk=;mail::a@b.c\""));
}

QTEST_GUILESS_MAIN(TestRunForm)
#include "tst_runform.moc"
