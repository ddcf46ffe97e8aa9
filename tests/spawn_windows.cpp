// The one way the Windows tests start a process, wait for it and kill it:
// the program, and the Unix tools Wine runs for them alike.

#include "launch_windows.h"

namespace {

// The exit code the launcher's kill gives, as a shell reports SIGKILL.
constexpr UINT kill_code = 137;

} // namespace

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

std::string spawn(const std::filesystem::path &prog, std::wstring line,
                  const std::filesystem::path &dir, const handles *h, PROCESS_INFORMATION &pi)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (h != nullptr) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = h->in;
        si.hStdOutput = h->out;
        si.hStdError = h->err;
    }
    pi = {};
    if (CreateProcessW(prog.c_str(), line.data(), nullptr, nullptr, h != nullptr ? TRUE : FALSE, 0,
                       nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi) == 0)
        return error("CreateProcessW");
    return "";
}

// Waits for the process of pi for limit seconds, then kills it; puts in r
// how it ended. Its handles are closed.
void await(const PROCESS_INFORMATION &pi, int limit, outcome &r)
{
    DWORD code = 0;
    const DWORD waited = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit) * 1000U);
    if (waited == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, kill_code);
        WaitForSingleObject(pi.hProcess, INFINITE);
        r.failure =
            "the program ran past its limit of " + std::to_string(limit) + " s and was killed";
        r.killed = GetExitCodeProcess(pi.hProcess, &code) != 0 && code == kill_code;
    } else if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code) != 0) {
        r.status = static_cast<int>(code);
    } else {
        r.failure = error("waiting for the program");
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}
