// The end-to-end cases: the built program run in a fresh folder as a row
// of one table says, and what it wrote read back. A row says how the
// program is started, what some of its files are made to be before the
// run, where it runs, and what the run must then show, in worked values:
// which of the program's files are named on standard error, each with its
// reason, and what is then at each such name; what a FIFO's reader reads;
// what standard output receives; the rights of the files written, where
// the row sets them. Every file a row does not list is written whole
// (its line, in run.cpp), unless the row says otherwise of them all. What
// the run did show is read from the folder, standard error, standard
// output and the status alone, and a row that fails shows, for each file
// or stream that differs, what was expected beside what was found.
//
// The rows on a filesystem of their own run in a program of their own
// (mingen_disk_tests, whose mounted_rows says so), inside tests/small-fs,
// which mounts it: every other row would pay for its namespaces, and under
// Wine for a server of its own. A row that this build can never pose is
// listed disabled, where CTest lists the tests that did not run; one that
// needs what this place lacks now is skipped, saying what.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mingen.h"
#include "run.h"

namespace fs = std::filesystem;

namespace {

// Text as a C string literal would spell it.
std::string literal(const std::string &text)
{
    std::string q = "\"";
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '"' || c == '\\') {
            q += '\\';
            q += c == '\n' ? 'n' : c == '\r' ? 'r' : c;
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            q += hex;
        } else {
            q += c;
        }
    }
    return q + '"';
}

std::string octal(unsigned rights)
{
    char text[16]; // any unsigned: -Wformat-truncation cannot know these are rights
    (void)std::snprintf(text, sizeof text, "0%o", rights);
    return text;
}

// The name of the file of test n of the program's table, of kind "in" or
// "out": the last test's, or one beyond the table, as the table is now.
std::string file_of(std::size_t n, const char *kind)
{
    return '.' + std::to_string(n) + '.' + kind;
}
std::string last(const char *kind) { return file_of(std::size(i_S), kind); }
std::string beyond(const char *kind) { return file_of(std::size(i_S) + 1, kind); }

// The line of one of the program's files.
std::string line(const std::string &name) { return expected_files().at(name); }

// What a file is made to be before the run: the kinds' table below says
// what each needs, how it is made and what it is.
enum class made {
    folder,    // a folder, which cannot be opened for writing
    full,      // a device on which every write fails for want of room
    to_stdin,  // a link to /dev/stdin, which leads nowhere where that is closed
    to_stdout, // a link to a name of the program's own standard output
    fifo_read, // a FIFO whose one reader reads it to its end
    fifo_gone, // a FIFO whose one reader opens it and goes
    stale,     // a regular file: a stale one of the program's, or another's
    read_only, // a stale file of the program's that the user who runs it may not write
    linked,    // a second name of a regular file planted before it
    count      // of the kinds above
};

struct planted {
    std::string name;
    made as;
    std::string text{};     // a link's target, a stale file's contents, or the first name
    std::uintmax_t size{0}; // a stale file's size where it has no text: sparse
    unsigned rights{0644};  // a stale file's
};

planted folder(const std::string &name) { return {name, made::folder}; }
planted full(const std::string &name) { return {name, made::full}; }
planted to_stdin(const std::string &name) { return {name, made::to_stdin, "/dev/stdin"}; }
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
planted stale(const std::string &name, const char *text, unsigned rights)
{
    return {name, made::stale, text, 0, rights};
}
planted read_only(const std::string &name) { return {name, made::read_only, "stale\n", 0, 0444}; }
planted linked(const std::string &name, const std::string &first)
{
    return {name, made::linked, first};
}

// Where the program runs: a fresh folder, with a default ACL, or a folder
// on a filesystem of its own.
enum class place { temp, default_acl, full_disk, filling_disk, closefail_fs };

// Why a file is named, as the system tells it; or not named; or failed
// with its message lost, as standard error is closed or unread.
enum class why {
    none,
    unheard,
    folder,
    full,
    missing,
    too_large,
    broken_pipe,
    io,
    descriptors,
    denied
};

// What standard error says of a file that ends so.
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
        return denied_reason;
    case why::none:
    case why::unheard:
        break;
    }
    return "";
}

// What is at one of the program's names once the run has ended.
enum class at {
    line,       // a regular file holding its line
    first,      // a regular file holding the first bytes of its line, as many as the ending says
    short_part, // a regular file holding a part of its line short of all of it, any
    nothing,    // nothing: never made
    planted,    // what was planted there, as it was planted
};

