// A stand-in for the report writers, so that the window can be built and
// tried before they come: it writes a bare page with the verdicts, and
// nothing else.
#include "report/ReportFiles.h"

#include <QDir>
#include <QSaveFile>

std::optional<ReportPaths> write_run_report(const RunReport &report, const QString &reportFolder, QString *error)
{
    if (!QDir().mkpath(reportFolder)) {
        if (error)
            *error = QStringLiteral("Cannot make the folder %1").arg(QDir::toNativeSeparators(reportFolder));
        return std::nullopt;
    }
    const QString stem = report.started.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('-') + report.name;
    ReportPaths paths;
    paths.html = QDir(reportFolder).filePath(stem + QStringLiteral(".html"));
    QString page = QStringLiteral("<!DOCTYPE html><html><body><ul>");
    for (const DeviceReport &device : report.devices) {
        for (const ScriptReport &script : device.scripts)
            page += QStringLiteral("<li>%1: %2</li>").arg(script.file.toHtmlEscaped(), verdict_word(script.verdict));
    }
    page += QStringLiteral("</ul></body></html>\n");
    QSaveFile file(paths.html);
    if (!file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(paths.html), file.errorString());
        return std::nullopt;
    }
    return paths;
}
