#include "ssh/DetachedRun.h"

#include "remote/DetachedScript.h"
#include "remote/ScriptWords.h"
#include "ssh/ConnectionSettings.h"
#include "ssh/Reconnect.h"
#include "ssh/RemoteCommand.h"
#include "ssh/ScriptFollower.h"
#include "ssh/SessionHandles.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

// Where the script's output goes on the device, for the user to find it.
QString spool_of(const FollowState &state)
{
    if (!state.folder.isEmpty())
        return spool_in(state.folder);
    // Not told yet: one of the folders the template makes.
    return spool_in(private_folder_template(state.remote).replace(QStringLiteral("XXXXXXXXXX"), QStringLiteral("*")));
}

// Why the spool holds less than the script wrote. tee ends with 1 when a
// write failed, which on a spool is a full disk; past 128 a signal ended it,
// and the disk may have had room to spare.
QString cut_reason(const FollowState &state)
{
    const int tee = state.tee_status.value_or(1);
    if (tee > 128)
        return QStringLiteral("the program that keeps the output on the device (tee) was killed by signal %1; "
                              "the output was cut at %2 bytes")
            .arg(tee - 128)
            .arg(state.spool_size);
    if (tee == 1)
        return QStringLiteral("the device's upload folder is full; the output was cut at %1 bytes")
            .arg(state.spool_size);
    return QStringLiteral("the program that keeps the output on the device (tee) ended with status %1; "
                          "the output was cut at %2 bytes")
        .arg(tee)
        .arg(state.spool_size);
}

// What the device showed of a run whose exit status it does not have.
QString lost_status_reason(const FollowState &state)
{
    QString found;
    if (state.status_word == "empty")
        found = QStringLiteral("%1/status, where it is written, is empty").arg(state.folder);
    else if (state.status_word == "none" || state.status_word == "-")
        found = QStringLiteral("%1 holds none, and neither the script's process group %2 nor its follower "
                               "(process %3) is running any more")
                    .arg(state.folder)
                    .arg(state.pid)
                    .arg(state.follower_pid);
    else
        found = QStringLiteral("the device gave \"%1\" for it").arg(QString::fromLatin1(state.status_word));
    return QStringLiteral("the script's exit status was lost: %1").arg(found);
}

} // namespace

DetachedRun::DetachedRun(const ConnectionSettings &settings, std::unique_ptr<SessionHandles> &handles,
                         Reconnect &reconnect, const std::atomic<bool> &stop, const Chunks &observer)
    : _settings(settings), _handles(handles), _reconnect(reconnect), _stop(stop), _observer(observer)
{
}

void DetachedRun::dropEndedFollowers()
{
    auto &finishing = _handles->finishing;
    finishing.erase(std::remove_if(finishing.begin(), finishing.end(),
                                   [](const ChannelPtr &c) {
                                       return ssh_channel_is_eof(c.get()) || ssh_channel_is_closed(c.get());
                                   }),
                    finishing.end());
    // One that hangs is given up on rather than kept for ever.
    if (finishing.size() > 8)
        finishing.erase(finishing.begin());
}

QString DetachedRun::startCommand(const QString &remote, const QByteArray &token) const
{
    return detached_start_command(remote, token, std::max(1, _settings.link.heartbeat_seconds));
}

CommandResult DetachedRun::run(const QString &remote, const QByteArray &token, const QString &args,
                               const CommandLimits &limits, const Chunks *take, QString &removal)
{
    FollowState state;
    state.remote = remote;
    state.token = token;
    if (_stop.load()) {
        // Stopped before it started: only the uploaded script is there, and
        // a run started with the upload goes without its words.
        _handles->ready.reset();
        endOnDevice(state);
        throw ScriptStopped(QStringLiteral("%1 was stopped on %2").arg(remote, _settings.host));
    }
    releaseHeld();
    dropEndedFollowers();
    // The token is written down before the script can start: a client that
    // ends before the follower says where it runs still finds the run.
    if (_placed)
        _placed(RunPlace{remote, token, QString(), 0, 0});
    // The words go on the follower's input, where no process listing shows
    // them; a follower that takes over needs none of them.
    return follow(state, startCommand(remote, token), script_words_input(args), limits, take, removal);
}

