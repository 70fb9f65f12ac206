#pragma once

// The run's one verdict, and what the report says beside the verdicts.

#include "report/RunReport.h"

#include <QList>
#include <QString>

// PASS only when there were devices, every one was reached and passed every
// script, every record and every output was written, and nothing failed to
// download or to be kept.
bool run_passed(const RunReport &report);
// "PASS" or "FAIL": the same word in every language.
QString run_verdict_word(const RunReport &report);

// The serial number typed in the form, when the device reports another one;
// empty when they agree or either is unknown.
QString serial_mismatch(const RunReport &report, const DeviceReport &device);

// One file of the run a reader can check later: where it is, which part of
// it, and its SHA-256.
struct RunFile {
    QString kind; // "output", "record" or "copy"
    QString host;
    FileSpan span;
};
// Every output, record and copy of the run, in the order the run made them.
QList<RunFile> run_files(const RunReport &report);
