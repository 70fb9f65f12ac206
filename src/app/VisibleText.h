#pragma once

#include <QString>

// Text that comes from outside the program (a device, a file, a folder's name,
// the command line) made fit for one line of a terminal, a file or a pipe:
// every character that would end the line, move the cursor, start an escape
// sequence or turn the text around is shown by its code, "\x1b" (C0 controls,
// DEL and C1 controls) or "\u202e" (line and paragraph separators and the
// bidirectional controls). A backslash is doubled only where it would
// otherwise read as the start of such a code or of a doubled backslash, so
// Windows paths stay as they are written.
QString visible_text(const QString &text);
