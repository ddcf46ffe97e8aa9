// The end-to-end cases: the built program run in a fresh folder as a row
// of one table says, and what it wrote read back. A row says how the
// program is started, what some of its files are made to be before the
// run, and where it runs; what the run must then show follows from those,
// and is checked alike for every row: each file exact, or named on
// standard error in the order written, with the reason its making gives
// it, and holding nothing of another's; the status; nothing on standard
// output but the lines of files linked there; nothing else in the folder.
//
// The rows on a filesystem of their own run in a program of their own
// (mingen_disk_tests, whose mounted_rows says so), inside tests/small-fs,
// which mounts it: every other row would pay for its namespaces, and under
// Wine for a server of its own. A row that this build can never pose is
// listed disabled, where CTest lists the tests that did not run; one that
// needs what this place lacks now is skipped, saying what.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mingen.h"
#include "run.h"

namespace fs = std::filesystem;

namespace {

// What a file is made to be before the run.
enum class made {
    folder,    // a folder, which cannot be opened for writing
    full,      // a link to a device on which every write fails for want of room
    to_stdin,  // a link to /dev/stdin, which leads nowhere where that is closed
    to_stdout, // a link to a name of the program's own standard output
    fifo_read, // a FIFO whose one reader reads it to its end
    fifo_gone, // a FIFO whose one reader opens it and goes
    stale,     // a regular file: a stale one of the program's, or another's
    read_only, // a stale file of the program's that no one but root may write
};

struct planted {
    std::string name;
    made as;
    std::string text{};     // a link's target, or a stale file's contents
    std::uintmax_t size{0}; // a stale file's size where it has no text: sparse
};

planted folder(const std::string &name) { return {name, made::folder}; }
planted full(const std::string &name) { return {name, made::full}; }
planted to_stdin(const std::string &name) { return {name, made::to_stdin}; }
planted to_stdout(const std::string &name, const char *target)
{
    return {name, made::to_stdout, target};
}
planted fifo(const std::string &name, bool reads)
{
    return {name, reads ? made::fifo_read : made::fifo_gone};
}
planted stale(const std::string &name, const char *text) { return {name, made::stale, text}; }
planted stale(const std::string &name, std::uintmax_t size)
{
    return {name, made::stale, "", size};
}
planted read_only(const std::string &name) { return {name, made::read_only, "stale\n"}; }

// The name of the file of test n of the program's table, of kind "in" or
// "out": the last test's, or one beyond the table, as the table is now.
std::string file_of(std::size_t n, const char *kind)
{
    return '.' + std::to_string(n) + '.' + kind;
}
std::string last(const char *kind) { return file_of(std::size(i_S), kind); }
std::string beyond(const char *kind) { return file_of(std::size(i_S) + 1, kind); }

// Where the program runs: a fresh folder, with a default ACL, or a folder
// on a filesystem of its own.
enum class place { temp, default_acl, full_disk, filling_disk, closefail_fs };

// Why a file is named, as the system tells it; or not named.
enum class why { none, folder, full, missing, too_large, broken_pipe, io, descriptors, denied };

std::string reason(why w)
{
    switch (w) {
    case why::folder:
        return dir_reason;
    case why::full:
        return full_reason;
    case why::missing:
        return missing_reason;
    case why::too_large:
        return too_large_reason;
    case why::broken_pipe:
        return std::strerror(EPIPE);
    case why::io:
        return std::strerror(EIO); // the tests' C library's words, which the program must share
    case why::descriptors:
        return std::strerror(EMFILE);
    case why::denied:
        return std::strerror(EACCES);
    case why::none:
        break;
    }
    return "";
}

// What becomes of a file: written whole, or named; or either, as the run
// goes (a disk that fills, a FIFO's reader that goes).
struct fate {
    why named{why::none};
    bool maybe{false};
};

// A row: how the program is started, and where; what its files are made to
// be; and how many times it runs.
struct scenario {
    const char *name;
    setup how{};
    std::vector<planted> files{}; // in the order the program meets them
    place where{place::temp};
    fate rest{};                     // of the files not planted
    std::vector<std::string> args{}; // on the command line
    int runs{1};                     // each over the files of the one before
    bool watched{false};             // the last run's opens and closes
};

void PrintTo(const scenario &s, std::ostream *os) { *os << s.name; }

// The rights a default ACL gives the files made in its folder.
constexpr unsigned acl_rights = 0664;

// Made when the table is instantiated, as its strings may not be made
// before main.
std::vector<scenario> table()
{
    const std::uintmax_t gib = std::uintmax_t{1} << 30U;
    return {
        {.name = "WritesExactlyTheFortyFiles"},
        {.name = "IgnoresArguments", .args = {"--help", "-o", "elsewhere", ""}},
        // Over stale longer files and beside files that are not the
        // program's, twice: the same bytes, and the others left alone.
        {.name = "RewritesItsFilesAndLeavesOthersAlone",
         .files = {stale(".0.in", "x\n"),
                   stale(".1.in", "stale and much longer than the new line\n"),
                   stale(last("out"), "-123456789012345678901234567890\n"),
                   stale(beyond("in"), "20\n"), stale(beyond("out"), "42\n"),
                   stale("notes", "keep\n")},
         .runs = 2},
        // Past the limits of 32-bit file offsets, signed (2 GiB) and
        // unsigned (4 GiB); sparse where the filesystem allows, but
        // MinGW-w64's C library will not extend a file past the disk's free
        // room, so for Windows the disk needs 5 GiB free.
        {.name = "ReplacesStaleFilesOfThreeAndFiveGiB",
         .files = {stale(".2.out", 3 * gib), stale(".9.in", 5 * gib)}},

        // Each bad file is named, and every other is written as the first
        // was, whatever failed before it.
        {.name = "FolderInPlaceOfFirstFile", .files = {folder(".1.in")}},
        {.name = "FolderInPlaceOfOutputFile", .files = {folder(".7.out")}},
        {.name = "FolderInPlaceOfLastFile", .files = {folder(last("out"))}},
        {.name = "FullDeviceOnFlush", .files = {full(".5.in")}},
        {.name = "FullDeviceOnLastFile", .files = {full(last("out"))}},
        {.name = "FullDeviceOnOutputAndLastFile", .files = {full(".3.out"), full(last("out"))}},
        {.name = "SeveralInOrder", .files = {folder(".3.out"), folder(".4.in"), full(".12.out")}},
        {.name = "SeveralFoldersInOrder",
         .files = {folder(".2.in"), folder(".2.out"), folder(".19.out")}},
        // As many descriptors as the manual says a run needs, one file failed.
        {.name = "FolderUnderTheDescriptorLimit",
         .how = {.descriptors = 5},
         .files = {folder(".3.in")}},
        // One fewer, with the three standard streams open: none is left
        // for a file, and each is named so.
        {.name = "NoDescriptorLeftForAFile", .how = {.descriptors = 4}, .rest = {why::descriptors}},
        // Started as cron starts a program; the reason is still the file's.
        {.name = "FoldersWithStdoutClosed",
         .how = {.out_closed = true},
         .files = {folder(".1.in"), folder(".5.out")}},
        // No message lands in a file, though the first file opened takes
        // standard error's place before it is moved.
        {.name = "FailuresWithStderrClosed",
         .how = {.err = err_to::closed},
         .files = {folder(".3.in"), full(".6.out")}},
        // After a failed file, the next ones take no closed stream's place.
        {.name = "FolderThenALinkToAClosedStdin",
         .how = {.in_closed = true},
         .files = {folder(".3.in"), to_stdin(".5.in")}},

        // Messages to a standard error whose reader has gone are lost, but
        // nothing else is: no signal ends the run, also where one of the
        // calls that keep it from doing so is refused.
        {.name = "UnreadPlain",
         .how = {.err = err_to::gone_pipe},
         .files = {folder(".3.in"), folder(".8.in")}},
        {.name = "UnreadNoSigaction",
         .how = {.err = err_to::gone_pipe, .refused = refusal::sigaction},
         .files = {folder(".3.in"), folder(".8.in")}},
        {.name = "UnreadNoSigprocmask",
         .how = {.err = err_to::gone_pipe, .refused = refusal::sigprocmask},
         .files = {folder(".3.in"), folder(".8.in")}},

        // Under a limit on the size of the files it writes, each file whose
        // line is longer is named, and no signal ends the run. No file fits
        // in 0 bytes; 10 is the length of .2.out's line, which just fits
        // where a line ends in a newline alone. The messages go to a pipe,
        // which the limit does not bound.
        {.name = "FileLimitNoByte", .how = {.err = err_to::pipe, .file_limit = 0}},
        {.name = "FileLimitTenBytes", .how = {.err = err_to::pipe, .file_limit = 10}},
        {.name = "FileLimitTenBytesNoSigaction",
         .how = {.err = err_to::pipe, .file_limit = 10, .refused = refusal::sigaction}},
        {.name = "FileLimitTenBytesNoSigprocmask",
         .how = {.err = err_to::pipe, .file_limit = 10, .refused = refusal::sigprocmask}},

        // A file linked to the program's own standard output leads where
        // it would from the shell: to the standard output the program was
        // started with.
        {.name = "OwnOutputLinkDevStdout", .files = {to_stdout(".3.in", "/dev/stdout")}},
        {.name = "OwnOutputLinkDevFd1", .files = {to_stdout(".3.in", "/dev/fd/1")}},
        {.name = "OwnOutputLinkProcSelfFd1", .files = {to_stdout(".3.in", "/proc/self/fd/1")}},

        // Each file is created as the shell's > creates it, with the rights
        // that the mask leaves of 0666, and written all the same, by a user
        // whom the rights bind, also where they leave the owner no right to
        // write: the file is created and written through the one open.
        {.name = "UmaskOwnerOnly", .how = {.umask = 0077}},
        {.name = "UmaskNoWriteBitAsAUser", .how = {.umask = 0222, .not_root = true}},
        // A file of its name that the user may not write is named, and left
        // as it was.
        {.name = "ReadOnlyStaleFileAsAUser",
         .how = {.not_root = true},
         .files = {read_only(".4.out")}},
        {.name = "UmaskGroupWrite", .how = {.umask = 0002}},
        {.name = "UmaskNone", .how = {.umask = 0}},
        // Where the folder has a default ACL, the ACL gives the rights and
        // the umask has no say, as for the shell's >.
        {.name = "DefaultAclOverTheUmask", .how = {.umask = 0077}, .where = place::default_acl},

        // A FIFO in a file's place is opened as the shell's > opens it: the
        // run waits for a reader, and then for no other. A reader that
        // reads gets the file's line; one that goes at once may leave it
        // unwritten, and then it is named. The reader comes once the file
        // before is written.
        {.name = "FifoReadToItsEnd", .files = {fifo(".3.in", true)}},
        {.name = "FifoWhoseReaderGoes", .files = {fifo(".3.in", false)}},
        {.name = "FifoLastFileWhoseReaderGoes", .files = {fifo(last("out"), false)}},

        // Each file is opened once and closed once, after its line is
        // written: a watcher that acts on a closed file sees each closed
        // once, whole, and a filesystem that writes a file back when it is
        // closed after a truncation (ext4) does so with its line in it.
        {.name = "WatchedInAnEmptyFolder", .watched = true},
        {.name = "WatchedOverAnEarlierRun", .runs = 2, .watched = true},

        // On a small filesystem: full from the start, nothing fits; filling
        // part way, some files are written before it is full, and some
        // after. Every file is exact or named.
        {.name = "FillingFullFromTheStart", .where = place::full_disk, .rest = {why::full}},
        {.name = "FillingFillsPartWay", .where = place::filling_disk, .rest = {why::full, true}},

        // A filesystem that writes a file back when it is closed, as NFS
        // does, and fails to: each file holds its line, yet none is known
        // to be safe, so each is named, not only the last one, which the
        // runtime's exit would close; and so is each after a file that
        // could not even be opened, whose close is checked as the first
        // one's was.
        {.name = "CloseFailsAlone", .where = place::closefail_fs, .rest = {why::io}},
        {.name = "CloseFailsAfterAFolder",
         .files = {folder(".3.in")},
         .where = place::closefail_fs,
         .rest = {why::io}},
    };
}

// What a row needs of the build and the place, beyond a plain run.
std::vector<need> needs(const scenario &s)
{
    std::vector<need> v = needs(s.how);
    for (const planted &p : s.files) {
        if (p.as == made::full)
            v.push_back(need::full_device);
        if (p.as == made::to_stdin || p.as == made::to_stdout)
            v.push_back(need::own_output_link);
        if (p.as == made::fifo_read || p.as == made::fifo_gone)
            v.push_back(need::fifo);
    }
    if (s.where == place::default_acl)
        v.push_back(need::default_acl);
    if (s.where == place::full_disk || s.where == place::filling_disk)
        v.push_back(need::small_fs);
    if (s.where == place::closefail_fs)
        v.push_back(need::closefail_fs);
    if (s.watched)
        v.push_back(need::open_watch);
    return v;
}

bool on_mounts(const scenario &s)
{
    return s.where == place::full_disk || s.where == place::filling_disk ||
           s.where == place::closefail_fs;
}

// The rows that this program runs, and of them those this build can pose,
// or those it never can.
std::vector<scenario> rows(bool posed)
{
    std::vector<scenario> v;
    for (scenario &s : table())
        if (on_mounts(s) == mounted_rows && (*cannot(needs(s)) == '\0') == posed)
            v.push_back(std::move(s));
    return v;
}

// What a planted file's making makes of it.
fate fate_of(made m)
{
    switch (m) {
    case made::folder:
        return {why::folder};
    case made::full:
        return {why::full};
    case made::to_stdin:
        return {why::missing};
    case made::fifo_gone:
        return {why::broken_pipe, true};
    case made::read_only:
        return {why::denied};
    case made::to_stdout:
    case made::fifo_read:
    case made::stale:
        break;
    }
    return {};
}

const planted *planted_at(const scenario &s, const std::string &name)
{
    const auto it = std::find_if(s.files.begin(), s.files.end(),
                                 [&name](const planted &p) { return p.name == name; });
    return it == s.files.end() ? nullptr : &*it;
}

// The fate of each of the program's files, in the order it writes them.
std::vector<std::pair<std::string, fate>> fates(const scenario &s)
{
    std::vector<std::pair<std::string, fate>> v;
    for (const auto &[name, line] : expected_order()) {
        fate f = s.rest;
        if (s.how.file_limit >= 0 && static_cast<long long>(line.size()) > s.how.file_limit)
            f = {why::too_large};
        if (const planted *p = planted_at(s, name); p != nullptr)
            f = fate_of(p->as);
        v.emplace_back(name, f);
    }
    return v;
}

// What the folder holds after a run: every name in it, and the contents of
// its regular files. Sizes are looked at first: a stale file of gigabytes
// left whole is not to be read.
struct holding {
    std::set<std::string> there;
    std::map<std::string, std::string> got;
};

void read_folder(const fs::path &work, holding &h)
{
    const std::map<std::string, std::string> lines = expected_files();
    for (const fs::directory_entry &e : fs::directory_iterator(work)) {
        const std::string name = e.path().filename().string();
        h.there.insert(name);
        if (!e.is_regular_file() || e.is_symlink())
            continue;
        const auto line = lines.find(name);
        ASSERT_TRUE(line == lines.end() || e.file_size() <= line->second.size())
            << name << " holds more than its line";
        h.got[name] = slurp(e.path());
    }
}

// What the run showed, file by file: the messages and the lines on
// standard output it must have given, and how many files were written
// whole and how many named.
struct tally {
    std::string err, out;
    int exact = 0, failed = 0;
};

// What is wrong with the files, one line each, naming the file.
using wrongs = std::vector<std::string>;

// One file named, and not planted: there, holding a part of its own line at
// most, all of it where only its close failed; or never made, where no
// descriptor was left to make it.
void check_named(const std::string &name, const fate &f, const std::string &line, const holding &h,
                 wrongs &w)
{
    if (f.named == why::none)
        w.push_back(name + ": named, yet it should be written");
    const auto got = h.got.find(name);
    if (f.named == why::descriptors) {
        if (h.there.contains(name))
            w.push_back(name + ": made, though no descriptor was left to make it");
        return;
    }
    if (got == h.got.end()) {
        w.push_back(name + ": named, and gone or not a file");
        return;
    }
    if (f.named == why::io && got->second != line)
        w.push_back(name + ": its close failed, but its line is not all there");
    if (f.named != why::io && line.rfind(got->second, 0) != 0)
        w.push_back(name + ": holds what is not a part of its own line");
}

// The target a planted link was made with.
std::string link_target_of(const planted &p)
{
    if (p.as == made::full)
        return "/dev/full";
    return p.as == made::to_stdin ? "/dev/stdin" : p.text;
}

// Whether the planted file is still what it was made to be: a folder, a
// link to the same target, a FIFO, a read-only file with its text. Where
// the system cannot tell a link (Wine, of one to a device), it is still
// listed in its folder.
bool kept(const planted &p, const fs::path &work, const holding &h)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(work / p.name, ec);
    switch (p.as) {
    case made::folder:
        return fs::is_directory(st);
    case made::full:
    case made::to_stdin:
    case made::to_stdout:
        if (fs::is_symlink(st))
            return fs::read_symlink(work / p.name, ec).string() == link_target_of(p) && !ec;
        return !fs::exists(st) && h.there.contains(p.name);
    case made::fifo_read:
    case made::fifo_gone:
        return fs::is_fifo(st);
    case made::read_only:
        return h.got.contains(p.name) && h.got.at(p.name) == p.text;
    case made::stale:
        break;
    }
    return true;
}

