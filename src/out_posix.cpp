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
    // Blocked rather than ignored: a write that would raise either signal
    // fails all the same (EPIPE, EFBIG), and blocking changes no signal's
    // disposition, which a sandbox may refuse.
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGPIPE);
    sigaddset(&quiet, SIGXFSZ);
    (void)sigprocmask(SIG_BLOCK, &quiet, nullptr);
    caller = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

// The file is opened here first, as "w" opens it, so that a file that
// cannot be opened fails with its own error and never reaches freopen:
// after a failed freopen, each C library leaves stdout in a state of its
// own (glibc's without a descriptor, so that the next file would land on
// another one; musl's closed). The open is held on descriptor 1 while
// freopen opens the name again and moves the file onto it, as it does
// onto a stream's own descriptor: so a run needs no more descriptors,
// and a name that leads to descriptor 1 leads to the same file twice.
std::FILE *open_out(const char *name)
{
    if (caller >= 0)
        (void)dup2(caller, STDOUT_FILENO);
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    if (fd != STDOUT_FILENO) {
        (void)dup2(fd, STDOUT_FILENO);
        (void)close(fd); // nothing is written yet
    }
    return std::freopen(name, "w", stdout);
}

// The file's own descriptor, so that no spare one is needed: open_out puts
// the caller's standard output back before the next file is opened.
int close_out() { return close(STDOUT_FILENO); }
