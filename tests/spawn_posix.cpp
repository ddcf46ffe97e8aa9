// The one way the POSIX tests start a process, wait for it and kill it:
// the program, the bare root's check and a FIFO's reader alike.

#include "launch_posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

// POSIX's, which not every system's headers declare (macOS's).
extern char **environ; // NOLINT(readability-redundant-declaration)

const std::vector<std::string> &launcher(bool bare)
{
    static const std::vector<std::string> emulator{MINGEN_LAUNCHER};
    static const std::vector<std::string> bare_root{MINGEN_BARE_ROOT};
    return bare ? bare_root : emulator;
}

std::string error(const char *call, int err)
{
    return std::string(call) + ": " + std::strerror(err);
}

int cloexec_pipe(int (&ends)[2])
{
    if (pipe(ends) != 0)
        return -1;
    for (const int fd : ends) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            const int err = errno;
            close(ends[0]);
            close(ends[1]);
            errno = err;
            return -1;
        }
    }
    return 0;
}

namespace {

// Marks every descriptor of this process but the standard streams to be
// closed in the programs it starts, so that they start as from a shell,
// without what started the tests left open (CTest's log, say). Those
// open are listed in /dev/fd, where there is one, else tried up to the
// limit. Once is enough: what the tests open later is closed before a
// program starts, or marked so itself.
void keep_to_itself()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::vector<int> fds;
    std::error_code ec;
    for (std::filesystem::directory_iterator i("/dev/fd", ec), end; !ec && i != end;
         i.increment(ec)) {
        const std::string name = i->path().filename().string();
        char *rest = nullptr;
        const long fd = std::strtol(name.c_str(), &rest, 10);
        if (*rest == '\0' && fd >= 0 && fd <= INT_MAX)
            fds.push_back(static_cast<int>(fd));
    }
    if (ec) {
        fds.clear();
        rlimit open_max{};
        getrlimit(RLIMIT_NOFILE, &open_max);
        const rlim_t most = std::min<rlim_t>(open_max.rlim_cur, 1U << 16U);
        for (rlim_t fd = 3; fd < most; ++fd)
            fds.push_back(static_cast<int>(fd));
    }
    for (const int fd : fds) {
        const int flags = fd > 2 ? fcntl(fd, F_GETFD) : -1;
        if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// args as posix_spawn takes them, ended by a null; they must outlive it.
std::vector<char *> spawn_args(const std::vector<std::string> &args)
{
    std::vector<char *> v;
    v.reserve(args.size() + 1);
    std::transform(args.begin(), args.end(), std::back_inserter(v),
                   [](const std::string &a) { return const_cast<char *>(a.c_str()); });
    v.push_back(nullptr);
    return v;
}

// The streams (the piped one on write, its pipe's writing end), the
// folder, the group and the signals as how says; returns 0 or the error.
int prepare(posix_spawn_file_actions_t &acts, posix_spawnattr_t &attr, const spawning &how,
            int write)
{
    int err = 0;
    for (int fd = 0; fd < 3 && err == 0; ++fd) {
        const int from = fd == how.piped ? write : how.fds.at(static_cast<std::size_t>(fd));
        err = from < 0 ? posix_spawn_file_actions_addclose(&acts, fd)
                       : posix_spawn_file_actions_adddup2(&acts, from, fd);
    }
    if (err == 0 && !how.dir.empty())
        err = posix_spawn_file_actions_addchdir_np(&acts, how.dir.c_str());
    short flags = POSIX_SPAWN_SETPGROUP;
    if (err == 0)
        err = posix_spawnattr_setpgroup(&attr, 0);
    if (how.default_signals) {
        sigset_t quiet;
        sigemptyset(&quiet);
        sigaddset(&quiet, SIGPIPE);
        sigaddset(&quiet, SIGXFSZ);
        sigset_t mask;
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        sigdelset(&mask, SIGPIPE);
        sigdelset(&mask, SIGXFSZ);
        if (err == 0)
            err = posix_spawnattr_setsigdefault(&attr, &quiet);
        if (err == 0)
            err = posix_spawnattr_setsigmask(&attr, &mask);
        flags = static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (err == 0)
        err = posix_spawnattr_setflags(&attr, flags);
    return err;
}

} // namespace

std::string spawn(const std::vector<std::string> &argv, const spawning &how, process &p)
{
    p = {};
    int ends[2] = {-1, -1};
    if (how.piped >= 0 && cloexec_pipe(ends) != 0)
        return error("pipe", errno);
    keep_to_itself();
    std::vector<char *> args = spawn_args(argv);
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    std::string failure;
    if (const int err = prepare(acts, attr, how, ends[1]); err != 0)
        failure = error("posix_spawn attributes", err);
    pid_t pid = -1;
    if (failure.empty()) {
        if (const int spawned = posix_spawn(&pid, args[0], &acts, &attr, args.data(), environ);
            spawned != 0)
            failure = error("posix_spawn", spawned);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&acts);
    // The process's own end of the pipe is all that is left open on it.
    if (ends[1] >= 0)
        close(ends[1]);
    if (failure.empty()) {
        p = {pid, ends[0]};
    } else {
        if (ends[0] >= 0)
            close(ends[0]);
        p = {};
    }
    return failure;
}

bool ended_within(const process &p, std::chrono::milliseconds limit, int &ws, std::string &failure,
                  const std::function<void()> &meanwhile)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The deadline is looked at first, so that a limit of 0 kills at once.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        const pid_t got = waitpid(p.pid, &ws, WNOHANG);
        if (got == p.pid)
            return true;
        if (got < 0 && errno != EINTR) {
            failure = error("waitpid", errno);
            return false;
        }
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string await(const process &p, std::chrono::seconds limit, int &ws)
{
    std::string failure;
    if (ended_within(p, limit, ws, failure))
        return "";
    const std::string stopped = stop(p, ws);
    if (!failure.empty())
        return failure;
    return !stopped.empty() ? stopped
                            : "the program ran past its limit of " + std::to_string(limit.count()) +
                                  " s and was killed";
}

std::string stop(const process &p, int &ws)
{
    kill(-p.pid, SIGKILL);
    while (waitpid(p.pid, &ws, 0) < 0)
        if (errno != EINTR)
            return error("waitpid", errno);
    return "";
}

std::string read_all(int fd, std::string &text)
{
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string failure = error("read", errno);
            close(fd);
            return failure;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return "";
}
