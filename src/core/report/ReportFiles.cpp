#include "report/ReportFiles.h"

#include "platform/LocalFiles.h"
#include "report/ReportHtml.h"
#include "report/ReportJson.h"
#include "report/ReportJunit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>

namespace {

// A host name or a job folder's name is short; anything longer is cut, so
// that the file name stays within every file system's limit.
constexpr int kMostNameChars = 64;
constexpr int kMostNumbers = 1000;

QString safe_name(const QString &name)
{
    QString safe;
    for (const QChar c : name.left(kMostNameChars)) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                          || u == u'.' || u == u'_' || u == u'-';
        safe += kept ? c : QLatin1Char('_');
    }
    return safe.isEmpty() ? QStringLiteral("run") : safe;
}

QString stem_at(const QDateTime &when, const QString &name)
{
    const QDateTime started = when.isValid() ? when : QDateTime::currentDateTimeUtc();
    return started.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('-') + safe_name(name);
}

QString stem_of(const RunReport &report)
{
    if (!report.run_folder.isEmpty())
        return QFileInfo(report.run_folder).fileName();
    return stem_at(report.started, report.name);
}

} // namespace

QString run_report_stem(const RunReport &report)
{
    return stem_of(report);
}

namespace {

// Also a dangling link: its name is taken.
bool stands(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

struct Part
{
    QString extension;
    QByteArray bytes;
    QString temporary;
    QString final;
};

// Written whole under a name of its own first, so that no reader ever sees
// half a report under the report's name.
QString write_temporary(Part &part, const QString &folder, const QString &stem)
{
    part.temporary = QDir(folder).filePath(QStringLiteral(".%1.%2.%3.part")
                                               .arg(stem, part.extension,
                                                    QString::number(QRandomGenerator::global()->generate64(), 16)));
    QFile file;
    const QString refused = open_for_writing(file, part.temporary, folder, false);
    if (!refused.isEmpty()) {
        part.temporary.clear();
        return refused;
    }
    if (file.write(part.bytes) == part.bytes.size() && sync_to_disk(file)) {
        file.close();
        return QString();
    }
    const QString why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(part.temporary), file.errorString());
    file.close();
    return why;
}

} // namespace

std::optional<ReportPaths> write_run_report(const RunReport &report, const QString &reportFolder, QString *error)
{
    const QString folder = QDir::cleanPath(QFileInfo(reportFolder).absoluteFilePath());
    const RunReport &written = report;
    std::array<Part, 3> parts = {
        Part{QStringLiteral("html"), run_report_html(written, folder), {}, {}},
        Part{QStringLiteral("json"), run_report_json(written, folder), {}, {}},
        Part{QStringLiteral("xml"), run_report_junit(written), {}, {}},
    };
    const auto fail = [&](const QString &why) -> std::optional<ReportPaths> {
        for (const Part &part : parts)
            if (!part.temporary.isEmpty())
                remove_within(part.temporary, folder);
        if (error)
            *error = QStringLiteral("Cannot write the run report into %1: %2").arg(QDir::toNativeSeparators(folder), why);
        return std::nullopt;
    };

    const QString stem = stem_of(report);
    for (Part &part : parts) {
        const QString why = write_temporary(part, folder, stem);
        if (!why.isEmpty())
            return fail(why);
    }
    for (int number = 1; number <= kMostNumbers; ++number) {
        const QString name = number == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(number);
        bool taken = false;
        for (Part &part : parts) {
            part.final = QDir(folder).filePath(name + QLatin1Char('.') + part.extension);
            taken = taken || stands(part.final);
        }
        if (taken)
            continue;
        size_t moved = 0;
        QString why;
        while (moved < parts.size() && (why = rename_within(parts[moved].temporary, parts[moved].final, folder)).isEmpty())
            ++moved;
        if (moved == parts.size())
            return ReportPaths{parts[0].final, parts[1].final, parts[2].final};
        // Another report took the name meanwhile: what went ahead goes back,
        // and the three try the next number together.
        for (size_t i = 0; i < moved; ++i)
            rename_within(parts[i].final, parts[i].temporary, folder);
        if (!stands(parts[moved].final))
            return fail(why);
    }
    return fail(QStringLiteral("the names %1 to %1-%2 are all taken").arg(stem).arg(kMostNumbers));
}

QString make_run_folder(const QString &reportFolder, const QDateTime &started, const QString &name, QString *error)
{
    const QString folder = QDir::cleanPath(QFileInfo(reportFolder).absoluteFilePath());
    const QString stem = stem_at(started, name);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
        return QString();
    }
    for (int number = 1; number <= kMostNumbers; ++number) {
        const QString candidate = number == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(number);
        bool taken = stands(QDir(folder).filePath(candidate));
        for (const char *extension : {".html", ".json", ".xml"})
            taken = taken || stands(QDir(folder).filePath(candidate + QLatin1String(extension)));
        // mkdir, not mkpath: a folder made meanwhile by another run is its.
        if (!taken && QDir(folder).mkdir(candidate))
            return QDir(folder).filePath(candidate);
    }
    if (error)
        *error = QStringLiteral("Cannot create a folder for the run in %1").arg(QDir::toNativeSeparators(folder));
    return QString();
}

QString report_file_name(const QString &name)
{
    return safe_name(name);
}
