// Language: the saved choice or the locale at start, the two switches, the
// translations of the form and the help texts.

#include "FixtureDeployment.h"
#include "MessageBoxCatcher.h"
#include "myUI.h"

#include <QTextCodec>
#include <QtTest>

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUp_data();
    void startUp();
    void switchingAgainRepeatsEveryStep();
    void missingChineseTranslationKeepsEnglishFormButChineseMessages();
    void helpWindowFollowsTheLanguageButKeepsItsTitle();
    void switchLeavesTheFormAsItIs();
    void productBoxChoosesTheFolderInBothLanguages();
    void missingLanguageFolderIsCreated();
    void missingHelpTextIsNamedInTheBrowser();

private:
    QString savedChoice() const { return QString::fromUtf8(_deployment->readFile(QStringLiteral("language/config"))); }
    std::unique_ptr<FixtureDeployment> _deployment;
};

void TestLanguage::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    _deployment = std::make_unique<FixtureDeployment>();
}

void TestLanguage::cleanup()
{
    _deployment.reset();
}

void TestLanguage::startUp_data()
{
    QTest::addColumn<QByteArray>("saved"); // null: no config file
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("rewritten");

    const QString english = QStringLiteral("Diag Client");
    const QString chinese = QStringLiteral("诊断客户端");
    QTest::newRow("nothing saved on a Chinese (China) system comes up in Chinese")
        << QByteArray() << "zh_CN" << "ZH" << chinese << "zh_CN";
    QTest::newRow("nothing saved on an English (United States) system comes up in English")
        << QByteArray() << "en_US" << "EN" << english << "EN";
    QTest::newRow("nothing saved on a Chinese (Taiwan) system comes up in English")
        << QByteArray() << "zh_TW" << "EN" << english << "EN";
    QTest::newRow("zh_CN saved comes up in Chinese") << QByteArray("zh_CN") << "en_US" << "ZH" << chinese << "zh_CN";
    QTest::newRow("zh_CN saved with a line break selects English")
        << QByteArray("zh_CN\n") << "zh_CN" << "EN" << english << "EN";
    QTest::newRow("ZH saved selects English") << QByteArray("ZH") << "zh_CN" << "EN" << english << "EN";
    QTest::newRow("EN saved selects English") << QByteArray("EN") << "zh_CN" << "EN" << english << "EN";
}

void TestLanguage::startUp()
{
    QFETCH(QByteArray, saved);
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, rewritten);
    QLocale::setDefault(QLocale(locale));
    if (!saved.isNull())
        _deployment->writeFile(QStringLiteral("language/config"), saved);

    UI ui;
    QCOMPARE(ui.language(), language);
    QCOMPARE(ui.windowTitle(), title);
    QCOMPARE(savedChoice(), rewritten);
    const bool chinese = language == QLatin1String("ZH");
    QCOMPARE(ui.lbl_passwd->text(), chinese ? QStringLiteral("密码:") : QStringLiteral("Password:"));
    QCOMPARE(ui.action_help->text(), chinese ? QStringLiteral("帮助") : QStringLiteral("help"));
}

void TestLanguage::switchingAgainRepeatsEveryStep()
{
    UI ui;
    QCOMPARE(ui.language(), QStringLiteral("EN"));
    _deployment->removeFile(QStringLiteral("language/config"));
    _deployment->writeFile(QStringLiteral("language/help.txt"), "changed help");
    // Put the Chinese translation under the English name: a reload must pick it up.
    _deployment->writeFile(QStringLiteral("language/en.qm"), _deployment->readFile(QStringLiteral("language/zh_CN.qm")));

    ui.action_EN->trigger();
    QCOMPARE(savedChoice(), QStringLiteral("EN"));
    QCOMPARE(ui.help()->tb_help->toPlainText(), QStringLiteral("changed help"));
    QCOMPARE(ui.windowTitle(), QStringLiteral("诊断客户端"));
    QCOMPARE(ui.language(), QStringLiteral("EN"));
}

