// Entry point of korvessa, the Vessa transaction module.
#include <cstdlib>

#include "framework/modroutines.h"
#include "framework/module_startup.h"
#include "module/acerta_pendencia.h"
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

    inicia_tarefa(Acerta_pendencia, "Acerta_pendencia");
    inicia_tarefa(RecebeMsgPdv, "RecebeMsgPdv");
    inicia_tarefa(TrataPendencias, "TrataPendencias");
    inicia_tarefa(GravaEscritasRetidas, "GravaEscritasRetidas");

    // No stop signal is registered: the wait is a plain pause and the loop runs until the
    // process is ended from outside (SIGTERM).
    while (!FimSolicitado()) {
        AguardaControle(1000);
        VerificaViradaDia();
        RecusaMsgRetidasVencidas();
    }

    EstadoModulo& m = Modulo();
    encerra_fila(&m.FilaDesfaz, &m.ThreadDesfaz, 1);
    // The PDV workers wait on their wake-up, not on FilaPdv: the close wakes each of them.
    FechaFilaPdv(m.QtdThreadsPdv);
    aguarda_trabalhadores(&m.FilaPdv, m.ThreadsPdv, m.QtdThreadsPdv);
    encerra_fila(&m.FilaHost, m.ThreadsHost, m.QtdThreadsHost);
    EncerraEscritasRetidas();
    return 1;
}
