#include "ResultRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

QByteArray result_record_bytes(const QString &out, const QString &err)
{
    QString record = QLatin1String("stdout\n") + out + QLatin1String("stderr\n") + err;
#ifdef Q_OS_WIN
    record.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
#endif
    return record.toUtf8();
}

bool append_result_record(const QString &path, const QString &out, const QString &err, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };

    // When the folder cannot be made, opening the file below fails with the reason.
    QDir().mkpath(QFileInfo(path).absolutePath());

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(file.errorString());
    const QByteArray record = result_record_bytes(out, err);
    if (file.write(record) != record.size())
        return fail(file.errorString());
    // A full disk often shows only when the buffer is flushed.
    if (!file.flush())
        return fail(file.errorString());
    file.close();
    return true;
}

std::optional<QString> download_copy_path(const QString &resultFolder, const QString &name)
{
    // Backslashes count as separators everywhere: the same configuration serves
    // Windows, where they are, and a name must not mean more there than here.
#ifdef Q_OS_WIN
    // A colon would name a drive or an alternate data stream.
    static const QRegularExpression separators(QStringLiteral("[/\\\\:]"));
    static const QRegularExpression foreign(QStringLiteral("[\\\\:]"));
#else
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    static const QRegularExpression foreign(QStringLiteral("[\\\\]"));
#endif
    const QStringList components = name.split(separators);
    const QString last = components.last();
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return std::nullopt;

    const bool leavesFolder = QDir::isAbsolutePath(name) || name.contains(foreign)
        || components.contains(QStringLiteral(".."));
    return QDir(resultFolder).filePath(leavesFolder ? last : name);
}
