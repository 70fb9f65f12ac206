#pragma once

// A job folder run again for what an earlier report of it says did not pass:
// which devices and which of their scripts, whether the folder's
// configuration is still the one the report was made with, and the report
// of the retry.

#include "report/RetrySelection.h"
#include "report/RunReport.h"
#include "deployment/ScriptRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

class Config;

class JobRetry {
public:
    // `reportPath`: where the earlier report was read from, as the user named it.
    JobRetry(RunReport earlier, QString reportPath);

    const RunReport &earlier() const { return _earlier; }
    const QString &reportPath() const { return _report_path; }
    // Nothing did not pass: there is nothing to run again.
    bool nothingToDo() const { return _devices.isEmpty(); }
    int deviceCount() const { return int(_devices.size()); }
    bool retries(const QString &host) const { return find(host) != nullptr; }
    // The places in the execute list of the scripts `host` runs again, from 0,
    // in order: those that did not pass, told apart by their place, so that a
    // script listed twice runs again only where it did not pass. Every place
    // when the report lists no scripts for the device.
    QList<int> positions(const QString &host, int scriptCount) const;

private:
    const RetryDevice *find(const QString &host) const;

    RunReport _earlier;
    QString _report_path;
    QList<RetryDevice> _devices;
};

// Why a job's configuration is not the one a report was made with, so that
// the report's devices and places do not name the same things in it.
struct RetryMisfit {
    enum class Kind {
        None,
        HostNotListed, // host: in the report to run again, not in ip_table
        ScriptsDiffer, // host: the report's scripts for it are not the execute list's
    };
    Kind kind = Kind::None;
    QString host;
    QStringList report_files; // ScriptsDiffer: in the report, and in execute
    QStringList config_files;
};
RetryMisfit retry_misfit(const JobRetry &retry, const Config &config);

// The records at `positions`, those out of range left out.
QList<ScriptRecord> records_at(const QList<ScriptRecord> &records, const QList<int> &positions);

// The report of a retry: the earlier report with what the retry did put in
// its place, so that it tells the whole job as it now stands. A device run
// again takes its login, its times and the scripts it ran again from `now`,
// and keeps the others as they were, with their times; the rest is kept.
RunReport merged_report(const JobRetry &retry, const RunReport &now);
