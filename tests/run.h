#ifndef RUN_H
#define RUN_H

// What the end-to-end tests share: the files the program should write, and
// a fixture that runs it in a fresh folder and reads back what it wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launch.h"

// Name and contents of every file the program should write, in the order
// it writes them: two for each row of its table.
const std::vector<std::pair<std::string, std::string>> &expected_order();

// The same, by name.
std::map<std::string, std::string> expected_files();

std::string slurp(const std::filesystem::path &p);

// The program under test: the one built beside the tests, unless
// MINGEN_PROGRAM names another, an installed or packaged one.
std::string program();

// Programs of this build that sleep for 30 s, past the short limit their
// cases give them, at their full paths: linked as the build links, and static (the same program
// where the platform has no static programs).
std::string sleeper();
std::string static_sleeper();

// A new folder of a random name in parent.
std::filesystem::path fresh_folder(const std::filesystem::path &parent);

// Ends a case that needs what this place lacks now, lack being what, a
// colon and why (as lacking() says it): skipped, or failed where
// MINGEN_NO_SKIP is set, as the project's own checks set it, since they
// run every case. Either way the reason begins "this place lacks ".
void unavailable(const std::string &lack);

// Sets dir to the folder that the variable var names, as this program
// names it; else says why not, as what, a colon and the reason in var_WHY,
// which tests/small-fs sets when it cannot mount, or else fallback.
std::string mounted(const std::string &var, std::filesystem::path &dir, const char *fallback);

// Whether this test program runs the end-to-end rows on a filesystem of
// their own, inside tests/small-fs, or the others (rows.cpp).
extern const bool mounted_rows;

// The message the program gives for a file it could not write.
std::string named(const std::string &file, const std::string &reason);

// A run, with what it wrote on its standard output and error.
struct result : outcome {
    std::string out, err;
};

class Run : public testing::Test {
protected:
    // root is a fresh temporary folder; the program runs in work, which is
    // root/work unless a fixture puts it elsewhere.
    std::filesystem::path root, work;

    void SetUp() override;
    void TearDown() override;

    // Runs the program in work with args, its standard streams on files
    // in root, so they do not count as its output, and as how says.
    result run(const std::vector<std::string> &args = {}, const setup &how = {});

    // The same run, killed after limit seconds (by default the launcher's
    // own, as launch() says), as it ended.
    outcome start(const std::vector<std::string> &args, int limit = -1, const setup &how = {});

    // The same for argv, whose first is another program of this build at
    // its full path.
    outcome start_argv(const std::vector<std::string> &argv, int limit, const setup &how = {});
};

#endif
