// The run's report: what the window knows of the run, written beside the
// result files, and opened in the desktop's browser.

#include "myUI.h"

#include "CommandBar.h"
#include "report/EarlierRuns.h"
#include "report/ReportFiles.h"

#include <QDesktopServices>
#include <QDir>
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
    report.devices << device;

    const QString folder = QDir(_work_path).filePath(QStringLiteral("report"));
    add_earlier_values(report, folder);
    QString error;
    const std::optional<ReportPaths> written = write_run_report(report, folder, &error);
    if (!written)
        return error;
    _report_page = written->html;
    command_bar->reportButton->setEnabled(true);
    return QString();
}

void UI::open_report()
{
    if (_report_page.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(_report_page)))
        statusbar->showMessage(bilingual(QStringLiteral("No browser opened %1"), QStringLiteral("没有浏览器能打开 %1"))
                                   .arg(QDir::toNativeSeparators(_report_page)),
                               5000);
}
