#include "launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

// POSIX's, which not every system's headers declare (macOS's).
extern char **environ; // NOLINT(readability-redundant-declaration)

const char *const eol = "\n";
const char *const dir_reason = "Is a directory";
const char *const full_reason = "No space left on device";
const char *const too_large_reason = "File too large";
const char *const missing_reason = "No such file or directory";

namespace {

// The unsigned number of size bytes at at in bytes, most significant
// first where big.
std::uint64_t field(const std::string &bytes, bool big, std::uint64_t at, std::uint64_t size)
{
    if (at + size > bytes.size())
        throw std::out_of_range("not an ELF file: it ends before its headers");
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < size; ++i)
        v = v << 8U | static_cast<unsigned char>(
                          bytes[static_cast<std::size_t>(big ? at + i : at + size - 1 - i)]);
    return v;
}

// Where a part of a file lies.
struct extent {
    std::uint64_t at, size;
};

// The bytes of the file in at e, fewer where it ends before.
std::string part(std::ifstream &in, extent e)
{
    std::string bytes(static_cast<std::size_t>(e.size), '\0');
    in.seekg(static_cast<std::streamoff>(e.at));
    in.read(bytes.data(), static_cast<std::streamsize>(e.size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string error(const char *call, int err)
{
    return std::string(call) + ": " + std::strerror(err);
}

// Waits for pid, the leader of a process group of its own, for limit
// seconds, then kills the group; returns the wait status, or why not.
std::string await(pid_t pid, std::chrono::seconds limit, int &ws)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The deadline is looked at first, so that a limit of 0 kills at once.
        if (std::chrono::steady_clock::now() >= end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &ws, 0);
            return "the program ran past its limit of " + std::to_string(limit.count()) +
                   " s and was killed";
        }
        const pid_t got = waitpid(pid, &ws, WNOHANG);
        if (got == pid)
            return "";
        if (got < 0)
            return error("waitpid", errno);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads what is left in fd, a pipe whose writers have all gone, into to.
std::string drain(int fd, const std::filesystem::path &to)
{
    std::ofstream out(to, std::ios::binary);
    char buf[4096];
    ssize_t got = 0;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        out.write(buf, got);
    return got < 0 ? error("read", errno) : "";
}

// Reads fd to its end, a pipe whose writers have all gone, and closes it.
std::string read_all(int fd)
{
    std::string text;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// What a program is started through, which takes its path and arguments:
// for one of this build's architecture, nothing natively, or the emulator
// of a cross build; for a static one, tests/bare-root, with the static
// emulator where one is needed (empty where it is missing).
const std::vector<std::string> &launcher(bool bare)
{
    static const std::vector<std::string> emulator{MINGEN_LAUNCHER};
    static const std::vector<std::string> bare_root{MINGEN_BARE_ROOT};
    return bare ? bare_root : emulator;
}

// A pipe both of whose ends are closed in the programs started.
int cloexec_pipe(int (&ends)[2])
{
    if (pipe(ends) != 0)
        return -1;
    for (const int fd : ends) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            const int err = errno;
            close(ends[0]);
            close(ends[1]);
            errno = err;
            return -1;
        }
    }
    return 0;
}

// The program's standard error as to says: the file at path, or a pipe's
// writing end, whose reader is put in reader unless it is to be gone; -1
// with errno set where it cannot be had.
int open_err(const std::filesystem::path &path, err_to to, int &reader)
{
    if (to == err_to::file)
        return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int ends[2];
    if (cloexec_pipe(ends) != 0)
        return -1;
    reader = ends[0];
    if (to == err_to::gone_pipe) {
        close(reader);
        reader = -1;
    }
    return ends[1];
}

// Marks every descriptor of this process but the standard streams to be
// closed in the programs it starts, so that they start as from a shell,
// without what started the tests left open (CTest's log, say). Those
// open are listed in /dev/fd, where there is one, else tried up to the
// limit. Once is enough: what the tests open later is closed before a
// program starts, or marked so itself.
void keep_to_itself()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::vector<int> fds;
    std::error_code ec;
    for (std::filesystem::directory_iterator i("/dev/fd", ec), end; !ec && i != end;
         i.increment(ec)) {
        const std::string name = i->path().filename().string();
        char *rest = nullptr;
        const long fd = std::strtol(name.c_str(), &rest, 10);
        if (*rest == '\0' && fd >= 0 && fd <= INT_MAX)
            fds.push_back(static_cast<int>(fd));
    }
    if (ec) {
        fds.clear();
        rlimit open_max{};
        getrlimit(RLIMIT_NOFILE, &open_max);
        const rlim_t most = std::min<rlim_t>(open_max.rlim_cur, 1U << 16U);
        for (rlim_t fd = 3; fd < most; ++fd)
            fds.push_back(static_cast<int>(fd));
    }
    for (const int fd : fds) {
        const int flags = fd > 2 ? fcntl(fd, F_GETFD) : -1;
        if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// args as posix_spawn takes them, ended by a null; they must outlive it.
std::vector<char *> spawn_args(const std::vector<std::string> &args)
{
    std::vector<char *> v;
    v.reserve(args.size() + 1);
    std::transform(args.begin(), args.end(), std::back_inserter(v),
                   [](const std::string &a) { return const_cast<char *>(a.c_str()); });
    v.push_back(nullptr);
    return v;
}

// Whether a case that asks for a user who is not root must be started as
// another one: where the tests run as root.
bool as_nobody(const setup &how) { return how.not_root && geteuid() == 0; }

} // namespace

// A static program is an ELF file with no loader named (PT_INTERP) among
// its program headers, which must run where there is no library, to show
// that it needs none. Only the headers are read: a cross build's tests
// read under an emulator.
bool is_static(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string head = part(in, {0, 64});
    if (head.rfind("\x7f"
                   "ELF",
                   0) != 0 ||
        head.size() < 6)
        return false;
    const bool wide = head[4] == 2; // 64-bit
    const bool big = head[5] == 2;
    const std::uint64_t at = field(head, big, wide ? 32 : 28, wide ? 8 : 4);
    const std::uint64_t size = field(head, big, wide ? 54 : 42, 2);
    const std::uint64_t count = field(head, big, wide ? 56 : 44, 2);
    const std::string headers = part(in, {at, size * count});
    constexpr std::uint64_t interp = 3;
    for (std::uint64_t i = 0; i < count; ++i)
        if (field(headers, big, i * size, 4) == interp)
            return false;
    return true;
}

// A static program that a user who is not root must run runs where it is,
// as a static one can: the bare root's user namespace would make that user
// root again, whom no file's rights bind.
bool runs_bare(const std::string &path, const setup &how)
{
    return is_static(path) && !how.not_root;
}

// The settings that posix_spawn cannot give reach every program here
// through mingen_start: a static one in the bare root too, and one under
// QEMU, which holds no descriptor of its own open and passes a refusal of
// rt_sigaction on to the program. A build that found no compiler for this
// machine has no mingen_start, which lacking() says: it could have had one.
const char *cannot(need n)
{
    const bool emulated = !launcher(false).empty();
    switch (n) {
    case need::no_sigaction:
    case need::no_sigprocmask:
        if (!MINGEN_SECCOMP)
            return "calls are refused through Linux's seccomp, which this system has not";
        if (n == need::no_sigprocmask && emulated)
            return "the program runs under QEMU, which keeps the program's signal mask itself, "
                   "so that its rt_sigprocmask never reaches the system to be refused";
        break;
    case need::too_few_descriptors:
        if (MINGEN_SANITIZED)
            return "the program is built with the sanitizers, whose leak check opens /proc as "
                   "the program exits, on a descriptor of its own beyond those a run needs";
        break;
    case need::open_watch:
        return no_watch;
    case need::default_acl:
        return no_default_acl;
    case need::closefail_fs:
        if (emulated)
            return "the program runs under QEMU, which passes its close to the system as it "
                   "is: the builds whose programs run here show a close that fails";
        break;
    case need::bare_root:
        if (!MINGEN_LINKS_STATIC)
            return "only Linux's programs are linked statically here, to run where there is "
                   "no library";
        break;
    default:
        break;
    }
    return "";
}

namespace {

// Whether tests/bare-root can make its root here, or why not: the first
// line it says when it cannot.
std::string bare_root_lacking()
{
    static const std::string why = [] {
        if (launcher(true).empty())
            return std::string("a static QEMU: a static program of this architecture runs "
                               "under one, which was not found (Debian: qemu-user-static)");
        const std::vector<std::string> check = {launcher(true).at(0), "--check"};
        std::vector<char *> argv = spawn_args(check);
        int ends[2];
        if (cloexec_pipe(ends) != 0)
            return error("pipe", errno);
        posix_spawn_file_actions_t acts;
        posix_spawn_file_actions_init(&acts);
        int rc = posix_spawn_file_actions_adddup2(&acts, ends[1], STDERR_FILENO);
        pid_t pid = 0;
        if (rc == 0)
            rc = posix_spawn(&pid, argv[0], &acts, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acts);
        close(ends[1]);
        const std::string said = read_all(ends[0]);
        int ws = 0;
        if (rc != 0)
            return error("posix_spawn", rc);
        if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
            return std::string();
        return "a private mount namespace: tests/bare-root cannot make a root of its own "
               "here: " +
               said.substr(0, said.find('\n'));
    }();
    return why;
}

// Whether mingen_start makes what n asks, which a build for another
// machine builds with this machine's compiler, where it finds one.
bool started(need n)
{
    return std::any_of(std::begin(settings), std::end(settings),
                       [n](const setting &s) { return s.needs == n && s.option != nullptr; });
}

} // namespace

std::string lacking(need n)
{
    if (started(n) && *MINGEN_START == '\0')
        return "a C++ compiler for this machine: mingen_start, which starts the program with "
               "what posix_spawn cannot set, is built for this machine, and this build found "
               "no c++, g++ or clang++ (MINGEN_HOST_CXX)";
    if (n == need::own_output_link && !std::filesystem::is_directory("/proc/self/fd"))
        return "/proc: this system has no /proc/self/fd, through which /dev/stdout, /dev/stdin "
               "and /dev/fd lead to a process's own descriptors on Linux: /proc is not mounted "
               "(a chroot), or this is not Linux";
    if (n == need::full_device && !std::filesystem::is_character_file("/dev/full"))
        return "/dev/full: there is no such device here, whose every write fails for want of "
               "room";
    if (n == need::bare_root)
        return bare_root_lacking();
    return "";
}

namespace {

// Natively a run takes a few milliseconds; through tests/bare-root's
// namespaces or QEMU, some tenths of a second.
int limit_for(bool bare) { return launcher(bare).empty() ? 10 : 30; }

} // namespace

void usual_umask() { umask(022); }

std::string link_to(const std::filesystem::path &at, const std::string &target)
{
    std::error_code ec;
    std::filesystem::create_symlink(target, at, ec);
    return ec ? "symlink: " + ec.message() : "";
}

std::string link_full(const std::filesystem::path &at)
{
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
    [ "$n" -le 3000 ] || exit 1
    sleep 0.01
done
sleep 0.02
if [ "$4" = reads ]; then exec cat "$3"; fi
exec 3<"$3"
exec 3<&-)sh";
    std::string text = line;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::vector<std::string> args = {
        "/bin/sh",      "-c", script,      "reader",
        after.string(), text, at.string(), reads ? "reads" : "goes"};
    std::vector<char *> argv = spawn_args(args);
    int ends[2];
    if (cloexec_pipe(ends) != 0)
        return error("pipe", errno);
    keep_to_itself();
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    int err = posix_spawn_file_actions_adddup2(&acts, ends[1], STDOUT_FILENO);
    pid_t pid = 0;
    if (err == 0)
        err = posix_spawn(&pid, argv[0], &acts, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acts);
    close(ends[1]);
    if (err != 0) {
        close(ends[0]);
        return error("posix_spawn", err);
    }
    r.pid = pid;
    r.out = ends[0];
    return "";
}

