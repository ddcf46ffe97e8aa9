// What only Linux gives the tests: a watch of a folder's opens and closes
// (inotify), default ACLs set as the kernel stores them, and its devices'
// numbers.

#include "launch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

const char *const no_watch = "";
const char *const no_default_acl = "";

int watch(const std::filesystem::path &dir, std::string &failure)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        failure = std::string("inotify_init1: ") + std::strerror(errno);
        return -1;
    }
    // Writes too, though they are not told: the system merges an event
    // with the one before it where the two are the same, so that two
    // opens would look like one but for a write between them (the
    // truncation of a file opened again, as mode "w" opens it).
    if (inotify_add_watch(fd, dir.c_str(), IN_OPEN | IN_CLOSE | IN_MODIFY) < 0) {
        failure = std::string("inotify_add_watch: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The events of a run are all queued once it has ended: the system queues
// each as the call that makes it returns.
happenings watched(int handle)
{
    happenings seen;
    alignas(inotify_event) char buf[4096];
    ssize_t got = 0;
    while ((got = read(handle, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < got;) {
            inotify_event e{};
            std::memcpy(&e, buf + at, sizeof e);
            const char *name = buf + at + static_cast<ssize_t>(sizeof e);
            at += static_cast<ssize_t>(sizeof e + e.len);
            if ((e.mask & IN_Q_OVERFLOW) != 0U)
                seen[""].emplace_back("events lost: the queue overflowed");
            if (e.len == 0 || (e.mask & (IN_OPEN | IN_CLOSE)) == 0U) // the folder, a write
                continue;
            const char *what = (e.mask & IN_OPEN) != 0U          ? "open"
                               : (e.mask & IN_CLOSE_WRITE) != 0U ? "close-write"
                                                                 : "close";
            seen[name].emplace_back(what);
        }
    }
    close(handle);
    return seen;
}

// The attribute as the kernel reads it, little-endian whatever the
// architecture (an emulator passes it on as it is): a version, then for
// the owner, the group and others a tag, the rights and an unused id.
std::string default_acl(const std::filesystem::path &dir, unsigned rights, std::string &lack)
{
    std::string value;
    const auto put = [&value](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            value.push_back(static_cast<char>(v >> (8 * i) & 0xFFU));
    };
    put(2, 4);
    const std::uint32_t tags[] = {0x01, 0x04, 0x20}; // ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER
    for (int i = 0; i < 3; ++i) {
        put(tags[i], 2);
        put(rights >> (3 * (2 - i)) & 7U, 2);
        put(0xFFFFFFFFU, 4);
    }
    if (setxattr(dir.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0)
        return "";
    const int err = errno;
    if (err == EOPNOTSUPP)
        lack = "POSIX ACLs: the filesystem of " + dir.string() + " has none";
    return std::string("setxattr: ") + std::strerror(err);
}

std::string device_numbers(const std::filesystem::path &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)))
        return "";
    return std::to_string(major(st.st_rdev)) + ',' + std::to_string(minor(st.st_rdev));
}

int full_device_node(const std::filesystem::path &at)
{
    // A node that a filesystem mounted nodev would hold but not open.
    struct statvfs fs {};
    if (statvfs(at.parent_path().c_str(), &fs) != 0 || (fs.f_flag & ST_NODEV) != 0)
        return 0;
    if (mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        return errno == EPERM ? 0 : -1;
    return chmod(at.c_str(), 0666) == 0 ? 1 : -1; // past the umask
}
