// Transaction journal: storing, reading back and rewriting one transaction.
#include "stores/journal_record.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "framework/file_pool.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/registry.h"
#include "framework/strutil.h"
#include "journal_internal.h"
#include "runtime/byteorder.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/fsidentity.h"
#include "runtime/hexconv.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "stores/journal_config.h"
#include "stores/journal_files.h"
#include "stores/journal_io.h"
#include "stores/journal_nsu.h"
#include "stores/mirror_log.h"

namespace {

constexpr int32_t kTamEmpresa = 8;
constexpr int32_t kTamEstabelecimento = 15;
constexpr int32_t kTamNsu = 6;
// The product root, whose owner (the service) a reader of root acts as.
constexpr char kRaizProduto[] = "/korvo/.";
constexpr uint32_t kBase36 = 36;
constexpr uint32_t kNsuMaximo = 999999;

enum : uint16_t { kEspelhoInsere = 0, kEspelhoGrava = 1 };

// ---- Context buffers ----------------------------------------------------------------------

// A record buffer of at least tamanho bytes, all zero: the one given when it is large enough
// (wiped), else a new one (the old one released). NULL when no memory.
uint8_t* buffer_zerado(uint8_t* atual, uint32_t tamanho) {
    if (atual != nullptr && ZV_MemSize(atual) >= tamanho && tamanho > 0) {
        std::memset(atual, 0, ZV_MemSize(atual));
        return atual;
    }
    ZV_MemFree(atual);
    return static_cast<uint8_t*>(ZV_MemMalloc(tamanho));
}

uint32_t tamanho_modulo() { return static_cast<uint32_t>(std::max(zv_log_config().tam_registro, 0)); }
uint32_t tamanho_compl_modulo() {
    return static_cast<uint32_t>(std::max(zv_log_config().tam_registro_compl, 0));
}

// A context (with its record buffers) a thread keeps when its operation ends, for the thread's
// next operation: a context given back is wiped as a freed one would be, and a context taken
// again has its fields cleared and its buffers zeroed like a new one.
struct ContextoGuardado {
    ContextoLog* contexto = nullptr;
    ~ContextoGuardado() {
        if (contexto == nullptr) return;
        ZV_MemFree(contexto->registro);
        ZV_MemFree(contexto->registro_compl);
        ZV_MemFree(contexto);
    }
};
thread_local ContextoGuardado t_guardado;

// Clears the fields of a context with closed files, keeping its buffers.
void limpa_contexto(ContextoLog* ctx) {
    uint8_t* registro = ctx->registro;
    uint8_t* registro_compl = ctx->registro_compl;
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->registro = registro;
    ctx->registro_compl = registro_compl;
}

// Closes the files of a context and frees it when the operation's scope ends.
struct ContextoGuard {
    ContextoLog* contexto = nullptr;
    ~ContextoGuard() { LiberaContextoLog(&contexto); }
};

// The byte offset of a record slot: slot 0 holds the file's header.
int64_t posicao(uint32_t indice, uint32_t tam_registro) {
    assert(indice > 0 && tam_registro > 0);
    return static_cast<int64_t>(indice) * tam_registro;
}

// Writes n bytes of buffer at pos of one of the context's files (GravaComRetentativa with the
// scrambled field {offset, tam}) and keeps *tamanho, the context's size of that file: grown by
// the write, or no longer certain after a failed one, so the pair's sizes are not remembered.
// A failed write past the end is undone; a written file is marked for the durable close. The
// file's entry in the table of flushes is taken before the write (PreparaEscritaLog): a file
// a flush failed on in this process and that does not pass its check again is not written.
int32_t grava_no_par(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                     ZV_POOLFILE** arquivo, int64_t* tamanho, void* buffer, uint32_t n,
                     int64_t pos, int32_t offset, int32_t tam) {
    const bool ext = arquivo == &contexto->arquivo_ext;
    int32_t conferido = 0;
    int32_t result = PreparaEscritaLog(contexto, arquivo,
                                       ext ? definicao->path_ext : definicao->path_log,
                                       ext ? definicao->tam_registro_compl
                                           : definicao->tam_registro,
                                       &conferido);
    if (result != ZV_OK) return result;
    if (conferido) {
        // The check may have cut the file: its size is asked again, and not remembered.
        contexto->tamanhos_incertos = 1;
        result = ZV_FilePoolSize(arquivo, tamanho);
        if (result != ZV_OK) return result;
    }
    result = GravaComRetentativa(arquivo, buffer, n, pos, offset, tam);
    if (result != ZV_OK) {
        contexto->tamanhos_incertos = 1;
        // A write past the end cut short (a full disk) leaves no piece of a record: the file
        // goes back to where it ended, a record's end. The cut's failure is traced by the file
        // layer; the write's failure is what the operation reports.
        if (pos >= *tamanho) ZV_FilePoolTruncate(arquivo, *tamanho);
        return result;
    }
    *tamanho = std::max<int64_t>(*tamanho, pos + n);
    contexto->escritos |= arquivo == &contexto->arquivo_ext ? LOG_ESCRITO_EXT : LOG_ESCRITO_LOG;
    if (arquivo == &contexto->arquivo_ext) {
        const bool primeira = contexto->ext_ate <= contexto->ext_de;
        contexto->ext_de = primeira ? pos : std::min<int64_t>(contexto->ext_de, pos);
        contexto->ext_ate = std::max<int64_t>(primeira ? 0 : contexto->ext_ate, pos + n);
    }
    return ZV_OK;
}

uint32_t indice_compl(const uint8_t* registro, uint32_t tamanho) {
    const ConfiguracaoLog& c = zv_log_config();
    if (c.offset_indice_compl < 0 || static_cast<uint32_t>(c.offset_indice_compl) + 4 > tamanho)
        return 0;
    uint32_t j = 0;
    ZV_GetLe32(&j, registro + c.offset_indice_compl);
    return j;
}

// Stores j as the complementary index of a main record of tamanho bytes (nothing when the
// index field does not lie inside it).
void guarda_indice_compl(uint8_t* registro, uint32_t tamanho, uint32_t j) {
    const ConfiguracaoLog& c = zv_log_config();
    if (c.offset_indice_compl >= 0 && static_cast<uint32_t>(c.offset_indice_compl) + 4 <= tamanho)
        ZV_PutLe32(registro + c.offset_indice_compl, j);
}

bool tem_complementar(const uint8_t* registro) {
    const TemComplementarLog tem = zv_log_config().tem_compl;
    return tem != nullptr && tem(registro) != 0;
}

// The record's company key field holds the context's company (strncmp over 8 bytes); true when
// the definition has no company key.
bool ConfereEmpresa(const ContextoLog* contexto, const uint8_t* registro) {
    const CampoChaveLog chave = zv_log_config().chave_empresa;
    if (chave.tamanho == 0) return true;
    return std::strncmp(reinterpret_cast<const char*>(registro + chave.offset), contexto->empresa,
                        kTamEmpresa) == 0;
}

// The record's network key field holds the module's network (its low byte, or its low 16 bits);
// true when the definition has no network key.
bool ConfereRede(const uint8_t* registro) {
    const ConfiguracaoLog& c = zv_log_config();
    if (c.chave_rede.tamanho == 1)
        return registro[c.chave_rede.offset] == static_cast<uint8_t>(c.rede);
    if (c.chave_rede.tamanho == 2) {
        uint16_t rede = 0;
        ZV_GetLe16(&rede, registro + c.chave_rede.offset);
        return rede == static_cast<uint16_t>(c.rede);
    }
    return true;
}

// ---- Field codes --------------------------------------------------------------------------

// Two decimal digits a byte, through the hex reader (the digits are hex digits too).
void CompactaDigitosLog(void* destino, const char* digitos, size_t quantidade) {
    ZV_HexToBin(destino, (quantidade + 1) / 2, digitos, quantidade, ZV_HEX_RIGHT, 0);
}

// Copies n characters of texto to destino, and a NUL when asked.
void escreve_texto(void* destino, const char* texto, size_t n, bool nul) {
    std::memcpy(destino, texto, n);
    if (nul) static_cast<char*>(destino)[n] = '\0';
}

// Two-digit fields of a broken-down time, written without printf.
char* poe_dois(char* out, int valor) { return ZV_StrPutDecimal(out, static_cast<uint32_t>(valor), 2); }

// The context's date and time as the fields take them, made once for all the fields of an
// operation.
struct TextosData {
    char mmdd[5];
    char hhmmss[7];