std::string fifo_read(const std::filesystem::path &at, fifo_reader &r, std::string &failure)
{
    // The run has ended, so a writer that opened the FIFO has let the
    // reader through its open: it ends by itself. One still waiting for a
    // writer is let go by one that comes and goes, and the case fails.
    int ws = 0;
    pid_t got = 0;
    for (int tries = 0; tries < 1000 && (got = waitpid(r.pid, &ws, WNOHANG)) == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool opened = got != 0;
    for (int tries = 0; tries < 3000 && (got = waitpid(r.pid, &ws, WNOHANG)) == 0; ++tries) {
        const int fd = open(at.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (got == 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &ws, 0);
        failure = "the reader of the FIFO did not end in 40 s";
    } else if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
        failure = "the reader of the FIFO failed, or never saw the file written before it";
    } else if (!opened) {
        failure = "the FIFO was never opened for writing: its reader waited for a writer "
                  "past the run's end";
    }
    std::string text = read_all(r.out);
    r = {};
    return text;
}

std::filesystem::path host_path(const std::string &path) { return path; }

namespace {

// The whole command that starts argv as how says: with mingen_start
// first, where how asks what only it makes (the settings' table, walked
// in order), so that each setting is made one way, for a program run
// natively, under QEMU or in the bare root alike (where it starts last,
// as the bare root's shell needs more descriptors than a case may leave
// the program).
std::vector<std::string> command(const std::vector<std::string> &argv, bool bare, const setup &how)
{
    std::vector<std::string> start;
    for (const setting &s : settings)
        if (const std::string value = s.asked(how); s.option != nullptr && !value.empty())
            start.insert(start.end(), {s.option, value});
    // mingen_start OPTION... --, where anything is to be set.
    std::vector<std::string> started;
    if (!start.empty()) {
        started.emplace_back(MINGEN_START);
        started.insert(started.end(), start.begin(), start.end());
        started.emplace_back("--");
    }
    const std::vector<std::string> &through = launcher(bare);
    std::vector<std::string> whole;
    if (bare) {
        // tests/bare-root [--emulator E] [--start START OPTION... --] PROGRAM
        whole = through;
        if (!started.empty())
            whole.emplace_back("--start");
    }
    whole.insert(whole.end(), started.begin(), started.end());
    if (!bare)
        whole.insert(whole.end(), through.begin(), through.end());
    whole.insert(whole.end(), argv.begin(), argv.end());
    return whole;
}

// Readies a run by nobody of program in dir: a copy of the program that
// nobody may run, in a fresh folder put in copy (the program's own may
// lie where only root reaches, in a tree made under umask 077), and dir
// made nobody's. Returns what failed, or "".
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
    if (chown(dir.c_str(), static_cast<uid_t>(nobody), static_cast<gid_t>(nobody)) != 0)
        return error("chown", errno);
    program = to.string();
    return "";
}

// The program's standard streams on fin, fout and ferr, or closed as how
// says, in dir, in a process group of its own, so that whatever it starts
// is killed with it, and SIGPIPE and SIGXFSZ at their defaults, unblocked;
// returns 0 or the error.
int prepare(posix_spawn_file_actions_t &acts, posix_spawnattr_t &attr,
            const std::array<int, 3> &fds, const std::filesystem::path &dir, const setup &how)
{
    const bool closed[3] = {how.in_closed, how.out_closed, how.err == err_to::closed};
    int err = 0;
    for (int fd = 0; fd < 3 && err == 0; ++fd) {
        const auto i = static_cast<std::size_t>(fd);
        err = closed[i] ? posix_spawn_file_actions_addclose(&acts, fd)
                        : posix_spawn_file_actions_adddup2(&acts, fds.at(i), fd);
    }
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGPIPE);
    sigaddset(&quiet, SIGXFSZ);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGPIPE);
    sigdelset(&mask, SIGXFSZ);
    if (err == 0)
        err = posix_spawn_file_actions_addchdir_np(&acts, dir.c_str());
    if (err == 0)
        err = posix_spawnattr_setpgroup(&attr, 0);
    if (err == 0)
        err = posix_spawnattr_setsigdefault(&attr, &quiet);
    if (err == 0)
        err = posix_spawnattr_setsigmask(&attr, &mask);
    if (err == 0)
        err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETSIGMASK);
    return err;
}

