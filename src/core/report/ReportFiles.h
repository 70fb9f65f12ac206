#pragma once

#include "report/RunReport.h"

#include <QString>

#include <optional>

// Where a run's report went.
struct ReportPaths {
    QString html, json, xml;
};

// Writes the run's report into `reportFolder`: an HTML page, its data as JSON,
// and a JUnit file. Nothing when it cannot, with *error saying why.
std::optional<ReportPaths> write_run_report(const RunReport &report, const QString &reportFolder, QString *error);
