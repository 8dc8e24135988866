// Entry point of korvessa, the Vessa transaction module.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/modroutines.h"
#include "framework/module_startup.h"
#include "framework/signalpipe.h"
#include "module/acerta_pendencia.h"
#include "module/arquivos_retry.h"
#include "module/contexto_trn.h"
#include "module/descricao.h"
#include "module/desfazimento.h"
#include "module/desfazimentos_pendentes.h"
#include "module/empresa_modulo.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/nivel_audit.h"
#include "runtime/crash.h"
#include "runtime/thread.h"

// The module's trace switch: the framework sets it when KORTRACE is "ON".
static int32_t g_trace = 0;

namespace {

// Starts a detached task of the default pool; a failure ends the process.
void inicia_tarefa(ZV_ThreadRoutine rotina, const char* nome) {
    if (ZV_ThreadInit(nullptr, rotina, nullptr, nullptr) != 0) {
        RegistraAudit("ERRO no ZV_ThreadInit - %s", nome);
        std::exit(1);
    }
}

// The same for a task of the module that ends on the stop flag: the end waits for it.
void inicia_tarefa_modulo(int32_t (*rotina)(void*), const char* nome) {
    if (IniciaTarefaModulo(rotina, nullptr) != 0) {
        RegistraAudit("ERRO no ZV_ThreadInit - %s", nome);
        std::exit(1);
    }
}

// Waits for a closed queue's workers and frees the queue.
void aguarda_trabalhadores(ZV_RingQueue** fila, ZV_THREAD** threads, int32_t quantidade) {
    for (int32_t i = 0; i < quantidade; ++i)
        if (threads[i] != nullptr) ZV_ThreadJoin(&threads[i], nullptr);
    LiberaFila(fila);
}

// Closes a queue, waits for its workers and frees it.
void encerra_fila(ZV_RingQueue** fila, ZV_THREAD** threads, int32_t quantidade) {
    FechaFila(fila);
    aguarda_trabalhadores(fila, threads, quantidade);
}

// The orderly end's deadline, counted from the stop signal: past it the process ends at once
// (the default stop time-out of a service manager is 90 s).
constexpr int32_t kPrazoEncerramentoMs = 60000;
// Within it: the wait for the module's tasks (each ends within its exchange's time-out), and
// for a day file that refuses the held changes to take them again.
constexpr int32_t kEsperaTarefasMs = 40000;
constexpr int32_t kEsperaRetidasMs = 5000;
// What the deadline's naming of the held changes may take before the process ends all the same.
constexpr unsigned kMargemPrazoS = 5;

// The orderly end's deadline: the watcher waits for the end (concluido) up to the deadline.
struct PrazoEncerramento {
    std::mutex trava;
    std::condition_variable fim;
    bool concluido = false;
};

PrazoEncerramento& prazo_encerramento() {
    static PrazoEncerramento* p = new PrazoEncerramento;  // never destroyed: read at exit
    return *p;
}

// The watcher of the orderly end: at the deadline each held change still held is said lost
// (none is tried: a write may be what holds the end up) and the process ends at once, with 1;
// an alarm ends it should the naming itself be held up.
int32_t vigia_encerramento(void*) {
    PrazoEncerramento& p = prazo_encerramento();
    {
        std::unique_lock<std::mutex> guarda(p.trava);
        if (p.fim.wait_for(guarda, std::chrono::milliseconds(kPrazoEncerramentoMs),
                           [&p] { return p.concluido; }))
            return 0;
    }
    alarm(kMargemPrazoS);
    RegistraAudit("Encerramento alem do prazo de %d ms: o processo termina ja",
                  kPrazoEncerramentoMs);
    DizEscritasRetidasPerdidas();
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Requests and replies carry track data: no core file may keep them.
    ZV_ProcessNoCoreDump();
    ZV_BASICO_META meta;
    PreencheMetaModulo(&meta, argc, argv, &g_trace);
    ZV_BasicoInicializaInterno(&meta, sizeof meta);
    VerificaRaizGravavel();
    // SIGTERM and SIGINT start the orderly end below; a second one ends the process at once.
    if (BK_SignalInicializaParada() != 0) {
        RegistraAudit("ERRO no BK_SignalInicializaParada");
        return 1;
    }
    Inicializa(argc, argv, &g_trace);

    inicia_tarefa_modulo(Acerta_pendencia, "Acerta_pendencia");
    inicia_tarefa(RecebeMsgPdv, "RecebeMsgPdv");
    inicia_tarefa_modulo(TrataPendencias, "TrataPendencias");
    inicia_tarefa(GravaEscritasRetidas, "GravaEscritasRetidas");

    // The wait ends early on a stop signal (SIGTERM, SIGINT), which sets the stop flag.
    while (!FimSolicitado()) {
        AguardaControle(1000);
        VerificaViradaDia();
        RecusaMsgRetidasVencidas();
    }
    AlertaKorvessa("main", __LINE__, "Encerramento pedido: nenhum pedido novo e aceito");
    if (ZV_ThreadInit(nullptr, vigia_encerramento, nullptr, nullptr) != 0)
        RegistraAudit("ERRO no ZV_ThreadInit - vigia_encerramento");

    // Everything that may change a record stops before the held changes are written a last
    // time: first the PDV workers (no new request is taken: one the reader gets now finds the
    // queue closed and is answered "Servico indisp."; those in hand are finished), then the
    // retry scanner (its files are still taken and dropped until the end), the pending pass,
    // the undo worker (the undos queued are finished), then
    // the module's tasks (the start-up pass, the pending pass, the exchanges on pool tasks),
    // whose answers the host-reply workers still handle, and last those workers.
    EstadoModulo& m = Modulo();
    // The PDV workers wait on their wake-up, not on FilaPdv: the close wakes each of them.
    FechaFilaPdv(m.QtdThreadsPdv);
    aguarda_trabalhadores(&m.FilaPdv, m.ThreadsPdv, m.QtdThreadsPdv);
    ParaVarreduraRetry();
    DefineFimPendencias(true);
    encerra_fila(&m.FilaDesfaz, &m.ThreadDesfaz, 1);
    // Each task ends within its exchange's time-out; the wait has a deadline all the same.
    if (const int32_t restantes = AguardaTarefasModulo(kEsperaTarefasMs); restantes != 0)
        RegistraAudit("Tarefas ainda em curso ao encerrar: %d", restantes);
    encerra_fila(&m.FilaHost, m.ThreadsHost, m.QtdThreadsHost);
    // No thread records or settles a reversal any more: the retry mechanism's locks go.
    EncerraRetry();
    // A day file that refused the held changes may take them again within a while; those it
    // still refuses are each said lost.
    AguardaEscritasRetidas(kEsperaRetidasMs);
    EncerraEscritasRetidas();
    {
        PrazoEncerramento& p = prazo_encerramento();
        std::lock_guard<std::mutex> guarda(p.trava);
        p.concluido = true;
    }
    prazo_encerramento().fim.notify_all();
    AlertaKorvessa("main", __LINE__, "Encerramento concluido");
    // Ended here, with 0: the detached tasks (the PDV reader waits on its socket) may still
    // run, and must not meet the static objects' destruction that a return from main starts.
    std::fflush(nullptr);
    _exit(0);
}
