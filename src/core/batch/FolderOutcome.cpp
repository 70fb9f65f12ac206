#include "batch/FolderOutcome.h"

#include <algorithm>

bool DeviceOutcome::passedEveryScript() const
{
    return ranEveryScript() && std::all_of(scripts.begin(), scripts.end(), [](const ScriptReport &script) {
               return script.verdict == Verdict::Pass;
           });
}

int FolderOutcome::devicesThatRanEveryScript() const
{
    return int(std::count_if(devices.begin(), devices.end(),
                             [](const DeviceOutcome &device) { return device.ranEveryScript(); }));
}

int FolderOutcome::devicesThatPassedEveryScript() const
{
    return int(std::count_if(devices.begin(), devices.end(),
                             [](const DeviceOutcome &device) { return device.passedEveryScript(); }));
}

bool FolderOutcome::succeeded() const
{
    if (config_refused || problems > 0)
        return false;
    return std::all_of(devices.begin(), devices.end(), [](const DeviceOutcome &device) {
        return device.passedEveryScript() && device.downloads_failed == 0 && device.records_failed == 0;
    });
}

RunReport job_report(const FolderOutcome &outcome, const QString &name, bool english, const QDateTime &started,
                     double seconds)
{
    RunReport report;
    report.name = name;
    report.english = english;
    report.started = started;
    report.seconds = seconds;
    for (const DeviceOutcome &device : outcome.devices) {
        DeviceReport reported;
        reported.host = device.host;
        reported.reached = device.logged_in;
        reported.error = device.login_error;
        reported.started = device.started;
        reported.seconds = device.seconds;
        reported.scripts = device.scripts;
        report.devices << reported;
    }
    return report;
}
