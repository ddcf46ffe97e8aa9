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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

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

// Sets the soft limit of Resource to v.
template <int Resource> bool limit(long long v)
{
    rlimit r{};
    if (getrlimit(Resource, &r) != 0)
        return false;
    r.rlim_cur = static_cast<rlim_t>(v);
    return setrlimit(Resource, &r) == 0;
}

// What the command line asks; -1 where it asks nothing.
struct settings {
    long long mask = -1;
    long long fsize = -1;
    long long nofile = -1;
    long long user = -1;
    std::string refused;
    char **command = nullptr;
};

// Reads the options into s; false where they are not as the usage says.
bool parse(int argc, char **argv, settings &s)
{
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        const std::string option = argv[i];
        const char *value = argv[i + 1];
        if (option == "--refuse" &&
            (std::strcmp(value, "sigaction") == 0 || std::strcmp(value, "sigprocmask") == 0)) {
            s.refused = value;
            continue;
        }
        const std::pair<const char *, long long *> numbers[] = {{"--umask", &s.mask},
                                                                {"--fsize", &s.fsize},
                                                                {"--nofile", &s.nofile},
                                                                {"--user", &s.user}};
        const auto *o = std::find_if(std::begin(numbers), std::end(numbers),
                                     [&option](const auto &n) { return option == n.first; });
        if (o == std::end(numbers))
            return false;
        *o->second = number(value, o->second == &s.mask ? 8 : 10);
        if (*o->second < 0)
            return false;
    }
    if (i + 1 >= argc || std::strcmp(argv[i], "--") != 0)
        return false;
    s.command = argv + i + 1;
    return true;
}

// Makes the settings, in order; "" once they are all made, else what failed.
std::string apply(const settings &s)
{
    if (s.mask >= 0)
        (void)umask(static_cast<mode_t>(s.mask));
    if (s.fsize >= 0 && !limit<RLIMIT_FSIZE>(s.fsize))
        return std::string("the file-size limit: ") + std::strerror(errno);
    if (s.nofile >= 0 && !limit<RLIMIT_NOFILE>(s.nofile))
        return std::string("the descriptor limit: ") + std::strerror(errno);
    if (s.user >= 0) {
        // Its group of the same number, as nobody's is nogroup's, and no other.
        const auto id = static_cast<uid_t>(s.user);
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 || setuid(id) != 0)
            return "user " + std::to_string(s.user) + ": " + std::strerror(errno);
    }
    return s.refused.empty() ? "" : refuse(s.refused);
}

} // namespace

int main(int argc, char **argv)
{
    settings s;
    if (!parse(argc, argv, s))
        return usage();
    if (const std::string why = apply(s); !why.empty())
        return fail(why);
    execv(s.command[0], s.command);
    (void)std::fprintf(stderr, "mingen_start: %s: %s\n", s.command[0], std::strerror(errno));
    return 127;
}
