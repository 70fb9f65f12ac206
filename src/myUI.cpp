#include "myUI.h"

#include "Digest.h"
#include "Platform.h"
#include "RunProgress.h"
#include "SSHclient.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>

namespace {

std::function<void(int)> &exitHandler()
{
    static std::function<void(int)> handler = [](int status) {
        std::fflush(nullptr);
        std::exit(status);
    };
    return handler;
}

} // namespace

help_ui::help_ui(QWidget *parent) : QMainWindow(parent)
{
    setupUi(this);
}

QString format_result(const QString &host, const CommandResult &result)
{
    QString out = result.out;
    QString err = result.err;
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    err.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<h2>%1</h2><h4>%2</h4>%3<h4>%4</h4>%5")
        .arg(host, QStringLiteral("stdout"), out, QString(), err);
}

UI::UI(QWidget *parent) : QMainWindow(parent)
{
    setupUi(this);
    text->hide();
    help_window = std::make_unique<help_ui>();

    connect(cbb_product, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UI::select_product);
    connect(submitButton, &QPushButton::clicked, this, &UI::submit);
    connect(action_EN, &QAction::triggered, this, &UI::Set_language_EN);
    connect(action_ZH, &QAction::triggered, this, &UI::Set_language_ZH);
    connect(action_help, &QAction::triggered, help_window.get(), &QWidget::show);
    connect(action_return, &QAction::triggered, this, &UI::return_windows);
    connect(cbb_model, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UI::selectionchange);
    connect(rd_pdtype, &QRadioButton::toggled, this, &UI::chosetype);

    _upload_dir = QStringLiteral("/tmp/");
    _work_path = QStringLiteral("");
    _product = QStringLiteral("Server");
    for (QString *field : {&_ip, &_sn, &_port, &_user, &_password, &_model, &_mark, &_customer,
                           &_region, &_email, &test_user, &all_info, &pd})
        *field = QStringLiteral("");
    pdtype = 1;
    _language_path = QDir::current().filePath(QStringLiteral("language"));
    _language = QStringLiteral("ZH");
    load_deployment_settings();
    _zippasswd = _settings.archive_password;

    upload_config();
    Get_language_cfg();
}

UI::~UI() = default;

void UI::set_exit_handler(std::function<void(int)> handler)
{
    exitHandler() = std::move(handler);
}

QString UI::bilingual(const QString &english, const QString &chinese) const
{
    return _language == QLatin1String("EN") ? english : chinese;
}

void UI::show_error(const QString &message)
{
    QMessageBox::critical(this, QStringLiteral("error"), message);
}

void UI::end_program(int status)
{
    exitHandler()(status);
    // Nothing may follow a refusal; a test's handler ends the call by throwing.
    std::abort();
}

void UI::load_deployment_settings()
{
    DeploymentSettingsError error;
    const QString path = QDir::current().filePath(deployment_settings_file_name());
    std::optional<DeploymentSettings> settings = DeploymentSettings::load(path, &error);
    if (!settings) {
        show_error(error.message(_language == QLatin1String("EN")));
        end_program(1);
    }
    _settings = std::move(*settings);
}

// ---- pages ----------------------------------------------------------------------

void UI::show_all_main()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             gB_base, ip_qle, lbl_ip, port_qle, lbl_port, lbl_name, name_qle, passwd_qle,
             lbl_passwd, rd_pdtype, sn_qle, lbl_sn, cbb_model, lbl_model, gB_extra, mark_qle,
             lbl_mark, customer_qle, lbl_customer, region_qle, lbl_region, email_qle, lbl_email,
             test_qle, lbl_test, lbl_product, cbb_product, submitButton})
        widget->show();
}

void UI::hide_all_main()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             gB_base, ip_qle, lbl_ip, port_qle, lbl_port, name_qle, lbl_name, passwd_qle,
             lbl_passwd, rd_pdtype, sn_qle, lbl_sn, cbb_model, lbl_model, gB_extra, mark_qle,
             lbl_mark, customer_qle, lbl_customer, region_qle, lbl_region, email_qle, lbl_email,
             test_qle, lbl_test, lbl_product, cbb_product})
        widget->hide();
    if (pdtype == 1)
        buf += pd;
    submitButton->hide();
}

void UI::show_all_secondary()
{
    text->show();
    QCoreApplication::processEvents();
}

void UI::hide_all_secondary()
{
    text->hide();
}

void UI::return_windows()
{
    show_all_main();
    hide_all_secondary();
}

void UI::chosetype(bool)
{
    pdtype = rd_pdtype->isChecked() ? 1 : 0;
}

void UI::select_product()
{
    _product = cbb_product->currentText();
    upload_config();
}

void UI::selectionchange()
{
    _model = cbb_model->currentText();
}

void UI::appendText(const QString &message)
{
    text->append(message);
    QCoreApplication::processEvents();
}

