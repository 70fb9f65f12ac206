#pragma once

#include "deployment/Config.h"
#include "report/RunReport.h"

#include <QString>

#include <optional>

// One thing that happened in a job folder's batch run, as the runner reports
// it, from whichever worker thread it happened on.
struct BatchEvent {
    enum class Kind {
        FolderStarted,      // devices: how many ip_table lists, each counted once, or how many
                            // are run again when `retrying` names a report
        ListedAgain,        // devices: how many times ip_table lists the host; it runs once
        ConfigRefused,      // config: why (missing, unreadable, not JSON, wrong types)
        NoDevices,          // ip_table is empty
        BadPort,            // name: login/port as written
        LoginOk,
        LoginFailed,        // reason
        LocalProgram,       // name: a start or finish program
        LocalProgramFailed, // name
        DeviceStarted,      // a worker took the device
        UploadOk,           // name: the script
        UploadFailed,       // name, reason
        Reconnecting,       // devices: the attempt at a new login after the link went; 0: it is back
        RunOk,              // name, seconds
        RunFailed,          // name, reason, seconds
        RemoveFailed,       // name: the remote path, reason
        RecordFailed,       // reason
        Judged,             // name, judged: a script whose upload was tried did not pass
        DeviceFinished,     // ok: the device ran every script; its downloads are done too
        DownloadOk,         // name
        DownloadFailed,     // name, reason
        NotRenamed,         // reason: config.json could not become config.json.remove
        ReportWritten,      // name: the report's path without its ending (.html, .json, .xml)
        ReportNotWritten,   // reason
        FolderDone,         // devices; devices_ok, devices_passed: how many ran, and passed, every script; ok: all well
    };

    Kind kind = Kind::FolderStarted;
    QString folder; // as the user knows it: the name in the deployment folder
    QString host;   // empty for events of the whole folder
    QString name;
    QString reason; // in the words of the library or the system, never a password
    double seconds = 0;
    int devices = 0;
    int devices_ok = 0;
    int devices_passed = 0;
    bool ok = false;
    std::optional<ConfigError> config;
    std::optional<ScriptReport> judged;
    QString retrying; // FolderStarted: the report whose devices and scripts that did not pass run again
};