// How one of the program's files ends: named, with its reason, or not;
// and what is then at its name, with its rights where they are stated.
struct ending {
    why named{why::none};
    at holds{at::line};
    std::size_t bytes{0}; // of its line, where it holds its first bytes
    int rights{-1};       // of a regular file holding its line; -1 for the row's
};

constexpr ending written{};
constexpr ending written_with(unsigned rights)
{
    return {why::none, at::line, 0, static_cast<int>(rights)};
}
constexpr ending kept{why::none, at::planted};
constexpr ending named(why w, at holds) { return {w, holds}; }
constexpr ending cut(why w, std::size_t bytes) { return {w, at::first, bytes}; }

// The end of one of the program's files, or of all that a row does not
// list: one way, or either of two as the run goes; and, of a FIFO, what
// its reader reads.
struct fate {
    std::string name{};
    ending as{};
    std::optional<ending> or_as{};
    std::optional<std::string> reads{};
};

// What a run must show: the files that are not simply written whole, in
// any order; how every other ends; what standard output receives; the
// rights of each file that holds its line, where the row sets them;
// where files may go either way, whether some must go each way; and what
// is at each planted name that is not the program's, in words with its
// rights, where it is not left as planted.
struct shows {
    std::vector<fate> files{};
    fate others{};
    std::string out{};
    int rights{-1};
    bool both_ways{false};
    std::map<std::string, std::string> beside{};
};

// A row: how the program is started, and where; what its files are made to
// be; how many times it runs; and what each run must show.
struct scenario {
    const char *name;
    setup how{};
    std::vector<planted> files{}; // in the order the program meets them
    place where{place::temp};
    std::vector<std::string> args{}; // on the command line
    int runs{1};                     // each over the files of the one before
    bool watched{false};             // the last run's opens and closes
    shows then{};
};

void PrintTo(const scenario &s, std::ostream *os) { *os << s.name; }

// The rights a default ACL gives the files made in its folder.
constexpr unsigned acl_rights = 0664;

