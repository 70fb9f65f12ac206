#pragma once

#include <QString>
#include <QtGlobal>

// Starts a local program as a process of its own with exactly one argument and does
// not wait for it. Windows opens it the way Explorer would; elsewhere a script
// without its execute bit is run through /bin/sh. Returns whether it was started.
bool launch_local_program(const QString &program, const QString &argument);

// Whether a process with this id is running on this machine, whoever owns it.
bool local_process_exists(qint64 pid);
