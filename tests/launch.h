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

// How long a run of the program may take, in seconds: a few hundredths
// natively, a few seconds under an emulator.
constexpr int run_limit = 120;

// Runs argv[0], a full path, with the arguments that follow in dir, its
// standard streams on the files of io; a cross build's program runs under
// the build's emulator. A program still running after limit seconds is
// killed, with what it started, and the run fails.
outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io, int limit = run_limit);

// The line end that text-mode output writes.
extern const char *const eol;

// The system's message when a file to be written is a folder.
extern const char *const dir_reason;

// Makes at a link to a device on which every write fails for want of
// space; returns what kept it from being made, or "" once it is there.
std::string link_full(const std::filesystem::path &at);

// The system's message for that failure.
extern const char *const full_reason;

// Removes dir and everything in it, links to the full device too; returns
// what kept it from being removed, or "".
std::string remove_tree(const std::filesystem::path &dir);

// How this program names path, a path of the system that runs the tests:
// path itself, or under Wine the Windows name of a Unix path; empty when it
// has no name for it.
std::filesystem::path host_path(const std::string &path);

#endif
