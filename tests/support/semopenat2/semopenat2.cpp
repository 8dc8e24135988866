// Test support: a library preloaded (LD_PRELOAD) into a program that a test starts as a process
// of its own, which makes that program meet a system that refuses openat2(2): before the
// program's main, the seccomp filter of support/sem_openat2.h makes every openat2 of the process
// answer the errno number in KORVO_TEST_OPENAT2_RECUSA (ENOSYS when unset or unreadable), as a
// container's filter that does not know the call does. Every other call goes to the kernel.
#include <cstdlib>

#include "support/sem_openat2.h"

namespace {

__attribute__((constructor)) void recusa_openat2() {
    const char* texto = std::getenv("KORVO_TEST_OPENAT2_RECUSA");
    const int erro = texto != nullptr ? std::atoi(texto) : 0;
    if (!zvtest::RecusaOpenat2(erro > 0 ? erro : ENOSYS)) std::abort();
}

}  // namespace
