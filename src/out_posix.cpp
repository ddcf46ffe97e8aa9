#include "out.h"

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A copy of the standard output the process was started with, at 3 or
// above so that it never takes the place of a closed stdin or stderr; -1
// where it was closed, or no descriptor was free.
int caller = -1;

} // namespace

void start_out()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    caller = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

// glibc's freopen keeps the stream's descriptor open while it opens the new
// file, then moves the file onto it; left to itself, that descriptor would
// be the previous file's. A failed freopen closes it.
std::FILE *open_out(const char *name)
{
    if (caller >= 0)
        (void)dup2(caller, STDOUT_FILENO);
    return std::freopen(name, "w", stdout);
}

// The file's own descriptor, so that no spare one is needed: open_out puts
// the caller's standard output back before the next file is opened.
int close_out() { return close(STDOUT_FILENO); }
