#include "batch/FolderOutcome.h"

#include <algorithm>

int FolderOutcome::devicesThatRanEveryScript() const
{
    return int(std::count_if(devices.begin(), devices.end(),
                             [](const DeviceReport &device) { return device.ranEveryScript(); }));
}

int FolderOutcome::devicesThatPassedEveryScript() const
{
    return int(std::count_if(devices.begin(), devices.end(),
                             [](const DeviceReport &device) { return device.passedEveryScript(); }));
}

bool FolderOutcome::succeeded() const
{
    if (config_refused || problems > 0)
        return false;
    return std::all_of(devices.begin(), devices.end(), [](const DeviceReport &device) {
        return device.passedEveryScript() && device.downloads_failed == 0 && device.counts().records_failed == 0;
    });
}

RunReport job_report(const FolderOutcome &outcome, const QString &name, Language language, const QDateTime &started,
                     double seconds)
{
    RunReport report;
    report.name = name;
    report.language = language;
    report.started = started;
    report.seconds = seconds;
    report.devices = outcome.devices;
    return report;
}
