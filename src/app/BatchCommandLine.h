#pragma once

#include "batch/BatchRunner.h"

#include <QString>
#include <QStringList>

// What the batch program's command line asks for.
struct BatchCommandLine {
    bool help = false;
    bool version = false;
    QString verify_report; // --verify: the report whose files are checked against their digests
    bool once = false;
    bool stop_scripts = false; // a stop request ends the scripts on the devices instead of handing them over
    QStringList folders; // named job folders; only with --once or --retry-failed
    QString retry_report; // --retry-failed: the report whose devices and scripts that did not pass run again
    BatchOptions options;
    QString error;       // a usage error, in English and Chinese on two lines
};

BatchCommandLine parse_batch_command_line(const QStringList &arguments);
