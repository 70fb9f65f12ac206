#include "ssh/ScriptFollower.h"

#include "remote/DetachedScript.h"
#include "ssh/LibsshError.h"

#include <QByteArray>

FollowEnd follow_script(ssh_session session, const QString &host, const QString &command, OutputSink &sink,
                        FollowState &state, qint64 keepalive_ms, const QDeadlineTimer &ends_by,
                        const std::atomic<bool> &stop, ChannelPtr ready, std::vector<ChannelPtr> &finishing)
{
    const auto lost = [&](const QString &what) -> LinkLost {
        return LinkLost(QStringLiteral("%1 on %2: %3").arg(what, host, error_of(session)));
    };
    if (!ssh_is_connected(session))
        throw lost(QStringLiteral("Not connected"));
    sink.control = true;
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

    Keepalive keepalive(session, keepalive_ms);
    sink.heard();
    // The script's own silence: only its output counts, not the follower's
    // signs of life. A follower that takes over after a lost link first
    // brings what came meanwhile, so it counts afresh.
    const bool silenceBound = state.silence_ms > 0;
    QDeadlineTimer quiet_by = silenceBound ? QDeadlineTimer(state.silence_ms) : QDeadlineTimer(QDeadlineTimer::Forever);
    qint64 heard = sink.stderr_bytes;
    QByteArray lines;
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
            const FollowerLine line = parse_follower_line(lines.left(at));
            lines.remove(0, at + 1);
            switch (line.kind) {
            case FollowerLine::Kind::Spool:
                state.spool = line.text;
                break;
            case FollowerLine::Kind::Removal:
                state.removal << line.text;
                break;
            case FollowerLine::Kind::Pid:
                state.pid = line.number;
                break;
            case FollowerLine::Kind::End:
                state.ended = true;
                state.spool_size = line.number;
                break;
            case FollowerLine::Kind::Gone:
                return FollowEnd::Gone;
            case FollowerLine::Kind::Heartbeat:
            case FollowerLine::Kind::Unknown:
                break;
            }
        }
        if (state.ended && sink.stderr_bytes >= state.spool_size) {
            // The follower waits for this before it goes.
            ssh_channel_write(channel, "DONE\n", 5);
            ssh_channel_send_eof(channel);
            finishing.push_back(start.release());
            return FollowEnd::Ended;
        }
        if (stop.load())
            return FollowEnd::StopAsked;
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
            if (state.pid == 0)
                throw SshError(QStringLiteral("The script could not be started on %1: %2")
                                   .arg(host, sink.finish()));
            // The follower went before the end; another one takes over.
            throw LinkLost(QStringLiteral("The output of a script on %1 stopped short").arg(host));
        }
        if (sink.silence_deadline.hasExpired())
            throw LinkLost(QStringLiteral("%1 gave no sign of life for %2 seconds").arg(host).arg(sink.silence_ms / 1000));
        keepalive.tick();
    }
}
