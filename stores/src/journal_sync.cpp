// Transaction journal: the writes of an operation reach the disk before the operation returns,
// and operations that finish together share one flush of each file (group commit).
//
// Each file a process writes has one entry: the numbers of the flushes started and ended,
// whether one runs, the flush the last turn needs, where its failures begin and a descriptor of
// the file of its own (the path opened again: an open file description of its own, whose
// flushes see every write error the system reports, whatever the file pool's flushes took). An
// entry stays after its last waiter, so the next writes to the file find it ready (no
// descriptor made and closed, no entry made and erased, an insert at a time); a sweeper thread,
// while entries exist, closes every kOciosaMs the ones nobody used for kOciosaMs, so a file
// removed since is not held open for long even by a process that stopped writing. At most
// LOG_MAX_DESCRITORES_SINCRONIA entries stay: beyond them the least recently used one nobody
// waits on goes at once, so a process that writes the files of very many companies keeps a
// bounded number of descriptors for its flushes.
// The entry is found by the file's path, device and inode, which the file pool keeps for the
// file the writer holds (no status query an insert): a file removed and made again under its
// name is another entry (the pool's path check opens the new file, and the old inode, held open
// by the old entry's descriptor, cannot be given to it). A writer takes its
// turn while it still holds the file, after its writes: it needs the first flush that starts
// after that moment. It then gives the file back (so others write meanwhile) and waits: when a
// flush of that number or later has ended it is done; while a flush runs it waits for its end;
// when none runs it starts the next one itself, on a descriptor of the entry's own, and every
// writer that took its turn before that start is covered by it. fdatasync of a file covers the
// writes of every process, so a process needs no word with the others: each one's writers wait
// for a flush that started after their own writes.
// A failed flush ends the file for this process: after it the system may have dropped the pages
// it could not write and reports the error once, so a later flush's success says nothing of the
// bytes written before. Every writer whose turn was not yet covered by an ended flush when the
// failure came (its writes may have been in the failed flush) fails, and so does every later
// turn on the file, whose writes are not even made (FalhaSincroniaLog); the failure is kept
// after the entry goes, and said once in the message file and the system log. The file pool's
// background flush of a journal file reports its failures here too (ZV_FilePoolSetFlushFailed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "framework/file_pool.h"
#include "journal_internal.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "stores/journal_files.h"

#ifdef KORVO_MEDE_SEM_SINCRONIA
// Built for measurement only (CMake KORVO_BENCH_JOURNAL_NO_SYNC): nothing is flushed.
int32_t FechaArquivosLogDuravel(ContextoLog* contexto, const DefinicaoArquivoLog*,
                                EsperaDuravelLog* espera) {
    *espera = EsperaDuravelLog{};
    contexto->escritos = 0;
    contexto->ext_de = contexto->ext_ate = 0;
    FechaArquivosLog(contexto);
    return ZV_OK;
}

int32_t AguardaDuravelLog(EsperaDuravelLog*) { return ZV_OK; }

int32_t SincroniaLimpaLog(ZV_POOLFILE**, const char*, int64_t, uint32_t) {
    return 1;
}

int32_t FalhaSincroniaLog(ZV_POOLFILE**) {
    return ZV_OK;
}

RelogioSincroniaLog DefineRelogioSincroniaLog(RelogioSincroniaLog) {
    return nullptr;
}

int32_t VarreSincroniasLog() {
    return 0;
}

