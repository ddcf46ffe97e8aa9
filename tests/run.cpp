/*
 * Gives a test a fresh folder, runs the program under test inside it with its standard streams
 * tied to files, and hands back what it wrote. Run::run goes through start and start_argv to
 * launch, then reads the captured streams with slurp. SetUp has to come first, since it sets the
 * root and work that those calls rely on, and TearDown removes the tree. The expected files come
 * from the answers table, never from the program.
 */
#include "run.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "mingen.h"

namespace fs = std::filesystem;

namespace {

// Expected minima of the built-in cases, test 1 first, worked out apart
// from the program by exact brute force.
const long long answers[] = {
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
// Only the counts are compared: a row moved within i_S still compiles, so its answer must move
// with it.
static_assert(std::size(answers) == std::size(i_S), "an answer for each row of the table");

} // namespace

std::string program()
{
    const char *p = std::getenv("MINGEN_PROGRAM");
    return p != nullptr && *p != '\0' ? p : MINGEN_PATH;
}

const std::vector<std::pair<std::string, std::string>> &expected_order()
{
    // Built on the first call and kept, so the reference stays good. Test 2, for example, gives
    // ".2.in" holding 1 and ".2.out" holding -99999999, each with eol.
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        std::vector<std::pair<std::string, std::string>> v;
        for (std::size_t n = 1; n <= std::size(i_S); ++n) {
            const std::string stem = '.' + std::to_string(n);
            v.emplace_back(stem + ".in", std::to_string(n - 1) + eol);
            v.emplace_back(stem + ".out", std::to_string(answers[n - 1]) + eol);
        }
        return v;
    }();
    return files;
}

std::map<std::string, std::string> expected_files()
{
    // The map sorts by name, so ".10.in" comes before ".2.in"; the order by test number is only in
    // expected_order().
    return {expected_order().begin(), expected_order().end()};
}

std::string sleeper() { return MINGEN_SLEEPER; }

std::string static_sleeper() { return MINGEN_STATIC_SLEEPER; }

std::string slurp(const fs::path &p)
{
    // Binary keeps line ends as written, to be compared with eol. A file that cannot be opened
    // reads as "", just like an empty one.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path fresh_folder(const fs::path &parent)
{
    // create_directory says whether the folder is new. Its owner's whatever
    // the umask the tests run under, where the filesystem keeps rights (the
    // tests' FUSE filesystem does not).
    std::random_device rd;
    fs::path p;
    // A name already taken draws another number; a missing parent throws instead of looping.
    do
        p = parent / ("mingen-test-" + std::to_string(rd()));
    while (!fs::create_directory(p));
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_all, ec);
    return p;
}

// FAIL and GTEST_SKIP return from this function alone, so a caller must itself return after it.
void unavailable(const std::string &lack)
{
    const std::string why = "this place lacks " + lack;
    const char *no = std::getenv("MINGEN_NO_SKIP");
    if (no != nullptr && *no != '\0')
        FAIL() << why << " (MINGEN_NO_SKIP is set: every case must run)";
    GTEST_SKIP() << why;
}

// Returns "" with dir set, or else the reason there is none; dir is left as it was when the
// variable is unset or empty.
std::string mounted(const std::string &var, fs::path &dir, const char *fallback)
{
    const char *p = std::getenv(var.c_str());
    if (p == nullptr || *p == '\0') {
        const char *why = std::getenv((var + "_WHY").c_str());
        return why != nullptr && *why != '\0' ? why : fallback;
    }
    dir = host_path(p);
    return dir.empty() ? std::string("a name for ") + p + ": this system has none" : "";
}

std::string named(const std::string &file, const std::string &reason)
{
    return "mingen: " + file + ": " + reason + eol;
}

void Run::SetUp()
{
    usual_umask();
    root = fresh_folder(fs::temp_directory_path());
    // The stream files lie in root, beside work, so the program starts in an empty folder.
    work = root / "work";
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all);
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
    // The temporary stream closes at the end of this statement, so the input is written out before
    // launch.
    std::ofstream(root / "stdin") << "7\n";
    return launch(argv, work, {root / "stdin", root / "stdout", root / "stderr"}, how, limit);
}

result Run::run(const std::vector<std::string> &args, const setup &how)
{
    const outcome o = start(args, -1, how);
    // Not fatal: the result is still returned after a failed launch.
    EXPECT_EQ(o.failure, "") << "the program did not run";
    return {o, slurp(root / "stdout"), slurp(root / "stderr")};
}
