// Starts a command as a case of the end-to-end tests asks, with what
// posix_spawn cannot give a program: a file-mode creation mask, limits on
// the size of the files it writes and on its descriptors (the soft ones,
// which it may raise again), another user, and calls refused as a
// sandbox refuses them. Each is set here, in that order, and the command
// exec'd, so that it starts with them all, and whatever it starts (the
// program, where an emulator runs it) inherits them. Built statically
// where it can be: in the bare root it runs last before the program.
//
//   mingen_start [--umask MASK] [--fsize BYTES] [--nofile N] [--user ID]
//                [--refuse sigaction|sigprocmask] -- PROGRAM [ARGUMENT...]
//
// A setting that cannot be made ends it with status 125, and a command
// that cannot be run with 127, saying why: a case then fails rather than
// pass for want of what it asked.

#include "refuse.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage()
{
    (void)std::fputs("usage: mingen_start [--umask MASK] [--fsize BYTES] [--nofile N] "
                     "[--user ID] [--refuse sigaction|sigprocmask] -- PROGRAM [ARGUMENT...]\n",
                     stderr);
    return 2;
}

int fail(const std::string &what)
{
    (void)std::fprintf(stderr, "mingen_start: %s\n", what.c_str());
    return 125;
}

// The number s, in base, or -1 where it is none.
long long number(const char *s, int base)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, base);
    return errno == 0 && end != s && *end == '\0' && v >= 0 ? v : -1;
}

// Sets the soft limit of resource to v.
bool limit(int resource, long long v)
{
    rlimit r{};
    if (getrlimit(resource, &r) != 0)
        return false;
    r.rlim_cur = static_cast<rlim_t>(v);
    return setrlimit(resource, &r) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    long long mask = -1;
    long long fsize = -1;
    long long nofile = -1;
    long long user = -1;
    std::string refused;
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        const std::string option = argv[i];
        const char *value = argv[i + 1];
        if (option == "--refuse" &&
            (std::strcmp(value, "sigaction") == 0 || std::strcmp(value, "sigprocmask") == 0)) {
            refused = value;
            continue;
        }
        long long *set = option == "--umask"    ? &mask
                         : option == "--fsize"  ? &fsize
                         : option == "--nofile" ? &nofile
                         : option == "--user"   ? &user
                                                : nullptr;
        if (set == nullptr || (*set = number(value, set == &mask ? 8 : 10)) < 0)
            return usage();
    }
    if (i + 1 >= argc || std::strcmp(argv[i], "--") != 0)
        return usage();
    char **command = argv + i + 1;

    if (mask >= 0)
        (void)umask(static_cast<mode_t>(mask));
    if (fsize >= 0 && !limit(RLIMIT_FSIZE, fsize))
        return fail(std::string("the file-size limit: ") + std::strerror(errno));
    if (nofile >= 0 && !limit(RLIMIT_NOFILE, nofile))
        return fail(std::string("the descriptor limit: ") + std::strerror(errno));
    if (user >= 0) {
        // Its group of the same number, as nobody's is nogroup's, and no other.
        const auto id = static_cast<uid_t>(user);
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 || setuid(id) != 0)
            return fail("user " + std::to_string(user) + ": " + std::strerror(errno));
    }
    if (!refused.empty()) {
        if (const std::string why = refuse(refused); !why.empty())
            return fail(why);
    }
    execv(command[0], command);
    (void)std::fprintf(stderr, "mingen_start: %s: %s\n", command[0], std::strerror(errno));
    return 127;
}
