#ifndef OUT_H
#define OUT_H

#include <cstdio>

// What the program does differently by platform: how it readies the run,
// binds stdout to each file and closes it.

// Readies the run, before the first file: a write that a signal would end
// the process for (a reader that has gone, a file-size limit) fails
// instead, so that its file is named and the run goes on; and, on POSIX,
// the standard output the process was started with is kept for open_out.
void start_out();

// Binds stdout to name, opened as mode "w" opens it, with the stream's
// error indicator cleared, as freopen does; or returns nullptr with errno
// set to the error that kept the file from being opened. Each file is
// opened in the same way whatever failed before it. On POSIX, while name
// is opened, stdout's descriptor holds the standard output the process was
// started with, not the previous file, so that a name that leads there
// (/dev/stdout, /proc/self/fd/1) reaches it, as it would from the shell;
// on Windows no name leads to that descriptor (out_windows.cpp).
std::FILE *open_out(const char *name);

// Closes the file that stdout is bound to as far as the system reports on
// it, and leaves the stream for the next open_out to rebind. freopen would
// close the file itself and drop the error, which is where a filesystem
// that writes back at close (NFS, FUSE) reports a lost file. Returns 0, or
// -1 with errno set.
int close_out();

#endif
