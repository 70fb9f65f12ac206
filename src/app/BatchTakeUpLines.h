#pragma once

#include "batch/JobClaim.h"

#include <QString>

// "<folder>: taking up the run that process N of this machine left at <when>":
// said before a runner takes up a run whose runner ended.
QString batch_take_up_line(const QString &folder, const ClaimSeen &claim, bool english);
