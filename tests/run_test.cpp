// Runs the built program in a fresh folder and reads back what it wrote.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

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
        m[stem + ".in"] = std::to_string(n - 1) + '\n';
        m[stem + ".out"] = std::to_string(answers[n - 1]) + '\n';
    }
    return m;
}

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct result {
    int status = -1; // exit status, or -1 when the program did not exit
    std::string out, err;
    off_t stdin_read = -1; // how far the program moved in its standard input
};

class Run : public testing::Test {
protected:
    fs::path root, work;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "mingen-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        work = root / "work";
        fs::create_directory(work);
    }

    void TearDown() override { fs::remove_all(root); }

    // Runs the program in work with args, its standard streams on files
    // outside work so they do not count as its output.
    result run(const std::vector<std::string> &args = {})
    {
        const std::string in = (root / "stdin").string();
        const std::string out = (root / "stdout").string();
        const std::string err = (root / "stderr").string();
        const std::string dir = work.string();
        std::ofstream(in) << "7\n";
        std::vector<char *> argv{const_cast<char *>(MINGEN_PATH)};
        std::transform(args.begin(), args.end(), std::back_inserter(argv),
                       [](const std::string &a) { return const_cast<char *>(a.c_str()); });
        argv.push_back(nullptr);

        result r;
        const int fin = open(in.c_str(), O_RDONLY);
        const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_TRUE(fin >= 0 && fout >= 0 && ferr >= 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) == 0 && dup2(fin, 0) == 0 && dup2(fout, 1) == 1 &&
                dup2(ferr, 2) == 2)
                execv(argv[0], argv.data());
            _exit(127);
        }
        int ws = 0;
        EXPECT_EQ(waitpid(pid, &ws, 0), pid);
        if (WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        r.stdin_read = lseek(fin, 0, SEEK_CUR);
        close(fin);
        close(fout);
        close(ferr);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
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

struct fault {
    const char *label;
    std::vector<std::string> dirs; // names taken by a folder: cannot be created
    std::vector<std::string> full; // names linked to /dev/full: fail on flush
    const char *err;               // exact standard error
};

void PrintTo(const fault &f, std::ostream *os) { *os << f.label; }

class Faults : public Run, public testing::WithParamInterface<fault> {};

// Each bad name gets its one line and status 1; every other file is exact,
// so nothing meant for a bad file went astray.
TEST_P(Faults, ReportsEachBadFileAndWritesTheRest)
{
    const fault &f = GetParam();
    if (!f.full.empty() && !fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::map<std::string, std::string> want = expected_files();
    for (const std::string &d : f.dirs) {
        fs::create_directory(work / d);
        want.erase(d);
    }
    for (const std::string &l : f.full) {
        fs::create_symlink("/dev/full", work / l);
        want.erase(l);
    }

    const result r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
    EXPECT_EQ(files(), want);
    EXPECT_EQ(names().size(), 40U);
}

INSTANTIATE_TEST_SUITE_P(
    Run, Faults,
    testing::Values(
        fault{"FolderInPlaceOfFirstFile", {".1.in"}, {}, "mingen: .1.in: Is a directory\n"},
        fault{"FolderInPlaceOfOutputFile", {".7.out"}, {}, "mingen: .7.out: Is a directory\n"},
        fault{"FullDeviceOnFlush", {}, {".5.in"}, "mingen: .5.in: No space left on device\n"},
        fault{
            "FullDeviceOnLastFile", {}, {".20.out"}, "mingen: .20.out: No space left on device\n"},
        fault{"SeveralInOrder",
              {".3.out", ".4.in"},
              {".12.out"},
              "mingen: .3.out: Is a directory\n"
              "mingen: .4.in: Is a directory\n"
              "mingen: .12.out: No space left on device\n"}),
    [](const testing::TestParamInfo<fault> &i) { return std::string(i.param.label); });

} // namespace
