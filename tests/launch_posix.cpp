#include "launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

const char *const eol = "\n";
const char *const dir_reason = "Is a directory";
const char *const full_reason = "No space left on device";
const char *const too_large_reason = "File too large";

namespace {

// What a program of this build is started through, which takes the
// program's path and arguments: nothing natively, the emulator of a cross
// build, tests/bare-root for a static build.
const std::vector<std::string> launcher{MINGEN_LAUNCHER};

std::string error(const char *call, int err)
{
    return std::string(call) + ": " + std::strerror(err);
}

// Waits for pid, the leader of a process group of its own, for limit
// seconds, then kills the group; returns the wait status, or why not.
std::string await(pid_t pid, std::chrono::seconds limit, int &ws)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The deadline is looked at first, so that a limit of 0 kills at once.
        if (std::chrono::steady_clock::now() >= end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &ws, 0);
            return "the program ran past its limit of " + std::to_string(limit.count()) +
                   " s and was killed";
        }
        const pid_t got = waitpid(pid, &ws, WNOHANG);
        if (got == pid)
            return "";
        if (got < 0)
            return error("waitpid", errno);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads what is left in fd, a pipe whose writers have all gone, into to.
std::string drain(int fd, const std::filesystem::path &to)
{
    std::ofstream out(to, std::ios::binary);
    char buf[4096];
    ssize_t got = 0;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        out.write(buf, got);
    return got < 0 ? error("read", errno) : "";
}

} // namespace

const char *cannot(need n)
{
    if (n == need::own_output_link && MINGEN_BARE_ROOT)
        return "a static program runs in tests/bare-root, which has no /dev/stdout, /dev/fd "
               "or /proc to link to";
    return "";
}

std::string link_to(const std::filesystem::path &at, const std::string &target)
{
    std::error_code ec;
    std::filesystem::create_symlink(target, at, ec);
    return ec ? "symlink: " + ec.message() : "";
}

std::string link_full(const std::filesystem::path &at)
{
    // Without the device, the program would create a plain file of its name.
    if (!std::filesystem::is_character_file("/dev/full"))
        return "there is no /dev/full";
    return link_to(at, "/dev/full");
}

std::string remove_tree(const std::filesystem::path &dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ec ? "remove_all: " + ec.message() : "";
}

std::filesystem::path host_path(const std::string &path) { return path; }

outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io, const setup &how, int limit)
{
    std::vector<char *> args;
    const auto add = [&args](const std::string &a) {
        args.push_back(const_cast<char *>(a.c_str()));
    };
    std::for_each(launcher.begin(), launcher.end(), add);
    std::for_each(argv.begin(), argv.end(), add);
    args.push_back(nullptr);

    outcome r;
    const int fin = open(io.in.c_str(), O_RDONLY | O_CLOEXEC);
    const int fout = open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int ferr = -1;
    int reader = -1;
    if (how.err == err_to::file) {
        ferr = open(io.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else if (int ends[2]; pipe2(ends, O_CLOEXEC) == 0) {
        reader = ends[0];
        ferr = ends[1];
        if (how.err == err_to::gone_pipe) {
            close(reader);
            reader = -1;
        }
    }
    // posix_spawn rather than fork: a forked child hangs under QEMU's user
    // mode before it reaches exec.
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    // A group of its own, so that whatever it starts is killed with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    // The limit is this process's own while the program is started, which
    // inherits it, and only the soft one, which can be raised again.
    rlimit files{};
    getrlimit(RLIMIT_FSIZE, &files);
    rlimit limited = files;
    if (how.file_limit >= 0)
        limited.rlim_cur = static_cast<rlim_t>(how.file_limit);
    pid_t pid = 0;
    int err = 0;
    if (fin < 0 || fout < 0 || ferr < 0) {
        r.failure = error("open", errno);
    } else if ((err = posix_spawn_file_actions_adddup2(&acts, fin, 0)) != 0 ||
               (err = posix_spawn_file_actions_adddup2(&acts, fout, 1)) != 0 ||
               (err = posix_spawn_file_actions_adddup2(&acts, ferr, 2)) != 0 ||
               (err = posix_spawn_file_actions_addchdir_np(&acts, dir.c_str())) != 0 ||
               (err = posix_spawnattr_setpgroup(&attr, 0)) != 0 ||
               (err = posix_spawnattr_setsigdefault(&attr, &defaults)) != 0 ||
               (err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP |
                                                          POSIX_SPAWN_SETSIGDEF)) != 0) {
        r.failure = error("posix_spawn attributes", err);
    } else if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        r.failure = error("setrlimit", errno);
    } else {
        err = posix_spawn(&pid, args[0], &acts, &attr, args.data(), environ);
        setrlimit(RLIMIT_FSIZE, &files);
        if (err != 0)
            r.failure = error("posix_spawn", err);
    }
    if (r.failure.empty()) {
        // The program's own end of the pipe is all that is left open on it.
        close(ferr);
        ferr = -1;
        int ws = 0;
        r.failure = await(pid, std::chrono::seconds(limit), ws);
        if (r.failure.empty() && WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        r.killed = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL;
        r.stdin_read = lseek(fin, 0, SEEK_CUR);
        // A few lines, which the pipe holds until then.
        if (r.failure.empty() && reader >= 0)
            r.failure = drain(reader, io.err);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&acts);
    for (const int fd : {fin, fout, ferr, reader})
        if (fd >= 0)
            close(fd);
    return r;
}
