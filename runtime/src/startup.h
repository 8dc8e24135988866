// Start-up initialisers of the runtime's components, called in order by startup.cpp.
#pragma once

// Creates the environment lock (recursive) that serialises environment reads.
void ZV_EnvInitializer();
