#pragma once

#include "deployment/Language.h"
#include "report/Measurement.h"
#include "report/RunEvidence.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a run leaves as evidence beside its result files: per device, per
// script, how it went and why. The window and the batch program fill it as
// their run goes; the report writers turn it into files.

// How one script of a run ended, as the engineer hands it over.
enum class Verdict {
    Pass,     // exit 0, no fail pattern seen, the pass pattern (if any) seen, every measurement inside its limits
    Marginal, // as Pass, with a measurement in its marginal band
    Fail,     // a non-zero exit, a fail pattern seen, or a pass pattern never seen
    Error,    // the upload or the run failed, or the link was lost past its bound
    Stopped,  // the user stopped it
    TimedOut, // it ran longer than its timeout, or was silent longer than its silence timeout
    NotRun,   // left out after an earlier failure, or the device was never reached
};

// "pass", "pass (marginal)", "fail", "error", "stopped", "timed out", "not run": the words of
// the reports, the same in every language.
QString verdict_word(Verdict verdict);
// A pass, near a limit or not: what the run's recap and its overall verdict
// count as passed.
bool counts_as_pass(Verdict verdict);
std::optional<Verdict> verdict_from_word(const QString &word);

struct ScriptReport {
    QString file;                    // as configured in the execute list
    QString result_file;             // the local result file's path; empty when none was written
    Verdict verdict = Verdict::NotRun;
    std::optional<int> exit_status;  // when the script ran to its end
    QDateTime started;               // UTC; invalid when it never started
    QDateTime ended;
    double seconds = 0;
    qint64 output_bytes = 0;
    int resumes = 0;                 // times the link was lost and the output taken up again
    QString fail_line;               // the first line that matched a fail pattern
    QString reason;                  // why it failed, errored, was stopped or timed out
    QStringList last_lines;          // the output's last lines, for a reader of the report
    QList<MeasurementReport> measurements;
    int measurements_dropped = 0;    // measurements without a limit past those kept
    QString sha256{};                // of the script file as uploaded; empty when it never was
    FileSpan output{};               // its whole output, in the run's folder, whatever the verdict
    FileSpan record{};               // the record it appended to result_file
};

// How a list of scripts went, counted from their verdicts.
struct ScriptCounts {
    int ran = 0;            // to their end, whatever their verdict
    int ended_early = 0;    // the upload or the run failed, stopped or timed out
    int not_run = 0;
    int records_failed = 0; // ran, but the result record could not be written
    int passed = 0;
    int marginal = 0;       // passed, in a measurement's marginal band: counted apart

    static ScriptCounts of(const QList<ScriptReport> &scripts);
};

// How one device's run went: the one record the window, diag-batch and the
// report writers share.
struct DeviceReport {
    QString host;
    bool reached = false;            // logged in
    QString error;                   // why it was not reached
    QDateTime started;               // UTC: when its run started, or its login when it failed
    double seconds = 0;
    QList<ScriptReport> scripts;     // every script of the list, run or not
    int downloads_failed = 0;
    QString host_key{};              // "SHA256:…" of the key the device offered
    DeviceIdentity identity{};       // what the device says it is
    QList<DownloadReport> downloads{};

    ScriptCounts counts() const { return ScriptCounts::of(scripts); }
    // Logged in, and every script ran to its end.
    bool ranEveryScript() const;
    // Ran every script, and every one of them passed.
    bool passedEveryScript() const;
    // Passed every script, and every download came: what the run's PASS rests on.
    bool passed() const { return passedEveryScript() && downloads_failed == 0; }
};

struct RunReport {
    static constexpr int kSchema = 1;

    QString name;                    // the host (window) or the job folder's name (batch)
    // The language of the HTML page.
    Language language = Language::English;
    QDateTime started;               // UTC
    double seconds = 0;
    // Decoded from the run information; empty for a batch job.
    QString serial_number;
    QString model;
    QString customer;
    QString region;
    QString testers;
    QString email;
    QList<DeviceReport> devices;
    // The form as typed (the window's runs); empty for a batch job.
    QString product;
    QString remarks;
    QString port;                    // the SSH port and the user as typed; never the password
    QString user;
    bool has_form = false;           // the run came from the form: its fields are shown, empty or not
    QDateTime ended;                 // UTC
    QString version;                 // the program's
    QString machine;                 // the computer the program ran on
    QString seal;                    // SHA-256 of the deployment.ini the scripts were checked against
    QString run_folder;              // the run's own folder beside the report files; empty: none
};
