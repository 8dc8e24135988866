// Console status and module routines.
#include "framework/modroutines.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/signalpipe.h"
#include "framework/tracesink.h"
#include "runtime/atomic.h"
#include "runtime/datetime.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// Passed as the file name of every message written by env_lin_status, so those messages name this
// unit rather than the caller.
constexpr const char kSourceUnit[] = "basico\\rot_aux";
// Console row used for the status line; blank_status_line and env_lin_status both draw there.
constexpr uint8_t kStatusRow = 22;
constexpr int kStatusWidth = 80;
constexpr uint32_t kWipeBlock = 4096;
constexpr int32_t kStopCodeA = 3;
constexpr int32_t kStopCodeB = 4;

// Process stop flag: 0 at load, set once to 1, touched only atomically.
volatile int32_t g_stop = 0;

// Null means BK_Time64 falls back to std::time; BK_DefineFonteTempo swaps it in and hands back the
// old source, so a caller can restore it.
BK_FonteTempo g_time_source = nullptr;

// Indexed by SaiComErro's code minus one, so codes 1 to 9 map to these nine texts in order.
const char* const kExitMessages[] = {
    "ERRO: Open do arquivo de log de transacoes",
    "ERRO: Criacao do arquivo de log de transacoes",
    "ERRO: Leitura do arquivo de log de transacoes",
    "ERRO: Gravacao do arquivo de log de transacoes",
    "ERRO: Alteracao do arquivo de log de transacoes",
    "ERRO: Close do arquivo de log de transacoes",
    "ERRO: Open do arquivo de erros",
    "ERRO: Gravacao do arquivo de erros",
    "ERRO: Criacao do Semaforo",
};

void blank_status_line() {
    PosicionaCursor(kStatusRow, 0);
    // Prints kStatusWidth spaces from column 0, overwriting whatever the row held.
    std::printf("%*s", kStatusWidth, "");
}

// Keeps the first failure of a sequence of steps.
void keep_first(int32_t& kept, int32_t result) {
    if (kept == ZV_OK) kept = result;
}

// Parses exactly length decimal digits; false when they are not all digits.
bool parse_digits(uint32_t* value, const char* text, size_t length) {
    return ZV_StrToULong(value, text, length, 10) == ZV_OK;
}

}  // namespace

// ---- Console and exit -----------------------------------------------------------------------

int32_t env_lin_status(const char* text) {
    // The console text is drawn only when KORTRACE is exactly "ON"; the message file gets the text
    // in every case.
    if (TraceHabilitado() == 1) {
        blank_status_line();
        PosicionaCursor(kStatusRow, 1);
        std::printf(">> ERRO: %s. Digite Enter.", text);
        std::fflush(stdout);
        blank_status_line();
    }
    return EscreveMensagem("", "env_lin_status", kSourceUnit, __LINE__, text);
}

void SaiComErro(uint8_t code) {
    // Codes outside 1..9 return without a message and without ending the process.
    if (code < 1 || code > 9) return;
    env_lin_status(kExitMessages[code - 1]);
    std::exit(code);
}

void PosicionaCursor(uint8_t row, uint8_t column) {
    // ANSI cursor-position sequence with row then column, flushed so it takes effect before the
    // next console output.
    std::printf("\033[%u;%uH", static_cast<unsigned>(row), static_cast<unsigned>(column));
    std::fflush(stdout);
}

int32_t TraceHabilitado() {
    char value[9];
    // Unset, or a value that does not fit nine bytes with its NUL, counts as trace off; the match
    // is case-sensitive.
    if (ZV_EnvGet(value, sizeof(value), "KORTRACE") != ZV_OK) return 0;
    return std::strcmp(value, "ON") == 0 ? 1 : 0;
}

