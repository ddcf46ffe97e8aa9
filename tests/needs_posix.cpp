// Which needs this build can never give the program, and which this place
// lacks now: one row for each need, here for POSIX systems.

#include "launch_posix.h"
#include "refuse.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    // A link to the machine's device is safe only for a user who cannot
    // change it through the link: one who does not own it.
    static const bool own_node = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "mingen-node-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr)
            return false;
        const bool made = full_device_node(std::filesystem::path(dir) / "full") > 0;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return made;
    }();
    struct stat st {};
    if (!own_node && stat("/dev/full", &st) == 0 && st.st_uid == geteuid())
        return "a full device of the tests' own: this user owns /dev/full, which a faulty "
               "program could change through a link, and may not make a node of its own in "
               "the temporary folder (mounted nodev, or no right to mknod)";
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
        std::string failure = await(p, std::chrono::seconds(30), ws);
        std::string said;
        if (const std::string unread = read_all(p.piped, said); failure.empty())
            failure = unread;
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
    // cppcheck-suppress unusedStructMember ; called as of(n).never()
    const char *(*never)();
    std::string (*lacks)();
};

const char *always() { return ""; }

bool emulated() { return !launcher(false).empty(); }

// The settings that posix_spawn cannot give reach every program here
// through mingen_start: a static one in the bare root too, and one under
// QEMU, which holds no descriptor of its own open and passes a refusal of
// rt_sigaction on to the program.
constexpr absence absences[] = {
    {need::file_limit, always, no_start},
    {need::descriptor_limit, always, no_start},
    {need::too_few_descriptors,
     []() -> const char * {
         return MINGEN_SANITIZED ? "the program is built with the sanitizers, whose leak check "
                                   "opens /proc as the program exits, on a descriptor of its "
                                   "own beyond those a run needs"
                                 : "";
     },
     nullptr},
    {need::no_stdout, always, nullptr},
    {need::no_stderr, always, nullptr},
    {need::no_sigaction, []() -> const char * { return MINGEN_SECCOMP ? "" : no_seccomp; },
     no_start},
    {need::no_sigprocmask,
     []() -> const char * {
         return !MINGEN_SECCOMP ? no_seccomp
                : emulated()    ? "the program runs under QEMU, which keeps the program's signal "
                                  "mask itself, so that its rt_sigprocmask never reaches the "
                                  "system to be refused"
                                : "";
     },
     no_start},
    {need::umask, always, no_start},
    {need::not_root, always, no_start},
    {need::own_output_link, always, no_proc},
    {need::full_device, always, no_full},
    {need::fifo, always, nullptr},
    {need::open_watch, [] { return no_watch; }, nullptr},
    {need::default_acl, [] { return no_default_acl; }, nullptr},
    {need::small_fs, always, nullptr},
    {need::closefail_fs,
     []() -> const char * {
         return emulated() ? "the program runs under QEMU, which passes its close to the system "
                             "as it is: the builds whose programs run here show a close that "
                             "fails"
                           : "";
     },
     nullptr},
    {need::bare_root,
     []() -> const char * {
         return MINGEN_LINKS_STATIC ? ""
                                    : "only Linux's programs are linked statically here, to run "
                                      "where there is no library";
     },
     no_bare_root},
};
static_assert(indexed_by(absences, &absence::n), "a row for each need, in order");

const absence &of(need n) { return absences[static_cast<std::size_t>(n)]; }

} // namespace

const char *cannot(need n) { return of(n).never(); }

std::string lacking(need n) { return of(n).lacks != nullptr ? of(n).lacks() : ""; }
