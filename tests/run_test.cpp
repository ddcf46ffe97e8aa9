// Runs the built program in a fresh folder and reads back what it wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run.h"

namespace fs = std::filesystem;

namespace {

void expect_clean(const result &r)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.stdin_read, 0);
}

TEST_F(Run, WritesExactlyTheFortyFiles)
{
    expect_clean(run());
    EXPECT_EQ(files(), expected_files());
    EXPECT_EQ(names().size(), 40U);
}

TEST_F(Run, IgnoresArguments)
{
    expect_clean(run({"--help", "-o", "elsewhere", ""}));
    EXPECT_EQ(files(), expected_files());
}

// A second run over the first, over stale longer files and beside files
// that are not the program's, leaves the same bytes and the others alone.
TEST_F(Run, RewritesItsFilesAndLeavesOthersAlone)
{
    const std::map<std::string, std::string> others{
        {".21.in", "20\n"}, {".21.out", "42\n"}, {".0.in", "x\n"}, {"notes", "keep\n"}};
    for (const auto &[name, text] : others)
        put(name, text);
    put(".1.in", "stale and much longer than the new line\n");
    put(".20.out", "-123456789012345678901234567890\n");

    expect_clean(run());
    const std::map<std::string, std::string> first = files();
    expect_clean(run());

    std::map<std::string, std::string> want = expected_files();
    want.insert(others.begin(), others.end());
    EXPECT_EQ(first, want);
    EXPECT_EQ(files(), want);
}

// Stale files past the limits of 32-bit file offsets, signed (2 GiB) and
// unsigned (4 GiB), are replaced like any other. They are sparse where
// the filesystem allows, so take no room; but MinGW-w64's C library will
// not extend a file past the disk's free room, so for Windows the disk
// needs 5 GiB free.
TEST_F(Run, ReplacesStaleFilesOfThreeAndFiveGiB)
{
    const std::map<std::string, std::uintmax_t> big{{".2.out", std::uintmax_t{3} << 30U},
                                                    {".9.in", std::uintmax_t{5} << 30U}};
    for (const auto &[name, size] : big) {
        put(name, "");
        fs::resize_file(work / name, size);
    }

    expect_clean(run());
    // Checked before reading back every file, the big ones among them.
    for (const auto &[name, size] : big) {
        SCOPED_TRACE(name);
        ASSERT_EQ(fs::file_size(work / name), expected_files().at(name).size());
    }
    EXPECT_EQ(files(), expected_files());
}

// A program that runs past its limit is killed and the run fails, rather
// than the tests waiting for ever: the sleeper, which would end by itself
// long after its limit of 1 s, ends by the kill.
TEST_F(Run, KillsAProgramPastItsLimit)
{
    const outcome o = start_argv({MINGEN_SLEEPER}, 1);
    EXPECT_EQ(o.failure, "the program ran past its limit of 1 s and was killed");
    EXPECT_TRUE(o.killed) << "the program ended by itself, not by the kill";
    EXPECT_EQ(o.status, -1);
}

// A limit of 0 kills even this program, which ends in a blink: the
// deadline is looked at before the program's end.
TEST_F(Run, IsKilledPastItsLimit)
{
    const outcome o = start({}, 0);
    EXPECT_EQ(o.failure, "the program ran past its limit of 0 s and was killed");
    EXPECT_EQ(o.status, -1);
}

// How a file is made to fail: a folder in its place cannot be opened for
// writing; a link to the full device opens but fails once written out.
enum class cause { folder, full };

struct bad {
    std::string name;
    cause how;
};

struct fault {
    const char *label;
    // cppcheck does not see it used through GetParam().
    // cppcheck-suppress unusedStructMember
    std::vector<bad> files; // in the order the program meets them
};

void PrintTo(const fault &f, std::ostream *os) { *os << f.label; }

class Faults : public Run, public testing::WithParamInterface<fault> {
protected:
    // Makes b fail as its cause says; returns the line the program should
    // give for it.
    [[nodiscard]] std::string plant(const bad &b) const
    {
        if (b.how == cause::folder) {
            fs::create_directory(work / b.name);
            return "mingen: " + b.name + ": " + dir_reason + eol;
        }
        const std::string failure = link_full(work / b.name);
        if (!failure.empty())
            unavailable("cannot link " + b.name + " to a full device: " + failure);
        return "mingen: " + b.name + ": " + full_reason + eol;
    }
};

// Each bad file gets its one line, in order, and status 1; every other file
// is exact, so nothing meant for a bad file went astray.
TEST_P(Faults, ReportsEachBadFileAndWritesTheRest)
{
    std::map<std::string, std::string> want = expected_files();
    std::string err;
    for (const bad &b : GetParam().files) {
        err += plant(b);
        want.erase(b.name);
    }
    if (IsSkipped() || HasFatalFailure())
        return;

    const result r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(files(), want);
    EXPECT_EQ(names().size(), 40U);
}

INSTANTIATE_TEST_SUITE_P(
    Run, Faults,
    testing::Values(
        fault{"FolderInPlaceOfFirstFile", {{".1.in", cause::folder}}},
        fault{"FolderInPlaceOfOutputFile", {{".7.out", cause::folder}}},
        fault{"FolderInPlaceOfLastFile", {{".20.out", cause::folder}}},
        fault{"FullDeviceOnFlush", {{".5.in", cause::full}}},
        fault{"FullDeviceOnLastFile", {{".20.out", cause::full}}},
        fault{"FullDeviceOnOutputAndLastFile", {{".3.out", cause::full}, {".20.out", cause::full}}},
        fault{"SeveralInOrder",
              {{".3.out", cause::folder}, {".4.in", cause::folder}, {".12.out", cause::full}}},
        fault{"SeveralFoldersInOrder",
              {{".2.in", cause::folder}, {".2.out", cause::folder}, {".19.out", cause::folder}}}),
    [](const testing::TestParamInfo<fault> &i) { return std::string(i.param.label); });

} // namespace
