// The module company table: its entries and copies, the company lookups of the reply builders,
// the multi-brand list and the company folders.
#include "module/empresa_modulo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "empresa_interna.h"
#include "framework/cabecalho_pdv.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/pdv_fields.h"
#include "framework/pdv_reply.h"
#include "module/campos_pedido.h"
#include "module/configuracao.h"
#include "module/descricao.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "stores/company_cache.h"
#include "stores/company_record.h"

namespace {

// Caps the bin list of the multi-brand reply; CarregaMultibandeira also caps it at the room left
// in the reply buffer after the header and the 'y' field.
constexpr int32_t kTamListaBins = 8191;

// ---- Company codes ----------------------------------------------------------------------------

// The code as the cache keys it (at most 8 characters, upper case) into out (9 bytes).
void normaliza_codigo(const char* codigo, char* out) {
    size_t i = 0;
    // A null code gives an empty key; longer codes are cut to their first 8 characters, so
    // "abcdefghij" becomes "ABCDEFGH", and out needs room for 8 characters and the terminator.
    for (; codigo != nullptr && i < 8 && codigo[i] != '\0'; ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(codigo[i])));
    out[i] = '\0';
}

// Frees what the live entry owns before it leaves the cache.
void descarta_entrada(EmpresaModulo* e) {
    // The configuration record is owned by the live entry alone, since copies from CopiaEmpresa
    // share the pointer but LiberaCopiaEmpresa never frees it.
    if (e->Configuracao != nullptr) BK_InfoEmpresaLibera(e->Configuracao);
    e->Configuracao = nullptr;
    // The entry's host tables are also cleared here, so a discarded entry holds neither its record
    // nor its tables.
    LimpaTabelasEmpresa(e);
}

// ---- Seams of the reply builders ----------------------------------------------------------------

bool conhece_cartao(BK_InfoEmpresa* info, const DadosPedido* dados, char produto) {
    // Installed through DefineConsultaCartaoProduto, so reply builders can ask whether a card's
    // bin maps to a brand for the product without touching the cache themselves.
    if (info == nullptr || dados == nullptr) return false;
    char cartao[sizeof dados->Trilha2];
    // A track 2 that yields no card number answers false before any company lookup.
    if (CartaoTrilha2(dados->Trilha2, cartao, sizeof cartao) == 0) return false;
    EmpresaModulo copia{};
    bool conhece = false;
    // The lookup runs on a copy, so the cache reference is already released while the bin search
    // walks the copy's tables.
    if (ObtemEmpresa(info->codigo, &copia) == 1)
        conhece = BuscaBandeiraPorBin(&copia, produto, cartao) != nullptr;
    // The card number is wiped from the stack before the copy is released and the answer returned.
    ZV_MemZero(cartao, sizeof cartao);
    LiberaCopiaEmpresa(&copia);
    return conhece;
}

// Installed through DefineBuscaEmpresa; returns null when the code is invalid, unknown or fails to
// load.
BK_InfoEmpresa* configuracao_empresa(const char* codigo) {
    EmpresaModulo copia{};
    BK_InfoEmpresa* info = nullptr;
    // The record belongs to the live entry and stays while the entry lives.
    if (ObtemEmpresa(codigo, &copia) == 1) info = copia.Configuracao;
    // Releasing the copy drops only its hold on the host tables and leaves the configuration
    // pointer with the live entry.
    LiberaCopiaEmpresa(&copia);
    return info;
}

}  // namespace

// true when the two codes name the same company (8 characters, case-blind).
bool mesma_empresa(const char* a, const char* b) {
    char x[TAM_CODIGO_EMPRESA];
    char y[TAM_CODIGO_EMPRESA];
    normaliza_codigo(a, x);
    normaliza_codigo(b, y);
    // Both sides go through the same normalisation, so "abc" and "ABC" match, as do two codes that
    // differ only after the eighth character; a null code compares equal to an empty one.
    return std::strcmp(x, y) == 0;
}

