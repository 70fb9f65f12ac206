#pragma once

#include <QByteArray>
#include <QString>

// The remote side of a script run that outlives its SSH session.
//
// The script is started in a process group of its own (bash's job control),
// with an empty standard input and the words of remote/ScriptWords.h. Its
// standard output and error go in order through a pipe into tee, which
// appends them to the spool and keeps reading when the spool cannot take
// more, and then says so by its exit status. The spool and the run's other
// files (the script's exit status, tee's, the spool's size) lie in a folder
// of the run's own that mktemp -d makes beside the script (mode 700): nothing
// of the run stands at a name that another user of the device could have
// taken first, and two runs of one script never share a file. A folder that
// takes the upload but no more (read-only by now) has the run's folder go
// into the temporary folder.
//
// A follower streams the spool on the channel's standard error, after the
// output marker of remote/ScriptWords.h, and speaks to the client on standard
// output, one line each, every line starting with the run's token:
//
//   <token> PID <n> <m>  the script's process group, and the follower's own
//                        process (the start command only)
//   <token> DIR <path>   the run's folder (the start command only)
//   <token> FAIL <why>   the run's folder cannot be made: the script is ended
//   <token> HB           a sign of life, every few seconds while the script is silent
//   <token> RM           the script could not be removed: the lines up to
//                        END are what rm said
//   <token> END <exit status> <tee's exit status> <size>
//                        the script has ended and been removed, and the spool
//                        is whole at <size> bytes; a status is "-" when unknown
//   <token> GONE         the spool is missing: there is no output to follow
//
// Anything else on either stream is the login shell's own and no part of the
// run. After END the follower waits for a line on its standard input, so that
// the client can take the last bytes before the follower goes: DONE, and the
// follower removes the run's folder; the end of its input alone (the link
// went) leaves it to the follower that takes over.
// Only bash and POSIX tools are used (mktemp besides): the devices have
// nothing else for sure.

// The run's folder is made by this template.
QString private_folder_template(const QString &remoteScript);
// Whether `folder`, as a follower named it, is a folder that template made.
bool is_private_folder_of(const QString &remoteScript, const QString &folder);
QString spool_in(const QString &folder);

// The words themselves come on standard input (remote/ScriptWords.h).
QString detached_start_command(const QString &remoteScript, const QByteArray &token, int heartbeatSeconds);

// Follows a script started before, from byte `offset` of the spool in
// `folder` on; `pid` and `followerPid` are what PID said (0: nothing yet).
// The run is over when the script's exit status is there, or when both the
// first follower and the script's process group are gone.
QString detached_follow_command(const QString &remoteScript, const QString &folder, const QByteArray &token,
                                qint64 offset, qint64 pid, qint64 followerPid, int heartbeatSeconds);

// Finds the run of `remoteScript` whose token is `token`, should its first
// follower not have said where it runs before the client went: prints
// "<token> FOUND <pid> <follower pid> <folder>" on standard output, or
// nothing. Each run's folder holds a file "run" with its token and both
// process numbers, made before the follower says DIR.
QString detached_find_command(const QString &remoteScript, const QByteArray &token);

// Ends the script's whole process group: TERM, then KILL after 5 s.
QString detached_stop_command(qint64 pid);

// Removes the script and the run's folder (none when `folder` is empty).
QString detached_removal_command(const QString &remoteScript, const QString &folder);
