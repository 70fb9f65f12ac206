#include "remote/DetachedScript.h"

#include "remote/ScriptWords.h"
#include "remote/ShellQuote.h"

#include <QStringList>


namespace {

constexpr int kRandomChars = 10;

QString base_name_of(const QString &remoteScript)
{
    return remoteScript.mid(remoteScript.lastIndexOf(QLatin1Char('/')) + 1);
}

// The last word of every follower: END, then the wait for DONE. The run's
// folder stays until the client has taken the whole output: a follower whose
// link went (its input ends without DONE) leaves it for the one that takes
// over.
const char kFollowerEnd[] =
    "echo \"$T END ${x:--} ${c:--} ${n:--}\"\n"
    "read -r -u 8 l\n"
    "kill \"$f\" 2>/dev/null\n"
    "[ \"$l\" != DONE ] || rm -rf -- \"$d\"\n"
    "exit 0\n";

QString assignments(const QByteArray &token, const QString &remoteScript)
{
    return QStringLiteral("T=%1; r=%2\n").arg(QString::fromLatin1(token), shell_single_quote(runnable_path(remoteScript)));
}

} // namespace

QString private_folder_template(const QString &remoteScript)
{
    const int slash = remoteScript.lastIndexOf(QLatin1Char('/'));
    const QString name = QLatin1Char('.') + base_name_of(remoteScript) + QLatin1Char('.')
        + QString(kRandomChars, QLatin1Char('X'));
    return slash < 0 ? name : remoteScript.left(slash + 1) + name;
}