wrongs check_planted(const scenario &s, const fs::path &work, const holding &h)
{
    wrongs w;
    for (const planted &p : s.files)
        if (!kept(p, work, h))
            w.push_back(p.name + ": no longer what it was made to be");
    return w;
}

// One file not named: written, where its line went.
void check_written(const std::string &name, const std::string &line, const fate &f,
                   const planted *p, const std::map<std::string, std::string> &read, bool whole,
                   tally &t, wrongs &w)
{
    if (f.named != why::none && !f.maybe)
        w.push_back(name + ": not named " + reason(f.named));
    const made as = p != nullptr ? p->as : made::stale;
    if (as == made::to_stdout)
        t.out += line;
    if (as == made::fifo_read && read.at(name) != line)
        w.push_back(name + ": its FIFO's reader read \"" + read.at(name) + "\"");
    if (as == made::stale && !whole)
        w.push_back(name + ": not written whole");
}

std::string octal(int rights)
{
    char text[8];
    (void)std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(rights));
    return text;
}

// The rights a file written whole must have: those the row's default ACL
// or mask gives, or none to check.
int rights_of(const scenario &s)
{
    if (s.where == place::default_acl)
        return static_cast<int>(acl_rights);
    return s.how.umask >= 0 ? 0666 & ~s.how.umask : -1;
}

