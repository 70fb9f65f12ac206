// The main form as the window builds it: members, their classes and parents, sizes,
// texts, menus, toolbar, focus chain and the address field's mask.

#include "FixtureDeployment.h"
#include "myUI.h"

#include <QtTest>

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void widgets_data();
    void widgets();
    void windowProperties();
    void menusAndToolbar();
    void focusChain();
    void addressMask_data();
    void addressMask();
    void webSwitchTurnsOffAndOn();
    void passwordIsMasked();
    void retranslatingKeepsWhatWasEntered();
    void helpWindowForm();

private:
    std::unique_ptr<FixtureDeployment> _deployment;
    std::unique_ptr<UI> _ui;
};

void TestMainForm::init()
{
    // Without language files the form keeps its built-in English texts.
    _deployment = std::make_unique<FixtureDeployment>(false);
    _ui = std::make_unique<UI>();
}

void TestMainForm::cleanup()
{
    _ui.reset();
    _deployment.reset();
}

void TestMainForm::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("pointSize");

    const QSize none(0, 0);
    const QSize unbounded(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize label(120, 30);
    const QSize field(0, 30);
    struct Row {
        const char *name, *cls, *parent;
        QSize min, max;
        const char *caption;
        int pointSize; // -1: inherited, not checked
    };
    const Row rows[] = {
        {"gB_base", "QGroupBox", "centralwidget", none, unbounded, "Base Info", 12},
        {"lbl_product", "QLabel", "gB_base", label, unbounded, "product:", 12},
        {"cbb_product", "QComboBox", "gB_base", field, unbounded, "Server", -1},
        {"lbl_ip", "QLabel", "gB_base", label, unbounded, "IP:", 12},
        {"ip_qle", "QLineEdit", "gB_base", field, unbounded, "10.0.0.5", 12},
        {"lbl_port", "QLabel", "gB_base", label, unbounded, "Port:", 12},
        {"port_qle", "QLineEdit", "gB_base", field, unbounded, "22", 12},
        {"lbl_name", "QLabel", "gB_base", label, unbounded, "Username:", -1},
        {"name_qle", "QLineEdit", "gB_base", field, unbounded, "root", -1},
        {"lbl_passwd", "QLabel", "gB_base", label, unbounded, "Password:", 12},
        {"passwd_qle", "QLineEdit", "gB_base", field, unbounded, "", 12},
        {"rd_pdtype", "QRadioButton", "gB_base", none, unbounded, "web", -1},
        {"lbl_sn", "QLabel", "gB_base", label, unbounded, "SN:", 12},
        {"sn_qle", "QLineEdit", "gB_base", field, unbounded, "", 12},
        {"lbl_model", "QLabel", "gB_base", label, unbounded, "Model:", 12},
        {"cbb_model", "QComboBox", "gB_base", field, unbounded, "SR-2200", -1},
        {"gB_extra", "QGroupBox", "centralwidget", none, unbounded, "Extra Info", 12},
        {"lbl_mark", "QLabel", "gB_extra", label, unbounded, "Remarks:", 12},
        {"mark_qle", "QLineEdit", "gB_extra", field, unbounded, "", 12},
        {"lbl_customer", "QLabel", "gB_extra", label, unbounded, "Customer Name:", 12},
        {"customer_qle", "QLineEdit", "gB_extra", field, unbounded, "", 12},
        {"lbl_region", "QLabel", "gB_extra", label, unbounded, "Region:", 12},
        {"region_qle", "QLineEdit", "gB_extra", field, unbounded, "", 12},
        {"lbl_email", "QLabel", "gB_extra", label, unbounded, "Email:", 12},
        {"email_qle", "QLineEdit", "gB_extra", field, unbounded, "", 12},
        {"lbl_test", "QLabel", "gB_extra", label, unbounded, "Testers:", 12},
        {"test_qle", "QLineEdit", "gB_extra", field, unbounded, "", 12},
        {"text", "QTextEdit", "centralwidget", none, unbounded, "", 12},
        {"submitButton", "QPushButton", "centralwidget", QSize(80, 30), QSize(80, 30), "OK", -1},
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.name << row.cls << row.parent << row.min << row.max
                                << row.caption << row.pointSize;
}

void TestMainForm::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(QString, caption);
    QFETCH(int, pointSize);

    auto *widget = _ui->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);
    if (pointSize > 0)
        QCOMPARE(widget->font().pointSize(), pointSize);

    QString shown;
    if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        shown = edit->text();
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        shown = combo->currentText();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        shown = group->title();
    else if (auto *edit = qobject_cast<QTextEdit *>(widget))
        shown = edit->toPlainText();
    QCOMPARE(shown, caption);
}

