#pragma once

// How the platform files of LocalFiles walk to a file they write without
// following a link: from a folder taken as it is, one name at a time.

#include <QString>
#include <QStringList>

#include <optional>

class QFile;

struct FolderSteps
{
    QString base;        // the parent of the folder written into, absolute; taken as it is
    QStringList folders; // that folder's own name and those below it, in order
    QString name;        // the file's own name
};

// The steps from `within`'s parent to `path`; nothing when `path` does not lie
// inside `within` or names no file.
std::optional<FolderSteps> folder_steps(const QString &path, const QString &within);

// The file the steps lead to, opened for writing as open_for_writing() says,
// which has already found that the file lies inside its folder. Each platform
// walks the folders and opens the file in its own way.
QString openStepsForWriting(QFile &file, const FolderSteps &steps, bool append);
// The same walk, to a file made new (create_new_within()).
QString createStepsNew(QFile &file, const FolderSteps &steps);

// The steps to `to` and the name `from` has beside it: a rename inside
// `within` moves a name within one folder. Nothing, and *why, otherwise.
struct RenameSteps
{
    FolderSteps target;
    QString from_name;
};
std::optional<RenameSteps> rename_steps(const QString &from, const QString &to, const QString &within,
                                        QString *why);

// Why a write was refused because `folder` is a link.
QString link_refusal(const QString &folder);
