// The end-to-end cases: the built program run in a fresh folder as a row
// of one table says, and what it wrote read back. A row says how the
// program is started, what some of its files are made to be before the
// run, and where it runs. What the run must then show follows from those
// alone (expected()), and what it did show is read back into the same
// form (observed()): each of the program's files, in order, written, or
// named on standard error with the reason its making gives it and holding
// nothing of another's, or left as it was planted; the row's other files;
// standard error, standard output and the status. The two are compared
// file by file, and a row that fails shows both where they differ.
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
#include <sstream>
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
                   stale(beyond("in"), "not the program's\n"), stale(beyond("out"), "42\n"),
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

// What the run shows at one of the program's names.
enum class holds {
    line,      // a regular file holding its line
    part,      // a regular file holding a part of its line, all of it at most
    cut_short, // a regular file holding a part of its line, short of all of it
    nothing,   // nothing: never made
    planted,   // what was planted there, as it was made
    other,     // anything else, which text tells
};

// What a run shows of one of the program's files: expected, from the row,
// or seen, from the run.
struct file_view {
    std::string name;
    std::string said{}; // the reason standard error gives for it, or ""
    holds at{holds::nothing};
    std::string text{}; // its line, or what was planted, or what was found
    std::string read{}; // what its FIFO's reader read
    int rights{-1};     // of a file holding its line, where the row sets them
    bool either{false}; // expected: named, as the rest says, or written
};

// What a run shows: each of the program's files, in the order it writes
// them; the row's other files, by name; whatever else is left in the
// folder; the run's own streams and status; and, on a disk that fills,
// whether it filled part way.
struct view {
    std::vector<file_view> files;
    std::map<std::string, std::string> others;
    std::set<std::string> left;
    std::string err, out;
    int status{-1};
    long long stdin_read{-1};
    std::string filled;
};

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

// The target a planted link was made with.
std::string link_target_of(const planted &p)
{
    if (p.as == made::full)
        return "/dev/full";
    return p.as == made::to_stdin ? "/dev/stdin" : p.text;
}

// What a planted file was made to be, in words; "" for a stale one, which
// the program may replace.
std::string as_made(const planted &p)
{
    switch (p.as) {
    case made::folder:
        return "a folder";
    case made::full:
    case made::to_stdin:
    case made::to_stdout:
        return "a link to " + link_target_of(p);
    case made::fifo_read:
    case made::fifo_gone:
        return "a FIFO";
    case made::read_only:
        return "a read-only file holding " + literal(p.text);
    case made::stale:
        break;
    }
    return "";
}

// Whether the row reads what the program says on standard error.
bool heard(const scenario &s) { return s.how.err == err_to::file || s.how.err == err_to::pipe; }

// The messages of the files named, in order, where they are heard.
std::string messages(const std::vector<file_view> &files)
{
    std::string err;
    for (const file_view &x : files)
        if (!x.said.empty())
            err += named(x.name, x.said);
    return err;
}

// What the run must show, from the row alone. A file that may be either
// is expected named; settle() takes the other way where it was written.
view expected(const scenario &s)
{
    view v;
    const std::map<std::string, std::string> lines = expected_files();
    bool fails = false;
    for (const auto &file : fates(s)) {
        const std::string &name = file.first;
        const fate &f = file.second;
        const std::string &line = lines.at(name);
        const planted *p = planted_at(s, name);
        file_view x{.name = name, .either = f.maybe};
        if (f.named != why::none && heard(s))
            x.said = reason(f.named);
        fails = fails || (f.named != why::none && !f.maybe);
        if (p != nullptr && p->as != made::stale) {
            x.at = holds::planted;
            x.text = as_made(*p);
            if (p->as == made::fifo_read)
                x.read = line;
            if (p->as == made::to_stdout && f.named == why::none)
                v.out += line;
        } else if (f.named == why::none || f.named == why::io) {
            // Only its close failed: the line is all there.
            x.at = holds::line;
            x.text = line;
            x.rights = rights_of(s);
        } else if (f.named != why::descriptors) {
            x.at = holds::part;
            x.text = line;
        }
        v.files.push_back(x);
    }
    for (const planted &p : s.files)
        if (!lines.contains(p.name))
            v.others[p.name] = literal(p.text);
    v.err = messages(v.files);
    v.status = fails ? 1 : 0;
    v.stdin_read = 0;
    if (s.where == place::filling_disk)
        v.filled = "some written, some named";
    return v;
}

