// The fixtures' helpers on POSIX systems: the system's reasons, links,
// a FIFO's reader, and the hand-over of a run to nobody.

#include "launch_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

const char *const eol = "\n";
const int usual_rights = 0644;
const char *const dir_reason = "Is a directory";
const char *const full_reason = "No space left on device";
const char *const too_large_reason = "File too large";
const char *const missing_reason = "No such file or directory";
const char *const denied_reason = "Permission denied";

void usual_umask() { umask(022); }

std::string link_to(const std::filesystem::path &at, const std::string &target)
{
    std::error_code ec;
    std::filesystem::create_symlink(target, at, ec);
    return ec ? "symlink: " + ec.message() : "";
}

std::string full_device(const std::filesystem::path &at)
{
    if (const int made = full_device_node(at); made != 0)
        return made > 0 ? "" : error("mknod", errno);
    // Without the device, the program would create a plain file of its name.
    if (std::string why = lacking(need::full_device); !why.empty())
        return why;
    return link_to(at, "/dev/full");
}

std::string remove_tree(const std::filesystem::path &dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ec ? "remove_all: " + ec.message() : "";
}

std::filesystem::path host_path(const std::string &path) { return path; }

namespace {

// How long a FIFO's reader waits for the file before it to be written, in
// its looks 10 ms apart; how long the case waits for the reader to end by
// itself once the run has ended; and then how long it lets it go.
constexpr int fifo_wait_looks = 3000;
constexpr std::chrono::seconds by_itself{10};
constexpr std::chrono::seconds let_go{30};

} // namespace

std::string start_fifo_reader(const std::filesystem::path &at, const std::filesystem::path &after,
                              const std::string &line, bool reads, fifo_reader &r)
{
    if (mkfifo(at.c_str(), 0666) != 0)
        return error("mkfifo", errno);
    // A process, not a thread: a thread hangs the tests under QEMU's user
    // mode for arm64. The shell's $(...) drops the line's end.
    const char *script = R"sh(n=0
until [ "$(cat "$1" 2>/dev/null)" = "$2" ]; do
    n=$((n + 1))
    [ "$n" -le "$5" ] || exit 1
    sleep 0.01
done
sleep 0.02
if [ "$4" = reads ]; then exec cat "$3"; fi
exec 3<"$3"
exec 3<&-)sh";
    std::string text = line;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::vector<std::string> args = {"/bin/sh",
                                           "-c",
                                           script,
                                           "reader",
                                           after.string(),
                                           text,
                                           at.string(),
                                           reads ? "reads" : "goes",
                                           std::to_string(fifo_wait_looks)};
    spawning how;
    how.piped = 1;
    process p;
    if (std::string failure = spawn(args, how, p); !failure.empty())
        return failure;
    r.p = p;
    return "";
}

std::string fifo_read(const std::filesystem::path &at, fifo_reader &r, std::string &failure)
{
    // The run has ended, so a writer that opened the FIFO has let the
    // reader through its open: it ends by itself. One still waiting for a
    // writer is let go by one that comes and goes, and the case fails.
    int ws = 0;
    const bool ended_by_itself = ended_within(r.p, by_itself, ws, failure);
    const bool ended =
        ended_by_itself || (failure.empty() && ended_within(r.p, let_go, ws, failure, [&at] {
                                const int fd = open(at.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                if (fd >= 0)
                                    close(fd);
                            }));
    if (!ended) {
        const std::string stopped = stop(r.p, ws);
        if (failure.empty())
            failure = !stopped.empty() ? stopped
                                       : "the reader of the FIFO did not end in " +
                                             std::to_string((by_itself + let_go).count()) + " s";
    } else if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
        failure = "the reader of the FIFO failed, or never saw the file written before it";
    } else if (!ended_by_itself) {
        failure = "the FIFO was never opened for writing: its reader waited for a writer "
                  "past the run's end";
    }
    std::string text;
    if (const std::string unread = read_all(r.p.piped, text); failure.empty())
        failure = unread;
    r = {};
    return text;
}

bool as_nobody(const setup &how) { return how.not_root && geteuid() == 0; }

std::string hand_over(std::string &program, const std::filesystem::path &dir,
                      std::filesystem::path &copy)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mingen-nobody-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return error("mkdtemp", errno);
    copy = pattern;
    const auto all = std::filesystem::perms(0755);
    std::error_code ec;
    const std::filesystem::path to = copy / std::filesystem::path(program).filename();
    std::filesystem::permissions(copy, all, ec);
    if (!ec)
        std::filesystem::copy_file(program, to, ec);
    if (!ec)
        std::filesystem::permissions(to, all, ec);
    if (ec)
        return "a copy of the program for nobody: " + ec.message();
    // What a case planted in dir is nobody's too, as it would be the
    // user's own where a user runs the tests.
    const auto refused = [](const std::filesystem::path &p) {
        return lchown(p.c_str(), static_cast<uid_t>(nobody), static_cast<gid_t>(nobody)) != 0;
    };
    if (refused(dir))
        return error("lchown", errno);
    const std::filesystem::directory_iterator in(dir, ec);
    if (ec)
        return "the folder for nobody: " + ec.message();
    if (std::any_of(begin(in), end(in), [&refused](const std::filesystem::directory_entry &e) {
            return refused(e.path());
        }))
        return error("lchown", errno);
    program = to.string();
    return "";
}
