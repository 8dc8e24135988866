// The load and unload handlers of liblinkset2.so (compiled into the shared library only): the
// library's start when a host loads it, the unregistration of its form classes when it is
// unloaded.
#include "linkset_qt/biblioteca.h"

namespace {

__attribute__((constructor)) void ao_carregar() {
    try {
        IniciaBiblioteca();
    } catch (...) {
        // A failing start leaves the library loaded without forms; its entry points still work.
    }
}

__attribute__((destructor)) void ao_descarregar() {
    try {
        EncerraBiblioteca();
    } catch (...) {
    }
}

}  // namespace
