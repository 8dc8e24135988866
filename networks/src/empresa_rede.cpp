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
#include "stores/grupo.h"
#include "stores/grupo_rede.h"

namespace {

// Networks 1 to 999 are valid. Slot 0 of g_estado stays unused, since DeterminaGrupoRede rejects
// rede <= 0.
constexpr int32_t kRedes = 1000;
constexpr size_t kChave = 8;
constexpr int32_t kEspera = 10;  // ms between polls of a state being determined
// The code returned when the company has no readable record or is not in a group.
constexpr int32_t kSemRegistro = 2;
constexpr const char kPastaEmpresas[] = "/korvo/./config";

// Each network's state, changed only through atomic calls. DESCONHECIDO moves to DETERMINANDO for
// the one thread that reads the database, then to HABILITADO or DESABILITADO. It goes back to
// DESCONHECIDO when the database cannot be opened.
volatile int32_t g_estado[kRedes];  // EstadoGrupoRede
// Guards the single start of g_cache through ZV_OnceStart and its stop through ZV_OnceStop.
volatile ZV_OnceState g_cache_estado = ZV_ONCE_STOPPED;
// Company entries keyed by chave_de, each the size of BK_EmpresaRedeCache.
ZV_Registry* g_cache = nullptr;

// Forgets every network's state, so the next DeterminaGrupoRede reads the database again.
void zera_estados() {
    for (auto& estado : g_estado) ZV_AtomicExchange(&estado, GRUPO_REDE_DESCONHECIDO);
}

int32_t inicia_cache(void*) {
    return ZV_RegistryCreate(&g_cache, sizeof(BK_EmpresaRedeCache), nullptr);
}

int32_t para_cache(void*) {
    // The network states are reset along with the registry.
    zera_estados();
    return ZV_RegistryDestroy(&g_cache);
}

// The cache key of a company code: at most 8 characters, upper-cased.
void chave_de(const char* empresa, char (&chave)[kChave + 1]) {
    // For example, "loja00012" becomes "LOJA0001".
    ZV_StrCopyN(chave, sizeof chave, empresa, kChave);
    ZV_StrUpper(chave);
}

// Reads the network's group habilitation from the product database into its state word.
void determina(volatile int32_t* estado, int32_t rede) {
    BK_Grupo* grupo = nullptr;
    if (BK_GrupoAbre(&grupo) != ZV_OK) {
        // Leaving the state unknown lets a later call try again.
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
        // The CNPJ is copied only up to its length within the source field, which need not end in
        // a terminator.
        ZV_StrCopyN(entrada->cnpj_empresa, sizeof entrada->cnpj_empresa, cgc,
                    ZV_StrLenN(cgc, sizeof info->registro->reg_estab.cgc_estab));
    }
    // info is freed before the failure return, so both paths release it.
    BK_InfoEmpresaLibera(info);
    if (!lido) return false;

    BK_Grupo* grupo = nullptr;
    // The group is looked up only when the network enables groups.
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
    // Marked as filled last, after every field has been written.
    entrada->preenchida = 1;
    return true;
}

// The company's entry, held by the caller (give it back with ZV_RegistryRelease), filled on
// first use. *entrada is NULL unless 0; 2 for a NULL code or a company whose record cannot be
// read, or the cache's start failure.
int32_t pega_entrada(int32_t rede, const char* empresa, BK_EmpresaRedeCache** entrada) {
    *entrada = nullptr;
    // Starts the registry on first use; a start failure is returned as is.
    if (const int32_t rc = ZV_OnceStart(&g_cache_estado, inicia_cache, nullptr); rc != ZV_OK)
        return rc;
    if (empresa == nullptr) return kSemRegistro;
    char chave[kChave + 1];
    chave_de(empresa, chave);
    // The entry is keyed by company alone, so the network of the call that fills it decides
    // em_grupo for every network.
    auto* nova = static_cast<BK_EmpresaRedeCache*>(ZV_RegistryGetOrCreate(&g_cache, chave));
    if (nova == nullptr) return ZV_ENOMEM;
    if (nova->preenchida == 0 && !preenche(nova, rede)) {
        // A failed entry is removed and released, so no caller sees it unfilled and the next call
        // fills it afresh.
        ZV_RegistryRemove(&g_cache, chave);
        ZV_RegistryRelease(nova);
        return kSemRegistro;
    }
    *entrada = nova;
    return ZV_OK;
}

// The caller's hold on a company's entry, given back when it goes.
struct Entrada {
    BK_EmpresaRedeCache* e = nullptr;
    int32_t rc;
    Entrada(int32_t rede, const char* empresa) : rc(pega_entrada(rede, empresa, &e)) {}
    ~Entrada() {
        if (e != nullptr) ZV_RegistryRelease(e);
    }
    Entrada(const Entrada&) = delete;
    Entrada& operator=(const Entrada&) = delete;
    // Read atomically because PegaCodigoEstabRede can clear the flag while other holders are
    // reading it.
    bool em_grupo() const { return ZV_AtomicLoad(const_cast<volatile int32_t*>(&e->em_grupo)) != 0; }
};

// Copies a CNPJ text into a 15-byte out text; ZV_ENODATA when it is empty.
int32_t copia_cnpj(char* cnpj, const char* texto) {
    // Copies at most 14 characters, always terminated.
    ZV_StrCopyN(cnpj, BK_GRUPO_TAMANHO_CNPJ, texto, BK_GRUPO_TAMANHO_CNPJ - 1);
    return cnpj[0] == '\0' ? ZV_ENODATA : ZV_OK;
}

// A question about the group's establishment codes: 2 outside a group; the query's result.
using ConsultaEstab = int32_t (*)(BK_GrupoEstab**, int32_t, const char*, char*, size_t);

// Opens the group-establishment store, runs the query and closes the store; an open failure is
// returned as is.
int32_t consulta_grupo(ConsultaEstab consulta, int32_t rede, const char* grupo, char* codigo,
                       int32_t tamanho) {
    BK_GrupoEstab* estab = nullptr;
    if (const int32_t rc = BK_GrupoEstabAbre(&estab); rc != ZV_OK) return rc;
    const int32_t rc = consulta(&estab, rede, grupo, codigo, static_cast<size_t>(tamanho));
    BK_GrupoEstabFecha(&estab);
    return rc;
}

// The company's per-network code (the registry's slot 6 with the code cut to 8 characters).
int32_t codigo_empresa(int32_t rede, const char* empresa, char* codigo, int32_t tamanho) {
    // Unlike chave_de, this code is not upper-cased.
    char chave[kChave + 1];
    ZV_StrCopyN(chave, sizeof chave, empresa, kChave);
    return LeCodigoEstabRede(rede, chave, codigo, tamanho);
}

bool saida_valida(const char* texto, int32_t tamanho) { return texto != nullptr && tamanho > 0; }

// Hands the look-up to the journal of the stores library.
__attribute__((constructor)) void registra_busca_grupo() {
    DefineBuscaGrupoEmpresaRede(PegaGrupoEmpresaRede);
}

}  // namespace

