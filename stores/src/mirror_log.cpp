// Mirror log: an append-only export of journal activity.
#include "stores/mirror_log.h"

#include <array>
#include <cstring>

#include "framework/file_pool.h"
#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/once_guard.h"
#include "framework/tracesink.h"
#include "journal_internal.h"
#include "runtime/atomic.h"
#include "runtime/byteorder.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/inifile.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "stores/journal_io.h"

namespace {

// Context name attached to every audit record, trace scope and front-end message from this file.
constexpr char kContexto[] = "ESPELHO";
// The failures of an append are reported under the name of the append.
constexpr char kFuncaoInsere[] = "InsereLogTransferencia";
// Relative path resolved through BK_KorvoPath; the "GeraEspelhoLog" key in section "EspelhoLog"
// decides whether the mirror is on.
constexpr char kKorvoIni[] = "/korvo/./config/korvo.ini";
// Folder that holds the daily mirror files.
constexpr char kPasta[] = "/korvo/./espelho.log";
constexpr uint16_t kMarcaLonga = 4096;
constexpr int32_t kIdle = 30000;
// The folder is shared and the names are dates: a link or a file planted there is refused.
constexpr uint32_t kAbertura = ZV_OPEN_WRITE | ZV_OPEN_ALWAYS | ZV_OPEN_GUARDED;  // 0x194
constexpr RetentativasEspelho kPadrao{10, 50, 100, 50};

// Offsets of the long form; the short form's time and NSU follow its three words.
enum : int32_t {
    // The length word excludes itself; its value is the number of bytes that follow it.
    kTamanho = 0,
    kMarca = 2,
    kOperacao = 4,
    kCodigo = 6,
    kRede = 8,
    // The time is nine little-endian int32 values (36 bytes), from 10 up to 46 where the date
    // starts.
    kHora = 10,
    // The date takes 8 bytes and the company 8 bytes (54 to 62); the NSU takes 6 bytes from 62.
    kData = 46,
    kEmpresa = 54,
    kNsu = 62,
    // In the short form, the words at 2 and 4 hold the two codes. The time starts at 6, and its 36
    // bytes end at 42 where the NSU starts.
    kHoraCurto = 6,
    kNsuCurto = 42,
};

// Process-wide state: the one-time configuration, the resulting enable flag, and the earliest time
// VerificaMudancaDiaLogTransferencia reopens the day's file.
struct EstadoEspelho {
    volatile ZV_OnceState configuracao;
    int32_t habilitado;
    volatile int64_t proxima_virada;   // calendar seconds of the next roll-over check
};
EstadoEspelho g_espelho{};
// Retry counts and intervals read by every open and write. DefineRetentativasEspelho replaces
// them.
RetentativasEspelho g_retentativas = kPadrao;

// Runs once through ZV_OnceStart. It creates the folder if absent and enables the mirror only when
// both the ini flag is nonzero and the file pool starts; it always reports ZV_OK, so a failure
// simply leaves the mirror off.
int32_t configura(void*) {
    g_espelho.habilitado = 0;
    const int32_t gera = ZV_InifileGetInt("EspelhoLog", "GeraEspelhoLog", 0, BK_KorvoPath(kKorvoIni));
    const char* pasta = BK_KorvoPath(kPasta);
    if (!ZV_PathExists(pasta)) ZV_DirCreateMode(pasta, 0, KORVO_PASTA_PRIVADA);
    if (ZV_FilePoolStart(0) == ZV_OK) g_espelho.habilitado = gera != 0 ? 1 : 0;
    return ZV_OK;
}

// The configuration, read on the first use. 1 when the mirror is on.
int32_t habilitado() {
    // Every entry point goes through here, so the ini file is read and the folder created before
    // the first write.
    ZV_OnceStart(&g_espelho.configuracao, configura, nullptr);
    return g_espelho.habilitado;
}

// Callback for ZV_OnceStop: it turns the mirror off and zeroes the roll-over time, so the next day
// check runs at once.
int32_t esquece(void*) {
    g_espelho.habilitado = 0;
    ZV_AtomicStore64(&g_espelho.proxima_virada, 0);
    return ZV_OK;
}

void extensao_da_rede(uint16_t rede, char (&out)[8]) {
    // Only networks 112, 125 and 901 get their own three-digit extension; for example, 125 gives
    // "125". Every other network shares "log".
    if (rede == 112 || rede == 125 || rede == 901) *ZV_StrPutDecimal(out, rede, 3) = '\0';
    else ZV_StrCopy(out, sizeof(out), "log");
}

// The path "<folder>/YYYYMMDD.<extension>" of the file of the day of hora, without the
// formatter for the usual four-digit year. false when it does not fit.
bool caminho_do_dia(char (&path)[LOG_TAM_PASTA], const struct tm* hora, const char* extensao) {
    // Years outside four digits fall back to the formatter, and a result at or past the buffer
    // size counts as not fitting.
    const int ano = hora->tm_year + 1900;
    if (ano < 1000 || ano > 9999) {
        char dia[16];
        ZV_TimeFormat(dia, sizeof(dia), "%Y%m%d", hora);
        return ZV_StrPrintf(path, sizeof(path), "%s/%s.%s", BK_KorvoPath(kPasta), dia,
                            extensao) < sizeof(path);
    }
    const char* pasta = BK_KorvoPath(kPasta);
    const size_t np = std::strlen(pasta);
    const size_t ne = std::strlen(extensao);
    // The fast path writes np + ne + 11 bytes (slash, eight digits, dot, NUL). For example, a
    // 20-character folder with "log" writes 34 bytes.
    if (np + ne + 11 >= sizeof(path)) return false;
    std::memcpy(path, pasta, np);
    char* fim = path + np;
    *fim++ = '/';
    fim = ZV_StrPutDecimal(fim, static_cast<uint32_t>(ano), 4);
    // tm_mon counts from 0, so January is written as 01.
    fim = ZV_StrPutDecimal(fim, static_cast<uint32_t>(hora->tm_mon + 1), 2);
    fim = ZV_StrPutDecimal(fim, static_cast<uint32_t>(hora->tm_mday), 2);
    *fim++ = '.';
    // Copies ne + 1 bytes so the extension's NUL ends the path.
    std::memcpy(fim, extensao, ne + 1);
    return true;
}

// Reports a failure: the message as an audit record of type 'A', the record (when given) as an
// audit record of the step's type, and the message as a front-end message.
void ReportaErroEspelho(const char* funcao, int32_t linha, char tipo, const char* mensagem,
                        const uint8_t* registro, int32_t tamanho) {
    // The message is always logged, even without a record.
    GravaTraceMsg('A', mensagem, kContexto, funcao, __FILE__, linha);
    // The record length is cut to 16 bits for the trace call.
    if (registro != nullptr)
        GravaTraceMsgTam(tipo, static_cast<uint16_t>(tamanho), registro, kContexto, funcao,
                         __FILE__, linha);
    EscreveMensagem(kContexto, funcao, __FILE__, linha, mensagem);
}

void reporta_codigo(const char* funcao, int32_t linha, char tipo, const char* formato,
                    int32_t codigo, const uint8_t* registro, int32_t tamanho) {
    // formato must take exactly one %s, which receives the error name; messages are limited to 128
    // bytes.
    char mensagem[128];
    ZV_StrPrintf(mensagem, sizeof(mensagem), formato, ZV_ErrorName(codigo));
    ReportaErroEspelho(funcao, linha, tipo, mensagem, registro, tamanho);
}

// Stores the raw struct tm fields in order, with no conversion: tm_year stays years since 1900 and
// tm_mon stays 0-based.
void poe_hora(uint8_t* destino, const struct tm& hora) {
    const int32_t campos[9] = {hora.tm_sec,  hora.tm_min,  hora.tm_hour,
                               hora.tm_mday, hora.tm_mon,  hora.tm_year,
                               hora.tm_wday, hora.tm_yday, hora.tm_isdst};
    for (int32_t i = 0; i < 9; ++i) ZV_PutLeInt32(destino + 4 * i, campos[i]);
}

// Copies a text field of tamanho bytes (NUL-padded), or fills it with padrao when none is given.
void poe_texto(uint8_t* destino, const char* texto, size_t tamanho, char padrao) {
    // A missing value fills the whole field, such as eight '0's for a date or eight '*'s for a
    // company.
    if (texto == nullptr) {
        std::memset(destino, padrao, tamanho);
        return;
    }
    // Copies at most tamanho bytes. A shorter text leaves the rest of the field as the zeros
    // written when the header was cleared.
    std::memcpy(destino, texto, ZV_StrLenN(texto, tamanho));
}

// A record being built: header, then at most 2048 bytes of payload.
// Only the header is zeroed when a record is built; the payload bytes are written before use.
struct RegistroEspelho {
    // Sized for the long header plus the maximum payload; the payload always starts right after
    // the header in use.
    std::array<uint8_t, ESPELHO_CABECALHO_LONGO + ESPELHO_MAX_DADOS> bytes;
    // Header length of the form built: set by monta_longo_em or monta_curto.
    int32_t cabecalho = 0;
    int32_t dados = 0;
    // Time written in the header; grava also uses it to pick the day's file.
    struct tm hora {};