// What the run showed of one of the program's files.
struct shown {
    const std::string &name, &line;
    fate f;
    const planted *p;
    bool is_named, regular, whole;
};

// Where it may be either, named or written, one and not the other; what a
// FIFO's reader who goes read; and the rights of a file written whole.
void check_either(const scenario &s, const shown &x, const std::map<std::string, std::string> &read,
                  const fs::path &work, wrongs &w)
{
    if (x.f.maybe && x.regular && x.is_named == x.whole)
        w.push_back(x.name + (x.whole ? ": named and written" : ": neither named nor written"));
    if (x.p != nullptr && x.p->as == made::fifo_gone && !read.at(x.name).empty())
        w.push_back(x.name + ": its FIFO's reader, who goes, read \"" + read.at(x.name) + "\"");
    const int rights = rights_of(s);
    if (x.whole && rights >= 0 && fs::status(work / x.name).permissions() != fs::perms(rights))
        w.push_back(x.name + ": its rights are not " + octal(rights));
}

// Each of the program's files: written whole, or named (as standard error
// tells, where it is read), with its reason, in order.
wrongs check_files(const scenario &s, const result &r,
                   const std::map<std::string, std::string> &read, const fs::path &work, holding &h,
                   tally &t)
{
    wrongs w;
    // Where standard error is not read, each file named is the row's own.
    const bool heard = s.how.err == err_to::file || s.how.err == err_to::pipe;
    const std::map<std::string, std::string> lines = expected_files();
    for (const auto &[name, f] : fates(s)) {
        const std::string &line = lines.at(name);
        const std::string message = named(name, reason(f.named));
        const bool regular = h.got.contains(name);
        const shown x{name,
                      line,
                      f,
                      planted_at(s, name),
                      heard ? r.err.find(message) != std::string::npos
                            : f.named != why::none && !f.maybe,
                      regular,
                      regular && h.got.at(name) == line};
        if (x.is_named) {
            ++t.failed;
            t.err += message;
            if (x.p == nullptr || x.p->as == made::stale)
                check_named(name, f, x.line, h, w);
        } else {
            check_written(name, x.line, f, x.p, read, x.whole, t, w);
        }
        check_either(s, x, read, work, w);
        t.exact += x.whole ? 1 : 0;
        h.there.erase(name);
    }
    if (!heard)
        t.err.clear();
    return w;
}

