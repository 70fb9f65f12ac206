#include "platform/LocalFiles.h"

#include "platform/FolderSteps.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

QString default_known_hosts_file()
{
    // Qt's home on Windows is %USERPROFILE%, where OpenSSH for Windows keeps .ssh too.
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

std::optional<FolderSteps> folder_steps(const QString &path, const QString &within)
{
    const QString folder = QDir::cleanPath(QFileInfo(within).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString relative = QDir(folder).relativeFilePath(file);
    if (relative.isEmpty() || relative == QLatin1String(".") || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
        return std::nullopt;
    FolderSteps steps;
    const int cut = folder.lastIndexOf(QLatin1Char('/'));
    // A drive or the root is its own parent: there is no folder to walk into.
    if (cut < 0 || cut == folder.size() - 1)
        return std::nullopt;
    steps.base = cut == 0 || (cut == 2 && folder.at(1) == QLatin1Char(':')) ? folder.left(cut + 1) : folder.left(cut);
    steps.folders << folder.mid(cut + 1);
    steps.folders << relative.split(QLatin1Char('/'));
    steps.name = steps.folders.takeLast();
    return steps;
}

std::optional<RenameSteps> rename_steps(const QString &from, const QString &to, const QString &within,
                                        QString *why)
{
    const std::optional<FolderSteps> source = folder_steps(from, within);
    std::optional<FolderSteps> target = folder_steps(to, within);
    if (!source || !target || source->base != target->base || source->folders != target->folders) {
        *why = QStringLiteral("%1 and %2 do not lie in one folder inside %3")
                   .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to),
                        QDir::toNativeSeparators(within));
        return std::nullopt;
    }
    return RenameSteps{std::move(*target), source->name};
}

QString open_for_writing(QFile &file, const QString &path, const QString &within, bool append)
{
    const std::optional<FolderSteps> steps = folder_steps(path, within);
    if (!steps)
        return QStringLiteral("%1 does not lie inside %2")
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(within));
    return openStepsForWriting(file, *steps, append);
}

QString create_new_within(QFile &file, const QString &path, const QString &within)
{
    const std::optional<FolderSteps> steps = folder_steps(path, within);
    if (!steps)
        return QStringLiteral("%1 does not lie inside %2")
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(within));
    return createStepsNew(file, *steps);
}

FileHold::FileHold(FileHold &&other) noexcept : _native(std::exchange(other._native, -1)) {}

FileHold &FileHold::operator=(FileHold &&other) noexcept
{
    std::swap(_native, other._native);
    return *this;
}

QString link_refusal(const QString &folder)
{
    return QStringLiteral("%1 is a link, and nothing is written through one").arg(QDir::toNativeSeparators(folder));
}