    // Bytes to write. The length word stores this minus 2, so a total of 120 stores 118.
    int32_t total() const { return cabecalho + dados; }

    // Appends tamanho bytes to the payload; false (nothing appended) past 2048 bytes.
    bool acrescenta(const void* origem, int32_t tamanho) {
        // An empty or negative piece is accepted as nothing. A null source is refused only when it
        // has bytes.
        if (tamanho <= 0) return true;
        if (origem == nullptr || tamanho > ESPELHO_MAX_DADOS - dados) return false;
        std::memcpy(bytes.data() + cabecalho + dados, origem, static_cast<size_t>(tamanho));
        dados += tamanho;
        return true;
    }

    // Writes the length word: the bytes that follow it.
    void fecha() { ZV_PutLe16(bytes.data() + kTamanho, static_cast<uint16_t>(total() - 2)); }
};

// Local time of now, used both in the header and for the file's day.
void hora_atual(struct tm* hora) { zv_log_hora_local(BK_Time64(), hora); }

// The long header, with the time of writing hora.
void monta_longo_em(RegistroEspelho* r, const struct tm& hora, uint16_t operacao,
                    uint16_t codigo, uint16_t rede, const char* data, const char* empresa_grupo,
                    const char* nsu) {
    // Clears the header so the text fields and unused bytes start as zero before the fields are
    // written.
    uint8_t* b = r->bytes.data();
    std::memset(b, 0, ESPELHO_CABECALHO_LONGO);
    r->cabecalho = ESPELHO_CABECALHO_LONGO;
    r->hora = hora;
    ZV_PutLe16(b + kMarca, kMarcaLonga);
    ZV_PutLe16(b + kOperacao, operacao);
    ZV_PutLe16(b + kCodigo, codigo);
    ZV_PutLe16(b + kRede, rede);
    poe_hora(b + kHora, r->hora);
    poe_texto(b + kData, data, 8, '0');
    poe_texto(b + kEmpresa, empresa_grupo, 8, '*');
    poe_texto(b + kNsu, nsu, 6, '0');
}

// Stamps the record with the current time; the reserved forms pass the reservation's time instead.
void monta_longo(RegistroEspelho* r, uint16_t operacao, uint16_t codigo, uint16_t rede,
                 const char* data, const char* empresa_grupo, const char* nsu) {
    struct tm hora {};
    hora_atual(&hora);
    monta_longo_em(r, hora, operacao, codigo, rede, data, empresa_grupo, nsu);
}

// The short form has no mark word; codigo2 goes into the word at 2 and codigo1 into the one at 4.
void monta_curto(RegistroEspelho* r, uint16_t codigo1, uint16_t codigo2, const char* nsu) {
    uint8_t* b = r->bytes.data();
    std::memset(b, 0, ESPELHO_CABECALHO_CURTO);
    r->cabecalho = ESPELHO_CABECALHO_CURTO;
    hora_atual(&r->hora);
    ZV_PutLe16(b + 2, codigo2);
    ZV_PutLe16(b + 4, codigo1);
    poe_hora(b + kHoraCurto, r->hora);
    poe_texto(b + kNsuCurto, nsu, 6, '0');
}

// Refuses a payload that would pass 2048 bytes, with the mirror's failure report.
int32_t recusa_grande(const char* funcao, int32_t linha, int32_t tamanho) {
    // Nothing is written; the failure goes only to the audit trail and the front end, and the
    // caller receives ZV_EMSGSIZE.
    char mensagem[128];
    ZV_StrPrintf(mensagem, sizeof(mensagem),
                 "Erro %s registro de %d bytes maior que %d no log exportacao",
                 ZV_ErrorName(ZV_EMSGSIZE), tamanho, ESPELHO_MAX_DADOS);
    ReportaErroEspelho(funcao, linha, 'A', mensagem, nullptr, 0);
    return ZV_EMSGSIZE;
}

// Appends the record and the pieces {offsets[i], tamanhos[i]} of complementar; *pedido receives
// the payload asked for. false when it passes 2048 bytes.
bool acrescenta_partes(RegistroEspelho* r, const void* registro, uint16_t tamanho,
                       const void* complementar, const int32_t* offsets, const int32_t* tamanhos,
                       int32_t pedacos, int32_t* pedido) {
    *pedido = tamanho;
    // Stops appending at the first piece that does not fit, but keeps adding to *pedido so the
    // report shows the full size asked for. For example, a record of 2000 bytes with pieces of 30
    // and 40 gives 2070 and false. Pieces with size ≤ 0 or a negative offset are skipped.
    bool cabe = r->acrescenta(registro, tamanho);
    const auto* compl_bytes = static_cast<const uint8_t*>(complementar);
    for (int32_t i = 0; i < pedacos && offsets != nullptr && tamanhos != nullptr; ++i) {
        if (tamanhos[i] <= 0 || offsets[i] < 0) continue;
        *pedido += tamanhos[i];
        if (cabe)
            cabe = compl_bytes != nullptr && r->acrescenta(compl_bytes + offsets[i], tamanhos[i]);
    }
    return cabe;
}

// The length word is written only now, after all payload is in, so it covers the final size.
int32_t grava(RegistroEspelho* r, const char* extensao) {
    r->fecha();
    return InsereLogTransferencia(r->bytes.data(), r->total(), &r->hora, extensao);
}

// The header is built first, but a payload that does not fit returns before anything is opened.
int32_t grava_longo(const char* funcao, int32_t linha, const char* extensao, uint16_t operacao,
                    uint16_t codigo, uint16_t rede, const char* data, const char* empresa_grupo,
                    const char* nsu, const void* registro, uint16_t tamanho) {
    RegistroEspelho r;
    monta_longo(&r, operacao, codigo, rede, data, empresa_grupo, nsu);
    if (!r.acrescenta(registro, tamanho)) return recusa_grande(funcao, linha, tamanho);
    return grava(&r, extensao);
}

int32_t grava_curto(const char* funcao, int32_t linha, const char* extensao, uint16_t codigo1,
                    uint16_t codigo2, const char* nsu, const void* dados, uint16_t tamanho) {
    RegistroEspelho r;
    monta_curto(&r, codigo1, codigo2, nsu);
    if (!r.acrescenta(dados, tamanho)) return recusa_grande(funcao, linha, tamanho);
    return grava(&r, extensao);
}

}  // namespace

