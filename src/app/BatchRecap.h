#pragma once

// What diag-batch says once a job folder's table is printed, so that the
// engineer need not search 50 passing devices for the 4 that did not: each
// device and script that did not pass with its reason, the folder's total
// time, and the line that runs again what did not pass. In English or
// Chinese; texts from outside shown as visible_text has them.

#include "batch/FolderOutcome.h"

#include <QString>

// The recap, lines ending in a line break; nothing but the total time when
// every device passed every script and gave every download. `reportJson`:
// the folder's JSON report, empty when none was written (no retry line then).
QString batch_recap(const FolderOutcome &outcome, double seconds, const QString &reportJson, bool english);

// The devices in the order the table lists them: those that did not pass
// every script (or a download) first, each group in its own order.
QList<DeviceReport> devices_for_table(const QList<DeviceReport> &devices);
