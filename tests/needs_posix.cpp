// Which needs this build can never give the program, and which this place
// lacks now: one row for each need, here for POSIX systems.

#include "launch_posix.h"
#include "refuse.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

// mingen_start, which makes what posix_spawn cannot, is built for this
// machine, so a build for another needs this machine's compiler.
std::string no_start()
{
    if (*MINGEN_START != '\0')
        return "";
    return "a C++ compiler for this machine: mingen_start, which starts the program with "
           "what posix_spawn cannot set, is built for this machine, and this build found no "
           "c++, g++ or clang++ (MINGEN_HOST_CXX)";
}

std::string no_proc()
{
    if (std::filesystem::is_directory("/proc/self/fd"))
        return "";
    return "/proc: this system has no /proc/self/fd, through which /dev/stdout, /dev/stdin "
           "and /dev/fd lead to a process's own descriptors on Linux: /proc is not mounted (a "
           "chroot), or this is not Linux";
}

std::string no_full()
{
    if (!std::filesystem::is_character_file("/dev/full"))
        return "/dev/full: there is no such device here, whose every write fails for want of "
               "room";
    if (access("/dev/full", W_OK) != 0)
        return "/dev/full: the device whose every write fails for want of room is here, but "
               "this user may not write it";
    return "";
}

// Whether tests/bare-root can make its root here, or why not: the first
// line it says when it cannot.
std::string no_bare_root()
{
    static const std::string why = [] {
        if (launcher(true).empty())
            return std::string("a static QEMU: a static program of this architecture runs "
                               "under one, which was not found (Debian: qemu-user-static)");
        spawning how;
        how.piped = 2;
        process p;
        if (std::string failure = spawn({launcher(true).at(0), "--check"}, how, p);
            !failure.empty())
            return failure;
        // Waited for first, so that a check that hangs with its stderr open
        // is killed at the limit; its few lines wait in the pipe.
        int ws = 0;
        const std::string failure = await(p, std::chrono::seconds(30), ws);
        const std::string said = read_all(p.out);
        if (!failure.empty())
            return "a private mount namespace: tests/bare-root --check: " + failure;
        if (WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
            return std::string();
        return "a private mount namespace: tests/bare-root cannot make a root of its own "
               "here: " +
               said.substr(0, said.find('\n'));
    }();
    return why;
}

// For a need: why the platform or its emulator can never give it, or "";
// and how this place is probed for it now: nullptr where it always can,
// or where the fixture finds out as it makes it (tests/small-fs as it
// mounts, default_acl() as it sets one).
struct absence {
    need n;
    const char *never;
    std::string (*lacks)();
};

// The settings that posix_spawn cannot give reach every program here
// through mingen_start: a static one in the bare root too, and one under
// QEMU, which holds no descriptor of its own open and passes a refusal of
// rt_sigaction on to the program.
const std::vector<absence> &absences()
{
    static const bool emulated = !launcher(false).empty();
    static const std::vector<absence> table = {
        {need::file_limit, "", no_start},
        {need::descriptor_limit, "", no_start},
        {need::too_few_descriptors,
         MINGEN_SANITIZED ? "the program is built with the sanitizers, whose leak check opens "
                            "/proc as the program exits, on a descriptor of its own beyond "
                            "those a run needs"
                          : "",
         nullptr},
        {need::no_stdout, "", nullptr},
        {need::no_stderr, "", nullptr},
        {need::no_sigaction, MINGEN_SECCOMP ? "" : no_seccomp, no_start},
        {need::no_sigprocmask,
         !MINGEN_SECCOMP ? no_seccomp
         : emulated      ? "the program runs under QEMU, which keeps the program's signal mask "
                           "itself, so that its rt_sigprocmask never reaches the system to be "
                           "refused"
                         : "",
         no_start},
        {need::umask, "", no_start},
        {need::not_root, "", no_start},
        {need::own_output_link, "", no_proc},
        {need::full_device, "", no_full},
        {need::fifo, "", nullptr},
        {need::open_watch, no_watch, nullptr},
        {need::default_acl, no_default_acl, nullptr},
        {need::small_fs, "", nullptr},
        {need::closefail_fs,
         emulated ? "the program runs under QEMU, which passes its close to the system as it "
                    "is: the builds whose programs run here show a close that fails"
                  : "",
         nullptr},
        {need::bare_root,
         MINGEN_LINKS_STATIC ? ""
                             : "only Linux's programs are linked statically here, to run where "
                               "there is no library",
         no_bare_root},
    };
    return table;
}

const absence &of(need n)
{
    const std::vector<absence> &t = absences();
    const auto a = std::find_if(t.begin(), t.end(), [n](const absence &r) { return r.n == n; });
    if (a == t.end())
        throw std::logic_error("a need with no row in the table of absences");
    return *a;
}

} // namespace

const char *cannot(need n) { return of(n).never; }

std::string lacking(need n) { return of(n).lacks != nullptr ? of(n).lacks() : ""; }
