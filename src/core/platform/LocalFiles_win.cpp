#include "platform/LocalFiles.h"

#include "platform/AnsiCodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qt_windows.h>

namespace {

QString short_path(const QString &existing)
{
    const auto *wide = reinterpret_cast<LPCWSTR>(existing.utf16());
    const DWORD size = GetShortPathNameW(wide, nullptr, 0);
    if (size == 0)
        return {};
    QString shortened(int(size), Qt::Uninitialized);
    const DWORD written = GetShortPathNameW(wide, reinterpret_cast<LPWSTR>(shortened.data()), size);
    if (written == 0 || written >= size)
        return {};
    shortened.truncate(int(written));
    return shortened;
}

} // namespace

QString local_name_separators()
{
    return QStringLiteral("/\\:");
}

OpenProblem open_regular_file(QFile &file, const QString &path)
{
    // Windows keeps pipes and devices out of the file system's folders.
    const QFileInfo info(path);
    if (!info.exists())
        return OpenProblem::Missing;
    if (!info.isFile())
        return OpenProblem::NotRegular;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? OpenProblem::None : OpenProblem::Unreadable;
}

QString global_known_hosts_file()
{
    const QString data = qEnvironmentVariable("PROGRAMDATA", QStringLiteral("C:/ProgramData"));
    return QDir::fromNativeSeparators(data) + QStringLiteral("/ssh/ssh_known_hosts");
}

QByteArray c_library_path(const QString &path)
{
    const QString absolute = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (const auto bytes = to_ansi(absolute))
        return *bytes;
    // The part that exists gets its short name; what follows must be spelt
    // as it is.
    QString existing = absolute;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int cut = existing.lastIndexOf(QLatin1Char('\\'));
        if (cut <= 0)
            return {};
        rest.prepend(existing.mid(cut));
        existing.truncate(cut);
    }
    const QString shortened = short_path(existing);
    if (shortened.isEmpty())
        return {};
    return to_ansi(shortened + rest).value_or(QByteArray());
}
