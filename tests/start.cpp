// Starts a command as a case of the end-to-end tests asks, with what
// posix_spawn cannot give a program: a file-mode creation mask, limits on
// the size of the files it writes and on its descriptors (the soft ones,
// which it may raise again), another user, and calls refused as a
// sandbox refuses them. Its options and their order are the table's in
// settings.h: each is set in that order and the command exec'd, so that
// it starts with them all, and whatever it starts (the program, where an
// emulator runs it) inherits them. Built statically where it can be: in
// the bare root it runs last before the program.
//
//   mingen_start [OPTION VALUE]... -- PROGRAM [ARGUMENT...]
//
// A setting that cannot be made ends it with status 125, and a command
// that cannot be run with 127, saying why: a case then fails rather than
// pass for want of what it asked.

#include "refuse.h"
#include "settings.h"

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

namespace {

constexpr std::size_t count = std::size(settings);

int usage()
{
    std::string line = "usage: mingen_start";
    for (std::size_t i = 0; i < count; ++i) {
        const setting &s = settings[i];
        if (s.option == nullptr)
            continue;
        // One option of several words: --refuse sigaction|sigprocmask.
        const bool same = i > 0 && settings[i - 1].option != nullptr &&
                          std::strcmp(settings[i - 1].option, s.option) == 0;
        if (same)
            line.insert(line.size() - 1, std::string("|") + s.value);
        else
            line += std::string(" [") + s.option + ' ' + s.value + ']';
    }
    (void)std::fprintf(stderr, "%s -- PROGRAM [ARGUMENT...]\n", line.c_str());
    return 2;
}

int fail(const std::string &what)
{
    (void)std::fprintf(stderr, "mingen_start: %s\n", what.c_str());
    return 125;
}

// The number s, in base, or -1 where it is none.
long long number_of(const char *s, int base)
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

// The value of s that text gives, or -1 where it gives none: a number
// (octal for a mask), or 0 for a refusal that names s's own call.
long long value_of(const setting &s, const char *text)
{
    switch (s.by) {
    case made_by::mask:
        return number_of(text, 8);
    case made_by::file_size:
    case made_by::descriptors:
    case made_by::user:
        return number_of(text, 10);
    case made_by::refusal:
        return std::strcmp(text, s.value) == 0 ? 0 : -1;
    case made_by::spawn:
        break;
    }
    return -1;
}

// Makes s, of value v; "" once it is made, else what failed.
std::string make(const setting &s, long long v)
{
    switch (s.by) {
    case made_by::mask:
        (void)umask(static_cast<mode_t>(v));
        return "";
    case made_by::file_size:
        return limit<RLIMIT_FSIZE>(v) ? ""
                                      : std::string("the file-size limit: ") + std::strerror(errno);
    case made_by::descriptors:
        return limit<RLIMIT_NOFILE>(v)
                   ? ""
                   : std::string("the descriptor limit: ") + std::strerror(errno);
    case made_by::user: {
        // A user who is not root is one already. Else its group of the same
        // number, as nobody's is nogroup's, and no other.
        const auto id = static_cast<uid_t>(v);
        if (geteuid() != 0)
            return "";
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 || setuid(id) != 0)
            return "user " + std::to_string(v) + ": " + std::strerror(errno);
        return "";
    }
    case made_by::refusal:
        return refuse(s.value);
    case made_by::spawn:
        break;
    }
    return "";
}

// Reads the options into values, by the table's rows (-1 where one is not
// asked), and puts the command in command; false where they are not as
// the usage says.
bool parse(int argc, char **argv, long long (&values)[count], char **&command)
{
    std::fill(std::begin(values), std::end(values), -1);
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        std::size_t row = 0;
        while (row < count && (settings[row].option == nullptr ||
                               std::strcmp(argv[i], settings[row].option) != 0 ||
                               value_of(settings[row], argv[i + 1]) < 0))
            ++row;
        if (row == count)
            return false;
        values[row] = value_of(settings[row], argv[i + 1]);
    }
    if (i + 1 >= argc || std::strcmp(argv[i], "--") != 0)
        return false;
    command = argv + i + 1;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    long long values[count];
    char **command = nullptr;
    if (!parse(argc, argv, values, command))
        return usage();
    // In the table's order: a user's limits are set while it may still
    // raise them, and the calls refused last.
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] < 0)
            continue;
        if (const std::string why = make(settings[i], values[i]); !why.empty())
            return fail(why);
    }
    execv(command[0], command);
    (void)std::fprintf(stderr, "mingen_start: %s: %s\n", command[0], std::strerror(errno));
    return 127;
}
