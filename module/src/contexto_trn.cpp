// The transaction context and its holder count, and the module's journal calls over the
// record's file form.
#include "module/contexto_trn.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <new>

#include "framework/modroutines.h"
#include "framework/registry.h"
#include "module/acerta_pendencia.h"
#include "module/desfazimentos_pendentes.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/resposta_pdv.h"
#include "module/troca_host.h"
#include "runtime/atomic.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/thread.h"
#include "stores/log_modulo.h"

namespace {

// One task of the module under way: its routine and argument, what it is (told at the end
// when it is still running) and when it began.
struct Tarefa {
    int32_t (*rotina)(void*);
    void* argumento;
    char nome[96];
    int64_t inicio_ms;
};

// The module's detached tasks under way: the process's end waits for them (AguardaTarefasModulo)
// before it writes the held changes a last time, so none is held after that, and names each one
// still running past its wait (DizTarefasModulo).
struct TarefasEmCurso {
    std::mutex trava;
    std::condition_variable fim;
    std::list<Tarefa*> em_curso;  // owned by their threads; linked while they run
};

TarefasEmCurso& tarefas() {
    static TarefasEmCurso* t = new TarefasEmCurso;  // never destroyed: tasks may run at exit
    return *t;
}

void termina_tarefa(Tarefa* tarefa) {
    TarefasEmCurso& t = tarefas();
    {
        std::lock_guard<std::mutex> guarda(t.trava);
        t.em_curso.remove(tarefa);
    }
    t.fim.notify_all();
}

// What a task is, told in the starting thread (which holds the argument) before it runs.
void descreve_tarefa(Tarefa* tarefa) {
    if (tarefa->rotina == TrataMsgHost && tarefa->argumento != nullptr) {
        const auto* c = static_cast<const ContextoTrn*>(tarefa->argumento);
        std::snprintf(tarefa->nome, sizeof tarefa->nome,
                      "TrataMsgHost tipo %u [Empresa %.8s | Terminal %.8s | NSU %.6s]",
                      static_cast<unsigned>(c->TipoMensagem), c->Registro.Empresa,
                      c->Registro.Terminal, c->Registro.Nsu);
    } else if (tarefa->rotina == Acerta_pendencia) {
        std::snprintf(tarefa->nome, sizeof tarefa->nome, "Acerta_pendencia");
    } else if (tarefa->rotina == TrataPendencias) {
        std::snprintf(tarefa->nome, sizeof tarefa->nome, "TrataPendencias");
    } else {
        std::snprintf(tarefa->nome, sizeof tarefa->nome, "tarefa %p",
                      reinterpret_cast<void*>(tarefa->rotina));
    }
}

int32_t roda_tarefa(void* p) {
    auto* tarefa = static_cast<Tarefa*>(p);
    const int32_t rc = tarefa->rotina(tarefa->argumento);
    termina_tarefa(tarefa);
    delete tarefa;
    return rc;
}

int32_t inicia_detached(int32_t (*rotina)(void*), void* argumento) {
    auto* tarefa = new (std::nothrow) Tarefa{rotina, argumento, {}, ZV_ClockNowMs()};
    if (tarefa == nullptr) return ZV_ENOMEM;
    descreve_tarefa(tarefa);
    TarefasEmCurso& t = tarefas();
    {
        std::lock_guard<std::mutex> guarda(t.trava);
        try {
            t.em_curso.push_back(tarefa);
        } catch (const std::bad_alloc&) {
            delete tarefa;
            return ZV_ENOMEM;
        }
    }
    const int32_t rc = ZV_ThreadInit(nullptr, roda_tarefa, tarefa, nullptr);
    if (rc != 0) {
        termina_tarefa(tarefa);
        delete tarefa;
    }
    return rc;
}

std::atomic<IniciaTarefa> g_inicia{inicia_detached};

// Company (8), date (4) and NSU (6) with two separators and the NUL.
constexpr uint32_t kTamNomeTrava = 24;

ZV_Registry* g_travas = nullptr;
ZV_ONCE g_travas_once = ZV_ONCE_INIT;

void cria_travas() {
    ZV_RegistryCreate(&g_travas, kTamNomeTrava, nullptr);
}

// A file holds an NSU's index for one day only: a record read for the date mmdd (NULL: any)
// that carries another date is not the one asked for.
bool de_outro_dia(const RegistroTrn& registro, const char* mmdd) {
    return mmdd != nullptr && std::strncmp(registro.Data, mmdd, 4) != 0;
}

// Contexts released and wiped, kept for the next allocations: a context (22 KB, two a
// purchase and its confirmation) is then zeroed once in its life, by the wipe at its release,
// rather than zero-filled by the allocation as well, and the heap is not asked each time. A
// kept context is poisoned for AddressSanitizer, so a holder that touches it after its release
// is still reported.
constexpr size_t kContextosGuardados = 32;

struct ContextosGuardados {
    std::mutex trava;
    ContextoTrn* livres[kContextosGuardados] = {};
    size_t quantos = 0;
};

ContextosGuardados& guardados() {
    static ContextosGuardados* g = new ContextosGuardados;  // never destroyed: workers may run at exit
    return *g;
}

}  // namespace

