#pragma once

// The run report as a JUnit file, for the tools that gather test results: a
// testsuite per device, a testcase per script. A device never reached is a
// testsuite whose testcase "login" has the error, so that no device is left
// out; a script that was stopped or not run is skipped.

#include "report/RunReport.h"

#include <QByteArray>

QByteArray run_report_junit(const RunReport &report);
