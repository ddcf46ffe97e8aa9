// Runs the built program in a fresh folder and reads back what it wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <ranges>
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
// long after its limit of 1 s, ends by the kill, in the bare root too
// where the program under test is static.
TEST_F(Run, KillsAProgramPastItsLimit)
{
    const outcome o = start_argv({sleeper()}, 1);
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

// The cases of a table that this build poses: those whose needs it can
// give the program, what they start it under among them, and none where
// it cannot give what the whole table needs (cannot() says why).
template <typename Cases> auto posed(const Cases &cases, need all = need::nothing)
{
    std::vector<std::ranges::range_value_t<Cases>> v;
    if (*cannot(all) != '\0')
        return v;
    std::copy_if(std::begin(cases), std::end(cases), std::back_inserter(v), [](const auto &c) {
        if constexpr (requires { c.needs; })
            if (*cannot(c.needs) != '\0')
                return false;
        // cppcheck-suppress duplicateCondition ; it reads requires-expressions as the same
        if constexpr (requires { c.how; })
            if (*cannot(c.how) != '\0')
                return false;
        return true;
    });
    return v;
}

// How a file is made to fail: a folder in its place cannot be opened for
// writing; a link to the full device opens but fails once written out; a
// link to the program's standard input, where that is closed, leads
// nowhere.
enum class cause { folder, full, stdin_link };

struct bad {
    std::string name;
    cause how;
};

// cppcheck does not see the members used through GetParam().
struct fault {
    const char *label;
    // cppcheck-suppress unusedStructMember
    std::vector<bad> files; // in the order the program meets them
    // cppcheck-suppress unusedStructMember
    setup how = {}; // what the program is started under
    // cppcheck-suppress unusedStructMember
    need needs = need::nothing; // what its files need beyond that
};

void PrintTo(const fault &f, std::ostream *os) { *os << f.label; }

class Faults : public Run, public testing::WithParamInterface<fault> {
protected:
    // Makes b fail as its cause says; returns the line the program should
    // give for it.
    [[nodiscard]] std::string plant(const bad &b) const
    {
        const auto line = [&b](const char *reason) {
            return "mingen: " + b.name + ": " + reason + eol;
        };
        if (b.how == cause::folder) {
            fs::create_directory(work / b.name);
            return line(dir_reason);
        }
        if (b.how == cause::stdin_link) {
            EXPECT_EQ(link_to(work / b.name, "/dev/stdin"), "");
            return line(missing_reason);
        }
        const std::string failure = link_full(work / b.name);
        if (!failure.empty())
            unavailable("cannot link " + b.name + " to a full device: " + failure);
        return line(full_reason);
    }
};

// Each bad file gets its one line, in order, with the error that befell
// it, and status 1; every other file is exact, so nothing meant for a bad
// file went astray, nor anything after one: each file is written as the
// first was, whatever failed before it.
TEST_P(Faults, ReportsEachBadFileAndWritesTheRest)
{
    if (const std::string why = lacking(GetParam().needs); !why.empty())
        return unavailable(why);
    std::map<std::string, std::string> want = expected_files();
    std::string err;
    for (const bad &b : GetParam().files) {
        err += plant(b);
        want.erase(b.name);
    }
    if (IsSkipped() || HasFailure())
        return;

    const result r = run({}, GetParam().how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(files(), want);
    EXPECT_EQ(names().size(), 40U);
}

// Made when the table is instantiated, as its strings may not be made
// before main.
std::vector<fault> faults()
{
    return {
        {"FolderInPlaceOfFirstFile", {{".1.in", cause::folder}}},
        {"FolderInPlaceOfOutputFile", {{".7.out", cause::folder}}},
        {"FolderInPlaceOfLastFile", {{".20.out", cause::folder}}},
        {"FullDeviceOnFlush", {{".5.in", cause::full}}},
        {"FullDeviceOnLastFile", {{".20.out", cause::full}}},
        {"FullDeviceOnOutputAndLastFile", {{".3.out", cause::full}, {".20.out", cause::full}}},
        {"SeveralInOrder",
         {{".3.out", cause::folder}, {".4.in", cause::folder}, {".12.out", cause::full}}},
        {"SeveralFoldersInOrder",
         {{".2.in", cause::folder}, {".2.out", cause::folder}, {".19.out", cause::folder}}},
        // As many descriptors as the manual says a run needs, one file failed.
        {"FolderUnderTheDescriptorLimit", {{".3.in", cause::folder}}, {.descriptors = 5}},
        // Started as cron starts a program; the reason is still the file's.
        {"FoldersWithStdoutClosed",
         {{".1.in", cause::folder}, {".5.out", cause::folder}},
         {.out_closed = true}},
        // After a failed file, the next ones take no closed stream's place.
        {"FolderThenALinkToAClosedStdin",
         {{".3.in", cause::folder}, {".5.in", cause::stdin_link}},
         {.in_closed = true},
         need::own_output_link},
    };
}

INSTANTIATE_TEST_SUITE_P(Run, Faults, testing::ValuesIn(posed(faults())),
                         testing::PrintToStringParamName());

// cppcheck does not see the members used through GetParam().
struct unread {
    const char *label;
    // cppcheck-suppress unusedStructMember
    setup how; // its standard error a pipe whose reader has gone
};

void PrintTo(const unread &u, std::ostream *os) { *os << u.label; }

class Unread : public Run, public testing::WithParamInterface<unread> {};

// Messages to a standard error whose reader has gone are lost, but nothing
// else is: no signal ends the run, also where one of the calls that keep it
// from doing so is refused, the files after each bad one are written and
// the status still tells.
TEST_P(Unread, GoesOnWhenNoOneReadsItsMessages)
{
    std::map<std::string, std::string> want = expected_files();
    for (const char *name : {".3.in", ".8.in"}) {
        fs::create_directory(work / name);
        want.erase(name);
    }

    const result r = run({}, GetParam().how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), want);
    EXPECT_EQ(names().size(), 40U);
}

const unread unreads[] = {
    {"Plain", {.err = err_to::gone_pipe}},
    {"NoSigaction", {.err = err_to::gone_pipe, .refused = refusal::sigaction}},
    {"NoSigprocmask", {.err = err_to::gone_pipe, .refused = refusal::sigprocmask}},
};

INSTANTIATE_TEST_SUITE_P(Run, Unread, testing::ValuesIn(posed(unreads)),
                         testing::PrintToStringParamName());

// cppcheck does not see the members used through GetParam().
struct size_limit {
    // cppcheck-suppress unusedStructMember
    const char *label;
    // cppcheck-suppress unusedStructMember
    setup how; // its limit, and its messages on a pipe, which the limit does not bound
};

void PrintTo(const size_limit &l, std::ostream *os) { *os << l.label; }

class FileLimit : public Run, public testing::WithParamInterface<size_limit> {};

// Under a limit on the size of the files it writes, a file whose line is
// longer is named, and no signal ends the run, also where one of the calls
// that keep it from doing so is refused: every other file is exact.
TEST_P(FileLimit, NamesEachFileItCannotWriteInFull)
{
    std::map<std::string, std::string> want = expected_files();
    std::string err;
    for (const auto &[name, text] : expected_order()) {
        if (static_cast<long long>(text.size()) > GetParam().how.file_limit) {
            err += "mingen: " + name + ": " + too_large_reason + eol;
            want.erase(name);
        }
    }

    const result r = run({}, GetParam().how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    std::map<std::string, std::string> got = files();
    std::erase_if(got, [&want](const auto &f) { return want.count(f.first) == 0; });
    EXPECT_EQ(got, want);
    EXPECT_EQ(names().size(), 40U);
}

// No file fits in 0 bytes; 10 is the length of .2.out's line, which just
// fits where a line ends in a newline alone.
const size_limit size_limits[] = {
    {"NoByte", {.err = err_to::pipe, .file_limit = 0}},
    {"TenBytes", {.err = err_to::pipe, .file_limit = 10}},
    {"TenBytesNoSigaction", {.err = err_to::pipe, .file_limit = 10, .refused = refusal::sigaction}},
    {"TenBytesNoSigprocmask",
     {.err = err_to::pipe, .file_limit = 10, .refused = refusal::sigprocmask}},
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FileLimit);
INSTANTIATE_TEST_SUITE_P(Run, FileLimit, testing::ValuesIn(posed(size_limits)),
                         testing::PrintToStringParamName());

// cppcheck does not see the members used through GetParam().
struct own_output {
    // cppcheck-suppress unusedStructMember
    const char *label;
    // cppcheck-suppress unusedStructMember
    const char *target;
};

void PrintTo(const own_output &o, std::ostream *os) { *os << o.label; }

class OwnOutputLink : public Run, public testing::WithParamInterface<own_output> {};

// A file linked to the program's own standard output leads where it would
// from the shell: to the standard output the program was started with,
// which gets the file's line, and to no other file.
TEST_P(OwnOutputLink, SendsItsLineToTheCallersOutput)
{
    if (const std::string why = lacking(need::own_output_link); !why.empty())
        return unavailable(why);
    ASSERT_EQ(link_to(work / ".3.in", GetParam().target), "");

    const result r = run();
    std::map<std::string, std::string> want = expected_files();
    want.erase(".3.in");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("2") + eol);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), want);
    EXPECT_EQ(names().size(), 40U);
}

