#include "remote/DetachedScript.h"

#include "remote/ShellQuote.h"

#include <QList>

namespace {

// Run by the login shell itself when it is bash, which spares starting one
// more bash for every script; any other shell hands it to bash. The program
// finds `words` as $1, $2 ...
QString in_bash(const QString &program, const QString &words)
{
    return QStringLiteral("set -- ") + words + QStringLiteral("\nif [ -z \"$BASH_VERSION\" ]; then exec bash -c ")
        + shell_single_quote(program) + QStringLiteral(" bash \"$@\"; fi\n") + program;
}

// Ignoring SIGPIPE makes a write to a link that is gone fail instead of ending
// the follower, which then still ends its tail; it is ignored only once the
// script has started, as an ignored signal would be the script's too. The
// heartbeat ends the tail too when the follower itself is gone, so that the
// channel ends; it holds nothing of the channel in its pauses, so that the
// channel ends with the follower. Once the script is under way, fd 8 is the channel's input (a
// DONE line on it says the client has what it needs) and fd 9 the channel's
// error stream, which carries the spool and nothing else. $d is the private
// folder of a spool that could not go beside the script.
//
// The script is removed as soon as it has ended, while the spool is measured:
// whatever rm says comes before END, as it said it. The heartbeat ($h, if
// any) never reads the input: the DONE line is the follower's.
// The spool and the status stay until the client has taken the whole output:
// a follower whose link went (its input ends without DONE) leaves them for
// the one that takes over.
const char kFollowerEnd[] =
    "rm -f -- \"$r\" 2>&1 & m=$!\n"
    "[ -z \"$h\" ] || kill \"$h\" 2>/dev/null\n"
    "n=$(wc -c <\"$s\") || n=\n"
    "wait \"$m\"\n"
    "if [ -n \"$n\" ]; then echo \"END $n\"; else echo GONE; fi\n"
    "read -r -u 8 l\n"
    "kill \"$f\" 2>/dev/null\n"
    "[ \"$l\" != DONE ] || { rm -f -- \"$t\" \"$s\"; [ -z \"$d\" ] || rmdir -- \"$d\"; }\n"
    "exit 0\n";

} // namespace

QString spool_path_of(const QString &remoteScript)
{
    return remoteScript + QStringLiteral(".spool");
}

bool spool_is_in_private_folder(const QString &remoteScript, const QString &spool)
{
    return !spool.startsWith(remoteScript + QLatin1Char('.'));
}

QString status_path_of(const QString &spool)
{
    return (spool.endsWith(QLatin1String(".spool")) ? spool.chopped(6) : spool) + QStringLiteral(".status");
}

QString detached_start_command(const QString &remoteScript, const QString &args, int heartbeatSeconds)
{
    // The script runs as the attached command line would run it. Job control
    // gives it a process group of its own, which Stop ends whole; a background
    // job without it would have SIGINT and SIGQUIT ignored, and the script
    // would inherit that. Without a terminal no hang-up reaches the group when
    // the session goes. The follower stays its parent through a drop, as
    // SIGPIPE is ignored by then, and so can give its exit status. SHLVL is
    // raised by one because bash leaves a background job's exec one level
    // lower than the attached command line's: the script sees the same level.
    // A folder that takes the upload but no more files (read-only by now)
    // still runs the script, with its spool in a private folder of its own.
    // A spool still there is the last run's, whose follower may be removing
    // it just now: this run's takes another name. The spool is made private
    // without a subshell, the umask read where Linux shows it.
    const QString program = QStringLiteral(
        "r=$1; shift; s=$r.spool; d=\n"
        "[ ! -e \"$s\" ] || s=$r.$$.spool\n"
        "t=${s%.spool}.status\n"
        "u=; while read -r k v; do [ \"$k\" != Umask: ] || { u=$v; break; }; done </proc/$$/status 2>/dev/null\n"
        "[ -n \"$u\" ] || u=$(umask)\n"
        "private() { umask 077; : >\"$s\"; set -- $?; umask \"$u\"; return \"$1\"; }\n"
        "if ! { { [ ! -e \"$t\" ] || rm -f -- \"$t\"; } && private; } 2>/dev/null; then\n"
        "  d=$(mktemp -d) || exit 1\n"
        "  s=$d/${r##*/}.spool; t=$d/${r##*/}.status\n"
        "  private || exit 1\n"
        "fi\n"
        "unset -f private\n"
        "[ \"$s\" = \"$r.spool\" ] || echo \"SPOOL $s\"\n"
        "set -m\n"
        "SHLVL=$((SHLVL + 1)) bash \"$r\" \"$@\" </dev/null >>\"$s\" 2>&1 &\n"
        "p=$!\n"
        "set +m\n"
        "trap '' PIPE\n"
        "echo \"PID $p\"\n"
        "exec 8<&0 9>&2 2>/dev/null\n"
        "tail -c +1 -f -- \"$s\" >&9 & f=$!\n"
        "(n=0; while kill -0 $$; do\n"
        "   sleep 1 </dev/null >/dev/null 2>&1 8<&- 9>&-\n"
        "   n=$((n + 1)); [ $((n % %1)) -ne 0 ] || echo HB || exit 0\n"
        " done; kill \"$f\") & h=$!\n"
        "wait \"$p\"; echo $? >\"$t\"\n").arg(heartbeatSeconds)
        + QString::fromLatin1(kFollowerEnd);
    return in_bash(program, shell_single_quote(remoteScript) + QLatin1Char(' ') + args);
}