// The row's others, not the program's files: there as they were.
wrongs check_others(const scenario &s, holding &h)
{
    wrongs w;
    for (const planted &p : s.files) {
        if (expected_files().contains(p.name))
            continue;
        if (h.there.erase(p.name) == 0)
            w.push_back(p.name + ", not the program's: gone");
        else if (h.got[p.name] != p.text)
            w.push_back(p.name + ", not the program's: changed");
    }
    return w;
}

// What the run itself must show: its messages, status, output and input.
void check_run(const scenario &s, const result &r, const tally &t)
{
    EXPECT_EQ(r.err, t.err);
    EXPECT_EQ(r.status, t.failed > 0 ? 1 : 0);
    EXPECT_EQ(r.out, t.out);
    EXPECT_EQ(r.stdin_read, 0);
    const bool filled = s.where != place::filling_disk || (t.exact >= 1 && t.failed >= 1);
    EXPECT_TRUE(filled) << "the disk did not fill part way: " << t.exact << " written, " << t.failed
                        << " named";
}

// What a run must show, as the row says: each of the program's files as
// check_files says; the status; only the lines of files linked there on
// standard output; standard input unread; and nothing in the folder but
// the program's files and the row's others, those as they were.
void check(const scenario &s, const result &r, const std::map<std::string, std::string> &read,
           const fs::path &work)
{
    holding h;
    ASSERT_NO_FATAL_FAILURE(read_folder(work, h));
    tally t;
    wrongs w = check_planted(s, work, h);
    for (const wrongs &more : {check_files(s, r, read, work, h, t), check_others(s, h)})
        w.insert(w.end(), more.begin(), more.end());
    EXPECT_EQ(w, wrongs{});
    check_run(s, r, t);
    EXPECT_EQ(h.there, std::set<std::string>{}) << "left in the folder beside the program's files";
}