// Made when the table is instantiated, as its strings may not be made
// before main.
std::vector<scenario> table()
{
    const std::uintmax_t gib = std::uintmax_t{1} << 30U;
    // Every line longer than 10 bytes, cut at 10: .2.out's and .3.out's,
    // "-99999999\n", just fit.
    const shows ten_byte_limit = {.files = {
                                      {".4.out", cut(why::too_large, 10)},  // "-9999999999999999\n"
                                      {".5.out", cut(why::too_large, 10)},  // "-9999999999999999\n"
                                      {".7.out", cut(why::too_large, 10)},  // "-25278246386\n"
                                      {".8.out", cut(why::too_large, 10)},  // "-25278246386\n"
                                      {".11.out", cut(why::too_large, 10)}, // "-499999990\n"
                                  }};
    const shows two_folders_unheard = {.files = {{".3.in", named(why::unheard, at::planted)},
                                                 {".8.in", named(why::unheard, at::planted)}}};
    const shows to_own_output = {.files = {{".3.in", kept}}, .out = line(".3.in")};
    return {
        {.name = "WritesExactlyTheFortyFiles", .then = {.rights = usual_rights}},
        {.name = "IgnoresArguments", .args = {"--help", "-o", "elsewhere", ""}},
        // Over stale longer files and beside files that are not the
        // program's, twice: the same bytes, and the others left alone.
        {.name = "RewritesItsFilesAndLeavesOthersAlone",
         .files = {stale(".0.in", "x\n"),
                   stale(".1.in", "stale and much longer than the new line\n"),
                   stale(last("out"), "-123456789012345678901234567890\n"),
                   stale(beyond("in"), "not the program's\n"), stale(beyond("out"), "42\n"),
                   stale("notes", "keep\n")},
         .runs = 2,
         .then = {.rights = usual_rights}},
        // Each file is truncated, not replaced: a stale one keeps its
        // rights, and its other name holds the new line too. Only where a
        // mask has its say do the rights tell.
        {.name = "RewritesAFileInItsPlace",
         .how = {.umask = 0022},
         .files = {stale(".6.in", "stale and longer\n", 0600), linked("also-6", ".6.in")},
         .then = {.files = {{".6.in", written_with(0600)}},
                  .rights = 0644,
                  .beside = {{"also-6", literal(line(".6.in")) + ", rights 0600"}}}},
        // Past the limits of 32-bit file offsets, signed (2 GiB) and
        // unsigned (4 GiB); sparse where the filesystem allows, but
        // MinGW-w64's C library will not extend a file past the disk's free
        // room, so for Windows the disk needs 5 GiB free.
        {.name = "ReplacesStaleFilesOfThreeAndFiveGiB",
         .files = {stale(".2.out", 3 * gib), stale(".9.in", 5 * gib)}},

        // Each bad file is named, and every other is written as the first
        // was, whatever failed before it.
        {.name = "FolderInPlaceOfFirstFile",
         .files = {folder(".1.in")},
         .then = {.files = {{".1.in", named(why::folder, at::planted)}}}},
        {.name = "FolderInPlaceOfOutputFile",
         .files = {folder(".7.out")},
         .then = {.files = {{".7.out", named(why::folder, at::planted)}}}},
        {.name = "FolderInPlaceOfLastFile",
         .files = {folder(last("out"))},
         .then = {.files = {{last("out"), named(why::folder, at::planted)}}}},
        {.name = "FullDeviceOnInputFile",
         .files = {full(".5.in")},
         .then = {.files = {{".5.in", named(why::full, at::planted)}}}},
        {.name = "FullDeviceOnLastFile",
         .files = {full(last("out"))},
         .then = {.files = {{last("out"), named(why::full, at::planted)}}}},
        {.name = "FullDeviceOnOutputAndLastFile",
         .files = {full(".3.out"), full(last("out"))},
         .then = {.files = {{".3.out", named(why::full, at::planted)},
                            {last("out"), named(why::full, at::planted)}}}},
        {.name = "SeveralInOrder",
         .files = {folder(".3.out"), folder(".4.in"), full(".12.out")},
         .then = {.files = {{".3.out", named(why::folder, at::planted)},
                            {".4.in", named(why::folder, at::planted)},
                            {".12.out", named(why::full, at::planted)}}}},
        {.name = "SeveralFoldersInOrder",
         .files = {folder(".2.in"), folder(".2.out"), folder(".19.out")},
         .then = {.files = {{".2.in", named(why::folder, at::planted)},
                            {".2.out", named(why::folder, at::planted)},
                            {".19.out", named(why::folder, at::planted)}}}},
        // As many descriptors as the manual says a run needs, one file failed.
        {.name = "FolderUnderTheDescriptorLimit",
         .how = {.descriptors = 5},
         .files = {folder(".3.in")},
         .then = {.files = {{".3.in", named(why::folder, at::planted)}}}},
        // One fewer, with the three standard streams open: none is left
        // for a file, and each is named so, and never made.
        {.name = "NoDescriptorLeftForAFile",
         .how = {.descriptors = 4},
         .then = {.others = {.as = named(why::descriptors, at::nothing)}}},
        // Started as cron starts a program; the reason is still the file's.
        {.name = "FoldersWithStdoutClosed",
         .how = {.out_closed = true},
         .files = {folder(".1.in"), folder(".5.out")},
         .then = {.files = {{".1.in", named(why::folder, at::planted)},
                            {".5.out", named(why::folder, at::planted)}}}},
        // No message lands in a file, though the first file opened takes
        // standard error's place before it is moved.
        {.name = "FailuresWithStderrClosed",
         .how = {.err = err_to::closed},
         .files = {folder(".3.in"), full(".6.out")},
         .then = {.files = {{".3.in", named(why::unheard, at::planted)},
                            {".6.out", named(why::unheard, at::planted)}}}},
        // After a failed file, the next ones take no closed stream's place.
        {.name = "FolderThenALinkToAClosedStdin",
         .how = {.in_closed = true},
         .files = {folder(".3.in"), to_stdin(".5.in")},
         .then = {.files = {{".3.in", named(why::folder, at::planted)},
                            {".5.in", named(why::missing, at::planted)}}}},

        // Messages to a standard error whose reader has gone are lost, but
        // nothing else is: no signal ends the run, also where one of the
        // calls that keep it from doing so is refused.
        {.name = "UnreadPlain",
         .how = {.err = err_to::gone_pipe},
         .files = {folder(".3.in"), folder(".8.in")},
         .then = two_folders_unheard},
        {.name = "UnreadNoSigaction",
         .how = {.err = err_to::gone_pipe, .refused = refusal::sigaction},
         .files = {folder(".3.in"), folder(".8.in")},
         .then = two_folders_unheard},
        {.name = "UnreadNoSigprocmask",
         .how = {.err = err_to::gone_pipe, .refused = refusal::sigprocmask},
         .files = {folder(".3.in"), folder(".8.in")},
         .then = two_folders_unheard},

        // Under a limit on the size of the files it writes, each file whose
        // line is longer is named, holding as much of it as the limit
        // lets in, and no signal ends the run: under 0 bytes every file,
        // empty. The messages go to a pipe, which the limit does not bound.
        {.name = "FileLimitNoByte",
         .how = {.err = err_to::pipe, .file_limit = 0},
         .then = {.others = {.as = cut(why::too_large, 0)}}},
        {.name = "FileLimitTenBytes",
         .how = {.err = err_to::pipe, .file_limit = 10},
         .then = ten_byte_limit},
        {.name = "FileLimitTenBytesNoSigaction",
         .how = {.err = err_to::pipe, .file_limit = 10, .refused = refusal::sigaction},
         .then = ten_byte_limit},
        {.name = "FileLimitTenBytesNoSigprocmask",
         .how = {.err = err_to::pipe, .file_limit = 10, .refused = refusal::sigprocmask},
         .then = ten_byte_limit},

        // A file linked to the program's own standard output leads where
        // it would from the shell: to the standard output the program was
        // started with, which receives the file's line.
        {.name = "OwnOutputLinkDevStdout",
         .files = {to_stdout(".3.in", "/dev/stdout")},
         .then = to_own_output},
        {.name = "OwnOutputLinkDevFd1",
         .files = {to_stdout(".3.in", "/dev/fd/1")},
         .then = to_own_output},
        {.name = "OwnOutputLinkProcSelfFd1",
         .files = {to_stdout(".3.in", "/proc/self/fd/1")},
         .then = to_own_output},
        // And where that is a pipe whose reader has gone, the file is
        // named, and no other is lost.
        {.name = "OwnOutputLinkToAGonePipe",
         .how = {.out_gone = true},
         .files = {to_stdout(".3.in", "/dev/stdout")},
         .then = {.files = {{".3.in", named(why::broken_pipe, at::planted)}}}},

        // Each file is created as the shell's > creates it, with the rights
        // that the mask leaves of 0666, and written all the same, by a user
        // whom the rights bind, also where they leave the owner no right to
        // write: the file is created and written through the one open.
        {.name = "UmaskOwnerOnly", .how = {.umask = 0077}, .then = {.rights = 0600}},
        {.name = "UmaskNoWriteBitAsAUser",
         .how = {.umask = 0222, .not_root = true},
         .then = {.rights = 0444}},
        // A file of its name that the user may not write, though it is the
        // user's own, is named, and left as it was, rights too.
        {.name = "ReadOnlyStaleFileAsAUser",
         .how = {.not_root = true},
         .files = {read_only(".4.out")},
         .then = {.files = {{".4.out", named(why::denied, at::planted)}}}},
        {.name = "UmaskGroupWrite", .how = {.umask = 0002}, .then = {.rights = 0664}},
        {.name = "UmaskNone", .how = {.umask = 0}, .then = {.rights = 0666}},
        // Where the folder has a default ACL, the ACL gives the rights and
        // the umask has no say, as for the shell's >.
        {.name = "DefaultAclOverTheUmask",
         .how = {.umask = 0077},
         .where = place::default_acl,
         .then = {.rights = acl_rights}},

        // A FIFO in a file's place is opened as the shell's > opens it: the
        // run waits for a reader, and then for no other. A reader that
        // reads gets the file's line; one that goes at once may leave it
        // unwritten, and then it is named. The reader comes once the file
        // before is written.
        {.name = "FifoReadToItsEnd",
         .files = {fifo(".3.in", true)},
         .then = {.files = {{".3.in", kept, {}, line(".3.in")}}}},
        {.name = "FifoWhoseReaderGoes",
         .files = {fifo(".3.in", false)},
         .then = {.files = {{".3.in", kept, named(why::broken_pipe, at::planted), ""}}}},
        {.name = "FifoLastFileWhoseReaderGoes",
         .files = {fifo(last("out"), false)},
         .then = {.files = {{last("out"), kept, named(why::broken_pipe, at::planted), ""}}}},

        // Each file is opened once and closed once, after its line is
        // written: a watcher that acts on a closed file sees each closed
        // once, whole, and a filesystem that writes a file back when it is
        // closed after a truncation (ext4) does so with its line in it.
        {.name = "WatchedInAnEmptyFolder", .watched = true},
        {.name = "WatchedOverAnEarlierRun", .runs = 2, .watched = true},

        // On a small filesystem: full from the start, each file is made
        // and named, empty; filling part way, some files are written
        // before it is full, and some named after, holding a part of
        // their lines short of the whole.
        {.name = "FillingFullFromTheStart",
         .where = place::full_disk,
         .then = {.others = {.as = cut(why::full, 0)}}},
        {.name = "FillingFillsPartWay",
         .where = place::filling_disk,
         .then = {.others = {.as = written, .or_as = named(why::full, at::short_part)},
                  .both_ways = true}},

        // A filesystem that writes a file back when it is closed, as NFS
        // does, and fails to: each file holds its line, yet none is known
        // to be safe, so each is named, not only the last one, which the
        // runtime's exit would close; and so is each after a file that
        // could not even be opened, whose close is checked as the first
        // one's was.
        {.name = "CloseFailsAlone",
         .where = place::closefail_fs,
         .then = {.others = {.as = named(why::io, at::line)}}},
        {.name = "CloseFailsAfterAFolder",
         .files = {folder(".3.in")},
         .where = place::closefail_fs,
         .then = {.files = {{".3.in", named(why::folder, at::planted)}},
                  .others = {.as = named(why::io, at::line)}}},
    };
}

