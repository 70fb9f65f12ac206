#include "ssh/RemoteCommand.h"

#include "ssh/LibsshError.h"
#include "ssh/SshError.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// The numbers of the signals SSH names (RFC 4254), as Linux has them: the
// device's numbers, whatever the client runs on.
int linux_signal_number(const char *name)
{
    static const struct { const char *name; int number; } kSignals[] = {
        {"HUP", 1}, {"INT", 2}, {"QUIT", 3}, {"ILL", 4}, {"ABRT", 6}, {"FPE", 8}, {"KILL", 9},
        {"USR1", 10}, {"SEGV", 11}, {"USR2", 12}, {"PIPE", 13}, {"ALRM", 14}, {"TERM", 15},
    };
    for (const auto &signal : kSignals) {
        if (name && std::strcmp(name, signal.name) == 0)
            return signal.number;
    }
    return 0;
}

bool is_ascii(const char *bytes, size_t len)
{
    unsigned char high = 0;
    for (size_t i = 0; i < len; ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return high < 0x80;
}

} // namespace

OutputSink::OutputSink(const std::function<void(const QByteArray &)> &observer, qint64 silence_ms)
    : observer(observer), state(QTextCodec::IgnoreHeader), silence_ms(silence_ms), silence_deadline(silence_ms)
{
}

int OutputSink::on_data(ssh_session, ssh_channel, void *data, uint32_t len, int is_stderr, void *userdata)
{
    auto *self = static_cast<OutputSink *>(userdata);
    self->heard();
    // A follower's lines stay in the channel's buffer, where they end the
    // wait for standard output at once and are read as lines.
    if (!is_stderr && self->control)
        return 0;
    const char *bytes = static_cast<const char *>(data);
    if (!is_stderr) {
        const int skipped = self->said_start.before(bytes, int(len));
        const uint32_t rest = len - uint32_t(skipped);
        if (uint32_t(self->stdout_kept.size()) < kKeptStdout)
            self->stdout_kept.append(bytes + skipped, int(std::min<uint32_t>(rest, kKeptStdout)));
        return int(len);
    }
    const int skipped = self->output_start.before(bytes, int(len));
    bytes += skipped;
    len -= uint32_t(skipped);
    if (len == 0)
        return skipped;
    self->stderr_bytes += len;
    if (!self->failure) {
        try {
            // Mostly plain ASCII: widened straight into the result,
            // without the codec's temporary string.
            if (self->take)
                (*self->take)(QByteArray::fromRawData(bytes, int(len)));
            else if (self->state.remainingChars == 0 && is_ascii(bytes, len))
                self->text.append(QLatin1String(bytes, int(len)));
            else
                self->text += self->codec->toUnicode(bytes, int(len), &self->state);
            if (self->observer)
                self->observer(QByteArray::fromRawData(bytes, int(len)));
        } catch (...) {
            self->failure = std::current_exception();
        }
    }
    return skipped + int(len);
}

void OutputSink::on_exit_status(ssh_session, ssh_channel, int status, void *userdata)
{
    static_cast<OutputSink *>(userdata)->exit_status = status;
}

void OutputSink::on_exit_signal(ssh_session, ssh_channel, const char *signal, int, const char *, const char *,
                                void *userdata)
{
    // As a shell shows a command that a signal ended; one without a number
    // is no status at all.
    const int number = linux_signal_number(signal);
    if (number > 0)
        static_cast<OutputSink *>(userdata)->exit_status = 128 + number;
}

QString OutputSink::finish()
{
    // A multi-byte sequence cut off by the end of the stream.
    if (state.remainingChars > 0)
        text += QChar(QChar::ReplacementCharacter);
    return std::move(text).trimmed();
}

CallbacksOnChannel::CallbacksOnChannel(ssh_channel channel, ssh_channel_callbacks callbacks)
    : _channel(channel), _callbacks(callbacks), _on(ssh_set_channel_callbacks(channel, callbacks) == SSH_OK)
{
}

