#include "out.h"

#include <cerrno>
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
    // Blocked and ignored, each where the system allows it (a sandbox may
    // refuse either call): a write that would raise either signal fails
    // all the same, with EPIPE or EFBIG.
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGPIPE);
    sigaddset(&quiet, SIGXFSZ);
    (void)sigprocmask(SIG_BLOCK, &quiet, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGPIPE, &ignore, nullptr);
    (void)sigaction(SIGXFSZ, &ignore, nullptr);
    // The stream stays bound to descriptor 1 for the whole run, so it must
    // hold no byte of one file for the next: unbuffered, each line is
    // still one write, and a failed one is dropped, not kept (as BSD
    // stdio keeps a buffer's bytes after a failed flush).
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    caller = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

// Each file is opened once, as "w" opens it and as the shell's > does,
// and moved onto descriptor 1, where stdout writes: stdout is never
// reopened, so it never takes a C library's own way after a failed
// freopen (glibc leaves it without a descriptor, musl closes it), and no
// file is created by one open and written by another (which a umask
// without the owner's write bit, or a FIFO, refuses).
std::FILE *open_out(const char *name)
{
    if (caller >= 0)
        (void)dup2(caller, STDOUT_FILENO);
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    if (fd != STDOUT_FILENO) {
        if (dup2(fd, STDOUT_FILENO) < 0) {
            const int err = errno;
            (void)close(fd);
            errno = err;
            return nullptr;
        }
        (void)close(fd); // nothing is written yet
    }
    // As freopen would: the last file's error is not this one's.
    std::clearerr(stdout);
    return stdout;
}

// The file's own descriptor, so that no spare one is needed: open_out puts
// the caller's standard output back before the next file is opened.
int close_out() { return close(STDOUT_FILENO); }