// What the FIFOs' readers are, by name; a FIFO's is started as it is
// planted, and asked what it read once the run has ended.
using readers = std::vector<std::pair<std::string, fifo_reader>>;

// Makes a FIFO at p's name, and starts its reader, which comes once the
// file before it is written.
std::string start_reader(const fs::path &work, const planted &p, readers &r)
{
    const auto &order = expected_order();
    const auto it =
        std::find_if(order.begin(), order.end(), [&p](const auto &f) { return f.first == p.name; });
    if (it == order.begin() || it == order.end())
        return p.name + " is not one of the program's files after the first";
    const auto &before = *std::prev(it);
    fifo_reader reader;
    std::string failure = start_fifo_reader(work / p.name, work / before.first, before.second,
                                            p.as == made::fifo_read, reader);
    if (failure.empty())
        r.emplace_back(p.name, reader);
    return failure;
}

// A regular file, as the shell's > would make it under umask 022,
// whatever the tests', and as long as p says.
std::string put_file(const fs::path &work, const planted &p, readers & /*r*/)
{
    const fs::path at = work / p.name;
    std::ofstream(at, std::ios::binary) << p.text;
    std::error_code ec;
    if (p.size > 0)
        fs::resize_file(at, p.size, ec);
    if (!ec)
        fs::permissions(at, fs::perms(p.rights), ec);
    return ec ? "a stale file: " + ec.message() : "";
}

