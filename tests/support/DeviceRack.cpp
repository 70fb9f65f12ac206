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

bool DeviceRack::start(int count, const QSet<int> &refusingPassword)
{
    stop();
    _password = random_password();
    for (int i = 0; i < count; ++i) {
        auto device = std::make_unique<TestDevice>();
        const QString address = QStringLiteral("127.0.0.%1").arg(i + 2);
        const QString password = refusingPassword.contains(i) ? random_password() : _password;
        if (!device->start(QStringLiteral("ed25519"), _port, address, password)) {
            _error = QStringLiteral("device %1: %2").arg(address, device->errorString());
            stop();
            return false;
        }
        _port = device->port();
        _devices.push_back(std::move(device));
    }
    return true;
}

void DeviceRack::stop()
{
    _devices.clear();
    _port = 0;
}

QStringList DeviceRack::hosts() const
{
    QStringList list;
    for (const auto &device : _devices)
        list << device->host();
    return list;
}
