// Reprint control: the process-wide layer between the module and the receipt reprint store.
#include "stores/reprint_control.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/pdv_reply.h"
#include "framework/tracesink.h"
#include "runtime/atomic.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/random.h"
#include "runtime/text.h"
#include "runtime/thread.h"


namespace {

constexpr const char* kFonte = "basico\\reimpr_cupom_korvo";
constexpr const char* kModulo = "";  // module tag of the log locations, always empty
// Number of opens the startup makes; a reopen in the add path makes a single try for each receipt
// that arrives while the store is closed.
constexpr int kTentativas = 3;
constexpr size_t kMensagem = 100;    // message buffer of the store's open
constexpr size_t kErroGrava = 256;   // message buffer of the store's insert
constexpr int32_t kLarguraPadrao = 16;
// Banner buffer size: MontaFaixaReimpressao caps the width at 98 so that the dashes, line feed and
// terminator fit.
constexpr size_t kFaixa = 100;

// Process-wide state, all zero at load. The three flags are touched only atomically.
volatile int32_t g_inicializado = 0;
// Set only after g_mutex exists, so any thread that reads it as 1 can lock g_mutex.
volatile int32_t g_mutex_criado = 0;
// Set when the startup open fails for a reason other than a disabled store; while it is 1, each
// added receipt first tries to reopen the store under g_mutex.
volatile int32_t g_reabrir = 0;
// Kept from the startup call and used for every open; REIMPR_CODIF_GERAL turns reprint off and
// purge on.
int32_t g_cod_if = 0;
// Line separator stored with each receipt, cut to 4 characters by ZV_StrCopy.
char g_pula_linha[5] = "";
// Stays null when the store is disabled or could not be opened; the update, reprint and purge
// paths check it.
BK_REIMPR* g_store = nullptr;
ZV_MUTEX* g_mutex = nullptr;
// One query for the whole process: Consulta closes the previous one before it opens a new one.
BK_REIMPR_CONSULTA* g_consulta = nullptr;
// Makes the creation of the control mutex happen once even when threads race to it.
ZV_MUTEX g_criacao = ZV_MUTEX_INITIALIZER;

void registra(const char* funcao, int32_t linha, const char* texto) {
    GravaTraceMsg(0, texto, kModulo, funcao, kFonte, linha);
}

void avisa(const char* funcao, int32_t linha, const char* texto) {
    EscreveMensagem(kModulo, funcao, kFonte, linha, texto);
}

// A receipt that did not reach the store (its sale is answered all the same): the operator hears
// of it once, in the message file and in the system log, with the cause.
void cupom_perdido(int32_t linha, const char* empresa, const char* nsu_host, const char* causa) {
    // The precisions bound each part, so a long NSU or cause cannot push the other parts out of
    // the text.
    const TextoMensagem texto = FormataTextoMensagem(
        "Cupom nao gravado para reimpressao: empresa %.8s, NSU %.30s (%.200s)",
        empresa != nullptr ? empresa : "", nsu_host != nullptr ? nsu_host : "",
        causa != nullptr ? causa : "");
    avisa("ReimprCupomKorvo_AdicionaCupom", linha, texto.text);
    RegistraSistema(texto.text);
}

// The MMDD date as YYYYMMDD next to today ("00000000" when it is no month and day).
std::array<char, 9> data_completa(const char* mmdd) {
    // Zero-filled, so the nine bytes stay terminated whatever FormataDataMMDD writes.
    std::array<char, 9> data{};
    FormataDataMMDD(data.data(), mmdd != nullptr ? mmdd : "", nullptr);
    return data;
}

// Texts handed out by the store, freed when the object goes.
struct TextosLinha {
    char* cupom_estab = nullptr;
    char* rodape_estab = nullptr;
    char* cupom_cliente = nullptr;
    char* rodape_cliente = nullptr;

