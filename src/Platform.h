#pragma once

// The one place where the program touches what differs between Windows and Linux.

#include <QByteArray>
#include <QString>

#include <optional>

// Decodes bytes in the platform's default text encoding (the ANSI code page on
// Windows, the locale's encoding elsewhere), or as UTF-8/16/32 when they start with a
// byte-order mark; nothing when they are not valid in that encoding.
std::optional<QString> decode_default_text(const QByteArray &bytes);

// Starts a local program as a process of its own with exactly one argument and does
// not wait for it. Windows opens it the way Explorer would; elsewhere a script
// without its execute bit is run through /bin/sh. Returns whether it was started.
bool launch_local_program(const QString &program, const QString &argument);
