#include "platform/LocalFiles.h"

#include "platform/FolderSteps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(Descriptor &&other) noexcept : _fd(other.release()) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(_fd, other._fd);
        return *this;
    }
    int get() const { return _fd; }
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

QString system_reason(int error)
{
    return qt_error_string(error);
}

bool is_link(int folder, const QByteArray &name)
{
    struct stat status;
    return ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// The folder the steps lead to, opened; each folder on the way is made when
// `make` and missing, and none is entered through a link. Invalid with *why
// set when the way is blocked or missing.
Descriptor open_folders(const FolderSteps &steps, bool make, QString *why)
{
    if (make)
        QDir().mkpath(steps.base);
    Descriptor folder(::open(QFile::encodeName(steps.base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        *why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(steps.base), system_reason(errno));
        return Descriptor();
    }
    QString path = steps.base;
    for (const QString &step : steps.folders) {
        path = QDir(path).filePath(step);
        const QByteArray name = QFile::encodeName(step);
        if (make && ::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
            *why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), system_reason(errno));
            return Descriptor();
        }
        Descriptor next(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int error = errno;
            *why = is_link(folder.get(), name) ? link_refusal(path)
                                               : QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                                                system_reason(error));
            return Descriptor();
        }
        folder = std::move(next);
    }
    return folder;
}

// Why the opened file is not one to write into; empty when it is a regular file.
QString not_regular(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return system_reason(errno);
    return S_ISREG(status.st_mode) ? QString() : QStringLiteral("not a regular file");
}

} // namespace

QString local_name_separators()
{
    return QStringLiteral("/\\");
}

OpenProblem open_regular_file(QFile &file, const QString &path, Links links, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO without a writer returns at once; on a
    // regular file it changes nothing. O_NOFOLLOW: a link at the name fails
    // the opening, and is told apart from other failures by what stands there.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refused ? O_NOFOLLOW : 0);
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        const int error = errno;
        struct stat status;
        if (links == Links::Refused && ::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return OpenProblem::Link;
        if (why)
            *why = system_reason(error);
        return error == ENOENT || error == ENOTDIR ? OpenProblem::Missing : OpenProblem::Unreadable;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return OpenProblem::NotRegular;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = file.errorString();
        return OpenProblem::Unreadable;
    }
    return OpenProblem::None;
}

