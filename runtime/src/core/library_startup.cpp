// The runtime's start-up for a shared library (runtime/library_startup.h). Kept apart from the
// program's start-up object, so that a library linking the runtime as a plain archive does not
// bring the program's start-up with it.
#include "runtime/library_startup.h"

#include "core/startup.h"

void ZV_RuntimeStartupLibrary() {
    ZV_ProcessInitializer();
    ZV_PathInitializer();
    ZV_EnvInitializer();
    ZV_FileLockInitializer();
    ZV_LoadKernelImports();
}
