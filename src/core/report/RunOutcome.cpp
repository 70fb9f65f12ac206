#include "report/RunOutcome.h"

bool run_passed(const RunReport &report)
{
    if (report.devices.isEmpty())
        return false;
    for (const DeviceReport &device : report.devices) {
        if (!device.passedEveryScript() || device.downloads_failed > 0 || device.counts().records_failed > 0)
            return false;
        for (const DownloadReport &download : device.downloads)
            if (!download.reason.isEmpty())
                return false;
        // With a folder for the run, an output that could not be kept there
        // is a gap in the evidence.
        if (!report.run_folder.isEmpty())
            for (const ScriptReport &script : device.scripts)
                if (script.output.isEmpty())
                    return false;
    }
    return true;
}

QString run_verdict_word(const RunReport &report)
{
    return run_passed(report) ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

QString serial_mismatch(const RunReport &report, const DeviceReport &device)
{
    const QString typed = report.serial_number.trimmed();
    const QString told = device.identity.serial_number.trimmed();
    if (typed.isEmpty() || told.isEmpty() || typed.compare(told, Qt::CaseInsensitive) == 0)
        return QString();
    return typed;
}

QList<RunFile> run_files(const RunReport &report)
{
    QList<RunFile> files;
    for (const DeviceReport &device : report.devices) {
        for (const ScriptReport &script : device.scripts) {
            if (!script.output.isEmpty())
                files << RunFile{QStringLiteral("output"), device.host, script.output};
            if (!script.record.isEmpty())
                files << RunFile{QStringLiteral("record"), device.host, script.record};
        }
        for (const DownloadReport &download : device.downloads)
            if (!download.run_copy.isEmpty())
                files << RunFile{QStringLiteral("copy"), device.host, download.run_copy};
    }
    return files;
}
