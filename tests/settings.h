#ifndef SETTINGS_H
#define SETTINGS_H

// How a case starts the program beyond its streams' files, and what each
// way needs: one table, which the launchers walk to give it and
// mingen_start (tests/start.cpp) to parse its options and print its usage.
// A new setting is a row here and what makes it.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Where the program's standard error goes.
enum class err_to {
    file,      // the file io.err
    pipe,      // a pipe, whose contents are put in io.err once the program ends
    gone_pipe, // a pipe whose reader has gone before the program starts
    closed,    // nowhere: it starts with standard error closed
};

// A call that a seccomp filter refuses the program, as a sandbox's
// allow-list may, where it would keep SIGPIPE and SIGXFSZ from ending it.
enum class refusal {
    none,
    sigaction,   // changing those signals' dispositions
    sigprocmask, // blocking signals
};

// What the program is started under, beyond its streams. Whatever the
// tests inherited, it starts with SIGPIPE and SIGXFSZ at their defaults,
// unblocked, so that a write that would raise one is seen to end it or not.
struct setup {
    err_to err = err_to::file;
    long long file_limit = -1; // the largest file it may write, in bytes; -1 for none
    int descriptors = -1;      // how many descriptors it may have open; -1 for no limit
    bool in_closed = false;    // its standard input closed, not on io.in
    bool out_closed = false;   // its standard output closed, not on io.out
    bool out_gone = false;     // its standard output a pipe whose reader has gone before it starts
    refusal refused = refusal::none;
    int umask = -1;        // the file-mode creation mask it starts with; -1 for the tests' own
    bool not_root = false; // run by a user who is not root, also where the tests run as root
};

// What a case may need that not every build, or not every place, can give
// the program.
enum class need {
    file_limit,          // a limit on the size of the files it writes
    descriptor_limit,    // a limit on the descriptors it has open
    too_few_descriptors, // fewer than the five a run needs, as the manual says
    no_stdout,           // no standard output at its start
    no_stderr,           // no standard error at its start
    no_sigaction,        // SIGPIPE's and SIGXFSZ's dispositions that cannot be changed
    no_sigprocmask,      // signals that cannot be blocked
    umask,               // a file-mode creation mask of the case's own
    not_root,            // a user who is not root
    own_output_link,     // links to its own standard streams: /dev/stdout, /proc/self/fd/1
    full_device,         // a device on which every write fails for want of room
    fifo,                // a FIFO in a file's place
    open_watch,          // a watch on the opens and closes of its files
    default_acl,         // a folder whose default ACL gives new files their rights
    small_fs,            // a small filesystem of its own, which fills
    closefail_fs,        // a filesystem on which every close fails
    bare_root,           // a root that holds no library, for a static program
    count                // of the needs above; in a table of them, a row for none
};

// Whether a table indexed by an enum that ends in count holds a row for
// each of its values, in order: row i's key is the enum's i.
template <typename Row, std::size_t N, typename Key>
constexpr bool indexed_by(const Row (&rows)[N], Key Row::*key)
{
    if (N != static_cast<std::size_t>(Key::count))
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].*key != static_cast<Key>(i))
            return false;
    return true;
}

// What makes a setting: posix_spawn (CreateProcess on Windows) as it
// starts the program, or mingen_start, in the table's order, as it execs
// the program or its emulator.
enum class made_by { spawn, mask, file_size, descriptors, user, refusal };

// One setting: what a case that asks for it needs, what makes it and, for
// mingen_start, its option and the value it takes, as the usage names it
// (a refusal's is the call's word itself).
struct setting {
    need needs;
    made_by by;
    const char *option; // nullptr where posix_spawn makes it
    const char *value;
    std::string (*asked)(const setup &how); // the option's value; "" where how asks none
};

inline std::string number(long long v, bool octal = false)
{
    if (v < 0)
        return "";
    char text[24];
    (void)std::snprintf(text, sizeof text, octal ? "%llo" : "%lld", v);
    return text;
}

// The user whom a case that asks for one who is not root runs as, where
// the tests run as root: nobody, as Debian numbers it.
constexpr long long nobody = 65534;

inline constexpr setting settings[] = {
    {need::umask, made_by::mask, "--umask", "MASK",
     [](const setup &h) { return number(h.umask, true); }},
    {need::file_limit, made_by::file_size, "--fsize", "BYTES",
     [](const setup &h) { return number(h.file_limit); }},
    {need::descriptor_limit, made_by::descriptors, "--nofile", "N",
     [](const setup &h) { return number(h.descriptors); }},
    {need::not_root, made_by::user, "--user", "ID",
     [](const setup &h) { return h.not_root ? number(nobody) : ""; }},
    {need::no_sigaction, made_by::refusal, "--refuse", "sigaction",
     [](const setup &h) {
         return std::string(h.refused == refusal::sigaction ? "sigaction" : "");
     }},
    {need::no_sigprocmask, made_by::refusal, "--refuse", "sigprocmask",
     [](const setup &h) {
         return std::string(h.refused == refusal::sigprocmask ? "sigprocmask" : "");
     }},
    {need::no_stdout, made_by::spawn, nullptr, nullptr,
     [](const setup &h) { return std::string(h.out_closed ? "closed" : ""); }},
    {need::no_stderr, made_by::spawn, nullptr, nullptr,
     [](const setup &h) { return std::string(h.err == err_to::closed ? "closed" : ""); }},
};

// What the program started as how says needs, beyond a plain run: its
// settings' needs, and too few descriptors where its limit leaves fewer
// than the five a run needs.
inline std::vector<need> needs(const setup &how)
{
    std::vector<need> v;
    for (const setting &s : settings)
        if (!s.asked(how).empty())
            v.push_back(s.needs);
    if (how.descriptors >= 0 && how.descriptors < 5)
        v.push_back(need::too_few_descriptors);
    return v;
}

#endif
