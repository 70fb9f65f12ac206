#include "DeviceRack.h"

#include <QRandomGenerator>

namespace {

QString random_password()
{
    static const char letters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return text;
}

} // namespace

QString DeviceRack::address(int i)
{
    // Each CTest entry has a slot of its own, and its racks the block
    // 127.<slot>.0.0/16, so that suites run side by side never share an
    // address; run by hand, slot 0: 127.0.0.2 on.
    static const int slot = qBound(0, qEnvironmentVariableIntValue("DIAG_TEST_SLOT"), 255);
    const int n = i + 2;
    return QStringLiteral("127.%1.%2.%3").arg(slot).arg(n / 256).arg(n % 256);
}

bool DeviceRack::start(int count, const QSet<int> &refusingPassword)
{
    stop();
    _password = random_password();
    for (int i = 0; i < count; ++i) {
        auto device = std::make_unique<TestDevice>();
        const QString password = refusingPassword.contains(i) ? random_password() : _password;
        if (!device->start(QStringLiteral("ed25519"), _port, address(i), password)) {
            _error = QStringLiteral("device %1: %2").arg(address(i), device->errorString());
            stop();
            return false;
        }
        _port = device->port();
        _devices.push_back(std::move(device));
    }
    return true;
}

bool DeviceRack::startShared(int count)
{
    stop();
    _shared = std::make_unique<TestDevice>();
    if (!_shared->startShared(count, address(0))) {
        _error = QStringLiteral("%1 devices from %2: %3").arg(count).arg(address(0), _shared->errorString());
        stop();
        return false;
    }
    _port = _shared->port();
    _password = _shared->password();
    for (int i = 0; i < count; ++i)
        _devices.push_back(_shared->addressView(i));
    return true;
}

QStringList DeviceRack::addSilent(int count)
{
    QStringList added;
    for (int i = 0; i < count; ++i) {
        const QString where = address(size() + int(_silent.size()));
        _silent.push_back(std::make_unique<LoopbackListener>(where, _port));
        added << where;
    }
    return added;
}

void DeviceRack::stop()
{
    _silent.clear();
    _devices.clear();
    _shared.reset();
    _port = 0;
}

QStringList DeviceRack::hosts() const
{
    QStringList list;
    for (const auto &device : _devices)
        list << device->host();
    return list;
}
