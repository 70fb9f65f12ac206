// The run's report: what the window knows of the run, written beside the
// result files, and opened in the desktop's browser.

#include "myUI.h"

#include "CommandBar.h"
#include "report/EarlierRuns.h"
#include "deployment/DeploymentSettings.h"
#include "deployment/Digest.h"
#include "report/ProgramFacts.h"
#include "report/ReportFiles.h"
#include "run/DeviceRun.h"

#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

QString UI::write_report(DeviceReport device, double runSeconds)
{
    device.host = _ip;
    device.started = _run_started;
    device.seconds = runSeconds;
    RunReport report;
    report.name = _ip;
    report.language = windowLanguage();
    report.started = _run_started;
    report.seconds = runSeconds;
    // The run information as the form gave it; never the password.
    report.serial_number = _sn;
    report.model = _model;
    report.customer = _customer;
    report.region = _region;
    report.testers = test_user;
    report.email = _email;
    report.product = _product;
    report.remarks = _remarks_typed;
    report.port = _port;
    report.user = _user;
    report.has_form = true;
    report.devices << device;
    report.ended = QDateTime::currentDateTimeUtc();
    add_program_facts(report, QDir::current().filePath(deployment_settings_file_name()));
    report.seal = _run_seal;
    report.run_folder = _run_folder;

    const QString folder = QDir(_work_path).filePath(QStringLiteral("report"));
    add_earlier_values(report, folder);
    QString error;
    const std::optional<ReportPaths> written = write_run_report(report, folder, &error);
    if (!written)
        return error;
    _report_page = written->html;
    _report_digest = sha256sum(written->json).value_or(QString());
    command_bar->reportButton->setEnabled(true);
    return QString();
}

void UI::prepare_run_folder(DeviceRunPlan &plan)
{
    RunReport facts;
    add_program_facts(facts, QDir::current().filePath(deployment_settings_file_name()));
    _run_seal = facts.seal;
    QString error;
    _run_folder = make_run_folder(QDir(_work_path).filePath(QStringLiteral("report")), _run_started, _ip, &error);
    if (_run_folder.isEmpty()) {
        appendPlainLine(bilingual(QStringLiteral("The run's folder could not be made: %1\n"),
                                  QStringLiteral("无法创建本次运行的文件夹: %1\n"))
                            .arg(error));
        return;
    }
    plan.scripts.evidence_folder = _run_folder;
    plan.downloads.evidence_folder = _run_folder;
}

QString UI::report_digest_line() const
{
    const QString json = QDir::toNativeSeparators(QString(_report_page).replace(QRegularExpression(QStringLiteral("\\.html$")),
                                                                                 QStringLiteral(".json")));
    return bilingual(QStringLiteral("Report %1: SHA-256 %2"), QStringLiteral("报告 %1: SHA-256 %2")).arg(json, _report_digest);
}

void UI::open_report()
{
    if (!_report_page.isEmpty())
        open_on_desktop(_report_page);
}

void UI::open_result_folder()
{
    if (!_work_path.isEmpty())
        open_on_desktop(QDir(_work_path).filePath(QStringLiteral("result")));
}

void UI::open_on_desktop(const QString &path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    // A desktop without a browser or a file manager gives no sign of its own.
    const QString shown = QDir::toNativeSeparators(path);
    const QString said = bilingual(QStringLiteral("Nothing on this system could open %1"),
                                   QStringLiteral("本系统没有程序能打开 %1"))
                             .arg(shown);
    statusbar->showMessage(said);
    ask(QMessageBox::Warning, bilingual(QStringLiteral("Cannot open"), QStringLiteral("无法打开")), said,
        QMessageBox::Ok);
}
