#include "myUI.h"

#include "CommandBar.h"
#include "deployment/Digest.h"
#include "HelpDocument.h"
#include "PaneDocument.h"
#include "deployment/LanguageChoice.h"
#include "platform/TextEncoding.h"
#include "deployment/RegularFile.h"
#include "RunProgress.h"
#include "TakeUpOffer.h"
#include "ssh/SSHclient.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPixmap>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QStatusBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>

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

// A logo is a small picture.
constexpr qint64 kMaxLogoSize = 16 * 1024 * 1024;

// The icon of both windows. Read here rather than by the forms, so that a logo
// that is a FIFO or a device cannot block the start.
QIcon load_logo()
{
    const FileContent content = read_regular_file(QStringLiteral("logo.jpg"), kMaxLogoSize);
    QPixmap pixmap;
    if (content.problem != FileContent::Problem::None || !pixmap.loadFromData(content.bytes))
        return {};
    return QIcon(pixmap);
}

} // namespace

help_ui::help_ui(QWidget *parent) : QMainWindow(parent)
{
    setupUi(this);
}

namespace {

// A device's text inside the block's mark-up: shown as it came, every
// character and every blank of it, each line on a line of its own.
QString device_text_html(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<div style=\"white-space: pre-wrap\">%1</div>").arg(html);
}

} // namespace

QString format_result(const QString &host, const CommandResult &result)
{
    return QStringLiteral("<h2>%1</h2><h4>%2</h4>%3<h4>%4</h4>%5")
        .arg(host.toHtmlEscaped(), QStringLiteral("stdout"), device_text_html(result.out), QString(),
             device_text_html(result.err));
}

UI::UI(QWidget *parent) : QMainWindow(parent)
{
    setupUi(this);
    text->setDocument(new PaneDocument(text));
    text->hide();
    create_command_bar();
    help_window = std::make_unique<help_ui>();
    _language_path = QDir::current().filePath(QStringLiteral("language"));
    help_window->tb_help->setDocument(new HelpDocument(_language_path, help_window->tb_help));
    const QIcon logo = load_logo();
    setWindowIcon(logo);
    help_window->setWindowIcon(logo);

    connect(cbb_product, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UI::select_product);
    connect(submitButton, &QPushButton::clicked, this, &UI::submit);
    connect(action_EN, &QAction::triggered, this, &UI::Set_language_EN);
    connect(action_ZH, &QAction::triggered, this, &UI::Set_language_ZH);
    connect(action_help, &QAction::triggered, help_window.get(), &QWidget::show);
    connect(action_return, &QAction::triggered, this, &UI::return_windows);
    connect(action_about, &QAction::triggered, this, &UI::show_about);
    connect(action_verify, &QAction::triggered, this, &UI::verify_report);
    connect(cbb_model, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UI::selectionchange);
    connect(rd_pdtype, &QRadioButton::toggled, this, &UI::chosetype);

    _upload_dir = QStringLiteral("/tmp/");
    _work_path = QStringLiteral("");
    _product = QStringLiteral("Server");
    for (QString *field : {&_ip, &_sn, &_port, &_user, &_password, &_model, &_mark, &_customer,
                           &_region, &_email, &test_user, &all_info, &buf})
        *field = QStringLiteral("");
    pdtype = 1;
    _language = QStringLiteral("ZH");
    load_deployment_settings();
    _zippasswd = _settings.archive_password;

    upload_config();
    Get_language_cfg();
    // Once the window is up: a run a window that ended left is offered.
    QTimer::singleShot(0, this, &UI::offer_take_up);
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

Language UI::windowLanguage() const
{
    return _language == QLatin1String("EN") ? Language::English : Language::Chinese;
}

void UI::show_error(const QString &message)
{
    ask(QMessageBox::Critical, QStringLiteral("error"), message, QMessageBox::Ok);
}

QMessageBox::StandardButton UI::ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons)
{
    // Texts hold file names, paths and the device's own words: shown as text,
    // never read as mark-up.
    QMessageBox box(icon, title, text, buttons, this);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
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
        show_error(error.message(windowLanguage()));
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
    submitButton->hide();
}

