#pragma once

#include "report/RunReport.h"

#include <QDateTime>
#include <QList>
#include <QString>

// How one device of a job folder fared.
struct DeviceOutcome {
    QString host;
    bool logged_in = false;
    QString login_error; // why not, in the library's words
    int scripts_ok = 0;  // ran to their end, whatever their verdict
    int scripts_failed = 0;
    int scripts_not_run = 0;
    int downloads_failed = 0;
    int records_failed = 0; // results that could not be written
    QDateTime started;  // UTC: when its scripts started, or its login when it failed
    double seconds = 0; // from its first upload to its last download, or its login
    // Every script it was to run, in order, with its verdict: "not run" for
    // every one when the login failed.
    QList<ScriptReport> scripts;

    bool ranEveryScript() const { return logged_in && scripts_failed == 0 && scripts_not_run == 0; }
    // Ran every script, and every one of them passed.
    bool passedEveryScript() const;
};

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
    QList<DeviceOutcome> devices;

    int devicesThatRanEveryScript() const;
    int devicesThatPassedEveryScript() const;
    // Every device logged in, passed every script and gave every download.
    bool succeeded() const;
};

// The job's report of the devices as they fared, in their order: `name` is
// the job folder's name; the run information stays empty, as a job has none.
RunReport job_report(const FolderOutcome &outcome, const QString &name, bool english, const QDateTime &started,
                     double seconds);