// Settles each file of want that may be either as got shows it: written,
// where got names it not, and then the run's messages and status follow.
void settle(view &want, const view &got, const scenario &s)
{
    for (std::size_t i = 0; i < want.files.size() && i < got.files.size(); ++i) {
        file_view &x = want.files[i];
        if (!x.either)
            continue;
        x.either = false;
        if (got.files[i].said.empty()) {
            x.said.clear();
            if (x.at == holds::part) {
                x.at = holds::line;
                x.rights = rights_of(s);
            }
        } else {
            // Named, so not written whole: what was written, if anything,
            // stopped short of the line.
            want.status = 1;
            if (x.at == holds::part)
                x.at = holds::cut_short;
        }
    }
    want.err = messages(want.files);
}

// Whether what was seen of a file fits what was expected: the same, but
// that a part of the line may be any part of it, all of it too.
bool fits(const file_view &want, const file_view &got)
{
    if (want.said != got.said || want.read != got.read || want.rights != got.rights)
        return false;
    if (want.at == holds::part)
        return (got.at == holds::part || got.at == holds::line) &&
               want.text.rfind(got.text, 0) == 0;
    if (want.at == holds::cut_short)
        return got.at == holds::part && want.text.rfind(got.text, 0) == 0;
    return want.at == got.at && want.text == got.text;
}

// A file as a view shows it, in words: as expected, where a part of its
// line stands for any part, or as found.
std::string describe(const file_view &x, bool want)
{
    std::string d;
    switch (x.at) {
    case holds::line:
        d = literal(x.text);
        break;
    case holds::part:
        d = want ? "a part of " + literal(x.text) : literal(x.text);
        break;
    case holds::cut_short:
        d = "a part short of " + literal(x.text);
        break;
    case holds::nothing:
        d = "nothing";
        break;
    case holds::planted:
        d = x.text + ", as made";
        break;
    case holds::other:
        d = x.text;
        break;
    }
    if (!x.said.empty())
        d = "named " + literal(x.said) + ", " + d;
    if (x.either)
        d = "either written or " + d;
    if (x.rights >= 0)
        d += ", rights " + octal(x.rights);
    if (x.text == "a FIFO" || !x.read.empty())
        d += ", its reader read " + literal(x.read);
    return d;
}

// Where the program's file i differs, a line made by line.
template <typename Line>
void file_difference(std::size_t i, const view &want, const view &got, const Line &line)
{
    const file_view none{.name = "(none)", .at = holds::other, .text = "no file"};
    const file_view &w = i < want.files.size() ? want.files[i] : none;
    const file_view &g = i < got.files.size() ? got.files[i] : none;
    if (w.name != g.name || !fits(w, g))
        line(w.name, describe(w, true), describe(g, false));
}

// Where want and got differ, a line for each file or stream: its name,
// what was expected and what was found.
std::string differences(const view &want, const view &got)
{
    std::ostringstream d;
    const auto line = [&d](const std::string &what, const std::string &e, const std::string &f) {
        d << "  " << what << "  expected " << e << "  found " << f << '\n';
    };
    for (std::size_t i = 0; i < std::max(want.files.size(), got.files.size()); ++i)
        file_difference(i, want, got, line);
    for (const auto &[name, text] : want.others)
        if (const auto it = got.others.find(name); it == got.others.end() || it->second != text)
            line(name, text, it == got.others.end() ? "gone" : it->second);
    if (want.left != got.left) {
        std::string left;
        for (const std::string &n : got.left)
            left += (left.empty() ? "" : " ") + n;
        line("left in the folder", "nothing else", left);
    }
    if (want.err != got.err)
        line("standard error", literal(want.err), literal(got.err));
    if (want.out != got.out)
        line("standard output", literal(want.out), literal(got.out));
    if (want.status != got.status)
        line("status", std::to_string(want.status), std::to_string(got.status));
    if (want.stdin_read != got.stdin_read)
        line("standard input read to", std::to_string(want.stdin_read),
             std::to_string(got.stdin_read));
    if (want.filled != got.filled)
        line("the disk", want.filled, got.filled);
    return d.str();
}

// Whether the planted file is still what it was made to be: a folder, empty, a
// link to the same target, a FIFO, a read-only file with its text. Where
// the system cannot tell a link (Wine, of one to a device), it is still
// listed in its folder.
bool kept(const planted &p, const fs::path &work, const std::set<std::string> &listed)
{
    std::error_code ec;
    const fs::path at = work / p.name;
    const fs::file_status st = fs::symlink_status(at, ec);
    switch (p.as) {
    case made::folder:
        return fs::is_directory(st) && fs::is_empty(at, ec);
    case made::full:
    case made::to_stdin:
    case made::to_stdout:
        if (fs::is_symlink(st))
            return fs::read_symlink(at, ec).string() == link_target_of(p) && !ec;
        return !fs::exists(st) && listed.contains(p.name);
    case made::fifo_read:
    case made::fifo_gone:
        return fs::is_fifo(st);
    case made::read_only:
        return fs::is_regular_file(st) && slurp(at) == p.text;
    case made::stale:
        break;
    }
    return false;
}