    explicit TextosData(const struct tm& d) {
        *poe_dois(poe_dois(mmdd, d.tm_mon + 1), d.tm_mday) = '\0';
        *poe_dois(poe_dois(poe_dois(hhmmss, d.tm_hour), d.tm_min), d.tm_sec) = '\0';
    }
};

void preenche_campo(const ContextoLog* contexto, const TextosData& textos, int32_t codigo,
                    void* destino) {
    const struct tm& d = contexto->data;
    const char* mmdd = textos.mmdd;
    const char* hhmmss = textos.hhmmss;
    char texto[16];
    switch (codigo) {
        case CAMPO_LOG_NSU:
        case CAMPO_LOG_NSU_Z:
            escreve_texto(destino, contexto->nsu, 6, codigo == CAMPO_LOG_NSU_Z);
            return;
        case CAMPO_LOG_MMDD:
        case CAMPO_LOG_MMDD_Z:
            escreve_texto(destino, mmdd, 4, codigo == CAMPO_LOG_MMDD_Z);
            return;
        case CAMPO_LOG_AAMMDD:
        case CAMPO_LOG_AAMMDD_Z:
            poe_dois(texto, (d.tm_year + 1900) % 100);
            std::memcpy(texto + 2, mmdd, 4);
            escreve_texto(destino, texto, 6, codigo == CAMPO_LOG_AAMMDD_Z);
            return;
        case CAMPO_LOG_AAAAMMDD:
        case CAMPO_LOG_AAAAMMDD_Z:
            escreve_texto(destino, contexto->data_texto, 8, codigo == CAMPO_LOG_AAAAMMDD_Z);
            return;
        case CAMPO_LOG_HHMMSS:
        case CAMPO_LOG_HHMMSS_Z:
            escreve_texto(destino, hhmmss, 6, codigo == CAMPO_LOG_HHMMSS_Z);
            return;
        case CAMPO_LOG_MMDDHHMMSS:
            std::memcpy(texto, mmdd, 4);
            std::memcpy(texto + 4, hhmmss, 6);
            escreve_texto(destino, texto, 10, false);
            return;
        case CAMPO_LOG_AAAA_Z:
            escreve_texto(destino, contexto->data_texto, 4, true);
            return;
        case CAMPO_LOG_HHMMSS_UTC:
        case CAMPO_LOG_HHMMSS_UTC_Z:
        case CAMPO_LOG_MMDDHHMMSS_UTC: {
            struct tm utc {};
            if (ZV_TimeBreakDown(&utc, BK_Time64(), ZV_TIME_UTC) == nullptr) return;
            char* fim = texto;
            if (codigo == CAMPO_LOG_MMDDHHMMSS_UTC)
                fim = poe_dois(poe_dois(fim, utc.tm_mon + 1), utc.tm_mday);
            fim = poe_dois(poe_dois(poe_dois(fim, utc.tm_hour), utc.tm_min), utc.tm_sec);
            escreve_texto(destino, texto, static_cast<size_t>(fim - texto),
                          codigo == CAMPO_LOG_HHMMSS_UTC_Z);
            return;
        }
        case CAMPO_LOG_NSU_BCD:
            CompactaDigitosLog(destino, contexto->nsu, 6);
            return;
        case CAMPO_LOG_MMDD_BCD:
            CompactaDigitosLog(destino, mmdd, 4);
            return;
        case CAMPO_LOG_HHMMSS_BCD:
            CompactaDigitosLog(destino, hhmmss, 6);
            return;
        case CAMPO_LOG_MMDDHHMMSS_BCD:
            CompactaDigitosLog(destino, mmdd, 4);
            CompactaDigitosLog(static_cast<uint8_t*>(destino) + 2, hhmmss, 6);
            return;
        case CAMPO_LOG_NSU_BASE36:
        case CAMPO_LOG_NSU_BASE36_Z:
            NsuParaBase36(contexto->nsu, texto);
            escreve_texto(destino, texto, 4, codigo == CAMPO_LOG_NSU_BASE36_Z);
            return;
        default:
            return;  // codes outside the table are skipped
    }
}

// ---- Mirror ---------------------------------------------------------------------------------

// Writes the mirror record of the stored copies of the context's records (scrambled fields
// included) into the reserved mirror file, under the company, or its group unless the
// company-in-mirror flag is set. The mirror's result does not affect the operation.
void EspelhaRegistroReservado(ReservaEspelho* reserva, uint16_t operacao,
                              const ContextoLog* contexto) {
    if (!reserva->ativa) return;
    const ConfiguracaoLog& c = zv_log_config();
    char empresa_grupo[kTamEmpresa + 1];
    char grupo[8];
    if (contexto->empresa_no_espelho || zv_log_grupo(c.rede, contexto->empresa, grupo) != ZV_OK)
        ZV_StrCopy(empresa_grupo, sizeof(empresa_grupo), contexto->empresa);
    else
        ZV_StrCopy(empresa_grupo, sizeof(empresa_grupo), grupo);
    const auto rede = static_cast<uint16_t>(c.rede);
    const auto tamanho = static_cast<uint16_t>(tamanho_modulo());
    if (c.tam_registro_compl > 0) {
        GravaEspelhoTransacaoPartesReservado(
            reserva, operacao, 0, rede, contexto->data_texto, empresa_grupo, contexto->nsu,
            contexto->registro, tamanho, contexto->registro_compl, c.exportacao_offset,
            c.exportacao_tamanho, c.pedacos_exportacao);
    } else {
        GravaEspelhoTransacaoReservado(reserva, operacao, 0, rede, contexto->data_texto,
                                       empresa_grupo, contexto->nsu, contexto->registro, tamanho);
    }
}

// The mirror step of an insert or rewrite, run while the journal's files are still locked:
// with adiado, the mirror file is only taken (in the order of the journal's lock) and the record
// is written by the caller once the journal's files are released; without, it is written now.
void EspelhaRegistroLog(uint16_t operacao, const ContextoLog* contexto, ReservaEspelho* adiado) {
    ReservaEspelho agora;
    ReservaEspelho* reserva = adiado != nullptr ? adiado : &agora;
    ReservaEspelhoRede(reserva, static_cast<uint16_t>(zv_log_config().rede));
    if (adiado == nullptr) EspelhaRegistroReservado(reserva, operacao, contexto);
}

// ---- Insert ---------------------------------------------------------------------------------

int32_t insere_registro(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                        void* registro, const void* complementar, const CampoLog* campos,
                        ReservaEspelho* espelho) {
    JournalTraceScope scope("GravaRegistroLog");
    const ConfiguracaoLog& c = zv_log_config();
    const uint32_t a = TamanhoRegistroArquivo(definicao);
    const uint32_t b = TamanhoComplementarArquivo(definicao);
    assert(a <= definicao->tam_registro && b <= definicao->tam_registro_compl);  // one slot each
    contexto->indice = QuantidadeSlots(contexto->tamanho_log, definicao->tam_registro);
    MensagemEsgotamento(contexto, definicao);
    if (contexto->indice <= definicao->indice_base) contexto->indice = definicao->indice_base + 1;
    int32_t result = FormataNsu(contexto, definicao);
    if (result != ZV_OK) return result;
    PreencheCamposLog(contexto, campos);
    std::memcpy(contexto->registro, registro, a);
    if (b != 0) {
        if (complementar != nullptr) std::memcpy(contexto->registro_compl, complementar, b);
        const uint32_t j = QuantidadeSlots(contexto->tamanho_ext, definicao->tam_registro_compl);
        guarda_indice_compl(contexto->registro, a, j);
        result = grava_no_par(contexto, definicao, &contexto->arquivo_ext, &contexto->tamanho_ext,
                              contexto->registro_compl, b,
                              posicao(j, definicao->tam_registro_compl),
                              c.embaralha_compl.offset, c.embaralha_compl.tamanho);
        if (result != ZV_OK) return result;
    }
    result = grava_no_par(contexto, definicao, &contexto->arquivo_log, &contexto->tamanho_log,
                          contexto->registro, a,
                          posicao(contexto->indice, definicao->tam_registro), c.embaralha.offset,
                          c.embaralha.tamanho);
    if (result != ZV_OK) return result;
    EspelhaRegistroLog(kEspelhoInsere, contexto, espelho);
    if (c.compara_gravado) return ComparaRegistroRecemGravado(contexto, definicao, 1);
    return ZV_OK;
}

// ---- Export list ------------------------------------------------------------------------------

int32_t AdicionaPedacoExportacao(int32_t offset, int32_t tamanho) {
    ConfiguracaoLog& c = zv_log_config();
    if (c.pedacos_exportacao >= LOG_MAX_PEDACOS_EXPORTACAO) return ZV_ENOBUFS;
    if (offset < 0 || tamanho <= 0 || offset >= c.tam_registro_compl) return ZV_EINVAL;
    c.exportacao_offset[c.pedacos_exportacao] = offset;
    c.exportacao_tamanho[c.pedacos_exportacao] = std::min(tamanho, c.tam_registro_compl - offset);
    ++c.pedacos_exportacao;
    return ZV_OK;
}

// ---- Establishment map ------------------------------------------------------------------------

// Right-aligns the first `largura` characters of codigo in `largura` characters with '0' fill.
void alinha_com_zeros(char* saida, const char* codigo, size_t largura) {
    ZV_StrAlignRightZ(saida, largura + 1, codigo, ZV_StrLenN(codigo, largura), '0');
}

// Reads the stored record at contexto->indice into contexto->registro, zeroed first. The slot
// is read as stored and then unscrambled, so that one no record took (SlotSemRegistroLog: a
// slot a chronological skip passed over) is told from a record: ZV_ENOENT, nothing kept.
int32_t le_registro_guardado(ContextoLog* contexto, const DefinicaoArquivoLog* definicao) {
    const ConfiguracaoLog& c = zv_log_config();
    const uint32_t a = TamanhoRegistroArquivo(definicao);
    std::memset(contexto->registro, 0, tamanho_modulo());
    const int32_t result =
        LeComRetentativa(&contexto->arquivo_log, contexto->registro, a,
                         posicao(contexto->indice, definicao->tam_registro), 0, 0);
    const bool sem_registro =
        result == ZV_OK && SlotSemRegistroLog(definicao, contexto->indice, {contexto->registro, a});
    if (sem_registro) {
        std::memset(contexto->registro, 0, tamanho_modulo());
        return ZV_ENOENT;
    }
    DesembaralhaCampoLog(contexto->registro, a, c.embaralha.offset, c.embaralha.tamanho);
    return result;
}

// The record index of the context, from its NSU when not yet known. 0 or ZV_EACCES; a failed
// read of the slot. An NSU at or below the base index (a pair with the chronological skip)
// names a record only where its slot holds one: the slots the skip passed over are refused as
// an NSU of no slot is.
int32_t garante_indice(ContextoLog* contexto, const DefinicaoArquivoLog* definicao) {
    if (contexto->indice != 0) return ZV_OK;
    int32_t result = CalculaIndiceNsu(contexto, definicao);
    if (result != ZV_OK || contexto->indice > definicao->indice_base) return result;
    result = le_registro_guardado(contexto, definicao);
    if (result == ZV_OK) return ZV_OK;
    contexto->indice = 0;
    return result == ZV_ENOENT ? ZV_EACCES : result;
}

// The complementary index of the stored record in contexto->registro (le_registro_guardado);
// 0 for a pair without complementary records.
uint32_t indice_compl_guardado(const ContextoLog* contexto, const DefinicaoArquivoLog* definicao) {
    if (TamanhoComplementarArquivo(definicao) == 0) return 0;
    return indice_compl(contexto->registro, TamanhoRegistroArquivo(definicao));
}

}  // namespace

