#include "platform/Console.h"

#include <QByteArray>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int)
{
    g_stop_requested.store(true);
}

} // namespace

bool stdout_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void write_stdout(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void install_stop_request_handlers()
{
    struct sigaction action {};
    action.sa_handler = &on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested()
{
    return g_stop_requested.load();
}
