#pragma once

#include <QByteArray>
#include <QString>

// The remote side of a script run that outlives its SSH session. The script is
// started in a process group of its own (bash's job control), with
// an empty standard input, its standard output and error going in order into a
// spool file beside it (mode 600), and its exit status written into a status
// file when it ends. A follower streams the spool on the channel's standard
// error as it grows, and speaks to the client on standard output, one line each:
//
//   SPOOL <path> the spool is at <path>, not at the script's path with
//                ".spool" (the start command only: the last run's spool is
//                still there, or the script's folder takes no new file)
//   PID <n>      the script's process group (the start command only)
//   HB           a sign of life, every few seconds while the script is silent
//   END <size>   the script has ended and the spool holds <size> bytes
//   GONE         the spool is missing: there is no output to follow
//   anything else, before END: the script has ended and could not be
//                removed; what rm said
//
// The script is removed as soon as it has ended. After END the follower waits
// for a line on its standard input, so that the client can take the last
// bytes before the follower goes: DONE, and the follower removes the spool
// and the status file; the end of its input alone (the link went) leaves them
// to the follower that takes over.
// Only bash and POSIX tools are used (and /proc where it is there, to spare a
// subshell): the devices have nothing else for sure.

// Where the spool goes when it can: beside the script.
QString spool_path_of(const QString &remoteScript);
// Whether the follower put `spool` into a folder of its own.
bool spool_is_in_private_folder(const QString &remoteScript, const QString &spool);
QString status_path_of(const QString &spool);

// Parsed and handed on by the login shell exactly as the attached command line
// "bash <script> <args> 1>&2" parses them, so the script gets the same $0, $1...
QString detached_start_command(const QString &remoteScript, const QString &args, int heartbeatSeconds);

// Follows a script started before from byte `offset` of `spool` on; `pid` is
// what PID said: the script has ended when its status file is there, or when
// that process is gone (its first follower, which writes the status, may be
// gone too).
QString detached_follow_command(const QString &remoteScript, const QString &spool, qint64 offset, qint64 pid,
                                int heartbeatSeconds);

// Ends the script's whole process group: TERM, then KILL after 5 s.
QString detached_stop_command(qint64 pid);

// Removes the script, its spool and its status file (and the spool's private folder).
QString detached_removal_command(const QString &remoteScript, const QString &spool);

// One line of the follower's standard output.
struct FollowerLine {
    enum class Kind { Unknown, Spool, Pid, Heartbeat, Removal, End, Gone };
    Kind kind = Kind::Unknown;
    qint64 number = 0;
    QString text; // Spool, Removal
};
FollowerLine parse_follower_line(const QByteArray &line);
