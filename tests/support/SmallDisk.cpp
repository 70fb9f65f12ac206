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

SmallDisk::~SmallDisk()
{
    if (!_path.isEmpty())
        _device.run(QStringLiteral("umount %1 && rmdir %1").arg(bashQuoted(_path)));
}

bool SmallDisk::makeReadOnly()
{
    return _device.run(QStringLiteral("mount -o remount,ro %1").arg(bashQuoted(_path))) == 0;
}

QString SmallDisk::listing() const
{
    QByteArray said;
    _device.run(QStringLiteral("ls -A %1").arg(bashQuoted(_path)), &said);
    return QString::fromLocal8Bit(said).trimmed();
}