// A null argument restores the defaults. The previous values are returned so a caller can put them
// back.
RetentativasEspelho DefineRetentativasEspelho(const RetentativasEspelho* novas) {
    const RetentativasEspelho anteriores = g_retentativas;
    g_retentativas = novas != nullptr ? *novas : kPadrao;
    return anteriores;
}

// Ends the one-time configuration through esquece, which clears the enable flag and the roll-over
// time.
void ReiniciaEspelhoParaTeste() { ZV_OnceStop(&g_espelho.configuracao, esquece, nullptr); }

// When the mirror is off this returns ZV_OK and writes nothing; the file's extension comes from
// the network.
int32_t GravaEspelhoTransacao(uint16_t operacao, uint16_t codigo, uint16_t rede,
                              const char* data, const char* empresa_grupo, const char* nsu,
                              const void* registro, uint16_t tamanho) {
    if (!habilitado()) return ZV_OK;
    char extensao[8];
    extensao_da_rede(rede, extensao);
    return grava_longo(__func__, __LINE__, extensao, operacao, codigo, rede, data, empresa_grupo,
                       nsu, registro, tamanho);
}

// Returns nothing: oversize and write failures are only reported.
void GravaEspelhoTransacaoPartes(uint16_t operacao, uint16_t codigo, uint16_t rede,
                                 const char* data, const char* empresa_grupo, const char* nsu,
                                 const void* registro, uint16_t tamanho, const void* complementar,
                                 const int32_t* offsets, const int32_t* tamanhos,
                                 int32_t pedacos) {
    if (!habilitado()) return;
    RegistroEspelho r;
    monta_longo(&r, operacao, codigo, rede, data, empresa_grupo, nsu);
    int32_t pedido = 0;
    if (!acrescenta_partes(&r, registro, tamanho, complementar, offsets, tamanhos, pedacos,
                           &pedido)) {
        recusa_grande(__func__, __LINE__, pedido);
        return;
    }
    char extensao[8];
    extensao_da_rede(rede, extensao);
    grava(&r, extensao);
}

