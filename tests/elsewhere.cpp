// Where the system tells no opens and closes of files, there is no watch;
// nor are default ACLs set as Linux sets them, nor devices numbered as
// Linux numbers them.

#include "launch.h"

const char *const no_watch = "only Linux's inotify tells each open and close of a file";
const char *const no_default_acl = "default ACLs are set here as Linux's kernel stores them";

int watch(const std::filesystem::path & /*dir*/, std::string &failure)
{
    failure = no_watch;
    return -1;
}

happenings watched(int /*handle*/) { return {}; }

std::string default_acl(const std::filesystem::path & /*dir*/, unsigned /*rights*/,
                        std::string & /*lack*/)
{
    return no_default_acl;
}

std::string device_numbers(const std::filesystem::path & /*path*/) { return ""; }

int full_device_node(const std::filesystem::path & /*at*/) { return 0; }