void zv_log_ouve_pool() {}
#else
namespace {

// An entry nobody waited on for this long is closed by the sweeper, which looks the entries
// over this often.
constexpr uint64_t kOciosaMs = 5000;

// The file's path, device and inode: a file removed and made again under its name is another
// entry.
struct ChaveSincronia {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The key of a look-up, without a copy of the path.
struct ChaveVista {
    std::string_view path;
    uint64_t device = 0;
    uint64_t inode = 0;
};

struct OrdemChaves {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        if (a.inode != b.inode) return a.inode < b.inode;
        if (a.device != b.device) return a.device < b.device;
        return std::string_view(a.path) < std::string_view(b.path);
    }
};

struct EntradaSincronia {
    ChaveSincronia chave;
    int descritor = -1;          // a descriptor of the file of the entry's own, for the flushes
    uint64_t iniciadas = 0;      // flushes started (the running one included)
    uint64_t concluidas = 0;     // flushes ended: every one up to this number
    uint64_t ultima_vez = 0;     // the flush the last turn taken needs
    uint64_t falha_desde = 0;    // 0, or the first flush whose waiters fail (and all later ones)
    int32_t codigo_falha = ZV_OK;
    bool em_curso = false;
    uint32_t usuarios = 0;       // turns taken and not yet waited for
    uint64_t livre_desde_ms = 0; // when the last waiter left
    uint64_t ultimo_uso = 0;     // the number of the last turn given back, process-wide
    // This process's writes to the file whose flush has not ended yet: their bytes and the
    // flush each needs (dropped when a flush of that number ends); and the last turn whose
    // bytes could not be kept there (memory), which counts as touching every byte.
    struct Pendente {
        int64_t de, ate;
        uint64_t precisa;
    };
    std::vector<Pendente> pendentes;
    uint64_t sem_faixa = 0;
    std::condition_variable fim;
};

using EntradasSincronia = std::map<ChaveSincronia, EntradaSincronia, OrdemChaves>;

// A file a flush failed on: the failure's code, and a descriptor of the file that keeps its inode
// from going to another file while the failure is kept (-1 when none could be had). The failure
// goes once the file has no name left.
struct FalhaGuardada {
    int32_t codigo = ZV_OK;
    int descritor = -1;
};

struct Sincronias {
    std::mutex trava;
    EntradasSincronia entradas;
    uint64_t usos = 0;  // turns given back so far (the order of the last uses)
    // The files (device and inode, whatever the path they were reached by) a flush failed on
    // in this process: no turn is given on them again.
    std::map<std::pair<uint64_t, uint64_t>, FalhaGuardada> falhas;
    bool memoria_faltou = false;  // a failed file could not be kept: every file counts as failed
    std::atomic<bool> alguma_falha{false};  // a failure was kept: writes ask the table first
    // The sweeper of idle entries and forgotten failures: it runs while either exists.
    bool varredor_ativo = false;
    bool varrer_agora = false;              // a pass is asked for before its time (test seam)
    uint64_t passadas = 0;                  // passes the sweeper made
    std::condition_variable varredor;       // wakes the sweeper
    std::condition_variable passou;         // a pass ended
    RelogioSincroniaLog relogio = nullptr;  // NULL: the monotonic clock
};

Sincronias& sincronias() {
    static Sincronias* s = new Sincronias;  // never destroyed: writers may run at exit
    return *s;
}

// The entries' clock; s.trava held.
uint64_t agora_ms(const Sincronias& s) {
    return static_cast<uint64_t>(s.relogio != nullptr ? s.relogio() : ZV_ClockNowMs());
}

// True while nobody waits on the entry and no flush of it runs: it may be closed.
bool sem_uso(const EntradaSincronia& e) { return e.usuarios == 0 && !e.em_curso; }

// Closes the entry's descriptor and removes the entry; the one after it. s.trava held.
EntradasSincronia::iterator fecha_entrada(Sincronias& s, EntradasSincronia::iterator it) {
    if (it->second.descritor >= 0) close(it->second.descritor);
    return s.entradas.erase(it);
}

// Closes the entries nobody has waited on for kOciosaMs; s.trava held.
void varre_ociosas(Sincronias& s, uint64_t agora) {
    for (auto it = s.entradas.begin(); it != s.entradas.end();) {
        if (sem_uso(it->second) && agora - it->second.livre_desde_ms >= kOciosaMs)
            it = fecha_entrada(s, it);
        else
            ++it;
    }
}

// Closes the least recently used entries nobody waits on until at most
// LOG_MAX_DESCRITORES_SINCRONIA are left (fewer go when the others are in use); s.trava held.
void poda_excedentes(Sincronias& s) {
    while (s.entradas.size() > LOG_MAX_DESCRITORES_SINCRONIA) {
        auto mais_velha = s.entradas.end();
        for (auto it = s.entradas.begin(); it != s.entradas.end(); ++it) {
            if (sem_uso(it->second) && (mais_velha == s.entradas.end() ||
                                        it->second.ultimo_uso < mais_velha->second.ultimo_uso))
                mais_velha = it;
        }
        if (mais_velha == s.entradas.end()) return;
        fecha_entrada(s, mais_velha);
    }
}

// The failure kept for the file of device and inode, or 0; s.trava held.
int32_t falha_guardada(const Sincronias& s, uint64_t device, uint64_t inode) {
    if (s.memoria_faltou) return ZV_EIO;
    const auto achada = s.falhas.find({device, inode});
    return achada != s.falhas.end() ? achada->second.codigo : ZV_OK;
}

// Keeps the failure code of the file of device and inode, and of its entries (one a path it
// was reached by): every turn not yet covered by an ended flush fails, and so does every later
// one. descritor (owned, closed when not kept; may be -1) is the file's, kept with the failure.
// true when the file had no failure before (it is to be said); s.trava held.
bool guarda_falha(Sincronias& s, uint64_t device, uint64_t inode, int32_t code, int descritor) {
    for (auto& [chave, e] : s.entradas) {
        if (chave.inode != inode || chave.device != device || e.falha_desde != 0) continue;
        e.falha_desde = e.concluidas + 1;
        e.codigo_falha = code;
        e.fim.notify_all();
    }
    s.alguma_falha.store(true, std::memory_order_release);
    bool nova = false;
    if (!s.memoria_faltou && s.falhas.count({device, inode}) == 0) {
        nova = true;
        try {
            s.falhas.try_emplace({device, inode},
                                 FalhaGuardada{code, std::exchange(descritor, -1)});
        } catch (const std::bad_alloc&) {
            s.memoria_faltou = true;
        }
    }
    if (descritor >= 0) close(descritor);
    return nova;
}

// Drops the failures of files that have no name left (no write can reach them through a path
// again), closing their descriptors; s.trava held.
void esquece_falhas_sem_nome(Sincronias& s) {
    for (auto it = s.falhas.begin(); it != s.falhas.end();) {
        struct stat estado;
        if (it->second.descritor >= 0 && fstat(it->second.descritor, &estado) == 0 &&
            estado.st_nlink == 0) {
            close(it->second.descritor);
            it = s.falhas.erase(it);
        } else {
            ++it;
        }
    }
}

// The sweeper: every kOciosaMs (or when a pass is asked for) it closes the idle entries and
// drops the failures of files removed since; it ends once neither is left, and the next wait
// starts another.
void varredor() {
    Sincronias& s = sincronias();
    std::unique_lock<std::mutex> guarda(s.trava);
    for (;;) {
        s.varredor.wait_for(guarda, std::chrono::milliseconds(kOciosaMs),
                            [&] { return s.varrer_agora; });
        s.varrer_agora = false;
        varre_ociosas(s, agora_ms(s));
        esquece_falhas_sem_nome(s);
        ++s.passadas;
        const bool fim = s.entradas.empty() && s.falhas.empty();
        if (fim) s.varredor_ativo = false;
        s.passou.notify_all();
        if (fim) return;
    }
}

// Starts the sweeper when entries or failures exist and none runs; s.trava held. A thread that
// cannot be made is tried again at the next wait's end.
void garante_varredor(Sincronias& s) {
    if (s.varredor_ativo || (s.entradas.empty() && s.falhas.empty())) return;
    try {
        std::thread(varredor).detach();
        s.varredor_ativo = true;
    } catch (const std::system_error&) {
    }
}

// Says in the message file and the system log that the file at path takes no more records in
// this process. No lock held.
void avisa_falha(const char* path, int32_t code) {
    zv_log_alerta(__func__, __FILE__, __LINE__,
                  "Falha %d ao descarregar %s: o arquivo nao recebe mais transacoes ate o "
                  "reinicio do modulo",
                  static_cast<int>(code), path);
}

// The file pool's background flush of path failed: it counts as a failed flush of the file.
void falha_do_pool(const char* path, uint64_t device, uint64_t inode, int32_t code) {
    // A descriptor of the file to keep with the failure: the path opened again, when it still
    // names the file.
    int descritor = -1;
    ZV_FileOpenSame(path, device, inode, &descritor);
    Sincronias& s = sincronias();
    bool nova = false;
    {
        std::lock_guard<std::mutex> guarda(s.trava);
        nova = guarda_falha(s, device, inode, code, descritor);
    }
    if (nova) avisa_falha(path, code);
}

// Takes the turn of the writes made so far to the held file at path into *entrada and
// *precisa; the bytes written, [de, ate), are kept with it (none when ate <= de). 0, or the
// failure of the identity query or of the entry's descriptor, or the code of an earlier failed
// flush of the file (no turn taken).
int32_t toma_vez(ZV_POOLFILE** arquivo, const char* path, int64_t de, int64_t ate, void** entrada,
                 uint64_t* precisa) {
    uint64_t device = 0;
    uint64_t inode = 0;
    int32_t result = ZV_FilePoolIdentity(arquivo, &device, &inode);
    if (result != ZV_OK) return result;
    Sincronias& s = sincronias();
    const ChaveVista chave{path, device, inode};
    auto toma = [&](EntradaSincronia& e) {
        ++e.usuarios;
        *entrada = &e;
        *precisa = e.iniciadas + 1;
        e.ultima_vez = *precisa;
        if (ate <= de) return;
        try {
            e.pendentes.push_back({de, ate, *precisa});
        } catch (const std::bad_alloc&) {
            e.sem_faixa = *precisa;
        }
    };
    {
        std::lock_guard<std::mutex> guarda(s.trava);
        result = falha_guardada(s, device, inode);
        if (result != ZV_OK) return result;
        const auto achada = s.entradas.find(chave);
        if (achada != s.entradas.end() && achada->second.descritor >= 0) {
            toma(achada->second);
            return ZV_OK;
        }
    }
    // First writer of the file: the entry gets a descriptor of its own, made outside the lock.
    int copia = -1;
    result = ZV_FilePoolReopenDescriptor(arquivo, &copia);
    if (result != ZV_OK) return result;
    try {
        std::lock_guard<std::mutex> guarda(s.trava);
        result = falha_guardada(s, device, inode);
        if (result == ZV_OK) {
            auto achada = s.entradas.find(chave);
            if (achada == s.entradas.end())
                achada = s.entradas.try_emplace(ChaveSincronia{path, device, inode}).first;
            EntradaSincronia& e = achada->second;
            if (e.descritor < 0) {
                e.chave = achada->first;
                e.descritor = std::exchange(copia, -1);
            }
            toma(e);
        }
    } catch (const std::bad_alloc&) {
        result = ZV_ENOMEM;
    }
    // Another writer gave the entry its descriptor meanwhile, or no turn was taken.
    if (copia >= 0) close(copia);
    return result;
}

// Waits for the turn's flush, leading one when none runs, and gives the turn back. 0, or the
// code of a failed flush that may have covered the turn's writes (one before the turn too: its
// writes may have been in it).
int32_t espera_vez(EntradaSincronia& e, uint64_t precisa) {
    Sincronias& s = sincronias();
    std::unique_lock<std::mutex> guarda(s.trava);
    int32_t result = ZV_OK;
    for (;;) {
        if (e.falha_desde != 0 && e.falha_desde <= precisa) {
            result = e.codigo_falha;
            break;
        }
        if (e.concluidas >= precisa) break;
        if (e.em_curso) {
            e.fim.wait(guarda);
            continue;
        }
        e.em_curso = true;
        const uint64_t numero = ++e.iniciadas;
        guarda.unlock();
        const int32_t sincronia =
            ZV_FileSyscalls()->fdatasync(e.descritor) == 0
                ? ZV_OK
                : zv_failure(kContextoJournal, "fdatasync", errno, __FILE__, __LINE__);
        guarda.lock();
        bool nova = false;
        if (sincronia != ZV_OK)
            nova = guarda_falha(s, e.chave.device, e.chave.inode, sincronia,
                                fcntl(e.descritor, F_DUPFD_CLOEXEC, 0));
        e.em_curso = false;
        e.concluidas = numero;
        std::erase_if(e.pendentes, [&](const EntradaSincronia::Pendente& p) { return p.precisa <= numero; });
        e.fim.notify_all();
        if (nova) {
            // Said without the lock; the entry stays while this turn is held.
            guarda.unlock();
            avisa_falha(e.chave.path.c_str(), sincronia);
            guarda.lock();
        }
    }
    const uint64_t agora = agora_ms(s);
    if (--e.usuarios == 0) e.livre_desde_ms = agora;
    e.ultimo_uso = ++s.usos;
    poda_excedentes(s);
    garante_varredor(s);
    return result;
}

}  // namespace

