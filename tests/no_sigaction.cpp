// Runs a command where no signal's disposition can be changed, as under a
// sandbox's allow-list: a seccomp filter, which everything the command
// starts inherits, refuses rt_sigaction, and the older sigaction and
// signal where the architecture has them, with EPERM.
//
//   mingen_no_sigaction PROGRAM [ARGUMENT...]
//
// The numbers are those of the architecture this is built for, whose
// programs are the ones run through it; the calls of any other (the bare
// root's shell, for a 32-bit x86 build) pass where the architecture is
// known here.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__) && !defined(__ILP32__)
constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned arch = AUDIT_ARCH_I386;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned arch = 0; // unknown here: every architecture's calls are checked
#endif

const unsigned refused[] = {
    __NR_rt_sigaction,
#ifdef __NR_sigaction
    __NR_sigaction,
#endif
#ifdef __NR_signal
    __NR_signal,
#endif
};

sock_filter op(unsigned code, unsigned k, unsigned jt = 0, unsigned jf = 0)
{
    return {static_cast<__u16>(code), static_cast<__u8>(jt), static_cast<__u8>(jf), k};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        (void)std::fputs("usage: mingen_no_sigaction PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // Each refused number jumps past the others and the allow, to the refusal.
    const unsigned count = sizeof refused / sizeof refused[0];
    std::vector<sock_filter> code;
    // cppcheck-suppress knownConditionTrueFalse ; it is 0 only where the architecture is unknown
    if (arch != 0) {
        code.push_back(op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, arch, 1));
        code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    code.push_back(op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (unsigned i = 0; i < count; ++i)
        code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, refused[i], count - i));
    code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    const sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0) {
        (void)std::fprintf(stderr, "mingen_no_sigaction: seccomp: %s\n", std::strerror(errno));
        return 125;
    }
    // A sanitizer's runtime installs handlers for the signals of faults as
    // the program starts, and takes a refusal for a fault of its own: it is
    // told to install none. Later options win.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan != nullptr ? asan : "") + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execv(argv[1], argv + 1);
    (void)std::fprintf(stderr, "mingen_no_sigaction: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