// The habilitado call only makes sure the one-time configuration has run. The record goes to the
// "car" file whatever the flag's value.
int32_t GravaEspelhoCartao(uint16_t operacao, uint16_t codigo, uint16_t rede, const char* data,
                           const char* empresa_grupo, const char* nsu, const void* registro,
                           uint16_t tamanho) {
    habilitado();
    return grava_longo(__func__, __LINE__, "car", operacao, codigo, rede, data, empresa_grupo, nsu,
                       registro, tamanho);
}

// Short records without a network always go to the "log" file.
int32_t GravaEspelhoCurto(uint16_t codigo1, uint16_t codigo2, const char* nsu, const void* dados,
                          uint16_t tamanho) {
    if (!habilitado()) return ZV_OK;
    return grava_curto(__func__, __LINE__, "log", codigo1, codigo2, nsu, dados, tamanho);
}

int32_t GravaEspelhoCurtoRede(uint16_t codigo1, uint16_t codigo2, const char* nsu,
                              const void* dados, uint16_t tamanho, uint16_t rede) {
    if (!habilitado()) return ZV_OK;
    char extensao[8];
    extensao_da_rede(rede, extensao);
    return grava_curto(__func__, __LINE__, extensao, codigo1, codigo2, nsu, dados, tamanho);
}