    TextosLinha() = default;
    ~TextosLinha() {
        for (char* t : {cupom_estab, rodape_estab, cupom_cliente, rodape_cliente}) ZV_MemFree(t);
    }
    TextosLinha(const TextosLinha&) = delete;
    TextosLinha& operator=(const TextosLinha&) = delete;
};

// A text of ZV_MemMalloc freed when the object goes.
struct Texto {
    char* p = nullptr;
    Texto() = default;
    explicit Texto(char* texto) : p(texto) {}
    ~Texto() { ZV_MemFree(p); }
    Texto(const Texto&) = delete;
    Texto& operator=(const Texto&) = delete;
    size_t size() const { return p != nullptr ? std::strlen(p) : 0; }
};

// The receipt line width of a terminal's parameter text.
int32_t largura_terminal(const char* terminal) {
    // Needs at least 26 characters because the decoder reads 8 hex digits starting at offset 18.
    if (terminal == nullptr || ZV_StrLenN(terminal, 26) < 26) return kLarguraPadrao;
    char bits9a16[4] = "";
    // Only the third field is asked for, which is bits 8 to 15 of the decoded value; for example,
    // digits "00001000" give 16.
    DecodificaCamposHex(terminal + 18, nullptr, nullptr, bits9a16);
    return ZV_StrToInt(bits9a16);
}

// Appends text as 'I' fields, at most 254 characters each.
void acrescenta_linha_i(std::string& out, std::string_view linha) {
    do {
        // A 600-character line gives fields of 254, 254 and 92 characters. The do-while still
        // emits one empty field for an empty line.
        const size_t parte = std::min<size_t>(linha.size(), PDV_CAMPO_CURTO_MAXIMO);
        uint8_t campo[PDV_CAMPO_CURTO_MAXIMO + 2];
        const int32_t n = MontaCampoResposta(campo, 'I', linha.data(), static_cast<int32_t>(parte));
        out.append(reinterpret_cast<const char*>(campo), static_cast<size_t>(n));
        linha.remove_prefix(parte);
    } while (!linha.empty());
}

// True for the lines a banner goes before: 2, 12, 22, ...
bool leva_faixa(size_t linha) { return linha >= 2 && (linha - 2) % 10 == 0; }

// Opens the store in up to three tries with a random pause of 15 to 64 ms between them; a
// disabled store ends the tries at once. The last open's result.
int32_t abre_com_tentativas(ZV_RANDOM* gerador) {
    static constexpr const char* kFuncao = "ReimprCupomKorvo_Inicializa";
    int32_t rc = ZV_OK;
    for (int tentativa = 1; tentativa <= kTentativas; ++tentativa) {
        char mensagem[kMensagem] = "";
        // Each try overwrites g_store; a failed open leaves it null.
        rc = BK_ReimprAbre(g_cod_if, &g_store, mensagem, sizeof mensagem);
        if (rc == ZV_OK) break;
        if (rc == ZV_ENODATA) {
            registra(kFuncao, __LINE__, "Reimpressao desabilitada");
            break;
        }
        registra(kFuncao, __LINE__, mensagem);
        // The range's upper bound is excluded, which gives 15 to 64 ms. No pause follows the last
        // try.
        if (tentativa < kTentativas) ZV_Sleep(static_cast<int32_t>(ZV_RandomRange(gerador, 15, 65)));
    }
    return rc;
}

}  // namespace

// Double-checked creation. The lock-free load skips the lock once the mutex exists, and the second
// load under g_criacao lets only one racing thread create it. If creation fails, the flag stays 0,
// so a later call tries again.
int32_t VerificaCriaMutex() {
    if (ZV_AtomicLoad(&g_mutex_criado) != 0) return ZV_OK;
    ZV_MutexHold criacao(&g_criacao);
    if (ZV_AtomicLoad(&g_mutex_criado) != 0) return ZV_OK;
    const int32_t rc = ZV_MutexCreate(&g_mutex, 0);
    if (rc != ZV_OK) {
        registra("VerificaCriaMutex", __LINE__, "Erro ao criar mutex");
        return rc;
    }
    ZV_AtomicStore(&g_mutex_criado, 1);
    return ZV_OK;
}

