#include "launch.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

const char *const eol = "\r\n";
const char *const dir_reason = "Permission denied";
const char *const full_reason = "No space left on device";
const char *const too_large_reason = "File too large";
const char *const missing_reason = "No such file or directory";

namespace {

// The exit code the launcher's kill gives, as a shell reports SIGKILL.
constexpr UINT kill_code = 137;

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

// Wine's own calls between Unix and Windows names; Windows has none.
template <typename F> F wine(const char *name)
{
    const HMODULE k = GetModuleHandleW(L"kernel32.dll");
    const FARPROC p = k != nullptr ? GetProcAddress(k, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// The Unix name of a Windows path, as UTF-16; empty when Wine has none.
std::wstring unix_name(const std::filesystem::path &p)
{
    const auto name = wine<char *(CDECL *)(const wchar_t *)>("wine_get_unix_file_name");
    char *u = name != nullptr ? name(p.c_str()) : nullptr;
    if (u == nullptr)
        return {};
    std::wstring w(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, u, -1, nullptr, 0)),
                   L'\0');
    MultiByteToWideChar(CP_UTF8, 0, u, -1, w.data(), static_cast<int>(w.size()));
    w.pop_back();
    HeapFree(GetProcessHeap(), 0, u);
    return w;
}

HANDLE open_file(const std::filesystem::path &p, bool write)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE}; // inherited by the program
    return CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the Unix program at path with args under Wine, which starts it but
// gives no handle to wait on, so done() is asked, for a bounded time,
// whether it has done its work; returns why not, or "".
std::string unix_run(const std::string &path, const std::wstring &args,
                     const std::function<bool()> &done)
{
    const std::filesystem::path program = host_path(path);
    if (program.empty())
        return "no Windows name for " + path;
    std::wstring line = program.filename().wstring() + L' ' + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi) == 0)
        return error("CreateProcessW");
    for (const HANDLE h : {pi.hThread, pi.hProcess})
        if (h != nullptr)
            CloseHandle(h);
    for (int tries = 0; tries < 3000; ++tries) {
        if (done())
            return "";
        Sleep(10);
    }
    return path + " did not do its work in 30 s";
}

// Reads what is left in h, a pipe whose writers have all gone, into to.
std::string drain(HANDLE h, const std::filesystem::path &to)
{
    std::ofstream out(to, std::ios::binary);
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) != 0) {
        if (got == 0)
            return "";
        out.write(buf, static_cast<std::streamsize>(got));
    }
    // How a pipe tells that its writers have gone.
    return GetLastError() == ERROR_BROKEN_PIPE ? "" : error("ReadFile");
}

// The program's standard error as to says: the file at path, or a pipe's
// writing end, whose reader is put in reader unless it is to be gone.
HANDLE open_err(const std::filesystem::path &path, err_to to, HANDLE &reader)
{
    if (to == err_to::file)
        return open_file(path, true);
    HANDLE writer = INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE}; // the writer, inherited
    if (CreatePipe(&reader, &writer, &sa, 0) == 0) {
        reader = INVALID_HANDLE_VALUE;
        return INVALID_HANDLE_VALUE;
    }
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    if (to == err_to::gone_pipe) {
        CloseHandle(reader);
        reader = INVALID_HANDLE_VALUE;
    }
    return writer;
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

} // namespace

bool is_static(const std::string & /*path*/) { return false; }

bool runs_bare(const std::string & /*path*/, const setup & /*how*/) { return false; }

const char *cannot(need n)
{
    switch (n) {
    case need::file_limit:
        return "Windows has no limit on the size of the files a process writes";
    case need::own_output_link:
        return "Windows has no name for a process's own standard output, and Wine's server "
               "opens every file, so that its /dev/stdout is the server's own";
    case need::no_stdout:
        return "Wine's C runtime cannot reopen a standard stream that had no handle at the "
               "start (its freopen refuses a stream whose descriptor is negative), which "
               "Windows' own can: the case would test Wine";
    case need::descriptor_limit:
    case need::too_few_descriptors:
        return "Windows has no limit on the descriptors a process has open";
    case need::no_sigaction:
        return "Windows has no signal dispositions to refuse";
    case need::no_sigprocmask:
        return "Windows has no signals to block";
    case need::umask:
        return "Windows has no file-mode creation mask: a file's rights come from its folder";
    case need::not_root:
        return "Windows has no root whom no file's rights stop, and Wine runs every program "
               "as the user who started it";
    case need::fifo:
        return "Windows has no FIFOs in its filesystem: its named pipes live apart, under "
               "\\\\.\\pipe\\";
    case need::open_watch:
        return "Windows' watch of a folder (ReadDirectoryChangesW) tells of changes, not of "
               "opens and closes";
    case need::default_acl:
        return "Windows' folders hand their own ACLs on to new files, not POSIX default ACLs";
    case need::closefail_fs:
        return "Wine's server closes a Windows program's files, and no error of that close "
               "reaches the program";
    case need::bare_root:
        return "Windows has no program that runs where there is no library: each loads the "
               "system's DLLs";
    case need::no_stderr:
    case need::full_device:
    case need::small_fs:
        break;
    }
    return "";
}

