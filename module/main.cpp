// Entry point of korvessa, the Vessa transaction module.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/module_startup.h"
#include "framework/raiz_segura.h"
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
#include "module/leitor_spool.h"
#include "module/nivel_audit.h"
#include "networks/msgfile.h"
#include "runtime/clock.h"
#include "runtime/crash.h"
#include "runtime/thread.h"

// The module's trace switch: the framework sets it when KORTRACE is "ON".
static int32_t g_trace = 0;

namespace {

// A task of the module that ends on the stop flag: the end waits for it.
void inicia_tarefa_modulo(int32_t (*rotina)(void*), const char* nome) {
    if (IniciaTarefaModulo(rotina, nullptr) != 0) {
        RegistraAudit("ERRO no ZV_ThreadInit - %s", nome);
        EncerraPartida(nome);
    }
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
// The wait for the spool's thread, counted from the stop signal. The thread handles files other
// users put in the spool, and a call on one of their names may never return (a mount whose
// server does not answer): past this it is left as it is, and the process ends without it.
constexpr int32_t kEsperaSpoolMs = 5000;
// The wait for the message slots that other users' entries hold, for the messages kept meanwhile.
constexpr int32_t kEsperaMensagensMs = 3000;

// Frees the names the next start needs while a thread of this process may still be held in a
// call the kernel cannot end (a file system's server that does not answer keeps such a thread,
// and with it the whole descriptor table, past the process's exit, even past SIGKILL): every
// descriptor above standard error is replaced by /dev/null, so the request socket stops
// listening (the next start takes its name), and the day files, their lock file ".trava" and
// every lock of an open file go with it; the numbers stay taken, so a thread still running
// until the _exit that follows can never meet another file under a number it held (its writes
// go to /dev/null). Only when /dev/null cannot be opened are the descriptors closed instead.
// Called only right before _exit. Async-signal-safe.
void cobre_descritor(int nulo, int fd) {
    if (fd > 2 && fd != nulo) dup2(nulo, fd);
}
// The open descriptors as /proc/self/fd lists them, each covered; false when it cannot be read
// to its end.
bool cobre_os_listados(int nulo) {
    const int pasta = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta < 0) return false;
    struct Entrada {
        uint64_t inode;
        int64_t proxima;
        unsigned short tamanho;
        unsigned char tipo;
        char nome[];
    };
    alignas(8) char bloco[4096];
    for (;;) {
        const long lidos = syscall(SYS_getdents64, pasta, bloco, sizeof bloco);
        if (lidos < 0) {
            cobre_descritor(nulo, pasta);
            return false;
        }
        if (lidos == 0) break;
        for (long em = 0; em < lidos;) {
            const auto* e = reinterpret_cast<const Entrada*>(bloco + em);
            em += e->tamanho;
            int fd = 0;
            bool numero = e->nome[0] != '\0';
            for (const char* c = e->nome; *c != '\0' && numero; ++c) {
                numero = *c >= '0' && *c <= '9';
                fd = fd * 10 + (*c - '0');
            }
            if (numero && fd != pasta) cobre_descritor(nulo, fd);
        }
    }
    cobre_descritor(nulo, pasta);
    return true;
}
void libera_nomes() {
    const int nulo = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nulo < 0) {
        close_range(3, ~0U, 0);
        return;
    }
    if (cobre_os_listados(nulo)) return;
    // No listing: every number up to the limit that is open.
    rlimit limite{};
    const rlim_t fim = getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY
                           ? limite.rlim_cur
                           : 1u << 20;
    for (rlim_t fd = 3; fd < fim; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1)
            cobre_descritor(nulo, static_cast<int>(fd));
}

// The alarm that bounds the deadline's naming: the names go, then the process.
void fim_por_alarme(int) {
    libera_nomes();
    _exit(1);
}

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
    // The alarm comes to this thread, which takes it.
    struct sigaction acao{};
    acao.sa_handler = fim_por_alarme;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGALRM, &acao, nullptr);
    sigset_t alarme;
    sigemptyset(&alarme);
    sigaddset(&alarme, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarme, nullptr);
    alarm(kMargemPrazoS);
    RegistraAudit("Encerramento alem do prazo de %d ms: o processo termina ja",
                  kPrazoEncerramentoMs);
    DizEscritasRetidasPerdidas();
    std::fflush(nullptr);
    libera_nomes();
    _exit(1);
}

