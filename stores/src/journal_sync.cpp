// Transaction journal: the writes of an operation reach the disk before the operation returns,
// and operations that finish together share one flush of each file (group commit).
//
// Each file a process writes has one entry: the numbers of the flushes started and ended,
// whether one runs, the last one that failed and a descriptor of the file of its own. An entry
// stays after its last waiter, so the next writes to the file find it ready (no descriptor made
// and closed, no entry made and erased, an insert at a time); one that nobody used for
// kOciosaMs goes, its descriptor closed, so a file removed since is not held open for long. At
// most LOG_MAX_DESCRITORES_SINCRONIA entries stay: beyond them the least recently used one
// nobody waits on goes at once, so a process that writes the files of very many companies keeps
// a bounded number of descriptors for its flushes.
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
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "framework/file_pool.h"
#include "journal_internal.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "stores/journal_files.h"

#ifdef KORVO_MEDE_SEM_SINCRONIA
// Built for measurement only (CMake KORVO_BENCH_JOURNAL_NO_SYNC): nothing is flushed.
int32_t FechaArquivosLogDuravel(ContextoLog* contexto, const DefinicaoArquivoLog*,
                                EsperaDuravelLog* espera) {
    *espera = EsperaDuravelLog{};
    contexto->escritos = 0;
    FechaArquivosLog(contexto);
    return ZV_OK;
}

int32_t AguardaDuravelLog(EsperaDuravelLog*) { return ZV_OK; }

int32_t SincroniaFalhouLog(const char*) { return 0; }
#else
namespace {

// An entry nobody waited on for this long is closed at the next end of a wait.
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
    uint64_t ultima_falha = 0;   // number of the last flush that failed (0: none), and its code
    int32_t codigo_falha = ZV_OK;
    bool em_curso = false;
    uint32_t usuarios = 0;       // turns taken and not yet waited for
    uint64_t livre_desde_ms = 0; // when the last waiter left
    uint64_t ultimo_uso = 0;     // the number of the last turn given back, process-wide
    std::condition_variable fim;
};

using EntradasSincronia = std::map<ChaveSincronia, EntradaSincronia, OrdemChaves>;

struct Sincronias {
    std::mutex trava;
    EntradasSincronia entradas;
    uint64_t varrida_ms = 0;         // when the entries were last looked over for idle ones
    uint64_t usos = 0;               // turns given back so far (the order of the last uses)
    std::set<std::string> falhadas;  // paths of the files a flush of this process failed on
    bool memoria_faltou = false;     // a failed path could not be kept: count every file failed
};

Sincronias& sincronias() {
    static Sincronias* s = new Sincronias;  // never destroyed: writers may run at exit
    return *s;
}

// True while nobody waits on the entry and no flush of it runs: it may be closed.
bool sem_uso(const EntradaSincronia& e) { return e.usuarios == 0 && !e.em_curso; }

// Closes the entry's descriptor and removes the entry; the one after it. s.trava held.
EntradasSincronia::iterator fecha_entrada(Sincronias& s, EntradasSincronia::iterator it) {
    if (it->second.descritor >= 0) close(it->second.descritor);
    return s.entradas.erase(it);
}

// Closes the entries nobody has waited on for kOciosaMs, at most once in that time; s.trava
// held.
void varre_ociosas(Sincronias& s, uint64_t agora) {
    if (agora - s.varrida_ms < kOciosaMs) return;
    s.varrida_ms = agora;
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

// Takes the turn of the writes made so far to the held file at path into *entrada and
// *precisa. 0, or the failure of the identity query or of the duplicate descriptor (no turn
// taken).
int32_t toma_vez(ZV_POOLFILE** arquivo, const char* path, void** entrada, uint64_t* precisa) {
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
    };
    {
        std::lock_guard<std::mutex> guarda(s.trava);
        const auto achada = s.entradas.find(chave);
        if (achada != s.entradas.end() && achada->second.descritor >= 0) {
            toma(achada->second);
            return ZV_OK;
        }
    }
    // First writer of the file: the entry gets a descriptor of its own, made outside the lock.
    int copia = -1;
    result = ZV_FilePoolDupDescriptor(arquivo, &copia);
    if (result != ZV_OK) return result;
    try {
        std::lock_guard<std::mutex> guarda(s.trava);
        auto achada = s.entradas.find(chave);
        if (achada == s.entradas.end())
            achada = s.entradas.try_emplace(ChaveSincronia{path, device, inode}).first;
        EntradaSincronia& e = achada->second;
        if (e.descritor < 0) {
            e.chave = achada->first;
            e.descritor = std::exchange(copia, -1);
        }
        toma(e);
    } catch (const std::bad_alloc&) {
        close(copia);
        return ZV_ENOMEM;
    }
    // Another writer gave the entry its descriptor meanwhile.
    if (copia >= 0) close(copia);
    return ZV_OK;
}

// Waits for the turn's flush, leading one when none runs, and gives the turn back. 0, or the
// code of a failed flush that should have covered the turn's writes.
int32_t espera_vez(EntradaSincronia& e, uint64_t precisa) {
    Sincronias& s = sincronias();
    std::unique_lock<std::mutex> guarda(s.trava);
    while (e.concluidas < precisa) {
        if (e.em_curso) {
            e.fim.wait(guarda);
            continue;
        }
        e.em_curso = true;
        const uint64_t numero = ++e.iniciadas;
        guarda.unlock();
        const int32_t result = ZV_FileSyscalls()->fdatasync(e.descritor) == 0
                                   ? ZV_OK
                                   : zv_failure(kContextoJournal, "fdatasync", errno, __FILE__,
                                                __LINE__);
        guarda.lock();
        e.em_curso = false;
        e.concluidas = numero;
        if (result != ZV_OK) {
            e.ultima_falha = numero;
            e.codigo_falha = result;
            try {
                s.falhadas.insert(e.chave.path);
            } catch (const std::bad_alloc&) {
                s.memoria_faltou = true;
            }
        }
        e.fim.notify_all();
    }
    // A flush that failed after the writes may have lost them for good (the system drops the
    // pages it could not write): a later success does not make up for it.
    const int32_t result = e.ultima_falha >= precisa ? e.codigo_falha : ZV_OK;
    const uint64_t agora = static_cast<uint64_t>(ZV_ClockNowMs());
    if (--e.usuarios == 0) e.livre_desde_ms = agora;
    e.ultimo_uso = ++s.usos;
    varre_ociosas(s, agora);
    poda_excedentes(s);
    return result;
}

}  // namespace

int32_t FechaArquivosLogDuravel(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                                EsperaDuravelLog* espera) {
    *espera = EsperaDuravelLog{};
    int32_t result = ZV_OK;
    if ((contexto->escritos & LOG_ESCRITO_EXT) && contexto->arquivo_ext != nullptr)
        result = toma_vez(&contexto->arquivo_ext, definicao->path_ext, &espera->entradas[0],
                          &espera->precisa[0]);
    if (result == ZV_OK && (contexto->escritos & LOG_ESCRITO_LOG) &&
        contexto->arquivo_log != nullptr)
        result = toma_vez(&contexto->arquivo_log, definicao->path_log, &espera->entradas[1],
                          &espera->precisa[1]);
    contexto->escritos = 0;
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

int32_t SincroniaFalhouLog(const char* path) {
    Sincronias& s = sincronias();
    std::lock_guard<std::mutex> guarda(s.trava);
    return s.memoria_faltou || s.falhadas.count(path) != 0 ? 1 : 0;
}

#endif