bool is_private_folder_of(const QString &remoteScript, const QString &folder)
{
    for (const QChar c : folder) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    if (folder.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    const QString last = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    const QString prefix = QLatin1Char('.') + base_name_of(remoteScript) + QLatin1Char('.');
    if (!last.startsWith(prefix) || last.size() != prefix.size() + kRandomChars)
        return false;
    for (const QChar c : last.mid(prefix.size())) {
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

QString spool_in(const QString &folder)
{
    return folder + QStringLiteral("/spool");
}

QString detached_start_command(const QString &remoteScript, const QByteArray &token, int heartbeatSeconds)
{
    // The script runs as the attached command line would run it. Job control
    // gives it a process group of its own, which Stop ends whole; a background
    // job without it would have SIGINT and SIGQUIT ignored, and the script
    // would inherit that. Without a terminal no hang-up reaches the group when
    // the session goes.
    //
    // The script starts at once, its output waiting in a pipe, while a
    // coprocess makes the run's folder, says where or why it cannot, and then
    // tees the pipe into the spool. wc counts what tee passed on, which is
    // what the spool holds unless tee's exit status says it could not write
    // it all; the coprocess tells both once the spool is whole. After the
    // script its side removes it; what rm says, if anything, follows an RM
    // line, all in one write. The follower waits for both sides, keeps what
    // it learnt for a follower that takes over, as far as the folder takes
    // it, and writes the script's exit status last: once that is there, the
    // run is over.
    //
    // SIGPIPE is ignored by then, so that the follower survives a drop and
    // still ends its tail. The heartbeat ends the tail too when the follower
    // itself is gone, so that the channel ends. Once the script is under way,
    // fd 8 is the channel's input (a DONE line on it says the client has
    // what it needs; until the end the heartbeat waits on it, and goes when
    // the link does, or when the server closes it because the follower was
    // killed: the tail goes with it, or it would hold the channel open, and
    // live on, for as long as the spool is there) and fd 9 the channel's
    // error stream, which carries the spool and nothing else. Noclobber:
    // every file of the run is new.
    const QString program = assignments(token, remoteScript)
        + QStringLiteral("m=%1\n").arg(shell_single_quote(private_folder_template(remoteScript)))
        + reading_script_words()
        + QStringLiteral(
              "set -C\n"
              "coproc SPOOL {\n"
              "  d=$(mktemp -d \"$m\" 2>&1) || d=$(mktemp -d \"${TMPDIR:-/tmp}/${m##*/}\" 2>&1) "
              "|| { echo \"!$d\"; exit 1; }\n"
              "  : >\"$d/spool\" || { echo \"!no spool can be made in $d\"; rmdir -- \"$d\"; exit 1; }\n"
              "  echo \"$d\"\n"
              "  tee -a -- \"$d/spool\" | wc -c; echo \"${PIPESTATUS[0]}\"\n"
              "} 2>/dev/null\n"
              "k=$SPOOL_PID\n"
              "exec 5>&\"${SPOOL[1]}\" 6<&\"${SPOOL[0]}\"\n"
              "eval \"exec ${SPOOL[1]}>&- ${SPOOL[0]}<&-\"\n"
              "set -m\n"
              "{ bash \"$r\" \"$@\" 2>&1 7>&-; x=$?\n"
              "  exec >&-\n"
              "  e=$(rm -f -- \"$r\" 2>&1)\n"
              "  [ -z \"$e\" ] || printf '%s RM\\n%s\\n' \"$T\" \"$e\" >&7\n"
              "  exit \"$x\"\n"
              "} </dev/null 7>&1 >&5 5>&- 2>/dev/null 6<&- &\n"
              "p=$!\n"
              "set +m\n"
              "exec 5>&-\n"
              "trap '' PIPE\n"
              "echo \"$T PID $p $$\"\n"
              "read -r d <&6\n"
              "if [ -z \"$d\" ] || [ \"${d#!}\" != \"$d\" ]; then\n"
              "  echo \"$T FAIL ${d#!}\"; kill -KILL -- -\"$p\" 2>/dev/null; exit 1\n"
              "fi\n"
              "echo \"$T $p $$\" >\"$d/run\"\n"
              "s=$d/spool\n"
              "echo \"$T DIR $d\"\n"
              "exec 8<&0 9>&2 2>/dev/null\n"
              "echo \"$T OUTPUT\" >&9\n"
              "trap '' PIPE\n"
              "tail -c +1 -f -- \"$s\" >&9 6<&- 8<&- 9>&- & f=$!\n"
              "(n=0; while kill -0 $$; do\n"
              "   read -r -t 1 -u 8 _; [ $? -gt 128 ] || break\n"
              "   n=$((n + 1)); [ $((n % %1)) -ne 0 ] || echo \"$T HB\" || break\n"
              " done; kill \"$f\") 6<&- 9>&- & h=$!\n"
              "wait \"$p\"; x=$?; kill \"$h\"\n"
              "n=; c=; read -r n <&6 && read -r c <&6\n"
              "wait \"$k\"; wait \"$h\"\n"
              "[ \"$c\" = 0 ] || n=$(wc -c <\"$s\")\n"
              "echo \"$c\" >\"$d/tee\"; echo \"$n\" >\"$d/size\"; echo \"$x\" >\"$d/status\"\n")
              .arg(heartbeatSeconds)
        + QString::fromLatin1(kFollowerEnd);
    return bash_from_any_login_shell(program);
}

QString detached_follow_command(const QString &remoteScript, const QString &folder, const QByteArray &token,
                                qint64 offset, qint64 pid, qint64 followerPid, int heartbeatSeconds)
{
    const QString program = assignments(token, remoteScript)
        + QStringLiteral("d=%1; p=%2; q=%3; o=%4\n")
              .arg(shell_single_quote(folder), QString::number(pid), QString::number(followerPid),
                   QString::number(offset))
        + QStringLiteral(
              "s=$d/spool; f=\n"
              "trap '' PIPE\n"
              "[ -e \"$s\" ] || { echo \"$T GONE\"; exit 0; }\n"
              "exec 8<&0 9>&2 2>/dev/null\n"
              "echo \"$T OUTPUT\" >&9\n"
              "tail -c +$((o + 1)) -f -- \"$s\" >&9 8<&- 9>&- & f=$!\n"
              "n=0\n"
              "while [ ! -e \"$d/status\" ] && { kill -0 \"$q\" || kill -0 -- -\"$p\"; }; do\n"
              "  read -r -t 1 -u 8 _; [ $? -gt 128 ] || { kill \"$f\"; exit 0; }\n"
              "  n=$((n + 1)); [ $((n % %1)) -ne 0 ] || echo \"$T HB\"\n"
              "done\n"
              "e=$(rm -f -- \"$r\" 2>&1)\n"
              "[ -z \"$e\" ] || printf '%s RM\\n%s\\n' \"$T\" \"$e\"\n"
              "x=; c=; n=\n"
              "read -r x <\"$d/status\"; read -r c <\"$d/tee\"; read -r n <\"$d/size\"\n"
              // No exit status is no verdict: the follower that should have
              // written it is gone, and what the device still has is said.
              "[ -n \"$x\" ] || { [ -e \"$d/status\" ] && x=empty || x=none; }\n"
              "[ \"$c\" = 0 ] && [ -n \"$n\" ] || n=$(wc -c <\"$s\")\n")
              .arg(heartbeatSeconds)
        + QString::fromLatin1(kFollowerEnd);
    return bash_from_any_login_shell(program);
}

QString detached_find_command(const QString &remoteScript, const QByteArray &token)
{
    const int slash = remoteScript.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : remoteScript.left(slash);
    const QString prefix = QLatin1Char('.') + base_name_of(remoteScript) + QLatin1Char('.');
    const QString any = QString(kRandomChars, QLatin1Char('?'));
    return bash_from_any_login_shell(
        QStringLiteral("t=%1\n"
                       "for d in %2/%3%4 \"${TMPDIR:-/tmp}\"/%3%4; do\n"
                       "  [ -f \"$d/run\" ] && [ ! -L \"$d\" ] || continue\n"
                       "  a=; p=; q=; read -r a p q <\"$d/run\"\n"
                       "  [ \"$a\" = \"$t\" ] && { printf '%s FOUND %s %s %s\\n' \"$t\" \"$p\" \"$q\" \"$d\"; exit 0; }\n"
                       "done\n"
                       "exit 0\n")
            .arg(shell_single_quote(QString::fromLatin1(token)), shell_single_quote(folder), shell_single_quote(prefix), any));
}

QString detached_stop_command(qint64 pid)
{
    return bash_from_any_login_shell(QStringLiteral("p=%1\n"
                                  "kill -TERM -- -\"$p\" 2>/dev/null || exit 0\n"
                                  "for i in 1 2 3 4 5; do kill -0 -- -\"$p\" 2>/dev/null || exit 0; sleep 1; done\n"
                                  "kill -KILL -- -\"$p\" 2>/dev/null\n"
                                  "exit 0\n")
                       .arg(pid));
}

QString detached_removal_command(const QString &remoteScript, const QString &folder)
{
    QString command = QStringLiteral("rm -f -- %1\n").arg(shell_single_quote(remoteScript));
    // The folder is the device's word, taken only when it is one that the
    // template makes: what the run made in it goes, however far it got.
    if (is_private_folder_of(remoteScript, folder))
        command += QStringLiteral("rm -rf -- %1\n").arg(shell_single_quote(folder));
    return command;
}
