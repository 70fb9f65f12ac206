#pragma once

#include "batch/BatchEvent.h"

#include <QList>
#include <QString>

#include <functional>
#include <mutex>

class SSHConnection;

// How one device of a job folder fared.
struct DeviceOutcome {
    QString host;
    bool logged_in = false;
    int scripts_ok = 0;
    int scripts_failed = 0;
    int scripts_not_run = 0;
    int downloads_failed = 0;
    int records_failed = 0; // results that could not be written
    double seconds = 0; // from its first upload to its last download

    bool ranEveryScript() const { return logged_in && scripts_failed == 0 && scripts_not_run == 0; }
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
    int problems = 0;            // local programs not started, config.json not renamed
    QList<DeviceOutcome> devices;

    int devicesThatRanEveryScript() const;
    // Every device logged in, ran every script and gave every download.
    bool succeeded() const;
};

struct BatchOptions {
    int parallel = 3;          // devices served at a time
    int logins = 32;           // logins under way at a time
    int connect_timeout_s = 30; // per login: TCP connect, key exchange and password
    int script_timeout_s = 0;  // per script; 0: none
    QString known_hosts_file;  // empty: the user's own, as the window uses
    // How long a link lost during a script is tried again (deployment.ini's
    // run/reconnect_seconds); 0: scripts attached to their session.
    int reconnect_seconds = 900;
    // The largest file a download may fetch (deployment.ini's
    // run/max_download_mib); 0: any size.
    int max_download_mib = 4096;
};

// Runs one job folder unattended: its config.json's scripts on every device of
// its ip_table, a few devices at a time, each device's output recorded in the
// folder's tmp/, the downloads put in its result/. Logins run many at a time,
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
    void setConnectionSetup(std::function<void(SSHConnection &)> setup);

    // `folder` is the job folder's path, `name` how events call it. The folder
    // is claimed first (batch/JobClaim.h); one that another runner took, or
    // that cannot be claimed, is left alone without an event. Returns once
    // every device is done and the claim has become config.json.remove, its
    // password emptied.
    FolderOutcome run(const QString &folder, const QString &name);

private:
    class DeviceEvents;
    void report(BatchEvent event) const;

    BatchOptions _options;
    Observer _observer;
    std::function<void(SSHConnection &)> _setup;
    mutable std::mutex _report_lock;
};
