#pragma once

#include "deployment/Job.h"
#include "report/RunReport.h"
#include "run/RunEngine.h"
#include "run/RunEvent.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

class DeviceLink;

// Where a device's run takes its scripts from and leaves what it gets.
struct DeviceRunPlan {
    ScriptPlan scripts;
    DownloadPlan downloads;

    // A job run from `folder`, its product or job folder: the scripts from
    // there, their records into its tmp/, the copies into its result/.
    static DeviceRunPlan forJob(const Job &job, const QString &folder);
};

// One device's road, for the window and diag-batch alike: the login, its
// scripts, its downloads, and the one record of how it went. The local
// programs around it (launch_local_programs) are the caller's to start, since
// diag-batch starts them once for a whole rack. Every step is told to the
// observer, on the thread that drives the run.
class DeviceRun {
public:
    DeviceRun(DeviceLink &link, DeviceRunPlan plan, RunObserver &observer, RunEngine::LongWork longWork = {});

    // Logs in. A device that is not reached has every one of `scripts` "not
    // run", and the login's error as the outcome's.
    bool logIn(const QList<ScriptRecord> &scripts);
    // The scripts, in order, as RunEngine::run_scripts runs them.
    void runScripts(const QList<ScriptRecord> &scripts);
    // The plan's downloads, as RunEngine::fetch fetches them.
    void fetch();

    // How the device's run has gone so far.
    const DeviceReport &outcome() const { return _outcome; }

private:
    void measured();

    DeviceLink &_link;
    DeviceRunPlan _plan;
    RunObserver &_observer;
    RunEngine _engine;
    RunEngine::LongWork _longWork;
    DeviceReport _outcome;
    QElapsedTimer _clock; // since the login, then since the first script
};

// Starts each program of `folder` with the folder as its one argument,
// without waiting for it, and tells each as a LocalProgram event. Returns how
// many could not be started.
int launch_local_programs(const QString &folder, const QStringList &programs, RunObserver &observer);