// One caller wins the exchange and reads the database, while the others sleep 10 ms per round as
// long as the state is DETERMINANDO. If the read fails, the state returns to DESCONHECIDO and the
// next waiter claims it. Returns ZV_OK only when groups are enabled, and ZV_ENAVAIL otherwise,
// including after a failed read.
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

// grupo must hold as many bytes as the entry's group field. Returns ZV_ENODATA, with grupo left
// empty, when the company has no group.
int32_t PegaGrupoEmpresaRede(int32_t rede, const char* empresa, char* grupo) {
    if (grupo == nullptr) return ZV_EINVAL;
    grupo[0] = '\0';
    BK_EmpresaRedeCache* entrada = nullptr;
    if (const int32_t rc = pega_entrada(rede, empresa, &entrada); rc != ZV_OK) return rc;
    const int32_t rc = entrada->em_grupo != 0 ? ZV_OK : ZV_ENODATA;
    if (rc == ZV_OK) ZV_StrCopy(grupo, sizeof entrada->grupo, entrada->grupo);
    // Released by hand here, unlike the Entrada holders below.
    ZV_RegistryRelease(entrada);
    return rc;
}

void LiberaCacheEmpresasRede() {
    zera_estados();
    // Entries are expired only once the registry exists; the states are reset either way.
    if (ZV_AtomicLoad(&g_cache_estado) == ZV_ONCE_STARTED) ZV_RegistryExpire(&g_cache, 0);
}