void zv_log_zera_registros(void* registro, void* complementar) {
    if (registro != nullptr) std::memset(registro, 0, tamanho_modulo());
    if (complementar != nullptr) std::memset(complementar, 0, tamanho_compl_modulo());
}

// ---- Context ----------------------------------------------------------------------------------

int32_t PreparaContextoLog(ContextoLog** contexto, const char* empresa,
                           const char* estabelecimento, const char* data, int32_t modo_leitura) {
    JournalTraceScope scope("PreparaContextoLog");
    if (contexto == nullptr || empresa == nullptr) return ZV_EINVAL;
    const bool novo = *contexto == nullptr;
    ContextoLog* ctx = *contexto;
    if (novo) {
        ctx = std::exchange(t_guardado.contexto, nullptr);
        if (ctx == nullptr) ctx = static_cast<ContextoLog*>(ZV_MemMalloc(sizeof(ContextoLog)));
        if (ctx == nullptr) return ZV_ENOMEM;
    } else {
        FechaArquivosLog(ctx);
        limpa_contexto(ctx);
    }
    *contexto = ctx;
    // A context allocated here goes again when it cannot be completed.
    auto falha = [&](int32_t result) {
        if (novo) LiberaContextoLog(contexto);
        return result;
    };
    ctx->registro = buffer_zerado(ctx->registro, tamanho_modulo());
    ctx->registro_compl = buffer_zerado(ctx->registro_compl, tamanho_compl_modulo());
    if (ctx->registro == nullptr || ctx->registro_compl == nullptr) {
        // Buffers the context cannot hold are never handed back, even to a caller's context.
        LiberaContextoLog(contexto);
        return ZV_ENOMEM;
    }
    ZV_StrCopyN(ctx->empresa, sizeof(ctx->empresa), empresa, kTamEmpresa);
    ZV_StrCopyN(ctx->estabelecimento, sizeof(ctx->estabelecimento), estabelecimento, 8);
    ctx->modo_leitura = modo_leitura ? 1 : 0;

    int64_t tempo = BK_Time64();
    if (data != nullptr) {
        struct tm agora {};
        struct tm dia {};
        int32_t result = zv_log_hora_local(tempo, &agora) != nullptr ? ZV_OK : ZV_EINVAL;
        if (result == ZV_OK) result = MontaDataMMDD(&dia, data, &agora);
        if (result == ZV_OK) {
            dia.tm_isdst = -1;
            tempo = BK_MkTime64(&dia);
            if (tempo == -1) result = ZV_EINVAL;
        }
        if (result != ZV_OK) return falha(result);
    }
    const int32_t result = DefineDataContextoLog(ctx, tempo);
    return result == ZV_OK ? ZV_OK : falha(result);
}