CommandResult DetachedRun::followAgain(const RunPlace &place, const CommandLimits &limits, const Chunks *take,
                                       QString &removal)
{
    // The follower removes the folder it follows once all is here: only a
    // run's own folder is followed, whatever the journal says.
    if (!is_private_folder_of(place.remote, place.folder) || place.pid <= 0)
        throw SshError(QStringLiteral("%1 is not a run folder of %2 on %3; it is not followed")
                           .arg(place.folder, place.remote, _settings.host));
    FollowState state;
    state.remote = place.remote;
    state.token = place.token;
    state.folder = place.folder;
    state.pid = place.pid;
    state.follower_pid = place.follower_pid;
    // Where it is is known already: nothing new to tell.
    state.placed_told = true;
    if (_stop.load()) {
        endOnDevice(state);
        throw ScriptStopped(QStringLiteral("%1 was stopped on %2").arg(place.remote, _settings.host));
    }
    releaseHeld();
    dropEndedFollowers();
    _handles->ready.reset();
    // From the spool's first byte: the output of a run taken up again is
    // the whole of it, as if it had been followed all along.
    const QString command = detached_follow_command(place.remote, place.folder, place.token, 0, place.pid,
                                                    place.follower_pid, std::max(1, _settings.link.heartbeat_seconds));
    return follow(state, command, QByteArray(), limits, take, removal);
}

std::optional<RunPlace> DetachedRun::findLeftRun(const QString &remote, const QByteArray &token)
{
    CommandOptions options;
    const QByteArray marker = token + " FOUND ";
    options.said_marker = marker;
    const CommandOutcome outcome =
        run_command(_handles->session.get(), _settings.host, detached_find_command(remote, token), {}, std::move(options));
    const QList<QByteArray> words = outcome.said.split('\n').value(0).split(' ');
    if (words.size() < 3)
        return std::nullopt;
    RunPlace place;
    place.remote = remote;
    place.token = token;
    place.pid = words.at(0).toLongLong();
    place.follower_pid = words.at(1).toLongLong();
    place.folder = QString::fromUtf8(outcome.said.split('\n').value(0).split(' ').mid(2).join(' '));
    if (place.pid <= 0 || !is_private_folder_of(remote, place.folder))
        return std::nullopt;
    return place;
}

void DetachedRun::removeLeftRun(const RunPlace &place)
{
    if (!is_private_folder_of(place.remote, place.folder))
        return;
    try {
        run_command(_handles->session.get(), _settings.host, detached_removal_command(place.remote, place.folder), {});
    } catch (const SshError &) {
    }
}

void DetachedRun::endLeftRun(const RunPlace &place)
{
    if (!is_private_folder_of(place.remote, place.folder) || place.pid <= 0)
        return;
    FollowState state;
    state.remote = place.remote;
    state.folder = place.folder;
    state.pid = place.pid;
    endOnDevice(state);
}

void DetachedRun::endOnDevice(const FollowState &state)
{
    // Ends the script's process group and removes what the run made, as far
    // as the link allows.
    const QString &host = _settings.host;
    try {
        if (state.pid > 0)
            run_command(_handles->session.get(), host, detached_stop_command(state.pid), {});
        run_command(_handles->session.get(), host, detached_removal_command(state.remote, state.folder), {});
    } catch (const SshError &) {
    }
}

