#include "remote/ScriptWords.h"

#include "remote/ShellQuote.h"

#include <QRandomGenerator>

QByteArray new_run_token()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

QByteArray script_words_line(const QString &args)
{
    QByteArray line = args.toUtf8();
    line.replace('\\', "\\\\");
    line.replace('\n', "\\n");
    return line + '\n';
}

QString reading_script_words()
{
    // Bash decodes without a subshell; a shell without printf -v keeps a
    // line feed at the end from being cut off by the command substitution.
    return QStringLiteral(
        "IFS= read -r a || :\n"
        "if [ -n \"$BASH_VERSION\" ]; then printf -v a %b \"$a\"; else a=$(printf '%b.' \"$a\"); a=${a%.}; fi\n");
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
    const QString quoted = shell_single_quote(remoteScript);
    const QString tag = QString::fromLatin1(token);
    return reading_script_words()
        + QStringLiteral("echo '%1 OUTPUT' >&2\n"
                         "eval \"set -- $a\" || exit\n"
                         "1>&2 bash %2 \"$@\"\n"
                         "x=$?\n"
                         "echo '%1 RM'\n"
                         "rm -f -- %2 2>&1\n"
                         "exit \"$x\"\n")
              .arg(tag, quoted);
}