// A kind of planted file: what a row with one needs, beyond a plain run
// (need::count for nothing), how it is made, and what it is.
struct kind {
    made as;
    need needs;
    // cppcheck-suppress unusedStructMember ; called as kind_of(p.as).make()
    std::string (*make)(const fs::path &work, const planted &p, readers &r);
    const char *words;
};

constexpr kind kinds[] = {
    {made::folder, need::count,
     [](const fs::path &work, const planted &p, readers & /*r*/) {
         std::error_code ec;
         fs::create_directory(work / p.name, ec);
         return ec ? "a folder: " + ec.message() : std::string();
     },
     "an empty folder"},
    {made::full, need::full_device,
     [](const fs::path &work, const planted &p, readers & /*r*/) {
         return full_device(work / p.name);
     },
     "the full device"},
    {made::to_stdin, need::own_output_link,
     [](const fs::path &work, const planted &p, readers & /*r*/) {
         return link_to(work / p.name, p.text);
     },
     "a link to standard input"},
    {made::to_stdout, need::own_output_link,
     [](const fs::path &work, const planted &p, readers & /*r*/) {
         return link_to(work / p.name, p.text);
     },
     "a link to standard output"},
    {made::fifo_read, need::fifo, start_reader, "a FIFO whose reader reads"},
    {made::fifo_gone, need::fifo, start_reader, "a FIFO whose reader goes"},
    {made::stale, need::count, put_file, "a stale file"},
    {made::read_only, need::count, put_file, "a read-only stale file"},
    {made::linked, need::count,
     [](const fs::path &work, const planted &p, readers & /*r*/) {
         std::error_code ec;
         fs::create_hard_link(work / p.text, work / p.name, ec);
         return ec ? "a second name: " + ec.message() : std::string();
     },
     "a second name of a stale file"},
};
static_assert(indexed_by(kinds, &kind::as), "a row for each kind of planted file, in order");

