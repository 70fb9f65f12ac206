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
//
// With report.run_folder set, its name is the stem, so that the run's folder
// and its three files go together.
std::optional<ReportPaths> write_run_report(const RunReport &report, const QString &reportFolder, QString *error);

// The name the three files get, without -2, -3, … and their endings.
QString run_report_stem(const RunReport &report);

// The run's own folder, made now in `reportFolder`: <YYYYMMDD-HHMMSS>-<name>
// as the report files will be named, or with -2, -3, … when that is taken.
// Empty, with *error saying why, when it cannot be made.
QString make_run_folder(const QString &reportFolder, const QDateTime &started, const QString &name, QString *error);

// `name` with every character but letters, digits, ".", "_" and "-" made
// "_", cut to a length every file system takes: a file name of its own.
QString report_file_name(const QString &name);