ContextoTrn* AlocaContexto() {
    ContextosGuardados& g = guardados();
    ContextoTrn* contexto = nullptr;
    {
        std::lock_guard<std::mutex> guarda(g.trava);
        if (g.quantos > 0) contexto = g.livres[--g.quantos];
    }
    if (contexto == nullptr) {
        // ZV_MemMalloc zero-fills the block.
        return static_cast<ContextoTrn*>(ZV_MemMalloc(sizeof(ContextoTrn)));
    }
    // Wiped when it was released.
    ASAN_UNPOISON_MEMORY_REGION(contexto, sizeof(ContextoTrn));
    return contexto;
}

void LiberaContexto(ContextoTrn* contexto) {
    if (contexto == nullptr) return;
    // The value before the subtraction: above zero another holder remains; below zero a holder
    // released twice, and the context was already freed under someone still using it.
    const int32_t outros = ZV_AtomicSub(&contexto->Detentores, 1);
    assert(outros >= 0);
    if (outros > 0) return;
    if (contexto->MensagemPdv != nullptr) ZV_MemFree(contexto->MensagemPdv);
    LiberaCopiaEmpresa(&contexto->Empresa);
    // The receipts, 18 KB of the 22, were built only by appending: wiped up to their ends.
    constexpr size_t kInicio = offsetof(ContextoTrn, Resposta.Comprovantes);
    constexpr size_t kFim = kInicio + sizeof(ComprovantesPdv);
    auto* bytes = reinterpret_cast<uint8_t*>(contexto);
    ZV_MemZero(bytes, kInicio);
    LimpaComprovantes(&contexto->Resposta.Comprovantes);
    ZV_MemZero(bytes + kFim, sizeof(ContextoTrn) - kFim);
    ContextosGuardados& g = guardados();
    {
        std::lock_guard<std::mutex> guarda(g.trava);
        if (g.quantos < kContextosGuardados) {
            ASAN_POISON_MEMORY_REGION(contexto, sizeof(ContextoTrn));
            g.livres[g.quantos++] = contexto;
            return;
        }
    }
    // Already wiped: the heap need not wipe it again.
    ZV_MemFreeEx(contexto, ZV_MemFlags(ZV_MEM_NOWIPE, 0), 0);
}

int32_t IniciaTarefaModulo(int32_t (*rotina)(void*), void* argumento) {
    return g_inicia.load()(rotina, argumento);
}

int32_t AguardaTarefasModulo(int32_t ms) {
    TarefasEmCurso& t = tarefas();
    std::unique_lock<std::mutex> guarda(t.trava);
    t.fim.wait_for(guarda, std::chrono::milliseconds(ms), [&t] { return t.em_curso.empty(); });
    return static_cast<int32_t>(t.em_curso.size());
}

