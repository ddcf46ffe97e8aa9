#ifndef LAUNCH_POSIX_H
#define LAUNCH_POSIX_H

// What the POSIX launch files share: how this build starts a program, and
// the one way a process is started, waited for and killed here.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launch.h"

// What a program is started through, which takes its path and arguments:
// for one of this build's architecture, nothing natively, or the emulator
// of a cross build; for a static one, tests/bare-root, with the static
// emulator where one is needed (empty where it is missing).
const std::vector<std::string> &launcher(bool bare);

// call's failure, with errno's message for err.
std::string error(const char *call, int err);

// A pipe both of whose ends are closed in the programs started; 0, or -1
// with errno set.
int cloexec_pipe(int (&ends)[2]);

// How a process is started, beyond its arguments.
struct spawning {
    std::array<int, 3> fds{0, 1, 2}; // its standard streams: the tests' descriptors, -1 closed
    int piped = -1;                  // the one of them put on a pipe, whose reader is kept
    std::filesystem::path dir{};     // where it starts; empty for where the tests are
    bool default_signals = false;    // SIGPIPE and SIGXFSZ at their defaults, unblocked
};

// Starts argv[0], a full path, with the arguments that follow, as how
// says, with nothing of the tests' open but what how gives it (posix_spawn
// rather than fork: a forked child hangs under QEMU's user mode before it
// reaches exec). Returns what kept it from being started, or "".
std::string spawn(const std::vector<std::string> &argv, const spawning &how, process &p);

// Waits for p for limit at most, doing meanwhile, where given, between
// looks 5 ms apart: true once p has ended, ws then its wait status; false
// past the limit, or where a wait failed, which failure then says.
bool ended_within(const process &p, std::chrono::milliseconds limit, int &ws, std::string &failure,
                  const std::function<void()> &meanwhile = {});

// Waits for p for limit, then kills its group; returns what failed, or ""
// with ws its wait status.
std::string await(const process &p, std::chrono::seconds limit, int &ws);

// Kills p's group and waits for p, now; returns what failed, or "".
std::string stop(const process &p, int &ws);

// Reads fd, a pipe, to its end, once its writers have all gone, into
// text, and closes it; returns what failed, or "".
std::string read_all(int fd, std::string &text);

// Whether a case that asks for a user who is not root must be started as
// another one: where the tests run as root.
bool as_nobody(const setup &how);

// Readies a run by nobody of program in dir: a copy of the program that
// nobody may run, in a fresh folder put in copy (the program's own may
// lie where only root reaches, in a tree made under umask 077), and dir
// made nobody's, with what is in it. Returns what failed, or "".
std::string hand_over(std::string &program, const std::filesystem::path &dir,
                      std::filesystem::path &copy);

#endif
