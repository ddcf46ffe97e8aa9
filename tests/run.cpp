/*
 * Turns a table of known minima into the names and bytes of the files a run should leave, and
 * gives test cases a fixture to compare them with what a real run left. SetUp makes a new root
 * with a work folder in it, and TearDown removes the root. Between them, run() goes through
 * start() and start_argv() to launch(), with the standard streams on files in root, so that
 * files() and names() find in work nothing of the fixture's own.
 */
#include "run.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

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

// The program under test: the one built beside the tests, unless
// MINGEN_PROGRAM names another, an installed or packaged one.
std::string program()
{
    const char *p = std::getenv("MINGEN_PROGRAM");
    // A variable that is set but empty counts as unset.
    return p != nullptr && *p != '\0' ? p : MINGEN_PATH;
}

} // namespace

const std::vector<std::pair<std::string, std::string>> &expected_order()
{
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        std::vector<std::pair<std::string, std::string>> v;
        for (int n = 1; n <= 20; ++n) {
            const std::string stem = '.' + std::to_string(n);
            // Test n's input file holds n - 1 and its output file the minimum at that same index:
            // for n = 7, .7.in holds 6 and .7.out holds -25278246386.
            v.emplace_back(stem + ".in", std::to_string(n - 1) + eol);
            v.emplace_back(stem + ".out", std::to_string(answers[n - 1]) + eol);
        }
        return v;
    }();
    return files;
}

std::map<std::string, std::string> expected_files()
{
    // The map sorts by name as text, .10.in before .2.in, so a check that depends on the order of
    // writing needs expected_order().
    return {expected_order().begin(), expected_order().end()};
}

std::string sleeper()
{
    // Linked as the build links, and static (the same program where the
    // platform has no static programs).
    const char *const linked[] = {MINGEN_SLEEPER, MINGEN_STATIC_SLEEPER};
    return linked[is_static(program()) ? 1 : 0];
}

std::string slurp(const fs::path &p)
{
    // Binary, so that line ends stay as written and can be compared with eol. A file that cannot
    // be opened reads as empty.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path fresh_folder(const fs::path &parent)
{
    // create_directory says whether the folder is new.
    std::random_device rd;
    fs::path p;
    // False means that the name is taken, so another is drawn; other errors, such as a missing
    // parent, throw and end the loop.
    do
        p = parent / ("mingen-test-" + std::to_string(rd()));
    while (!fs::create_directory(p));
    return p;
}

void unavailable(const std::string &why)
{
    const char *no = std::getenv("MINGEN_NO_SKIP");
    // FAIL and GTEST_SKIP return from this function alone, so a caller must itself return after
    // calling it.
    if (no != nullptr && *no != '\0')
        FAIL() << why << " (MINGEN_NO_SKIP is set: every case must run)";
    GTEST_SKIP() << why;
}

void mounted(const std::string &var, fs::path &dir, const char *fallback)
{
    const char *p = std::getenv(var.c_str());
    if (p == nullptr || *p == '\0') {
        const char *why = std::getenv((var + "_WHY").c_str());
        unavailable(why != nullptr && *why != '\0' ? why : fallback);
        return;
    }
    dir = host_path(p);
    if (dir.empty())
        FAIL() << "this system has no name for " << p;
}

void Run::SetUp()
{
    root = fresh_folder(fs::temp_directory_path());
    // Whatever the umask, so that a program run by another user reaches
    // the work folder that the launcher gives it.
    fs::permissions(root, fs::perms(0755));
    work = root / "work";
    fs::create_directory(work);
}

void Run::TearDown() { EXPECT_EQ(remove_tree(root), ""); }

outcome Run::start(const std::vector<std::string> &args, int limit, const setup &how)
{
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_argv(argv, limit, how);
}

outcome Run::start_argv(const std::vector<std::string> &argv, int limit, const setup &how)
{
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the launch.
    std::ofstream(root / "stdin") << "7\n";
    return launch(argv, work, {root / "stdin", root / "stdout", root / "stderr"}, how, limit);
}

result Run::run(const std::vector<std::string> &args, const setup &how)
{
    const outcome o = start(args, -1, how);
    // Not fatal, as an ASSERT cannot be used in a function that returns a value; the caller still
    // gets the outcome.
    EXPECT_EQ(o.failure, "") << "the program did not run";
    return {o, slurp(root / "stdout"), slurp(root / "stderr")};
}

std::map<std::string, std::string> Run::files() const
{
    std::map<std::string, std::string> m;
    // is_regular_file follows links, hence the second check. Folders and FIFOs are passed over
    // too, though names() counts them.
    for (const fs::directory_entry &e : fs::directory_iterator(work))
        if (e.is_regular_file() && !e.is_symlink())
            m[e.path().filename().string()] = slurp(e.path());
    return m;
}

std::set<std::string> Run::names() const
{
    std::set<std::string> s;
    for (const fs::directory_entry &e : fs::directory_iterator(work))
        s.insert(e.path().filename().string());
    return s;
}

void Run::put(const std::string &name, const std::string &text) const
{
    // Binary, so that a newline is stored as given on every platform.
    std::ofstream(work / name, std::ios::binary) << text;
}
