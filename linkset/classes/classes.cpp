// The form class registry (linkset/classes.h).
#include "linkset/classes.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// Function-local statics are built on first use, so the lock and the table exist before any call,
// whatever order static objects across files are initialized in.
std::mutex& trava() {
    static std::mutex m;
    return m;
}

std::map<std::string, FabricaFormulario>& tabela() {
    static std::map<std::string, FabricaFormulario> t;
    return t;
}

}  // namespace

int RegistraClasse(const char* nome, FabricaFormulario fabrica) {
    if (nome == nullptr || fabrica == nullptr) return -2;
    std::lock_guard<std::mutex> guarda(trava());
    // emplace never replaces an entry, so a second registration of one name returns -1 and the
    // first factory stays.
    return tabela().emplace(nome, fabrica).second ? 0 : -1;
}

int DesregistraClasse(const char* nome, FabricaFormulario fabrica) {
    if (nome == nullptr) return -1;
    std::lock_guard<std::mutex> guarda(trava());
    const auto achado = tabela().find(nome);
    // The factory must match as well: removing a name with a factory other than the stored one
    // returns -1 and keeps the entry.
    if (achado == tabela().end() || achado->second != fabrica) return -1;
    tabela().erase(achado);
    return 0;
}

FabricaFormulario ObtemClasse(const char* nome) {
    if (nome == nullptr) return nullptr;
    std::lock_guard<std::mutex> guarda(trava());
    const auto achado = tabela().find(nome);
    // Only the pointer is read under the lock; the caller runs the factory after the lock is
    // released.
    return achado == tabela().end() ? nullptr : achado->second;
}