void RemoveEmpresaCacheRede(const char* empresa) {
    if (empresa == nullptr || ZV_AtomicLoad(&g_cache_estado) != ZV_ONCE_STARTED) return;
    char chave[kChave + 1];
    chave_de(empresa, chave);
    // The company's next question refills its entry.
    ZV_RegistryRemove(&g_cache, chave);
}

void FinalizaCacheRede() {
    // para_cache runs only if the registry was started, so the states are reset here as well.
    ZV_OnceStop(&g_cache_estado, para_cache, nullptr);
    zera_estados();
}

// ---- Questions that depend on the company's group ---------------------------------------------

int32_t GrupoHabilitadoRede(int32_t rede) { return DeterminaGrupoRede(rede) == ZV_OK ? 1 : 0; }

int32_t EmpresaEmGrupoRede(int32_t rede, const char* empresa) {
    const Entrada entrada(rede, empresa);
    // Also 0 when the entry cannot be obtained.
    return entrada.rc == ZV_OK && entrada.em_grupo() ? 1 : 0;
}

int32_t PegaSoftdescEmpresaRede(int32_t rede, const char* empresa, RegistroSoftdesc* softdesc) {
    if (softdesc == nullptr) return ZV_EINVAL;
    std::memset(softdesc, 0, sizeof *softdesc);
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    *softdesc = entrada.e->softdesc;
    const auto* bytes = reinterpret_cast<const unsigned char*>(softdesc);
    for (size_t i = 0; i < sizeof *softdesc; ++i)
        if (bytes[i] != 0) return ZV_OK;
    // Reached when the cached descriptor is all zero bytes.
    return ZV_ENODATA;
}

int32_t PegaCnpjEmpresaRede(int32_t rede, const char* empresa, char* cnpj) {
    if (cnpj == nullptr) return ZV_EINVAL;
    cnpj[0] = '\0';
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    // Inside a group, the group CNPJ is used and ZV_OK is returned even when that CNPJ is empty.
    if (entrada.em_grupo()) {
        copia_cnpj(cnpj, entrada.e->cnpj_grupo);
        return ZV_OK;
    }
    return copia_cnpj(cnpj, entrada.e->cnpj_empresa);
}

int32_t PegaCnpjEmpresa(int32_t rede, const char* empresa, char* cnpj) {
    if (cnpj == nullptr) return ZV_EINVAL;
    cnpj[0] = '\0';
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    return copia_cnpj(cnpj, entrada.e->cnpj_empresa);
}

int32_t PegaCnpjGrupoRede(int32_t rede, const char* empresa, char* cnpj) {
    if (cnpj == nullptr) return ZV_EINVAL;
    cnpj[0] = '\0';
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    if (!entrada.em_grupo()) return kSemRegistro;
    return copia_cnpj(cnpj, entrada.e->cnpj_grupo);
}

int32_t PegaCodigoEstabRede(int32_t rede, const char* empresa, char* codigo, int32_t tamanho) {
    if (!saida_valida(codigo, tamanho)) return ZV_EINVAL;
    codigo[0] = '\0';
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    // The group's code is tried first. On ZV_ENODATA, em_grupo is cleared in the cached entry,
    // which changes every later question for this company until the entry is removed.
    if (entrada.em_grupo()) {
        const int32_t rc = consulta_grupo(BK_GrupoEstabRetornaCodigo, rede, entrada.e->grupo,
                                          codigo, tamanho);
        if (rc == ZV_OK) return ZV_OK;
        // A group without a code of its own for the network leaves its companies on their own
        // codes from now on.
        if (rc == ZV_ENODATA)
            ZV_AtomicExchange(reinterpret_cast<volatile int32_t*>(&entrada.e->em_grupo), 0);
    }
    // Falls back to the company's own code when the company is outside a group or the group query
    // fails.
    return codigo_empresa(rede, empresa, codigo, tamanho);
}

int32_t PegaCodigoEstabEmpresaRede(int32_t rede, const char* empresa, char* codigo,
                                   int32_t tamanho) {
    if (!saida_valida(codigo, tamanho)) return ZV_EINVAL;
    codigo[0] = '\0';
    if (empresa == nullptr) return kSemRegistro;
    // Reads the company's own code without going through the cache.
    return codigo_empresa(rede, empresa, codigo, tamanho);
}

