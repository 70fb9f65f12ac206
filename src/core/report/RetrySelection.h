#pragma once

// What a run left to do, read from its report: for running again only the
// devices and scripts that did not pass.

#include "report/RunReport.h"

struct RetryDevice
{
    QString host;
    QStringList files;    // the scripts that did not pass, in the order of the report
    QList<int> positions; // where each of them stands in the device's list, from 0
};

// Per device, in the report's order, the scripts that did not pass. A device
// not reached comes always, since its login is still to be done: with all of
// its scripts when none of them ran, with none when the report lists none for
// it, and without those that passed in an earlier try that reached it. A
// device whose scripts all passed is left out. A script listed twice is told
// apart by its position.
QList<RetryDevice> retry_selection(const RunReport &report);
