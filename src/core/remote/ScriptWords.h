#pragma once

#include <QByteArray>
#include <QString>

// How a script's arguments reach it without standing in any command line but
// its own: the device's process list shows every command line to every user,
// and the arguments hold the archive password. Their text goes on the
// command's standard input, ended by a NUL byte, and bash reads and parses it
// there just as it would parse it on its command line ("bash <script>
// <args>"), so the script gets the same $1, $2 ... Bash does so with the
// locale set to C, in which every byte is a character of its own: in GBK,
// GB18030 or Big5 a byte 0x5C (a backslash) or 0x60 (a backquote) may be the
// second half of a character, and the login's locale would have the parsing
// take a quoting apart that the words' writer meant. The login's locale is
// back before the script starts. The command's text itself is ASCII but for
// the script's path, which stands in single quotes.
//
// What the login shell parses is POSIX sh alone, whatever shell it is (dash,
// zsh, mksh, busybox ash, bash): the bash text travels as one single-quoted
// word that only bash reads.
//
// A run is also told apart from what the login shell says by itself (a
// ~/.bashrc or ~/.ssh/rc that prints, on either stream): every line of its
// own starts with a token of its own, fresh for each run, and its output
// starts after a marker that carries the token.

// 32 random hexadecimal digits.
QByteArray new_run_token();

// `args` as the command's input: their UTF-8 bytes and a NUL byte after them.
// A NUL inside is dropped, as no shell word can hold one.
QByteArray script_words_input(const QString &args);

// Bash text that reads that input, parses it with the locale set to C, puts
// the words in $1, $2 ... and restores the locale. Ends the shell when the
// input has no words or they cannot be parsed.
QString reading_script_words();

// Shell text for any POSIX login shell that runs the bash text `program`:
// in the login shell itself when it is bash, which spares starting one more,
// else in a bash it starts, which takes over the login shell's level of
// nested shells (SHLVL), so that the script gets the level that it would
// get from that shell. `program` starts with no positional parameters.
QString bash_from_any_login_shell(const QString &program);

// The path by which bash is given the script: one that begins with "-" (an
// empty upload folder and a file named "-x.sh") gets "./" before it, so that
// it is a file and never taken for options.
QString runnable_path(const QString &remoteScript);

// What stands on the error stream right before a run's output, and on the
// output stream right before what rm said about the script.
QByteArray output_marker(const QByteArray &token);
QByteArray removal_marker(const QByteArray &token);

// Runs the uploaded script attached to the session, with its standard output
// sent into its error stream, then removes it. The command's exit status is
// the script's.
QString attached_script_command(const QString &remoteScript, const QByteArray &token);