const kind &kind_of(made m) { return kinds[static_cast<std::size_t>(m)]; }

// What a row needs of the build and the place, beyond a plain run.
std::vector<need> needs(const scenario &s)
{
    std::vector<need> v = needs(s.how);
    for (const planted &p : s.files)
        if (kind_of(p.as).needs != need::count)
            v.push_back(kind_of(p.as).needs);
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

// What is at a name, as found in the folder: nothing, a regular file and
// what it holds, or anything else, in words; and its rights. Sizes are
// looked at first: a stale file of gigabytes left whole is not to be read.
struct thing {
    bool exists{false};
    bool regular{false};
    std::string text{};               // a regular file's contents, or what else is there
    std::optional<unsigned> rights{}; // where it has rights of its own
};

thing found_at(const fs::path &at, const std::set<std::string> &listed)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    thing t{.exists = true, .rights = static_cast<unsigned>(st.permissions() & fs::perms::mask)};
    if (fs::is_symlink(st))
        t.rights.reset(); // a link's own mean nothing
    if (fs::is_regular_file(st)) {
        if (const std::uintmax_t size = fs::file_size(at, ec); size > 4096) {
            t.text = "a file of " + std::to_string(size) + " bytes";
        } else {
            t.regular = true;
            t.text = slurp(at);
        }
    } else if (fs::is_directory(st)) {
        std::string in;
        for (const fs::directory_entry &e : fs::directory_iterator(at, ec))
            in += ' ' + e.path().filename().string();
        t.text = "a folder holding" + (in.empty() ? " nothing" : in);
    } else if (fs::is_symlink(st)) {
        t.text = "a link to " + literal(fs::read_symlink(at, ec).string());
    } else if (fs::is_fifo(st)) {
        t.text = "a FIFO";
    } else if (fs::is_character_file(st)) {
        const std::string numbers = device_numbers(at);
        t.text = "a character device" + (numbers.empty() ? "" : ' ' + numbers);
    } else if (fs::exists(st)) {
        t.text = "something that is no file, folder, link, FIFO or character device";
    } else if (listed.contains(at.filename().string())) {
        // Wine, of a link to a device.
        t.text = "something listed that this system cannot look at";
        t.rights.reset();
    } else {
        t = {};
    }
    return t;
}

// A thing as found, in words: its contents, and its rights where asked.
std::string words(const thing &t, bool rights)
{
    if (!t.exists)
        return "nothing";
    const std::string d = t.regular ? literal(t.text) : t.text;
    return rights && t.rights ? d + ", rights " + octal(*t.rights) : d;
}

// What the run showed of one of the program's files, read from the
// folder, standard error and its FIFO's reader.
struct seen {
    std::string said; // what standard error says of it, or ""
    thing there;
    std::optional<std::string> read;
};

// What a run must show of one of the program's files, and whether one of
// them shows it.
class expectation {
public:
    expectation(std::string name, fate f, const shows &then,
                const std::map<std::string, std::string> &as_planted)
        : name_(std::move(name)), fate_(std::move(f)), rights_(then.rights)
    {
        if (const auto it = as_planted.find(name_); it != as_planted.end())
            planted_ = it->second;
    }

    // Which way s ends: 0 as the fate's first, 1 as its other; -1 for neither.
    [[nodiscard]] int way(const seen &s) const
    {
        if (fate_.reads != s.read)
            return -1;
        if (is(fate_.as, s))
            return 0;
        return fate_.or_as && is(*fate_.or_as, s) ? 1 : -1;
    }

    [[nodiscard]] bool named(int way) const
    {
        const ending &e = way == 1 ? *fate_.or_as : fate_.as;
        return e.named != why::none;
    }

    [[nodiscard]] bool either() const { return fate_.or_as.has_value(); }

    // What standard error is to say of the file, ended the given way: its
    // stated reason, or "" where it is not named or its message is lost.
    [[nodiscard]] std::string said(int way) const
    {
        return reason((way == 1 ? *fate_.or_as : fate_.as).named);
    }

