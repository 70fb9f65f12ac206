#include "platform/Console.h"

#include "platform/ConsoleSystem.h"

#include <qt_windows.h>

namespace {

bool stdout_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

BOOL WINAPI on_console_event(DWORD event)
{
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    request_stop(interrupt);
    if (interrupt)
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

bool write_console(const QString &text)
{
    if (!stdout_is_console())
        return false;
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), reinterpret_cast<const wchar_t *>(text.utf16()),
                  DWORD(text.size()), &written, nullptr);
    return true;
}

void install_stop_request_handlers()
{
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}
