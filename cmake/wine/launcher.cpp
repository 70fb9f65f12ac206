// Runs a Windows program under Wine with the QT_* variables of the caller.
//
//   launcher.exe <program> [arguments...]
//
// Wine leaves QT_* out of the environment it gives a Windows program, so
// wine-run hands each of them over as DIAG_PASS_QT_...; this puts them back
// and then starts the program with the rest of its own command line, waits
// for it and ends with its exit status.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

const wchar_t kPassPrefix[] = L"DIAG_PASS_";

// The command line after its first word, quoted the way Windows quotes it.
const wchar_t *skip_first_word(const wchar_t *line)
{
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

void restore_passed_variables()
{
    wchar_t *block = GetEnvironmentStringsW();
    if (!block)
        return;
    const size_t prefix = wcslen(kPassPrefix);
    for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1) {
        if (wcsncmp(entry, kPassPrefix, prefix) != 0)
            continue;
        const std::wstring assignment(entry + prefix);
        const size_t eq = assignment.find(L'=');
        if (eq == std::wstring::npos || eq == 0)
            continue;
        SetEnvironmentVariableW(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str());
    }
    FreeEnvironmentStringsW(block);
}

} // namespace

int main()
{
    std::wstring command(skip_first_word(GetCommandLineW()));
    if (command.empty())
        return 2;
    restore_passed_variables();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 127;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(status);
}
