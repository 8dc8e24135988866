// Shared objects loaded from sealed memory: code a program carries as data is run from memory
// that nobody, root included, can change once it is loaded.
//
// A process that writes code it carries into a file and loads that file runs whatever is in the
// file when its pages are read: an account that can reach the file (a folder it writes, a file
// made as that account) can patch it, even after the load, and the process then runs the patch
// with its own rights. Memory of memfd_create is in no folder; once sealed against writing,
// shrinking and growing (and against new seals), no process can change its bytes, so what is
// loaded from it is what the program carried.
#pragma once

#include <cstdint>
#include <span>

// The seals every loaded object's memory carries: F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW |
// F_SEAL_SEAL.
extern const int kZvSealedLibrarySeals;

// Loads the shared object whose bytes are given: a memory file is made (memfd_create with name,
// MFD_CLOEXEC and MFD_ALLOW_SEALING, executable), the bytes are written into it, the four seals
// above are added and read back (F_GET_SEALS), and the object is loaded through the descriptor
// (dlopen of /proc/self/fd/<n> with flags); the descriptor is closed once the object is loaded
// (its mappings keep the memory). *module is the dlopen handle (the caller dlcloses it).
// Result codes: ZV_OK; ZV_EINVAL without name, bytes or out-parameter; the mapped failure of
// memfd_create, write or fcntl when the memory could not be made, filled or sealed; ZV_EPERM when
// the seals read back are not the four; ZV_ELIBBAD when dlopen refuses the object (dlerror()
// says why). On failure nothing stays loaded or open and *module is null.
int32_t ZV_LibraryLoadSealed(const char* name, std::span<const unsigned char> bytes, int flags,
                             void** module);