int32_t ReimprCupomKorvo_Inicializa(int32_t cod_if, const char* pula_linha) {
    // A repeat call returns 1 without touching cod_if or the separator.
    if (ZV_AtomicLoad(&g_inicializado) != 0) return 1;

    ZV_RANDOM gerador;
    ZV_RandomSeed(&gerador, ZV_RandomEntropySeed());
    // The generator is used only for the pauses between open tries.
    ZV_RandomAdvanceMix(&gerador, static_cast<uint64_t>(static_cast<int64_t>(cod_if)));

    g_cod_if = cod_if;
    ZV_StrCopy(g_pula_linha, sizeof g_pula_linha, pula_linha);

    int32_t rc = VerificaCriaMutex();
    if (rc == ZV_OK) rc = abre_com_tentativas(&gerador);
    // A disabled store returns 0 without setting g_reabrir, so added receipts do not try to reopen
    // it; g_store stays null.
    if (rc == ZV_ENODATA) return 0;
    // This path also catches a failed mutex creation, which leaves the reopen to the add path.
    if (rc != ZV_OK) {
        ZV_AtomicStore(&g_reabrir, 1);
        avisa("ReimprCupomKorvo_Inicializa", __LINE__,
              "Nao conseguiu abrir arquivos de controle de reimpressao");
        return 0;
    }
    // Mode 0 drops the CodIf filter from the store's queries.
    if (g_cod_if == REIMPR_CODIF_GERAL) BK_ReimprModo(0, g_store);
    // Set only on success, so a failed startup can be called again.
    ZV_AtomicStore(&g_inicializado, 1);
    return 1;
}

void ReimprCupomKorvo_AdicionaCupom(const char* cupom_estab, const char* rodape_estab,
                                    const char* cupom_cliente, const char* rodape_cliente,
                                    const char* empresa, const char* pdv, const char* produto,
                                    const char* nsu_host, const char* cartao, int64_t valor,
                                    const char* data, const char* hora, const char* extra,
                                    int32_t cod_trn) {
    static constexpr const char* kFuncao = "ReimprCupomKorvo_AdicionaCupom";
    // The date is converted once, before any return, and is used only by the insert.
    const std::array<char, 9> aaaammdd = data_completa(data);

    if (ZV_AtomicLoad(&g_reabrir) != 0) {
        if (VerificaCriaMutex() != ZV_OK) {
            cupom_perdido(__LINE__, empresa, nsu_host, "Erro ao criar mutex");
            return;
        }
        bool reaberto = false;
        char mensagem[kMensagem] = "";
        {
            ZV_MutexHold trava(g_mutex);
            // Checked again under the lock because another thread may have reopened the store
            // while this one waited.
            if (ZV_AtomicLoad(&g_reabrir) == 0) {
                reaberto = true;  // another thread reopened it meanwhile
            } else {
                // BK_ReimprAbre nulls g_store first, so a failed reopen leaves g_store null.
                if (BK_ReimprAbre(g_cod_if, &g_store, mensagem, sizeof mensagem) != ZV_OK) {
                    registra(kFuncao, __LINE__, mensagem);
                } else {
                    ZV_AtomicStore(&g_reabrir, 0);
                    avisa(kFuncao, __LINE__, "Conseguiu abrir arquivos de controle de reimpressao");
                    reaberto = true;
                }
            }
        }
        // The receipt is reported lost with the open's message.
        if (!reaberto) {
            cupom_perdido(__LINE__, empresa, nsu_host, mensagem);
            return;
        }
    }

    char erro[kErroGrava] = "";
    // Stored with Ativo 0, so reprint refuses the row until AtivaLinha marks it. BK_ReimprGrava
    // returns 0 only on a failed commit or when both receipts are null; an invalid store returns
    // 1, so no loss is reported for it.
    if (BK_ReimprGrava(cupom_estab, rodape_estab, cupom_cliente, rodape_cliente, g_pula_linha,
                       empresa, pdv, produto, nsu_host, cartao, valor, aaaammdd.data(), hora,
                       extra, 0, cod_trn, g_store, erro, sizeof erro) == 0) {
        registra(kFuncao, __LINE__, erro);
        cupom_perdido(__LINE__, empresa, nsu_host, erro);
    }
}

