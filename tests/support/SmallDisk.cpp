#include "SmallDisk.h"

#include "LinuxSide.h"
#include "TestDevice.h"

SmallDisk::SmallDisk(const TestDevice &device, int kib) : _device(device)
{
    QByteArray said;
    const int status = _device.run(
        QStringLiteral("d=$(mktemp -d /tmp/diag-small-disk.XXXXXX) && mount -t tmpfs -o size=%1k tmpfs \"$d\" "
                       "&& echo \"$d\"")
            .arg(kib),
        &said);
    if (status != 0) {
        _error = QStringLiteral("cannot mount a small file system: ") + QString::fromLocal8Bit(said).trimmed();
        return;
    }
    _path = QString::fromLocal8Bit(said).trimmed();
}

SmallDisk::SmallDisk(const TestDevice &device, int kib, const QString &folder) : _device(device), _local(true)
{
    QByteArray said;
    const int status = run(QStringLiteral("mkdir -p %1 && mount -t tmpfs -o size=%2k tmpfs %1")
                                       .arg(bashQuoted(folder))
                                       .arg(kib),
                                   &said);
    if (status != 0) {
        _error = QStringLiteral("cannot mount a small file system: ") + QString::fromLocal8Bit(said).trimmed();
        return;
    }
    _path = folder;
}

void SmallDisk::fill()
{
    // dd ends at the full disk, as meant.
    run(QStringLiteral("dd if=/dev/zero of=%1/.filler bs=4k 2>/dev/null; sync").arg(bashQuoted(_path)));
}

SmallDisk::~SmallDisk()
{
    if (!_path.isEmpty())
        run(QStringLiteral("umount %1 && rmdir %1").arg(bashQuoted(_path)));
}

bool SmallDisk::makeReadOnly()
{
    return run(QStringLiteral("mount -o remount,ro %1").arg(bashQuoted(_path))) == 0;
}

QString SmallDisk::listing() const
{
    QByteArray said;
    run(QStringLiteral("ls -A %1").arg(bashQuoted(_path)), &said);
    return QString::fromLocal8Bit(said).trimmed();
}

int SmallDisk::run(const QString &command, QByteArray *said) const
{
    if (!_local)
        return _device.run(command, said);
    const LinuxCommandResult done = runOnLinux(command, 30000, QString(), true);
    if (said)
        *said = done.out;
    return done.status;
}
