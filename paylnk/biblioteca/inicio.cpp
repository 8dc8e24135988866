// libpaylnk.so carries its own copy of the runtime: its start-up runs when the library is
// loaded, before any of its calls. Only the shared library holds this file; programs that link
// the static library have the runtime's own start-up. Its settings are read beneath the
// product root (AbreIniPaylnk).
#include "paylnk/transporte_paylnk.h"
#include "runtime/inifile.h"
#include "runtime/library_startup.h"

namespace {

__attribute__((constructor)) void paylnk_inicio() {
    ZV_RuntimeStartupLibrary();
    ZV_InifileSetReadOpen(AbreIniPaylnk);
}

}  // namespace
