#pragma once

// Files on this machine: how their names are split and spelt, opening them
// safely for reading and for writing, and where the SSH host keys are kept.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class QFile;

// The characters that split a local file name into folders: "/" and "\\"
// everywhere, and on Windows ":" too (a drive, or a file's data stream).
QString local_name_separators();

// Why a file could not be opened for reading.
enum class OpenProblem { None, Missing, NotRegular, Link, Unreadable };

// Whether a link standing at a file's own name (a symbolic link; on Windows
// any reparse point, a junction too) is opened as what it leads to, or
// refused.
enum class Links { Followed, Refused };

// Opens `path` read-only, but only if it is a regular file: a FIFO or a device
// would block the opening or the reading for ever. The check is made on the
// opened file itself, and the opening cannot block. With Links::Refused a link
// at `path` is Link, whatever it leads to (nothing, too), and is never opened;
// the folders above the file are followed either way. `why`, when given, gets
// the system's own words when the file is Missing or Unreadable.
OpenProblem open_regular_file(QFile &file, const QString &path, Links links = Links::Followed,
                              QString *why = nullptr);

// Opens `path`, a file inside the folder `within`, for writing: appending to
// what it holds, or emptied. The folders from `within` down to the file are
// made when missing. Nothing from `within` down is followed if it is a link
// (a symbolic link; on Windows any reparse point, a junction too), so that the
// write cannot land outside `within`'s parent: a link standing at `path` itself
// is removed and a regular file made in its place; a link among the folders,
// `within` included, refuses the write, as does anything at `path` that is not
// a regular file. Empty when the file is open, else why not (naming what
// stood in the way when it was not the file itself).
QString open_for_writing(QFile &file, const QString &path, const QString &within, bool append);
// Makes the file `path` inside `within`, walking to it as open_for_writing()
// does and with the permissions it gives, and opens it for reading and
// writing. Anything already standing at `path`, a link too, refuses it: the
// file is this opening's alone. Empty when made, else why not.
QString create_new_within(QFile &file, const QString &path, const QString &within);
// Removes what stands at `path`, a link itself rather than what it points to,
// under the same rule: nothing is removed through a link among the folders
// from `within` down.
void remove_within(const QString &path, const QString &within);
// Gives the file `from` the name `to`, both in one folder inside `within`,
// under the same rule: through no link from `within` down. What already
// stands at `to` is never replaced: it refuses the rename. Empty when
// renamed, else why not.
QString rename_within(const QString &from, const QString &to, const QString &within);
// Sends what `file` holds, flushed, on to the disk, so that a rename after it
// cannot publish a file that a power cut leaves empty.
bool sync_to_disk(QFile &file);

// How a rename of a file that others may be renaming at the same moment went.
enum class RenameOutcome { Renamed, Gone, Failed };

// Renames `from` to `to` in one step of the file system (a network share's
// too), never by copying, so that of several processes renaming the same file
// at once exactly one gets Renamed and the others Gone. `to` is a name no one
// else uses: whether one standing there is replaced differs between systems.
// With Failed, *why says why, in the system's words, naming `from`.
RenameOutcome rename_in_one_step(const QString &from, const QString &to, QString *why);

// A hold on a file that other processes take turns at: while one has it,
// another asking for it waits, as does another opening in the same process.
// It keeps no one who does not ask from reading or writing the file. Let go
// when it goes.
class FileHold
{
public:
    // Waits at most `most_ms` for the hold on the file `path`, made (empty)
    // where missing. Nothing, with *why in the system's words, when the file
    // cannot be opened, is not a regular file or another keeps it longer. On
    // a file system that keeps no such holds, the file is had unheld.
    static std::optional<FileHold> take(const QString &path, int most_ms, QString *why);

    FileHold(FileHold &&other) noexcept;
    FileHold &operator=(FileHold &&other) noexcept;
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;
    ~FileHold();

private:
    explicit FileHold(std::intptr_t native) : _native(native) {}

    std::intptr_t _native = -1; // the opened file's descriptor, on Windows its handle
};

// Adds `text` and a line ending (the system's own: "\r\n" on Windows) at the
// end of the file `path`, made where missing, in one write: bytes another
// process appends at the same moment come before or after it, never inside
// it. Empty when written, else why not.
QString append_line(const QString &path, const QByteArray &text);

// Where the user keeps the SSH host keys of the machines they reach:
// ~/.ssh/known_hosts, on Windows %USERPROFILE%\.ssh\known_hosts.
QString default_known_hosts_file();
// The machine-wide list of host keys, read as well.
QString global_known_hosts_file();

// The name by which a C library's fopen() finds `path` (made absolute). On
// Windows that name is in the ANSI code page: a path that code page cannot
// spell is named by its short (8.3) form, which needs the folder to exist.
// Empty when there is no such name.
QByteArray c_library_path(const QString &path);
