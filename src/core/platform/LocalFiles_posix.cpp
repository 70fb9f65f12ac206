#include "platform/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString local_name_separators()
{
    return QStringLiteral("/\\");
}

OpenProblem open_regular_file(QFile &file, const QString &path)
{
    // O_NONBLOCK: opening a FIFO without a writer returns at once; on a
    // regular file it changes nothing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? OpenProblem::Missing : OpenProblem::Unreadable;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return OpenProblem::NotRegular;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OpenProblem::Unreadable;
    }
    return OpenProblem::None;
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
