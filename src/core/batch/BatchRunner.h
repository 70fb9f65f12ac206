#pragma once

#include "batch/BatchEvent.h"
#include "batch/FolderOutcome.h"
#include "deployment/DeploymentSettings.h"

#include <QDir>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

class JobRetry;
class SSHConnection;
struct ConnectionSettings;

struct BatchOptions {
    int parallel = 3;          // devices served at a time
    int logins = 32;           // logins under way at a time
    int connect_timeout_s = 30; // per login: TCP connect, key exchange and password
    int script_timeout_s = 0;  // per script; 0: none
    QString known_hosts_file;  // empty: the user's own, as the window uses
    // Of deployment.ini only its run settings count: how long a link lost
    // during a script is tried again (run/reconnect_seconds) and the largest
    // file a download may fetch (run/max_download_mib). A job needs none of
    // its digests or passwords, which stay empty.
    DeploymentSettings deployment;
    // The language of the job's report page.
    Language report_language = Language::English;
};

// Runs one job folder unattended: its config.json's scripts on every device of
// its ip_table, a few devices at a time, each device's output recorded in the
// folder's tmp/, the downloads put in its result/, and the job's report in
// its report/. Logins run many at a time,
// and each device is served as soon as it is logged in and its connection
// closed once its downloads are done. The scripts get only their own
// arguments and are not checked against the product's digests: a job
// folder's scripts are not the product's sealed ones.
class BatchRunner {
public:
    using Observer = std::function<void(const BatchEvent &)>;

    // `observer` is called from the calling thread and from the workers, one
    // call at a time.
    BatchRunner(BatchOptions options, Observer observer);

    // Lets a test point connections at its own known-hosts files.
    void setConnectionSetup(std::function<void(ConnectionSettings &)> setup);

    ~BatchRunner();

    // `folder` is the job folder's path, `name` how events call it. The folder
    // is claimed first (batch/JobClaim.h); one that another runner took, or
    // that cannot be claimed, is left alone without an event. Returns once
    // every device is done and the claim has become config.json.remove, its
    // password emptied. With `retry`, only the devices and scripts it runs
    // again, and the report is the earlier one with theirs put in.
    FolderOutcome run(const QString &folder, const QString &name, const JobRetry *retry = nullptr);
    // Takes up the run that a runner of this machine left in `folder` when
    // its process ended: its claim `claimFile` becomes this runner's, and the
    // run goes on from its journals (batch/FolderJournal.h): the scripts
    // judged are not run again, the ones under way are followed again from
    // their first byte, then the rest, the downloads, the report and the
    // finish programs, as if it had never stopped. ByAnother when another
    // runner took it up first.
    FolderOutcome takeUp(const QString &folder, const QString &name, const QString &claimFile);

    // Safe from any thread: every script under way, and every one that would
    // start from now on, is ended on its device as Stop ends it (verdict
    // "stopped"); the run then goes on as after Stop: no further scripts,
    // the downloads, the report and the finish programs.
    void stopScripts();

private:
    class DeviceEvents;
    struct Device;
    class FolderRun;
    void report(BatchEvent event) const;
    FolderOutcome runClaimed(const QDir &folder, const QString &name, const JobRetry *retry, const QString &claim,
                             bool takingUp);

    BatchOptions _options;
    Observer _observer;
    std::function<void(ConnectionSettings &)> _setup;
    mutable std::mutex _report_lock;
    // The connections of the devices being served, for stopScripts().
    mutable std::mutex _live_lock;
    mutable std::set<SSHConnection *> _live;
    std::atomic<bool> _stopping{false};
};
