// The network registry, its generic operations and the table loads.
#include "networks/rede_registro.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "framework/utilities.h"
#include "networks/cabal.h"
#include "networks/elavon.h"
#include "networks/elavon_grafo.h"
#include "networks/lista_ini.h"
#include "networks/param_nomeado.h"
#include "networks/rede_handlers.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/inifile.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// ---- Network 207's table store in the registry's slot forms ------------------------------

ElavonTabela* Elavon(void* tabela) { return static_cast<ElavonTabela*>(tabela); }

// Adapts the typed create call to the registry's void** slot. The slot receives whatever the store
// left in t, which starts as null, together with the store's return code.
int32_t ElavonCria(void** tabela) {
    ElavonTabela* t = nullptr;
    const int32_t rc = CriaElavonTabela(&t);
    *tabela = t;
    return rc;
}

// Nulls the caller's slot after freeing, so a pointer held through the slot does not keep pointing
// at the freed table.
void ElavonLibera(void** tabela) {
    ElavonTabela* t = Elavon(*tabela);
    LiberaElavonTabela(&t);
    *tabela = nullptr;
}

// The temporario flag goes straight to the store; CarregaTabelaConfigRede always passes 0.
int32_t ElavonCarrega(const char* pasta, void** tabela, int32_t temporario) {
    ElavonTabela* t = nullptr;
    const int32_t rc = CarregaElavonTabela(pasta, &t, temporario);
    *tabela = t;
    return rc;
}

// The table opened here lives in carga->tabela until FinalizaCarga or CancelaCarga. If the open
// fails the field stays null, and the slots below treat that as having no table.
int32_t ElavonAbreCarga(BK_CargaRede* carga, const char* pasta) {
    ElavonTabela* t = nullptr;
    const int32_t rc = AbreElavonCarga(&t, pasta);
    carga->tabela = t;
    return rc;
}

int32_t ElavonGravaRegistro(BK_CargaRede* carga, const char* pasta, int32_t tipo,
                            const char* texto) {
    // A load whose open left no table cannot take records.
    if (carga->tabela == nullptr) return ZV_EINVAL;
    return GravaElavonRegistro(Elavon(carga->tabela), pasta, tipo, texto);
}

// Without confirma the store frees the table, so the load no longer holds it.
int32_t ElavonFinalizaCarga(BK_CargaRede* carga, const char* pasta, const char* versao,
                            int32_t confirma) {
    // With no table, confirming is an error, while cancelling succeeds because there is nothing to
    // discard.
    if (carga->tabela == nullptr) return confirma ? ZV_EINVAL : ZV_OK;
    const int32_t rc = FinalizaElavonCarga(Elavon(carga->tabela), pasta, versao, confirma);
    // CancelaCarga calls libera right after this, and the slot is null by then.
    if (!confirma) carga->tabela = nullptr;
    return rc;
}

// Called by GravaGrupo to fill the group graph from the load's table.
int32_t ElavonExporta(const void* tabela, BK_GrafoParam* grafo, BK_ParamNo* inicio) {
    return ExportaElavonGrafo(static_cast<const ElavonTabela*>(tabela), grafo, inicio);
}

// Called by CarregaTabelaGrupoArquivoRede to rebuild a table from a verified group graph.
int32_t ElavonImporta(BK_GrafoParam* grafo, BK_ParamNo* inicio, void** tabela) {
    ElavonTabela* t = nullptr;
    const int32_t rc = ImportaElavonGrafo(grafo, inicio, &t);
    *tabela = t;
    return rc;
}

// ---- The rows -----------------------------------------------------------------------------

#define BK_SLOTS_CODIGO_VERSAO(nome) \
    Le##nome##CodigoEstab, Grava##nome##CodigoEstab, Remove##nome##CodigoEstab, Le##nome##VersaoTabela

