// The refusal through a seccomp filter, which everything the process
// starts inherits: the call is refused with EPERM.
//   sigaction    changing those two signals' dispositions: rt_sigaction,
//                and the older sigaction and signal where the
//                architecture has them, for those two; other signals'
//                pass, as an emulator that runs the program (QEMU) and a
//                sanitizer's runtime need their own for faults, and QEMU
//                crashes without them;
//   sigprocmask  blocking signals: rt_sigprocmask, and the older
//                sigprocmask where the architecture has it, with SIG_BLOCK
//                and no old mask asked for, as the program blocks them;
//                a call that keeps the old mask to put it back passes, as
//                a sanitizer's leak check and a shell need theirs.
// The numbers are those of the architecture this is built for, whose
// programs are the ones run through it, or QEMU, which changes a signal's
// disposition for the program as its own; where the architecture is known
// here, the calls of any other pass.

#include "refuse.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <span>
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

// The calls refused, and the values of their first argument for which
// they are.
constexpr unsigned sigaction_calls[] = {
    __NR_rt_sigaction,
#ifdef __NR_sigaction
    __NR_sigaction,
#endif
#ifdef __NR_signal
    __NR_signal,
#endif
};
constexpr unsigned sigaction_values[] = {SIGPIPE, SIGXFSZ};

constexpr unsigned sigprocmask_calls[] = {
    __NR_rt_sigprocmask,
#ifdef __NR_sigprocmask
    __NR_sigprocmask,
#endif
};
constexpr unsigned sigprocmask_values[] = {SIG_BLOCK};

sock_filter op(unsigned code, unsigned k, unsigned jt = 0, unsigned jf = 0)
{
    return {static_cast<__u16>(code), static_cast<__u8>(jt), static_cast<__u8>(jf), k};
}

// Where the low word (or the high one) of argument i is.
unsigned word_of(unsigned i, bool high)
{
    const bool big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    return static_cast<unsigned>(offsetof(seccomp_data, args)) + 8U * i + (big != high ? 4U : 0U);
}

// The filter: each refused call jumps past the others and the allow, to
// the check of its first argument's low word against each value, and,
// with no_old, of its third argument, a pointer, against null.
std::vector<sock_filter> filter(std::span<const unsigned> refused, std::span<const unsigned> when,
                                bool no_old)
{
    const auto calls = static_cast<unsigned>(refused.size());
    const auto values = static_cast<unsigned>(when.size());
    std::vector<sock_filter> code;
    // cppcheck-suppress knownConditionTrueFalse ; it is 0 only where the architecture is unknown
    if (arch != 0) {
        code.push_back(op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, arch, 1));
        code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    code.push_back(op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (unsigned i = 0; i < calls; ++i)
        code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, refused[i], calls - i));
    code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(op(BPF_LD | BPF_W | BPF_ABS, word_of(0, false)));
    for (unsigned i = 0; i < values; ++i)
        code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, when[i], values - i));
    code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    if (no_old) {
        // A word that is not 0 jumps past the refusal, to the allow after it.
        code.push_back(op(BPF_LD | BPF_W | BPF_ABS, word_of(2, false)));
        code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3));
        code.push_back(op(BPF_LD | BPF_W | BPF_ABS, word_of(2, true)));
        code.push_back(op(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1));
    }
    code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    if (no_old)
        code.push_back(op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return code;
}

} // namespace

std::string refuse(const std::string &what)
{
    std::vector<sock_filter> code = what == "sigaction"
                                        ? filter(sigaction_calls, sigaction_values, false)
                                        : filter(sigprocmask_calls, sigprocmask_values, true);
    const sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0)
        return std::string("seccomp: ") + std::strerror(errno);
    // The call in the form the program makes must be refused, or the cases
    // that rely on the refusal would pass for want of one.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    const int refused = what == "sigaction" ? sigaction(SIGPIPE, &ignore, nullptr)
                                            : sigprocmask(SIG_BLOCK, &pipe_only, nullptr);
    if (refused == 0 || errno != EPERM)
        return "the filter does not refuse " + what;
    return "";
}
