#include "platform/Console.h"

#include "platform/ConsoleSystem.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_stop_requested{false};
std::atomic<int> g_stop_requests{0};
std::atomic<bool> g_stop_interrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

void request_stop(bool interrupt)
{
    if (g_stop_requests.fetch_add(1) == 0)
        g_stop_interrupt.store(interrupt);
    g_stop_requested.store(true);
}

bool stop_requested()
{
    return g_stop_requested.load();
}

int stop_requests()
{
    return g_stop_requests.load();
}

bool stop_was_interrupt()
{
    return g_stop_interrupt.load();
}

void write_stdout(const QString &text)
{
    if (write_console(text))
        return;
    // On Windows the C runtime's text mode turns each "\n" into "\r\n".
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
