// Starting the program on POSIX systems, as a case asks: natively, under
// the build's emulator or in the bare root, through mingen_start where the
// case asks what posix_spawn cannot set.

#include "launch_posix.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

// A static program that a user who is not root must run runs where it is,
// as a static one can: the bare root's user namespace would make that user
// root again, whom no file's rights bind.
bool runs_bare(const std::string &path, const setup &how)
{
    return is_static(path) && !how.not_root;
}

namespace {

// Natively a run takes a few milliseconds; through tests/bare-root's
// namespaces or QEMU, some tenths of a second.
int limit_for(bool bare) { return launcher(bare).empty() ? 10 : 30; }

// The file at path, for writing, or, where gone, the writing end of a
// pipe whose reader has gone; -1 with errno set where it cannot be had.
int open_to(const std::filesystem::path &path, bool gone)
{
    if (!gone)
        return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int ends[2];
    if (cloexec_pipe(ends) != 0)
        return -1;
    close(ends[0]);
    return ends[1];
}

// The whole command that starts argv as how says: with mingen_start
// first, where how asks what only it makes (the settings' table, walked
// in order), so that each setting is made one way, for a program run
// natively, under QEMU or in the bare root alike (where it starts last,
// as the bare root's shell needs more descriptors than a case may leave
// the program).
std::vector<std::string> command(const std::vector<std::string> &argv, bool bare, const setup &how)
{
    std::vector<std::string> start;
    for (const setting &s : settings)
        if (const std::string value = s.asked(how); s.option != nullptr && !value.empty())
            start.insert(start.end(), {s.option, value});
    // mingen_start OPTION... --, where anything is to be set.
    std::vector<std::string> started;
    if (!start.empty()) {
        started.emplace_back(MINGEN_START);
        started.insert(started.end(), start.begin(), start.end());
        started.emplace_back("--");
    }
    const std::vector<std::string> &through = launcher(bare);
    std::vector<std::string> whole;
    if (bare) {
        // tests/bare-root [--emulator E] [--start START OPTION... --] PROGRAM
        whole = through;
        if (!started.empty())
            whole.emplace_back("--start");
    }
    whole.insert(whole.end(), started.begin(), started.end());
    if (!bare)
        whole.insert(whole.end(), through.begin(), through.end());
    whole.insert(whole.end(), argv.begin(), argv.end());
    return whole;
}

// Runs the command whole in dir, its standard streams on the files of io,
// or closed, as how says, and waits for it to end, for limit seconds at
// most.
outcome run_command(const std::vector<std::string> &whole, const std::filesystem::path &dir,
                    const streams &io, const setup &how, int limit)
{
    outcome r;
    const int fin = open(io.in.c_str(), O_RDONLY | O_CLOEXEC);
    const int fout = open_to(io.out, how.out_gone);
    // Standard error made here, a file or a pipe whose reader has gone;
    // not the pipe spawn() makes, nor closed.
    const bool err_made = how.err == err_to::file || how.err == err_to::gone_pipe;
    const int ferr = err_made ? open_to(io.err, how.err == err_to::gone_pipe) : -1;
    spawning s;
    s.fds = {how.in_closed ? -1 : fin, how.out_closed ? -1 : fout, ferr};
    s.piped = how.err == err_to::pipe ? 2 : -1;
    s.dir = dir;
    s.default_signals = true;
    process p;
    if (fin < 0 || fout < 0 || (ferr < 0 && err_made))
        r.failure = error("open", errno);
    else
        r.failure = spawn(whole, s, p);
    // The program's own end of the pipe is all that is left open on it.
    if (ferr >= 0)
        close(ferr);
    if (r.failure.empty()) {
        int ws = 0;
        r.failure = await(p, std::chrono::seconds(limit), ws);
        if (r.failure.empty() && WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        r.killed = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL;
        r.stdin_read = lseek(fin, 0, SEEK_CUR);
        // A few lines, which the pipe holds until then.
        if (r.failure.empty() && p.piped >= 0) {
            std::string said;
            r.failure = read_all(p.piped, said);
            p.piped = -1;
            std::ofstream(io.err, std::ios::binary) << said;
        }
    }
    for (const int fd : {fin, fout, p.piped})
        if (fd >= 0)
            close(fd);
    return r;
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
    for (const need n : needs(how)) {
        if (std::string lack = lacking(n); !lack.empty()) {
            r.failure = lack;
            return r;
        }
    }
    const bool bare = runs_bare(argv.at(0), how);
    if (launcher(bare).empty() && bare) {
        r.failure = lacking(need::bare_root);
        return r;
    }
    std::vector<std::string> program = argv;
    std::filesystem::path copy;
    if (as_nobody(how))
        r.failure = hand_over(program.at(0), dir, copy);
    if (r.failure.empty())
        r = run_command(command(program, bare, how), dir, io, how,
                        limit < 0 ? limit_for(bare) : limit);
    if (!copy.empty())
        remove_tree(copy);
    return r;
}
