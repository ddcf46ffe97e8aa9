// Where there is no seccomp, nothing is refused.

#include "refuse.h"

std::string refuse(const std::string & /*what*/) { return no_seccomp; }