namespace {

// Opens the file of the reservation's day and extension and locks its byte 0, its end into
// r->fim. A failure is kept in the reservation (with its report type and message) and reported
// when the record is there to attach.
void abre_reservado(ReservaEspelho* r) {
    // A null handle marks "nothing to release" for every failure path below.
    r->arquivo = nullptr;
    char path[LOG_TAM_PASTA];
    if (!caminho_do_dia(path, &r->hora, r->extensao)) {
        r->result = ZV_EINVAL;
        r->tipo = 'A';
        r->formato = "Erro %s na abertura de log exportacao";
        return;
    }
    // The path is checked at most every 250 ms; a file removed since is seen at once by the
    // status call that gives its end, and opened again from its path.
    int32_t janela = LOG_VERIFICA_CAMINHO_MS;
    // At most two passes. The first uses the normal path-check window; if the opened file is no
    // longer linked, the second pass reopens with a window of 0. The second pass keeps whatever it
    // gets.
    for (int32_t volta = 0;; ++volta) {
        int32_t result = zv_log_tenta(
            g_retentativas.abertura_tentativas, g_retentativas.abertura_intervalo_ms, [&] {
                return ZV_FilePoolOpenChecked(&r->arquivo, path, kAbertura,
                                              ZV_FILE_HINT_SEQUENTIAL, kIdle, janela);
            });
        if (result != ZV_OK) {
            r->result = result;
            r->tipo = 'A';
            r->formato = "Erro %s na abertura de log exportacao";
            return;
        }
        // The lock is taken before reading the end, so the offset stays valid until the write for
        // writers that take the same lock.
        result = TravaByteZero(&r->arquivo);
        if (result != ZV_OK) {
            ZV_FilePoolClose(&r->arquivo);
            r->result = result;
            r->tipo = 'C';
            r->formato = "Erro %s lock log exportacao";
            return;
        }
        int32_t ligado = 0;
        result = ZV_FilePoolSizeLinked(&r->arquivo, &r->fim, &ligado);
        if (result != ZV_OK) {
            DestravaByteZero(&r->arquivo);
            ZV_FilePoolClose(&r->arquivo);
            r->result = result;
            r->tipo = 'D';
            r->formato = "Erro %s seek log exportacao";
            return;
        }
        // A linked file is accepted, and so is any file found on the second pass.
        if (ligado || volta > 0) {
            r->result = ZV_OK;
            return;
        }
        DestravaByteZero(&r->arquivo);
        ZV_FilePoolClose(&r->arquivo);
        janela = 0;
    }
}

// Writes the record into the reserved file at its end, unlocks and gives the file back; or
// reports the failure the reservation met, with the record attached.
int32_t escreve_reservado(ReservaEspelho* r, const uint8_t* registro, int32_t tamanho) {
    // The reservation's failure is reported only now, when the record can be attached. The file is
    // not open in that case, so there is nothing to close.
    if (r->result != ZV_OK) {
        reporta_codigo(kFuncaoInsere, __LINE__, r->tipo, r->formato, r->result, registro,
                       tamanho);
        return r->result;
    }
    // A short write counts as failed with ZV_EBADF, and each attempt writes again at the same end
    // offset.
    int32_t result = zv_log_tenta(
        g_retentativas.escrita_tentativas, g_retentativas.escrita_intervalo_ms, [&] {
            size_t gravados = 0;
            const int32_t w = ZV_FilePoolPWrite(&r->arquivo, &gravados, registro,
                                                static_cast<size_t>(tamanho), r->fim);
            if (w != ZV_OK) return w;
            return gravados == static_cast<size_t>(tamanho) ? ZV_OK
                                                            : static_cast<int32_t>(ZV_EBADF);
        });
    if (result != ZV_OK)
        reporta_codigo(kFuncaoInsere, __LINE__, 'E', "Erro %s write log exportacao", result,
                       registro, tamanho);
    // Unlocking is attempted even after a failed write; its error replaces the result only when
    // the write succeeded.
    const int32_t destrava = DestravaByteZero(&r->arquivo);
    if (destrava != ZV_OK) {
        reporta_codigo(kFuncaoInsere, __LINE__, 'F', "Erro %s unlock log exportacao", destrava,
                       registro, tamanho);
        if (result == ZV_OK) result = destrava;
    }
    // The file is given back on every path, so the reservation must not be released again.
    ZV_FilePoolClose(&r->arquivo);
    return result;
}

}  // namespace

