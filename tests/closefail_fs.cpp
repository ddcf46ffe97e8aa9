// A filesystem in memory, mounted with FUSE, on which every close of a file
// fails with EIO as a filesystem that writes back at close (NFS) fails when
// the write-back does; opening, writing and reading work. It serves the
// tests of a close that fails: tests/small-fs mounts it.
//
// usage: mingen_closefail_fs MOUNTPOINT   (runs in the foreground)

#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders, and the files with their contents, by path.
struct tree {
    std::set<std::string> dirs{"/"};
    std::map<std::string, std::string> files;
};

tree &fs()
{
    static tree t;
    return t;
}

std::string parent(const std::string &p)
{
    const std::size_t slash = p.rfind('/');
    return slash == 0 ? "/" : p.substr(0, slash);
}

int fs_getattr(const char *path, struct stat *st, fuse_file_info * /*fi*/)
{
    *st = {};
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_mtime = st->st_atime = st->st_ctime = std::time(nullptr);
    if (fs().dirs.contains(path)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    const auto f = fs().files.find(path);
    if (f == fs().files.end())
        return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(f->second.size());
    return 0;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): FUSE's own signature
int fs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t /*off*/,
               fuse_file_info * /*fi*/, fuse_readdir_flags /*flags*/)
{
    if (!fs().dirs.contains(path))
        return -ENOENT;
    fill(buf, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    const std::string dir = path;
    const auto add = [&](const std::string &p) {
        if (p != "/" && parent(p) == dir)
            fill(buf, p.substr(p.rfind('/') + 1).c_str(), nullptr, 0, FUSE_FILL_DIR_PLUS);
    };
    for (const std::string &d : fs().dirs)
        add(d);
    for (const auto &f : fs().files)
        add(f.first);
    return 0;
}

int fs_mkdir(const char *path, mode_t /*mode*/)
{
    if (fs().dirs.contains(path) || fs().files.contains(path))
        return -EEXIST;
    fs().dirs.insert(path);
    return 0;
}

int fs_rmdir(const char *path)
{
    const std::string dir = path;
    const auto in_dir = [&dir](const std::string &p) { return p != "/" && parent(p) == dir; };
    if (std::ranges::any_of(fs().files, [&](const auto &f) { return in_dir(f.first); }) ||
        std::ranges::any_of(fs().dirs, in_dir))
        return -ENOTEMPTY;
    return fs().dirs.erase(dir) != 0 ? 0 : -ENOENT;
}

int fs_unlink(const char *path) { return fs().files.erase(path) != 0 ? 0 : -ENOENT; }

int fs_create(const char *path, mode_t /*mode*/, fuse_file_info * /*fi*/)
{
    if (!fs().dirs.contains(parent(path)))
        return -ENOENT;
    if (fs().dirs.contains(path))
        return -EISDIR;
    fs().files[path].clear();
    return 0;
}

int fs_open(const char *path, fuse_file_info *fi)
{
    const auto f = fs().files.find(path);
    if (f == fs().files.end())
        return fs().dirs.contains(path) ? -EISDIR : -ENOENT;
    if ((fi->flags & O_TRUNC) != 0)
        f->second.clear();
    return 0;
}

int fs_truncate(const char *path, off_t size, fuse_file_info * /*fi*/)
{
    const auto f = fs().files.find(path);
    if (f == fs().files.end())
        return -ENOENT;
    f->second.resize(static_cast<std::size_t>(size));
    return 0;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): FUSE's own signature
int fs_read(const char *path, char *buf, std::size_t size, off_t off, fuse_file_info * /*fi*/)
{
    const auto f = fs().files.find(path);
    if (f == fs().files.end())
        return -ENOENT;
    const auto at = static_cast<std::size_t>(off);
    if (at >= f->second.size())
        return 0;
    const std::size_t n = std::min(size, f->second.size() - at);
    std::copy_n(f->second.data() + at, n, buf);
    return static_cast<int>(n);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): FUSE's own signature
int fs_write(const char *path, const char *buf, std::size_t size, off_t off,
             fuse_file_info * /*fi*/)
{
    const auto f = fs().files.find(path);
    if (f == fs().files.end())
        return -ENOENT;
    const auto at = static_cast<std::size_t>(off);
    if (f->second.size() < at + size)
        f->second.resize(at + size);
    f->second.replace(at, size, buf, size);
    return static_cast<int>(size);
}

int fs_utimens(const char *path, const timespec * /*tv*/, fuse_file_info * /*fi*/)
{
    return fs().dirs.contains(path) || fs().files.contains(path) ? 0 : -ENOENT;
}

// Called at every close of a descriptor of the file.
int fs_flush(const char * /*path*/, fuse_file_info * /*fi*/) { return -EIO; }

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: mingen_closefail_fs MOUNTPOINT\n");
        return 2;
    }
    fuse_operations ops{};
    ops.getattr = fs_getattr;
    ops.readdir = fs_readdir;
    ops.mkdir = fs_mkdir;
    ops.rmdir = fs_rmdir;
    ops.unlink = fs_unlink;
    ops.create = fs_create;
    ops.open = fs_open;
    ops.truncate = fs_truncate;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.utimens = fs_utimens;
    ops.flush = fs_flush;
    // In the foreground, one thread: the tables above need no lock.
    char *args[] = {argv[0], const_cast<char *>("-f"), const_cast<char *>("-s"), argv[1], nullptr};
    return fuse_main(4, args, &ops, nullptr);
}