// What is at a name of the program's, as against its line. Sizes are
// looked at first: a stale file of gigabytes left whole is not to be read.
void found_at(const fs::path &at, const std::string &line, const std::set<std::string> &listed,
              file_view &x)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    x.at = holds::other;
    if (fs::is_regular_file(st)) {
        if (const std::uintmax_t size = fs::file_size(at, ec); size > line.size()) {
            x.text = "a file of " + std::to_string(size) + " bytes";
            return;
        }
        x.text = slurp(at);
        x.at = x.text == line               ? holds::line
               : line.rfind(x.text, 0) == 0 ? holds::part
                                            : holds::other;
        if (x.at == holds::other)
            x.text = "a file holding " + literal(x.text);
    } else if (fs::is_directory(st)) {
        x.text = "a folder";
    } else if (fs::is_symlink(st)) {
        x.text = "a link to " + fs::read_symlink(at, ec).string();
    } else if (fs::is_fifo(st)) {
        x.text = "a FIFO";
    } else if (fs::exists(st) || listed.contains(at.filename().string())) {
        x.text = "something listed that is no file, folder, link or FIFO";
    } else {
        x.at = holds::nothing;
    }
}

// What the run showed of the program's file name, whose line is line.
file_view observed_file(const scenario &s, const std::string &err,
                        const std::map<std::string, std::string> &read, const fs::path &work,
                        const std::set<std::string> &listed, const std::string &name,
                        const std::string &line)
{
    file_view x{.name = name};
    const std::string head = "mingen: " + name + ": ";
    if (const std::size_t at = err.find(head); at != std::string::npos) {
        const std::size_t from = at + head.size();
        x.said = err.substr(from, err.find(eol, from) - from);
    }
    const planted *p = planted_at(s, name);
    if (p != nullptr && p->as != made::stale && kept(*p, work, listed)) {
        x.at = holds::planted;
        x.text = as_made(*p);
    } else {
        found_at(work / name, line, listed, x);
    }
    if (const auto it = read.find(name); it != read.end())
        x.read = it->second;
    std::error_code ec;
    if (x.at == holds::line && rights_of(s) >= 0)
        x.rights = static_cast<int>(fs::status(work / name, ec).permissions() & fs::perms::mask);
    return x;
}

// What the run showed, from what it did: the folder, standard error and
// output, status, and what each FIFO's reader read.
view observed(const scenario &s, const result &r, const std::map<std::string, std::string> &read,
              const fs::path &work)
{
    view v;
    std::set<std::string> listed;
    for (const fs::directory_entry &e : fs::directory_iterator(work))
        listed.insert(e.path().filename().string());
    v.left = listed;
    int written = 0;
    int failed = 0;
    for (const auto &[name, line] : expected_order()) {
        const file_view x = observed_file(s, r.err, read, work, listed, name, line);
        written += x.at == holds::line && x.said.empty() ? 1 : 0;
        failed += x.said.empty() ? 0 : 1;
        v.left.erase(name);
        v.files.push_back(x);
    }
    // The row's others, which are not the program's: what is there of them.
    const std::map<std::string, std::string> lines = expected_files();
    for (const planted &p : s.files) {
        const fs::path at = work / p.name;
        std::error_code ec;
        if (!lines.contains(p.name) && v.left.erase(p.name) == 1)
            v.others[p.name] =
                fs::is_regular_file(fs::symlink_status(at, ec)) ? literal(slurp(at)) : "no file";
    }
    v.err = r.err;
    v.out = r.out;
    v.status = r.status;
    v.stdin_read = r.stdin_read;
    if (s.where == place::filling_disk)
        v.filled = written >= 1 && failed >= 1
                       ? "some written, some named"
                       : std::to_string(written) + " written, " + std::to_string(failed) + " named";
    return v;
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
        const view got = observed(s, r, read, work);
        view want = expected(s);
        settle(want, got, s);
        const std::string d = differences(want, got);
        EXPECT_TRUE(d.empty()) << "what the run shows differs from what the row expects:\n" << d;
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