    [[nodiscard]] std::string words() const
    {
        std::string d = words(fate_.as);
        if (fate_.or_as)
            d = "either " + d + " or " + words(*fate_.or_as);
        if (fate_.reads)
            d += ", its reader reading " + literal(*fate_.reads);
        return d;
    }

    // What was found, in the same words.
    [[nodiscard]] std::string words(const seen &s) const
    {
        const bool rights = rights_ >= 0 || fate_.as.rights >= 0 || !planted_.empty();
        std::string d = ::words(s.there, rights);
        if (!s.said.empty())
            d = "named " + literal(s.said) + ", " + d;
        if (s.read)
            d += ", its reader reading " + literal(*s.read);
        return d;
    }

private:
    std::string name_;
    fate fate_;
    int rights_;
    std::string planted_; // what was planted at the name, in words with its rights

    // Whether what was seen is the ending stated: the same reason, or none,
    // and at the name what the ending says, as found.
    [[nodiscard]] bool is(const ending &e, const seen &s) const
    {
        if (s.said != reason(e.named))
            return false;
        const std::string &whole = line(name_);
        const thing &t = s.there;
        switch (e.holds) {
        case at::line: {
            const int rights = e.rights >= 0 ? e.rights : rights_;
            return t.regular && t.text == whole &&
                   (rights < 0 || t.rights == static_cast<unsigned>(rights));
        }
        case at::first:
            return t.regular && e.bytes < whole.size() && t.text == whole.substr(0, e.bytes);
        case at::short_part:
            return t.regular && t.text.size() < whole.size() && whole.rfind(t.text, 0) == 0;
        case at::nothing:
            return !t.exists;
        case at::planted:
            return !planted_.empty() && ::words(t, true) == planted_;
        }
        return false;
    }

    [[nodiscard]] std::string words(const ending &e) const
    {
        const std::string &whole = line(name_);
        std::string d;
        switch (e.holds) {
        case at::line:
            d = literal(whole);
            if (const int rights = e.rights >= 0 ? e.rights : rights_; rights >= 0)
                d += ", rights " + octal(static_cast<unsigned>(rights));
            break;
        case at::first:
            d = e.bytes < whole.size() ? literal(whole.substr(0, e.bytes))
                                       : "the first " + std::to_string(e.bytes) + " bytes of " +
                                             literal(whole) + ", which is shorter";
            break;
        case at::short_part:
            d = "a part of " + literal(whole) + " short of all of it";
            break;
        case at::nothing:
            d = "nothing";
            break;
        case at::planted:
            d = "as planted, " + (planted_.empty() ? "but nothing was planted" : planted_);
            break;
        }
        if (e.named == why::unheard)
            d = "failed, its message lost, " + d;
        else if (e.named != why::none)
            d = "named " + literal(reason(e.named)) + ", " + d;
        return d;
    }
};

// The fate a row gives one of the program's files: its own, or that of
// all it does not list.
const fate &fate_in(const shows &then, const std::string &name)
{
    const auto it = std::find_if(then.files.begin(), then.files.end(),
                                 [&name](const fate &f) { return f.name == name; });
    return it == then.files.end() ? then.others : *it;
}

// What standard error says of the program's file name, or "".
std::string said_of(const result &r, const std::string &name)
{
    const std::string head = "mingen: " + name + ": ";
    const std::size_t at = r.err.find(head);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + head.size();
    return r.err.substr(from, r.err.find(eol, from) - from);
}

// What the run showed against what the row expects, file by file and
// stream by stream: for each that differs, a line of its name, what was
// expected and what was found.
class comparison {
public:
    comparison(const scenario &s, const result &r, const fs::path &work,
               const std::map<std::string, std::string> &as_planted)
        : s_(s), r_(r), work_(work), as_planted_(as_planted)
    {
        for (const fs::directory_entry &e : fs::directory_iterator(work))
            listed_.insert(e.path().filename().string());
        left_ = listed_;
    }