// Each row gives a network code, its company folder format with one %s, then the slots in the
// order BK_RedeRegistro declares them: create, free, load, open load, write record, finish load,
// read/write/remove establishment code, read version, list versions, export and import. Only rows
// 94 and 207 fill the load slots, so loads for any other network end in ZV_EINVAL. Only 207 can
// export and import a group graph. Only row 5 lists versions itself.
constexpr BK_RedeRegistro kRedes[] = {
    {5, "redecard/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Redecard), ListaRedecardVersoesTabela, nullptr, nullptr},
    {47, "sorocred/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Sorocred), nullptr, nullptr, nullptr},
    {54, "tricard/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Tricard), nullptr, nullptr, nullptr},
    {68, "banese/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Banese), nullptr, nullptr, nullptr},
    {77, "valecard/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Valecard), nullptr, nullptr, nullptr},
    {93, "aura/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Aura), nullptr, nullptr, nullptr},
    {94, "cabal/%s", CriaCabalTabela, LiberaCabalTabela, CarregaCabalTabela, AbreCabalCarga,
     GravaCabalRegistro, FinalizaCabalCarga, BK_SLOTS_CODIGO_VERSAO(Cabal), nullptr, nullptr,
     nullptr},
    {125, "visa4/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Visa4), nullptr, nullptr, nullptr},
    {201, "smartnet/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Smartnet), nullptr, nullptr, nullptr},
    {207, "elavon/%s", ElavonCria, ElavonLibera, ElavonCarrega, ElavonAbreCarga,
     ElavonGravaRegistro, ElavonFinalizaCarga, LeElavonCodigoEstab, GravaElavonCodigoEstab,
     RemoveElavonCodigoEstab, nullptr, nullptr, ElavonExporta, ElavonImporta},
    {265, "vessa/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(Vessa), nullptr, nullptr, nullptr},
    {297, "rede_ticket/%s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     BK_SLOTS_CODIGO_VERSAO(RedeTicket), nullptr, nullptr, nullptr},
};

#undef BK_SLOTS_CODIGO_VERSAO

constexpr size_t kInteiro = static_cast<size_t>(-1);
// Version texts are cut to 49 characters before hashing. The reader's versao[50] holds exactly
// that plus the NUL, so the text read back equals the text that was hashed.
constexpr size_t kMaxVersao = 49;

// The root is asked for again on every call, not cached.
const char* Raiz() { return BK_KorvoPath("/korvo/."); }

// A null code counts as unsafe. Company and group codes are checked with this before they are
// spliced into folder paths.
bool CodigoSeguro(const char* codigo) {
    return codigo != nullptr && CodigoSeguroParaCaminho(codigo, kInteiro) != 0;
}

// The row's folder format applied to the company code.
std::string PastaEmpresa(const BK_RedeRegistro* r, const char* empresa) {
    // Only the first %s is replaced. For example, format "cabal/%s" with company "123" gives
    // <root>/config/cabal/123.
    std::string pasta = std::string(Raiz()) + "/config/" + r->formato_pasta;
    const size_t s = pasta.find("%s");
    if (s != std::string::npos) pasta.replace(s, 2, empresa);
    return pasta;
}

// For example, group "g1" and network 207 give <root>/config/grupo/g1/207.
std::string PastaGrupo(const char* grupo, int32_t rede) {
    return std::string(Raiz()) + "/config/grupo/" + grupo + "/" + std::to_string(rede);
}

// The staging folder is named after group, company and network, for example <root>/tmp/g1_123_207.
// Each company's load for a group therefore stages apart from the others.
std::string PastaTemporaria(const char* grupo, const char* empresa, int32_t rede) {
    return std::string(Raiz()) + "/tmp/" + grupo + "_" + empresa + "_" + std::to_string(rede);
}

std::string ArquivoGrafo(const std::string& pasta, int32_t rede) {
    return pasta + "/" + std::to_string(rede) + ".dot";
}

std::string ArquivoControle(const std::string& pasta, int32_t rede) {
    return pasta + "/" + std::to_string(rede) + ".ctrl.ini";
}

// Without a group, records go straight into the company folder (BK_CARGA_EMPRESA). With a group,
// they go into a tmp staging folder (BK_CARGA_GRUPO), which GravaGrupo publishes when the load is
// confirmed.
int32_t AbreCarga(BK_CargaRede** carga, int32_t rede, const char* empresa, const char* grupo) {
    if (carga == nullptr) return ZV_EFAULT;
    *carga = nullptr;
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr || r->abre_carga == nullptr) return ZV_EINVAL;
    if (!CodigoSeguro(empresa) || (grupo != nullptr && !CodigoSeguro(grupo))) return ZV_EINVAL;
    const std::string pasta =
        grupo == nullptr ? PastaEmpresa(r, empresa) : PastaTemporaria(grupo, empresa, rede);
    // calloc leaves tabela null, so an open that sets nothing shows up later as a missing table.
    auto* c = static_cast<BK_CargaRede*>(std::calloc(1, sizeof(BK_CargaRede)));
    if (c == nullptr) return ZV_ENOMEM;
    // A path too long for the fixed field fails here, before any folder is created.
    if (ZV_StrCopy(c->pasta, sizeof c->pasta, pasta.c_str()) != ZV_OK) {
        std::free(c);
        return ZV_ENAMETOOLONG;
    }
    if (!ZV_PathExists(c->pasta)) ZV_DirCreateMode(c->pasta, 1, KORVO_PASTA_PRIVADA);
    ZV_StrCopyN(c->empresa, sizeof c->empresa, empresa, sizeof c->empresa - 1);
    // The open's return code is not kept; a failed open is seen later as a null tabela.
    r->abre_carga(c, c->pasta);
    // rede is stored so that GravaRegistroCarga, FinalizaCarga and CancelaCarga can find the row
    // again through PegaRede.
    c->rede = rede;
    c->modo = grupo == nullptr ? BK_CARGA_EMPRESA : BK_CARGA_GRUPO;
    if (grupo != nullptr) ZV_StrCopyN(c->grupo, sizeof c->grupo, grupo, sizeof c->grupo - 1);
    *carga = c;
    return ZV_OK;
}

// Keeps the staging files in the group's "old" folder: each regular file is copied there and
// the staging folder is then renamed onto it. "old" is not empty after the copies, so the
// rename fails when a previous load left one; the staging folder is then removed, its files
// being in "old" already.
void GuardaAntigos(const char* temporaria, const std::string& antiga) {
    // "old" is created first so the copies below have a destination.
    ZV_DirCreateMode(antiga.c_str(), 1, KORVO_PASTA_PRIVADA);
    std::vector<std::string> copiados;
    ZV_DIR* dir = nullptr;
    if (ZV_DirOpen(&dir, temporaria) == ZV_OK) {
        ZV_STAT st{};
        while (ZV_DirReadNext(dir, &st, ZV_STAT_NAME | ZV_STAT_TYPE) == ZV_OK) {
            // Subfolders and entries with no known type are skipped; only regular files are kept.
            if ((st.valid & ZV_STAT_TYPE) == 0 || st.type != ZV_STAT_TYPE_FILE) continue;
            const std::string origem = std::string(temporaria) + "/" + st.name;
            ZV_InifileFlush(origem.c_str(), 0);
            // Only files that copied are recorded, so the cleanup below deletes nothing that
            // exists only in staging.
            if (ZV_FileCopy(origem.c_str(), (antiga + "/" + st.name).c_str(), 0) == ZV_OK)
                copiados.push_back(origem);
        }
        ZV_DirClose(&dir);
    }
    if (ZV_PathRenameReplace(temporaria, antiga.c_str()) == ZV_OK) return;
    for (const std::string& arquivo : copiados) {
        ZV_InifileFlush(arquivo.c_str(), 2);
        ZV_PathUnlink(arquivo.c_str());
    }
    ZV_DirRemoveOne(temporaria);
}

// Exports the load's tables into the group's graph file; once that is written, keeps the
// staging files and writes the control file. ZV_ENOMEM when the graph cannot be built; a graph
// that cannot be written leaves the control file as it was.
int32_t GravaGrupo(const BK_RedeRegistro* r, BK_CargaRede* c, const char* versao) {
    const std::string pasta = PastaGrupo(c->grupo, c->rede);
    if (!ZV_PathExists(pasta.c_str())) ZV_DirCreateMode(pasta.c_str(), 1, KORVO_PASTA_PRIVADA);
    BK_GrafoParam* grafo = nullptr;
    // The same code is returned when the start node cannot be added.
    if (BK_GrafoParamCria(&grafo) != ZV_OK) return ZV_ENOMEM;
    BK_ParamNo* inicio = BK_PONTO_INICIAL_Adiciona(grafo, 1);
    if (inicio == nullptr) {
        BK_GrafoParamLibera(&grafo);
        return ZV_ENOMEM;
    }
    // A row without exporta writes a graph holding only the start node; row 94 is such a row.
    if (r->exporta != nullptr) r->exporta(c->tabela, grafo, inicio);
    if (BK_GrafoParamGrava(grafo, ArquivoGrafo(pasta, c->rede).c_str()) == ZV_OK) {
        char data[9];
        char hora[7];
        DataHoraAtual(data, hora);
        // The version is clipped to kMaxVersao here, and this clipped text is also what the
        // control file stores.
        const std::string v(std::string_view(versao != nullptr ? versao : "").substr(0, kMaxVersao));
        // The hash covers the graph plus date, time and version. CarregaTabelaGrupoArquivoRede
        // rebuilds this same string from the control file's geral keys, so the three values
        // written below must match what is hashed.
        const std::string extra = std::string(data) + hora + v;
        char hash[65] = "";
        BK_GrafoParamHash(grafo, hash, sizeof hash, extra.c_str());
        // Staging is moved only after the graph file exists and before the control file is
        // written.
        GuardaAntigos(c->pasta, pasta + "/old");
        const std::string controle = ArquivoControle(pasta, c->rede);
        BK_IniWriteString("v1", "hash", hash, controle.c_str());
        BK_IniWriteString("geral", "data", data, controle.c_str());
        BK_IniWriteString("geral", "hora", hora, controle.c_str());
        BK_IniWriteString("geral", "versao", v.c_str(), controle.c_str());
        ZV_InifileFlush(controle.c_str(), 0);
    }
    BK_GrafoParamLibera(&grafo);
    return ZV_OK;
}

}  // namespace

// A linear search that returns the first row with that code, or null for an unknown network. Every
// generic operation starts here.
const BK_RedeRegistro* PegaRede(int32_t rede) {
    for (const BK_RedeRegistro& r : kRedes)
        if (r.rede == rede) return &r;
    return nullptr;
}

// ---- Version lists --------------------------------------------------------------------------

int32_t CriaListaVersoes(BK_ListaVersoesRede* lista, int32_t n) {
    // n must fit the uint16_t count, so it is limited to 1..65535. The list is zeroed without
    // being freed, so a list passed in must already be empty or freed.
    if (lista == nullptr || n <= 0 || n > UINT16_MAX) return ZV_EINVAL;
    *lista = {};
    return AmpliaListaVersoes(lista, n);
}

// Only grows the list: n must exceed quantidade. New entries are zeroed. On any allocation failure
// the whole list, old entries included, is freed and left empty.
int32_t AmpliaListaVersoes(BK_ListaVersoesRede* lista, int32_t n) {
    if (lista == nullptr || n <= lista->quantidade || n > UINT16_MAX) return ZV_EINVAL;
    auto** maior = static_cast<BK_VersaoTabelaRede**>(
        std::realloc(lista->versoes, sizeof(BK_VersaoTabelaRede*) * static_cast<size_t>(n)));
    if (maior == nullptr) {
        LiberaListaVersoes(lista);
        return ZV_ENOMEM;
    }
    lista->versoes = maior;
    for (int32_t i = lista->quantidade; i < n; ++i) {
        maior[i] = static_cast<BK_VersaoTabelaRede*>(std::calloc(1, sizeof(BK_VersaoTabelaRede)));
        if (maior[i] == nullptr) {
            // quantidade is set to the entries actually allocated, so the free frees only those.
            // For example, growing from 2 to 5 and failing at i = 3 frees entries 0 to 2.
            lista->quantidade = static_cast<uint16_t>(i);
            LiberaListaVersoes(lista);
            return ZV_ENOMEM;
        }
    }
    lista->quantidade = static_cast<uint16_t>(n);
    return ZV_OK;
}

// Leaves versoes null and quantidade 0, so a second call frees nothing and the list can be created
// again.
void LiberaListaVersoes(BK_ListaVersoesRede* lista) {
    if (lista == nullptr) return;
    for (int32_t i = 0; i < lista->quantidade; ++i) std::free(lista->versoes[i]);
    std::free(lista->versoes);
    lista->versoes = nullptr;
    lista->quantidade = 0;
}

// ---- Generic operations ---------------------------------------------------------------------

int32_t LeCodigoEstabRede(int32_t rede, const char* empresa, char* texto, int32_t tamanho) {
    if (texto == nullptr) return ZV_EFAULT;
    if (tamanho <= 0) return ZV_EINVAL;
    // Cleared first, so every failure hands back an empty string.
    texto[0] = '\0';
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr || r->le_codigo == nullptr) return ZV_EINVAL;
    // The handlers write up to their own buffer size; the caller's buffer may be smaller.
    char codigo[BK_REDE_CODIGO_ESTAB_MAX] = "";
    int32_t rc = r->le_codigo(Raiz(), empresa, codigo);
    // A handler that succeeds but finds no code is reported as ZV_ENODATA.
    if (rc == ZV_OK && codigo[0] == '\0') rc = ZV_ENODATA;
    ZV_StrCopy(texto, static_cast<size_t>(tamanho), codigo);
    // Forces a terminator when the code is longer than the caller's buffer. For example, tamanho 4
    // with code "12345" leaves "123".
    texto[tamanho - 1] = '\0';
    return rc;
}

int32_t GravaCodigoEstabRede(int32_t rede, const char* empresa, const char* codigo) {
    if (codigo == nullptr) return ZV_EFAULT;
    // An empty code is refused, matching the read side, where an empty code means no data.
    if (codigo[0] == '\0') return ZV_ENODATA;
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr || r->grava_codigo == nullptr) return ZV_EINVAL;
    return r->grava_codigo(Raiz(), empresa, codigo);
}

int32_t RemoveCodigoEstabRede(int32_t rede, const char* empresa) {
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr || r->remove_codigo == nullptr) return ZV_EINVAL;
    return r->remove_codigo(Raiz(), empresa);
}

int32_t LeVersaoTabelaRede(int32_t rede, const char* empresa, BK_VersaoTabelaRede* versao) {
    if (versao == nullptr) return ZV_EFAULT;
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr || r->le_versao == nullptr) return ZV_EINVAL;
    return r->le_versao(Raiz(), empresa, versao);
}

int32_t ListaVersoesTabelaRede(int32_t rede, const char* empresa, BK_ListaVersoesRede* lista) {
    if (lista == nullptr) return ZV_EFAULT;
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr) return ZV_EINVAL;
    // A row's own list reader wins. Otherwise the single version reader fills a one-entry list, as
    // for network 47. Row 207 has neither, so it gets ZV_EINVAL.
    if (r->lista_versoes != nullptr) return r->lista_versoes(Raiz(), empresa, lista);
    if (r->le_versao == nullptr) return ZV_EINVAL;
    if (const int32_t rc = CriaListaVersoes(lista, 1); rc != ZV_OK) return rc;
    const int32_t rc = r->le_versao(Raiz(), empresa, lista->versoes[0]);
    // Freed on failure, so the caller owns a list only when ZV_OK is returned.
    if (rc != ZV_OK) LiberaListaVersoes(lista);
    return rc;
}

int32_t CarregaTabelaConfigRede(int32_t rede, const char* empresa, void** tabela) {
    if (tabela == nullptr) return ZV_EFAULT;
    *tabela = nullptr;
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr || r->carrega == nullptr || !CodigoSeguro(empresa)) return ZV_EINVAL;
    // Always a permanent load (temporario 0) from the company folder.
    return r->carrega(PastaEmpresa(r, empresa).c_str(), tabela, 0);
}

// Reads the group graph, checks its hash against the control file's stored hash, date, time and
// version, and only then imports the table.
int32_t CarregaTabelaGrupoArquivoRede(int32_t rede, const char* grupo, void** tabela) {
    if (tabela == nullptr) return ZV_EFAULT;
    *tabela = nullptr;
    const BK_RedeRegistro* r = PegaRede(rede);
    if (r == nullptr || r->importa == nullptr || !CodigoSeguro(grupo)) return ZV_EINVAL;
    const std::string pasta = PastaGrupo(grupo, rede);
    BK_GrafoParam* grafo = nullptr;
    int32_t rc = BK_GrafoParamCarrega(&grafo, ArquivoGrafo(pasta, rede).c_str());
    if (rc != ZV_OK) return rc;
    const std::string controle = ArquivoControle(pasta, rede);
    char hash[65];
    char data[9];
    char hora[9];
    // These sizes match the writer: the hash up to 64 characters, 8-character date, 6-character
    // time, and a version clipped to 49.
    char versao[50];
    BK_IniGetString("v1", "hash", "", hash, sizeof hash, controle.c_str());
    BK_IniGetString("geral", "data", "", data, sizeof data, controle.c_str());
    BK_IniGetString("geral", "hora", "", hora, sizeof hora, controle.c_str());
    BK_IniGetString("geral", "versao", "", versao, sizeof versao, controle.c_str());
    const std::string extra = std::string(data) + hora + versao;
    if (BK_GrafoParamVerificaHash(grafo, hash, extra.c_str()) != ZV_OK) {
        // A hash mismatch is reported as ZV_ENOMEM, the same code GravaGrupo uses when it cannot
        // build a graph.
        rc = ZV_ENOMEM;
    } else {
        BK_ParamNo* inicio = BK_PONTO_INICIAL_Busca(grafo, nullptr, 1);
        rc = r->importa(grafo, inicio, tabela);
        // A partly built table is freed and the out pointer reset, so any failure hands back null.
        if (rc != ZV_OK && *tabela != nullptr && r->libera != nullptr) r->libera(tabela);
        if (rc != ZV_OK) *tabela = nullptr;
    }
    BK_GrafoParamLibera(&grafo);
    return rc;
}

int32_t AbreCargaConfigRede(BK_CargaRede** carga, int32_t rede, const char* empresa) {
    return AbreCarga(carga, rede, empresa, nullptr);
}

int32_t AbreCargaTempRede(BK_CargaRede** carga, int32_t rede, const char* empresa,
                          const char* grupo) {
    // A temporary load needs a group; without one it would turn into a company load.
    if (grupo == nullptr) return ZV_EINVAL;
    return AbreCarga(carga, rede, empresa, grupo);
}

int32_t GravaRegistroCarga(BK_CargaRede** carga, int32_t tipo, const char* texto) {
    if (carga == nullptr || *carga == nullptr) return ZV_EFAULT;
    const BK_RedeRegistro* r = PegaRede((*carga)->rede);
    if (r == nullptr || r->grava_registro == nullptr) return ZV_EINVAL;
    return r->grava_registro(*carga, (*carga)->pasta, tipo, texto);
}

int32_t FinalizaCarga(BK_CargaRede** carga, void** tabela, const char* versao) {
    if (carga == nullptr || *carga == nullptr) return ZV_EFAULT;
    BK_CargaRede* c = *carga;
    const BK_RedeRegistro* r = PegaRede(c->rede);
    int32_t rc = ZV_EINVAL;
    if (r != nullptr && r->finaliza_carga != nullptr) {
        // Confirms with 1. Only after the store succeeds does a group load get published through
        // GravaGrupo, whose error then replaces rc.
        rc = r->finaliza_carga(c, c->pasta, versao, 1);
        if (rc == ZV_OK && c->modo == BK_CARGA_GRUPO) {
            if (const int32_t grupo = GravaGrupo(r, c, versao); grupo != ZV_OK) rc = grupo;
        }
    }
    // The table is handed over even when finishing failed, and the caller then frees it with the
    // row's libera. Without an out pointer it is freed here. The load itself is always freed.
    if (tabela != nullptr) {
        *tabela = c->tabela;
    } else if (c->tabela != nullptr && r != nullptr && r->libera != nullptr) {
        r->libera(&c->tabela);
    }
    std::free(c);
    *carga = nullptr;
    return rc;
}

int32_t CancelaCarga(BK_CargaRede** carga) {
    if (carga == nullptr || *carga == nullptr) return ZV_EFAULT;
    BK_CargaRede* c = *carga;
    const BK_RedeRegistro* r = PegaRede(c->rede);
    int32_t rc = ZV_OK;
    // Both rows that can open a load fill finaliza and libera. The store discards the table with
    // confirma 0, and libera is then called on the slot it nulled.
    if (r != nullptr && r->finaliza_carga != nullptr && r->libera != nullptr) {
        rc = r->finaliza_carga(c, c->pasta, nullptr, 0);
        r->libera(&c->tabela);
    }
    std::free(c);
    *carga = nullptr;
    return rc;
}
