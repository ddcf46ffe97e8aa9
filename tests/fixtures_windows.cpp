// The fixtures' helpers on Windows, under Wine: the system's reasons,
// links made by Unix's ln, and no FIFOs.

#include "launch_windows.h"

#include <algorithm>
#include <functional>
#include <system_error>

const char *const eol = "\r\n";
const int usual_rights = 0666;
const char *const dir_reason = "Permission denied";
const char *const full_reason = "No space left on device";
const char *const too_large_reason = "File too large";
const char *const missing_reason = "No such file or directory";
const char *const denied_reason = "Permission denied";

namespace {

// Wine's own calls between Unix and Windows names; Windows has none.
template <typename F> F wine(const char *name)
{
    const HMODULE k = GetModuleHandleW(L"kernel32.dll");
    const FARPROC p = k != nullptr ? GetProcAddress(k, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Runs the Unix program at path with args under Wine, which starts it but
// gives no handle to wait on, so done() is asked, for a bounded time,
// whether it has done its work; returns why not, or "".
std::string unix_run(const std::string &path, const std::wstring &args,
                     const std::function<bool()> &done)
{
    const std::filesystem::path program = host_path(path);
    if (program.empty())
        return "no Windows name for " + path;
    PROCESS_INFORMATION pi{};
    if (std::string failure =
            spawn(program, program.filename().wstring() + L' ' + args, {}, nullptr, pi);
        !failure.empty())
        return failure;
    for (const HANDLE h : {pi.hThread, pi.hProcess})
        if (h != nullptr)
            CloseHandle(h);
    constexpr int looks = 3000; // 10 ms apart
    for (int tries = 0; tries < looks; ++tries) {
        if (done())
            return "";
        Sleep(10);
    }
    return path + " did not do its work in " + std::to_string(looks / 100) + " s";
}

// Whether at is listed in its folder: Wine sees no link to a device, nor
// a device, as existing.
bool listed(const std::filesystem::path &at)
{
    return std::ranges::any_of(std::filesystem::directory_iterator(at.parent_path()),
                               [&at](const std::filesystem::directory_entry &e) {
                                   return e.path().filename() == at.filename();
                               });
}

} // namespace

std::wstring unix_name(const std::filesystem::path &p)
{
    const auto name = wine<char *(CDECL *)(const wchar_t *)>("wine_get_unix_file_name");
    char *u = name != nullptr ? name(p.c_str()) : nullptr;
    if (u == nullptr)
        return {};
    std::wstring w(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, u, -1, nullptr, 0)),
                   L'\0');
    MultiByteToWideChar(CP_UTF8, 0, u, -1, w.data(), static_cast<int>(w.size()));
    w.pop_back();
    HeapFree(GetProcessHeap(), 0, u);
    return w;
}

std::filesystem::path host_path(const std::string &path)
{
    const auto name = wine<wchar_t *(CDECL *)(const char *)>("wine_get_dos_file_name");
    wchar_t *d = name != nullptr ? name(path.c_str()) : nullptr;
    if (d == nullptr)
        return {};
    std::filesystem::path p(d);
    HeapFree(GetProcessHeap(), 0, d);
    return p;
}

// Windows has no file-mode creation mask.
void usual_umask() {}

std::string link_to(const std::filesystem::path &at, const std::string &target)
{
    // Wine has no links of its own, so Unix's ln links a Unix path.
    const std::wstring name = unix_name(at);
    if (name.empty())
        return "no link to " + target + ": this is not Wine";
    const std::wstring to(target.begin(), target.end());
    return unix_run("/bin/ln", L"-s " + quote(to) + L' ' + quote(name),
                    [&at] { return listed(at); });
}

std::string start_fifo_reader(const std::filesystem::path & /*at*/,
                              const std::filesystem::path & /*after*/, const std::string & /*line*/,
                              bool /*reads*/, fifo_reader & /*r*/)
{
    return cannot(need::fifo);
}

std::string fifo_read(const std::filesystem::path & /*at*/, fifo_reader & /*r*/,
                      std::string &failure)
{
    failure = cannot(need::fifo);
    return "";
}

// Windows has no such device, so Unix's shell makes it, as the POSIX
// fixtures do: a node of its own where it may make one on a filesystem
// that allows devices, else a link to Unix's, but for the user who owns
// it, who could change it through the link.
std::string full_device(const std::filesystem::path &at)
{
    const std::wstring name = unix_name(at);
    if (name.empty())
        return "no full device: this is not Wine";
    const std::wstring script =
        L"{ ! findmnt -no OPTIONS -T \"${1%/*}\" | tr , '\\n' | grep -qx nodev && "
        L"mknod -m 0666 \"$1\" c 1 7 2>/dev/null; } || "
        L"{ [ \"$(stat -c %u /dev/full)\" != \"$(id -u)\" ] && ln -s /dev/full \"$1\"; }";
    return unix_run("/bin/sh", L"-c " + quote(script) + L" sh " + quote(name),
                    [&at] { return listed(at); });
}

std::string remove_tree(const std::filesystem::path &dir)
{
    // Wine cannot remove a link to a device, and its remove_all then spins
    // for ever, so Unix's rm removes what Wine has a Unix name for.
    const std::wstring name = unix_name(dir);
    if (name.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return ec ? "remove_all: " + ec.message() : "";
    }
    return unix_run("/bin/rm", L"-rf " + quote(name),
                    [&dir] { return !std::filesystem::exists(dir); });
}
