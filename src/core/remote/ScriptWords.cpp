#include "remote/ScriptWords.h"

#include "remote/ShellQuote.h"

#include <QRandomGenerator>

QByteArray new_run_token()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

QByteArray script_words_input(const QString &args)
{
    QByteArray input = args.toUtf8();
    input.replace('\0', QByteArray());
    return input + '\0';
}

QString reading_script_words()
{
    // Bash reads a pipe a byte at a time, so nothing after the NUL is taken
    // from whoever reads the input next. LC_ALL keeps what it was, unset
    // included, and whether the environment has it.
    return QStringLiteral("o=${LC_ALL-}; u=${LC_ALL+x}; LC_ALL=C\n"
                          "IFS= read -r -d '' a || exit\n"
                          "eval \"set -- $a\" || exit\n"
                          "if [ -n \"$u\" ]; then LC_ALL=$o; else unset LC_ALL; fi\n"
                          "unset a o u\n");
}

QString bash_from_any_login_shell(const QString &program)
{
    // zsh parses the whole of its text before it runs any, so the bash text
    // must not stand in it as text. A bash started here has counted itself
    // one level deeper; the login shell's level, or that it had none, comes
    // after "shlvl".
    const QString levelled = QStringLiteral(
                                 "unset p\n"
                                 "if [ \"${1-}\" = shlvl ]; then if [ \"$#\" -gt 1 ]; then SHLVL=$2; "
                                 "else unset SHLVL; fi; fi\n"
                                 "set --\n")
        + program;
    return QStringLiteral("p=") + shell_single_quote(levelled)
        + QStringLiteral("\n"
                         "case ${BASH_VERSION-} in '') exec bash -c \"$p\" bash shlvl ${SHLVL+\"$SHLVL\"} ;; esac\n"
                         "eval \"$p\"\n");
}

QString runnable_path(const QString &remoteScript)
{
    return remoteScript.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + remoteScript : remoteScript;
}

QByteArray output_marker(const QByteArray &token)
{
    return token + " OUTPUT\n";
}

QByteArray removal_marker(const QByteArray &token)
{
    return token + " RM\n";
}

QString attached_script_command(const QString &remoteScript, const QByteArray &token)
{
    // The marker comes before the words are parsed: whatever the parsing
    // says (a command substitution among them) is the run's output, as it
    // was when the words stood on the command line. Quoted: a script of the
    // user's own choosing may have a blank or a shell character in its name.
    // Only rm writes to standard output, after the marker, and rm -f is
    // silent when it works: whatever it says is why it did not.
    const QString quoted = shell_single_quote(runnable_path(remoteScript));
    const QString tag = QString::fromLatin1(token);
    return bash_from_any_login_shell(QStringLiteral("echo '%1 OUTPUT' >&2\n").arg(tag) + reading_script_words()
                                     + QStringLiteral("1>&2 bash %2 \"$@\"\n"
                                                      "x=$?\n"
                                                      "echo '%1 RM'\n"
                                                      "rm -f -- %2 2>&1\n"
                                                      "exit \"$x\"\n")
                                           .arg(tag, quoted));
}
