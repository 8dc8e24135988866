// Company groups per network.
#include "networks/empresa_rede.h"

#include <cstring>

#include "framework/korvo_path.h"
#include "framework/once_guard.h"
#include "framework/registry.h"
#include "runtime/atomic.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "stores/company_record.h"
#include "stores/grupo_rede.h"

namespace {

constexpr int32_t kRedes = 1000;
constexpr size_t kChave = 8;
constexpr int32_t kEspera = 10;  // ms between polls of a state being determined
constexpr int32_t kSemRegistro = 2;
constexpr const char kPastaEmpresas[] = "/korvo/./config";

volatile int32_t g_estado[kRedes];  // EstadoGrupoRede
volatile ZV_OnceState g_cache_estado = ZV_ONCE_STOPPED;
ZV_Registry* g_cache = nullptr;

void zera_estados() {
    for (auto& estado : g_estado) ZV_AtomicExchange(&estado, GRUPO_REDE_DESCONHECIDO);
}

int32_t inicia_cache(void*) {
    return ZV_RegistryCreate(&g_cache, sizeof(BK_EmpresaRedeCache), nullptr);
}

int32_t para_cache(void*) {
    zera_estados();
    return ZV_RegistryDestroy(&g_cache);
}

// The cache key of a company code: at most 8 characters, upper-cased.
void chave_de(const char* empresa, char (&chave)[kChave + 1]) {
    ZV_StrCopyN(chave, sizeof chave, empresa, kChave);
    ZV_StrUpper(chave);
}

// Reads the network's group habilitation from the product database into its state word.
void determina(volatile int32_t* estado, int32_t rede) {
    BK_Grupo* grupo = nullptr;
    if (BK_GrupoAbre(&grupo) != ZV_OK) {
        ZV_AtomicExchange(estado, GRUPO_REDE_DESCONHECIDO);
        return;
    }
    int32_t habilitado = 0;
    BK_GrupoRetornaHabilitacao(&grupo, rede, &habilitado);
    BK_GrupoFecha(&grupo);
    ZV_AtomicExchange(estado, habilitado != 0 ? GRUPO_REDE_HABILITADO : GRUPO_REDE_DESABILITADO);
}

// Fills a new entry: the company's CNPJ from its record, then its group and the group's CNPJ
// when the network enables groups, then its merchant descriptor. False when the company's
// record cannot be read.
bool preenche(BK_EmpresaRedeCache* entrada, int32_t rede) {
    BK_InfoEmpresa* info = BK_InfoEmpresaAloca();
    if (info == nullptr) return false;
    const bool lido = BK_EmpresaCnfLer(BK_KorvoPath(kPastaEmpresas), entrada->empresa, info) ==
                          BK_EMPRESA_OK &&
                      info->registro != nullptr;
    if (lido) {
        const char* cgc = info->registro->reg_estab.cgc_estab;
        ZV_StrCopyN(entrada->cnpj_empresa, sizeof entrada->cnpj_empresa, cgc,
                    ZV_StrLenN(cgc, sizeof info->registro->reg_estab.cgc_estab));
    }
    BK_InfoEmpresaLibera(info);
    if (!lido) return false;

    BK_Grupo* grupo = nullptr;
    if (DeterminaGrupoRede(rede) == ZV_OK && BK_GrupoAbre(&grupo) == ZV_OK) {
        if (BK_GrupoRetornaGrupoEmpresa(&grupo, entrada->empresa, entrada->grupo) == ZV_OK) {
            entrada->em_grupo = 1;
            char* texto = entrada->grupo;
            BK_GrupoRetornaCnpj(&grupo, &texto, entrada->cnpj_grupo);
        }
        BK_GrupoFecha(&grupo);
    }
    BK_Softdesc* softdesc = nullptr;
    if (BK_SoftdescAbre(&softdesc) == ZV_OK) {
        BK_SoftdescLe(&softdesc, entrada->empresa, &entrada->softdesc);
        BK_SoftdescFecha(&softdesc);
    }
    entrada->preenchida = 1;
    return true;
}

// The company's entry, held by the caller (give it back with ZV_RegistryRelease), filled on
// first use. *entrada is NULL unless 0; 2 for a NULL code or a company whose record cannot be
// read, or the cache's start failure.
int32_t pega_entrada(int32_t rede, const char* empresa, BK_EmpresaRedeCache** entrada) {
    *entrada = nullptr;
    if (const int32_t rc = ZV_OnceStart(&g_cache_estado, inicia_cache, nullptr); rc != ZV_OK)
        return rc;
    if (empresa == nullptr) return kSemRegistro;
    char chave[kChave + 1];
    chave_de(empresa, chave);
    auto* nova = static_cast<BK_EmpresaRedeCache*>(ZV_RegistryGetOrCreate(&g_cache, chave));
    if (nova == nullptr) return ZV_ENOMEM;
    if (nova->preenchida == 0 && !preenche(nova, rede)) {
        ZV_RegistryRemove(&g_cache, chave);
        ZV_RegistryRelease(nova);
        return kSemRegistro;
    }
    *entrada = nova;
    return ZV_OK;
}

// Hands the look-up to the journal of the stores library.
__attribute__((constructor)) void registra_busca_grupo() {
    DefineBuscaGrupoEmpresaRede(PegaGrupoEmpresaRede);
}

}  // namespace

int32_t DeterminaGrupoRede(int32_t rede) {
    if (rede <= 0 || rede >= kRedes) return ZV_EINVAL;
    volatile int32_t* estado = &g_estado[rede];
    for (;;) {
        const int32_t antes =
            ZV_AtomicCompareExchange(estado, GRUPO_REDE_DETERMINANDO, GRUPO_REDE_DESCONHECIDO);
        if (antes == GRUPO_REDE_DESCONHECIDO) {
            determina(estado, rede);
            break;
        }
        if (antes != GRUPO_REDE_DETERMINANDO) break;
        ZV_Sleep(kEspera);
    }
    return ZV_AtomicLoad(estado) == GRUPO_REDE_HABILITADO ? ZV_OK : ZV_ENAVAIL;
}

int32_t PegaGrupoEmpresaRede(int32_t rede, const char* empresa, char* grupo) {
    if (grupo == nullptr) return ZV_EINVAL;
    grupo[0] = '\0';
    BK_EmpresaRedeCache* entrada = nullptr;
    if (const int32_t rc = pega_entrada(rede, empresa, &entrada); rc != ZV_OK) return rc;
    const int32_t rc = entrada->em_grupo != 0 ? ZV_OK : ZV_ENODATA;
    if (rc == ZV_OK) ZV_StrCopy(grupo, sizeof entrada->grupo, entrada->grupo);
    ZV_RegistryRelease(entrada);
    return rc;
}

void LiberaCacheEmpresasRede() {
    zera_estados();
    if (ZV_AtomicLoad(&g_cache_estado) == ZV_ONCE_STARTED) ZV_RegistryExpire(&g_cache, 0);
}

void RemoveEmpresaCacheRede(const char* empresa) {
    if (empresa == nullptr || ZV_AtomicLoad(&g_cache_estado) != ZV_ONCE_STARTED) return;
    char chave[kChave + 1];
    chave_de(empresa, chave);
    ZV_RegistryRemove(&g_cache, chave);
}

void FinalizaCacheRede() {
    ZV_OnceStop(&g_cache_estado, para_cache, nullptr);
    zera_estados();
}