std::string lacking(need /*n*/) { return ""; }

namespace {

// Under Wine a new process takes some tenths of a second.
constexpr int run_limit = 30;

} // namespace

namespace {

// The command line of argv, each argument quoted as the C runtime reads it.
std::wstring command_line(const std::filesystem::path &prog, const std::vector<std::string> &argv)
{
    std::wstring line = quote(prog.wstring());
    for (std::size_t i = 1; i < argv.size(); ++i)
        line += L' ' + quote(std::filesystem::path(argv[i]).wstring());
    return line;
}

// The program's standard handles: its own, or none where how closes one.
struct handles {
    HANDLE in, out, err;
};

// Starts prog with the handles in dir and waits for it, for limit seconds
// at most; puts in r how it ended. ferr, the writing end of a pipe, is
// closed once the program holds it.
void start(const std::filesystem::path &prog, std::wstring line, const std::filesystem::path &dir,
           const handles &h, HANDLE &ferr, int limit, outcome &r)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = h.in;
    si.hStdOutput = h.out;
    si.hStdError = h.err;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(prog.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                       &si, &pi) == 0) {
        r.failure = error("CreateProcessW");
        return;
    }
    // The program's own end of the pipe is all that is left open on it.
    if (ferr != INVALID_HANDLE_VALUE)
        CloseHandle(ferr);
    ferr = INVALID_HANDLE_VALUE;
    await(pi, limit, r);
}

} // namespace

outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io, const setup &how, int limit)
{
    outcome r;
    if (const char *why = cannot(needs(how)); *why != '\0') {
        r.failure = why;
        return r;
    }
    const std::filesystem::path prog = std::filesystem::absolute(argv.at(0));
    const HANDLE fin = open_file(io.in, false);
    const HANDLE fout = open_file(io.out, true);
    HANDLE reader = INVALID_HANDLE_VALUE;
    const bool err_closed = how.err == err_to::closed;
    HANDLE ferr = err_closed ? INVALID_HANDLE_VALUE : open_err(io.err, how.err, reader);
    if (fin == INVALID_HANDLE_VALUE || fout == INVALID_HANDLE_VALUE ||
        (ferr == INVALID_HANDLE_VALUE && !err_closed)) {
        r.failure = error("CreateFileW");
    } else {
        // A closed stream is one with no handle.
        const handles h{how.in_closed ? nullptr : fin, how.out_closed ? nullptr : fout,
                        err_closed ? nullptr : ferr};
        start(prog, command_line(prog, argv), dir, h, ferr, limit < 0 ? run_limit : limit, r);
        // A few lines, which the pipe holds until then.
        if (r.failure.empty() && reader != INVALID_HANDLE_VALUE)
            r.failure = drain(reader, io.err);
        LARGE_INTEGER pos{};
        if (SetFilePointerEx(fin, LARGE_INTEGER{}, &pos, FILE_CURRENT) != 0)
            r.stdin_read = pos.QuadPart;
    }
    for (const HANDLE h : {fin, fout, ferr, reader})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    return r;
}

std::filesystem::path host_path(const std::string &path)
{
    const auto name = wine<wchar_t *(CDECL *)(const char *)>("wine_get_dos_file_name");
    wchar_t *d = name != nullptr ? name(path.c_str()) : nullptr;
    if (d == nullptr)
        return {};
    std::filesystem::path p(d);
    HeapFree(GetProcessHeap(), 0, d);
    return p;
}

// Windows has no file-mode creation mask.
void usual_umask() {}

std::string link_to(const std::filesystem::path &at, const std::string &target)
{
    // Wine has no links of its own, so Unix's ln links a Unix path.
    const std::wstring name = unix_name(at);
    if (name.empty())
        return "no link to " + target + ": this is not Wine";
    // Wine sees no link to a device as existing, but lists it in its folder.
    const std::wstring to(target.begin(), target.end());
    return unix_run("/bin/ln", L"-s " + quote(to) + L' ' + quote(name), [&at] {
        return std::ranges::any_of(std::filesystem::directory_iterator(at.parent_path()),
                                   [&at](const std::filesystem::directory_entry &e) {
                                       return e.path().filename() == at.filename();
                                   });
    });
}

std::string start_fifo_reader(const std::filesystem::path & /*at*/,
                              const std::filesystem::path & /*after*/, const std::string & /*line*/,
                              bool /*reads*/, fifo_reader & /*r*/)
{
    return cannot(need::fifo);
}

std::string fifo_read(const std::filesystem::path & /*at*/, fifo_reader & /*r*/,
                      std::string &failure)
{
    failure = cannot(need::fifo);
    return "";
}

// Windows has no such device, so the link is to Unix's.
std::string link_full(const std::filesystem::path &at) { return link_to(at, "/dev/full"); }

std::string remove_tree(const std::filesystem::path &dir)
{
    // Wine cannot remove a link to a device, and its remove_all then spins
    // for ever, so Unix's rm removes what Wine has a Unix name for.
    const std::wstring name = unix_name(dir);
    if (name.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return ec ? "remove_all: " + ec.message() : "";
    }
    return unix_run("/bin/rm", L"-rf " + quote(name),
                    [&dir] { return !std::filesystem::exists(dir); });
}