// The main loop's periodic work, done once a second there and after each wait while no PDV is
// up: the records the start-up pass, the pending reversals and the spool's decisions write go on
// meanwhile, so the day turns, held messages expire and counts are told with no till up too;
// the queues' folder is looked at again (a user put in the front-end's group since the start
// is told, as the start tells it).
void tarefas_periodicas() {
    VerificaViradaDia();
    RecusaMsgRetidasVencidas();
    DizRepeticoesPendentes(0);
    BK_RaizVigiaFilas();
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
        EncerraPartida("BK_SignalInicializaParada");
    }
    // The start also starts the back office's spool reader; the wait for a PDV comes after.
    Inicializa(argc, argv, &g_trace);

    // The start-up pass, the pending reversals and the held changes' writer run from the start,
    // whether or not a PDV is up, as the spool's decisions and the retry reversals do: a
    // purchase an earlier run left in flight is reversed with no till up. The start-up pass
    // first lets the spool take the decisions waiting there.
    ZV_THREAD* gravador_retidas = nullptr;
    if (!FimSolicitado()) {
        inicia_tarefa_modulo(Acerta_pendencia, "Acerta_pendencia");
        inicia_tarefa_modulo(TrataPendencias, "TrataPendencias");
        if (ZV_ThreadInit(&gravador_retidas, GravaEscritasRetidas, nullptr, nullptr) != 0) {
            RegistraAudit("ERRO no ZV_ThreadInit - GravaEscritasRetidas");
            EncerraPartida("GravaEscritasRetidas");
        }
    }
    // A stop that came while no PDV was up goes straight to the end (no PDV reader started).
    if (!FimSolicitado() && AguardaPdv(tarefas_periodicas) == 0 && !FimSolicitado()) {
        if (IniciaLeitorPdv() != 0) {
            RegistraAudit("ERRO no ZV_ThreadInit - RecebeMsgPdv");
            EncerraPartida("RecebeMsgPdv");
        }
    }

    // The wait ends early on a stop signal (SIGTERM, SIGINT), which sets the stop flag.
    while (!FimSolicitado()) {
        AguardaControle(1000);
        tarefas_periodicas();
    }
    const int64_t pedido_fim = ZV_ClockNowMs();
    AlertaKorvessa("main", __LINE__, "Encerramento pedido: nenhum pedido novo e aceito");
    if (ZV_ThreadInit(nullptr, vigia_encerramento, nullptr, nullptr) != 0)
        RegistraAudit("ERRO no ZV_ThreadInit - vigia_encerramento");

    // The end, in this order (docs/transaction-path.md, "The end"). Each thread that puts on a
    // queue, takes a lock or reads a table is joined before that queue, lock or table goes, and
    // every request read is finished or answered:
    //  1. the spool's reader is asked to stop: it takes no new entry (they stay for the next
    //     start) and finishes the one under way; nothing waits for it yet;
    //  2. the request queue stops taking requests (a PDV's send fails from now on, and the PDV
    //     keeps its request), the reader takes what the queue took before (a purchase is
    //     answered "Servico indisp.", anything else goes on FilaPdv), a bounded number of
    //     datagrams, stops and is joined: nothing is put on FilaPdv after it;
    //  3. the released list is closed: a request an opening releases from now on is answered
    //     "Servico indisp.";
    //  4. FilaPdv closes once the PDV workers took what it holds (the drain flag); they finish
    //     that and what the released list holds, and are joined (with the spool's reader, the
    //     only ones that put on FilaDesfaz or hold a request for an opening);
    //  5. the spool's reader is waited for, at most kEsperaSpoolMs from the signal, and joined;
    //     one still held then (a call on a name of another user's that never returns) is left,
    //     and nothing it may use is freed from then on; FilaPdv is freed; the requests still
    //     held for an opening are answered;
    //  6. the retry scanner is joined; the pending pass is asked to end;
    //  7. FilaDesfaz closes once the undo worker took what it holds (the drain flag); the worker
    //     does those undos, is joined; the queue is freed (not with a spool reader left);
    //  8. the module's tasks (exchanges, the start-up pass, the pending pass) are waited for;
    //  9. FilaHost closes once the host-reply workers took what it holds (the drain flag); they
    //     handle it and are joined; the tasks they started (reversals) are waited for in what
    //     is left of the wait;
    // 10. the held-change writer is joined; the held changes are written a last time, those the
    //     day file still refuses are named;
    // 11. only when no task runs any more and the spool's reader was joined: FilaHost is freed
    //     and the retry locks go. Past the wait each task still running is named and both stay;
    // 12. the names the next start needs are freed (/dev/null is put over every descriptor: a
    //     thread left behind may keep the process's descriptor table past its exit) and the
    //     process ends with 0: every record is on disk or named by then.
    EstadoModulo& m = Modulo();
    PedeFimLeitorSpool();
    EncerraLeitorPdv();
    FechaLiberacaoMsgRetidas();
    // The PDV workers wait on their wake-up, not on FilaPdv: the close wakes each of them.
    FechaFilaPdv(m.QtdThreadsPdv);
    AguardaTrabalhadores(m.ThreadsPdv, m.QtdThreadsPdv);
    const int64_t resta_spool = pedido_fim + kEsperaSpoolMs - ZV_ClockNowMs();
    const bool spool_solto =
        EncerraLeitorSpool(resta_spool > 0 ? static_cast<int32_t>(resta_spool) : 0) == 0;
    if (!spool_solto)
        AlertaKorvessa("main", __LINE__,
                       "A leitura do spool da retaguarda nao terminou em %d ms: o processo "
                       "termina sem ela; as decisoes nao tomadas ficam para a proxima partida",
                       kEsperaSpoolMs);
    LiberaFila(&m.FilaPdv);
    RecusaTodasMsgRetidas();
    ParaVarreduraRetry();
    DefineFimPendencias(true);
    EncerraFilaTrabalho(&m.FilaDesfaz, &m.ThreadDesfaz, 1);
    if (spool_solto) LiberaFila(&m.FilaDesfaz);
    // Each task ends within its exchange's time-out; the wait has a deadline all the same.
    const int64_t fim_tarefas = ZV_ClockNowMs() + kEsperaTarefasMs;
    AguardaTarefasModulo(kEsperaTarefasMs);
    EncerraFilaTrabalho(&m.FilaHost, m.ThreadsHost, m.QtdThreadsHost);
    const int64_t resta_ms = fim_tarefas - ZV_ClockNowMs();
    const int32_t restantes =
        AguardaTarefasModulo(resta_ms > 0 ? static_cast<int32_t>(resta_ms) : 0);
    if (gravador_retidas != nullptr) ZV_ThreadJoin(&gravador_retidas, nullptr);
    // A day file that refused the held changes may take them again within a while; those it
    // still refuses are each said lost.
    AguardaEscritasRetidas(kEsperaRetidasMs);
    EncerraEscritasRetidas();
    if (restantes == 0 && spool_solto) {
        // No thread records or settles a reversal any more, nor puts on FilaHost.
        LiberaFila(&m.FilaHost);
        EncerraRetry();
    } else if (restantes != 0) {
        RegistraAudit("Tarefas ainda em curso ao encerrar: %d", restantes);
        DizTarefasModulo("Tarefa ainda em curso ao encerrar");
    }
    {
        PrazoEncerramento& p = prazo_encerramento();
        std::lock_guard<std::mutex> guarda(p.trava);
        p.concluido = true;
    }
    prazo_encerramento().fim.notify_all();
    DizRepeticoesPendentes(1);
    AlertaKorvessa("main", __LINE__, "Encerramento concluido");
    // The messages held while another user's entries took every message slot: written as the
    // slots free, within a bound, and each one still held named in the system log.
    EncerraArqMensagens(kEsperaMensagensMs);
    // Ended here, with 0: a task named above, or the spool's reader, may still run, and must
    // not meet the static objects' destruction that a return from main starts.
    std::fflush(nullptr);
    libera_nomes();
    _exit(0);
}
