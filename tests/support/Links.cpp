#include "Links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

QString makeSymbolicLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    const QString nativeLink = QDir::toNativeSeparators(link);
    const QString nativeTarget = QDir::toNativeSeparators(target);
    // 0x2: without the privilege, where Windows allows that.
    const DWORD flags = (QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;
    if (!CreateSymbolicLinkW(reinterpret_cast<LPCWSTR>(nativeLink.utf16()),
                             reinterpret_cast<LPCWSTR>(nativeTarget.utf16()), flags))
        return QStringLiteral("no symbolic link can be made here: %1").arg(qt_error_string(int(GetLastError())));
    // Wine says it made one and makes nothing.
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(nativeLink.utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return QStringLiteral("no symbolic link is made here, though the system says so");
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return QStringLiteral("the symbolic link made here does not show as one");
    return QString();
#else
    if (!QFile::link(target, link))
        return QStringLiteral("no symbolic link at %1").arg(link);
    return QString();
#endif
}
