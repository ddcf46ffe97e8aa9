#include "out.h"

#include <cstdio>

#include <io.h>

// The C runtime's freopen then fails to close it again, ignores that, and
// opens the next file.
int close_out() { return _close(_fileno(stdout)); }
