// Runs the built program in a fresh folder and reads back what it wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "launch.h"

namespace fs = std::filesystem;

namespace {

// Expected minima of the built-in cases, test 1 first, worked out apart
// from the program by exact brute force.
const long long answers[20] = {
    1,                 // 1: (2, 3, 2)
    -99999999,         // 2: (0, 1, 1)
    -99999999,         // 3: (0, -1, 1)
    -9999999999999999, // 4: (1, -200000000, 1)
    -9999999999999999, // 5: (1, 200000000, 1)
    1,                 // 6: (0, 0, 1)
    -25278246386,      // 7: (15, 1231542, 15241)
    -25278246386,      // 8: (15, -1231542, 15241)
    -7865229,          // 9: (5, 12542, -141)
    -7864947,          // 10: (5, -12542, 141)
    -499999990,        // 11: (0, 5, 10)
    -38553,            // 12: (10, 1242, 11)
    150,               // 13: (10, -12, 152)
    -148,              // 14: (5, 12, -141)
    134,               // 15: (5, -12, 141)
    0,                 // 16: (2, 2, 0)
    0,                 // 17: (1, 2, 1)
    0,                 // 18: (1, 6, 9)
    1,                 // 19: (4, 4, 1)
    1,                 // 20: (9, 6, 1)
};

// File name to contents of everything the program should write.
std::map<std::string, std::string> expected_files()
{
    std::map<std::string, std::string> m;
    for (int n = 1; n <= 20; ++n) {
        const std::string stem = '.' + std::to_string(n);
        m[stem + ".in"] = std::to_string(n - 1) + eol;
        m[stem + ".out"] = std::to_string(answers[n - 1]) + eol;
    }
    return m;
}

// The program under test: the one built beside the tests, unless
// MINGEN_PROGRAM names another, an installed or packaged one.
std::string program()
{
    const char *p = std::getenv("MINGEN_PROGRAM");
    return p != nullptr && *p != '\0' ? p : MINGEN_PATH;
}

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A run, with what it wrote on its standard output and error.
struct result : outcome {
    std::string out, err;
};

class Run : public testing::Test {
protected:
    fs::path root, work;

    void SetUp() override
    {
        // A new folder of a random name; create_directory says whether it was new.
        std::random_device rd;
        do
            root = fs::temp_directory_path() / ("mingen-test-" + std::to_string(rd()));
        while (!fs::create_directory(root));
        work = root / "work";
        fs::create_directory(work);
    }

    void TearDown() override { fs::remove_all(root); }

    // Runs the program in work with args, its standard streams on files
    // outside work so they do not count as its output.
    result run(const std::vector<std::string> &args = {})
    {
        std::ofstream(root / "stdin") << "7\n";
        std::vector<std::string> argv{program()};
        argv.insert(argv.end(), args.begin(), args.end());
        const outcome o = launch(argv, work, {root / "stdin", root / "stdout", root / "stderr"});
        EXPECT_EQ(o.failure, "") << "the program did not run";
        return {o, slurp(root / "stdout"), slurp(root / "stderr")};
    }

    // Contents of the regular files in work, by name.
    [[nodiscard]] std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> m;
        for (const fs::directory_entry &e : fs::directory_iterator(work))
            if (e.is_regular_file() && !e.is_symlink())
                m[e.path().filename().string()] = slurp(e.path());
        return m;
    }

    [[nodiscard]] std::set<std::string> names() const
    {
        std::set<std::string> s;
        for (const fs::directory_entry &e : fs::directory_iterator(work))
            s.insert(e.path().filename().string());
        return s;
    }

    void put(const std::string &name, const std::string &text) const
    {
        std::ofstream(work / name, std::ios::binary) << text;
    }
};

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

// A stale file larger than 32-bit file offsets reach, sparse so that it
// takes no room, is replaced like any other.
TEST_F(Run, ReplacesAStaleFileOverFourGiB)
{
    const fs::path big = work / ".2.out";
    put(big.filename().string(), "");
    fs::resize_file(big, std::uintmax_t{5} << 30U);

    expect_clean(run());
    // Checked before reading back every file, the big one among them.
    ASSERT_EQ(fs::file_size(big), expected_files().at(".2.out").size());
    EXPECT_EQ(files(), expected_files());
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
        fs::create_symlink(full_device, work / b.name);
        return "mingen: " + b.name + ": " + full_reason + eol;
    }
};

// Whether this system can make every file of f fail as asked.
bool can_plant(const fault &f)
{
    const bool device = full_device != nullptr && fs::exists(full_device);
    return device || std::none_of(f.files.begin(), f.files.end(),
                                  [](const bad &b) { return b.how == cause::full; });
}

// Each bad file gets its one line, in order, and status 1; every other file
// is exact, so nothing meant for a bad file went astray.
TEST_P(Faults, ReportsEachBadFileAndWritesTheRest)
{
    if (!can_plant(GetParam()))
        GTEST_SKIP() << "no device that is always full on this system";
    std::map<std::string, std::string> want = expected_files();
    std::string err;
    for (const bad &b : GetParam().files) {
        err += plant(b);
        want.erase(b.name);
    }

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
        fault{"SeveralInOrder",
              {{".3.out", cause::folder}, {".4.in", cause::folder}, {".12.out", cause::full}}},
        fault{"SeveralFoldersInOrder",
              {{".2.in", cause::folder}, {".2.out", cause::folder}, {".19.out", cause::folder}}}),
    [](const testing::TestParamInfo<fault> &i) { return std::string(i.param.label); });

} // namespace