void TestLanguage::missingChineseTranslationKeepsEnglishFormButChineseMessages()
{
    _deployment->removeFile(QStringLiteral("language/zh_CN.qm"));
    UI ui;
    ui.action_ZH->trigger();
    QCOMPARE(ui.language(), QStringLiteral("ZH"));
    QCOMPARE(ui.windowTitle(), QStringLiteral("Diag Client"));
    QCOMPARE(ui.lbl_passwd->text(), QStringLiteral("Password:"));

    _deployment->writeConfig(QStringLiteral("Net Security"), "{ broken");
    MessageBoxCatcher boxes;
    ui.cbb_product->setCurrentIndex(1);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(boxes.boxes.first().text.startsWith(QStringLiteral("配置文件错误\n")));
    QVERIFY(boxes.boxes.first().text.contains(QStringLiteral("第 1 行")));
}

void TestLanguage::helpWindowFollowsTheLanguageButKeepsItsTitle()
{
    _deployment->writeFile(QStringLiteral("language/help.txt"), "<h2>Help</h2><p>English help</p>");
    // Saved as the platform saves text by default: GBK on a Chinese Windows.
    _deployment->writeFile(QStringLiteral("language/help_zh.txt"),
                           QTextCodec::codecForLocale()->fromUnicode(QStringLiteral("中文帮助")));
    UI ui;
    ui.action_help->trigger();
    QCOMPARE(ui.help()->tb_help->toPlainText(), QStringLiteral("Help\nEnglish help"));

    ui.action_ZH->trigger();
    QCOMPARE(ui.help()->tb_help->toPlainText(), QStringLiteral("中文帮助"));
    QCOMPARE(ui.help()->windowTitle(), QStringLiteral("HelpWindow"));
    QVERIFY(ui.help()->isVisible());
    ui.help()->close();
}

void TestLanguage::switchLeavesTheFormAsItIs()
{
    UI ui;
    ui.passwd_qle->setText(QStringLiteral("typed"));
    ui.sn_qle->setText(QStringLiteral("SN-1"));
    ui.cbb_model->setCurrentIndex(1);
    ui.rd_pdtype->setChecked(false);
    ui.hide_all_main();
    ui.show_all_secondary();
    ui.appendText(QStringLiteral("output so far"));

    ui.action_ZH->trigger();
    QCOMPARE(ui.passwd_qle->text(), QStringLiteral("typed"));
    QCOMPARE(ui.sn_qle->text(), QStringLiteral("SN-1"));
    QCOMPARE(ui.cbb_model->currentText(), QStringLiteral("SR-4400"));
    QCOMPARE(ui.cbb_product->currentIndex(), 0);
    QCOMPARE(ui.cbb_product->currentText(), QStringLiteral("服务器"));
    QVERIFY(!ui.rd_pdtype->isChecked());
    QVERIFY(ui.gB_base->isHidden());
    QVERIFY(!ui.text->isHidden());
    QCOMPARE(ui.text->toPlainText(), QStringLiteral("output so far"));
}

void TestLanguage::productBoxChoosesTheFolderInBothLanguages()
{
    _deployment->writeFile(QStringLiteral("language/config"), "zh_CN");
    UI ui;
    QCOMPARE(ui.cbb_product->itemText(1), QStringLiteral("网络安全"));
    ui.cbb_product->setCurrentIndex(1);
    QCOMPARE(ui.work_path(), _deployment->path(QStringLiteral("Net Security")));
    QCOMPARE(ui.ip_qle->text(), QStringLiteral("10.0.0.6"));
    ui.cbb_product->setCurrentIndex(0);
    QCOMPARE(ui.work_path(), _deployment->path(QStringLiteral("Server")));
    QCOMPARE(ui.ip_qle->text(), QStringLiteral("10.0.0.5"));
}

void TestLanguage::missingLanguageFolderIsCreated()
{
    QDir(_deployment->path(QStringLiteral("language"))).removeRecursively();
    UI ui;
    QCOMPARE(savedChoice(), QStringLiteral("EN"));
}

void TestLanguage::missingHelpTextIsNamedInTheBrowser()
{
    _deployment->removeFile(QStringLiteral("language/help_zh.txt"));
    _deployment->writeFile(QStringLiteral("language/help.txt"), "\xc3\x28 broken");
    UI ui;
    const QString helpPath = QDir::toNativeSeparators(_deployment->path(QStringLiteral("language/help.txt")));
    QCOMPARE(ui.help()->tb_help->toPlainText(),
             QStringLiteral("The help text %1 is missing or cannot be read.").arg(helpPath));
    ui.action_ZH->trigger();
    QVERIFY(ui.help()->tb_help->toPlainText().contains(
        QDir::toNativeSeparators(_deployment->path(QStringLiteral("language/help_zh.txt")))));
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