void UI::setText(const QString &message)
{
    text->setText(message);
    QCoreApplication::processEvents();
}

void UI::closeEvent(QCloseEvent *event)
{
    {
        QMutexLocker locker(&_lock);
        if (timer) {
            timer->stop();
            timer.reset();
        }
    }
    QMainWindow::closeEvent(event);
}

// ---- product configuration ------------------------------------------------------

QString UI::product_folder_name(int index)
{
    return index == 0 ? QStringLiteral("Server") : QStringLiteral("Net Security");
}

void UI::upload_config()
{
    _work_path = QDir::current().filePath(product_folder_name(cbb_product->currentIndex()));
    ConfigError error;
    _config = Config::load(QDir(_work_path).filePath(QStringLiteral("config.json")), &error);
    if (!_config) {
        show_error(error.message(_language == QLatin1String("EN")));
        return;
    }

    const QJsonObject login = _config->login();
    _ip = login.value(QStringLiteral("host")).toString();
    ip_qle->setText(_ip);
    _port = config_port_text(login.value(QStringLiteral("port")));
    port_qle->setText(_port);
    _user = login.value(QStringLiteral("username")).toString();
    name_qle->setText(_user);
    passwd_qle->clear();
    sn_qle->clear();

    const QJsonObject dirs = _config->dir_config();
    _upload_dir = dirs.value(QStringLiteral("upload_dir")).toString(QStringLiteral("/tmp/"));
    _download_dir = dirs.value(QStringLiteral("download_dir")).toString(QStringLiteral(""));
    _download_file = dirs.value(QStringLiteral("download_file")).toString(QStringLiteral(""));

    cbb_model->clear();
    cbb_model->addItems(_config->model());

    check_integrity(QDir(_work_path).filePath(QStringLiteral("init.sh")));
}

// ---- integrity ------------------------------------------------------------------

std::optional<QString> UI::md5sum(const QString &filename)
{
    return ::md5sum(filename);
}

QString UI::base64_decry(const QString &ciphertext)
{
    return ::base64_decry(ciphertext);
}

void UI::check_integrity(const QString &filename)
{
    const std::optional<QString> digest = md5sum(filename);
    if (digest && digest_accepted(*digest, _settings.md5))
        return;
    QString message = bilingual(QStringLiteral("The file MD5 value check error, the file has been tampered with"),
                                QStringLiteral("文件MD5值校验错误，文件已被篡改"));
    if (!digest) {
        message += QLatin1Char('\n')
            + bilingual(QStringLiteral("%1: the file cannot be read"), QStringLiteral("%1: 文件无法读取"))
                  .arg(QDir::toNativeSeparators(filename));
    }
    show_error(message);
    end_program(1);
}

// ---- language -------------------------------------------------------------------

void UI::Get_language_cfg()
{
    QString value;
    QFile config(QDir(_language_path).filePath(QStringLiteral("config")));
    if (config.exists()) {
        if (config.open(QIODevice::ReadOnly))
            value = QString::fromUtf8(config.readLine());
    } else {
        value = QLocale().name();
    }
    if (value == QLatin1String("zh_CN"))
        Set_language_ZH();
    else
        Set_language_EN();
}

void UI::Set_language_EN()
{
    set_language(QStringLiteral("EN"), QStringLiteral("en"), QStringLiteral("EN"),
                 QStringLiteral("help.txt"));
}

void UI::Set_language_ZH()
{
    set_language(QStringLiteral("zh_CN"), QStringLiteral("zh_CN"), QStringLiteral("ZH"),
                 QStringLiteral("help_zh.txt"));
}

void UI::set_language(const QString &choice, const QString &translation, const QString &state,
                      const QString &helpFile)
{
    const QDir folder(_language_path);
    // A deployment without its language folder still remembers the choice.
    QDir().mkpath(_language_path);
    QFile config(folder.filePath(QStringLiteral("config")));
    if (config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        config.write(choice.toUtf8());
    config.close();

    trans.load(translation, _language_path);
    _language = state;

    help_window->tb_help->clear();
    const QString helpPath = folder.filePath(helpFile);
    QFile help(helpPath);
    std::optional<QString> helpText;
    if (help.open(QIODevice::ReadOnly))
        helpText = decode_default_text(help.readAll());
    if (helpText) {
        help_window->tb_help->setText(*helpText);
    } else {
        help_window->tb_help->setPlainText(
            bilingual(QStringLiteral("The help text %1 is missing or cannot be read."),
                      QStringLiteral("帮助文件 %1 不存在或无法读取。"))
                .arg(QDir::toNativeSeparators(helpPath)));
    }

    // Re-installing moves nothing: the one translator stays the only one installed.
    QCoreApplication::removeTranslator(&trans);
    QCoreApplication::installTranslator(&trans);
    retranslateUi(this);
}

