#pragma once

#include <QString>
#include <QStringList>

// Joins a folder on the device and a file name with "/". An empty folder
// leaves the name relative to the login's start folder; an absolute name
// ignores the folder.
QString join_remote_path(const QString &dir, const QString &name);

// Where an upload to `remote` goes on its way, when it is made into the
// folder `within` (empty: the login's start folder).
struct UploadPaths
{
    // ".<file name>.<unique>" in `within`, or beside `remote` when `remote`
    // does not lie below `within`.
    QString temporary;
    // The folders between `within` and the file, from the top down.
    QStringList folders;
};
UploadPaths upload_paths(const QString &remote, const QString &within, const QString &unique);
