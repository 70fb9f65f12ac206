#pragma once

// What a device says it is, asked once after the login with plain commands
// of the program's own: its host name, its kernel, and where the device lets
// them be read, its DMI product name, serial number and firmware version and
// its machine id. All of it is the device's text: cut short, and shown as
// text wherever it goes.

#include "report/RunEvidence.h"

#include <QByteArray>
#include <QString>

class DeviceLink;

// The command, POSIX sh, which any login shell of a device runs: one
// "key=value" line per fact, after the line `marker`.
QString device_identity_command(const QByteArray &marker);
// The facts in what the command wrote; a key said twice keeps its first
// value, an unknown key is left out.
DeviceIdentity parse_device_identity(const QByteArray &answer);
// Asks the device; what went wrong is in the identity's error, never thrown.
DeviceIdentity read_device_identity(DeviceLink &link);
