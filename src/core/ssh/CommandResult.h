#pragma once

#include <QString>

#include <optional>

// The outcome of one remote command. `out` is what the command wrote to its
// standard-error stream (for a script run: everything, as the script's
// standard output is sent there too), decoded as UTF-8 and trimmed; `err`
// stays empty.
struct CommandResult
{
    QString out;
    QString err;
    // The script's own exit status, when the device told it (a script killed
    // by a signal gives 128 + the signal's number, as a shell shows it).
    std::optional<int> exit_status {};
    // How often the link went during the script and its output was taken up
    // again after a new login.
    int resumes = 0;
};