// Each file opened once, and closed once after its line was written.
happenings opened_once()
{
    happenings want;
    for (const auto &f : expected_order())
        want[f.first] = {"open", "close-write"};
    return want;
}

class Program : public Run, public testing::WithParamInterface<scenario> {
protected:
    std::vector<std::pair<std::string, fifo_reader>> readers;

    void TearDown() override
    {
        if (work != root / "work") {
            EXPECT_EQ(remove_tree(work), "");
        }
        Run::TearDown();
    }

    // Puts work where the row says; returns what this place lacks for it,
    // or "" (a failure of its own ends the case).
    std::string enter(place where)
    {
        if (where == place::default_acl) {
            std::string lack;
            const std::string failure = default_acl(work, acl_rights, lack);
            if (lack.empty()) {
                EXPECT_EQ(failure, "");
            }
            return lack;
        }
        if (where == place::temp)
            return "";
        fs::path disk;
        std::string lack =
            where == place::closefail_fs
                ? mounted("MINGEN_CLOSEFAIL_FS", disk,
                          "a filesystem on which closing fails: MINGEN_CLOSEFAIL_FS names none, "
                          "and these tests need libfuse3 (Debian: libfuse3-dev) and "
                          "tests/small-fs --fuse")
                : mounted("MINGEN_SMALL_FS", disk,
                          "a small filesystem: MINGEN_SMALL_FS names none; run these tests "
                          "through tests/small-fs");
        if (!lack.empty())
            return lack;
        work = fresh_folder(disk);
        if (where == place::full_disk)
            fill(disk);
        return "";
    }

