// Where there is no seccomp, nothing is refused.

#include "refuse.h"

std::string refuse(const std::string & /*what*/)
{
    return "calls are refused through Linux's seccomp, which this system has not";
}