CallbacksOnChannel::~CallbacksOnChannel()
{
    if (_on)
        ssh_remove_channel_callbacks(_channel, _callbacks);
}

Keepalive::Keepalive(ssh_session session, qint64 interval_ms)
    : _session(session), _interval_ms(interval_ms), _due(interval_ms)
{
}

void Keepalive::tick()
{
    if (_interval_ms <= 0 || !_due.hasExpired())
        return;
    ssh_send_ignore(_session, "");
    _due.setRemainingTime(_interval_ms);
}

ChannelPtr channel_on_its_way(ssh_session session)
{
    ChannelPtr channel(ssh_channel_new(session));
    if (!channel)
        return {};
    const WithoutWaiting nowait(session);
    if (ssh_channel_open_session(channel.get()) == SSH_ERROR)
        return {};
    return channel;
}

StartingCommand::StartingCommand(ssh_session session, ChannelPtr ready, OutputSink &sink, const QString &command,
                                 Failure failure)
    : _session(session), _failure(std::move(failure)), _command(command.toUtf8()),
      _channel(ready ? std::move(ready) : ChannelPtr(ssh_channel_new(session)))
{
    if (!_channel)
        fail(StartStep::Create);
    // A command started on it before (a script's run, while its upload
    // finished) may have spoken already: that comes first, in order, before
    // the callbacks take what follows. A follower's lines stay where they are.
    if (ssh_channel_is_open(_channel.get())) {
        char buffer[4096];
        for (const int is_stderr : {1, 0}) {
            if (!is_stderr && sink.control)
                continue;
            int n = 0;
            while ((n = ssh_channel_read_nonblocking(_channel.get(), buffer, sizeof buffer, is_stderr)) > 0)
                OutputSink::on_data(session, _channel.get(), buffer, uint32_t(n), is_stderr, &sink);
        }
    }
    _callbacks.userdata = &sink;
    _callbacks.channel_data_function = &OutputSink::on_data;
    _callbacks.channel_exit_status_function = &OutputSink::on_exit_status;
    _callbacks.channel_exit_signal_function = &OutputSink::on_exit_signal;
    ssh_callbacks_init(&_callbacks);
    _watched.emplace(_channel.get(), &_callbacks);
    if (!_watched->on())
        fail(StartStep::Watch);
    if (ssh_channel_open_session(_channel.get()) != SSH_OK)
        fail(StartStep::Open);
    settle();
}

void StartingCommand::fail(StartStep step) const
{
    std::rethrow_exception(_failure(step));
}

bool StartingCommand::settle()
{
    if (_started)
        return true;
    int rc = SSH_ERROR;
    {
        const WithoutWaiting nowait(_session);
        rc = ssh_channel_request_exec(_channel.get(), _command.constData());
    }
    if (rc == SSH_ERROR)
        fail(StartStep::Start);
    _started = rc == SSH_OK;
    return _started;
}

ChannelPtr StartingCommand::release()
{
    _watched.reset();
    return std::move(_channel);
}