    // Fills the filesystem at disk to its last page, with a file beside
    // work, removed with the filesystem.
    static void fill(const fs::path &disk)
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

    // Makes a FIFO at p's name, and starts its reader, which comes once
    // the file before it is written.
    void start_reader(const planted &p)
    {
        const auto &order = expected_order();
        const auto it = std::find_if(order.begin(), order.end(),
                                     [&p](const auto &f) { return f.first == p.name; });
        ASSERT_TRUE(it != order.begin() && it != order.end())
            << p.name << " is not one of the program's files after the first";
        const auto &before = *std::prev(it);
        fifo_reader r;
        ASSERT_EQ(start_fifo_reader(work / p.name, work / before.first, before.second,
                                    p.as == made::fifo_read, r),
                  "");
        readers.emplace_back(p.name, r);
    }

    // Makes the file as p says.
    void plant(const planted &p)
    {
        const fs::path at = work / p.name;
        switch (p.as) {
        case made::folder:
            fs::create_directory(at);
            break;
        case made::full:
            EXPECT_EQ(link_full(at), "");
            break;
        case made::to_stdin:
            EXPECT_EQ(link_to(at, "/dev/stdin"), "");
            break;
        case made::to_stdout:
            EXPECT_EQ(link_to(at, p.text), "");
            break;
        case made::fifo_read:
        case made::fifo_gone:
            start_reader(p);
            break;
        case made::stale:
            put(p.name, p.text);
            if (p.size > 0)
                fs::resize_file(at, p.size);
            break;
        case made::read_only:
            put(p.name, p.text);
            fs::permissions(at, fs::perms(0444));
            break;
        }
    }

