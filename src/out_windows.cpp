#include "out.h"

#include <cstdio>

#include <io.h>

// Windows has neither signal. Nor can a name lead to the descriptor that
// the C runtime rebinds: under Wine, /dev/stdout is the process's Unix
// descriptor, which stays the one it was started with.
void start_out() {}

// freopen serves here, where POSIX's open_out opens each file itself: the
// C runtime's stream is rebound by the next freopen after a failed one,
// whereas each POSIX C library leaves stdout in a state of its own.
std::FILE *open_out(const char *name) { return std::freopen(name, "w", stdout); }

// The C runtime's freopen then fails to close it again, ignores that, and
// opens the next file.
int close_out() { return _close(_fileno(stdout)); }
