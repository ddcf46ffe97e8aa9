// Writes the test files .N.in (the test index) and .N.out (the expected
// minimum) for N = 1..20 into the current directory.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mingen.h"
#include "out.h"

namespace {

// Room to spare for each name (the longest, .20.out, takes 8 bytes), so
// formatting never truncates.
char infile[16];
char outfile[100];

bool report(const char *name)
{
    // Nowhere is left to report a failing stderr.
    (void)std::fprintf(stderr, "mingen: %s: %s\n", name, std::strerror(errno));
    return false;
}

// Rebinds stdout to name, writes v as its one line and closes the file,
// each step checked, so that a failure is blamed on the file it hit: the
// first one is reported. A write can fail with every call reporting
// success: Windows' C runtime writes stdout through within printf, whose
// count and the flush after it then look clean, so only the stream's error
// indicator tells.
bool put(const char *name, long long v)
{
    if (open_out(name) == nullptr)
        return report(name);
    const bool written =
        std::printf("%lld\n", v) >= 0 && std::fflush(stdout) != EOF && std::ferror(stdout) == 0;
    if (!written) {
        const int err = errno;
        (void)close_out(); // the file is lost already
        errno = err;
        return report(name);
    }
    return close_out() == 0 || report(name);
}

} // namespace

int main()
{
    start_out();
    bool ok = true;
    for (long long n = 1; n <= 20; ++n) {
        (void)std::snprintf(infile, sizeof infile, ".%d.in", static_cast<int>(n));
        ok = put(infile, n - 1) && ok;
        (void)std::snprintf(outfile, sizeof outfile, ".%d.out", static_cast<int>(n));
        ok = put(outfile, min_value(i_S[n - 1])) && ok;
    }
    return ok ? 0 : 1;
}
