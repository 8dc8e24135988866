// Optional system services: their availability switches and the loaders Linux does not need.
#include "runtime/sysfuncs.h"

#include "runtime/errors.h"
#include "runtime/thread.h"

namespace {

// Presence of each service; read without locks by every user, changed only by tests.
int32_t g_available[ZV_SYSFUNC_COUNT] = {1, 1, 1, 1, 1, 1};

bool known(int32_t service) { return service >= 0 && service < ZV_SYSFUNC_COUNT; }

}  // namespace

int32_t ZV_SysFuncAvailable(int32_t service) {
    return known(service) ? __atomic_load_n(&g_available[service], __ATOMIC_ACQUIRE) : 0;
}

int32_t ZV_SysFuncSetAvailable(int32_t service, int32_t available) {
    if (!known(service)) return -1;
    return __atomic_exchange_n(&g_available[service], available ? 1 : 0, __ATOMIC_ACQ_REL);
}

void ZV_LoadKernelImports() {}

void ZV_KernelImportsEnsure() {}

int32_t ZV_CondNativeCheck() {
    int32_t status = ZV_ThreadLayerStatus();
    if (status != ZV_OK) return status;
    return ZV_SysFuncAvailable(ZV_SYSFUNC_CONDVAR) ? ZV_OK : ZV_EOPNOTSUPP;
}
