#ifndef LAUNCH_WINDOWS_H
#define LAUNCH_WINDOWS_H

// What the Windows launch files share: the one way a process is started,
// waited for and killed here, and Wine's names for Unix paths.

#include <windows.h>

#include <filesystem>
#include <string>

#include "launch.h"

// call's failure, with the system's error number.
std::string error(const char *call);

// One argument as the C runtime's command-line parser reads it back.
std::wstring quote(const std::wstring &a);

// The program's standard handles: its own, or none where a case closes one.
struct handles {
    HANDLE in, out, err;
};

// Starts prog with the command line line in dir (empty for where the
// tests are), with h for its standard handles where it is given them
// (inherited), else none of the tests' handles; puts it in pi. Returns
// what kept it from being started, or "".
std::string spawn(const std::filesystem::path &prog, std::wstring line,
                  const std::filesystem::path &dir, const handles *h, PROCESS_INFORMATION &pi);

// Waits for the process of pi for limit seconds, then kills it; puts in r
// how it ended. Its handles are closed.
void await(const PROCESS_INFORMATION &pi, int limit, outcome &r);

// The Unix name of a Windows path, as UTF-16; empty when Wine has none.
std::wstring unix_name(const std::filesystem::path &p);

#endif
