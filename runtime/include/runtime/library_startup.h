// The runtime's start-up for a shared library that carries its own copy of the runtime and is
// loaded by a host program: the initialisers of the thread layer, the working-directory and
// environment locks and the optional system services, without what belongs to a program (the
// standard descriptors, the fault handlers). Programs never call it: their start-up runs before
// main. A library calls it once, from its own initialiser, before any runtime call.
#pragma once

void ZV_RuntimeStartupLibrary();
