#ifndef LAUNCH_H
#define LAUNCH_H

// What the end-to-end tests need of the platform, kept here so that the
// tests themselves read the same everywhere.

#include <filesystem>
#include <string>
#include <vector>

struct outcome {
    int status = -1;           // exit status, or -1 when the program did not exit
    long long stdin_read = -1; // how far the program moved in its standard input
    std::string failure;       // what kept the program from being run, if anything
    bool killed = false;       // ended by the kill, past its limit
};

// Files for the program's standard input, output and error.
struct streams {
    std::filesystem::path in, out, err;
};

// Where the program's standard error goes.
enum class err_to {
    file,      // the file io.err
    pipe,      // a pipe, whose contents are put in io.err once the program ends
    gone_pipe, // a pipe whose reader has gone before the program starts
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
    bool no_sigaction = false; // SIGPIPE's and SIGXFSZ's dispositions fixed (seccomp)
};

// How long a run of the program at path may take, in seconds, as this build
// runs it: far longer than a sound run takes on a loaded machine (a few
// hundredths of a second natively, some tenths under an emulator or Wine),
// yet short enough that a program that never ends fails the suite within
// minutes.
int run_limit(const std::string &path);

// Runs argv[0], a full path, with the arguments that follow in dir, its
// standard streams on the files of io, as how says; a cross build's program
// runs under the build's emulator, and a static program where there is no
// library. A program still running after limit seconds (by default its
// run_limit) is killed, with what it started, and the run fails.
outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io, const setup &how = {}, int limit = -1);

// Whether the program at path is a static one, which runs where there is
// no library (tests/bare-root): never on Windows.
bool is_static(const std::string &path);

// What a case may need that not every build can give the program.
enum class need {
    nothing,
    file_limit,       // a limit on the size of the files it writes
    own_output_link,  // links to its own standard streams: /dev/stdout, /proc/self/fd/1
    descriptor_limit, // a limit on the descriptors it has open
    no_stdout,        // no standard output at its start
    no_sigaction,     // SIGPIPE's and SIGXFSZ's dispositions that cannot be changed
};

// Why the program, as this build runs it, cannot be given n; "" where it
// can. This is the one place that says which cases a build cannot pose:
// they are left out.
const char *cannot(need n);

// Why this system, as it is now, cannot give the program n though the
// build could (a chroot without /proc); "" where it can. The cases that
// need it are skipped, saying so.
std::string lacking(need n);

// The line end that text-mode output writes.
extern const char *const eol;

// The system's message when a file to be written is a folder.
extern const char *const dir_reason;

// Makes at a symbolic link to target, a path of the system that runs the
// program; returns what kept it from being made, or "" once it is there.
std::string link_to(const std::filesystem::path &at, const std::string &target);

// Makes at a link to a device on which every write fails for want of
// space; returns what kept it from being made, or "" once it is there.
std::string link_full(const std::filesystem::path &at);

// The system's message for that failure.
extern const char *const full_reason;

// The system's message for a name that leads nowhere.
extern const char *const missing_reason;

// The system's message for a write past the file-size limit.
extern const char *const too_large_reason;

// Removes dir and everything in it, links to the full device too; returns
// what kept it from being removed, or "".
std::string remove_tree(const std::filesystem::path &dir);

// How this program names path, a path of the system that runs the tests:
// path itself, or under Wine the Windows name of a Unix path; empty when it
// has no name for it.
std::filesystem::path host_path(const std::string &path);

#endif
