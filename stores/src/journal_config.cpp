// Transaction journal: definition and configuration.
#include "stores/journal_config.h"

#include <cstdarg>
#include <cstring>

#include "framework/file_pool.h"
#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/registry.h"
#include "framework/timed_store.h"
#include "journal_internal.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

constexpr char kConflog[] = "/korvo/./config/conflog.ini";
constexpr char kPastaPadrao[] = "/korvo/./log";
// The five low flag bits; a flags value with any other bit set makes IdentificaLogPreferida fail
// with ZV_EINVAL.
constexpr uint32_t kFlagsValidos = 0x1F;
// Used as OffsetNsu only when HabilitaOffsetNsu is on and the OffsetNsu key itself is absent.
constexpr int32_t kOffsetNsuPadrao = 15000;

// Process-wide state: DefineLog fills g_config, and the rest of the journal reads it through
// zv_log_config or ObtemConfiguracaoLog.
ConfiguracaoLog g_config{};
CachesLog g_caches{};
// Only the first DefineLog fills the size table; later calls empty the caches instead.
bool g_tabela_preenchida = false;

int32_t sem_complementar(const void*) { return 0; }

// Record sizes of the switch's modules, used when a file's header does not give them.
void preenche_tabela_tamanhos(TamanhoRegistroRede* tabela) {
    struct Linha {
        int32_t rede, principal, complementar;
    };
    static constexpr Linha kLinhas[] = {
        {4, 214, 2314},  {5, 214, 324},   {21, 214, 535},  {171, 214, 2250}, {181, 214, 336},
        {194, 335, 111}, {206, 214, 141}, {207, 214, 336}, {229, 214, 485},  {265, 565, 41},
        {271, 214, 203}, {296, 214, 135}, {302, 214, 214}, {303, 214, 485},  {309, 214, 150},
    };
    // Every network up to LOG_REDE_MAXIMA starts at {0, 0}, which tamanho_tabela reads as no entry
    // and answers with the module's own sizes; tabela must hold LOG_REDE_MAXIMA + 1 entries.
    for (int32_t rede = 0; rede <= LOG_REDE_MAXIMA; ++rede) tabela[rede] = {0, 0};
    for (const Linha& linha : kLinhas) tabela[linha.rede] = {linha.principal, linha.complementar};
}

// A key field is used only when its length lies in [minimo, maximo], its offset is not negative
// and it ends within the main record; otherwise it is switched off ({0, 0}).
CampoChaveLog ValidaCampoChave(CampoChaveLog campo, int32_t minimo, int32_t maximo,
                               int32_t tam_registro) {
    // The sum is taken in 64 bits so a huge offset cannot wrap. With tam_registro 214, offset 206
    // and length 8 end at 214 and pass, while offset 207 ends at 215 and the field becomes {0, 0}.
    const bool valido = campo.tamanho >= minimo && campo.tamanho <= maximo && campo.offset >= 0 &&
                        static_cast<int64_t>(campo.offset) + campo.tamanho <= tam_registro;
    return valido ? campo : CampoChaveLog{0, 0};
}

CampoChaveLog corta_embaralha(int32_t offset, int32_t tamanho) {
    return {offset, tamanho > LOG_TAM_EMBARALHA_MAXIMO ? LOG_TAM_EMBARALHA_MAXIMO : tamanho};
}

bool tres_caracteres(const char* texto) {
    // Reads at most four bytes, so both "ab" and "abcd" fail.
    return texto != nullptr && ZV_StrLenN(texto, 4) == 3;
}

int32_t le_conflog(const char* secao, const char* chave, int32_t padrao) {
    return ZV_InifileGetInt(secao, chave, padrao, zv_log_conflog());
}

// Creates the caches once: the file-definition registry, the establishment registry and the
// store of recent warnings. A failure leaves what was made for the next call to complete.
int32_t cria_caches() {
    int32_t result = ZV_OK;
    if (g_caches.arquivos == nullptr)
        result = ZV_RegistryCreate(&g_caches.arquivos, sizeof(EntradaArquivoLog), nullptr);
    if (result == ZV_OK && g_caches.estabelecimentos == nullptr)
        result = ZV_RegistryCreate(&g_caches.estabelecimentos, sizeof(EntradaEstabelecimentoLog),
                                   nullptr);
    if (result == ZV_OK && g_caches.avisos == nullptr)
        result = ZV_TimedStoreCreate(&g_caches.avisos);
    return result;
}

}  // namespace

