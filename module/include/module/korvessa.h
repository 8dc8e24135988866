// The Vessa transaction module: its module-wide state, its start-up and its log with location.
#pragma once

#include <cstdint>

#include "framework/ring_queue.h"
#include "runtime/mutex.h"
#include "runtime/thread.h"

inline constexpr int32_t MAX_THREADS_FILA = 10000;  // handles kept per worker kind
inline constexpr uint32_t CAPACIDADE_FILA = 10000;
inline constexpr int32_t TAM_ITEM_DESFAZ = 30;               // a copy of a PDV header
inline constexpr int32_t TAM_ITEM_PONTEIRO = sizeof(void*);  // a pointer to a context

// One instance, filled by Inicializa and kept for the life of the process.
struct EstadoModulo {
    int32_t NumeroModulo;  // 265
    int32_t ModoSimulador;
    int32_t TimeoutMsgAntiga;
    int32_t TruncaDisplay;
    int32_t MaxThreads;
    int32_t MaxTrataPdv;
    int32_t MaxTrataHost;
    uint8_t NivelAudit;
    int32_t BandeirasHabilitadas;
    ZV_MUTEX* MutexRetry;
    ZV_MUTEX* MutexMsgRetidas;
    ZV_RingQueue* FilaDesfaz;
    ZV_RingQueue* FilaPdv;
    ZV_RingQueue* FilaHost;
    ZV_THREAD* ThreadDesfaz;
    ZV_THREAD* ThreadsPdv[MAX_THREADS_FILA];
    ZV_THREAD* ThreadsHost[MAX_THREADS_FILA];
    int32_t QtdThreadsPdv;   // started PDV workers
    int32_t QtdThreadsHost;  // started host-reply workers
};

EstadoModulo& Modulo();

// Joins the quantidade workers of threads (null handles are passed over; each joined one is
// cleared).
void AguardaTrabalhadores(ZV_THREAD** threads, int32_t quantidade);
// The end of a work queue whose workers take from it without time limit: closes it with the
// drain flag, so that it first waits until they took every item put on it (the close alone
// would refuse the items still queued), then joins the quantidade workers of threads, each of
// which ends at the close (ZV_EINTR). The queue stays allocated (LiberaFila). No thread may put
// on it once its workers are joined.
void EncerraFilaTrabalho(ZV_RingQueue** fila, ZV_THREAD** threads, int32_t quantidade);

// 1 when argc is at least 2 and argv[1] is exactly "<Simulador>".
int32_t EhModoSimulador(int32_t argc, char** argv);

// A failure of the start at step etapa, which the product's audit holds already, said on
// standard error and in the system log (AlertaSistema, framework/frontmsg.h): "korvessa: a partida
// falhou: <etapa> (a causa esta no audit)", so that no start ends without a word where its
// operator looks.
void DizFalhaPartida(const char* etapa);
// DizFalhaPartida, then the process ends with exit code 1.
[[noreturn]] void EncerraPartida(const char* etapa);

// The module's start-up, in order; any failure logs, is said by DizFalhaPartida and ends the
// process (exit code 1, or 9 for a mutex). trace is the module's trace switch (may be NULL).
// The PDV request queue is created before any thread that acts starts, so a start that cannot
// take its name (another korvessa on this root) ends before touching anything; the start mark
// (MarcaInicioModulo) is set and the back office's spool reader started last. 0. The wait for a
// PDV's reply queue is AguardaPdv's, so decisions and the start-up pass run whether or not a
// till is up.
int32_t Inicializa(int32_t argc, char** argv, const int32_t* trace);
// After Inicializa: waits until a PDV process made its reply queue and offers the announcement
// (AbreFilaRespostasPdv), calling periodicas after each wait between two tries (the main loop's
// periodic work: the day's turn, held messages, repeated errors' counts, which go on while no
// till is up). 0; ZV_ESHUTDOWN when a stop came meanwhile (the caller ends in order).
int32_t AguardaPdv(void (*periodicas)());

// The start's check of the product root, once the framework has made it the current directory:
// a root on a read-only file system (as an ext4 abort with errors=remount-ro leaves it) cannot
// keep a transaction, so the module says why and ends with exit code 1: "korvessa: a raiz do
// produto %s esta em um sistema de arquivos somente leitura (%s); nenhuma transacao pode ser
// registrada." with the root's path and the system's text of the cause, on standard error and
// in the system log (daemon facility, priority error; AlertaSistema, framework/frontmsg.h). A
// root where a file can be made passes, and so does one that fails for another cause (the step
// that needs it then says so).
void VerificaRaizGravavel();

// Test seam: the routine that creates the module's two mutexes (NULL: ZV_MutexCreate). Returns
// the previous one.
typedef int32_t (*CriaMutexModulo)(ZV_MUTEX** handle, uint32_t flags);
CriaMutexModulo DefineCriacaoMutex(CriaMutexModulo routine);

// Test seam: the routine that fills the journal definition (NULL: PreencheDefinicaoLogTrn).
// Returns the previous one.
struct DefinicaoLog;
typedef void (*PreencheDefinicaoModulo)(DefinicaoLog* definicao);
PreencheDefinicaoModulo DefinePreenchimentoDefinicaoLog(PreencheDefinicaoModulo routine);

// Posts the formatted text (cut at 383 characters) as an audit record located {"", function,
// "korvessa.c", line}.
void LogKorvessa(const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same as a front-end alert (EscreveMensagem).
void AlertaKorvessa(const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define LOG_KORVESSA(...) LogKorvessa(__func__, __LINE__, __VA_ARGS__)
