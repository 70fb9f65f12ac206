// The window's form checks and the diagnostic run: login, local start programs,
// each script checked, uploaded, run, removed, shown and recorded, the result
// files fetched, local finish programs.

#include "myUI.h"

#include "BackgroundCall.h"
#include "RunPaneLines.h"
#include "RunProgress.h"
#include "platform/LocalProgram.h"
#include "remote/DeviceAddress.h"
#include "remote/RunInfo.h"
#include "report/Verdict.h"
#include "run/LoginPassword.h"
#include "run/RunEngine.h"
#include "ssh/SSHclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>

namespace {

// Beyond this many characters a script's output is shown in the pane cut in the
// middle: the rich-text layout of tens of MiB takes minutes and stops responding.
// Laying out the pane's block holds the window up for about 0.5 ms per KiB of
// text; at 128 Ki characters (some 650 lines kept from each end) that stays
// under 100 ms, where 1 Mi characters froze it for most of a second.
const int kPaneOutputLimit = 1 << 17;

std::function<void(ConnectionSettings &)> &connectionSetup()
{
    static std::function<void(ConnectionSettings &)> setup;
    return setup;
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Device work runs on a worker while the window goes on handling its events.
void on_worker(const std::function<void()> &work)
{
    wait_in_background(work);
}

} // namespace

void UI::set_connection_setup(std::function<void(ConnectionSettings &)> setup)
{
    connectionSetup() = std::move(setup);
}

// ---- form checks ----------------------------------------------------------------

bool UI::check_form()
{
    const auto refuse = [this](const QString &english, const QString &chinese) {
        show_error(bilingual(english, chinese));
        return false;
    };

    _ip = ip_qle->text().trimmed();
    if (_ip.split(QLatin1Char('.')).contains(QString()))
        return refuse(QStringLiteral("IP cannot be empty"), QStringLiteral("IP不能为空"));
    // The field lets "010" through, which the system reads as octal: another device.
    if (!is_device_address(_ip))
        return refuse(QStringLiteral("IP must be four numbers from 0 to 255, such as 192.168.1.10"),
                      QStringLiteral("IP必须是0到255之间的四个数字, 例如 192.168.1.10"));

    _port = port_qle->text().trimmed();
    if (_port.isEmpty())
        return refuse(QStringLiteral("Port cannot be empty"), QStringLiteral("端口不能为空"));
    bool isNumber = false;
    const int port = _port.toInt(&isNumber, 10);
    if (!isNumber || port < 1 || port > 65535)
        return refuse(QStringLiteral("Port must be a whole number from 1 to 65535"),
                      QStringLiteral("端口必须是1到65535之间的整数"));
    _port_number = port;

    _sn = sn_qle->text().trimmed();
    if (_sn.isEmpty())
        return refuse(QStringLiteral("SN cannot be empty"), QStringLiteral("SN码不能为空"));

    _user = name_qle->text().trimmed();
    if (_user.isEmpty())
        return refuse(QStringLiteral("Username can not be empty"), QStringLiteral("用户名不能为空"));
    _password = passwd_qle->text().trimmed();
    if (_password.isEmpty())
        return refuse(QStringLiteral("Password can not be empty"), QStringLiteral("密码不能为空"));
    _model = cbb_model->currentText();
    _mark = mark_qle->text().trimmed();
    if (_mark.isEmpty())
        _mark = QStringLiteral("NULL");

    _customer = customer_qle->text().trimmed();
    if (_customer.isEmpty())
        return refuse(QStringLiteral("Customer name can not be empty"), QStringLiteral("项目名不能为空"));
    _region = region_qle->text().trimmed();
    if (_region.isEmpty())
        return refuse(QStringLiteral("Region can not be empty"), QStringLiteral("办事处不能为空"));
    _email = email_qle->text().trimmed();
    if (_email.isEmpty())
        return refuse(QStringLiteral("Email can not be empty"), QStringLiteral("邮箱不能为空"));
    test_user = test_qle->text().trimmed();
    if (test_user.isEmpty())
        return refuse(QStringLiteral("Test user can not be empty"), QStringLiteral("测试人员不能为空"));

    all_info = run_information_head(_model, _sn);

    RunField unencodable = RunField::None;
    const std::optional<QString> information = build_run_information(
        RunFields{_model, _sn, _mark, _customer, _region, test_user, _email}, &unencodable);
    if (!information) {
        QString english = QStringLiteral("Remarks");
        QString chinese = QStringLiteral("备注");
        if (unencodable == RunField::Customer) {
            english = QStringLiteral("Customer name");
            chinese = QStringLiteral("项目名");
        } else if (unencodable == RunField::Region) {
            english = QStringLiteral("Region");
            chinese = QStringLiteral("办事处");
        } else if (unencodable == RunField::Testers) {
            english = QStringLiteral("Test user");
            chinese = QStringLiteral("测试人员");
        }
        return refuse(QStringLiteral("%1 contains characters that cannot be sent (not in GBK)").arg(english),
                      QStringLiteral("%1包含无法发送的字符(GBK不支持)").arg(chinese));
    }
    all_info = *information;
    buf = ::login_password(_settings, _password, pdtype == 1);
    return true;
}

void UI::submit()
{
    if (_running) {
        // "return" brings OK back during a run; a second run inside it would share
        // every field of the first.
        statusbar->showMessage(bilingual(QStringLiteral("A run is under way; wait until it has finished"),
                                         QStringLiteral("正在运行,请等待本次运行结束")), 5000);
        return;
    }
    if (_command_running) {
        // The run would replace the connection the command is using.
        statusbar->showMessage(bilingual(QStringLiteral("A command is under way; wait until it has finished"),
                                         QStringLiteral("命令正在执行,请等待其结束")), 5000);
        return;
    }
    if (!check_form())
        return;
    hide_all_main();
    run();
}

// ---- the run --------------------------------------------------------------------

void UI::run()
{
    // A run is under way for exactly this call, however it ends. Meanwhile the
    // product box is locked: choosing another product would load its folder and
    // settings under the feet of the run that is using them.
    _running = true;
    cbb_product->setEnabled(false);
    const auto underWay = qScopeGuard([this] {
        cbb_product->setEnabled(true);
        _running = false;
    });
    _script_reports.clear();
    _run_started = QDateTime::currentDateTimeUtc();
    QElapsedTimer runClock;
    runClock.start();
    // The last run's report is not this one's.
    command_bar->reportButton->setEnabled(false);
    _progress = std::make_unique<RunProgress>(statusbar, [this] { return _language == QLatin1String("EN"); });
    _progress->start();

    show_all_secondary();
    _notice = std::make_unique<QMessageBox>();
    _notice->setWindowTitle(QStringLiteral("info"));
    _notice->setText(bilingual(QStringLiteral("Do not close and operate while the program is running!\nPlease wait patiently\n"),
                               QStringLiteral("程序运行中,请勿关闭和操作!\n请耐心等待\n")));
    _notice->setWindowModality(Qt::NonModal);
    _notice->addButton(QMessageBox::Ok)->hide();
    _notice->show();

    appendText(QString(66, QLatin1Char('#')) + QLatin1Char('\n'));
    appendPlainLine(QStringLiteral("Base info %1\n").arg(all_info));

    ConnectionSettings connectionSettings = ConnectionSettings::forDevice(_ip, _port_number, _user, buf, _settings);
    if (connectionSetup())
        connectionSetup()(connectionSettings);
    _client = std::make_unique<SSHConnection>(connectionSettings);
    follow_connection(*_client);
    RunProgress *progress = _progress.get();
    _client->setTransferObserver([progress](const TransferProgress &got) { progress->transferred(got); });
    _progress->step(QStringLiteral("Connecting to %1:%2").arg(_ip).arg(_port_number),
                    QStringLiteral("正在连接 %1:%2").arg(_ip).arg(_port_number));
    try {
        SSHConnection *client = connection();
        wait_in_background([client] { client->connect(); });
    } catch (const std::exception &error) {
        return_windows();
        _progress.reset();
        statusbar->clearMessage();
        // An unreachable device is evidence too.
        DeviceReport device;
        device.error = error_text(error);
        device.scripts = scripts_not_run(QStringLiteral("the device was not reached"));
        const QString unwritten = write_report(device, double(runClock.elapsed()) / 1000.0);
        if (!unwritten.isEmpty())
            statusbar->showMessage(bilingual(QStringLiteral("The report could not be written: %1"),
                                             QStringLiteral("报告无法写入: %1"))
                                       .arg(unwritten));
        ask(QMessageBox::Information, bilingual(QStringLiteral("Connection failed"), QStringLiteral("连接失败")),
            device.error, QMessageBox::Ok);
        _notice->close();
        return;
    }
    appendPlainLine(bilingual(QStringLiteral("Connection %1:%2 success\n"), QStringLiteral("连接%1:%2 成功\n"))
                        .arg(_ip)
                        .arg(_port_number));

    if (_config) {
        execute_local_shell(_config->start());
        auto_execute(_config->execute());
        get_result();
        execute_local_shell(_config->finish());
    }
    DeviceReport device;
    device.reached = true;
    device.scripts = _script_reports;
    const QString unwritten = write_report(device, double(runClock.elapsed()) / 1000.0);
    if (!unwritten.isEmpty())
        appendPlainLine(bilingual(QStringLiteral("The report could not be written: %1\n"), QStringLiteral("报告无法写入: %1\n"))
                            .arg(unwritten));
    const QString english = verdict_summary(_script_reports, true);
    const QString chinese = verdict_summary(_script_reports, false);
    // Without scripts there is nothing to count; without a configuration the
    // run says nothing after the login.
    if (_config && !_config->execute().isEmpty())
        appendPlainLine(bilingual(english, chinese) + QLatin1Char('\n'));
    _progress->finish(english, chinese);
    _notice->close();
}

void UI::execute_local_shell(const QStringList &programs)
{
    for (const QString &name : programs) {
        appendPlainLine(bilingual(QStringLiteral("Run local shell%1\n"), QStringLiteral("执行本地脚本%1\n")).arg(name));
        launch_local_program(nativePath(QDir(_work_path).filePath(name)), nativePath(_work_path));
    }
}

void UI::auto_execute(const QJsonArray &records)
{
    execute_(*_client, records);
}

void UI::execute_(SSHConnection &client, const QJsonArray &records)
{
    PaneLines lines(*this, client.host());
    RunEngine engine(client, lines, &on_worker);
    ScriptPlan plan;
    plan.local_folder = _work_path;
    plan.upload_dir = _upload_dir;
    plan.result_folder = QDir(_work_path).filePath(QStringLiteral("tmp"));
    plan.arguments = [this](const ScriptRecord &record) {
        return script_arguments(base64_decry(_zippasswd), all_info, record.args);
    };
    plan.check = [this](const QString &localPath) { check_integrity(localPath); };
    plan.shown_chars = kPaneOutputLimit;
    _script_reports += engine.run_scripts(script_records(records), plan).scripts;
}

QString UI::pane_excerpt(const QString &text, const QString &wholeFile) const
{
    if (text.size() <= kPaneOutputLimit)
        return text;
    const int keep = kPaneOutputLimit / 2;
    return text.left(keep) + cut_marker(text.size() - 2 * keep, wholeFile) + text.right(keep);
}

QString UI::cut_marker(qint64 leftOut, const QString &wholeFile) const
{
    return wholeFile.isEmpty()
        ? bilingual(QStringLiteral("\n[... %1 characters left out here ...]\n"), QStringLiteral("\n[... 此处省略 %1 个字符 ...]\n"))
              .arg(leftOut)
        : bilingual(QStringLiteral("\n[... %1 characters left out here; the whole output is in %2 ...]\n"),
                    QStringLiteral("\n[... 此处省略 %1 个字符; 完整输出见 %2 ...]\n"))
              .arg(leftOut)
              .arg(wholeFile);
}

void UI::get_result()
{
    if (_download_file.isEmpty())
        return;
    PaneLines lines(*this, _client->host());
    RunEngine engine(*_client, lines, &on_worker);
    DownloadPlan plan;
    plan.download_dir = _download_dir;
    plan.names = _download_file.split(QLatin1Char(','));
    plan.result_folder = QDir(_work_path).filePath(QStringLiteral("result"));
    engine.fetch(plan);
}
