// Runs the program in a folder on a filesystem on which every close fails,
// the FUSE filesystem of mingen_closefail_fs. tests/small-fs mounts it for
// these tests and names it in MINGEN_CLOSEFAIL_FS, or says why it could not
// in MINGEN_CLOSEFAIL_FS_WHY.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run.h"

namespace fs = std::filesystem;

namespace {

// A filesystem that writes a file back when it is closed, as NFS does, and
// fails to: every close of a file on it fails with EIO.
class RunWhereCloseFails : public Run {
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
// not only the last one, which the runtime's exit would close.
TEST_F(RunWhereCloseFails, NamesEveryFile)
{
    const result r = run();
    std::string err;
    for (const auto &f : expected_order())
        err += "mingen: " + f.first + ": Input/output error" + eol;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(files(), expected_files());
}

} // namespace
