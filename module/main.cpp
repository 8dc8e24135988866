// Entry point of korvessa, the Vessa transaction module.
#include <cstdlib>

#include "framework/modroutines.h"
#include "framework/module_startup.h"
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

}  // namespace

int main(int argc, char** argv) {
    // Requests and replies carry track data: no core file may keep them.
    ZV_ProcessNoCoreDump();
    ZV_BASICO_META meta;
    PreencheMetaModulo(&meta, argc, argv, &g_trace);
    ZV_BasicoInicializaInterno(&meta, sizeof meta);
    VerificaRaizGravavel();
    Inicializa(argc, argv, &g_trace);

    inicia_tarefa_modulo(Acerta_pendencia, "Acerta_pendencia");
    inicia_tarefa(RecebeMsgPdv, "RecebeMsgPdv");
    inicia_tarefa_modulo(TrataPendencias, "TrataPendencias");
    inicia_tarefa(GravaEscritasRetidas, "GravaEscritasRetidas");

    // No stop signal is registered: the wait is a plain pause and the loop runs until the
    // process is ended from outside (SIGTERM).
    while (!FimSolicitado()) {
        AguardaControle(1000);
        VerificaViradaDia();
        RecusaMsgRetidasVencidas();
    }

    // Everything that may change a record stops before the held changes are written a last
    // time: the retry scanner, the pending pass, the undo and PDV workers, then the module's
    // tasks (the start-up pass, the pending pass, the exchanges on pool tasks), whose answers
    // the host-reply workers still handle, and last those workers.
    EncerraRetry();
    DefineFimPendencias(true);
    EstadoModulo& m = Modulo();
    encerra_fila(&m.FilaDesfaz, &m.ThreadDesfaz, 1);
    // The PDV workers wait on their wake-up, not on FilaPdv: the close wakes each of them.
    FechaFilaPdv(m.QtdThreadsPdv);
    aguarda_trabalhadores(&m.FilaPdv, m.ThreadsPdv, m.QtdThreadsPdv);
    // Each task ends within its exchange's time-out; the wait has a deadline all the same.
    constexpr int32_t kEsperaTarefasMs = 120000;
    if (const int32_t restantes = AguardaTarefasModulo(kEsperaTarefasMs); restantes != 0)
        RegistraAudit("Tarefas ainda em curso ao encerrar: %d", restantes);
    encerra_fila(&m.FilaHost, m.ThreadsHost, m.QtdThreadsHost);
    EncerraEscritasRetidas();
    return 1;
}