// ---- Set-up -------------------------------------------------------------------------------------

void InicializaTabelaEmpresas() {
    // Entries and copies are both sized as EmpresaModulo; a cache that cannot start ends the
    // process, since no request can be served without it.
    if (InicializaCacheEmpresas(sizeof(EmpresaModulo), sizeof(EmpresaModulo), NUMERO_MODULO) !=
        0) {
        EscreveMensagem("", "InicializaTabelaEmpresas", "empresa_modulo", __LINE__,
                        "ERRO: Inicializa tabela de empresas");
        std::exit(1);
    }
    // Both hooks are cleared again by TabelaEmpresasResetForTest, so they must be set here after
    // the cache exists.
    DefineBuscaEmpresa(configuracao_empresa);
    DefineConsultaCartaoProduto(conhece_cartao);
}

// ---- Entries and copies -------------------------------------------------------------------------

int32_t ObtemEmpresa(const char* codigo, EmpresaModulo* copia) {
    char chave[TAM_CODIGO_EMPRESA];
    // The key is normalised before validation and lookup, so every caller reaches the same entry
    // whatever the case of its code.
    normaliza_codigo(codigo, chave);
    if (validaNomeEmpresa(chave) != 0) return 0;
    // PegaEmpresaCache hands back a held entry; each path below reaches LiberaEmpresaCache, even
    // when the entry is removed.
    auto* e = static_cast<EmpresaModulo*>(PegaEmpresaCache(chave));
    if (e == nullptr) return 0;
    // Marking the cached record live is what lets AcrescentaEmpresaTabela and AbreEmpresa accept
    // it and lets PegaPonteiroEmpresa tell it from a copy.
    e->EntradaViva = 1;
    int32_t usavel = 1;
    // A first lookup loads the configuration; a failed load frees what was read and drops the
    // entry, so the next lookup tries again from scratch.
    if (e->Estado == EMPRESA_NAO_CARREGADA && AcrescentaEmpresaTabela(chave, e) == 0) {
        descarta_entrada(e);
        RemoveEmpresaCache(chave);  // at the release below
        usavel = 0;
    }
    // The caller gets a copy only for a usable entry; a null copia just makes sure the company is
    // loaded and answers 1 or 0.
    if (usavel == 1 && copia != nullptr) CopiaEmpresa(copia, e);
    LiberaEmpresaCache(e);
    return usavel;
}

int32_t AcrescentaEmpresaTabela(const char* codigo, EmpresaModulo* entrada) {
    // Only the live cache entry may be filled; a copy or null entry is rejected with 0.
    if (entrada == nullptr || entrada->EntradaViva == 0) {
        LogKorvessa("AcrescentaEmpresaTabela", __LINE__, "Uso incorreto de funcao!");
        return 0;
    }
    char caminho[128];
    // The %.8s keeps the file name to the 8 characters of a company code whatever the caller
    // passes.
    ZV_StrPrintf(caminho, sizeof caminho, "%s/%.8s.cnf", "/korvo/./config", codigo);
    const char* arquivo = BK_KorvoPath(caminho);
    if (ZV_PathExists(arquivo) == 0) {
        // The code is the request's (a till's, or a member's decision in the spool, as many as
        // it likes): one kind whatever the code, its detail in the message file only with the
        // first of an interval, in the audit each time.
        OrigemMensagem origem;
        EscreveErroResumidoDetalhe(MontaOrigemMensagem(&origem, "", "AcrescentaEmpresaTabela",
                                                       "empresa_modulo", __LINE__),
                                   "Inexiste arquivo de configuracao de empresa", arquivo);
        return 0;
    }
    // When opening fails the state stays unloaded, so ObtemEmpresa discards the entry.
    if (AbreEmpresa(codigo, entrada) == 0) {
        RegistraAudit("Erro ao abrir empresa %s.", codigo);
        return 0;
    }
    // EMPRESA_ABRIR marks the entry loaded, which stops ObtemEmpresa from reloading it and lets
    // PegaPonteiroEmpresa hand it out.
    entrada->Estado = EMPRESA_ABRIR;
    return 1;
}

