#pragma once

#include "report/RunReport.h"

// A script's measurements on the report's page: a table of their own under
// the device's scripts, each value with its unit, its limit and how it stood,
// in colour and with a sign, so that a page printed in grey still tells them
// apart. Empty markup for a script without measurements.
QString measurement_table(const ScriptReport &script, Language language);
