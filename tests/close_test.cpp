// Runs the program in a folder on a filesystem on which every close fails,
// the FUSE filesystem of mingen_closefail_fs. tests/small-fs mounts it for
// these tests and names it in MINGEN_CLOSEFAIL_FS, or says why it could not
// in MINGEN_CLOSEFAIL_FS_WHY.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "run.h"

namespace fs = std::filesystem;

namespace {

// cppcheck does not see the members used through GetParam().
struct closing {
    const char *label;
    // cppcheck-suppress unusedStructMember
    const char *folder; // a file with a folder in its place, or nullptr
};

void PrintTo(const closing &c, std::ostream *os) { *os << c.label; }

// A filesystem that writes a file back when it is closed, as NFS does, and
// fails to: every close of a file on it fails with EIO.
class CloseFails : public Run, public testing::WithParamInterface<closing> {
protected:
    void SetUp() override
    {
        Run::SetUp();
        fs::path fuse;
        mounted("MINGEN_CLOSEFAIL_FS", fuse,
                "MINGEN_CLOSEFAIL_FS names no filesystem on which closing fails: these "
                "tests need libfuse3 (Debian: libfuse3-dev) and tests/small-fs --fuse");
        if (!fuse.empty())
            work = fresh_folder(fuse);
    }

    void TearDown() override
    {
        if (work != root / "work") {
            EXPECT_EQ(remove_tree(work), "");
        }
        Run::TearDown();
    }
};

// Each file holds its line, yet none is known to be safe, so each is named,
// not only the last one, which the runtime's exit would close; and so is
// each after a file that could not even be opened, whose close is checked
// as the first one's was.
TEST_P(CloseFails, NamesEveryFile)
{
    std::map<std::string, std::string> want = expected_files();
    const char *folder = GetParam().folder;
    if (folder != nullptr) {
        fs::create_directory(work / folder);
        want.erase(folder);
    }

    const result r = run();
    std::string err;
    for (const auto &f : expected_order()) {
        // The C library's own message for EIO: musl's differs from glibc's.
        const bool is_folder = folder != nullptr && f.first == folder;
        err += "mingen: " + f.first + ": " + (is_folder ? dir_reason : std::strerror(EIO)) + eol;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(files(), want);
}

INSTANTIATE_TEST_SUITE_P(Run, CloseFails,
                         testing::Values(closing{"Alone", nullptr},
                                         closing{"AfterAFolder", ".3.in"}),
                         testing::PrintToStringParamName());

} // namespace
