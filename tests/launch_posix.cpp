#include "launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

const char *const eol = "\n";
const char *const dir_reason = "Is a directory";
const char *const full_reason = "No space left on device";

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

} // namespace

std::string link_full(const std::filesystem::path &at)
{
    // Without the device, the program would create a plain file of its name.
    if (!std::filesystem::is_character_file("/dev/full"))
        return "there is no /dev/full";
    std::error_code ec;
    std::filesystem::create_symlink("/dev/full", at, ec);
    return ec ? "symlink: " + ec.message() : "";
}

std::string remove_tree(const std::filesystem::path &dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ec ? "remove_all: " + ec.message() : "";
}

std::filesystem::path host_path(const std::string &path) { return path; }

outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io, int limit)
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
    const int ferr = open(io.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // posix_spawn rather than fork: a forked child hangs under QEMU's user
    // mode before it reaches exec.
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    // A group of its own, so that whatever it starts is killed with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    pid_t pid = 0;
    int err = 0;
    if (fin < 0 || fout < 0 || ferr < 0) {
        r.failure = error("open", errno);
    } else if ((err = posix_spawn_file_actions_adddup2(&acts, fin, 0)) != 0 ||
               (err = posix_spawn_file_actions_adddup2(&acts, fout, 1)) != 0 ||
               (err = posix_spawn_file_actions_adddup2(&acts, ferr, 2)) != 0 ||
               (err = posix_spawn_file_actions_addchdir_np(&acts, dir.c_str())) != 0 ||
               (err = posix_spawnattr_setpgroup(&attr, 0)) != 0 ||
               (err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP)) != 0) {
        r.failure = error("posix_spawn attributes", err);
    } else if ((err = posix_spawn(&pid, args[0], &acts, &attr, args.data(), environ)) != 0) {
        r.failure = error("posix_spawn", err);
    } else {
        int ws = 0;
        r.failure = await(pid, std::chrono::seconds(limit), ws);
        if (r.failure.empty() && WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        r.killed = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL;
        r.stdin_read = lseek(fin, 0, SEEK_CUR);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&acts);
    for (const int fd : {fin, fout, ferr})
        if (fd >= 0)
            close(fd);
    return r;
}
