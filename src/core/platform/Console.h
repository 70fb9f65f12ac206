#pragma once

// The console of the batch program: its standard output, and the signals that
// ask it to stop.

#include <QString>

// Whether standard output is a terminal (a console window on Windows) rather
// than a file or a pipe.
bool stdout_is_terminal();

// Writes `text` to standard output at once. A Windows console gets UTF-16, so
// that Chinese shows whatever its code page; files, pipes and every Linux
// terminal get UTF-8.
void write_stdout(const QString &text);

// From now on SIGINT and SIGTERM (on Windows the console's Ctrl+C, Ctrl+Break,
// close, log-off and shut-down events) only set the flag stop_requested()
// reads, so that the program can end its work before it exits. A broken pipe
// or connection no longer ends the process either.
void install_stop_request_handlers();
bool stop_requested();
// How many stop requests have come so far.
int stop_requests();
// Whether the first of them was an interrupt (SIGINT, Ctrl+C, Ctrl+Break)
// rather than a request to end (SIGTERM, the console closed, log-off,
// shut-down), which a service manager or the system gives once.
bool stop_was_interrupt();
