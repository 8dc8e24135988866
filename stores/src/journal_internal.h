// Private to the journal's components: the process-wide state behind the configuration, the
// cache entries, the trace context and the messages of every journal operation.
#pragma once

#include <cstdint>
#include <ctime>

#include "runtime/trace_scope.h"
#include "stores/journal_config.h"
#include "stores/journal_context.h"
#include "stores/journal_files.h"

struct ZV_Registry;
struct ZV_TimedStore;

// Context name of every journal operation's trace context and messages.
inline constexpr char kContextoJournal[] = "NBIBLLOG";

// The product path of conflog.ini, resolved against the product root.
const char* zv_log_conflog();

// The configuration DefineLog sets; the record operations change the export list.
ConfiguracaoLog& zv_log_config();

// The caches DefineLog creates (NULL before the first successful creation).
struct CachesLog {
    ZV_Registry* arquivos;           // EntradaArquivoLog by "%.8s%.8s%.8s%04d", lower-cased
    ZV_Registry* estabelecimentos;   // EntradaEstabelecimentoLog by establishment
    ZV_TimedStore* avisos;           // LOG paths warned about in the last 15 minutes
};
CachesLog& zv_log_caches();

// A file-definition cache entry: its registry name first, then the day it belongs to
// (YYYYMMDD, for the sweep of past days) and the definition.
constexpr int32_t LOG_TAM_CHAVE_ARQUIVO = 40;
struct EntradaArquivoLog {
    char chave[LOG_TAM_CHAVE_ARQUIVO];
    int32_t dia;
    DefinicaoArquivoLog definicao;
};

// Tells the file pool to report its failed background flushes to the journal's table of
// flushes (journal_sync.cpp): such a failure fails the file as a failed flush of its own does.
void zv_log_ouve_pool();

// For FechaArquivosLog, while the files are still held: takes into *espera a turn on each file
// contexto wrote to (contexto->escritos) through an entry of the table of flushes it holds and
// took no turn on yet, and lets the other entries it holds go (journal_sync.cpp);
// contexto->escritos becomes 0. FechaArquivosLog waits for those turns (AguardaDuravelLog) once
// the files are given back: a failure of their flush is kept as any other.
void zv_log_vez_ao_fechar(ContextoLog* contexto, EsperaDuravelLog* espera);

// Forgets the sizes the process left its file pairs with (a new DefineLog): the next operation
// on each pair asks its EXT file.
void zv_log_esquece_tamanhos();

// An establishment-map entry: the establishment right-aligned in 15 characters with '0' fill,
// lower-cased, then the company right-aligned in 8 characters with '0' fill.
struct EntradaEstabelecimentoLog {
    char chave[16];
    char empresa[9];
};

// The group of company on network into grupo (7 bytes) through the group look-up of
// stores/grupo_rede.h: 0 with a non-empty code; ZV_ENODATA (grupo empty) when the company has
// none; another failure of the look-up.
int32_t zv_log_grupo(int32_t rede, const char* empresa, char* grupo);

// Pushes the journal's trace context naming one operation for the life of the scope.
class JournalTraceScope : public ZV_TraceScope {
public:
    explicit JournalTraceScope(const char* function, const char* file = __builtin_FILE(),
                               int32_t line = __builtin_LINE())
        : ZV_TraceScope(kContextoJournal, function, file, line) {}
};

// The local broken-down time of tempo (seconds since 1970) into hora, as BK_LocalTime64 gives
// it; hora, or NULL when the local calendar cannot hold tempo. The thread's last conversions are
// remembered, so asking again for a second already converted costs no conversion.
struct tm* zv_log_hora_local(int64_t tempo, struct tm* hora);

// Zeroes a caller's record buffers over the module's main and complementary record sizes (each
// buffer when not NULL).
void zv_log_zera_registros(void* registro, void* complementar);

// Formats a message into at most 383 characters and passes it to EscreveMensagem with the
// journal's context and the given location.
void zv_log_mensagem(const char* function, const char* file, int32_t line, const char* format,
                     ...) __attribute__((format(printf, 4, 5)));

#define ZV_LOG_MENSAGEM(...) zv_log_mensagem(__func__, __FILE__, __LINE__, __VA_ARGS__)

// zv_log_mensagem, and the same text in the system log: for what the operator must hear even
// where no front-end reads the message files.
void zv_log_alerta(const char* function, const char* file, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Calls passo() up to tentativas times (at least once), pausing intervalo_ms after each failed
// attempt but the last. The last result.
template <typename Passo>
int32_t zv_log_tenta(int32_t tentativas, int32_t intervalo_ms, Passo passo);

void zv_log_pausa(int32_t intervalo_ms);

template <typename Passo>
int32_t zv_log_tenta(int32_t tentativas, int32_t intervalo_ms, Passo passo) {
    int32_t result = passo();
    for (int32_t i = 1; result != 0 && i < tentativas; ++i) {
        zv_log_pausa(intervalo_ms);
        result = passo();
    }
    return result;
}