void MostraErroConsistencia(const char* text, uint16_t length, const uint8_t* bytes) {
    std::printf("Erro Consistencia: %s\n", text != nullptr ? text : "");
    for (uint16_t i = 0; i < length; ++i) std::printf("%02x  ", bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
}

void AguardaEnter() {
    for (;;) {
        const int character = std::getchar();
        // Discards input up to and including the first CR or LF, or until end of input.
        if (character == EOF || character == '\r' || character == '\n') break;
    }
    std::putchar('\a');
    std::fflush(stdout);
}

// ---- Time and date texts --------------------------------------------------------------------

int64_t BK_Time64() {
    if (g_time_source != nullptr) return g_time_source();
    return static_cast<int64_t>(std::time(nullptr));
}

namespace {

// The last conversions of a thread: mktime looks the zone file up on every call, and the journal
// converts the same day for every operation of that day.
struct ConversaoLembrada {
    bool valida = false;
    uint64_t geracao = 0;
    struct tm entrada {};
    struct tm saida {};
    int64_t tempo = 0;
};
thread_local ConversaoLembrada t_conversoes[2];
thread_local uint32_t t_proxima_conversao = 0;

// The last local time a thread broke down: records of one second (audit, journal) ask for the
// same second again, and each conversion takes the C library's time-zone lock.
struct HoraLocalLembrada {
    bool valida = false;
    uint64_t geracao = 0;
    int64_t tempo = 0;
    struct tm hora {};
};
thread_local HoraLocalLembrada t_hora_local;

// The fields mktime reads.
bool mesma_entrada(const struct tm& a, const struct tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
           a.tm_isdst == b.tm_isdst;
}

}  // namespace

int64_t BK_MkTime64(struct tm* broken) {
    // Each cached entry carries this generation, so a change of time zone makes every earlier
    // conversion miss.
    const uint64_t geracao = ZV_TimeZoneGeneration();
    for (const ConversaoLembrada& c : t_conversoes) {
        if (c.valida && c.geracao == geracao && mesma_entrada(c.entrada, *broken)) {
            *broken = c.saida;
            return c.tempo;
        }
    }
    ConversaoLembrada& c = t_conversoes[t_proxima_conversao];
    // Two entries per thread, replaced alternately: a thread switching between two dates keeps
    // hitting the cache.
    t_proxima_conversao ^= 1U;
    c.entrada = *broken;
    c.tempo = static_cast<int64_t>(std::mktime(broken));
    c.saida = *broken;
    c.geracao = geracao;
    c.valida = true;
    return c.tempo;
}

struct tm* BK_LocalTime64(int64_t time, struct tm* broken) {
    if (broken == nullptr) return nullptr;
    const uint64_t geracao = ZV_TimeZoneGeneration();
    HoraLocalLembrada& h = t_hora_local;
    // One entry per thread: a hit needs the same second and the same time-zone generation.
    if (h.valida && h.geracao == geracao && h.tempo == time) {
        *broken = h.hora;
        return broken;
    }
    // On failure the cache is left as it was and the caller gets null.
    if (ZV_TimeBreakDown(broken, time, ZV_TIME_LOCAL) == nullptr) return nullptr;
    h.valida = true;
    h.geracao = geracao;
    h.tempo = time;
    h.hora = *broken;
    return broken;
}

BK_FonteTempo BK_DefineFonteTempo(BK_FonteTempo source) {
    BK_FonteTempo previous = g_time_source;
    g_time_source = source;
    return previous;
}

void FormataDataAtualMMDD(char* out) {
    struct tm now{};
    BK_LocalTime64(BK_Time64(), &now);
    // out must hold 5 bytes: "MMDD" and its NUL.
    ZV_TimeFormat(out, 5, "%m%d", &now);
}

void FormataHoraAtual(char* out) {
    struct tm now{};
    BK_LocalTime64(BK_Time64(), &now);
    // out must hold 7 bytes: "HHMMSS" and its NUL.
    ZV_TimeFormat(out, 7, "%H%M%S", &now);
}

int32_t FormataSegundosHMS(int32_t seconds, char* out) {
    // 3725 seconds gives 3725/3600 = 1, 3725/60%60 = 2, 3725%60 = 5, so "01:02:05"; returns
    // ZV_StrPrintf's result.
    return static_cast<int32_t>(ZV_StrPrintf(out, 16, "%02d:%02d:%02d", seconds / 3600,
                                             seconds / 60 % 60, seconds % 60));
}

int32_t* ConverteHMSSegundos(int32_t* out, const char* text) {
    unsigned hours = 0, minutes = 0, seconds = 0;
    // Fields that sscanf does not match stay 0, so "01:30" gives 5400.
    std::sscanf(text, "%2u:%2u:%2u", &hours, &minutes, &seconds);
    *out = static_cast<int32_t>(hours * 3600 + minutes * 60 + seconds);
    return out;
}

int32_t ValidaDataAAAAMMDD(struct tm* out, const char* text) {
    // Bounding the length at 9 means the text must be exactly eight characters.
    if (out == nullptr || text == nullptr || ZV_StrLenN(text, 9) != 8) return 0;
    uint32_t year, month, day;
    if (!parse_digits(&year, text, 4) || !parse_digits(&month, text + 4, 2) ||
        !parse_digits(&day, text + 6, 2))
        return 0;
    struct tm wanted{};
    wanted.tm_year = static_cast<int>(year) - 1900;
    wanted.tm_mon = static_cast<int>(month) - 1;
    wanted.tm_mday = static_cast<int>(day);
    wanted.tm_isdst = 0;
    // mktime works on the copy so the requested fields survive for the comparison below.
    struct tm normalised = wanted;
    if (BK_MkTime64(&normalised) == -1) return 0;
    // mktime rolls an impossible day over: "20230230" becomes 2 March, the month differs, and the
    // date is refused.
    if (normalised.tm_year != wanted.tm_year || normalised.tm_mon != wanted.tm_mon ||
        normalised.tm_mday != wanted.tm_mday)
        return 0;
    *out = normalised;
    return 1;
}

int32_t MontaDataMMDD(struct tm* out, const char* text, const struct tm* reference) {
    uint32_t month, day;
    if (int32_t result = ZV_StrToULong(&month, text, 2, 10); result != ZV_OK) return result;
    if (int32_t result = ZV_StrToULong(&day, text + 2, 2, 10); result != ZV_OK) return result;
    // Checked only against fixed ranges; whether the day exists in that month is not checked here.
    if (month < 1 || month > 12 || day < 1 || day > 31) return ZV_EINVAL;
    struct tm now{};
    // Without a reference the current local time is used.
    if (reference == nullptr) reference = BK_LocalTime64(BK_Time64(), &now);
    *out = *reference;
    out->tm_mday = static_cast<int>(day);
    out->tm_mon = static_cast<int>(month) - 1;
    // With a December reference, "0110" means January of the next year. With a March reference,
    // "1105" is later than March and so means November of the previous year. Otherwise the
    // reference's year is kept.
    if (reference->tm_mon == 11 && out->tm_mon == 0)
        out->tm_year = reference->tm_year + 1;
    else if (out->tm_mon > reference->tm_mon)
        out->tm_year = reference->tm_year - 1;
    return ZV_OK;
}

int32_t FormataDataMMDD(char* out, const char* text, const struct tm* reference) {
    struct tm date{};
    const int32_t result = MontaDataMMDD(&date, text, reference);
    // out must hold 9 bytes. Any failure, or an empty format result, leaves "00000000". The
    // returned code is MontaDataMMDD's only, so a formatting failure still returns ZV_OK with the
    // zeros.
    if (result != ZV_OK || ZV_TimeFormat(out, 9, "%Y%m%d", &date) == nullptr || out[0] == '\0')
        ZV_StrCopy(out, 9, "00000000");
    return result;
}

// ---- Files ----------------------------------------------------------------------------------

int32_t ApagaArquivoSeguro(const char* path) {
    // Holds the code the function returns. keep_first lets each later step report only if nothing
    // failed before it.
    int32_t kept = ZV_OK;
    ZV_FILE* file = nullptr;
    // Guarded: a link planted under the name must not get some other file wiped; the name
    // itself is removed all the same.
    constexpr uint32_t kWipeOpen = ZV_OPEN_WRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED;
    if (int32_t opened = ZV_FileOpen(&file, path, kWipeOpen, nullptr); opened != ZV_OK) {
        kept = opened;
    } else {
        int64_t size = 0;
        if (int32_t result = ZV_FileSize(&file, &size); result != ZV_OK) {
            kept = result;
        } else if (void* block = ZV_MemMallocEx(kWipeBlock, ZV_MEMMALLOC_0 | ZV_MEM_NOWIPE, 0);
                   block == nullptr) {
            kept = ZV_ENOMEM;
        } else {
            // The file is overwritten in whole blocks. A 5000-byte file gets two writes, 8192
            // bytes, before the truncation below.
            for (int64_t offset = 0; offset < size;) {
                size_t written = 0;
                const int32_t result = ZV_FileWrite(&file, &written, block, kWipeBlock);
                if (result == ZV_OK && written > 0) {
                    offset += static_cast<int64_t>(written);
                } else {
                    kept = result;
                    // Advancing past a failed write makes the loop end even when every write
                    // fails.
                    offset += kWipeBlock;
                }
            }
            ZV_MemFreeEx(block, ZV_MEM_NOWIPE, 0);
        }
        keep_first(kept, ZV_FileFlush(&file));
        keep_first(kept, ZV_FileTruncate(&file, 0));
        keep_first(kept, ZV_FileClose(&file));
    }
    // The name is unlinked even when the open or the wipe failed.
    keep_first(kept, ZV_PathUnlink(path));
    return kept;
}

// Returns 1 on success and 0 on any failure, dropping the specific error code.
int32_t CriaDiretorio(const char* path) { return ZV_DirCreate(path, 0) == ZV_OK ? 1 : 0; }

// ---- Other routines -------------------------------------------------------------------------

uint16_t InverteBytes16(uint32_t value) {
    // Only the low 16 bits count: 0x00AB1234 gives 0x3412.
    return static_cast<uint16_t>(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
}

const char* NomeTipoTransacao(int32_t sub_code, int32_t instalments) {
    switch (sub_code) {
        case 32: return "DEBITO A VISTA";
        case 35: return "CANCELAMENTO DEBITO";
        case 48:
        // Sub-codes 48 and 50 are told apart from instalment credit by instalments: one or fewer
        // is "A VISTA".
        case 50: return instalments <= 1 ? "CREDITO A VISTA" : "CREDITO PARCELADO";
        case 54:
        case 55: return "CANCELAMENTO CREDITO";
        case 56:
        case 57: return "CREDITO PARC JUROS";
        default: return "DESCONHECIDO";
    }
}

// ---- Wrappers for the module ----------------------------------------------------------------

int32_t EscreveMensagemLocal(const OrigemMensagem* location, const char* text) {
    // Each message goes both to the trace and to the message file, with the same origin.
    GravaTraceMsg(0, text, location->context, location->function, location->file,
                  location->line);
    EscreveMensagem(location->context, location->function, location->file, location->line, text);
    return ZV_OK;
}

namespace {

// Where the summarised errors' counts told later go: the message file (the audit has each
// occurrence already).
void diz_na_mensagem(const OrigemMensagem* location, const char* line) {
    EscreveMensagem(location->context, location->function, location->file, location->line,
                    line);
}

// The audit takes texto each time; the message file the summary's line, of the program's own
// table (own) or of the sender's, followed by ": <detalhe>" when a detail is given.
int32_t escreve_resumido(bool own, uint32_t remetente, const OrigemMensagem* location,
                         const char* texto, const char* tipo, const char* detalhe) {
    GravaTraceMsg(0, texto, location->context, location->function, location->file,
                  location->line);
    TextoMensagem line;
    const int32_t dizer =
        own ? ResumoRepeticao(location, tipo, &line, diz_na_mensagem)
            : ResumoRepeticaoRemetente(remetente, location, tipo, &line, diz_na_mensagem);
    if (dizer == 0) return ZV_OK;
    // The detail is appended to the summary line, not to texto, which already carries it for the
    // audit.
    if (detalhe != nullptr) line = FormataTextoMensagem("%s: %s", line.text, detalhe);
    if (own)
        diz_na_mensagem(location, line.text);
    else
        EscreveMensagemDeMembro(location, line.text);
    return ZV_OK;
}

}  // namespace

int32_t EscreveErroResumido(const OrigemMensagem* location, const char* text) {
    // Without a detail, the text serves both as what the audit records and as the summary's key.
    return escreve_resumido(true, 0, location, text, text, nullptr);
}

int32_t EscreveErroRemetente(uint32_t remetente, const OrigemMensagem* location,
                             const char* text) {
    return escreve_resumido(false, remetente, location, text, text, nullptr);
}

int32_t EscreveErroResumidoDetalhe(const OrigemMensagem* location, const char* tipo,
                                   const char* detalhe) {
    const TextoMensagem texto = FormataTextoMensagem("%s: %s", tipo, detalhe);
    // The audit receives "tipo: detalhe" in full. The summary is keyed by tipo alone, so different
    // details of one type are counted together.
    return escreve_resumido(true, 0, location, texto.text, tipo, detalhe);
}

void AguardaControle(int32_t timeout_ms) {
    const int32_t code = BK_SignalEspera(timeout_ms);
    // Only these two codes set the stop flag; a timeout or any other code leaves it unchanged.
    if (code == kStopCodeA || code == kStopCodeB) ZV_AtomicExchange(&g_stop, 1);
}

// Once set by AguardaControle, the flag is never cleared, so this stays 1 for the rest of the
// process.
int32_t FimSolicitado() { return ZV_AtomicLoad(&g_stop) == 1 ? 1 : 0; }

int32_t InicializaSinalSemNome() { return BK_SignalInicializa(nullptr); }

int32_t CriaFila(ZV_RingQueue** queue, int32_t item_size, uint32_t capacity, uint32_t flags) {
    return ZV_RingQueueCreate(queue, item_size, capacity, flags);
}

int32_t RedimensionaFila(ZV_RingQueue** queue, uint32_t capacity) {
    return ZV_RingQueueResize(queue, capacity);
}

// Closes with flags 0; the other queue routines forward their arguments unchanged.
int32_t FechaFila(ZV_RingQueue** queue) { return ZV_RingQueueClose(queue, 0); }

int32_t LiberaFila(ZV_RingQueue** queue) { return ZV_RingQueueFree(queue); }

int32_t ColocaFila(ZV_RingQueue** queue, const void* item, int32_t timeout_ms) {
    return ZV_RingQueuePut(queue, item, timeout_ms);
}

int32_t RetiraFila(ZV_RingQueue** queue, void* item, int32_t timeout_ms) {
    return ZV_RingQueueGet(queue, item, timeout_ms);
}
