// A local start or finish program for the Windows tests: writes how many
// arguments it got and the first one, a line each, into args.txt inside the
// folder that first argument names (the product folder).
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], size, nullptr, nullptr);
    return bytes;
}

bool write_all(const std::wstring &path, const std::string &content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr)
                    && written == content.size();
    CloseHandle(file);
    return ok;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    const std::wstring folder(argv[1]);
    const std::string content = std::to_string(argc - 1) + "\n" + utf8(argv[1]) + "\n";
    // Written aside and renamed, so that the test never reads half of it.
    const std::wstring part = folder + L"\\args.txt.part";
    if (!write_all(part, content))
        return 1;
    return MoveFileExW(part.c_str(), (folder + L"\\args.txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
