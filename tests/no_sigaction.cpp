// Runs a command where SIGPIPE's and SIGXFSZ's dispositions cannot be
// changed, as under a sandbox's allow-list that refuses rt_sigaction: a
// seccomp filter, which everything the command starts inherits, refuses
// rt_sigaction for those two, and the older sigaction and signal where the
// architecture has them, with EPERM. Other signals' pass: an emulator that
// runs the program (QEMU) and a sanitizer's runtime need their own for
// faults, and QEMU crashes without them.
//
//   mingen_no_sigaction PROGRAM [ARGUMENT...]
//
// The numbers are those of the architecture this is built for, whose
// programs are the ones run through it, or QEMU, which changes a signal's
// disposition for the program as its own; the calls of any other (the
// bare root's shell, for a 32-bit x86 build) pass where the architecture
// is known here.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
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
    // Each refused call jumps past the others and the allow, to the check
    // of its signal, the low word of its first argument.
    const unsigned count = sizeof refused / sizeof refused[0];
    const bool big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    const unsigned signal_at = offsetof(seccomp_data, args) + (big ? 4U : 0U);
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
    code.push_back(op(BPF_LD | BPF_W | BPF_ABS, signal_at));
    code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, SIGPIPE, 2));
    code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, SIGXFSZ, 1));
    code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    const sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0) {
        (void)std::fprintf(stderr, "mingen_no_sigaction: seccomp: %s\n", std::strerror(errno));
        return 125;
    }
    execv(argv[1], argv + 1);
    (void)std::fprintf(stderr, "mingen_no_sigaction: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
