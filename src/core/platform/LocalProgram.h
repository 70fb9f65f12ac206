#pragma once

#include <QString>

// Starts a local program as a process of its own with exactly one argument and does
// not wait for it. Windows opens it the way Explorer would; elsewhere a script
// without its execute bit is run through /bin/sh. Returns whether it was started.
bool launch_local_program(const QString &program, const QString &argument);
