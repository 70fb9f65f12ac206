#include "platform/LocalProgram.h"

#include <qt_windows.h>
#include <shellapi.h>

bool launch_local_program(const QString &program, const QString &argument)
{
    // The shell's open facility takes its parameters as one command-line text;
    // quoting keeps a folder with blanks in it a single argument. Backslashes
    // right before the closing quote are doubled, or they would escape it.
    QString quoted = argument;
    int trailing = 0;
    while (trailing < quoted.size() && quoted.at(quoted.size() - 1 - trailing) == QLatin1Char('\\'))
        ++trailing;
    quoted.append(QString(trailing, QLatin1Char('\\')));
    const QString parameters = QLatin1Char('"') + quoted + QLatin1Char('"');
    const auto result = reinterpret_cast<qintptr>(ShellExecuteW(
        nullptr, L"open", reinterpret_cast<LPCWSTR>(program.utf16()),
        reinterpret_cast<LPCWSTR>(parameters.utf16()), nullptr, SW_SHOWNORMAL));
    return result > 32;
}

bool local_process_exists(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
