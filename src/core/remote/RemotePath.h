#pragma once

#include <QString>

// Joins a folder on the device and a file name with "/". An empty folder
// leaves the name relative to the login's start folder; an absolute name
// ignores the folder.
QString join_remote_path(const QString &dir, const QString &name);
