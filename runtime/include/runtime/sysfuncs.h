// Optional system services.
//
// The runtime was laid out for platforms where some services exist only in newer system
// versions and have fallbacks elsewhere. On Linux every one of them is always present, so their
// presence is a fixed fact; each one still has a switch that tests turn off to exercise the
// fallback path of its user (and must turn back on).
#pragma once

#include <cstdint>

enum : int32_t {
    ZV_SYSFUNC_CONDVAR = 0,      // native condition variables (POSIX conditions)
    ZV_SYSFUNC_RWLOCK = 1,       // native read-write locks (POSIX rwlocks)
    ZV_SYSFUNC_FILELOCK = 2,     // byte-range file locks (open-file-description locks)
    ZV_SYSFUNC_VECTORED = 3,     // first-chance fault handlers (sigaction)
    ZV_SYSFUNC_STACKBOUNDS = 4,  // the calling thread's stack bounds (pthread_getattr_np)
    ZV_SYSFUNC_BACKTRACE = 5,    // call-stack capture (backtrace)
    ZV_SYSFUNC_COUNT = 6,
};

// 1 when the service is present, 0 when it is absent (switched off) or unknown.
int32_t ZV_SysFuncAvailable(int32_t service);

// Test seam: switches a service on (1) or off (0) for the whole process; returns its previous
// presence, or -1 for an unknown service. Tests that switch one off switch it back on.
int32_t ZV_SysFuncSetAvailable(int32_t service, int32_t available);

// Start-up initialiser of the optional services (runs before main, after the thread layer).
// Nothing has to be looked up on Linux; it keeps its place in the start-up order.
void ZV_LoadKernelImports();

// Called by users of the services before they read them; nothing to do on Linux.
void ZV_KernelImportsEnsure();

// The thread-layer status (ZV_ThreadLayerStatus) when it is not 0; else ZV_EOPNOTSUPP when
// native conditions are switched off; else 0.
int32_t ZV_CondNativeCheck();
