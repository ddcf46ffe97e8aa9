// The test programs' main on Windows, in place of GoogleTest's own. There
// GoogleTest starts a thread to watch each thread that runs tests, which
// waits until that thread ends; and under Wine a 32-bit process now and
// then dies of a fault in Wine itself as it ends a thread that is waiting,
// which ending the process does to every thread still there (3 runs in
// 1000 under load). So the tests run in a thread of their own, and the
// process ends once every other thread, the watcher too, has ended by
// itself: within a few seconds, or it ends them as before (Windows keeps
// threads of its own).

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

namespace {

struct args {
    int *argc;
    char **argv;
};

DWORD WINAPI run(void *p)
{
    const args *a = static_cast<const args *>(p);
    testing::InitGoogleTest(a->argc, a->argv);
    return static_cast<DWORD>(RUN_ALL_TESTS());
}

// Waits until this process has no thread but the calling one, for 10 s at
// most.
void await_others()
{
    const ULONGLONG end = GetTickCount64() + 10000;
    for (;;) {
        const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snap == INVALID_HANDLE_VALUE)
            return;
        bool others = false;
        THREADENTRY32 e{};
        e.dwSize = sizeof e;
        for (BOOL more = Thread32First(snap, &e); more != 0; more = Thread32Next(snap, &e)) {
            if (e.th32OwnerProcessID != GetCurrentProcessId() ||
                e.th32ThreadID == GetCurrentThreadId())
                continue;
            others = true;
            const HANDLE t = OpenThread(SYNCHRONIZE, FALSE, e.th32ThreadID);
            const ULONGLONG now = GetTickCount64();
            if (t != nullptr && now < end)
                WaitForSingleObject(t, static_cast<DWORD>(end - now));
            if (t != nullptr)
                CloseHandle(t);
        }
        CloseHandle(snap);
        if (!others || GetTickCount64() >= end)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    args a{&argc, argv};
    const HANDLE t = CreateThread(nullptr, 0, run, &a, 0, nullptr);
    if (t == nullptr)
        return 1;
    DWORD status = 1;
    WaitForSingleObject(t, INFINITE);
    GetExitCodeThread(t, &status);
    CloseHandle(t);
    await_others();
    return static_cast<int>(status);
}