int32_t DizTarefasModulo(const char* texto) {
    TarefasEmCurso& t = tarefas();
    const int64_t agora = ZV_ClockNowMs();
    std::lock_guard<std::mutex> guarda(t.trava);
    for (const Tarefa* tarefa : t.em_curso)
        AlertaKorvessa("DizTarefasModulo", __LINE__, "%s: %s, ha %lld ms", texto, tarefa->nome,
                       static_cast<long long>(agora - tarefa->inicio_ms));
    return static_cast<int32_t>(t.em_curso.size());
}

IniciaTarefa DefineInicioTarefa(IniciaTarefa rotina) {
    return g_inicia.exchange(rotina != nullptr ? rotina : inicia_detached);
}

int32_t DisparaTrataMsgHost(ContextoTrn* contexto) {
    // Below zero the context was already freed: only a live holder may add one.
    [[maybe_unused]] const int32_t antes = ZV_AtomicAdd(&contexto->Detentores, 1);
    assert(antes >= 0);
    const int32_t rc = g_inicia.load()(TrataMsgHost, contexto);
    if (rc != 0) {
        RegistraAudit("ERRO no ZV_ThreadInit - TrataMsgHost");
        RespondePdvServicoIndispChip(contexto->MensagemPdv, &contexto->Dados);
        LiberaContexto(contexto);
    }
    return rc;
}

int32_t InsereLog(RegistroTrn* registro, uint8_t* complementar) {
    uint8_t bytes[TRN_TAM_REGISTRO];
    SerializaRegistroTrn(registro, bytes);
    // Which run inserted a record of the start mark's second (module/acerta_pendencia.h).
    const int32_t contada = ComecaInsercaoLog();
    const int32_t rc = LogModuloInsere(
        registro->Empresa, bytes, complementar, nullptr, CAMPO_LOG_NSU_Z, bytes + TRN_OFFSET_NSU,
        CAMPO_LOG_MMDD_Z, bytes + TRN_OFFSET_MMDD, CAMPO_LOG_AAAA_Z, bytes + TRN_OFFSET_ANO,
        CAMPO_LOG_HHMMSS_Z, bytes + TRN_OFFSET_HORA, CAMPO_LOG_FIM);
    DesserializaRegistroTrn(bytes, registro);
    TerminaInsercaoLog(contada, registro);
    // Pending entries under the key the record now takes were written before it existed: none
    // of them is for this record, and none may reverse it.
    if (rc == 0) DescartaPendenciasAnteriores(registro->Empresa, registro->Nsu, registro->Data);
    return rc;
}

int32_t LeLog(const char* empresa, RegistroTrn* registro, uint8_t* complementar, const char* nsu,
              const char* mmdd) {
    uint8_t bytes[TRN_TAM_REGISTRO] = {};
    const int32_t rc = LogModuloLe(empresa, bytes, complementar, nsu, mmdd);
    DesserializaRegistroTrn(bytes, registro);
    if (rc != 0) return rc;
    return de_outro_dia(*registro, mmdd) ? 1 : 0;
}

int32_t RegistroAusenteLog(const char* empresa, const char* nsu, const char* mmdd, int32_t rc) {
    if (rc == 0) return 0;
    if (rc == 1 || rc == ZV_ENOENT) return 1;
    // The journal answers a lock not obtained and an NSU beyond the day's file alike.
    return rc == ZV_EACCES && LogModuloNsuNoArquivo(empresa, nsu, mmdd) == ZV_ENOENT ? 1 : 0;
}

int32_t GravaLog(const char* empresa, const RegistroTrn* registro, const uint8_t* complementar,
                 const char* nsu, const char* mmdd) {
    uint8_t bytes[TRN_TAM_REGISTRO];
    SerializaRegistroTrn(registro, bytes);
    return LogModuloGrava(empresa, bytes, complementar, nsu, mmdd);
}

