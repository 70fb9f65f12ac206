#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One line of a follower's standard output (remote/DetachedScript.h). A line
// without the run's token (Other) is the login shell's own, or, between RM
// and END, what rm said; one with the token that says nothing known is Unknown.
struct FollowerLine {
    enum class Kind { Other, Unknown, Folder, Failed, Pid, Heartbeat, RemovalSays, End, Gone };
    Kind kind = Kind::Other;
    qint64 number = 0;               // Pid: the script's process group; End: the spool's size
    qint64 follower = 0;             // Pid: the follower's own process
    std::optional<int> exit_status;  // End: the script's
    bool cut = false;                // End: the spool could not take all of the output
    // End: what stood for the exit status when there was none ("none": no
    // status was written; "empty": its file is empty), at most 64 bytes.
    QByteArray status_word;
    std::optional<int> tee_status;   // End: how the program that fills the spool ended
    QString text;                    // Folder, Failed; Other: the whole line
};
FollowerLine parse_follower_line(const QByteArray &line, const QByteArray &token);
