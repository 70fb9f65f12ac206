#pragma once

// A script run that survives the loss of the link: started detached on the
// device, followed, and followed again after each new login. Its followers,
// once let go, still clear the run's files on the device.

#include "ssh/CommandResult.h"
#include "ssh/RunPlace.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Reconnect;
struct CommandLimits;
struct ConnectionSettings;
struct SessionHandles;
struct FollowState;

class DetachedRun
{
public:
    using Chunks = std::function<void(const QByteArray &chunk)>;

    // Runs on the connection's login in `handles`, which `reconnect` replaces
    // when the link went. `observer` is told of the error stream as it comes;
    // `stop` asks for the script to be ended on the device.
    DetachedRun(const ConnectionSettings &settings, std::unique_ptr<SessionHandles> &handles, Reconnect &reconnect,
                const std::atomic<bool> &stop, const Chunks &observer);
    DetachedRun(const DetachedRun &) = delete;
    DetachedRun &operator=(const DetachedRun &) = delete;

    // Runs the script uploaded at `remote` with `args` within `limits`, once
    // logged in, its output gathered, or handed to `take` as it comes. What rm said when the
    // script could not be removed goes to `removal`, also when the output was
    // cut (OutputCut). A stop, a bound passed, a link that did not come back
    // in time each fail the call, with nothing of the run left on the device
    // when the link allows.
    // `token` is the run's (remote/ScriptWords.h); the handles' ready channel
    // may have startCommand() for it under way already.
    CommandResult run(const QString &remote, const QByteArray &token, const QString &args,
                      const CommandLimits &limits, const Chunks *take, QString &removal);
    // Follows again a run that an earlier client started and left, from the
    // first byte of its spool, as run() follows its own: a script that has
    // ended meanwhile gives its whole output and exit status, and the run's
    // folder goes once they are here.
    CommandResult followAgain(const RunPlace &place, const CommandLimits &limits, const Chunks *take,
                              QString &removal);
    // Where the run of the script at `remote` with `token` is, when a client
    // ended before its follower said it; nothing when it never started.
    std::optional<RunPlace> findLeftRun(const QString &remote, const QByteArray &token);
    // Removes the folder of a run an earlier client left after its script
    // ended, and the script, as far as the link allows.
    void removeLeftRun(const RunPlace &place);
    // Ends a run an earlier client left, as Stop does, and removes its
    // folder and script, as far as the link allows.
    void endLeftRun(const RunPlace &place);
    // Told where each script started from now on runs, once its follower has said it.
    void setPlaceObserver(std::function<void(const RunPlace &)> observer) { _placed = std::move(observer); }
    // The command that starts the script detached.
    QString startCommand(const QString &remote, const QByteArray &token) const;
    // Tells the follower of the last script, kept waiting while a place
    // observer is set, that its output is written down: it then removes the
    // run's folder. Nothing when none waits.
    void releaseHeld();
    // Waits, up to `bound_ms`, for the followers let go to end.
    void letFollowersEnd(int bound_ms);

private:
    // Forgets the followers let go that have ended since.
    void dropEndedFollowers();
    CommandResult follow(FollowState &state, QString command, QByteArray input, const CommandLimits &limits,
                         const Chunks *take, QString &removal);
    void endOnDevice(const FollowState &state);

    const ConnectionSettings &_settings;
    std::unique_ptr<SessionHandles> &_handles;
    Reconnect &_reconnect;
    const std::atomic<bool> &_stop;
    const Chunks &_observer;
    std::function<void(const RunPlace &)> _placed;
};
