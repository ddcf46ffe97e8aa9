// Where the system tells no opens and closes of files, there is no watch.

#include "launch.h"

const char *const no_watch = "only Linux's inotify tells each open and close of a file";

int watch(const std::filesystem::path & /*dir*/, std::string &failure)
{
    failure = no_watch;
    return -1;
}

happenings watched(int /*handle*/) { return {}; }
