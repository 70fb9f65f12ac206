#pragma once

#include "LoopbackListener.h"
#include "TestDevice.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Several test devices at once, as a rack is listed in a job's ip_table: each
// on a loopback address of its own (127.<slot>.0.2, 127.<slot>.0.3, ..., where
// the slot is the CTest entry's, DIAG_TEST_SLOT) and all on the same port, with the same login and password, except the ones asked to
// refuse it. Addresses that take a connection and never answer can stand
// among them.
class DeviceRack
{
public:
    DeviceRack() = default;
    DeviceRack(const DeviceRack &) = delete;
    DeviceRack &operator=(const DeviceRack &) = delete;

    // An sshd of its own for every device. Bounded like TestDevice::start, per device.
    bool start(int count, const QSet<int> &refusingPassword = {});
    // All of them from one start, an sshd per 16 addresses, each device with a
    // home of its own: quick to start and stop, for racks of hundreds.
    bool startShared(int count);
    // `count` more addresses after the devices', on their port, that accept a
    // connection and never answer; the rack keeps them until it stops.
    QStringList addSilent(int count);
    void stop();

    int size() const { return int(_devices.size()); }
    TestDevice &device(int i) { return *_devices.at(size_t(i)); }
    const TestDevice &device(int i) const { return *_devices.at(size_t(i)); }
    QStringList hosts() const;
    int port() const { return _port; }
    QString user() const { return QStringLiteral("diag"); }
    // The password every device but the refusing ones accepts.
    QString password() const { return _password; }
    QString errorString() const { return _error; }

private:
    // The loopback address of the i-th place in the rack, from 127.<slot>.0.2 on.
    static QString address(int i);

    std::unique_ptr<TestDevice> _shared;
    std::vector<std::unique_ptr<TestDevice>> _devices;
    std::vector<std::unique_ptr<LoopbackListener>> _silent;
    int _port = 0;
    QString _password;
    QString _error;
};
