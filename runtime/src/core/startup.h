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

// Sets up the working-directory lock that serialises changes and uses of the working directory.
void ZV_PathInitializer();

// Byte-range locks: makes sure the optional system services are known before locks are taken.
void ZV_FileLockInitializer();

// Exception layer: loads the call-stack capture so that the first fault does not have to.
void ZV_ExceptionInitializer();
