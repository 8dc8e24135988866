// The company's group on a network, as the journal asks for it.
#include "stores/grupo_rede.h"

#include <atomic>

#include "runtime/errors.h"

namespace {

std::atomic<BK_BuscaGrupoEmpresaRede> g_busca{nullptr};

}  // namespace

void DefineBuscaGrupoEmpresaRede(BK_BuscaGrupoEmpresaRede busca) { g_busca.store(busca); }

int32_t BuscaGrupoEmpresaRede(int32_t rede, const char* empresa, char* grupo) {
    if (const BK_BuscaGrupoEmpresaRede busca = g_busca.load()) return busca(rede, empresa, grupo);
    if (grupo == nullptr) return ZV_EINVAL;
    grupo[0] = '\0';
    return ZV_ENODATA;
}