const own_output own_outputs[] = {
    {"DevStdout", "/dev/stdout"}, {"DevFd1", "/dev/fd/1"}, {"ProcSelfFd1", "/proc/self/fd/1"}};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OwnOutputLink);
INSTANTIATE_TEST_SUITE_P(Run, OwnOutputLink,
                         testing::ValuesIn(posed(own_outputs, need::own_output_link)),
                         testing::PrintToStringParamName());

// cppcheck does not see the members used through GetParam().
struct mask {
    // cppcheck-suppress unusedStructMember
    const char *label;
    // cppcheck-suppress unusedStructMember
    setup how; // the mask, and who runs the program
};

void PrintTo(const mask &m, std::ostream *os) { *os << m.label; }

class Umask : public Run, public testing::WithParamInterface<mask> {};

// Each file is created as the shell's > creates it, with the rights that
// the mask leaves of 0666, and written all the same, by a user whom the
// rights bind, also where they leave the owner no right to write: the
// file is created and written through the one open.
TEST_P(Umask, WritesEveryFileWithTheRightsItLeaves)
{
    const result r = run({}, GetParam().how);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), expected_files());
    const auto rights = fs::perms(0666 & ~GetParam().how.umask);
    for (const auto &f : expected_order()) {
        SCOPED_TRACE(f.first);
        EXPECT_EQ(fs::status(work / f.first).permissions(), rights);
    }
}

