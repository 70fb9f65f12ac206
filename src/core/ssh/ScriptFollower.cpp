#include "ssh/ScriptFollower.h"

#include "remote/DetachedScript.h"
#include "remote/FollowerLine.h"
#include "remote/ScriptWords.h"
#include "ssh/LibsshError.h"

#include <QByteArray>

namespace {

// A line the login shell prints without an end is not kept for ever: past
// this much only its end is, where a line of the follower's may have begun.
constexpr int kLongestLine = 64 * 1024;
constexpr int kKeptOfALongLine = 8 * 1024;
// What rm says, at most.
constexpr int kRemovalLines = 16;
// A stop waits this long for the script's process group to be known, which
// comes within a round trip of the start: before that there is nothing to
// stop it by.
constexpr int kStopWaitsForPidMs = 10000;

} // namespace

FollowEnd follow_script(ssh_session session, const QString &host, const QString &command, const QByteArray &input,
                        OutputSink &sink, FollowState &state, qint64 keepalive_ms, const QDeadlineTimer &ends_by,
                        const std::atomic<bool> &stop, ChannelPtr ready, std::vector<ChannelPtr> &finishing)
{
    const auto lost = [&](const QString &what) -> LinkLost {
        return LinkLost(QStringLiteral("%1 on %2: %3").arg(what, host, error_of(session)));
    };
    if (!ssh_is_connected(session))
        throw lost(QStringLiteral("Not connected"));
    sink.control = true;
    // Each follower's part of the output starts after its own marker.
    sink.output_start = StreamStart(output_marker(state.token));
    const auto failure = [&](StartStep step) {
        QString what;
        switch (step) {
        case StartStep::Create:
        case StartStep::Watch:
            what = QStringLiteral("Cannot create a channel");
            break;
        case StartStep::Open:
            what = QStringLiteral("Cannot open a channel");
            break;
        case StartStep::Start:
            what = QStringLiteral("Cannot start a command");
            break;
        }
        return std::make_exception_ptr(lost(what));
    };
    StartingCommand start(session, std::move(ready), sink, command, failure);
    ssh_channel channel = start.channel();
    if (!input.isEmpty() && ssh_channel_write(channel, input.constData(), uint32_t(input.size())) != input.size())
        throw lost(QStringLiteral("Cannot write to a command"));

    Keepalive keepalive(session, keepalive_ms);
    sink.heard();
    // The script's own silence: only its output counts, not the follower's
    // signs of life. A follower that takes over after a lost link first
    // brings what came meanwhile, so it counts afresh.
    const bool silenceBound = state.silence_ms > 0;
    QDeadlineTimer quiet_by = silenceBound ? QDeadlineTimer(state.silence_ms) : QDeadlineTimer(QDeadlineTimer::Forever);
    qint64 heard = sink.stderr_bytes;
    QByteArray lines;
    bool removalSays = false;
    std::optional<QDeadlineTimer> stopBound;
    std::vector<char> buffer(4096);
    for (;;) {
        // Once the end is known, only the last bytes are awaited: the wait
        // ends on standard output only, so it is cut short, the more the
        // fewer bytes are still to come.
        const int slice = !state.ended ? 1000 : state.spool_size - sink.stderr_bytes > (1 << 20) ? 20 : 1;
        const int rc = ssh_channel_poll_timeout(channel, slice, 0);
        if (sink.failure)
            std::rethrow_exception(sink.failure);
        start.settle();
        for (;;) {
            const int n = ssh_channel_read_nonblocking(channel, buffer.data(), uint32_t(buffer.size()), 0);
            if (n <= 0)
                break;
            lines.append(buffer.data(), n);
        }
        for (int at = lines.indexOf('\n'); at >= 0; at = lines.indexOf('\n')) {
            const FollowerLine line = parse_follower_line(lines.left(at), state.token);
            lines.remove(0, at + 1);
            switch (line.kind) {
            case FollowerLine::Kind::Folder:
                if (is_private_folder_of(state.remote, line.text))
                    state.folder = line.text;
                break;
            case FollowerLine::Kind::Failed:
                state.failure = line.text.left(1024);
                break;
            case FollowerLine::Kind::RemovalSays:
                // A follower that takes over says it all again.
                removalSays = true;
                state.removal.clear();
                break;
            case FollowerLine::Kind::Other:
                if (removalSays && !line.text.isEmpty() && state.removal.size() < kRemovalLines)
                    state.removal << line.text.left(1024);
                break;
            case FollowerLine::Kind::Pid:
                state.pid = line.number;
                state.follower_pid = line.follower;
                break;
            case FollowerLine::Kind::End:
                removalSays = false;
                state.ended = true;
                state.spool_size = line.number;
                state.exit_status = line.exit_status;
                state.cut = line.cut;
                state.status_word = line.status_word;
                state.tee_status = line.tee_status;
                break;
            case FollowerLine::Kind::Gone:
                return FollowEnd::Gone;
            case FollowerLine::Kind::Heartbeat:
            case FollowerLine::Kind::Unknown:
                break;
            }
        }
        if (!state.placed_told && state.pid > 0 && !state.folder.isEmpty()) {
            state.placed_told = true;
            if (state.placed)
                state.placed(state);
        }
        if (lines.size() > kLongestLine)
            lines = lines.right(kKeptOfALongLine);
        if (state.ended && sink.stderr_bytes >= state.spool_size) {
            // The follower waits for this before it goes.
            if (!state.hold_done) {
                ssh_channel_write(channel, "DONE\n", 5);
                ssh_channel_send_eof(channel);
            }
            finishing.push_back(start.release());
            return FollowEnd::Ended;
        }
        if (stop.load()) {
            if (!stopBound)
                stopBound = QDeadlineTimer(kStopWaitsForPidMs);
            if (state.pid > 0 || state.ended || stopBound->hasExpired())
                return FollowEnd::StopAsked;
        }
        if (ends_by.hasExpired())
            return FollowEnd::TimedOut;
        if (silenceBound && sink.stderr_bytes != heard) {
            heard = sink.stderr_bytes;
            quiet_by.setRemainingTime(state.silence_ms);
        }
        if (!state.ended && quiet_by.hasExpired())
            return FollowEnd::Silent;
        if (rc == SSH_ERROR || !ssh_is_connected(session))
            throw lost(QStringLiteral("The connection broke during a script"));
        if (rc == SSH_EOF || ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) {
            // A follower that could not make the run's folder has ended the
            // script it had started meanwhile.
            if (state.pid == 0 || !state.failure.isEmpty()) {
                QString why = state.failure;
                if (why.isEmpty())
                    why = QString::fromUtf8(sink.output_start.held()).trimmed();
                if (why.isEmpty())
                    why = QStringLiteral("the command ended before it said anything");
                throw SshError(QStringLiteral("The script could not be started on %1: %2").arg(host, why));
            }
            // The follower went before the end; another one takes over.
            throw LinkLost(QStringLiteral("The output of a script on %1 stopped short").arg(host));
        }
        if (sink.silence_deadline.hasExpired())
            throw LinkLost(QStringLiteral("%1 gave no sign of life for %2 seconds").arg(host).arg(sink.silence_ms / 1000));
        keepalive.tick();
    }
}
