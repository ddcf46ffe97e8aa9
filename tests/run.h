#ifndef RUN_H
#define RUN_H

// What the end-to-end tests share: the files the program should write, and
// a fixture that runs it in a fresh folder and reads back what it wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launch.h"

// Name and contents of every file the program should write, in the order
// it writes them.
const std::vector<std::pair<std::string, std::string>> &expected_order();

// The same, by name.
std::map<std::string, std::string> expected_files();

std::string slurp(const std::filesystem::path &p);

// A program of this build that sleeps long past any limit, at its full
// path, linked as the program under test is.
std::string sleeper();

// A new folder of a random name in parent.
std::filesystem::path fresh_folder(const std::filesystem::path &parent);

// Ends a case that needs what this place cannot give (a filesystem of its
// own, a full device), saying why: skipped, or failed where MINGEN_NO_SKIP
// is set, as the project's own checks set it, since they run every case.
void unavailable(const std::string &why);

// Sets dir to the folder that the variable var names, as this program
// names it; else the case ends, saying why: the reason in var_WHY, which
// tests/small-fs sets when it cannot mount, or else fallback.
void mounted(const std::string &var, std::filesystem::path &dir, const char *fallback);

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

    // The same run, killed after limit seconds (by default its run_limit),
    // as it ended.
    outcome start(const std::vector<std::string> &args, int limit = -1, const setup &how = {});

    // The same for argv, whose first is another program of this build at
    // its full path.
    outcome start_argv(const std::vector<std::string> &argv, int limit, const setup &how = {});

    // Contents of the regular files in work, by name.
    [[nodiscard]] std::map<std::string, std::string> files() const;

    // Everything in work, by name.
    [[nodiscard]] std::set<std::string> names() const;

    void put(const std::string &name, const std::string &text) const;
};

#endif
