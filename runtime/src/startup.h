// Start-up initialisers of the runtime's components, called in order by startup.cpp.
#pragma once

#include <cstdint>

// Thread layer (runtime/thread.h): creates the key of the per-thread records and registers the
// main thread.
int32_t ZV_ProcessInitializer();

// Optional system functions (runtime/sysfuncs.h).
void ZV_LoadKernelImports();

// Creates the environment lock (recursive) that serialises environment reads.
void ZV_EnvInitializer();
