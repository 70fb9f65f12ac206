#include "platform/Console.h"

#include "platform/ConsoleSystem.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void request_stop()
{
    g_stop_requested.store(true);
}

bool stop_requested()
{
    return g_stop_requested.load();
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