namespace {

// AlteraLog's change over the record's file form.
struct AlteracaoTrn {
    RegistroTrn* registro;
    const char* mmdd;
    AlteraRegistroTrn altera;
    void* argumento;
    bool outro_dia;
};

int32_t altera_registro(void* bytes, void* complementar, void* argumento) {
    auto* a = static_cast<AlteracaoTrn*>(argumento);
    auto* registro = static_cast<uint8_t*>(bytes);
    DesserializaRegistroTrn(registro, a->registro);
    if (de_outro_dia(*a->registro, a->mmdd)) {
        a->outro_dia = true;
        return 0;
    }
    if (!a->altera(a->registro, static_cast<uint8_t*>(complementar), a->argumento)) return 0;
    SerializaRegistroTrn(a->registro, registro);
    return 1;
}

}  // namespace

int32_t AlteraLog(const char* empresa, RegistroTrn* registro, uint8_t* complementar,
                  const char* nsu, const char* mmdd, AlteraRegistroTrn altera, void* argumento,
                  int32_t* resultado_grava) {
    uint8_t bytes[TRN_TAM_REGISTRO] = {};
    AlteracaoTrn alteracao{registro, mmdd, altera, argumento, false};
    const int32_t rc = LogModuloAltera(empresa, bytes, complementar, nsu, mmdd, altera_registro,
                                       &alteracao, resultado_grava);
    if (rc != 0) {
        DesserializaRegistroTrn(bytes, registro);  // zeroed by the failed read, as LeLog leaves it
        return rc;
    }
    return alteracao.outro_dia ? 1 : 0;
}

int32_t BuscaTrnTerminal(const char* empresa, const char* terminal, int32_t dias,
                         RegistroTrn* registro, uint8_t* complementar) {
    int64_t instante = BK_Time64();
    uint8_t bytes[TRN_TAM_REGISTRO];
    for (int32_t dia = 0; dia < dias; ++dia) {
        struct tm local {};
        BK_LocalTime64(instante, &local);
        char mmdd[8];
        std::strftime(mmdd, sizeof mmdd, "%m%d", &local);
        BuscaLog* busca = nullptr;
        if (LogModuloIniciaBusca(&busca, empresa, mmdd, BUSCA_LOG_TRAS) == 0) {
            bool achou = false;
            while (LogModuloLeBusca(busca, bytes, complementar) == 0) {
                if (std::strncmp(reinterpret_cast<const char*>(bytes + TRN_OFFSET_TERMINAL),
                                 terminal, 9) == 0 &&
                    std::strncmp(reinterpret_cast<const char*>(bytes + TRN_OFFSET_EMPRESA), empresa,
                                 9) == 0) {
                    achou = true;
                    break;
                }
            }
            LogModuloFinalizaBusca(&busca);
            if (achou) {
                DesserializaRegistroTrn(bytes, registro);
                return 1;
            }
        } else if (busca != nullptr) {
            LogModuloFinalizaBusca(&busca);
        }
        instante -= 86400;
    }
    return 0;
}

TravaRegistroTrn* TravaRegistro(const char* empresa, const char* mmdd, const char* nsu) {
    ZV_Once(cria_travas, &g_travas_once);
    if (g_travas == nullptr) return nullptr;
    char nome[64];
    const int n = std::snprintf(nome, sizeof nome, "%s_%s_%s", empresa, mmdd, nsu);
    if (n < 0 || n >= static_cast<int>(kTamNomeTrava)) return nullptr;
    return static_cast<TravaRegistroTrn*>(ZV_RegistryGetOrCreate(&g_travas, nome));
}

void LiberaTravaRegistro(TravaRegistroTrn* trava) {
    if (trava == nullptr) return;
    // The entry goes with its last holder, so the table keeps only records being worked on.
    ZV_RegistryRemove(&g_travas, reinterpret_cast<const char*>(trava));
    ZV_RegistryRelease(trava);
}
