#include "batch/FolderJournal.h"

#include "deployment/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kDir = QStringLiteral(".run-journal");
const QString kFolderFile = QStringLiteral("folder.json");
constexpr qint64 kMostBytes = 64 * 1024;

} // namespace

QString folder_journal_dir(const QDir &folder)
{
    return folder.filePath(kDir);
}

QString device_journal_path(const QDir &folder, const QString &host)
{
    // An address is four numbers: nothing in it leads out of the folder.
    return QDir(folder_journal_dir(folder)).filePath(host + QStringLiteral(".json"));
}

bool has_folder_journal(const QDir &folder)
{
    return QFileInfo(QDir(folder_journal_dir(folder)).filePath(kFolderFile)).isFile();
}

QString write_folder_journal(const QDir &folder, const FolderJournal &journal)
{
    const QString dir = folder_journal_dir(folder);
    if (!QDir().mkpath(dir))
        return QStringLiteral("%1: cannot make the folder").arg(QDir::toNativeSeparators(dir));
    const QByteArray bytes = QJsonDocument(QJsonObject{
                                               {QStringLiteral("started"),
                                                journal.started.toUTC().toString(Qt::ISODateWithMs)},
                                               {QStringLiteral("programs_started"), journal.programs_started},
                                              {QStringLiteral("run_folder"), journal.run_folder},
                                               {QStringLiteral("report_written"), journal.report_written},
                                           })
                                 .toJson();
    const QString path = QDir(dir).filePath(kFolderFile);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return QString();
}

std::optional<FolderJournal> read_folder_journal(const QDir &folder)
{
    const FileContent content =
        read_regular_file(QDir(folder_journal_dir(folder)).filePath(kFolderFile), kMostBytes, Links::Refused);
    if (content.problem != FileContent::Problem::None)
        return std::nullopt;
    const QJsonObject top = QJsonDocument::fromJson(content.bytes).object();
    FolderJournal journal;
    journal.started = QDateTime::fromString(top.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs).toUTC();
    journal.programs_started = top.value(QStringLiteral("programs_started")).toBool();
    journal.run_folder = top.value(QStringLiteral("run_folder")).toString();
    journal.report_written = top.value(QStringLiteral("report_written")).toBool();
    if (!journal.started.isValid())
        return std::nullopt;
    return journal;
}

void remove_folder_journals(const QDir &folder)
{
    const QString dir = folder_journal_dir(folder);
    // A link there is removed, not what it leads to.
    if (QFileInfo(dir).isSymLink())
        QFile::remove(dir);
    else
        QDir(dir).removeRecursively();
}
