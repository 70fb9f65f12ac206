#pragma once

#include "batch/FolderOutcome.h"

#include <QString>

// Under the folder's table: per numeric measurement of the rack, its count,
// minimum, median and maximum over the devices and the devices far from its
// median ("  fans.sh fan1_rpm: 20 devices, min 4480, median 4500, max 6100
// rpm; far from the median: 127.0.0.9 6100"); and the measurements that
// failed or were marginal, device by device. Every line ends with "\n";
// nothing when the folder measured nothing.
QString batch_spread_lines(const FolderOutcome &outcome, bool english);