    // The program's files, each as its fate says; what their FIFOs'
    // readers read, by name.
    void files(const std::map<std::string, std::string> &read)
    {
        for (const fate &f : s_.then.files)
            if (!expected_files().contains(f.name) ||
                std::count_if(s_.then.files.begin(), s_.then.files.end(),
                              [&f](const fate &g) { return g.name == f.name; }) != 1)
                show(f.name, "one of the program's files, listed once", "a row that lists it so");
        for (const auto &file : expected_order()) {
            const std::string &name = file.first;
            const expectation want(name, fate_in(s_.then, name), s_.then, as_planted_);
            seen got{
                .said = said_of(r_, name), .there = found_at(work_ / name, listed_), .read = {}};
            if (const auto it = read.find(name); it != read.end())
                got.read = it->second;
            const int way = want.way(got);
            // The row's words, the way the file went where it may go
            // either, else its first: not what the run said.
            if (const std::string said = want.said(std::max(way, 0)); !said.empty())
                messages_ += ::named(name, said);
            if (way < 0)
                show(name, want.words(), want.words(got));
            failed_ = failed_ || want.named(std::max(way, 0));
            if (want.either() && way >= 0)
                ++ways_.at(static_cast<std::size_t>(way));
            left_.erase(name);
        }
    }

    // The row's others, which are not the program's: as they were planted;
    // and nothing else in the folder.
    void others()
    {
        for (const auto &[name, was] : as_planted_) {
            if (expected_files().contains(name))
                continue;
            const auto beside = s_.then.beside.find(name);
            const std::string want =
                beside == s_.then.beside.end() ? "as planted, " + was : beside->second;
            if (const std::string is = words(found_at(work_ / name, listed_), true);
                is != (beside == s_.then.beside.end() ? was : beside->second))
                show(name, want, is);
            left_.erase(name);
        }
        if (!left_.empty()) {
            std::string names;
            for (const std::string &n : left_)
                names += (names.empty() ? "" : " ") + n;
            show("left in the folder", "nothing else", names);
        }
    }

    // Standard error: nothing but the files' messages, each once, in the
    // order of the files; standard output; the status, 1 where a file is
    // named; standard input, unread.
    void streams()
    {
        if (r_.err != messages_)
            show("standard error", "the files' messages alone, in order: " + literal(messages_),
                 literal(r_.err));
        if (r_.out != s_.then.out)
            show("standard output", literal(s_.then.out), literal(r_.out));
        if (const int status = failed_ ? 1 : 0; r_.status != status)
            show("status", std::to_string(status), std::to_string(r_.status));
        if (r_.stdin_read != 0)
            show("standard input read to", "0", std::to_string(r_.stdin_read));
        if (s_.then.both_ways && (ways_[0] == 0 || ways_[1] == 0))
            show("the files that may go either way", "some each way",
                 std::to_string(ways_[0]) + " the first way, " + std::to_string(ways_[1]) +
                     " the other");
    }

    [[nodiscard]] std::string differences() const { return d_.str(); }

private:
    const scenario &s_;
    const result &r_;
    const fs::path &work_;
    const std::map<std::string, std::string> &as_planted_;
    std::set<std::string> listed_, left_;
    std::ostringstream d_;
    std::string messages_;
    bool failed_{false};
    std::array<int, 2> ways_{0, 0};

    void show(const std::string &what, const std::string &expected, const std::string &found)
    {
        d_ << "  " << what << "  expected " << expected << "  found " << found << '\n';
    }
};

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
    readers fifo_readers;
    // What each planted file was, in words with its rights, once made.
    std::map<std::string, std::string> as_planted;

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

    // Readies the case: what this place lacks for it, or "" once its folder
    // and files are made, and what each was made to be is noted (a failure
    // of its own ends the case).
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
        std::set<std::string> listed;
        for (const planted &p : s.files) {
            EXPECT_EQ(kind_of(p.as).make(work, p, fifo_readers), "")
                << p.name << ", " << kind_of(p.as).words;
            listed.insert(p.name);
        }
        for (const planted &p : s.files)
            as_planted[p.name] = words(found_at(work / p.name, listed), true);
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
        comparison c(s, r, work, as_planted);
        c.files(read);
        c.others();
        c.streams();
        const std::string d = c.differences();
        EXPECT_TRUE(d.empty()) << "what the run shows differs from what the row expects:\n" << d;
        if (watching) {
            EXPECT_EQ(seen, opened_once());
        }
    }

    // What each FIFO's reader read, once it has ended, by the FIFO's name.
    std::map<std::string, std::string> read_back()
    {
        std::map<std::string, std::string> read;
        for (auto &[name, r] : fifo_readers) {
            std::string failure;
            read[name] = fifo_read(work / name, r, failure);
            EXPECT_EQ(failure, "") << name;
        }
        fifo_readers.clear();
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