CommandResult DetachedRun::follow(FollowState &state, QString command, QByteArray input, const CommandLimits &limits,
                                  const Chunks *take, QString &removal)
{
    const QString &host = _settings.host;
    const QString &remote = state.remote;
    const LinkSettings &link = _settings.link;
    // Silence this long from a follower means the link is gone.
    OutputSink sink(_observer, qint64(std::max(1, link.dead_after_seconds)) * 1000);
    sink.take = take;
    state.silence_ms = limits.silence_ms;
    // A run written down as it goes keeps its folder until what came of it
    // is written down too: a client that ends meanwhile finds it whole.
    state.hold_done = bool(_placed);
    state.placed = [this](const FollowState &known) {
        if (_placed)
            _placed(RunPlace{known.remote, known.token, known.folder, known.pid, known.follower_pid});
    };
    const int heartbeat = std::max(1, link.heartbeat_seconds);
    const QDeadlineTimer ends_by = limits.ends_by();
    const auto endOnDevice = [&] { this->endOnDevice(state); };
    // The boot the script started in: one the device has left took the script with it.
    const QByteArray bootId = _handles->boot_id;
    int resumes = 0;
    for (;;) {
        FollowEnd end = FollowEnd::Ended;
        try {
            end = follow_script(_handles->session.get(), host, command, input, sink, state, limits.keepalive_ms,
                                ends_by, _stop, std::move(_handles->ready), _handles->finishing);
        } catch (const LinkLost &) {
            if (!_reconnect.within(QDeadlineTimer(qint64(link.reconnect_seconds) * 1000))) {
                throw ScriptLost(QStringLiteral("The connection to %1 was lost during %2 and did not come back "
                                                "within %3 seconds")
                                     .arg(host, remote)
                                     .arg(link.reconnect_seconds),
                                 spool_of(state));
            }
            if (!bootId.isEmpty() && !_handles->boot_id.isEmpty() && _handles->boot_id != bootId) {
                // Its process numbers may be others' now: nothing is stopped
                // by them, only the run's files removed.
                try {
                    run_command(_handles->session.get(), host, detached_removal_command(remote, state.folder), {});
                } catch (const SshError &) {
                }
                throw SshError(QStringLiteral("the device restarted during the run"));
            }
            ++resumes;
            command = detached_follow_command(remote, state.folder, state.token, sink.stderr_bytes, state.pid,
                                              state.follower_pid, heartbeat);
            input.clear();
            continue;
        } catch (const SshError &) {
            // Whatever else ended the following, the link is still there:
            // nothing of the run is left behind on the device.
            endOnDevice();
            throw;
        }
        switch (end) {
        case FollowEnd::Ended:
            break;
        case FollowEnd::StopAsked:
            endOnDevice();
            throw ScriptStopped(QStringLiteral("%1 was stopped on %2").arg(remote, host));
        case FollowEnd::TimedOut:
            endOnDevice();
            throw ScriptTimedOut(QStringLiteral("A command on %1 did not end within %2 seconds; it was stopped")
                                     .arg(host)
                                     .arg(limits.time_limit_ms / 1000));
        case FollowEnd::Silent:
            endOnDevice();
            throw ScriptTimedOut(QStringLiteral("%1 on %2 wrote nothing for %3 seconds; it was stopped")
                                     .arg(remote, host)
                                     .arg(limits.silence_ms / 1000));
        case FollowEnd::Gone:
            endOnDevice();
            throw SshError(QStringLiteral("%1 on %2 ended without its output: the spool %3 is gone")
                               .arg(remote, host, spool_of(state)));
        }
        break;
    }

    if (state.hold_done && !_handles->finishing.empty()) {
        releaseHeld();
        _handles->held = std::move(_handles->finishing.back());
        _handles->finishing.pop_back();
    }
    removal = state.removal.join(QLatin1Char('\n'));
    CommandResult result{sink.finish(), QString(), state.exit_status, resumes};
    if (state.cut)
        throw OutputCut(cut_reason(state));
    // Output without its exit status is not a run that ended: a script killed
    // with its follower may have written any part of what it meant to.
    if (!state.exit_status)
        throw SshError(lost_status_reason(state));
    return result;
}

void DetachedRun::releaseHeld()
{
    if (!_handles || !_handles->held)
        return;
    ssh_channel channel = _handles->held.get();
    ssh_channel_write(channel, "DONE\n", 5);
    ssh_channel_send_eof(channel);
    _handles->finishing.push_back(std::move(_handles->held));
}

void DetachedRun::letFollowersEnd(int bound_ms)
{
    releaseHeld();
    // A follower let go still has its last word to take, and the device's
    // server drops what it has not passed on yet when the connection goes.
    const QDeadlineTimer bound(bound_ms);
    char unread[256];
    for (const ChannelPtr &channel : _handles->finishing) {
        while (!ssh_channel_is_eof(channel.get()) && !ssh_channel_is_closed(channel.get()) && !bound.hasExpired()) {
            if (ssh_channel_poll_timeout(channel.get(), int(bound.remainingTime()), 0) == SSH_ERROR)
                return;
            while (ssh_channel_read_nonblocking(channel.get(), unread, sizeof unread, 0) > 0) {
            }
        }
    }
}
