#pragma once

#include <QString>

// The outcome of one remote command. `out` is what the command wrote to its
// standard-error stream (for a script run: everything, as the script's
// standard output is sent there too), decoded as UTF-8 and trimmed; `err`
// stays empty.
struct CommandResult
{
    QString out;
    QString err;
};