void await_exit_status(ssh_session session, ssh_channel channel, const OutputSink &sink, int bound_ms)
{
    // Only what has come is looked at, now and then: the channel's streams
    // have ended, and waiting on them would return at once.
    const QDeadlineTimer bound(bound_ms);
    for (;;) {
        if (sink.exit_status || ssh_channel_is_closed(channel) || !ssh_is_connected(session))
            return;
        {
            const WithoutWaiting nowait(session);
            ssh_channel_get_exit_status(channel);
        }
        if (sink.exit_status || ssh_channel_is_closed(channel) || bound.hasExpired())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CommandOutcome run_command(ssh_session session, const QString &host, const QString &command,
                           const std::function<void(const QByteArray &)> &observer, CommandOptions options)
{
    const CommandLimits &limits = options.limits;
    const qint64 time_limit_ms = limits.time_limit_ms;
    Keepalive keepalive(session, limits.keepalive_ms);
    // A silence bound of the command's own, when it is the tighter one, ends
    // it as timed out rather than as failed.
    const bool ownSilence = limits.silence_ms > 0 && limits.silence_ms < kCommandTimeoutSeconds * 1000;
    OutputSink sink(observer, ownSilence ? limits.silence_ms : kCommandTimeoutSeconds * 1000);
    sink.take = options.take;
    sink.output_start = StreamStart(options.output_marker);
    sink.said_start = StreamStart(options.said_marker);
    const QDeadlineTimer ends_by = options.limits.ends_by();
    const auto failure = [session, &host](StartStep step) {
        QString what;
        switch (step) {
        case StartStep::Create:
            what = QStringLiteral("Cannot create a channel to %1: %2");
            break;
        case StartStep::Watch:
            what = QStringLiteral("Cannot watch a channel to %1: %2");
            break;
        case StartStep::Open:
            what = QStringLiteral("Cannot open a channel to %1: %2");
            break;
        case StartStep::Start:
            what = QStringLiteral("Cannot start a command on %1: %2");
            break;
        }
        return std::make_exception_ptr(SshError(what.arg(host, error_of(session))));
    };
    StartingCommand start(session, std::move(options.ready), sink, command, failure);
    ssh_channel channel = start.channel();
    // The command gets its input, if any, and then an empty standard input,
    // so a script that reads it ends.
    if (!options.input.isEmpty()
        && ssh_channel_write(channel, options.input.constData(), uint32_t(options.input.size()))
            != int(options.input.size()))
        throw SshError(QStringLiteral("Cannot write to a command on %1: %2").arg(host, error_of(session)));
    if (ssh_channel_send_eof(channel) != SSH_OK)
        throw SshError(QStringLiteral("Cannot close the input of a command on %1: %2")
                           .arg(host, error_of(session)));

    // The data callback consumes everything, so polling only ever returns
    // for end of stream, a broken connection or the end of a slice; slices
    // let the idle time be measured from the last data rather than the start.
    const std::atomic<bool> *stop = options.stop;
    for (;;) {
        if (stop && *stop) {
            // The signal is a request some servers ignore; the channel's end,
            // when the call unwinds, takes the command's streams away as well.
            ssh_channel_request_send_signal(channel, "TERM");
            throw ScriptStopped(QStringLiteral("The command on %1 was stopped").arg(host));
        }
        if (sink.silence_deadline.hasExpired() && ownSilence)
            throw ScriptTimedOut(QStringLiteral("A command on %1 wrote nothing for %2 seconds")
                                     .arg(host).arg(limits.silence_ms / 1000.0));
        if (sink.silence_deadline.hasExpired())
            throw SshError(QStringLiteral("A command on %1 wrote nothing for %2 seconds")
                               .arg(host).arg(kCommandTimeoutSeconds));
        if (ends_by.hasExpired())
            throw ScriptTimedOut(QStringLiteral("A command on %1 did not end within %2 seconds")
                                     .arg(host).arg(time_limit_ms / 1000.0));
        qint64 wait = std::min<qint64>(sink.silence_deadline.remainingTime(), 1000);
        if (!ends_by.isForever())
            wait = std::min(wait, ends_by.remainingTime());
        const int slice = int(wait);
        const int rc = ssh_channel_poll_timeout(channel, slice, 1);
        keepalive.tick();
        if (sink.failure)
            std::rethrow_exception(sink.failure);
        start.settle();
        if (rc == SSH_EOF || ssh_channel_is_eof(channel))
            break;
        if (rc == SSH_ERROR || !ssh_is_connected(session))
            throw SshError(QStringLiteral("The connection to %1 broke during a command: %2")
                               .arg(host, error_of(session)));
        if (ssh_channel_is_closed(channel))
            break;
    }
    await_exit_status(session, channel, sink, kExitStatusWaitMs);
    CommandOutcome outcome;
    outcome.said = sink.stdout_kept;
    outcome.exit_status = sink.exit_status;
    outcome.out = sink.finish();
    return outcome;
}