QString openStepsForWriting(QFile &file, const FolderSteps &steps, bool append)
{
    QString why;
    const Descriptor folder = open_folders(steps, true, &why);
    if (folder.get() < 0)
        return why;

    const QByteArray name = QFile::encodeName(steps.name);
    // O_NONBLOCK: a FIFO put in the file's place would block the opening.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    Descriptor fd(::openat(folder.get(), name.constData(), flags, 0666));
    // is_link() sets errno of its own: the opening's reason is kept apart.
    int error = errno;
    if (fd.get() < 0 && is_link(folder.get(), name)) {
        // The link goes, not what it points to; O_EXCL fails on one put back meanwhile.
        if (::unlinkat(folder.get(), name.constData(), 0) != 0)
            return system_reason(errno);
        fd = Descriptor(::openat(folder.get(), name.constData(), flags | O_EXCL, 0666));
        error = errno;
    }
    if (fd.get() < 0)
        return system_reason(error);
    if (const QString why = not_regular(fd.get()); !why.isEmpty())
        return why;
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if ((!append && ::ftruncate(fd.get(), 0) != 0) || status_flags < 0
        || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
        return system_reason(errno);
    if (!file.open(fd.get(), append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly,
                   QFileDevice::AutoCloseHandle))
        return file.errorString();
    fd.release();
    return QString();
}

QString createStepsNew(QFile &file, const FolderSteps &steps)
{
    QString why;
    const Descriptor folder = open_folders(steps, true, &why);
    if (folder.get() < 0)
        return why;
    // O_EXCL with O_CREAT: whatever stands at the name, a link too, refuses it.
    Descriptor fd(::openat(folder.get(), QFile::encodeName(steps.name).constData(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return system_reason(errno);
    if (!file.open(fd.get(), QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
        return file.errorString();
    fd.release();
    return QString();
}

void remove_within(const QString &path, const QString &within)
{
    const std::optional<FolderSteps> steps = folder_steps(path, within);
    QString why;
    const Descriptor folder = steps ? open_folders(*steps, false, &why) : Descriptor();
    if (folder.get() >= 0)
        ::unlinkat(folder.get(), QFile::encodeName(steps->name).constData(), 0);
}

QString rename_within(const QString &from, const QString &to, const QString &within)
{
    QString why;
    const std::optional<RenameSteps> steps = rename_steps(from, to, within, &why);
    if (!steps)
        return why;
    const Descriptor folder = open_folders(steps->target, false, &why);
    if (folder.get() < 0)
        return why;
    const QByteArray old_name = QFile::encodeName(steps->from_name);
    const QByteArray new_name = QFile::encodeName(steps->target.name);
#ifdef RENAME_NOREPLACE
    if (::renameat2(folder.get(), old_name.constData(), folder.get(), new_name.constData(), RENAME_NOREPLACE) == 0)
        return QString();
    if (errno != EINVAL && errno != ENOSYS)
        return system_reason(errno);
#endif
    // A file system that cannot rename without replacing: a second name,
    // which linkat() refuses where one stands, and the first one removed.
    if (::linkat(folder.get(), old_name.constData(), folder.get(), new_name.constData(), 0) != 0)
        return system_reason(errno);
    ::unlinkat(folder.get(), old_name.constData(), 0);
    return QString();
}

bool sync_to_disk(QFile &file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

RenameOutcome rename_in_one_step(const QString &from, const QString &to, QString *why)
{
    // Not QFile::rename: where the file system refuses its own ways it links
    // and unlinks, or copies, and two processes could then both hold a copy.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return RenameOutcome::Renamed;
    const int error = errno;
    if (error == ENOENT)
        return RenameOutcome::Gone;
    if (why)
        *why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(from), qt_error_string(error));
    return RenameOutcome::Failed;
}

std::optional<FileHold> FileHold::take(const QString &path, int most_ms, QString *why)
{
    // O_NONBLOCK: a FIFO at the name would block the opening.
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        *why = system_reason(errno);
        return std::nullopt;
    }
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) {
        *why = system_reason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    // flock(), not fcntl(): its hold belongs to this opening, so that two
    // openings in one process take turns as two processes do.
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        // A file system that keeps no holds (some network shares): had
        // unheld, as before holds were taken.
        if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL)
            break;
        if (error != EWOULDBLOCK) {
            *why = system_reason(error);
            return std::nullopt;
        }
        if (waited.elapsed() >= most_ms) {
            *why = QStringLiteral("another program has kept it for %1 s").arg(most_ms / 1000.0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return FileHold(fd.release());
}

FileHold::~FileHold()
{
    // Closing the last descriptor of the opening lets the hold go.
    if (_native >= 0)
        ::close(int(_native));
}

QString append_line(const QString &path, const QByteArray &text)
{
    const QByteArray line = text + '\n';
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                         0666));
    if (fd.get() < 0)
        return system_reason(errno);
    if (const QString why = not_regular(fd.get()); !why.isEmpty())
        return why;
    // O_APPEND: the system finds the end and writes there in one step.
    const ssize_t written = ::write(fd.get(), line.constData(), size_t(line.size()));
    if (written < 0)
        return system_reason(errno);
    if (written != line.size())
        return QStringLiteral("%1 of its %2 bytes were written").arg(written).arg(line.size());
    return QString();
}

QString global_known_hosts_file()
{
    return QStringLiteral("/etc/ssh/ssh_known_hosts");
}

QByteArray c_library_path(const QString &path)
{
    const QString absolute = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return QFile::encodeName(absolute);
}