int32_t FechaArquivosLogDuravel(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                                EsperaDuravelLog* espera) {
    *espera = EsperaDuravelLog{};
    int32_t result = ZV_OK;
    if ((contexto->escritos & LOG_ESCRITO_EXT) && contexto->arquivo_ext != nullptr)
        result = toma_vez(&contexto->arquivo_ext, definicao->path_ext, contexto->ext_de,
                          contexto->ext_ate, &espera->entradas[0], &espera->precisa[0]);
    if (result == ZV_OK && (contexto->escritos & LOG_ESCRITO_LOG) &&
        contexto->arquivo_log != nullptr)
        result = toma_vez(&contexto->arquivo_log, definicao->path_log, 0, 0, &espera->entradas[1],
                          &espera->precisa[1]);
    contexto->escritos = 0;
    contexto->ext_de = contexto->ext_ate = 0;
    FechaArquivosLog(contexto);
    return result;
}

int32_t AguardaDuravelLog(EsperaDuravelLog* espera) {
    int32_t result = ZV_OK;
    for (size_t i = 0; i < 2; ++i) {
        void* entrada = std::exchange(espera->entradas[i], nullptr);
        if (entrada == nullptr) continue;
        const int32_t r = espera_vez(*static_cast<EntradaSincronia*>(entrada), espera->precisa[i]);
        if (result == ZV_OK) result = r;
    }
    return result;
}

