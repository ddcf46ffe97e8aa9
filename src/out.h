#ifndef OUT_H
#define OUT_H

// Closes the file that stdout is bound to as far as the system reports on
// it, and leaves the stream for the next freopen to rebind. freopen would
// close the file itself and drop the error, which is where a filesystem
// that writes back at close (NFS, FUSE) reports a lost file. Returns 0, or
// -1 with errno set.
int close_out();

#endif
