// liblinkset2.so loaded by name, as a host program loads it.
#pragma once

#include <dlfcn.h>

// The handle of a new load of the library (null when it does not load). The host of the library
// is a Qt program whose Qt libraries stay loaded when it unloads the library; the suites keep Qt
// loaded the same way, or Qt's one-time allocations would be unloaded with the library and read
// as leaks.
inline void* AbreLinkset2() {
    static void* const qt = dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    (void)qt;
    return dlopen(KORVO_LINKSET2_PATH, RTLD_NOW | RTLD_LOCAL);
}
