#pragma once

// Following a script that runs detached from the session (remote/DetachedScript.h):
// its output, its end, and the link's loss told apart from the script's.

#include "ssh/LibsshHandles.h"
#include "ssh/RemoteCommand.h"
#include "ssh/SshError.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// The link went while following a detached script: worth logging in again.
class LinkLost : public SshError
{
public:
    using SshError::SshError;
};

// What following a detached script came to.
// Silent: the script wrote nothing for as long as it may.
enum class FollowEnd { Ended, StopAsked, TimedOut, Silent, Gone };

// What the followers of one script have learnt of it, kept from one to the
// next that takes over.
struct FollowState
{
    QString remote;          // the script on the device
    QByteArray token;        // the run's, on every line of its followers
    QString folder;          // the run's folder on the device, once the follower said it
    qint64 pid = 0;          // the script's process group, once the follower said it
    qint64 follower_pid = 0; // the first follower's process, said with it
    bool ended = false;
    // Valid once ended.
    qint64 spool_size = 0;
    std::optional<int> exit_status;
    bool cut = false;        // the spool could not take all of the output
    QByteArray status_word;  // without an exit status, what the follower said instead
    std::optional<int> tee_status; // how the program that fills the spool ended, when told
    QStringList removal;     // what rm said when the script could not be removed
    QString failure;         // why the follower could not start the script
    qint64 silence_ms = 0;   // how long the script may go without output; 0: no bound
    // Told once, as soon as both the run's folder and its process group are
    // known, so that the run can be found again should this client end.
    std::function<void(const FollowState &)> placed;
    bool placed_told = false;
    // The follower is not told that all is here: the run's folder stays
    // until the client has written the output down and says DONE itself.
    bool hold_done = false;
};

// Runs a follower (remote/DetachedScript.h), gives it `input`, and takes the
// script's output into `sink` until the script has ended and every byte of
// its spool has arrived. Link trouble of any kind, silence longer than the
// sink allows included, is LinkLost. The script gets until `ends_by`, then
// the follow is TimedOut; output that pauses longer than state.silence_ms,
// counted afresh by each follower, makes it Silent. Once all is here the
// follower is let go, and its channel handed to `finishing`: the follower
// still removes its files, and ends after that; closing the channel before
// could lose the word that lets it.
FollowEnd follow_script(ssh_session session, const QString &host, const QString &command, const QByteArray &input,
                        OutputSink &sink, FollowState &state, qint64 keepalive_ms, const QDeadlineTimer &ends_by,
                        const std::atomic<bool> &stop, ChannelPtr ready, std::vector<ChannelPtr> &finishing);