const char* zv_log_conflog() { return BK_KorvoPath(kConflog); }

ConfiguracaoLog& zv_log_config() { return g_config; }

CachesLog& zv_log_caches() { return g_caches; }

const ConfiguracaoLog* ObtemConfiguracaoLog() { return &g_config; }

namespace {

// The formatted text in the message file with the journal's context, and in the system log too
// when asked (an alert: said each time, since each tells a change of the file's state). An
// ordinary message comes once per record written or read (a file whose header cannot be
// handled fails every transaction): it goes through the summary of repeated errors.
void escreve_mensagem(bool sistema, const char* function, const char* file, int32_t line,
                      const char* format, va_list arguments) {
    TextoMensagem texto;
    ZV_StrVPrintf(texto.text, sizeof(texto.text), format, arguments);
    if (sistema) {
        EscreveMensagem(kContextoJournal, function, file, line, texto.text);
        RegistraSistema(texto.text);
        return;
    }
    OrigemMensagem origem;
    EscreveMensagemResumida(MontaOrigemMensagem(&origem, kContextoJournal, function, file, line),
                            texto.text);
}

}  // namespace

void zv_log_mensagem(const char* function, const char* file, int32_t line, const char* format,
                     ...) {
    va_list arguments;
    // The va_list is handed on once and ended here, after escreve_mensagem has used it.
    va_start(arguments, format);
    escreve_mensagem(false, function, file, line, format, arguments);
    va_end(arguments);
}

void zv_log_alerta(const char* function, const char* file, int32_t line, const char* format,
                   ...) {
    va_list arguments;
    va_start(arguments, format);
    escreve_mensagem(true, function, file, line, format, arguments);
    va_end(arguments);
}

void zv_log_pausa(int32_t intervalo_ms) {
    // A zero or negative interval does not sleep at all.
    if (intervalo_ms > 0) ZV_Sleep(static_cast<uint32_t>(intervalo_ms));
}

int32_t IdentificaLogPreferida(int32_t rede, uint32_t flags, int32_t* tipo) {
    JournalTraceScope scope("IdentificaLogPreferida");
    if (tipo == nullptr) return ZV_EINVAL;
    // Explicit flags win over conflog.ini: LOG_POR_EMPRESA | LOG_EXTENSAO_REDE gives type 3,
    // LOG_POR_EMPRESA alone gives 1, and any other valid bits without LOG_MODO_500K give 2.
    if (flags != 0) {
        if ((flags & ~kFlagsValidos) != 0) {
            ZV_LOG_MENSAGEM("Flags invalidas para tipo de Log. Encontrou 0x%08x", flags);
            return ZV_EINVAL;
        }
        // LOG_MODO_500K beats every other bit and gives type 5.
        if (flags & LOG_MODO_500K) *tipo = 5;
        else if ((flags & LOG_POR_EMPRESA) && (flags & LOG_EXTENSAO_REDE)) *tipo = 3;
        else if (flags & LOG_POR_EMPRESA) *tipo = 1;
        else *tipo = 2;
        return ZV_OK;
    }
    char secao[16];
    // For network 4 this is LogRede_004; the 16 bytes hold the eight letters, three digits and the
    // NUL.
    ZV_StrPrintf(secao, sizeof(secao), "LogRede_%03d", rede);
    int32_t valor = le_conflog(secao, "TipoLog", -1);
    // An absent or negative per-network value falls back to [Log] TipoLog, whose own default of 1
    // maps to type 0.
    if (valor < 0) valor = le_conflog("Log", "TipoLog", 1);
    // The file's numbers are not the type numbers: 3 gives 1 and 4 gives 3; only 2 and 5 keep
    // their value.
    switch (valor) {
        case 2: *tipo = 2; break;
        case 3: *tipo = 1; break;
        case 4: *tipo = 3; break;
        case 5: *tipo = 5; break;
        default: *tipo = 0; break;
    }
    return ZV_OK;
}