const mask masks[] = {
    {"OwnerOnly", {.umask = 0077}},
    {"NoWriteBitAsAUser", {.umask = 0222, .not_root = true}},
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Umask);
INSTANTIATE_TEST_SUITE_P(Run, Umask, testing::ValuesIn(posed(masks)),
                         testing::PrintToStringParamName());

// cppcheck does not see the members used through GetParam().
struct fifo {
    const char *label;
    // cppcheck-suppress unusedStructMember
    const char *name; // the file with a FIFO in its place, not the first
    // cppcheck-suppress unusedStructMember
    bool reads; // its reader reads it to its end, or opens it and goes
};

void PrintTo(const fifo &f, std::ostream *os) { *os << f.label; }

class Fifo : public Run, public testing::WithParamInterface<fifo> {
protected:
    fifo_reader reader;

    // Makes the FIFO and starts its reader, which comes once the file
    // before it is written.
    void SetUp() override
    {
        Run::SetUp();
        const auto &order = expected_order();
        const auto it = std::find_if(order.begin(), order.end(),
                                     [](const auto &f) { return f.first == GetParam().name; });
        ASSERT_NE(it, order.begin()) << "the first file has none before it";
        const auto &before = *std::prev(it);
        ASSERT_EQ(start_fifo_reader(work / it->first, work / before.first, before.second,
                                    GetParam().reads, reader),
                  "");
    }

    // What the program should say of the file, where it is not written.
    static std::string named()
    {
        return "mingen: " + std::string(GetParam().name) + ": " + std::strerror(EPIPE) + eol;
    }

    // What the reader read, once it has ended.
    std::string read_back()
    {
        std::string failure;
        std::string read = fifo_read(work / GetParam().name, reader, failure);
        EXPECT_EQ(failure, "");
        return read;
    }

    // Every file but the FIFO's is written, and nothing else is there.
    void expect_the_others() const
    {
        std::map<std::string, std::string> want = expected_files();
        want.erase(GetParam().name);
        EXPECT_EQ(files(), want);
        EXPECT_EQ(names().size(), 40U);
    }
};

// A FIFO in a file's place is opened as the shell's > opens it: the run
// waits for a reader, and then for no other. A reader that reads gets the
// file's line; one that goes at once may leave it unwritten, and then it
// is named. Every other file is written.
TEST_P(Fifo, WaitsForOneReaderAndGoesOn)
{
    const std::string name = GetParam().name;
    const result r = run();
    const std::string read = read_back();
    const bool written = GetParam().reads || r.status == 0;
    const int status = written ? 0 : 1;
    const std::string err = written ? "" : named();
    const std::string line = GetParam().reads ? expected_files().at(name) : "";
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(read, line);
    expect_the_others();
}

const fifo fifos[] = {
    {"ReadToItsEnd", ".3.in", true},
    {"WhoseReaderGoes", ".3.in", false},
    {"LastFileWhoseReaderGoes", ".20.out", false},
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Fifo);
INSTANTIATE_TEST_SUITE_P(Run, Fifo, testing::ValuesIn(posed(fifos, need::fifo)),
                         testing::PrintToStringParamName());

// cppcheck does not see the members used through GetParam().
struct watching {
    // cppcheck-suppress unusedStructMember
    const char *label;
    // cppcheck-suppress unusedStructMember
    bool over; // over the files of an earlier run, or in an empty folder
};

void PrintTo(const watching &w, std::ostream *os) { *os << w.label; }

class Watched : public Run, public testing::WithParamInterface<watching> {};

// Each file is opened once and closed once, after its line is written: a
// watcher that acts on a closed file (a sync agent, a build watcher) sees
// each closed once, whole, and a filesystem that writes a file back when
// it is closed after a truncation (ext4) does so with its line in it.
TEST_P(Watched, OpensAndClosesEachFileOnce)
{
    if (GetParam().over)
        expect_clean(run());
    std::string failure;
    const int handle = watch(work, failure);
    ASSERT_GE(handle, 0) << failure;
    const result r = run();
    const happenings seen = watched(handle);

    expect_clean(r);
    happenings want;
    for (const auto &f : expected_order())
        want[f.first] = {"open", "close-write"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(files(), expected_files());
}

const watching watchings[] = {{"InAnEmptyFolder", false}, {"OverAnEarlierRun", true}};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Watched);
INSTANTIATE_TEST_SUITE_P(Run, Watched, testing::ValuesIn(posed(watchings, need::open_watch)),
                         testing::PrintToStringParamName());

} // namespace