// Cleared first, so a disabled mirror leaves ativa at 0 and the reserved writes return without
// doing anything.
void ReservaEspelhoRede(ReservaEspelho* reserva, uint16_t rede) {
    *reserva = ReservaEspelho{};
    if (!habilitado()) return;
    ZV_TraceScope scope(kContexto, __func__);
    reserva->ativa = 1;
    // The time is taken at reservation: the record's header and the day's file both come from this
    // moment, not from when the record is written.
    hora_atual(&reserva->hora);
    extensao_da_rede(rede, reserva->extensao);
    abre_reservado(reserva);
}

// One-shot: after any outcome ativa is 0, so a later LiberaReservaEspelho or second write does
// nothing.
void GravaEspelhoTransacaoPartesReservado(ReservaEspelho* reserva, uint16_t operacao,
                                          uint16_t codigo, uint16_t rede, const char* data,
                                          const char* empresa_grupo, const char* nsu,
                                          const void* registro, uint16_t tamanho,
                                          const void* complementar, const int32_t* offsets,
                                          const int32_t* tamanhos, int32_t pedacos) {
    if (!reserva->ativa) return;
    ZV_TraceScope scope(kContexto, __func__);
    RegistroEspelho r;
    monta_longo_em(&r, reserva->hora, operacao, codigo, rede, data, empresa_grupo, nsu);
    int32_t pedido = 0;
    if (!acrescenta_partes(&r, registro, tamanho, complementar, offsets, tamanhos, pedacos,
                           &pedido)) {
        // Released before the report so the lock on byte 0 is not held while reporting.
        LiberaReservaEspelho(reserva);
        recusa_grande(__func__, __LINE__, pedido);
        return;
    }
    r.fecha();
    escreve_reservado(reserva, r.bytes.data(), r.total());
    reserva->ativa = 0;
}

