// Runs the program in a folder on a small filesystem of its own, full from
// the start or filling up part way through the run. The filesystem comes
// from tests/small-fs, which runs these tests and names it in
// MINGEN_SMALL_FS, or says why it could not in MINGEN_SMALL_FS_WHY.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "run.h"

namespace fs = std::filesystem;

namespace {

// cppcheck does not see the members used through GetParam().
struct filling {
    const char *label;
    // cppcheck-suppress unusedStructMember
    bool full; // filled before the run, or left to fill during it
    // cppcheck-suppress unusedStructMember
    int least; // how many files can be exact, at least and at most
    // cppcheck-suppress unusedStructMember
    int most;
};

void PrintTo(const filling &f, std::ostream *os) { *os << f.label; }

class Filling : public Run, public testing::WithParamInterface<filling> {
protected:
    fs::path disk; // the small filesystem, which work is a folder on

    void SetUp() override
    {
        Run::SetUp();
        mounted("MINGEN_SMALL_FS", disk,
                "MINGEN_SMALL_FS names no small filesystem: run these tests through "
                "tests/small-fs");
        if (disk.empty())
            return;
        work = fresh_folder(disk);
        if (GetParam().full)
            fill();
    }

    void TearDown() override
    {
        if (!disk.empty()) {
            EXPECT_EQ(remove_tree(work), "");
            fs::remove(disk / "filler");
        }
        Run::TearDown();
    }

    // What work holds that the program does not write.
    [[nodiscard]] std::set<std::string> strays() const
    {
        std::set<std::string> s = names();
        for (const auto &f : expected_order())
            s.erase(f.first);
        return s;
    }

    // Fills the filesystem to its last page, with a file beside work.
    void fill() const
    {
        const fs::path f = disk / "filler";
        std::ofstream out(f, std::ios::binary);
        const std::string page(4096, '.');
        std::uintmax_t size = 0;
        // Some C runtimes report a write that failed for want of room as
        // done, so the file's size tells when nothing more fits.
        for (int pages = 0; pages < 256; ++pages) {
            out.write(page.data(), static_cast<std::streamsize>(page.size()));
            out.flush();
            if (fs::file_size(f) == size)
                return;
            size = fs::file_size(f);
        }
        FAIL() << "the filesystem at " << disk << " took 1 MiB and is not full: it is not small";
    }
};

// What a run left in a filesystem that filled: the lines the program should
// give, for every file that is not exact, in the order it writes them.
struct verdict {
    std::string err;
    int exact = 0;
};

verdict judge(const std::map<std::string, std::string> &got)
{
    verdict v;
    for (const auto &[name, text] : expected_order()) {
        const auto f = got.find(name);
        if (f != got.end() && f->second == text)
            ++v.exact;
        else
            v.err += "mingen: " + name + ": " + full_reason + eol;
    }
    return v;
}

// Every file is exact or named on standard error, in the order written,
// and the run fails; nothing but the program's own files is left.
TEST_P(Filling, WritesEachFileExactOrNamesIt)
{
    const result r = run();
    const verdict v = judge(files());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, v.err);
    EXPECT_GE(v.exact, GetParam().least);
    EXPECT_LE(v.exact, GetParam().most);
    EXPECT_EQ(strays(), std::set<std::string>{});
}

// Full from the start, nothing fits; filling part way, some files are
// written before it is full, and some after.
INSTANTIATE_TEST_SUITE_P(Run, Filling,
                         testing::Values(filling{"FullFromTheStart", true, 0, 0},
                                         filling{"FillsPartWay", false, 1, 39}),
                         testing::PrintToStringParamName());

} // namespace