uint32_t LeFlagsLogFlex() {
    uint32_t flags = static_cast<uint32_t>(g_config.tipo_log);
    // HabilitaModo500K 1 adds LOG_MODO_500K, 2 adds it together with LOG_500K_DIA_PAR, and its
    // default is what DefineModo500KPadrao set; HabilitaModoTronco is on unless the key is set to
    // something other than 1.
    const int32_t modo_500k = le_conflog("LogFlex", "HabilitaModo500K", g_config.modo_500k_padrao);
    const int32_t tronco = le_conflog("LogFlex", "HabilitaModoTronco", 1);
    const int32_t modo_1m = le_conflog("LogFlex", "HabilitaModo1M", 0);
    const int32_t skip = le_conflog("LogFlex", "HabilitaSkipCronico", 0);
    if (modo_500k == 1) flags |= LOG_MODO_500K;
    else if (modo_500k == 2) flags |= LOG_MODO_500K | LOG_500K_DIA_PAR;
    if (modo_1m == 1) flags |= LOG_MODO_1M;
    if (tronco == 1) flags |= LOG_MODO_TRONCO;
    if (skip == 1) flags |= LOG_SKIP_CRONICO;
    return flags;
}

int32_t DefineModo500KPadrao(int32_t modo) {
    // Only 0, 1 and 2 are accepted, the values LeFlagsLogFlex tells apart for HabilitaModo500K.
    if (modo < 0 || modo > 2) return ZV_EINVAL;
    g_config.modo_500k_padrao = modo;
    return ZV_OK;
}

// The layout bits come from the configured type alone: the conflog.ini keys LeFlagsLogFlex adds
// set only the NSU modes.
int32_t VerificaLogPorEmpresa() { return (g_config.tipo_log & LOG_POR_EMPRESA) ? 1 : 0; }
int32_t VerificaLogExtensaoRede() { return (g_config.tipo_log & LOG_EXTENSAO_REDE) ? 1 : 0; }
int32_t VerificaLogPorEstabelecimento() {
    return (g_config.tipo_log & LOG_POR_ESTABELECIMENTO) ? 1 : 0;
}

