#pragma once

#include <QString>

class TestDevice;

// A small file system of the device's own (a tmpfs), for its disk running
// full or turning read-only under a run. Mounting needs root, as the test
// device does. The device's processes see it; this one need not.
class SmallDisk
{
public:
    SmallDisk(const TestDevice &device, int kib);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return !_path.isEmpty(); }
    QString errorString() const { return _error; }
    // Its folder as the device names it.
    QString path() const { return _path; }
    // From now on nothing can be written or removed there.
    bool makeReadOnly();
    // The names in it, one per line.
    QString listing() const;

private:
    const TestDevice &_device;
    QString _path;
    QString _error;
};