void ReimprCupomKorvo_AdicionaCupomSemRodape(const char* cupom_estab, const char* cupom_cliente,
                                             const char* empresa, const char* pdv,
                                             const char* produto, const char* nsu_host,
                                             const char* cartao, int64_t valor, const char* data,
                                             const char* hora, const char* extra,
                                             int32_t cod_trn) {
    // Null footers are stored as empty texts.
    ReimprCupomKorvo_AdicionaCupom(cupom_estab, nullptr, cupom_cliente, nullptr, empresa, pdv,
                                   produto, nsu_host, cartao, valor, data, hora, extra, cod_trn);
}

void AtivaDesativaLinha(const char* nsu_host, const char* data, const char* empresa,
                        int32_t ativo) {
    if (g_store == nullptr) return;
    const std::array<char, 9> aaaammdd = data_completa(data);
    // An UPDATE that matches no row still completes, so the trace appears only when the commit
    // fails or the store is not valid.
    if (BK_ReimprAtualiza(nsu_host, aaaammdd.data(), empresa, ativo, g_store) == 1) return;
    GravaTraceFmt(kModulo, "AtivaDesativaLinha", kFonte, __LINE__, 0,
                  "Linha nao ativa [%s][%s][%s] %s %d", nsu_host, aaaammdd.data(), empresa, kFonte,
                  317);
}

void ReimprCupomKorvo_AtivaLinha(const char* nsu_host, const char* data, const char* empresa) {
    AtivaDesativaLinha(nsu_host, data, empresa, 1);
}

void ReimprCupomKorvo_DesativaLinha(const char* nsu_host, const char* data, const char* empresa) {
    AtivaDesativaLinha(nsu_host, data, empresa, 0);
}

BK_REIMPR_CONSULTA* ReimprCupomKorvo_Consulta(const char* nsu_host, const char* data,
                                              const char* empresa) {
    ReimprCupomKorvo_FechaConsulta();
    // The result is null for an invalid store, a null NSU, or an NSU longer than
    // BK_REIMPR_NSU_MAXIMO.
    g_consulta = BK_ReimprConsulta(nsu_host, data, empresa, g_store);
    return g_consulta;
}

int32_t ReimprCupomKorvo_Quantidade() {
    // The count includes rows whose NSU only ends with the one asked for; BK_ReimprProximo skips
    // those rows unless lengths match or they are equal without leading zeros.
    return g_consulta != nullptr ? BK_ReimprQuantidade(g_consulta) : 0;
}

void ReimprCupomKorvo_FechaConsulta() {
    // Passing the address lets the store null g_consulta.
    if (g_consulta != nullptr) BK_ReimprFechaConsulta(&g_consulta);
}

