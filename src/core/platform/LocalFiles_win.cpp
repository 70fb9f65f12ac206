#include "platform/LocalFiles.h"

#include "platform/AnsiCodePage.h"
#include "platform/FolderSteps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <qt_windows.h>

#include <fcntl.h>
#include <io.h>

#include <utility>

namespace {

LPCWSTR wide(const QString &native)
{
    return reinterpret_cast<LPCWSTR>(native.utf16());
}

QString last_reason()
{
    return qt_error_string(int(GetLastError()));
}

QString naming(const QString &native, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(native, reason);
}

// The folder the steps lead to, each on the way made when `make` and missing,
// none of them a link. Windows opens no file relative to a folder's handle
// here, so each folder is looked at by its name.
std::optional<QString> walk_folders(const FolderSteps &steps, bool make, QString *why)
{
    if (make)
        QDir().mkpath(steps.base);
    QString path = steps.base;
    for (const QString &step : steps.folders) {
        path = QDir(path).filePath(step);
        const QString native = QDir::toNativeSeparators(path);
        DWORD attributes = GetFileAttributesW(wide(native));
        if (attributes == INVALID_FILE_ATTRIBUTES && make) {
            if (!CreateDirectoryW(wide(native), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                *why = naming(native, last_reason());
                return std::nullopt;
            }
            attributes = GetFileAttributesW(wide(native));
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            *why = naming(native, last_reason());
            return std::nullopt;
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            *why = link_refusal(path);
            return std::nullopt;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *why = naming(native, QStringLiteral("not a folder"));
            return std::nullopt;
        }
    }
    return path;
}

// Removes the link or file at `native`; a link to a folder is a folder itself.
bool remove_entry(const QString &native, DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide(native)) : DeleteFileW(wide(native));
}

// The byte a FileHold locks: far beyond any end the file will have, since
// Windows bars others' reads and writes of what a lock covers, and libssh
// reads and appends to a held known-hosts file without asking for the hold.
constexpr DWORD kHeldByteHigh = 0x40000000; // at 2^62

OVERLAPPED held_byte()
{
    OVERLAPPED at{};
    at.OffsetHigh = kHeldByteHigh;
    return at;
}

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

OpenProblem open_regular_file(QFile &file, const QString &path, Links links, QString *why)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (links == Links::Refused) {
        const DWORD attributes = GetFileAttributesW(wide(native));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return OpenProblem::Link;
    }
    // Windows keeps pipes and devices out of the file system's folders.
    const QFileInfo info(path);
    if (!info.exists()) {
        if (why)
            *why = qt_error_string(int(ERROR_FILE_NOT_FOUND));
        return OpenProblem::Missing;
    }
    if (!info.isFile())
        return OpenProblem::NotRegular;
    if (links == Links::Followed) {
        file.setFileName(path);
        if (file.open(QIODevice::ReadOnly))
            return OpenProblem::None;
        if (why)
            *why = file.errorString();
        return OpenProblem::Unreadable;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT: a link put in the file's place since the
    // look above is opened itself, not followed, and refused below.
    const HANDLE handle = CreateFileW(wide(native), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (why)
            *why = last_reason();
        return OpenProblem::Unreadable;
    }
    BY_HANDLE_FILE_INFORMATION opened;
    OpenProblem problem = OpenProblem::None;
    if (!GetFileInformationByHandle(handle, &opened)) {
        if (why)
            *why = last_reason();
        problem = OpenProblem::Unreadable;
    } else if (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        problem = OpenProblem::Link;
    } else if (GetFileType(handle) != FILE_TYPE_DISK || (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        problem = OpenProblem::NotRegular;
    }
    if (problem != OpenProblem::None) {
        CloseHandle(handle);
        return problem;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd < 0) {
        CloseHandle(handle);
        if (why)
            *why = QStringLiteral("no file descriptor for it");
        return OpenProblem::Unreadable;
    }
    // The bytes come as they are: a text-mode descriptor would turn "\r\n" into "\n".
    _setmode(fd, _O_BINARY);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        if (why)
            *why = file.errorString();
        return OpenProblem::Unreadable;
    }
    return OpenProblem::None;
}

QString openStepsForWriting(QFile &file, const FolderSteps &steps, bool append)
{
    QString why;
    const std::optional<QString> folder = walk_folders(steps, true, &why);
    if (!folder)
        return why;

    const QString native = QDir::toNativeSeparators(QDir(*folder).filePath(steps.name));
    const DWORD standing = GetFileAttributesW(wide(native));
    if (standing != INVALID_FILE_ATTRIBUTES && (standing & FILE_ATTRIBUTE_REPARSE_POINT)
        && !remove_entry(native, standing))
        return last_reason();
    // FILE_FLAG_OPEN_REPARSE_POINT: a link put back meanwhile is opened
    // itself, not followed, and refused below.
    HANDLE handle = CreateFileW(wide(native), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_reason();
    const auto refuse = [handle](const QString &reason) {
        CloseHandle(handle);
        return reason;
    };
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return refuse(last_reason());
    if (GetFileType(handle) != FILE_TYPE_DISK
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return refuse(QStringLiteral("not a regular file"));
    if (!append && !SetEndOfFile(handle))
        return refuse(last_reason());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), append ? _O_APPEND : 0);
    if (fd < 0)
        return refuse(QStringLiteral("no file descriptor for it"));
    // The bytes go as they are: a text-mode descriptor would turn "\n" into "\r\n".
    _setmode(fd, _O_BINARY);
    if (!file.open(fd, append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly,
                   QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return file.errorString();
    }
    return QString();
}

QString createStepsNew(QFile &file, const FolderSteps &steps)
{
    QString why;
    const std::optional<QString> folder = walk_folders(steps, true, &why);
    if (!folder)
        return why;
    const QString native = QDir::toNativeSeparators(QDir(*folder).filePath(steps.name));
    // CREATE_NEW: whatever stands at the name, a link too, refuses it. No
    // sharing but a rename: the file is this opening's alone while it is
    // open, and may still be given its final name.
    HANDLE handle = CreateFileW(wide(native), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_reason();
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(wide(native));
        return QStringLiteral("no file descriptor for it");
    }
    _setmode(fd, _O_BINARY);
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        DeleteFileW(wide(native));
        return file.errorString();
    }
    return QString();
}

void remove_within(const QString &path, const QString &within)
{
    const std::optional<FolderSteps> steps = folder_steps(path, within);
    QString why;
    const std::optional<QString> folder = steps ? walk_folders(*steps, false, &why) : std::nullopt;
    if (!folder)
        return;
    const QString native = QDir::toNativeSeparators(QDir(*folder).filePath(steps->name));
    const DWORD standing = GetFileAttributesW(wide(native));
    if (standing != INVALID_FILE_ATTRIBUTES)
        remove_entry(native, standing);
}

QString rename_within(const QString &from, const QString &to, const QString &within)
{
    QString why;
    const std::optional<RenameSteps> steps = rename_steps(from, to, within, &why);
    if (!steps)
        return why;
    const std::optional<QString> folder = walk_folders(steps->target, false, &why);
    if (!folder)
        return why;
    const QString old_native = QDir::toNativeSeparators(QDir(*folder).filePath(steps->from_name));
    const QString new_native = QDir::toNativeSeparators(QDir(*folder).filePath(steps->target.name));
    // Without MOVEFILE_REPLACE_EXISTING a name that stands refuses the move.
    if (!MoveFileExW(wide(old_native), wide(new_native), MOVEFILE_WRITE_THROUGH))
        return last_reason();
    return QString();
}

bool sync_to_disk(QFile &file)
{
    return file.flush() && _commit(file.handle()) == 0;
}

RenameOutcome rename_in_one_step(const QString &from, const QString &to, QString *why)
{
    // Without MOVEFILE_COPY_ALLOWED: a copy would leave two of them.
    const QString source = QDir::toNativeSeparators(from);
    if (MoveFileExW(wide(source), wide(QDir::toNativeSeparators(to)), 0))
        return RenameOutcome::Renamed;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return RenameOutcome::Gone;
    if (why)
        *why = naming(source, qt_error_string(int(error)));
    return RenameOutcome::Failed;
}

std::optional<FileHold> FileHold::take(const QString &path, int most_ms, QString *why)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // Shared every way: the C library's own openings (libssh's) go on meanwhile.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle =
        CreateFileW(wide(native), GENERIC_READ, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *why = last_reason();
        return std::nullopt;
    }
    FileHold hold(reinterpret_cast<std::intptr_t>(handle));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        *why = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    // A lock belongs to its handle: two openings in one process take turns
    // as two processes do.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        OVERLAPPED at = held_byte();
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            break;
        const DWORD error = GetLastError();
        // A file system that keeps no locks: had unheld, as before holds were taken.
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
            break;
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            *why = qt_error_string(int(error));
            return std::nullopt;
        }
        if (waited.elapsed() >= most_ms) {
            *why = QStringLiteral("another program has kept it for %1 s").arg(most_ms / 1000.0);
            return std::nullopt;
        }
        Sleep(2);
    }
    return std::optional<FileHold>(std::move(hold));
}

FileHold::~FileHold()
{
    if (_native == -1)
        return;
    const HANDLE handle = reinterpret_cast<HANDLE>(_native);
    // Fails, harmlessly, where the file was had unheld.
    OVERLAPPED at = held_byte();
    UnlockFileEx(handle, 0, 1, 0, &at);
    CloseHandle(handle);
}

QString append_line(const QString &path, const QByteArray &text)
{
    const QByteArray line = text + "\r\n";
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // With the right to append and none to write elsewhere, each write goes
    // to the end in one step, whatever another appends meanwhile.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle =
        CreateFileW(wide(native), FILE_APPEND_DATA, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_reason();
    QString why;
    DWORD written = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        why = QStringLiteral("not a regular file");
    else if (!WriteFile(handle, line.constData(), DWORD(line.size()), &written, nullptr))
        why = last_reason();
    else if (written != DWORD(line.size()))
        why = QStringLiteral("%1 of its %2 bytes were written").arg(written).arg(line.size());
    CloseHandle(handle);
    return why;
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