void zv_log_ouve_pool() {
    ZV_FilePoolSetFlushFailed(falha_do_pool);
}

int32_t FalhaSincroniaLog(ZV_POOLFILE** arquivo) {
    Sincronias& s = sincronias();
    if (!s.alguma_falha.load(std::memory_order_acquire)) return ZV_OK;
    uint64_t device = 0;
    uint64_t inode = 0;
    const int32_t result = ZV_FilePoolIdentity(arquivo, &device, &inode);
    if (result != ZV_OK) return result;
    std::lock_guard<std::mutex> guarda(s.trava);
    return falha_guardada(s, device, inode);
}

int32_t SincroniaLimpaLog(ZV_POOLFILE** arquivo, const char* path, int64_t pos, uint32_t n) {
    uint64_t device = 0;
    uint64_t inode = 0;
    if (ZV_FilePoolIdentity(arquivo, &device, &inode) != ZV_OK) return 0;
    Sincronias& s = sincronias();
    const ChaveVista chave{path, device, inode};
    std::lock_guard<std::mutex> guarda(s.trava);
    if (falha_guardada(s, device, inode) != ZV_OK) return 0;
    const auto achada = s.entradas.find(chave);
    if (achada == s.entradas.end()) return 0;
    const EntradaSincronia& e = achada->second;
    if (e.falha_desde != 0 || e.concluidas < e.sem_faixa) return 0;
    // Only the turns whose writes touched these bytes: another record's write still on its way
    // to the disk says nothing of them.
    for (const EntradaSincronia::Pendente& p : e.pendentes)
        if (p.precisa > e.concluidas && p.de < pos + static_cast<int64_t>(n) && pos < p.ate)
            return 0;
    return 1;
}

RelogioSincroniaLog DefineRelogioSincroniaLog(RelogioSincroniaLog relogio) {
    Sincronias& s = sincronias();
    std::lock_guard<std::mutex> guarda(s.trava);
    return std::exchange(s.relogio, relogio);
}

int32_t VarreSincroniasLog() {
    Sincronias& s = sincronias();
    std::unique_lock<std::mutex> guarda(s.trava);
    if (!s.varredor_ativo) return 0;
    const uint64_t antes = s.passadas;
    s.varrer_agora = true;
    s.varredor.notify_all();
    s.passou.wait(guarda, [&] { return s.passadas != antes; });
    return 1;
}

#endif