int32_t MontaCupomReimpressao(char* cartao, char* produto, int64_t* valor, char* hora,
                              char* cod_if, char* pdv, char** extra, uint8_t* bloco,
                              size_t tamanho_bloco, int32_t* tamanho, const char* terminal,
                              int32_t lados, int32_t tagged) {
    // The outputs are cleared first, so every early return leaves tamanho at 0 and extra at null.
    if (tamanho != nullptr) *tamanho = 0;
    if (extra != nullptr) *extra = nullptr;
    if (g_consulta == nullptr || bloco == nullptr) return 0;
    const int32_t largura = largura_terminal(terminal);

    TextosLinha linha;
    Texto texto_extra;
    char pula_linha[BK_REIMPR_TAM_PULA_LINHA] = "";
    int32_t ativo = 0;
    uint8_t flag = 0;
    // The four texts go into linha, which frees them on every return. The extra text is copied
    // only when the caller asked for it.
    if (BK_ReimprProximo(&linha.cupom_estab, &linha.rodape_estab, &linha.cupom_cliente,
                         &linha.rodape_cliente, extra != nullptr ? &texto_extra.p : nullptr, hora,
                         valor, produto, cartao, pdv, pula_linha, cod_if, &ativo, g_consulta,
                         &flag) == 0)
        return 0;
    // A row never activated, or later deactivated, gives 0, the same as no row.
    if (ativo == 0) return 0;

    Texto cupom_estab(InsereFaixaReimpressao(linha.cupom_estab, pula_linha, largura, tagged));
    Texto rodape_estab(InsereFaixaReimpressao(linha.rodape_estab, pula_linha, largura, tagged));
    Texto cupom_cliente(InsereFaixaReimpressao(linha.cupom_cliente, pula_linha, largura, tagged));
    Texto rodape_cliente(InsereFaixaReimpressao(linha.rodape_cliente, pula_linha, largura, tagged));
    // A null here means a null text or a failed allocation in InsereFaixaReimpressao.
    if (cupom_estab.p == nullptr || rodape_estab.p == nullptr || cupom_cliente.p == nullptr ||
        rodape_cliente.p == nullptr)
        return -1;

    // Bit 1 selects the establishment copy and bit 2 the customer copy.
    const bool com_estab = (lados & 1) != 0;
    const bool com_cliente = (lados & 2) != 0;
    const size_t tam_cupom_estab = com_estab ? cupom_estab.size() : 0;
    const size_t tam_rodape_estab = com_estab ? rodape_estab.size() : 0;
    const size_t tam_cupom_cliente = com_cliente ? cupom_cliente.size() : 0;
    const size_t tam_rodape_cliente = com_cliente ? rodape_cliente.size() : 0;
    const bool estab = tam_cupom_estab + tam_rodape_estab > 0;
    const bool cliente = tam_cupom_cliente + tam_rodape_cliente > 0;
    // A lados outside 1 to 3 yields no block. With lados 3 and only the customer texts non-empty,
    // the block holds the customer copy alone.
    const bool ha_bloco = (lados == 1 && estab) || (lados == 2 && cliente) ||
                          (lados == 3 && (estab || cliente));
    if (!ha_bloco) return 0;

    size_t comprimento = 0;
    if (tagged != 0) {
        // Layout: customer receipt, customer footer, the separator bytes \x01 and '/',
        // establishment receipt, establishment footer, with no terminator. For example, 100 + 20 +
        // 2 + 80 + 0 = 202 bytes needs tamanho_bloco of at least 202.
        comprimento = tam_cupom_cliente + tam_rodape_cliente + 2 + tam_cupom_estab + tam_rodape_estab;
        if (comprimento > tamanho_bloco || comprimento > INT32_MAX) return -1;
        uint8_t* p = bloco;
        auto poe = [&p](const char* texto, size_t n) {
            std::memcpy(p, texto, n);
            p += n;
        };
        poe(cupom_cliente.p, tam_cupom_cliente);
        poe(rodape_cliente.p, tam_rodape_cliente);
        poe("\x01/", 2);
        poe(cupom_estab.p, tam_cupom_estab);
        poe(rodape_estab.p, tam_rodape_estab);
    } else {
        // Clamps each length to the int32_t that MontaBlocoCupomLimite takes.
        const auto n = [](size_t tamanho_texto) {
            return tamanho_texto > INT32_MAX ? INT32_MAX : static_cast<int32_t>(tamanho_texto);
        };
        comprimento = static_cast<size_t>(MontaBlocoCupomLimite(
            bloco, tamanho_bloco, 0, cliente ? 1 : 0, cliente ? cupom_cliente.p : nullptr,
            n(tam_cupom_cliente), cliente ? rodape_cliente.p : nullptr, n(tam_rodape_cliente),
            estab ? 1 : 0, estab ? cupom_estab.p : nullptr, n(tam_cupom_estab),
            estab ? rodape_estab.p : nullptr, n(tam_rodape_estab), 0, nullptr, 0, nullptr, 0));
        // A zero length from the builder is taken as failure.
        if (comprimento == 0) return -1;
    }
    if (tamanho != nullptr) *tamanho = static_cast<int32_t>(comprimento);
    // The extra text passes to the caller only on success; on any other return Texto frees it.
    if (extra != nullptr) {
        *extra = texto_extra.p;
        texto_extra.p = nullptr;
    }
    return 1;
}

