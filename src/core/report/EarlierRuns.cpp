#include "report/EarlierRuns.h"

#include "report/ReportJson.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

QString key_of(const QString &file, const QString &name)
{
    return file + QLatin1Char('\n') + name;
}

} // namespace

void add_earlier_values(RunReport &report, const QString &reportFolder)
{
    if (report.serial_number.isEmpty())
        return;
    QHash<QString, QString> earlier;
    const QFileInfoList files = QDir(reportFolder).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time);
    int read = 0;
    for (const QFileInfo &file : files) {
        if (read >= kMostEarlierReports)
            break;
        if (file.isSymLink() || file.size() > kMostEarlierReportBytes)
            continue;
        ++read;
        const std::optional<RunReport> before = read_run_report(file.filePath(), nullptr);
        if (!before || before->serial_number != report.serial_number)
            continue;
        for (const DeviceReport &device : before->devices)
            for (const ScriptReport &script : device.scripts)
                for (const MeasurementReport &m : script.measurements) {
                    const QString key = key_of(script.file, m.name);
                    if (!m.value.isEmpty() && !earlier.contains(key))
                        earlier.insert(key, m.unit.isEmpty() ? m.value : m.value + QLatin1Char(' ') + m.unit);
                }
    }
    for (DeviceReport &device : report.devices)
        for (ScriptReport &script : device.scripts)
            for (MeasurementReport &m : script.measurements)
                m.earlier = earlier.value(key_of(script.file, m.name));
}
