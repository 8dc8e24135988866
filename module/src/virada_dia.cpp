// The day turn: at the first check after 02:00:00 every company needs a new opening and the
// held requests are refused.
#include "module/empresa_modulo.h"

#include <atomic>
#include <cstring>

#include "framework/modroutines.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "stores/company_cache.h"

namespace {

constexpr const char kVersaoModulo[] = "6.1.4.7";
constexpr const char kHoraVirada[] = "020000";

std::atomic<int32_t> g_estado_dia{DIA_DESCONHECIDO};

int32_t trata_empresa_virada_dia(void* registro, const char*, void*) {
    auto* e = static_cast<EmpresaModulo*>(registro);
    if (e->EntradaViva == 0) {
        // An entry nobody loaded: logged and passed over; the walk goes on to the others.
        LogKorvessa("TrataEmpresaViradaDia", __LINE__, "Uso incorreto de funcao!");
        return 0;
    }
    e->Estado = EMPRESA_ABRIR;
    return 0;
}

}  // namespace

void VerificaViradaDia() {
    char hora[7];
    FormataHoraAtual(hora);
    const int32_t comparacao = std::strncmp(hora, kHoraVirada, 6);
    switch (g_estado_dia.load()) {
        case DIA_DESCONHECIDO:
            g_estado_dia = comparacao > 0 ? DIA_DEPOIS_DA_VIRADA : DIA_ANTES_DA_VIRADA;
            break;
        case DIA_ANTES_DA_VIRADA:
            if (comparacao > 0) {
                ViraDiaEmpresas();
                g_estado_dia = DIA_DEPOIS_DA_VIRADA;
            }
            break;
        default:
            if (comparacao < 0) {
                g_estado_dia = DIA_ANTES_DA_VIRADA;
                RegistraAudit("Versao %s inicia novo dia ...", kVersaoModulo);
            }
            break;
    }
}

void ViraDiaEmpresas() {
    VarreEmpresasCache(trata_empresa_virada_dia, nullptr);
    RecusaTodasMsgRetidas();
}

int32_t EstadoDia() {
    return g_estado_dia.load();
}

void DefineEstadoDia(int32_t estado) {
    g_estado_dia = estado;
}