int32_t PegaCodigoEstabGrupoRede(int32_t rede, const char* empresa, char* codigo,
                                 int32_t tamanho) {
    if (!saida_valida(codigo, tamanho)) return ZV_EINVAL;
    codigo[0] = '\0';
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    if (!entrada.em_grupo()) return kSemRegistro;
    return consulta_grupo(BK_GrupoEstabRetornaCodigo, rede, entrada.e->grupo, codigo, tamanho);
}

int32_t PegaCodigoAdicionalGrupoRede(int32_t rede, const char* empresa, char* codigo,
                                     int32_t tamanho) {
    if (!saida_valida(codigo, tamanho)) return ZV_EINVAL;
    codigo[0] = '\0';
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    if (!entrada.em_grupo()) return kSemRegistro;
    const int32_t rc = consulta_grupo(BK_GrupoEstabRetornaCodigoAdicional, rede, entrada.e->grupo,
                                      codigo, tamanho);
    // An empty code from a successful query counts as ZV_ENODATA.
    return rc == ZV_OK && codigo[0] == '\0' ? ZV_ENODATA : rc;
}

int32_t CarregaTabelasRede(int32_t rede, const char* empresa, void** tabela) {
    if (tabela == nullptr) return ZV_EINVAL;
    *tabela = nullptr;
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    // Group members load the group's table file; other companies load their own config table.
    if (entrada.em_grupo()) return CarregaTabelaGrupoArquivoRede(rede, entrada.e->grupo, tabela);
    return CarregaTabelaConfigRede(rede, empresa, tabela);
}

int32_t CarregaTabelasEmpresaRede(int32_t rede, const char* empresa, void** tabela) {
    if (tabela == nullptr) return ZV_EINVAL;
    *tabela = nullptr;
    if (empresa == nullptr) return ZV_EINVAL;
    // Skips both the cache and the group.
    return CarregaTabelaConfigRede(rede, empresa, tabela);
}

int32_t CarregaTabelasGrupoRede(int32_t rede, const char* empresa, void** tabela) {
    if (tabela == nullptr) return ZV_EINVAL;
    *tabela = nullptr;
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    if (!entrada.em_grupo()) return kSemRegistro;
    return CarregaTabelaGrupoArquivoRede(rede, entrada.e->grupo, tabela);
}

int32_t AbreCargaRede(int32_t rede, BK_CargaRede** carga, const char* empresa) {
    if (carga == nullptr) return ZV_EINVAL;
    *carga = nullptr;
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    // Group members open a temporary load tied to their group.
    if (entrada.em_grupo()) return AbreCargaTempRede(carga, rede, empresa, entrada.e->grupo);
    return AbreCargaConfigRede(carga, rede, empresa);
}

int32_t AbreCargaEmpresaRede(int32_t rede, BK_CargaRede** carga, const char* empresa) {
    if (carga == nullptr) return ZV_EINVAL;
    *carga = nullptr;
    if (empresa == nullptr) return ZV_EINVAL;
    return AbreCargaConfigRede(carga, rede, empresa);
}

int32_t AbreCargaGrupoRede(int32_t rede, BK_CargaRede** carga, const char* empresa) {
    if (carga == nullptr) return ZV_EINVAL;
    *carga = nullptr;
    const Entrada entrada(rede, empresa);
    if (entrada.rc != ZV_OK) return entrada.rc;
    if (!entrada.em_grupo()) return kSemRegistro;
    return AbreCargaTempRede(carga, rede, empresa, entrada.e->grupo);
}

// This and the next two calls pass straight through to the stores library.
int32_t GravaRegistroCargaRede(BK_CargaRede** carga, int32_t tipo, const char* texto) {
    return GravaRegistroCarga(carga, tipo, texto);
}

int32_t FinalizaCargaRede(BK_CargaRede** carga, void** tabela, const char* versao) {
    return FinalizaCarga(carga, tabela, versao);
}

int32_t CancelaCargaRede(BK_CargaRede** carga) { return CancelaCarga(carga); }
