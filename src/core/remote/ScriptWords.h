#pragma once

#include <QByteArray>
#include <QString>

// How a script's arguments reach it without standing in any command line but
// its own: the device's process list shows every command line to every user,
// and the arguments hold the archive password. The words go as the first line
// of the command's standard input; the login shell reads and parses them just
// as it would parse them on its command line ("bash <script> <args>"), so the
// script gets the same $1, $2 ...
//
// A run is also told apart from what the login shell says by itself (a
// ~/.bashrc or ~/.ssh/rc that prints, on either stream): every line of its
// own starts with a token of its own, fresh for each run, and its output
// starts after a marker that carries the token.

// 32 random hexadecimal digits.
QByteArray new_run_token();

// `args` as the one line, line feed included, that the words are read from:
// a backslash is written "\\" and a line feed "\n", as printf's %b reads them.
QByteArray script_words_line(const QString &args);

// Shell text for any POSIX login shell: reads that line from standard input
// and leaves the words' text in $a, not yet parsed.
QString reading_script_words();

// What stands on the error stream right before a run's output, and on the
// output stream right before what rm said about the script.
QByteArray output_marker(const QByteArray &token);
QByteArray removal_marker(const QByteArray &token);

// Runs the uploaded script attached to the session, with its standard output
// sent into its error stream, then removes it. The command's exit status is
// the script's.
QString attached_script_command(const QString &remoteScript, const QByteArray &token);