int32_t ReimprCupomKorvo_MontaCupomEstab(char* cartao, char* produto, int64_t* valor,
                                         char* hora, char* cod_if, char* pdv, char** extra,
                                         uint8_t* bloco, size_t tamanho_bloco, int32_t* tamanho,
                                         const char* terminal) {
    // Walks the open query one row at a time: establishment copy only, untagged.
    return MontaCupomReimpressao(cartao, produto, valor, hora, cod_if, pdv, extra, bloco,
                                 tamanho_bloco, tamanho, terminal, 1, 0);
}

int32_t ReimprCupomKorvo_Reimprime(uint8_t* bloco, size_t tamanho_bloco, int32_t* tamanho,
                                   const char* nsu_host, const char* data, const char* empresa,
                                   int32_t lados, const char* terminal, int32_t tagged) {
    if (g_store == nullptr || bloco == nullptr) return 0;
    // With REIMPR_CODIF_GERAL this process refuses reprints with -1.
    if (g_cod_if == REIMPR_CODIF_GERAL) return -1;
    // Mode 1 makes the query filter by this process's CodIf, which undoes the mode 0 that startup
    // sets for REIMPR_CODIF_GERAL.
    BK_ReimprModo(1, g_store);
    ReimprCupomKorvo_Consulta(nsu_host, data, empresa);
    int32_t resultado = 0;
    // A block is built only when exactly one row matches; none or several gives 0.
    if (ReimprCupomKorvo_Quantidade() == 1)
        resultado = MontaCupomReimpressao(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, bloco, tamanho_bloco, tamanho, terminal, lados,
                                          tagged);
    // The shared g_consulta is closed, and that includes any query the caller opened through
    // Consulta.
    ReimprCupomKorvo_FechaConsulta();
    return resultado;
}

void ReimprCupomKorvo_Expurga() {
    // Only the process started with REIMPR_CODIF_GERAL purges old rows.
    if (g_cod_if == REIMPR_CODIF_GERAL && g_store != nullptr) BK_ReimprExpurga(g_store);
}

void ReimprCupomKorvo_Finaliza() {
    ReimprCupomKorvo_FechaConsulta();
    BK_ReimprFecha(&g_store);
    // The flags are cleared so a later startup runs again. g_cod_if and the separator keep their
    // values until then.
    if (ZV_AtomicLoad(&g_mutex_criado) != 0) ZV_MutexDestroy(&g_mutex);
    ZV_AtomicStore(&g_mutex_criado, 0);
    ZV_AtomicStore(&g_inicializado, 0);
    ZV_AtomicStore(&g_reabrir, 0);
}

