#pragma once

// The run report as JSON, for programs: the same data as the page, with a
// schema number (README, "Run reports", lists the members).

#include "report/RunReport.h"

#include <QByteArray>

// The paths of the run's files are written relative to `reportFolder` when
// they lie within it, so that the folder can be handed over whole and
// checked anywhere.
QByteArray run_report_json(const RunReport &report, const QString &reportFolder = QString());

// A report written by run_report_json(), read back. Nothing, with *error
// naming the file and what is wrong with it, when it is missing, too large to
// be a report, damaged, of a schema this program does not read, or holds a
// member of the wrong kind.
std::optional<RunReport> read_run_report(const QString &jsonPath, QString *error);
