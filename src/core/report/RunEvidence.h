#pragma once

// What lets a reader check afterwards which device a run met, what it ran
// and which files it left: the parts of the report beyond the verdicts.

#include <QString>

// What the device says it is, read once after the login. Each value is the
// device's own text, cut short; empty where the device did not tell.
struct DeviceIdentity {
    QString hostname;
    QString kernel;        // `uname -sr`
    QString product_name;  // DMI, where readable
    QString serial_number; // DMI, where readable
    QString firmware;      // DMI's BIOS version, where readable
    QString machine_id;    // /etc/machine-id, where readable
    QString error;         // why nothing could be read

    bool isEmpty() const
    {
        return hostname.isEmpty() && kernel.isEmpty() && product_name.isEmpty() && serial_number.isEmpty()
               && firmware.isEmpty() && machine_id.isEmpty();
    }
};

// A span of a local file the run wrote: the whole file, or for a record the
// bytes it appended to a result file that other runs append to as well.
struct FileSpan {
    QString path;      // absolute
    qint64 offset = 0; // where the span starts
    qint64 size = -1;  // its length; -1: to the file's end
    QString sha256;    // empty when it could not be computed

    bool isEmpty() const { return path.isEmpty(); }
};

// One file the run fetched.
struct DownloadReport {
    QString name;      // as configured
    QString copy;      // result/<name>, the latest copy, which the finish programs read
    FileSpan run_copy; // this run's own copy, in the run's folder
    QString reason;    // why it failed; empty when it came
};
