#pragma once

// What a run left to do, read from its report: for running again only the
// devices and scripts that did not pass.

#include "report/RunReport.h"

struct RetryDevice
{
    QString host;
    QStringList files; // the scripts that did not pass, in the order of the report
};

// Per device, in the report's order, the scripts that did not pass; a device
// never reached comes with all of its scripts, and with none when the report
// lists none for it, since its login is still to be done. A device whose
// scripts all passed is left out.
QList<RetryDevice> retry_selection(const RunReport &report);
