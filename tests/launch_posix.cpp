#include "launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

const char *const eol = "\n";
const char *const dir_reason = "Is a directory";
const char *const full_reason = "No space left on device";
const char *const full_device = "/dev/full";

namespace {

std::string error(const char *call) { return std::string(call) + ": " + std::strerror(errno); }

} // namespace

outcome launch(const std::vector<std::string> &argv, const std::filesystem::path &dir,
               const streams &io)
{
    std::vector<char *> args;
    std::transform(argv.begin(), argv.end(), std::back_inserter(args),
                   [](const std::string &a) { return const_cast<char *>(a.c_str()); });
    args.push_back(nullptr);

    outcome r;
    const int fin = open(io.in.c_str(), O_RDONLY | O_CLOEXEC);
    const int fout = open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int ferr = open(io.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fin < 0 || fout < 0 || ferr < 0) {
        r.failure = error("open");
    } else {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) == 0 && dup2(fin, 0) == 0 && dup2(fout, 1) == 1 &&
                dup2(ferr, 2) == 2)
                execv(args[0], args.data());
            _exit(127);
        }
        int ws = 0;
        if (pid < 0)
            r.failure = error("fork");
        else if (waitpid(pid, &ws, 0) != pid)
            r.failure = error("waitpid");
        else if (WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        r.stdin_read = lseek(fin, 0, SEEK_CUR);
    }
    for (const int fd : {fin, fout, ferr})
        if (fd >= 0)
            close(fd);
    return r;
}
