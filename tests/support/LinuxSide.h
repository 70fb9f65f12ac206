#pragma once

#include <QByteArray>
#include <QString>

// The Linux side of the test machine: where the test device, the shells and
// the device's files are. A Windows build of the tests runs under Wine, which
// shows the Linux file system as drive Z: and can start Linux programs, though
// without a process handle or pipes to them; these helpers hide that.

struct LinuxCommandResult
{
    // The exit status; -1 when the command did not end in time or did not start.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `command` with bash, in `workingFolder` (a Linux path; empty: the
// current folder), with an empty standard input. With `mergeErrors` its
// standard error goes into `out` as well.
LinuxCommandResult runOnLinux(const QString &command, int timeoutMs, const QString &workingFolder = QString(),
                              bool mergeErrors = false);

// A Linux path as this process opens it.
QString localViewOf(const QString &linuxPath);
// A file of this process as Linux programs name it.
QString linuxPathOf(const QString &localPath);
// `text` as one word for bash.
QString bashQuoted(const QString &text);

// A folder for LOCPATH that holds the locale zh_CN.GBK, made with localedef
// the first time it is asked for; empty when it cannot be made.
QString gbkLocaleFolder();
