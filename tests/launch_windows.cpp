#include "launch.h"

#include <windows.h>

#include <string>

const char *const eol = "\r\n";
const char *const dir_reason = "Permission denied";
const char *const full_reason = nullptr;
const char *const full_device = nullptr;

namespace {

// One argument as the C runtime's command-line parser reads it back:
// quoted, with backslashes doubled only where they precede a quote.
std::wstring quote(const std::wstring &a)
{
    std::wstring q = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t ch : a) {
        if (ch == L'\\') {
            ++slashes;
            continue;
        }
        q.append(ch == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        q.push_back(ch);
        slashes = 0;
    }
    q.append(2 * slashes, L'\\');
    q.push_back(L'"');
    return q;
}

std::string error(const char *call)
{
    return std::string(call) + " failed with error " + std::to_string(GetLastError());
}

HANDLE open_file(const std::filesystem::path &p, bool write)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE}; // inherited by the program
    return CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io)
{
    const std::filesystem::path prog = std::filesystem::absolute(argv.at(0));
    std::wstring line = quote(prog.wstring());
    for (std::size_t i = 1; i < argv.size(); ++i)
        line += L' ' + quote(std::filesystem::path(argv[i]).wstring());

    outcome r;
    const HANDLE fin = open_file(io.in, false);
    const HANDLE fout = open_file(io.out, true);
    const HANDLE ferr = open_file(io.err, true);
    if (fin == INVALID_HANDLE_VALUE || fout == INVALID_HANDLE_VALUE ||
        ferr == INVALID_HANDLE_VALUE) {
        r.failure = error("CreateFileW");
    } else {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = fin;
        si.hStdOutput = fout;
        si.hStdError = ferr;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(prog.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           dir.c_str(), &si, &pi) == 0) {
            r.failure = error("CreateProcessW");
        } else {
            DWORD code = 0;
            if (WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(pi.hProcess, &code) != 0)
                r.status = static_cast<int>(code);
            else
                r.failure = error("waiting for the program");
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        LARGE_INTEGER pos{};
        if (SetFilePointerEx(fin, LARGE_INTEGER{}, &pos, FILE_CURRENT) != 0)
            r.stdin_read = pos.QuadPart;
    }
    for (const HANDLE h : {fin, fout, ferr})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    return r;
}
