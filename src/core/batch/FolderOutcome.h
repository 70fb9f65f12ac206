#pragma once

#include "report/RunReport.h"

#include <QDateTime>
#include <QList>
#include <QString>

// How one job folder fared.
struct FolderOutcome {
    // Whether this runner took the folder: another may have claimed it first,
    // or config.json could not be renamed to this runner's claim.
    enum class Claim { Here, ByAnother, Failed };
    QString folder;
    Claim claim = Claim::Here;
    QString claim_problem;       // with Failed: why, in the system's words
    bool config_refused = false; // no configuration, no devices or no usable port
    int problems = 0;            // local programs not started, the report or config.json not written
    QList<DeviceReport> devices;
    QString report_json;         // the report's JSON file, once written
    QString report_sha256;       // and its SHA-256, to be quoted when it is handed over

    int devicesThatRanEveryScript() const;
    int devicesThatPassedEveryScript() const;
    // Every device logged in, passed every script and gave every download.
    bool succeeded() const;
};

// The job's report of the devices as they fared, in their order: `name` is
// the job folder's name; the run information stays empty, as a job has none.
RunReport job_report(const FolderOutcome &outcome, const QString &name, Language language, const QDateTime &started,
                     double seconds);
