#include "batch/JobRetry.h"

#include "deployment/Config.h"

#include <algorithm>

#include <utility>

JobRetry::JobRetry(RunReport earlier, QString reportPath)
    : _earlier(std::move(earlier)), _report_path(std::move(reportPath)), _devices(retry_selection(_earlier))
{
}

const RetryDevice *JobRetry::find(const QString &host) const
{
    for (const RetryDevice &device : _devices)
        if (device.host == host)
            return &device;
    return nullptr;
}

QList<int> JobRetry::positions(const QString &host, int scriptCount) const
{
    const RetryDevice *device = find(host);
    if (!device)
        return {};
    for (const DeviceReport &reported : _earlier.devices) {
        if (reported.host == host && !reported.scripts.isEmpty())
            return device->positions;
    }
    QList<int> all;
    for (int i = 0; i < scriptCount; ++i)
        all << i;
    return all;
}

RetryMisfit retry_misfit(const JobRetry &retry, const Config &config)
{
    const QStringList hosts = config.job().hosts;
    QStringList files;
    for (const ScriptRecord &record : config.job().scripts)
        files << record.file;
    for (const DeviceReport &device : retry.earlier().devices) {
        if (!retry.retries(device.host))
            continue;
        RetryMisfit misfit;
        misfit.host = device.host;
        if (!hosts.contains(device.host)) {
            misfit.kind = RetryMisfit::Kind::HostNotListed;
            return misfit;
        }
        QStringList reported;
        for (const ScriptReport &script : device.scripts)
            reported << script.file;
        if (!reported.isEmpty() && reported != files) {
            misfit.kind = RetryMisfit::Kind::ScriptsDiffer;
            misfit.report_files = reported;
            misfit.config_files = files;
            return misfit;
        }
    }
    return {};
}

QList<ScriptRecord> records_at(const QList<ScriptRecord> &records, const QList<int> &positions)
{
    QList<ScriptRecord> chosen;
    for (const int i : positions)
        if (i >= 0 && i < records.size())
            chosen << records.at(i);
    return chosen;
}

RunReport merged_report(const JobRetry &retry, const RunReport &now)
{
    RunReport merged = retry.earlier();
    merged.name = now.name;
    merged.language = now.language;
    merged.started = now.started;
    merged.seconds = now.seconds;
    for (DeviceReport &device : merged.devices) {
        const auto again = std::find_if(now.devices.begin(), now.devices.end(),
                                        [&](const DeviceReport &d) { return d.host == device.host; });
        if (again == now.devices.end())
            continue;
        const QList<int> places = retry.positions(device.host, int(again->scripts.size()));
        QList<ScriptReport> scripts = device.scripts;
        if (scripts.isEmpty()) {
            scripts = again->scripts;
        } else {
            for (int k = 0; k < places.size() && k < again->scripts.size(); ++k)
                if (places.at(k) < scripts.size())
                    scripts[places.at(k)] = again->scripts.at(k);
        }
        device = *again;
        device.scripts = scripts;
    }
    return merged;
}
