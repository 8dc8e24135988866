// Start-up initialisers of the runtime's components, called in order by startup.cpp.
#pragma once

// Creates the environment lock (recursive) that serialises environment reads.
void ZV_EnvInitializer();

// Sets up the working-directory lock that serialises changes and uses of the working directory.
void ZV_PathInitializer();

// Byte-range locks: makes sure the optional system services are known before locks are taken.
void ZV_FileLockInitializer();

// Exception layer: loads the call-stack capture so that the first fault does not have to.
void ZV_ExceptionInitializer();
