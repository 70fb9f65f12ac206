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
    // Mounted at `folder`, made where missing, in this process's own view of
    // the file systems: a disk of the client's, such as a job's result folder.
    SmallDisk(const TestDevice &device, int kib, const QString &folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return !_path.isEmpty(); }
    QString errorString() const { return _error; }
    // Its folder as the device names it.
    QString path() const { return _path; }
    // From now on nothing can be written or removed there.
    bool makeReadOnly();
    // Fills it up to its last byte.
    void fill();
    // The names in it, one per line.
    QString listing() const;

private:
    // Runs `command` where the disk is seen.
    int run(const QString &command, QByteArray *said = nullptr) const;

    const TestDevice &_device;
    bool _local = false;
    QString _path;
    QString _error;
};
