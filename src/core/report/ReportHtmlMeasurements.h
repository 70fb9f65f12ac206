#pragma once

#include "report/RunReport.h"

// A script's measurements on the report's page: a table of their own under
// the device's scripts, each value with its unit, its limit and how it stood,
// in colour and with a sign, so that a page printed in grey still tells them
// apart. Empty markup for a script without measurements.
QString measurement_table(const ScriptReport &script, Language language);

// The rack's measurements side by side (report/RackSpread.h): count, minimum,
// median, maximum and the devices far from the median, marked. Empty markup
// for fewer than two devices, or none that measured a number.
QString rack_table(const RunReport &report);
