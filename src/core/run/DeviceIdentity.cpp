#include "run/DeviceIdentity.h"

#include "run/DeviceLink.h"
#include "ssh/SshError.h"

#include <QList>
#include <QRandomGenerator>

namespace {

// A device answers in a fraction of a second; a hung /sys read must not hold
// the run.
constexpr int kAnswerSeconds = 10;
constexpr int kMostAnswerBytes = 8 * 1024;
// Each value on the device, and each kept here.
constexpr int kMostValueBytes = 256;

} // namespace

QString device_identity_command(const QByteArray &marker)
{
    // Every read is cut on the device too, so a /sys file that never ends
    // costs nothing; standard output goes to the error stream, which is the
    // one a command's answer comes on.
    const QString most = QString::number(kMostValueBytes);
    QString command = QStringLiteral("exec 1>&2 </dev/null; printf '%s\\n' '") + QString::fromLatin1(marker)
                      + QStringLiteral("'; "
                                       "printf 'hostname=%s\\n' \"$(hostname 2>/dev/null || cat /proc/sys/kernel/hostname 2>/dev/null)\"; "
                                       "printf 'kernel=%s\\n' \"$(uname -sr 2>/dev/null)\"; ");
    const QList<std::pair<const char *, const char *>> files = {
        {"product_name", "/sys/class/dmi/id/product_name"},
        {"serial_number", "/sys/class/dmi/id/product_serial"},
        {"firmware", "/sys/class/dmi/id/bios_version"},
        {"machine_id", "/etc/machine-id"},
    };
    for (const auto &[key, path] : files)
        command += QStringLiteral("printf '%1=%s\\n' \"$(head -c %2 %3 2>/dev/null | head -n 1)\"; ")
                       .arg(QLatin1String(key), most, QLatin1String(path));
    command += QStringLiteral("exit 0");
    return command;
}

DeviceIdentity parse_device_identity(const QByteArray &answer)
{
    DeviceIdentity identity;
    const QList<std::pair<QByteArray, QString DeviceIdentity::*>> keys = {
        {"hostname", &DeviceIdentity::hostname},         {"kernel", &DeviceIdentity::kernel},
        {"product_name", &DeviceIdentity::product_name}, {"serial_number", &DeviceIdentity::serial_number},
        {"firmware", &DeviceIdentity::firmware},         {"machine_id", &DeviceIdentity::machine_id},
    };
    QList<QByteArray> seen;
    for (const QByteArray &line : answer.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        if (seen.contains(key))
            continue;
        for (const auto &[name, field] : keys) {
            if (name != key)
                continue;
            seen << key;
            identity.*field = QString::fromUtf8(line.mid(equals + 1).left(kMostValueBytes)).trimmed();
        }
    }
    return identity;
}

DeviceIdentity read_device_identity(DeviceLink &link)
{
    const QByteArray marker = "diag-identity-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    try {
        return parse_device_identity(
            link.read_bounded(device_identity_command(marker), marker + '\n', kMostAnswerBytes, kAnswerSeconds));
    } catch (const std::exception &error) {
        DeviceIdentity identity;
        identity.error = error_text(error);
        return identity;
    }
}