int32_t AbreEmpresa(const char* codigo, EmpresaModulo* entrada) {
    if (entrada == nullptr || entrada->EntradaViva == 0) {
        LogKorvessa("AbreEmpresa", __LINE__, "Uso incorreto de funcao!");
        return 0;
    }
    ZV_StrCopy(entrada->Codigo, sizeof entrada->Codigo, codigo);
    ConfiguracaoEmpresa cfg{};
    ZV_StrCopy(cfg.Codigo, sizeof cfg.Codigo, entrada->Codigo);
    // The entry's current record is passed in so the reader can fill or replace it.
    cfg.Registro = entrada->Configuracao;
    const int32_t rc = LeConfiguracoesEmpresa(&cfg);
    // The record is stored back before the error check, so even after a failed read the entry owns
    // whatever record came back and descarta_entrada can free it.
    entrada->Configuracao = cfg.Registro;
    if (rc != 0) {
        RegistraAudit("Erro ao ler configuracao da empresa %s.", codigo);
        return 0;
    }
    ZV_StrCopy(entrada->CodigoEstabelecimento, sizeof entrada->CodigoEstabelecimento,
               cfg.CodigoEstabelecimento);
    const size_t vessa = std::strlen(cfg.CodigoVessa);
    // The copy below truncates silently, so an over-long code is logged with its length and the
    // length kept.
    if (vessa >= sizeof entrada->CodigoVessa)
        LOG_KORVESSA("CodigoVessa com %zu caracteres cortado em %zu", vessa,
                     sizeof entrada->CodigoVessa - 1);
    ZV_StrCopy(entrada->CodigoVessa, sizeof entrada->CodigoVessa, cfg.CodigoVessa);
    entrada->HabilitaTicketReduzido = cfg.HabilitaTicketReduzido;
    entrada->CreditoVista = cfg.CreditoVista;
    entrada->ParceladoJurosEmissor = cfg.ParceladoJurosEmissor;
    entrada->ParceladoJurosEstabelecimento = cfg.ParceladoJurosEstabelecimento;
    entrada->Cancelamento = cfg.Cancelamento;
    entrada->NumeroParcelas = cfg.NumeroParcelas;
    entrada->DebitoVista = cfg.DebitoVista;
    entrada->DebitoCancelamento = cfg.DebitoCancelamento;
    entrada->BandeiraPadraoHabilitada = cfg.BandeiraPadraoHabilitada;
    entrada->InfoCvmPDV = cfg.InfoCvmPDV;
    ZV_StrCopy(entrada->AplicacaoEmv, sizeof entrada->AplicacaoEmv, cfg.AplicacaoEmv);
    return 1;
}

// PegaPonteiroEmpresa yields 0 when given the live entry and 1 when it swapped a copy for the live
// entry; in both cases the live entry and the caller's record end with the same state.
void AlteraEstadoEmpresa(uint8_t estado, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return;
    e->Estado = estado;
    // Writing the caller's copy too keeps it in step without a full recopy.
    if (empresa != e) empresa->Estado = estado;
    // A null copia means only the cache reference is released and the copy is left as it is.
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
}

void AlteraEstadoAbertura(int32_t estado_abertura, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return;
    e->EstadoAbertura = estado_abertura;
    if (empresa != e) empresa->EstadoAbertura = estado_abertura;
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
}

// Returns 1 when the opening state already equals valor; otherwise stores novo and returns 0, so
// with valor 3, novo 5 and state 4 the state becomes 5 and the answer is 0. A company no longer in
// the table also answers 0.
int32_t TestaEstadoAbertura(int32_t valor, int32_t novo, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    int32_t igual = 1;
    if (e->EstadoAbertura != valor) {
        e->EstadoAbertura = novo;
        if (empresa != e) empresa->EstadoAbertura = novo;
        igual = 0;
    }
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return igual;
}

