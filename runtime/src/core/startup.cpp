// The runtime's start-up, run once before main in a fixed order. Each component supplies its
// own initialiser; this file only fixes their order.
#include "core/startup.h"

namespace {

__attribute__((constructor(110))) void zv_runtime_startup() {
    // The framework's trace sink registers itself earlier, from its own initialiser.

    ZV_ProcessInitializer();  // thread layer: key of the per-thread records, main thread

    ZV_PathInitializer();

    ZV_EnvInitializer();

    ZV_FileLockInitializer();

    ZV_LoadKernelImports();  // optional system functions

    ZV_ExceptionInitializer();
}

}  // namespace
