#pragma once

// The run report as one page an engineer hands over: self-contained (no
// script, nothing fetched), in the report's language, printable on A4. Every
// text from the device or the configuration is shown as text.

#include "report/RunReport.h"

#include <QByteArray>

// `reportFolder` is where the page will lie: its links to the result files
// are relative to it.
QByteArray run_report_html(const RunReport &report, const QString &reportFolder);

// The link from a page in `reportFolder` to `file`: relative and percent-
// encoded, so that it works from a file:// address wherever the folders are
// copied together; a file:// address when no relative way exists (another
// drive).
QString file_link(const QString &file, const QString &reportFolder);
