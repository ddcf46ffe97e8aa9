#include "out.h"

#include <cstdio>

#include <unistd.h>

// Linux asks the filesystem to write the file back at every close of a
// descriptor, and discards only what the last one reports beyond that, so
// closing a duplicate reports what closing stdout's own would. Its own stays
// open for freopen, which on failing to open the next file closes it again
// and would otherwise put EBADF in place of the reason.
int close_out()
{
    const int fd = dup(fileno(stdout));
    return fd < 0 ? -1 : close(fd);
}
