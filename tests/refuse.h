#ifndef REFUSE_H
#define REFUSE_H

#include <string>

// Refuses this process, and everything it starts, the calls that keep
// SIGPIPE and SIGXFSZ from ending it, as a sandbox's allow-list may that
// leaves them out: what is "sigaction" (changing those two signals'
// dispositions) or "sigprocmask" (blocking signals). Returns "" once the
// refusal holds, shown by the call as the program makes it, else why not.
std::string refuse(const std::string &what);

// Why nothing can be refused where there is no seccomp.
inline constexpr const char *no_seccomp =
    "calls are refused through Linux's seccomp, which this system has not";

#endif