// Runs the command whole in dir, its standard streams on the files of io,
// as how says, and waits for it to end, for limit seconds at most.
outcome run_command(const std::vector<std::string> &whole, const std::filesystem::path &dir,
                    const streams &io, const setup &how, int limit)
{
    outcome r;
    std::vector<char *> args = spawn_args(whole);

    const int fin = open(io.in.c_str(), O_RDONLY | O_CLOEXEC);
    const int fout = open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int reader = -1;
    int ferr = how.err == err_to::closed ? -1 : open_err(io.err, how.err, reader);
    // posix_spawn rather than fork: a forked child hangs under QEMU's user
    // mode before it reaches exec.
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    pid_t pid = 0;
    if (fin < 0 || fout < 0 || (ferr < 0 && how.err != err_to::closed)) {
        r.failure = error("open", errno);
    } else if (const int err = prepare(acts, attr, {fin, fout, ferr}, dir, how); err != 0) {
        r.failure = error("posix_spawn attributes", err);
    } else {
        keep_to_itself();
        const int spawned = posix_spawn(&pid, args[0], &acts, &attr, args.data(), environ);
        if (spawned != 0)
            r.failure = error("posix_spawn", spawned);
    }
    if (r.failure.empty()) {
        // The program's own end of the pipe is all that is left open on it.
        if (ferr >= 0)
            close(ferr);
        ferr = -1;
        int ws = 0;
        r.failure = await(pid, std::chrono::seconds(limit), ws);
        if (r.failure.empty() && WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        r.killed = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL;
        r.stdin_read = lseek(fin, 0, SEEK_CUR);
        // A few lines, which the pipe holds until then.
        if (r.failure.empty() && reader >= 0)
            r.failure = drain(reader, io.err);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&acts);
    for (const int fd : {fin, fout, ferr, reader})
        if (fd >= 0)
            close(fd);
    return r;
}

} // namespace

outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io, const setup &how, int limit)
{
    outcome r;
    if (const char *why = cannot(needs(how)); *why != '\0') {
        r.failure = why;
        return r;
    }
    for (const need n : needs(how)) {
        if (std::string lack = lacking(n); !lack.empty()) {
            r.failure = lack;
            return r;
        }
    }
    const bool bare = runs_bare(argv.at(0), how);
    if (launcher(bare).empty() && bare) {
        r.failure = lacking(need::bare_root);
        return r;
    }
    std::vector<std::string> program = argv;
    std::filesystem::path copy;
    if (as_nobody(how))
        r.failure = hand_over(program.at(0), dir, copy);
    if (r.failure.empty())
        r = run_command(command(program, bare, how), dir, io, how,
                        limit < 0 ? limit_for(bare) : limit);
    if (!copy.empty())
        remove_tree(copy);
    return r;
}