    // Readies the case: what this place lacks for it, or "" once its folder
    // and files are made (a failure of its own ends the case).
    std::string ready(const scenario &s)
    {
        std::vector<need> wanted = needs(s);
        if (runs_bare(program(), s.how))
            wanted.push_back(need::bare_root);
        for (const need n : wanted)
            if (std::string lack = lacking(n); !lack.empty())
                return lack;
        if (std::string lack = enter(s.where); !lack.empty())
            return lack;
        for (const planted &p : s.files)
            plant(p);
        return "";
    }

    // Runs the program as the row says, watched or not, and checks what it
    // did.
    void run_and_check(const scenario &s, bool watching)
    {
        std::string failure;
        const int handle = watching ? watch(work, failure) : -1;
        ASSERT_TRUE(handle >= 0 || !watching) << failure;
        const result r = run(s.args, s.how);
        // Ended before the files are read back, which opens them too.
        const happenings seen = watching ? watched(handle) : happenings{};
        const std::map<std::string, std::string> read = read_back();
        ASSERT_NO_FATAL_FAILURE(check(s, r, read, work));
        if (watching) {
            EXPECT_EQ(seen, opened_once());
        }
    }

    // What each FIFO's reader read, once it has ended, by the FIFO's name.
    std::map<std::string, std::string> read_back()
    {
        std::map<std::string, std::string> read;
        for (auto &[name, r] : readers) {
            std::string failure;
            read[name] = fifo_read(work / name, r, failure);
            EXPECT_EQ(failure, "") << name;
        }
        readers.clear();
        return read;
    }
};

TEST_P(Program, Runs)
{
    const scenario &s = GetParam();
    if (const char *why = cannot(needs(s)); *why != '\0')
        return unavailable(std::string("a build that can pose the case: ") + why);
    if (const std::string lack = ready(s); !lack.empty())
        return unavailable(lack);
    if (HasFailure())
        return;
    for (int i = 1; i <= s.runs; ++i) {
        SCOPED_TRACE("run " + std::to_string(i) + " of " + std::to_string(s.runs));
        ASSERT_NO_FATAL_FAILURE(run_and_check(s, s.watched && i == s.runs));
    }
}

INSTANTIATE_TEST_SUITE_P(Run, Program, testing::ValuesIn(rows(true)),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(DISABLED_Run, Program, testing::ValuesIn(rows(false)),
                         testing::PrintToStringParamName());

} // namespace