void UI::show_all_secondary()
{
    text->show();
    command_bar->show();
    // On the output page typing goes to the command line.
    command_qle->setFocus();
    QCoreApplication::processEvents();
}

void UI::hide_all_secondary()
{
    text->hide();
    command_bar->hide();
}

void UI::return_windows()
{
    // Back to the form: a login that has not got anywhere yet is given up.
    if (_logging_in && _client) {
        _login_abandoned = true;
        _client->abandonLogin();
    }
    show_all_main();
    hide_all_secondary();
    // The title named the run's device and how it went; the form is for the next.
    setWindowTitle(QCoreApplication::translate("MainWindow", "Diag Client"));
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

void UI::appendPlainLine(const QString &line)
{
    appendStyledLine(line, QColor());
}

void UI::appendStyledLine(const QString &line, const QColor &colour, qreal scale)
{
    // As append() adds a text that does not look like mark-up, whatever it holds.
    QScrollBar *bar = text->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    // The pane's own format, not the one the last line left behind: a verdict's
    // colour stays on its line.
    QTextCharFormat format;
    if (colour.isValid())
        format.setForeground(colour);
    if (scale != 1.0) {
        const qreal size = text->font().pointSizeF();
        format.setFontPointSize((size > 0 ? size : 10.0) * scale);
        format.setFontWeight(QFont::Bold);
    }
    QTextCursor end(text->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    if (text->document()->isEmpty())
        end.setCharFormat(format);
    else
        end.insertBlock(QTextBlockFormat(), format);
    end.insertText(line);
    end.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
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
    // The command line keeps the last run's connection open; with the window
    // gone nobody can use it. A run or command still under way ends first.
    if (_client && !_running && !_command_running)
        _client->close();
    QMainWindow::closeEvent(event);
}

void UI::create_timer()
{
    QMutexLocker locker(&_lock);
    if (timer)
        return;
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->start(1000);
}

bool UI::timer_armed()
{
    QMutexLocker locker(&_lock);
    return timer != nullptr;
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
        show_error(error.message(windowLanguage()));
        return;
    }

    const Job &job = _config->job();
    _ip = job.host;
    ip_qle->setText(_ip);
    _port = job.port_text;
    port_qle->setText(_port);
    _user = job.user;
    name_qle->setText(_user);
    passwd_qle->clear();
    sn_qle->clear();

    _upload_dir = job.upload_dir;
    _download_dir = job.download_dir;
    _download_file = job.download_file;

    cbb_model->clear();
    cbb_model->addItems(job.models);

    check_integrity(QDir(_work_path).filePath(QStringLiteral("init.sh")));
}

// ---- integrity ------------------------------------------------------------------

std::optional<QString> UI::md5sum(const QString &filename, bool *link)
{
    return ::md5sum(filename, link);
}

QString UI::base64_decry(const QString &ciphertext)
{
    return ::base64_decry(ciphertext);
}

void UI::check_integrity(const QString &filename)
{
    bool link = false;
    const std::optional<QString> digest = md5sum(filename, &link);
    if (digest && digest_accepted(*digest, _settings.md5))
        return;
    QString message = bilingual(QStringLiteral("The file MD5 value check error, the file has been tampered with"),
                                QStringLiteral("文件MD5值校验错误，文件已被篡改"));
    if (link) {
        message += QLatin1Char('\n') + QDir::toNativeSeparators(filename) + QStringLiteral(": ")
            + link_not_followed(windowLanguage());
    } else if (!digest) {
        message += QLatin1Char('\n')
            + bilingual(QStringLiteral("%1: the file cannot be read"), QStringLiteral("%1: 文件无法读取"))
                  .arg(QDir::toNativeSeparators(filename));
    }
    show_error(message);
    end_program(1);
}