// Returns 1 only when the flag actually changed, so of two calls with the same value only the
// first sees 1.
int32_t MarcaCargaTabela(int32_t valor, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    int32_t mudou = 0;
    if (e->CargaTabela != valor) {
        e->CargaTabela = valor;
        if (empresa != e) empresa->CargaTabela = valor;
        mudou = 1;
    }
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return mudou;
}

// Returns -1 on null input or when no live entry can be found, 0 when the record already is the
// live entry (no reference taken), and 1 after replacing *empresa with a held live entry that
// LiberaPonteiroEmpresa must release.
int32_t PegaPonteiroEmpresa(EmpresaModulo** empresa) {
    if (empresa == nullptr || *empresa == nullptr) {
        LogKorvessa("PegaPonteiroEmpresa", __LINE__, "ERRO!! Ponteiro nulo sendo fornecido");
        return -1;
    }
    // A live entry is used in place; only copies, which CopiaEmpresa marks with EntradaViva 0, go
    // through the cache.
    if ((*empresa)->EntradaViva != 0) return 0;
    if ((*empresa)->Codigo[0] == '\0') return -1;  // an empty copy names no company
    auto* viva = static_cast<EmpresaModulo*>(PegaEmpresaCache((*empresa)->Codigo));
    if (viva == nullptr) return -1;
    if (viva->EntradaViva == 0 || viva->Estado == EMPRESA_NAO_CARREGADA) {
        // The company left the table since the copy was made: nothing to write into.
        LiberaEmpresaCache(viva);
        return -1;
    }
    *empresa = viva;
    return 1;
}

// Pairs with PegaPonteiroEmpresa: a given copia is refreshed from the entry, and with referencia 1
// the cache reference is dropped and *empresa points at copia again.
void LiberaPonteiroEmpresa(EmpresaModulo** empresa, EmpresaModulo* copia, int32_t referencia) {
    if (empresa == nullptr || *empresa == nullptr) return;
    // CopiaEmpresa takes its own hold on the tables, so the refreshed copy stays usable after the
    // live entry is released.
    if (copia != nullptr && copia != *empresa) CopiaEmpresa(copia, *empresa);
    if (referencia == 1) {
        LiberaEmpresaCache(*empresa);
        *empresa = copia;
    }
}

// Copying onto itself is skipped, since the table hold exchange below would then release the
// tables it just took.
void CopiaEmpresa(EmpresaModulo* destino, const EmpresaModulo* origem) {
    if (destino == nullptr || origem == nullptr || destino == origem) return;
    // The destination's old tables are saved before the struct assignment overwrites the pointer,
    // so their hold can still be dropped.
    TabelasHost* anterior = destino->Tabelas.Carregadas;
    *destino = *origem;
    // The result is always a copy, never live, even when copying from the live entry.
    destino->EntradaViva = 0;
    // Acquiring before releasing keeps the count above zero when source and destination already
    // share the same tables.
    AdquireTabelasHost(destino->Tabelas.Carregadas);
    LiberaTabelasHost(anterior);
}

void LiberaCopiaEmpresa(EmpresaModulo* copia) {
    // A live entry is refused, so this never wipes a cache record; its tables are released by
    // descarta_entrada instead.
    if (copia == nullptr || copia->EntradaViva != 0) return;
    LiberaTabelasHost(copia->Tabelas.Carregadas);
    *copia = EmpresaModulo{};
}

// ---- Multi-brand and folders --------------------------------------------------------------------

