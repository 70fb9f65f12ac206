#include "run/LocalCopies.h"

#include "platform/LocalFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

std::optional<QString> download_copy_path(const QString &resultFolder, const QString &name)
{
    // Backslashes count as separators everywhere: the same configuration serves
    // Windows, where they are, and a name must not mean more there than here.
    static const QRegularExpression separators(
        QLatin1Char('[') + QRegularExpression::escape(local_name_separators()) + QLatin1Char(']'));
    static const QRegularExpression foreign(
        QLatin1Char('[') + QRegularExpression::escape(QString(local_name_separators()).remove(QLatin1Char('/')))
        + QLatin1Char(']'));
    const QStringList components = name.split(separators);
    const QString last = components.last();
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return std::nullopt;

    const bool leavesFolder = QDir::isAbsolutePath(name) || name.contains(foreign)
        || components.contains(QStringLiteral(".."));
    return QDir(resultFolder).filePath(leavesFolder ? last : name);
}

std::optional<QString> result_file_path(const QString &tmpFolder, const QString &host, const QString &resultName)
{
    return download_copy_path(tmpFolder, host + QLatin1Char('_') + resultName);
}
