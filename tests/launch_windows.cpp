// Starting the program on Windows, under Wine where the tests run on
// Linux: its standard handles as a case asks.

#include "launch_windows.h"

#include <fstream>
#include <utility>

namespace {

HANDLE open_file(const std::filesystem::path &p, bool write)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE}; // inherited by the program
    return CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// The program's standard error (or its standard output, to a gone pipe)
// as to says: the file at path, or a pipe's writing end, whose reader is
// put in reader unless it is to be gone.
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

// Under Wine a new process takes some tenths of a second.
constexpr int run_limit = 30;

// The command line of argv, each argument quoted as the C runtime reads it.
std::wstring command_line(const std::filesystem::path &prog, const std::vector<std::string> &argv)
{
    std::wstring line = quote(prog.wstring());
    for (std::size_t i = 1; i < argv.size(); ++i)
        line += L' ' + quote(std::filesystem::path(argv[i]).wstring());
    return line;
}

// Starts prog with the handles h in dir and waits for it, for limit
// seconds at most; puts in r how it ended. ferr, where it is the writing
// end of a pipe, is closed once the program holds it.
void start(const std::filesystem::path &prog, std::wstring line, const std::filesystem::path &dir,
           const handles &h, HANDLE &ferr, bool piped, int limit, outcome &r)
{
    PROCESS_INFORMATION pi{};
    r.failure = spawn(prog, std::move(line), dir, &h, pi);
    // The program's own end of the pipe is all that is left open on it.
    if (piped) {
        CloseHandle(ferr);
        ferr = INVALID_HANDLE_VALUE;
    }
    if (r.failure.empty())
        await(pi, limit, r);
}

} // namespace

bool is_static(const std::string & /*path*/) { return false; }

bool runs_bare(const std::string & /*path*/, const setup & /*how*/) { return false; }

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
    HANDLE none = INVALID_HANDLE_VALUE; // a gone pipe's reader
    const HANDLE fout =
        how.out_gone ? open_err(io.out, err_to::gone_pipe, none) : open_file(io.out, true);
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
        start(prog, command_line(prog, argv), dir, h, ferr, reader != INVALID_HANDLE_VALUE,
              limit < 0 ? run_limit : limit, r);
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