// Returns ZV_OK for an inactive reservation, so a disabled mirror is silent.
int32_t GravaEspelhoTransacaoReservado(ReservaEspelho* reserva, uint16_t operacao,
                                       uint16_t codigo, uint16_t rede, const char* data,
                                       const char* empresa_grupo, const char* nsu,
                                       const void* registro, uint16_t tamanho) {
    if (!reserva->ativa) return ZV_OK;
    ZV_TraceScope scope(kContexto, __func__);
    RegistroEspelho r;
    monta_longo_em(&r, reserva->hora, operacao, codigo, rede, data, empresa_grupo, nsu);
    if (!r.acrescenta(registro, tamanho)) {
        LiberaReservaEspelho(reserva);
        return recusa_grande(__func__, __LINE__, tamanho);
    }
    r.fecha();
    const int32_t result = escreve_reservado(reserva, r.bytes.data(), r.total());
    reserva->ativa = 0;
    return result;
}

// Releases only a reservation whose open succeeded and is still pending; failed opens already
// closed their file.
void LiberaReservaEspelho(ReservaEspelho* reserva) {
    if (reserva->ativa && reserva->result == ZV_OK && reserva->arquivo != nullptr) {
        DestravaByteZero(&reserva->arquivo);
        ZV_FilePoolClose(&reserva->arquivo);
    }
    reserva->ativa = 0;
}

// Opens, locks, appends and closes in one call; invalid arguments return ZV_EINVAL with no report.
int32_t InsereLogTransferencia(const uint8_t* registro, int32_t tamanho, const struct tm* hora,
                               const char* extensao) {
    ZV_TraceScope scope(kContexto, __func__);
    if (registro == nullptr || tamanho <= 0 || hora == nullptr || extensao == nullptr)
        return ZV_EINVAL;
    ReservaEspelho reserva{};
    reserva.ativa = 1;
    reserva.hora = *hora;
    ZV_StrCopy(reserva.extensao, sizeof(reserva.extensao), extensao);
    abre_reservado(&reserva);
    return escreve_reservado(&reserva, registro, tamanho);
}

// Returns 1 when the mirror is off and 0 before the next check time; otherwise it returns the
// result of opening today's file with the write flags.
int32_t VerificaMudancaDiaLogTransferencia(uint16_t rede) {
    ZV_TraceScope scope(kContexto, __func__);
    if (!habilitado()) return 1;
    const int64_t agora = BK_Time64();
    // Cheap check on every call; the file is opened at most once per day after the mark passes.
    if (agora < ZV_AtomicLoad64(&g_espelho.proxima_virada)) return 0;
    struct tm hoje {};
    BK_LocalTime64(agora, &hoje);
    char dia[16];
    char extensao[8];
    char path[LOG_TAM_PASTA];
    extensao_da_rede(rede, extensao);
    ZV_TimeFormat(dia, sizeof(dia), "%Y%m%d", &hoje);
    ZV_StrPrintf(path, sizeof(path), "%s/%s.%s", BK_KorvoPath(kPasta), dia, extensao);
    ZV_POOLFILE* arquivo = nullptr;
    const int32_t result =
        ZV_FilePoolOpen(&arquivo, path, kAbertura, ZV_FILE_HINT_SEQUENTIAL, kIdle);
    if (result == ZV_OK) {
        ZV_FilePoolClose(&arquivo);
    } else {
        reporta_codigo(__func__, __LINE__, 'A', "Erro open log exp virada (%s)", result, nullptr,
                       0);
    }
    struct tm virada = hoje;
    // Hour 28 of today, which normalization as in mktime turns into 04:00 of the next day.
    // tm_isdst = -1 lets daylight saving be decided for that moment.
    virada.tm_hour = 28;
    virada.tm_min = 0;
    virada.tm_sec = 0;
    virada.tm_isdst = -1;
    // The next check is set even when the open failed, so a failure is reported at most once per
    // day.
    ZV_AtomicStore64(&g_espelho.proxima_virada, BK_MkTime64(&virada));
    return result;
}
