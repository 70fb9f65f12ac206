#pragma once

#include "BatchCommandLine.h"
#include "BatchHelp.h"
#include "batch/BatchRunner.h"
#include "ConfigSettling.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

class BatchConsole;
class JobRetry;

// The folders of `current` except the product folders, whose configuration
// the window needs. By name.
QStringList subfolders(const QDir &current);
// Those of them that hold a config.json: the job folders. By name.
QStringList job_folders(const QDir &current);

// The batch program: runs job folders of the current folder, once or whenever
// new ones appear, and reports on standard output.
class BatchProgram {
public:
    explicit BatchProgram(BatchCommandLine commandLine);
    ~BatchProgram();

    // Lets a test point connections at its own known-hosts files.
    void setConnectionSetup(std::function<void(ConnectionSettings &)> setup);

    // The exit status: 0 when every device of every folder passed every
    // script, 1 when anything failed or did not pass, 2 on a usage error or a
    // report that cannot be run again.
    int run();

    // The unattended mode: the current folder is scanned one second after the
    // previous scan ended, until a stop is asked for; the scan under way then
    // goes on to its end. A folder is run once its config.json has stopped
    // changing.
    void daemon();
    void create_timer();
    void time_handle();
    // Empties the timer, so that no further scan starts.
    void close();

private:
    // --retry-failed: the job folder of the report, or the one named, run
    // once for what did not pass.
    int runAgain();
    // For --once: waits until the folder's config.json has stopped changing,
    // then runs it; one still changing after a bound is skipped with a line.
    // `named`: the user named the folder, and is told if it is not run.
    void runSettledFolder(const QString &folder, bool named);
    // `leftClaim`: the claim of a runner of this machine that ended, whose
    // run this one takes up.
    void runFolder(const QString &path, const QString &name, bool named, const QString &leftClaim = QString());
    // Takes up the run that a runner of this machine left in `folder` when
    // its process ended, and says so; false when there is none.
    bool takeUpLeftRun(const QString &folder);
    // Asked to stop: the folder under way, if any, is handed over, and the
    // program exits at once with kHandedOverStatus; else nothing.
    void handOver();
    void stopTheScripts();
    // Whether `folder` holds a claim, which keeps it from being run: the
    // claims whose runners have ended are told of, every time with --once,
    // else once in a while; a live claim only for a folder the user named.
    bool heldByClaim(const QString &folder, bool named);

    BatchCommandLine _commandLine;
    bool _english = true;
    std::unique_ptr<BatchConsole> _console;
    std::function<void(ConnectionSettings &)> _setup;
    bool _anything_failed = false;
    // With --retry-failed: what is run again.
    std::unique_ptr<JobRetry> _retry;
    // Folders whose config.json could not be renamed: running them again at
    // every scan would repeat their scripts for ever.
    QSet<QString> _not_renamed;
    ConfigSettling _settling;
    // When each abandoned claim was last told of.
    std::map<QString, std::chrono::steady_clock::time_point> _claims_told;
    // Why each folder that could not be claimed could not, as last told.
    std::map<QString, QString> _claim_failures;

    // The folder under way and its runner, for a stop request.
    std::mutex _under_way_lock;
    QString _under_way;
    BatchRunner *_runner = nullptr;
    bool _scripts_stopped = false;

    // The pending scan; empty once the mode is closed.
    std::optional<std::chrono::steady_clock::time_point> timer;
    std::mutex _lock;
};
