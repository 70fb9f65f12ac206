#pragma once

// One command on a channel of its own: its output taken as it comes, its
// start not waited for, and its bounds kept.

#include "ssh/LibsshHandles.h"
#include "ssh/StreamStart.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTextCodec>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

// A command may work this long without writing anything, and opening its
// channel may take as long.
constexpr long kCommandTimeoutSeconds = 9999;
// The device sends a command's exit status with the end of its streams; one
// that comes later than this is not waited for.
constexpr int kExitStatusWaitMs = 1000;

// Limits on one command besides the idle one.
struct CommandLimits
{
    qint64 time_limit_ms = 0; // the whole command; 0: none
    qint64 keepalive_ms = 0;  // an SSH message this often; 0: none
    qint64 silence_ms = 0;    // the command's own output may pause this long; 0: the idle bound only

    // When the command has to have ended, counted from now.
    QDeadlineTimer ends_by() const
    {
        return time_limit_ms > 0 ? QDeadlineTimer(time_limit_ms) : QDeadlineTimer(QDeadlineTimer::Forever);
    }
};

// Collects a command's standard-error stream as it arrives, decoding as it
// goes so that a large output is held once, as text, and never also as bytes;
// or hands it on to `take` as it comes, keeping none of it. The stream counts
// from `output_start` on, and only that part is the command's output.
// Standard output is taken and dropped so that the server never stalls on a
// full channel window; its first bytes from `said_start` on are kept where a
// command says something there (a script's removal).
struct OutputSink
{
    // The command may be silent for `silence_ms` at a time, on both streams.
    OutputSink(const std::function<void(const QByteArray &)> &observer, qint64 silence_ms);

    // libssh's channel callbacks; `userdata` is the sink.
    static int on_data(ssh_session, ssh_channel, void *data, uint32_t len, int is_stderr, void *userdata);
    static void on_exit_status(ssh_session, ssh_channel, int status, void *userdata);
    static void on_exit_signal(ssh_session, ssh_channel, const char *signal, int core, const char *errmsg,
                               const char *lang, void *userdata);

    // The text, once the stream has ended.
    QString finish();
    // The silence starts again from now.
    void heard() { silence_deadline.setRemainingTime(silence_ms); }

    static constexpr uint32_t kKeptStdout = 64 * 1024;
    const std::function<void(const QByteArray &)> &observer;
    // When set, takes the stream instead of the text.
    const std::function<void(const QByteArray &)> *take = nullptr;
    QByteArray stdout_kept;
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    QString text;
    const qint64 silence_ms;
    // Runs out once the command has been silent for silence_ms.
    QDeadlineTimer silence_deadline;
    StreamStart output_start;
    StreamStart said_start;
    // Of the output only, what came before its start aside.
    qint64 stderr_bytes = 0;
    // As the device told it; a signal's end is 128 + the signal's number.
    std::optional<int> exit_status;
    // Standard output carries a follower's lines: it is left in the channel
    // for them to be read.
    bool control = false;
    std::exception_ptr failure;
};

// Puts callbacks on a channel and takes them off however the wait for it
// ends: libssh may still call them for the channel's last packets after it is
// freed, and they live on the caller's stack.
class CallbacksOnChannel
{
public:
    CallbacksOnChannel(ssh_channel channel, ssh_channel_callbacks callbacks);
    ~CallbacksOnChannel();
    CallbacksOnChannel(const CallbacksOnChannel &) = delete;
    CallbacksOnChannel &operator=(const CallbacksOnChannel &) = delete;

    // False when libssh did not take them.
    bool on() const { return _on; }

private:
    ssh_channel _channel;
    ssh_channel_callbacks _callbacks;
    bool _on;
};

// Every `interval_ms` an SSH message that asks for nothing, so that idle NAT
// and firewall state is refreshed while a script is silent.
class Keepalive
{
public:
    Keepalive(ssh_session session, qint64 interval_ms);
    void tick();

private:
    ssh_session _session;
    qint64 _interval_ms;
    QDeadlineTimer _due;
};

// A channel whose opening was asked for without waiting for the answer.
ChannelPtr channel_on_its_way(ssh_session session);

// The steps of starting a command, named when one fails.
enum class StartStep { Create, Watch, Open, Start };

// A command started on a channel of its own, its output going into a sink,
// without waiting for the device's answer to the start: that answer comes
// with the command's first output, and is checked there. The channel is the
// one already on its way, or a new one. When a step fails, `failure` gives
// the error to throw for it.
class StartingCommand
{
public:
    using Failure = std::function<std::exception_ptr(StartStep)>;

    StartingCommand(ssh_session session, ChannelPtr ready, OutputSink &sink, const QString &command,
                    Failure failure);
    StartingCommand(const StartingCommand &) = delete;
    StartingCommand &operator=(const StartingCommand &) = delete;

    ssh_channel channel() const { return _channel.get(); }
    // False while the device's answer to the start is still due; the
    // failure of StartStep::Start when it refused.
    bool settle();
    // The channel, without the sink's callbacks, for whoever still has to
    // hear from it.
    ChannelPtr release();

private:
    [[noreturn]] void fail(StartStep step) const;

    ssh_session _session;
    Failure _failure;
    QByteArray _command;
    bool _started = false;
    ssh_channel_callbacks_struct _callbacks{};
    // In this order, so that the callbacks come off before the channel goes.
    ChannelPtr _channel;
    std::optional<CallbacksOnChannel> _watched;
};

// How one command is run, besides its text.
struct CommandOptions
{
    CommandLimits limits;
    // The channel already on its way, if any.
    ChannelPtr ready;
    // Written to the command's standard input, whose end follows.
    QByteArray input;
    // The output starts after this on the error stream, and what is kept of
    // standard output after this there (StreamStart); empty: at once.
    QByteArray output_marker;
    QByteArray said_marker;
    // Takes the output instead of its text (OutputSink).
    const std::function<void(const QByteArray &)> *take = nullptr;
    // Once this is true the command is ended (TERM, then its channel closed)
    // and the call fails with ScriptStopped.
    const std::atomic<bool> *stop = nullptr;
};

struct CommandOutcome
{
    QString out;
    // The first bytes of standard output.
    QByteArray said;
    std::optional<int> exit_status;
};

// Once the streams have ended, waits up to `bound_ms` for the command's exit
// status, which the device sends close to their end.
void await_exit_status(ssh_session session, ssh_channel channel, const OutputSink &sink, int bound_ms);

// Runs `command` to its end and returns its standard-error text (OutputSink),
// or hands that stream to `take` and returns none. It may be silent for
// kCommandTimeoutSeconds. Every failure is an SshError naming `host`.
CommandOutcome run_command(ssh_session session, const QString &host, const QString &command,
                           const std::function<void(const QByteArray &)> &observer, CommandOptions options = {});