void LiberaContextoLog(ContextoLog** contexto) {
    if (contexto == nullptr || *contexto == nullptr) return;
    ContextoLog* ctx = *contexto;
    FechaArquivosLog(ctx);
    *contexto = nullptr;
    if (t_guardado.contexto == nullptr) {
        // Kept for the thread's next operation, wiped as a freed block is.
        if (ctx->registro != nullptr) ZV_MemZero(ctx->registro, ZV_MemSize(ctx->registro));
        if (ctx->registro_compl != nullptr)
            ZV_MemZero(ctx->registro_compl, ZV_MemSize(ctx->registro_compl));
        limpa_contexto(ctx);
        t_guardado.contexto = ctx;
        return;
    }
    ZV_MemFree(ctx->registro);
    ZV_MemFree(ctx->registro_compl);
    ZV_MemFree(ctx);
}

uint32_t TamanhoRegistroArquivo(const DefinicaoArquivoLog* definicao) {
    return std::min(tamanho_modulo(), definicao->tam_registro);
}

uint32_t TamanhoComplementarArquivo(const DefinicaoArquivoLog* definicao) {
    return std::min(tamanho_compl_modulo(), definicao->tam_registro_compl);
}

// ---- Field codes ------------------------------------------------------------------------------

void NsuParaBase36(const char* nsu, char* saida) {
    uint32_t valor = 0;
    if (nsu == nullptr || ZV_StrToULong(&valor, nsu, ZV_StrLenN(nsu, kTamNsu), 10) != ZV_OK)
        valor = 0;
    static constexpr char kDigitos[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int32_t i = 3; i >= 0; --i) {
        saida[i] = kDigitos[valor % kBase36];
        valor /= kBase36;
    }
    saida[4] = '\0';
}

void Base36ParaNsu(const char* base36, char* saida) {
    uint32_t valor = 0;
    if (base36 == nullptr || ZV_StrToULong(&valor, base36, ZV_StrLenN(base36, 4), 36) != ZV_OK ||
        valor > kNsuMaximo)
        valor = 0;
    ZV_StrPrintf(saida, 7, "%06u", valor);
}