QString detached_follow_command(const QString &remoteScript, const QString &spool, qint64 offset, qint64 pid,
                                int heartbeatSeconds)
{
    const QString program = QStringLiteral(
        "r=$1; s=$2; p=$3; t=${s%.spool}.status; d=; h=\n"
        "case $s in \"$r\".*) ;; *) d=${s%/*} ;; esac\n"
        "trap '' PIPE\n"
        "n=0\n"
        "[ -e \"$s\" ] || { echo GONE; exit 0; }\n"
        "exec 8<&0 9>&2 2>/dev/null\n"
        "tail -c +$(($4 + 1)) -f -- \"$s\" >&9 & f=$!\n"
        "while [ ! -e \"$t\" ] && kill -0 \"$p\" 2>/dev/null; do\n"
        "  read -r -t 1 -u 8 _; [ $? -gt 128 ] || { kill \"$f\"; exit 0; }\n"
        "  n=$((n + 1)); [ $((n % %1)) -ne 0 ] || echo HB\n"
        "done\n").arg(heartbeatSeconds)
        + QString::fromLatin1(kFollowerEnd);
    return in_bash(program, shell_single_quote(remoteScript) + QLatin1Char(' ') + shell_single_quote(spool)
                                + QLatin1Char(' ') + QString::number(pid) + QLatin1Char(' ')
                                + QString::number(offset));
}

QString detached_stop_command(qint64 pid)
{
    const QString program = QStringLiteral(
        "kill -TERM -- -\"$1\" 2>/dev/null || exit 0\n"
        "for i in 1 2 3 4 5; do kill -0 -- -\"$1\" 2>/dev/null || exit 0; sleep 1; done\n"
        "kill -KILL -- -\"$1\" 2>/dev/null\n"
        "exit 0\n");
    return in_bash(program, QString::number(pid));
}

QString detached_removal_command(const QString &remoteScript, const QString &spool)
{
    QString command = QStringLiteral("rm -f -- %1 %2 %3")
                          .arg(shell_single_quote(remoteScript), shell_single_quote(spool),
                               shell_single_quote(status_path_of(spool)));
    if (spool_is_in_private_folder(remoteScript, spool)) {
        const int slash = spool.lastIndexOf(QLatin1Char('/'));
        command += QStringLiteral("; rmdir -- %1").arg(shell_single_quote(spool.left(slash)));
    }
    return command;
}

FollowerLine parse_follower_line(const QByteArray &line)
{
    FollowerLine parsed;
    // The rest of the line is a path of the device's, blanks and all.
    if (line.startsWith("SPOOL ")) {
        parsed.kind = FollowerLine::Kind::Spool;
        parsed.text = QString::fromUtf8(line.mid(6));
        return parsed;
    }
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray &word = words.first();
    bool ok = words.size() == 2;
    const qint64 number = ok ? words.at(1).toLongLong(&ok) : 0;
    if (word == "HB" && words.size() == 1)
        parsed.kind = FollowerLine::Kind::Heartbeat;
    else if (word == "GONE" && words.size() == 1)
        parsed.kind = FollowerLine::Kind::Gone;
    else if (word == "PID" && ok && number > 0)
        parsed.kind = FollowerLine::Kind::Pid;
    else if (word == "END" && ok && number >= 0)
        parsed.kind = FollowerLine::Kind::End;
    else if (word == "END")
        parsed.kind = FollowerLine::Kind::Gone; // the spool could not be measured: it is gone
    else if (!line.trimmed().isEmpty()) {
        // Only rm says anything else, when it cannot remove the script.
        parsed.kind = FollowerLine::Kind::Removal;
        parsed.text = QString::fromUtf8(line).trimmed();
    }
    parsed.number = number;
    return parsed;
}
