#pragma once

#include "report/RunReport.h"
#include "run/RunEvent.h"
#include "deployment/ScriptRecord.h"
#include "ssh/CommandResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class OutputWatch;
class RunJournalKeeper;
struct RunPlace;
class DeviceLink;
class SSHConnection;
class StreamedOutput;
enum class RunEnd;

// Where a run's scripts come from, go to and leave their records, and what
// each of them is given.
struct ScriptPlan {
    QString local_folder;  // the product or job folder the records' files are in
    QString upload_dir;    // on the device
    QString result_folder; // the local folder of the result files
    // Shell words put before each script's own arguments on its command line,
    // worked out once for the run, each followed by a blank: the window's
    // archive password and run information; empty for diag-batch.
    QString leading_arguments;
    // Called with each script's local path before its upload; may end the
    // program, never returns to refuse. Empty: no check.
    std::function<void(const QString &localPath)> check;
    // How much of each script's output is kept in memory to be shown; the
    // whole of it goes into its result file.
    int shown_chars = 0;
    // The run's own folder: each script's whole output goes there, whatever
    // its verdict. Empty: kept nowhere.
    QString evidence_folder;
    // Where the run is written down as it goes (run/RunJournal.h); none when
    // empty. One read back from an earlier run has the run taken up where it
    // was: the scripts it judged are not run again, and the one it had under
    // way is followed again on the device.
    RunJournalKeeper *journal = nullptr;
};

// Which files a run fetches, and where their copies go.
struct DownloadPlan {
    QString download_dir;  // on the device
    QStringList names;     // used as they are, blanks and empty names included
    QString result_folder; // the local folder of the copies
    QString local_prefix;  // put before each name to make the copy's name
    bool stop_at_first_failure = false;
    // The run's own folder: each copy is also kept there, as this run got
    // it, while the result folder holds the latest. Empty: kept nowhere.
    QString evidence_folder;
};

// The one road a script takes, for the window and the batch program alike:
// the check, the upload, the run and the removal, the result record; and the
// downloads after the scripts. The connection's own reconnecting and Stop
// work as they do for any caller. The engine holds no state between calls.
class RunEngine {
public:
    // Runs a piece of long work (the device's, or a large local copy) and
    // returns or throws as it does. The window hands it to a worker and
    // keeps its events going meanwhile; by default it runs right here.
    using LongWork = std::function<void(const std::function<void()> &work)>;

    RunEngine(DeviceLink &link, RunObserver &observer, LongWork longWork = {});

    // The records in order; the first whose upload or run fails, or which is
    // stopped or timed out, ends the list; one that runs to its end and fails
    // does not. Each runs within its own timeout and silence bound. Records
    // are written through no link, as copies are (see fetch()). Returns every
    // record of the list, in order, with its verdict; the ones left out are
    // "not run".
    QList<ScriptReport> run_scripts(const QList<ScriptRecord> &records, const ScriptPlan &plan);
    // Each name in order; returns how many failed. A failed download leaves
    // no copy behind. No copy is written through a link: one at the copy's
    // name is replaced, and a result folder, or one below it, that is a link
    // fails the download.
    // Each download's copies and digest go to *downloads when given.
    int fetch(const DownloadPlan &plan, QList<DownloadReport> *downloads = nullptr);

    // A script of the user's own, outside any run: uploaded into `uploadDir`
    // under its file name, run with `arguments` and removed, on this thread;
    // nothing recorded. Throws what the connection throws.
    // With `take`, its output goes there as it comes, and the result's `out` stays empty.
    static CommandResult run_file(SSHConnection &connection, const QString &localPath, const QString &uploadDir,
                                  const QString &arguments,
                                  const std::function<void(const QByteArray &chunk)> &take = {});

private:
    void atLength(const std::function<void()> &work);
    // `again`: the script runs on the device already, started by an earlier run.
    bool runOne(const ScriptRecord &record, const ScriptStep &step, const ScriptPlan &plan, ScriptReport &report,
                const RunPlace *again);
    // Runs the uploaded script, its output taken as it comes; how its run
    // ended, told to the observer but for the verdict.
    RunEnd runUploaded(const ScriptRecord &record, const ScriptStep &step, const QString &arguments,
                       StreamedOutput &output, OutputWatch &watch, ScriptReport &report, QString &removalError,
                       const RunPlace *again);

    DeviceLink &_link;
    RunObserver &_observer;
    LongWork _longWork;
};
