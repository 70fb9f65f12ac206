#pragma once

// A run's report written into its report folder: the page, the JSON file and
// the JUnit file, under one name.

#include "report/RunReport.h"

#include <QString>

#include <optional>

struct ReportPaths
{
    QString html, json, xml;
};

// Writes the three files into `reportFolder`, made when missing, as
// <YYYYMMDD-HHMMSS>-<name>.html, .json and .xml: the local time the run
// started and the report's name with every character but letters, digits,
// ".", "_" and "-" made "_". A name already taken by any of the three gets
// -2, -3, … instead; nothing is ever replaced. Each file appears whole or not
// at all, and nothing is written through a link (open_for_writing()).
// Nothing, with *error saying why, when the files cannot be written.
// The name the three files get, without -2, -3, … and their endings.
QString run_report_stem(const RunReport &report);

std::optional<ReportPaths> write_run_report(const RunReport &report, const QString &reportFolder, QString *error);
