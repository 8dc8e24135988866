// A system without openat2(2), for the process that calls it (a forked child of a test): a
// seccomp filter makes every openat2 answer erro, as a container's filter that does not know
// the call does: ENOSYS (a newer profile), or EPERM (one written before the call existed).
// Every other call goes to the kernel.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace zvtest {

// The answers a container's filter gives the call it does not know, for tests that run as a
// table over them.
inline constexpr int kRecusasOpenat2[] = {ENOSYS, EPERM};

// True once the filter is in place (for good, in this process and its children).
inline bool RecusaOpenat2(int erro = ENOSYS) {
    sock_filter filtro[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(erro)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog programa{static_cast<unsigned short>(std::size(filtro)), filtro};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &programa) == 0;
}

}  // namespace zvtest