void TestMainForm::windowProperties()
{
    QCOMPARE(_ui->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(_ui->windowTitle(), QStringLiteral("Diag Client"));
    QCOMPARE(_ui->size(), QSize(628, 767));
    QCOMPARE(_ui->centralWidget(), _ui->centralwidget);
    QCOMPARE(_ui->centralwidget->layout(), _ui->verticalLayout);
    QCOMPARE(_ui->gB_base->layout(), _ui->gridLayout_2);
    QCOMPARE(_ui->gB_extra->layout(), _ui->gridLayout);
    QCOMPARE(_ui->ip_qle->font().family(), QStringLiteral("SimSun-ExtB"));
    QCOMPARE(_ui->cbb_product->count(), 2);
    QCOMPARE(_ui->cbb_product->itemText(1), QStringLiteral("Net Security"));
    QVERIFY(_ui->cbb_model->isEditable());
    QCOMPARE(_ui->cbb_model->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(_ui->cbb_model->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(_ui->cbb_model->sizePolicy().verticalStretch(), 10);
    QCOMPARE(_ui->test_qle->sizePolicy().verticalStretch(), 10);
    QCOMPARE(_ui->name_qle->placeholderText(), QStringLiteral("root/admin"));
    QVERIFY(_ui->rd_pdtype->isChecked());
    QCOMPARE(_ui->statusBar(), _ui->statusbar);
    QCOMPARE(_ui->toolBarArea(_ui->toolBar), Qt::TopToolBarArea);

    // Grid places inside the base group.
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    _ui->gridLayout_2->getItemPosition(_ui->gridLayout_2->indexOf(_ui->rd_pdtype), &row, &column,
                                       &rowSpan, &columnSpan);
    QCOMPARE(QPoint(row, column), QPoint(4, 2));
    _ui->gridLayout_3->getItemPosition(_ui->gridLayout_3->indexOf(_ui->submitButton), &row,
                                       &column, &rowSpan, &columnSpan);
    QCOMPARE(QPoint(row, column), QPoint(1, 1));
}

void TestMainForm::menusAndToolbar()
{
    const QList<QAction *> menubar = _ui->menubar->actions();
    QCOMPARE(menubar.size(), 1);
    QCOMPARE(menubar.first()->menu(), _ui->menu);
    QCOMPARE(_ui->menu->title(), QStringLiteral("menu"));

    const QList<QAction *> menu = _ui->menu->actions();
    QCOMPARE(menu.size(), 6);
    QCOMPARE(menu.at(0), _ui->action_return);
    QCOMPARE(menu.at(1), _ui->action_exit);
    QCOMPARE(menu.at(2)->menu(), _ui->menulanguage);
    QCOMPARE(menu.at(3), _ui->action_help);
    QCOMPARE(menu.at(4), _ui->action_verify);
    QCOMPARE(menu.at(5), _ui->action_about);

    const QList<QAction *> language = _ui->menulanguage->actions();
    QCOMPARE(language.size(), 3);
    QVERIFY(language.at(0)->isSeparator());
    QCOMPARE(language.at(1)->text(), QStringLiteral("English"));
    QCOMPARE(language.at(2)->text(), QStringLiteral("简体中文"));
    QCOMPARE(_ui->menulanguage->title(), QStringLiteral("language"));
    QCOMPARE(_ui->menulanguage->font().family(), QStringLiteral("Segoe UI"));

    const QList<QAction *> toolbar = _ui->toolBar->actions();
    QCOMPARE(toolbar, (QList<QAction *>{_ui->action_return, _ui->action_exit, _ui->action_help}));
    QCOMPARE(_ui->toolBar->windowTitle(), QStringLiteral("toolBar"));

    for (QAction *action : {_ui->action_return, _ui->action_exit, _ui->action_EN, _ui->action_ZH,
                            _ui->action_help}) {
        QCOMPARE(action->parent(), _ui.get());
        QVERIFY(action->isEnabled());
        QVERIFY(!action->isCheckable());
        QCOMPARE(action->font().family(), QStringLiteral("Segoe UI"));
    }
    QCOMPARE(_ui->action_return->text(), QStringLiteral("return"));
    QCOMPARE(_ui->action_exit->text(), QStringLiteral("exit"));
    QCOMPARE(_ui->action_help->text(), QStringLiteral("help"));
}

void TestMainForm::focusChain()
{
    const QList<QWidget *> expected{_ui->cbb_product, _ui->ip_qle, _ui->port_qle, _ui->name_qle,
                                    _ui->passwd_qle, _ui->sn_qle, _ui->cbb_model, _ui->mark_qle,
                                    _ui->customer_qle, _ui->region_qle, _ui->email_qle,
                                    _ui->test_qle, _ui->text, _ui->submitButton};
    for (int i = 0; i + 1 < expected.size(); ++i) {
        QWidget *next = expected.at(i)->nextInFocusChain();
        // Labels take no focus, and an editable combo box keeps its line edit in the
        // chain right after itself; neither is a stop of the chain.
        while (next != expected.at(i + 1)
               && (next->focusPolicy() == Qt::NoFocus || next->parentWidget() == expected.at(i)))
            next = next->nextInFocusChain();
        QVERIFY2(next == expected.at(i + 1),
                 qPrintable(expected.at(i)->objectName() + QStringLiteral(" is followed by ")
                            + next->objectName()));
    }
}

void TestMainForm::addressMask_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reads");
    QTest::newRow("untouched field reads three dots") << QString() << QStringLiteral("...");
    QTest::newRow("partly filled field leaves blanks out") << QStringLiteral("10.0.5") << QStringLiteral("10.0.5.");
    QTest::newRow("letters are refused") << QStringLiteral("ab.cd") << QStringLiteral("...");
    QTest::newRow("at most three digits per group") << QStringLiteral("12345") << QStringLiteral("123.45..");
    QTest::newRow("a full address") << QStringLiteral("192.168.001.010") << QStringLiteral("192.168.001.010");
}

void TestMainForm::addressMask()
{
    QFETCH(QString, typed);
    QFETCH(QString, reads);
    _ui->ip_qle->clear();
    _ui->ip_qle->setCursorPosition(0);
    QTest::keyClicks(_ui->ip_qle, typed);
    QCOMPARE(_ui->ip_qle->text(), reads);
}

void TestMainForm::webSwitchTurnsOffAndOn()
{
    // A lone radio button would refuse to be unticked; the switch must toggle.
    QTest::mouseClick(_ui->rd_pdtype, Qt::LeftButton);
    QVERIFY(!_ui->rd_pdtype->isChecked());
    QCOMPARE(_ui->password_type(), 0);
    QTest::mouseClick(_ui->rd_pdtype, Qt::LeftButton);
    QVERIFY(_ui->rd_pdtype->isChecked());
    QCOMPARE(_ui->password_type(), 1);
}

void TestMainForm::passwordIsMasked()
{
    QCOMPARE(_ui->passwd_qle->echoMode(), QLineEdit::Password);
    QTest::keyClicks(_ui->passwd_qle, QStringLiteral("secret"));
    QVERIFY(!_ui->passwd_qle->displayText().contains(QStringLiteral("secret")));
}

void TestMainForm::retranslatingKeepsWhatWasEntered()
{
    _ui->cbb_product->setCurrentIndex(1);
    _ui->passwd_qle->setText(QStringLiteral("pw"));
    _ui->cbb_model->setEditText(QStringLiteral("typed model"));
    _ui->rd_pdtype->setChecked(false);
    _ui->text->setPlainText(QStringLiteral("output"));
    QSignalSpy productChanges(_ui->cbb_product, QOverload<int>::of(&QComboBox::currentIndexChanged));

    _ui->retranslateUi(_ui.get());

    QCOMPARE(productChanges.count(), 0);
    QCOMPARE(_ui->cbb_product->currentIndex(), 1);
    QCOMPARE(_ui->passwd_qle->text(), QStringLiteral("pw"));
    QCOMPARE(_ui->cbb_model->currentText(), QStringLiteral("typed model"));
    QVERIFY(!_ui->rd_pdtype->isChecked());
    QCOMPARE(_ui->text->toPlainText(), QStringLiteral("output"));
}

void TestMainForm::helpWindowForm()
{
    help_ui *help = _ui->help();
    QCOMPARE(help->objectName(), QStringLiteral("HelpWindow"));
    QCOMPARE(help->parentWidget(), nullptr);
    QVERIFY(!help->isVisible());
    QCOMPARE(help->size(), QSize(818, 618));
    QCOMPARE(help->windowTitle(), QStringLiteral("HelpWindow"));
    QCOMPARE(help->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(help->font().pointSize(), 12);
    QCOMPARE(help->centralWidget(), help->centralwidget);
    QCOMPARE(help->centralwidget->layout(), help->verticalLayout);
    QCOMPARE(help->tb_help->minimumSize(), QSize(800, 600));
    QCOMPARE(help->tb_help->parentWidget(), help->centralwidget);
    QVERIFY(help->tb_help->isReadOnly());
    QVERIFY(!help->menuWidget());
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