int32_t DefineLog(const DefinicaoLog* definicao, int32_t tamanho) {
    JournalTraceScope scope("DefineLog");
    // tamanho must equal this build's sizeof(DefinicaoLog), and the extension must be exactly
    // three characters.
    if (definicao == nullptr || tamanho != static_cast<int32_t>(sizeof(DefinicaoLog)) ||
        !tres_caracteres(definicao->extensao) || definicao->tam_registro <= 0 ||
        definicao->rede > LOG_REDE_MAXIMA) {
        return ZV_EINVAL;
    }
    ConfiguracaoLog& c = g_config;
    // From here on, everything is written straight into g_config, so a failure further down
    // returns with the fields set so far already changed.
    c.embaralha = corta_embaralha(definicao->offset_embaralha, definicao->tam_embaralha);
    c.embaralha_compl =
        corta_embaralha(definicao->offset_embaralha_compl, definicao->tam_embaralha_compl);
    // Any positive value switches the comparison on.
    c.compara_gravado = le_conflog("Geral", "ComparaRegistroGravado", 0) > 0 ? 1 : 0;
    ZV_InifileGetString("Log", "PathLogsKorvo", BK_KorvoPath(kPastaPadrao), c.pasta,
                        sizeof(c.pasta), zv_log_conflog());
    // With HabilitaOffsetNsu on and no other keys, offset_nsu is 15000, offset_nsu_500k is 0 and
    // the offset counts as enabled; negative values become 0, and both at 0 leave it disabled.
    if (le_conflog("Log", "HabilitaOffsetNsu", 0) != 0) {
        const int32_t normal = le_conflog("Log", "OffsetNsu", kOffsetNsuPadrao);
        const int32_t offset_500k = le_conflog("Log", "OffsetNsu500K", 0);
        c.offset_nsu = normal > 0 ? static_cast<uint32_t>(normal) : 0;
        c.offset_nsu_500k = offset_500k > 0 ? static_cast<uint32_t>(offset_500k) : 0;
        c.offset_nsu_habilitado = (c.offset_nsu != 0 || c.offset_nsu_500k != 0) ? 1 : 0;
    } else {
        c.offset_nsu = 0;
        c.offset_nsu_500k = 0;
        c.offset_nsu_habilitado = 0;
    }
    c.rede = definicao->rede;
    int32_t result = IdentificaLogPreferida(definicao->rede, definicao->flags, &c.tipo_log);
    if (result != ZV_OK) return result;
    ZV_StrCopy(c.extensao, sizeof(c.extensao), definicao->extensao);
    c.tam_registro = definicao->tam_registro;
    const int32_t tam = definicao->tam_registro;
    // Accepted lengths are 8 to 9 bytes for the company and undo keys, 1 to 2 for the network, 6
    // to 33 for cancel and exactly 1 for the undo type; a field outside its range or past the
    // record is switched off, not rejected.
    c.chave_empresa = ValidaCampoChave(definicao->chave_empresa, 8, 9, tam);
    c.chave_rede = ValidaCampoChave(definicao->chave_rede, 1, 2, tam);
    c.chave_desfaz = ValidaCampoChave(definicao->chave_desfaz, 8, 9, tam);
    c.chave_cancel = ValidaCampoChave(definicao->chave_cancel, 6, 33, tam);
    c.chave_tipo_desfaz = ValidaCampoChave(definicao->chave_tipo_desfaz, 1, 1, tam);

    if (definicao->extensao_compl != nullptr) {
        // The index offset must leave four bytes inside the main record: with tam 214, the largest
        // allowed offset is 210.
        if (!tres_caracteres(definicao->extensao_compl) || definicao->tam_registro_compl <= 0 ||
            definicao->offset_indice_compl < 0 || definicao->offset_indice_compl > tam - 4 ||
            definicao->tem_compl == nullptr) {
            return ZV_EINVAL;
        }
        // In both branches the complementary extension is the network number in three digits
        // (network 4 gives "004"); extensao_compl is only checked, never copied.
        ZV_StrPrintf(c.extensao_compl, sizeof(c.extensao_compl), "%03d", definicao->rede);
        c.tam_registro_compl = definicao->tam_registro_compl;
        c.offset_indice_compl = definicao->offset_indice_compl;
        c.tem_compl = definicao->tem_compl;
        // A single export piece covers the whole complementary record.
        c.exportacao_offset[0] = 0;
        c.exportacao_tamanho[0] = definicao->tam_registro_compl;
        c.pedacos_exportacao = 1;
    } else {
        ZV_StrPrintf(c.extensao_compl, sizeof(c.extensao_compl), "%03d", definicao->rede);
        c.tam_registro_compl = 0;
        c.offset_indice_compl = 0;
        c.tem_compl = sem_complementar;
    }

    // On a repeated DefineLog, both registries are expired and the remembered pair sizes are
    // forgotten, so pairs chosen under the old definition are worked out again.
    if (!g_tabela_preenchida) {
        preenche_tabela_tamanhos(c.tamanhos);
        g_tabela_preenchida = true;
    } else {
        if (g_caches.arquivos != nullptr) ZV_RegistryExpire(&g_caches.arquivos, 0);
        if (g_caches.estabelecimentos != nullptr) ZV_RegistryExpire(&g_caches.estabelecimentos, 0);
        zv_log_esquece_tamanhos();
    }
    // The first call makes the caches here; later calls find them already made and make nothing.
    result = cria_caches();
    if (result != ZV_OK) return result;
    result = ZV_FilePoolStart(0);
    if (result != ZV_OK) return result;
    zv_log_ouve_pool();
    // Lowered last, so the "dat" comparisons and the lower-cased cache keys in journal_files.cpp
    // see lower-case text whatever case the caller used.
    ZV_StrLower(c.pasta);
    ZV_StrLower(c.extensao);
    ZV_StrLower(c.extensao_compl);
    return ZV_OK;
}