void CarregaMultibandeira(EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    // The file check and the flag are done on the live entry; the audit and reply below work on a
    // private copy taken before the cache reference is released.
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return;
    char caminho[128];
    ZV_StrPrintf(caminho, sizeof caminho, "/korvo/./config/empresas/%.8s/multibandeira.ini",
                 e->Codigo);
    // Either a company-specific file or the global file turns multi-brand on.
    const bool multi = ZV_PathExists(BK_KorvoPath(caminho)) != 0 ||
                       ZV_PathExists(BK_KorvoPath("/korvo/./config/multibandeira.ini")) != 0;
    e->Multibandeira = multi ? 1 : 0;
    EmpresaModulo copia{};
    CopiaEmpresa(&copia, e);
    // Passing the caller's record as copia refreshes it with the new flag.
    LiberaPonteiroEmpresa(&e, empresa, referencia);

    if (multi)
        RegistraAudit("Empresa %s tratando multi bandeira", copia.Codigo);
    else
        RegistraAudit("Empresa %s nao tem arquivo multibandeira", copia.Codigo);

    // The buffer is zeroed on allocation; if allocation fails no reply is sent, but the copy is
    // still released.
    std::unique_ptr<uint8_t[]> resposta(new (std::nothrow) uint8_t[TAM_BUFFER_RESPOSTA]());
    if (resposta != nullptr) {
        uint8_t* r = resposta.get();
        CabecalhoPdv h{};
        h.Funcao = RESPOSTA_PDV_ACEITA;
        // The subcode 254 marks this unsolicited multi-brand reply.
        h.Subcodigo = 254;
        CopiaCampoPdv(h.Empresa,
                      std::string_view(copia.Codigo, strnlen(copia.Codigo, sizeof h.Empresa)));
        int32_t pos = CABECALHO_PDV_TAMANHO;
        pos += MontaCampoResposta(r + pos, 'y', "1;2;3;", 6);
        const int32_t n =
            MontaListaBins(&copia, r + pos, std::min(kTamListaBins, TAM_BUFFER_RESPOSTA - pos));
        // MontaListaBins results of 0 or 1 are treated as no list, and the empty-list form takes
        // their place.
        pos += n > 1 ? n : ListaBinsVazia(r + pos);
        // The data length excludes the header: a 'y' field and bin list filling 120 bytes after
        // the header give 120.
        DefineTamanhoDadosPdv(
            h, static_cast<uint16_t>(pos - static_cast<int32_t>(CABECALHO_PDV_TAMANHO)));
        GravaCabecalhoPdv(r, h);
        EnviaRespostaPdv(r, static_cast<uint16_t>(pos));
    }
    LiberaCopiaEmpresa(&copia);
}

int32_t CriaPastaEmpresa(const char* codigo) {
    // An invalid or null code gives ZV_EINVAL; an existing folder gives 0, so callers can call
    // this before every write.
    if (codigo == nullptr || validaNomeEmpresa(codigo) != 0) return ZV_EINVAL;
    char caminho[128];
    ZV_StrPrintf(caminho, sizeof caminho, "/korvo/./config/vessa/%.8s", codigo);
    const char* pasta = BK_KorvoPath(caminho);
    if (ZV_PathExists(pasta) != 0) return 0;
    // Any other nonzero result of the directory creation is passed back to the caller, who treats
    // nonzero as failure.
    return ZV_DirCreateMode(pasta, 1, KORVO_PASTA_PRIVADA);
}

void TabelaEmpresasResetForTest() {
    // Each entry's record and tables are freed before the cache itself is reset, since the reset
    // does not run descarta_entrada.
    VarreEmpresasCache(
        [](void* registro, const char*, void*) -> int32_t {
            descarta_entrada(static_cast<EmpresaModulo*>(registro));
            return 0;
        },
        nullptr);
    CacheEmpresasResetForTest();
    esvazia_msg_retidas();
    // The day state and every installed hook are also reset, so the next test starts as before
    // InicializaTabelaEmpresas.
    DefineEstadoDia(DIA_DESCONHECIDO);
    DefineTrocaAbertura(nullptr);
    DefineAlocacaoMsgLiberada(nullptr);
    DefineBuscaEmpresa(nullptr);
    DefineConsultaCartaoProduto(nullptr);
}
