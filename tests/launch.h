#ifndef LAUNCH_H
#define LAUNCH_H

// What the end-to-end tests need of the platform, kept here so that the
// tests themselves read the same everywhere. Each platform gives it in a
// file for each job: launch_* starts the program as a case asks, spawn_*
// is the one way a process is started, waited for and killed, needs_*
// says what a build can never give and what a place lacks now, fixtures_*
// holds the fixtures' helpers; elf.cpp reads ELF headers, and linux.cpp
// or elsewhere.cpp gives the watch and default ACLs.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "settings.h"

struct outcome {
    int status = -1;           // exit status, or -1 when the program did not exit
    long long stdin_read = -1; // how far the program moved in its standard input
    std::string failure;       // what kept the program from being run, if anything
    bool killed = false;       // ended by the kill, past its limit
};

// Files for the program's standard input, output and error.
struct streams {
    std::filesystem::path in, out, err;
};

// Runs argv[0], a full path, with the arguments that follow in dir, its
// standard streams on the files of io, as how says; a cross build's program
// runs under the build's emulator, and a static program where there is no
// library. A program still running after limit seconds is killed, with
// what it started, and the run fails. By default the limit is far longer
// than a sound run takes on a loaded machine, yet short enough that a
// program that never ends fails the suite within minutes. A program that
// this build, or this place, cannot start as how says is not started: the
// failure is what cannot() or lacking() says of the first need of how
// that it cannot give.
outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io, const setup &how = {}, int limit = -1);

// Whether the program at path is a static one, which runs where there is
// no library (tests/bare-root): never on Windows.
bool is_static(const std::string &path);

// Whether the program at path, started as how says, runs in the bare root:
// a static one, but where a user who is not root must run it.
bool runs_bare(const std::string &path, const setup &how);

// Why the program, as this build runs it, can never be given n, whatever
// the build finds: the platform or its emulator has no such thing; ""
// where it can. This is the one place that says which cases a build
// cannot pose: they are listed, disabled, where CTest lists the tests
// that did not run.
const char *cannot(need n);

// Why this place, as it is now, cannot give the program n though the
// build could: a tool the build did not find (this machine's compiler, a
// static QEMU), a chroot without /proc or namespaces; "" where it can.
// The reason begins with what is lacking, then a colon, so that a check
// of the places that lack it knows the case by its reason. A case that
// needs it is skipped, saying so, or fails under MINGEN_NO_SKIP.
std::string lacking(need n);

// The first of the needs that this build cannot give, or "".
inline const char *cannot(const std::vector<need> &ns)
{
    const auto n = std::find_if(ns.begin(), ns.end(), [](need m) { return *cannot(m) != '\0'; });
    return n == ns.end() ? "" : cannot(*n);
}

// Gives the tests the file-mode creation mask a login shell has (022),
// whatever they were started under, so that what they make, and what the
// program makes where a row asks for no mask of its own, is as the rows
// expect: a row that asks for another gets it as the program starts.
void usual_umask();

// The line end that text-mode output writes.
extern const char *const eol;

// The rights of a file made where the tests' own mask (022) has its say,
// as the tests see them: what it leaves of 0666; on Windows, a writable
// file's, as its C runtime shows them.
extern const int usual_rights;

// The system's message when a file to be written is a folder.
extern const char *const dir_reason;

// Makes at a symbolic link to target, a path of the system that runs the
// program; returns what kept it from being made, or "" once it is there.
std::string link_to(const std::filesystem::path &at, const std::string &target);

// Makes at a device on which every write fails for want of room: where
// this user may make devices on the filesystem at hand, a node of its own
// (a character device 1,7, Linux's full device), so that nothing the
// program does to it reaches the machine's; else a link to /dev/full,
// which a user who may not make a device cannot change either. Returns
// what kept it from being made, or "" once it is there.
std::string full_device(const std::filesystem::path &at);

// The numbers of the device at path, as "major,minor", or "" where the
// system shows none (linux.cpp, elsewhere.cpp).
std::string device_numbers(const std::filesystem::path &path);

// Makes at a node of its own of Linux's full device (a character device
// 1,7), where this user may make devices on the filesystem at hand: 1
// once it is there; 0 where it may not, or the system numbers its devices
// otherwise; -1 with errno set where it failed (linux.cpp, elsewhere.cpp).
int full_device_node(const std::filesystem::path &at);

// The system's message for that failure.
extern const char *const full_reason;

// The system's message for a name that leads nowhere.
extern const char *const missing_reason;

// The system's message for a write past the file-size limit.
extern const char *const too_large_reason;

// The system's message for a file this user may not write.
extern const char *const denied_reason;

// Removes dir and everything in it, links to the full device too; returns
// what kept it from being removed, or "".
std::string remove_tree(const std::filesystem::path &dir);

// A process the tests started (spawn_posix.cpp): its id, the leader of a
// group of its own, so that whatever it starts is killed with it; and the
// reading end of its piped stream, or -1.
struct process {
    int pid = -1;
    int piped = -1;
};

// The one reader of a FIFO: a process of its own, as a shell's would be,
// which puts what it read on its pipe.
struct fifo_reader {
    process p;
};

// Makes a FIFO at at and starts its one reader: once the file after holds
// line (looked at every 10 ms, for as long as the POSIX fixtures say) and
// a moment later, as one
// that comes to a program already waiting for it, it opens the FIFO once,
// then reads it to its end where it reads, else closes it at once.
// Returns what kept it from being made or started, or "".
std::string start_fifo_reader(const std::filesystem::path &at, const std::filesystem::path &after,
                              const std::string &line, bool reads, fifo_reader &r);

// What the reader read, once it has ended: where nothing opened the FIFO
// for writing, it is let go first. Sets failure where it failed.
std::string fifo_read(const std::filesystem::path &at, fifo_reader &r, std::string &failure);

// What the system told of the files in a folder while it was watched:
// for each by name, in order, its opens ("open") and its closes
// ("close-write" after writing, "close" else).
using happenings = std::map<std::string, std::vector<std::string>>;

// Starts a watch on dir; returns its handle, or -1 with failure saying why.
int watch(const std::filesystem::path &dir, std::string &failure);

// Ends the watch, returning what it saw.
happenings watched(int handle);

// Gives dir a default ACL whose entries for the owner, the group and
// others are the three digits of rights (0664: rw-, rw-, r--), so that a
// file created in it takes them in place of what the umask leaves.
// Returns what kept it from being set, or ""; where that is that the
// filesystem has no such ACLs, lack says so, beginning with what this
// place lacks.
std::string default_acl(const std::filesystem::path &dir, unsigned rights, std::string &lack);

// What the watch and the default ACL need of the system, or "", as their
// own file says (linux.cpp, elsewhere.cpp): for cannot().
extern const char *const no_watch;
extern const char *const no_default_acl;

// How this program names path, a path of the system that runs the tests:
// path itself, or under Wine the Windows name of a Unix path; empty when it
// has no name for it.
std::filesystem::path host_path(const std::string &path);

#endif
