#pragma once

// What Console.cpp shares between the systems and what each system's console
// file gives it. For the platform layer's own files only.

#include <QString>

// Sets the flag stop_requested() reads and counts the request; safe in a
// signal handler. `interrupt`: Ctrl+C or Ctrl+Break, which a person at the
// console gives, and may give again.
void request_stop(bool interrupt = false);

// Writes `text` as UTF-16 when standard output is a Windows console window
// and returns true; false when it is not one, which it never is elsewhere.
bool write_console(const QString &text);
