#pragma once

// What earlier runs of the same device measured, read from the reports they
// left in the same report folder, for a reader who wants to see a value drift.

#include "report/RunReport.h"

#include <QString>

// Reports read at most, newest first, and the largest one read: a folder of
// years of runs costs no more than this.
constexpr int kMostEarlierReports = 20;
constexpr qint64 kMostEarlierReportBytes = 4 * 1024 * 1024;

// Each measurement's `earlier`: its value in the newest earlier report in
// `reportFolder` of the same serial number that has it (same script file and
// name). Nothing without a serial number; a report that cannot be read is
// passed over.
void add_earlier_values(RunReport &report, const QString &reportFolder);