void PreencheCamposLog(const ContextoLog* contexto, const CampoLog* campos) {
    if (contexto == nullptr || campos == nullptr || campos->codigo == CAMPO_LOG_FIM) return;
    const TextosData textos(contexto->data);
    for (const CampoLog* campo = campos; campo->codigo != CAMPO_LOG_FIM; ++campo)
        if (campo->destino != nullptr)
            preenche_campo(contexto, textos, campo->codigo, campo->destino);
}

// ---- Building blocks --------------------------------------------------------------------------

int32_t LeRegistroLog(ContextoLog* contexto, const DefinicaoArquivoLog* definicao, void* registro,
                      void* complementar, int32_t verifica_empresa) {
    JournalTraceScope scope("LeRegistroLog");
    const ConfiguracaoLog& c = zv_log_config();
    int32_t result = garante_indice(contexto, definicao);
    if (result != ZV_OK) return result;
    const uint32_t a = TamanhoRegistroArquivo(definicao);
    const uint32_t b = TamanhoComplementarArquivo(definicao);
    std::memset(contexto->registro_compl, 0, tamanho_compl_modulo());
    result = le_registro_guardado(contexto, definicao);
    if (result != ZV_OK) return result;
    if (!ConfereRede(contexto->registro) ||
        (verifica_empresa && !ConfereEmpresa(contexto, contexto->registro))) {
        // Another network's or company's record stays out of the context too.
        std::memset(contexto->registro, 0, tamanho_modulo());
        return ZV_ENOENT;
    }
    if (b != 0 && tem_complementar(contexto->registro)) {
        const uint32_t j = indice_compl(contexto->registro, a);
        if (j != 0) {
            result = LeComRetentativa(&contexto->arquivo_ext, contexto->registro_compl, b,
                                      posicao(j, definicao->tam_registro_compl),
                                      c.embaralha_compl.offset, c.embaralha_compl.tamanho);
            if (result != ZV_OK) return result;
        }
    }
    if (registro != nullptr) std::memcpy(registro, contexto->registro, tamanho_modulo());
    if (complementar != nullptr)
        std::memcpy(complementar, contexto->registro_compl, tamanho_compl_modulo());
    return ZV_OK;
}

int32_t InsereRegistroLog(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                          void* registro, const void* complementar, const CampoLog* campos) {
    return insere_registro(contexto, definicao, registro, complementar, campos, nullptr);
}

namespace {

// Rewrites the record at contexto->indice with registro and complementar, keeping j, the
// complementary index the stored record holds (the caller read it under the same lock).
int32_t regrava_registro(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                         const void* registro, const void* complementar, uint32_t j,
                         ReservaEspelho* espelho) {
    const ConfiguracaoLog& c = zv_log_config();
    const uint32_t a = TamanhoRegistroArquivo(definicao);
    const uint32_t b = TamanhoComplementarArquivo(definicao);
    std::memset(contexto->registro, 0, tamanho_modulo());
    std::memcpy(contexto->registro, registro, a);
    if (b != 0) {
        guarda_indice_compl(contexto->registro, a, j);
        std::memset(contexto->registro_compl, 0, tamanho_compl_modulo());
        if (j != 0 && complementar != nullptr) {
            std::memcpy(contexto->registro_compl, complementar, b);
            const int64_t pos = posicao(j, definicao->tam_registro_compl);
            EmbaralhaCampoLog(contexto->registro_compl, b, c.embaralha_compl.offset,
                              c.embaralha_compl.tamanho);
            // A complementary record the rewrite leaves as it is is not written again. The
            // bytes read back may still be on their way to the disk (another writer's flush
            // running, or failed): unless every write of this process to the file is known to
            // be on the disk, the operation waits for a flush of the file that begins after this
            // compare, as if it had written it.
            bool igual = false;
            if (pos + b <= contexto->tamanho_ext &&
                IgualAoGuardado(&contexto->arquivo_ext, contexto->registro_compl, b, pos,
                                &igual) != ZV_OK)
                igual = false;
            if (igual && !SincroniaLimpaLog(&contexto->arquivo_ext, definicao->path_ext, pos, b))
                contexto->escritos |= LOG_ESCRITO_EXT;
            if (!igual) {
                const int32_t result =
                    grava_no_par(contexto, definicao, &contexto->arquivo_ext, &contexto->tamanho_ext,
                                 contexto->registro_compl, b, pos, 0, 0);
                if (result != ZV_OK) return result;
            }
        } else if (j != 0) {
            // The stored complementary record is kept: take its stored form, so the mirror and
            // the compare see what the file holds rather than zeros.
            if (LeComRetentativa(&contexto->arquivo_ext, contexto->registro_compl, b,
                                 posicao(j, definicao->tam_registro_compl), 0, 0) != ZV_OK)
                std::memset(contexto->registro_compl, 0, tamanho_compl_modulo());
        }
    }
    const int32_t result = grava_no_par(
        contexto, definicao, &contexto->arquivo_log, &contexto->tamanho_log, contexto->registro, a,
        posicao(contexto->indice, definicao->tam_registro), c.embaralha.offset,
        c.embaralha.tamanho);
    if (result != ZV_OK) return result;
    EspelhaRegistroLog(kEspelhoGrava, contexto, espelho);
    if (c.compara_gravado) return ComparaRegistroRecemGravado(contexto, definicao, 0);
    return ZV_OK;
}

int32_t grava_registro(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                       const void* registro, const void* complementar, int32_t verifica_empresa,
                       ReservaEspelho* espelho) {
    JournalTraceScope scope("GravaRegistroLog");
    const ConfiguracaoLog& c = zv_log_config();
    int32_t result = garante_indice(contexto, definicao);
    if (result != ZV_OK) return result;
    const uint32_t b = TamanhoComplementarArquivo(definicao);

    // The stored record decides two things the caller's copy cannot be trusted with: whose
    // record it is (a file shared by the companies of a group) and where its complementary
    // record lies. A caller's copy taken before the insert has no complementary index, and a
    // stale one may carry another record's: the stored link is kept whatever the caller holds.
    const bool confere = verifica_empresa && c.chave_empresa.tamanho != 0;
    uint32_t j = 0;
    if (confere || b != 0) {
        result = le_registro_guardado(contexto, definicao);
        if (result != ZV_OK) return result;
        if (confere && !ConfereEmpresa(contexto, contexto->registro)) return ZV_ENOENT;
        j = indice_compl_guardado(contexto, definicao);
    }
    return regrava_registro(contexto, definicao, registro, complementar, j, espelho);
}

}  // namespace

