#pragma once

// Which boot of the device a login meets: Linux draws a new boot id at each
// start. A script followed across a lost link cannot have outlived a restart
// of its device, so a new id on the login after the loss ends the waiting.

#include "ssh/LibsshHandles.h"

#include <QByteArray>
#include <QString>

// The device's boot id, read by one short command; empty when the device
// does not tell it (no /proc, another system) or the command failed.
QByteArray read_boot_id(ssh_session session, const QString &host);

// The boot id in what the command wrote after its marker: the first line, if
// it looks like one (hex digits and dashes, at most 64); else empty.
QByteArray boot_id_in(const QByteArray &said);
