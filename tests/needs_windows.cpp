// Which needs this build can never give the program on Windows, and which
// this place lacks now: one row for each need. Nothing that Windows or
// Wine could give is probed: they give it or never can.

#include "launch.h"

#include <cstddef>

namespace {

// For a need: why Windows, or Wine, can never give it, or "".
struct absence {
    need n;
    const char *never;
};

constexpr absence absences[] = {
    {need::file_limit, "Windows has no limit on the size of the files a process writes"},
    {need::descriptor_limit, "Windows has no limit on the descriptors a process has open"},
    {need::too_few_descriptors, "Windows has no limit on the descriptors a process has open"},
    {need::no_stdout, "Wine's C runtime cannot reopen a standard stream that had no handle at the "
                      "start (its freopen refuses a stream whose descriptor is negative), which "
                      "Windows' own can: the case would test Wine"},
    {need::no_stderr, ""},
    {need::no_sigaction, "Windows has no signal dispositions to refuse"},
    {need::no_sigprocmask, "Windows has no signals to block"},
    {need::umask, "Windows has no file-mode creation mask: a file's rights come from its folder"},
    {need::not_root, "Windows has no root whom no file's rights stop, and Wine runs every program "
                     "as the user who started it"},
    {need::own_output_link,
     "Windows has no name for a process's own standard output, and Wine's server "
     "opens every file, so that its /dev/stdout is the server's own"},
    {need::full_device, ""},
    {need::fifo, "Windows has no FIFOs in its filesystem: its named pipes live apart, under "
                 "\\\\.\\pipe\\"},
    {need::open_watch,
     "Windows' watch of a folder (ReadDirectoryChangesW) tells of changes, not of "
     "opens and closes"},
    {need::default_acl,
     "Windows' folders hand their own ACLs on to new files, not POSIX default ACLs"},
    {need::small_fs, ""},
    {need::closefail_fs,
     "Wine's server closes a Windows program's files, and no error of that close "
     "reaches the program"},
    {need::bare_root, "Windows has no program that runs where there is no library: each loads the "
                      "system's DLLs"},
};

static_assert(indexed_by(absences, &absence::n), "a row for each need, in order");

} // namespace

const char *cannot(need n) { return absences[static_cast<std::size_t>(n)].never; }

std::string lacking(need /*n*/) { return ""; }