int32_t GravaRegistroLog(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                         const void* registro, const void* complementar,
                         int32_t verifica_empresa) {
    return grava_registro(contexto, definicao, registro, complementar, verifica_empresa, nullptr);
}

int32_t ComparaRegistroRecemGravado(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                                    int32_t inserido) {
    JournalTraceScope scope("ComparaRegistroRecemGravado");
    const char* palavra = inserido ? "inseridos" : "gravados";
    const uint32_t a = TamanhoRegistroArquivo(definicao);
    const uint32_t b = TamanhoComplementarArquivo(definicao);
    auto* lidos = static_cast<uint8_t*>(ZV_MemMalloc(a + b));
    if (lidos == nullptr) {
        ZV_LOG_MENSAGEM("Comparacao de registros %s falhou por falta de memoria", palavra);
        return ZV_ENOMEM;
    }
    uint8_t* lido_compl = lidos + a;
    int32_t result = LeComRetentativa(&contexto->arquivo_log, lidos, a,
                                      posicao(contexto->indice, definicao->tam_registro), 0, 0);
    if (result != ZV_OK) {
        ZV_LOG_MENSAGEM("Comparacao de registros %s falhou na leitura Log principal", palavra);
    } else if (b != 0 && tem_complementar(lidos) && indice_compl(lidos, a) != 0) {
        result = LeComRetentativa(&contexto->arquivo_ext, lido_compl, b,
                                  posicao(indice_compl(lidos, a), definicao->tam_registro_compl),
                                  0, 0);
        if (result != ZV_OK)
            ZV_LOG_MENSAGEM("Comparacao de registros %s falhou na leitura Log complementar",
                            palavra);
    }
    if (result == ZV_OK) {
        int32_t diferencas = 0;
        if (std::memcmp(lidos, contexto->registro, a) != 0) diferencas |= 1;
        if (b != 0 && std::memcmp(lido_compl, contexto->registro_compl, b) != 0) diferencas |= 2;
        switch (diferencas) {
            case 1:
                ZV_LOG_MENSAGEM(
                    "Comparacao de registros %s da Log principal falhou por estarem diferentes",
                    palavra);
                break;
            case 2:
                ZV_LOG_MENSAGEM(
                    "Comparacao de registros %s da Log complementar falhou por estarem diferentes",
                    palavra);
                break;
            case 3:
                ZV_LOG_MENSAGEM(
                    "Comparacao de registros %s das duas Logs falharam por estarem diferentes",
                    palavra);
                break;
            default:
                break;
        }
        if (diferencas != 0) result = ZV_EFAULT;
    }
    ZV_MemFree(lidos);
    return result;
}

// ---- Operations -------------------------------------------------------------------------------

namespace {

// The first of the results that is not 0; 0 when all are.
int32_t primeira_falha(std::initializer_list<int32_t> resultados) {
    for (const int32_t r : resultados)
        if (r != ZV_OK) return r;
    return ZV_OK;
}

// The record's NSU into the prepared context, then the pair's definition and the pair opened
// (modo_leitura as AbreArquivosLog takes it). 0 with the files open, else the first failure.
int32_t abre_par_do_nsu(ContextoLog* contexto, DefinicaoArquivoLog* definicao, const char* nsu,
                        int32_t modo_leitura) {
    ZV_StrCopyN(contexto->nsu, sizeof(contexto->nsu), nsu, kTamNsu);
    int32_t result = ObtemDefinicaoArquivo(contexto, definicao);
    if (result == ZV_OK) result = AbreArquivosLog(contexto, definicao, modo_leitura);
    return result;
}

}  // namespace

int32_t ZV_LogInsereCacheV(const char* empresa, const char* estabelecimento, void* registro,
                           void* complementar, const char* data, uint32_t flags,
                           const CampoLog* campos) {
    JournalTraceScope scope("ZV_LogInsereCacheV");
    if (empresa == nullptr || registro == nullptr) return ZV_EINVAL;
    ContextoGuard guard;
    int32_t result = PreparaContextoLog(&guard.contexto, empresa, estabelecimento, data, 0);
    if (result != ZV_OK) return result;
    ContextoLog* contexto = guard.contexto;
    contexto->empresa_no_espelho = (flags & LOG_FLAG_EMPRESA_NO_ESPELHO) ? 1 : 0;
    DefinicaoArquivoLog definicao;
    ReservaEspelho espelho{};
    result = ObtemDefinicaoArquivo(contexto, &definicao);
    if (result == ZV_OK) result = AbreArquivosLog(contexto, &definicao, 0);
    if (result == ZV_OK)
        result = insere_registro(contexto, &definicao, registro, complementar, campos, &espelho);
    // The journal's files are released before the mirror record is built and written, and
    // the mirror's file before the wait for the flush: the record is on the disk when the
    // caller hears of it.
    EsperaDuravelLog espera;
    const int32_t vez = FechaArquivosLogDuravel(contexto, &definicao, &espera);
    EspelhaRegistroReservado(&espelho, kEspelhoInsere, contexto);
    return primeira_falha({result, vez, AguardaDuravelLog(&espera)});
}

