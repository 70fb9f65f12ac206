#pragma once

#include <QString>

// Makes a symbolic link at `link` to `target`, a file or a folder that
// exists. Empty on success, else why not, meant for QSKIP: a Windows that
// makes no links, or shows the one it made as no link, cannot test them.
QString makeSymbolicLink(const QString &target, const QString &link);
