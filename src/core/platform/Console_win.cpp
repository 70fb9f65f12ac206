#include "platform/Console.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>

#include <qt_windows.h>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool stdout_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

BOOL WINAPI on_console_event(DWORD event)
{
    g_stop_requested.store(true);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // Windows ends the process once this handler returns from a close, log-off
    // or shut-down event, and a few seconds later if it does not: waiting here
    // gives the work under way what time there is. The process ends the
    // handler's thread when it exits.
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

bool stdout_is_terminal()
{
    return stdout_is_console();
}

void write_stdout(const QString &text)
{
    if (stdout_is_console()) {
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), reinterpret_cast<const wchar_t *>(text.utf16()),
                      DWORD(text.size()), &written, nullptr);
        return;
    }
    // On Windows the C runtime's text mode turns each "\n" into "\r\n".
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void install_stop_request_handlers()
{
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}

bool stop_requested()
{
    return g_stop_requested.load();
}
