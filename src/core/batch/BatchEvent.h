#pragma once

#include "deployment/Config.h"
#include "run/RunEvent.h"

#include <QString>

#include <variant>

// What happens to a job folder as a whole, or to one of its devices outside
// its own run. What happens within a device's run is a RunEvent.
namespace BatchEvents {

// How many devices ip_table lists, each counted once, or how many are run
// again when `retrying` names the report whose devices and scripts that did
// not pass run again.
struct FolderStarted {
    int devices = 0;
    QString retrying;
};
// The host is listed this many times in ip_table; it runs once.
struct ListedAgain {
    int times = 0;
};
// Missing, unreadable, not JSON, wrong types.
struct ConfigRefused {
    ConfigError config;
};
struct NoDevices {};
// login/port as written.
struct BadPort {
    QString port;
};
// A worker took the device.
struct DeviceStarted {};
// Its scripts and downloads are done; `passed`: it ran every script and every
// one passed.
struct DeviceFinished {
    bool passed = false;
};
// config.json could not become config.json.remove.
struct NotRenamed {
    QString reason;
};
// The report's path without its ending (.html, .json, .xml).
struct ReportWritten {
    QString path;
};
struct ReportNotWritten {
    QString reason;
};
// How many devices there were, how many ran and how many passed every
// script; `ok`: all went well.
struct FolderDone {
    int devices = 0;
    int devices_ok = 0;
    int devices_passed = 0;
    bool ok = false;
};

} // namespace BatchEvents

// One thing that happened in a job folder's batch run, as the runner reports
// it, from whichever worker thread it happened on.
struct BatchEvent {
    using What = std::variant<BatchEvents::FolderStarted, BatchEvents::ListedAgain, BatchEvents::ConfigRefused,
                              BatchEvents::NoDevices, BatchEvents::BadPort, BatchEvents::DeviceStarted,
                              BatchEvents::DeviceFinished, BatchEvents::NotRenamed, BatchEvents::ReportWritten,
                              BatchEvents::ReportNotWritten, BatchEvents::FolderDone, RunEvent>;

    QString folder; // as the user knows it: the name in the deployment folder
    QString host;   // empty for events of the whole folder
    What what;

    template <class Kind>
    const Kind *as() const
    {
        return std::get_if<Kind>(&what);
    }
    // The device run's event of this kind, if it is one.
    template <class Kind>
    const Kind *asRun() const
    {
        const RunEvent *run = std::get_if<RunEvent>(&what);
        return run ? std::get_if<Kind>(run) : nullptr;
    }
};