int32_t ZV_LogInsereCacheArgs(const char* empresa, const char* estabelecimento, void* registro,
                              void* complementar, const char* data, uint32_t flags,
                              va_list campos) {
    std::vector<CampoLog> lista;
    try {
        for (;;) {
            const int32_t codigo = va_arg(campos, int32_t);
            if (codigo == CAMPO_LOG_FIM) break;
            lista.push_back({codigo, va_arg(campos, void*)});
        }
        lista.push_back({CAMPO_LOG_FIM, nullptr});
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
    return ZV_LogInsereCacheV(empresa, estabelecimento, registro, complementar, data, flags,
                              lista.data());
}

int32_t ZV_LogInsereCache(const char* empresa, const char* estabelecimento, void* registro,
                          void* complementar, const char* data, uint32_t flags, ...) {
    va_list campos;
    va_start(campos, flags);
    const int32_t result = ZV_LogInsereCacheArgs(empresa, estabelecimento, registro, complementar,
                                                 data, flags, campos);
    va_end(campos);
    return result;
}

int32_t ZV_LogLeCache(const char* empresa, const char* estabelecimento, void* registro,
                      void* complementar, const char* nsu, const char* data) {
    JournalTraceScope scope("ZV_LogLeCache");
    if (empresa == nullptr || registro == nullptr || nsu == nullptr) {
        zv_log_zera_registros(registro, complementar);
        return ZV_EINVAL;
    }
    int32_t result = ZV_OK;
    {
        ContextoGuard guard;
        result = PreparaContextoLog(&guard.contexto, empresa, estabelecimento, data, 1);
        if (result == ZV_OK) {
            ContextoLog* contexto = guard.contexto;
            DefinicaoArquivoLog definicao;
            result = abre_par_do_nsu(contexto, &definicao, nsu, 1);
            if (result == ZV_OK)
                result = LeRegistroLog(contexto, &definicao, registro, complementar, 1);
        }
    }
    if (result != ZV_OK) zv_log_zera_registros(registro, complementar);
    return result;
}

int32_t ZV_LogLeSemTrava(const char* empresa, const char* estabelecimento, void* registro,
                         const char* nsu, const char* data) {
    JournalTraceScope scope("ZV_LogLeSemTrava");
    if (empresa == nullptr || registro == nullptr || nsu == nullptr) {
        zv_log_zera_registros(registro, nullptr);
        return ZV_EINVAL;
    }
    // Root reads the service's journal as the product root's owner: every look-up and open is
    // then checked as the service's would be, so a name the service laid (a link in a folder's
    // place, a path in its settings) gives root nothing the service could not read itself.
    const ZV_FsIdentityScope como_dono(BK_KorvoPath(kRaizProduto));
    if (como_dono.Result() != ZV_OK) {
        zv_log_zera_registros(registro, nullptr);
        return como_dono.Result();
    }
    ContextoGuard guard;
    DefinicaoArquivoLog definicao{};
    int32_t result = PreparaContextoLog(&guard.contexto, empresa, estabelecimento, data, 1);
    ContextoLog* contexto = guard.contexto;
    if (result == ZV_OK) {
        ZV_StrCopyN(contexto->nsu, sizeof(contexto->nsu), nsu, kTamNsu);
        result = EscolheArquivoConsulta(contexto, &definicao);
    }
    ZV_FILE* arquivo = nullptr;
    if (result == ZV_OK)
        result = ZV_FileOpen(&arquivo, definicao.path_log,
                             ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_REGULAR, nullptr);
    if (result == ZV_OK) result = ZV_FileSize(&arquivo, &contexto->tamanho_log);
    // An NSU the day's file has no slot for is no record of it.
    if (result == ZV_OK && CalculaIndiceNsu(contexto, &definicao) != ZV_OK) result = ZV_ENOENT;
    const uint32_t tamanho = TamanhoRegistroArquivo(&definicao);
    if (result == ZV_OK) {
        std::memset(contexto->registro, 0, tamanho_modulo());
        size_t lidos = 0;
        result = ZV_FileReadSteady(&arquivo, definicao.path_log, contexto->registro, tamanho,
                                   posicao(contexto->indice, definicao.tam_registro), &lidos,
                                   nullptr);
        if (result == ZV_OK && lidos != tamanho) result = ZV_ENOENT;
        if (result == ZV_OK &&
            SlotSemRegistroLog(&definicao, contexto->indice, {contexto->registro, tamanho}))
            result = ZV_ENOENT;
    }
    if (arquivo != nullptr) ZV_FileClose(&arquivo);
    if (result == ZV_OK) {
        const ConfiguracaoLog& c = zv_log_config();
        DesembaralhaCampoLog(contexto->registro, tamanho, c.embaralha.offset, c.embaralha.tamanho);
        if (!ConfereRede(contexto->registro) || !ConfereEmpresa(contexto, contexto->registro))
            result = ZV_ENOENT;
    }
    if (result == ZV_OK)
        std::memcpy(registro, contexto->registro, tamanho_modulo());
    else
        zv_log_zera_registros(registro, nullptr);
    return result;
}

int32_t ZV_LogNsuNoArquivo(const char* empresa, const char* estabelecimento, const char* nsu,
                           const char* data) {
    JournalTraceScope scope("ZV_LogNsuNoArquivo");
    if (empresa == nullptr || nsu == nullptr) return ZV_EINVAL;
    ContextoGuard guard;
    DefinicaoArquivoLog definicao;
    int32_t result = PreparaContextoLog(&guard.contexto, empresa, estabelecimento, data, 1);
    if (result == ZV_OK) result = abre_par_do_nsu(guard.contexto, &definicao, nsu, 1);
    // The slot count is the pair's size taken under its lock: no slot is ZV_ENOENT here.
    if (result == ZV_OK && garante_indice(guard.contexto, &definicao) != ZV_OK) result = ZV_ENOENT;
    return result;
}

int32_t ZV_LogGravaCache(const char* empresa, const char* estabelecimento, const void* registro,
                         const void* complementar, const char* nsu, const char* data,
                         uint32_t flags) {
    JournalTraceScope scope("ZV_LogGravaCache");
    if (empresa == nullptr || registro == nullptr || nsu == nullptr) return ZV_EINVAL;
    ContextoGuard guard;
    int32_t result = PreparaContextoLog(&guard.contexto, empresa, estabelecimento, data, 0);
    if (result != ZV_OK) return result;
    ContextoLog* contexto = guard.contexto;
    contexto->empresa_no_espelho = (flags & LOG_FLAG_EMPRESA_NO_ESPELHO) ? 1 : 0;
    DefinicaoArquivoLog definicao;
    ReservaEspelho espelho{};
    result = abre_par_do_nsu(contexto, &definicao, nsu, 0);
    if (result == ZV_OK)
        result = grava_registro(contexto, &definicao, registro, complementar, 1, &espelho);
    EsperaDuravelLog espera;
    const int32_t vez = FechaArquivosLogDuravel(contexto, &definicao, &espera);
    EspelhaRegistroReservado(&espelho, kEspelhoGrava, contexto);
    return primeira_falha({result, vez, AguardaDuravelLog(&espera)});
}

int32_t ZV_LogAlteraCache(const char* empresa, const char* estabelecimento, void* registro,
                          void* complementar, const char* nsu, const char* data, uint32_t flags,
                          AlteraRegistroLog altera, void* argumento, int32_t* resultado_grava) {
    JournalTraceScope scope("ZV_LogAlteraCache");
    if (resultado_grava != nullptr) *resultado_grava = ZV_OK;
    if (empresa == nullptr || registro == nullptr || nsu == nullptr || altera == nullptr) {
        zv_log_zera_registros(registro, complementar);
        return ZV_EINVAL;
    }
    int32_t result = ZV_OK;
    int32_t gravacao = ZV_OK;
    {
        // Read mode: as for a read, only a pair that exists is opened; nothing is created.
        ContextoGuard guard;
        result = PreparaContextoLog(&guard.contexto, empresa, estabelecimento, data, 1);
        if (result == ZV_OK) {
            ContextoLog* contexto = guard.contexto;
            contexto->empresa_no_espelho = (flags & LOG_FLAG_EMPRESA_NO_ESPELHO) ? 1 : 0;
            DefinicaoArquivoLog definicao;
            ReservaEspelho espelho{};
            result = abre_par_do_nsu(contexto, &definicao, nsu, 1);
            if (result == ZV_OK)
                result = LeRegistroLog(contexto, &definicao, registro, complementar, 1);
            if (result == ZV_OK) {
                // The record just read under this lock gives the company check and the
                // complementary link a rewrite needs: it is not read again.
                const uint32_t j = indice_compl_guardado(contexto, &definicao);
                if (altera(registro, complementar, argumento) != 0) {
                    // A pair whose header failed its check is read, never written.
                    gravacao = definicao.cabecalho_corrompido
                                   ? static_cast<int32_t>(ZV_EBADMSG)
                                   : regrava_registro(contexto, &definicao, registro,
                                                      complementar, j, &espelho);
                }
            }
            EsperaDuravelLog espera;
            const int32_t vez = FechaArquivosLogDuravel(contexto, &definicao, &espera);
            EspelhaRegistroReservado(&espelho, kEspelhoGrava, contexto);
            gravacao = primeira_falha({gravacao, vez, AguardaDuravelLog(&espera)});
        }
    }
    if (result != ZV_OK) zv_log_zera_registros(registro, complementar);
    if (resultado_grava != nullptr) *resultado_grava = gravacao;
    return result;
}

int32_t ZV_LogLeCacheEstab(const char* codigo_estab, const char* estabelecimento, void* registro,
                           void* complementar, const char* nsu, const char* data) {
    JournalTraceScope scope("ZV_LogLeCacheEstab");
    char empresa[kTamEmpresa + 1];
    if (ObtemEmpresaViaEstab(empresa, codigo_estab) != ZV_OK) {
        zv_log_zera_registros(registro, complementar);
        return ZV_ENOENT;
    }
    return ZV_LogLeCache(empresa, estabelecimento, registro, complementar, nsu, data);
}

// ---- Export list ------------------------------------------------------------------------------

int32_t ZV_LogDefineExportacaoV(int32_t primeiro, const PedacoExportacao* pedacos) {
    JournalTraceScope scope("ZV_LogDefineExportacaoV");
    zv_log_config().pedacos_exportacao = 0;
    int32_t result = AdicionaPedacoExportacao(0, primeiro);
    for (const PedacoExportacao* p = pedacos; p != nullptr && p->offset != 0; ++p) {
        const int32_t r = AdicionaPedacoExportacao(p->offset, p->tamanho);
        if (result == ZV_OK) result = r;
    }
    return result;
}

int32_t ZV_LogDefineExportacaoArgs(int32_t primeiro, va_list pedacos) {
    std::vector<PedacoExportacao> lista;
    try {
        for (;;) {
            const int32_t offset = va_arg(pedacos, int32_t);
            if (offset == 0) break;
            lista.push_back({offset, va_arg(pedacos, int32_t)});
        }
        lista.push_back({0, 0});
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
    return ZV_LogDefineExportacaoV(primeiro, lista.data());
}

int32_t ZV_LogDefineExportacao(int32_t primeiro, ...) {
    va_list pedacos;
    va_start(pedacos, primeiro);
    const int32_t result = ZV_LogDefineExportacaoArgs(primeiro, pedacos);
    va_end(pedacos);
    return result;
}

// ---- Establishment map ------------------------------------------------------------------------

int32_t InsereEmpresaEstab(const char* empresa, const char* estabelecimento) {
    JournalTraceScope scope("InsereEmpresaEstab");
    if (empresa == nullptr || estabelecimento == nullptr || empresa[0] == '\0' ||
        estabelecimento[0] == '\0')
        return ZV_EINVAL;
    ZV_Registry*& registro = zv_log_caches().estabelecimentos;
    if (registro == nullptr) return ZV_EINVAL;
    char chave[kTamEstabelecimento + 1];
    char valor[kTamEmpresa + 1];
    alinha_com_zeros(chave, estabelecimento, kTamEstabelecimento);
    ZV_StrLower(chave);
    alinha_com_zeros(valor, empresa, kTamEmpresa);
    auto* entrada =
        static_cast<EntradaEstabelecimentoLog*>(ZV_RegistryGetOrCreate(&registro, chave));
    if (entrada == nullptr) return ZV_ENOMEM;
    const int32_t result =
        entrada->empresa[0] != '\0' && strncasecmp(entrada->empresa, valor, kTamEmpresa) != 0
            ? ZV_EEXIST
            : ZV_OK;
    ZV_StrCopy(entrada->empresa, sizeof(entrada->empresa), valor);
    ZV_RegistryRelease(entrada);
    return result;
}

int32_t ObtemEmpresaViaEstab(char* empresa, const char* estabelecimento) {
    JournalTraceScope scope("ObtemEmpresaViaEstab");
    if (empresa == nullptr) return ZV_EINVAL;
    empresa[0] = '\0';
    ZV_Registry*& registro = zv_log_caches().estabelecimentos;
    if (registro == nullptr || estabelecimento == nullptr || estabelecimento[0] == '\0')
        return ZV_ENOENT;
    char chave[kTamEstabelecimento + 1];
    alinha_com_zeros(chave, estabelecimento, kTamEstabelecimento);
    ZV_StrLower(chave);
    auto* entrada = static_cast<EntradaEstabelecimentoLog*>(ZV_RegistryGet(&registro, chave));
    if (entrada == nullptr) return ZV_ENOENT;
    ZV_StrCopy(empresa, kTamEmpresa + 1, entrada->empresa);
    ZV_RegistryRelease(entrada);
    return empresa[0] != '\0' ? ZV_OK : static_cast<int32_t>(ZV_ENOENT);
}