void MontaFaixaReimpressao(int32_t largura, char* buffer, size_t tamanho, int32_t tagged) {
    if (buffer == nullptr || tamanho == 0) return;
    constexpr std::string_view kPalavra = "REIMPRESSAO";
    // Two bytes are kept for the line feed and the terminator. Width 40 gives 14 dashes, the word,
    // then 15 dashes to reach 40. A width under 11 gives the whole word alone.
    const size_t maximo = tamanho >= 2 ? tamanho - 2 : 0;
    size_t n = largura > 0 ? static_cast<size_t>(largura) : 0;
    if (n > maximo) n = maximo;
    std::string faixa;
    if (n >= kPalavra.size()) faixa.assign((n - kPalavra.size()) / 2, '-');
    faixa += kPalavra;
    if (faixa.size() < n) faixa.append(n - faixa.size(), '-');
    if (tagged == 0) faixa += '\n';
    ZV_StrCopy(buffer, tamanho, faixa.c_str());
}

char* InsereFaixaReimpressao(const char* texto, const char* pula_linha, int32_t largura,
                             int32_t tagged) {
    if (texto == nullptr) return nullptr;
    char faixa[kFaixa];
    MontaFaixaReimpressao(largura, faixa, sizeof faixa, tagged);
    try {
        std::string out;
        auto escreve = [&out, tagged](std::string_view linha) {
            if (tagged != 0) {
                acrescenta_linha_i(out, linha);
            } else {
                out += linha;
                out += '\n';
            }
        };
        std::string_view resto = texto;
        const std::string_view quebra = pula_linha != nullptr ? pula_linha : "";
        // An empty separator skips the loop, so the text is kept as one part.
        for (size_t numero = 0; !quebra.empty(); ++numero) {
            const size_t fim = resto.find(quebra);
            if (fim == std::string_view::npos) break;
            // With separator "|", the text "a|b|c|d" gets the banner before "c". The part after
            // the last separator never gets one.
            if (leva_faixa(numero)) {
                if (tagged != 0)
                    acrescenta_linha_i(out, faixa);
                else
                    out += faixa;  // already ends with its line feed
            }
            escreve(resto.substr(0, fim));
            resto.remove_prefix(fim + quebra.size());
        }
        // In tagged output an empty remainder adds nothing; untagged output appends it with no
        // line feed.
        if (tagged != 0) {
            if (!resto.empty()) acrescenta_linha_i(out, resto);
        } else {
            out += resto;
        }
        // The copy comes from ZV_StrDup and is freed with ZV_MemFree, as Texto does.
        return ZV_StrDup(out.c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Each pair of hex digits becomes one byte, written from the end of out backwards. "12AB" gives
// out[0] = 0xAB and out[1] = 0x12. Only uppercase A to F count as letters; any other character
// gives its low four bits. An odd last digit is ignored.
void HexParaBinInvertido(const char* texto, int32_t digitos, uint8_t* out) {
    auto nibble = [](char c) -> uint8_t {
        if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
        return static_cast<uint8_t>(c & 0x0F);
    };
    const int32_t bytes = digitos / 2;
    for (int32_t i = 0; i < bytes; ++i)
        out[bytes - 1 - i] =
            static_cast<uint8_t>(nibble(texto[2 * i]) << 4 | nibble(texto[2 * i + 1]));
}

void DecodificaCamposHex(const char* texto, char* out1, char* out2, char* out3) {
    uint8_t bytes[4];
    HexParaBinInvertido(texto, 8, bytes);
    // Because the bytes were reversed, this rebuilds the 8 digits read as one hex number:
    // "00001000" gives 0x1000.
    const uint32_t valor = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 |
                           static_cast<uint32_t>(bytes[3]) << 24;
    struct Campo {
        char* out;
        unsigned long valor;
    };
    // The three fields are bits 25 to 29, 18 to 24 and 8 to 15. Each is written in decimal into a
    // 4-byte output, and the largest value, 255, fits.
    for (const Campo& c : {Campo{out1, (valor >> 25) & 0x1F}, Campo{out2, (valor >> 18) & 0x7F},
                           Campo{out3, (valor >> 8) & 0xFF}})
        if (c.out != nullptr) std::snprintf(c.out, 4, "%lu", c.valor);
}
