// Transaction journal: the writes of an operation reach the disk before the operation returns,
// and operations that finish together share one flush of each file (group commit).
//
// Each file a process writes has one entry: the numbers of the flushes started and ended,
// whether one runs, the flush the last turn needs, where its failures begin and a descriptor of
// the file of its own (the path opened again: an open file description of its own, whose
// flushes see every write error the system reports, whatever the file pool's flushes took).
// The system reports a write-back error once to each description that was open when it
// happened, and never to one opened after another description was told: so an operation takes
// the entry before its first write to the file (PreparaEscritaLog), and a descriptor is only
// ever counted on for writes made after it was opened. An operation holds the entry until its
// wait for the flush ends, and every write made through an entry is flushed by the operation
// that made it before it lets go, so an entry nobody holds has no write waiting for its flush
// and may be closed. An entry stays after its last holder, so the next writes to the file find
// it ready (no descriptor made and closed, no entry made and erased, an insert at a time); a
// sweeper thread, while entries exist, closes every kOciosaMs the ones nobody used for
// kOciosaMs, so a file removed since is not held open for long even by a process that stopped
// writing. At most LOG_MAX_DESCRITORES_SINCRONIA entries stay: beyond them the least recently
// used one nobody holds goes at once, so a process that writes the files of very many
// companies keeps a bounded number of descriptors for its flushes.
// The entry is found by the file's path, device and inode, which the file pool keeps for the
// file the writer holds (no status query an insert): a file removed and made again under its
// name is another entry (the pool's path check opens the new file, and the old inode, held open
// by the old entry's descriptor, cannot be given to it). A writer takes its turn while it still
// holds the file, after its writes: it needs the first flush that starts after that moment. It
// then gives the file back (so others write meanwhile) and waits: when a flush of that number
// or later has ended it is done; while a flush runs it waits for its end; when none runs it
// starts the next one itself, on the entry's descriptor, and every writer that took its turn
// before that start is covered by it. fdatasync of a file covers the writes of every process,
// so a process needs no word with the others: each one's writers wait for a flush that started
// after their own writes.
// A failed flush ends the entry: after it the system may have dropped the pages it could not
// write and reports the error once, so a later flush's success says nothing of the bytes
// written before. Every writer whose turn was not yet covered by an ended flush when the
// failure came (its writes may have been in the failed flush) fails, and so does every write
// to the file after it until the file has been checked: the failure is kept by device and
// inode with a descriptor of the file (so the inode goes to no other file while it is kept; at
// most LOG_MAX_DESCRITORES_FALHA failures keep one), and the next operation that prepares to
// write opens the file again, flushes it, reads it back from the disk and checks it
// (confere_arquivo); a file that passes takes writes again through a new entry. A check holds
// the file for kConferenciaPorVezMs at most: a longer read-back goes on at a later write. The
// check also takes the failure's error from the descriptions of the file the file pool had
// open before it (the system would report it again to the pool's next flush), so one failure
// is said once, and a failure that comes after the check is still reported by the pool's next
// flush. The failure, and the check's outcome, are said in the message file and the system
// log. The file pool's background flush of a journal file reports its failures here too
// (ZV_FilePoolSetFlushFailed), with a descriptor of the file it holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/file_pool.h"
#include "journal_internal.h"
#include "runtime/byteorder.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "stores/journal_files.h"
#include "stores/journal_header.h"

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

int32_t PreparaEscritaLog(ContextoLog*, ZV_POOLFILE**, const char*, uint32_t,
                          int32_t* conferido) {
    if (conferido != nullptr) *conferido = 0;
    return ZV_OK;
}

int32_t SincroniaLimpaLog(ZV_POOLFILE**, const char*, int64_t, uint32_t) {
    return 1;
}

void zv_log_vez_ao_fechar(ContextoLog* contexto, EsperaDuravelLog* espera) {
    *espera = EsperaDuravelLog{};
    contexto->escritos = 0;
    contexto->ext_de = contexto->ext_ate = 0;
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

// An entry nobody held for this long is closed by the sweeper, which looks the entries over
// this often.
constexpr uint64_t kOciosaMs = 5000;
// A file whose check after a failed flush did not pass is checked again at a later write, no
// sooner than this after the last check.
constexpr uint64_t kIntervaloConferenciaMs = 1000;
// The read-back of a check reads this many bytes at a time.
constexpr size_t kBlocoConferencia = 65536;
// A check holds the file it checks (and so its lock) for about this long at most: a read-back
// that would take longer stops there and goes on from where it stopped at a later write (no
// sooner than kIntervaloConferenciaMs after), so other writers never wait the lock's whole
// wait for it, on however large a file and slow a disk.
constexpr uint64_t kConferenciaPorVezMs = 2000;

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
    int descritor = -1;          // opened before every write it vouches for; -1 once a failure
                                 // took it (the entry flushes no more)
    uint64_t iniciadas = 0;      // flushes started (the running one included)
    uint64_t concluidas = 0;     // flushes ended: every one up to this number
    uint64_t ultima_vez = 0;     // the flush the last turn taken needs
    uint64_t falha_desde = 0;    // 0, or the first flush whose waiters fail (and all later ones)
    int32_t codigo_falha = ZV_OK;
    bool em_curso = false;
    uint32_t usuarios = 0;       // operations holding the entry (from before their first write
                                 // until their wait ended)
    uint64_t livre_desde_ms = 0; // when the last holder left
    uint64_t ultimo_uso = 0;     // the number of the last hold given back, process-wide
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

// An entry a failure ended stays, without descriptor, while its holders leave, beside the one
// that the file takes writes through after its check: both have the file's key.
using EntradasSincronia = std::multimap<ChaveSincronia, EntradaSincronia, OrdemChaves>;

// A file a flush failed on: the failure's code, a descriptor of the file that keeps its inode
// from going to another file while the failure is kept (-1 when none could be had), and the
// state of the checks that end it. The failure also goes once the file has no name left.
struct FalhaGuardada {
    int32_t codigo = ZV_OK;
    int descritor = -1;
    uint64_t ordem = 0;                     // the order the failures were kept in
    bool conferindo = false;                // a writer checks the file now
    uint64_t proxima_conferencia_ms = 0;    // no check before this (the entries' clock)
    int64_t conferido_ate = 0;              // bytes read back by checks that stopped at their
                                            // time (kConferenciaPorVezMs)
    bool recusa_dita = false;               // a check that failed was said
    bool sem_descritor_pela_cota = false;   // its descriptor went to keep the cap
    std::string path;                       // a path the file was reached by
};

struct Sincronias {
    std::mutex trava;
    EntradasSincronia entradas;
    uint64_t usos = 0;  // holds given back so far (the order of the last uses)
    // The files (device and inode, whatever the path they were reached by) a flush failed on
    // in this process and that were not checked since: no write is made to them.
    std::map<std::pair<uint64_t, uint64_t>, FalhaGuardada> falhas;
    uint64_t falhas_guardadas = 0;  // failures kept so far (their order)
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

// The reading of relogio, or of the monotonic clock when it is NULL.
uint64_t le_relogio(RelogioSincroniaLog relogio) {
    return static_cast<uint64_t>(relogio != nullptr ? relogio() : ZV_ClockNowMs());
}

// The entries' clock; s.trava held.
uint64_t agora_ms(const Sincronias& s) {
    return le_relogio(s.relogio);
}

// True while nobody holds the entry and no flush of it runs: it may be closed (every write
// made through it was flushed by its writer before it let go).
bool sem_uso(const EntradaSincronia& e) { return e.usuarios == 0 && !e.em_curso; }

// True when new writes may be made through the entry: no failure ended it.
bool usavel(const EntradaSincronia& e) { return e.falha_desde == 0 && e.descritor >= 0; }

// Closes the entry's descriptor and removes the entry; the one after it. s.trava held.
EntradasSincronia::iterator fecha_entrada(Sincronias& s, EntradasSincronia::iterator it) {
    if (it->second.descritor >= 0) close(it->second.descritor);
    return s.entradas.erase(it);
}

// The entry of the key that takes writes, or end; s.trava held.
EntradasSincronia::iterator entrada_usavel(Sincronias& s, const ChaveVista& chave) {
    auto [it, fim] = s.entradas.equal_range(chave);
    while (it != fim && !usavel(it->second)) ++it;
    return it != fim ? it : s.entradas.end();
}

// Closes the entries nobody has held for kOciosaMs; s.trava held.
void varre_ociosas(Sincronias& s, uint64_t agora) {
    for (auto it = s.entradas.begin(); it != s.entradas.end();) {
        if (sem_uso(it->second) && agora - it->second.livre_desde_ms >= kOciosaMs)
            it = fecha_entrada(s, it);
        else
            ++it;
    }
}

// Closes the least recently used entries nobody holds until at most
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

// Closes the descriptor of the oldest failure kept with one while more than
// LOG_MAX_DESCRITORES_FALHA failures hold one: the failure itself stays, kept by device and inode
// (a file that has that inode number later is checked before its first write, and passes)
// until its path no longer names its file (esquece_falhas_sem_nome); s.trava held.
void poda_descritores_falha(Sincronias& s) {
    for (;;) {
        size_t com_descritor = 0;
        FalhaGuardada* mais_velha = nullptr;
        for (auto& [chave, f] : s.falhas) {
            if (f.descritor < 0) continue;
            ++com_descritor;
            if (mais_velha == nullptr || f.ordem < mais_velha->ordem) mais_velha = &f;
        }
        if (com_descritor <= LOG_MAX_DESCRITORES_FALHA) return;
        close(std::exchange(mais_velha->descritor, -1));
        mais_velha->sem_descritor_pela_cota = true;
    }
}

// Keeps the failure code of the file of device and inode, and of its entries (one a path it
// was reached by): every turn not yet covered by an ended flush fails, and so does every later
// write until the file is checked. descritor (owned, closed when not kept; may be -1) is the
// file's, kept with the failure (at most LOG_MAX_DESCRITORES_FALHA failures keep one), and so
// is path, a path it was reached by. true when the file had no failure kept (it is to be said);
// s.trava held.
bool guarda_falha(Sincronias& s, const char* path, uint64_t device, uint64_t inode, int32_t code,
                  int descritor) {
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
            FalhaGuardada falha;
            falha.codigo = code;
            falha.descritor = std::exchange(descritor, -1);
            falha.ordem = ++s.falhas_guardadas;
            falha.path = path;
            s.falhas.emplace(std::make_pair(device, inode), std::move(falha));
        } catch (const std::bad_alloc&) {
            s.memoria_faltou = true;
        }
    }
    if (descritor >= 0) close(descritor);
    poda_descritores_falha(s);
    return nova;
}

// Drops the failures of files that have no name left (no write can reach them through a path
// again), closing their descriptors, but the one a writer checks now: a failure kept with a
// descriptor goes once its file has no link; one whose descriptor went to keep the cap, once
// its path no longer names its file (a write through the path opens the file there, another
// one, and an entry of the old file takes no writes). s.trava held by guarda on entry and on
// return; let go while the paths are looked up.
void esquece_falhas_sem_nome(Sincronias& s, std::unique_lock<std::mutex>& guarda) {
    using Chave = std::pair<uint64_t, uint64_t>;
    std::vector<std::pair<Chave, std::string>> a_procurar;
    for (auto it = s.falhas.begin(); it != s.falhas.end();) {
        FalhaGuardada& f = it->second;
        struct stat estado;
        if (!f.conferindo && f.descritor >= 0 && fstat(f.descritor, &estado) == 0 &&
            estado.st_nlink == 0) {
            close(f.descritor);
            it = s.falhas.erase(it);
            continue;
        }
        if (!f.conferindo && f.descritor < 0 && f.sem_descritor_pela_cota) {
            try {
                a_procurar.emplace_back(it->first, f.path);
            } catch (const std::bad_alloc&) {
                break;  // the next pass looks again
            }
        }
        ++it;
    }
    if (a_procurar.empty()) return;
    guarda.unlock();
    std::vector<Chave> sem_nome;
    for (const auto& [chave, path] : a_procurar) {
        int descritor = -1;
        const int32_t achado = ZV_FileOpenSame(path.c_str(), chave.first, chave.second, &descritor);
        if (descritor >= 0) close(descritor);
        if (achado == ZV_ENOENT || achado == ZV_ESTALE) {
            try {
                sem_nome.push_back(chave);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    guarda.lock();
    for (const Chave& chave : sem_nome) {
        const auto falha = s.falhas.find(chave);
        if (falha != s.falhas.end() && !falha->second.conferindo && falha->second.descritor < 0)
            s.falhas.erase(falha);
    }
}

// The sweeper: every kOciosaMs (or when a pass is asked for) it closes the idle entries and
// drops the failures of files removed since; it ends once neither is left, and the next hold
// or failure starts another.
void varredor() {
    Sincronias& s = sincronias();
    std::unique_lock<std::mutex> guarda(s.trava);
    for (;;) {
        s.varredor.wait_for(guarda, std::chrono::milliseconds(kOciosaMs),
                            [&] { return s.varrer_agora; });
        s.varrer_agora = false;
        varre_ociosas(s, agora_ms(s));
        esquece_falhas_sem_nome(s, guarda);
        ++s.passadas;
        const bool fim = s.entradas.empty() && s.falhas.empty();
        if (fim) s.varredor_ativo = false;
        s.passou.notify_all();
        if (fim) return;
    }
}

// Starts the sweeper when entries or failures exist and none runs; s.trava held. A thread that
// cannot be made is tried again at the next hold given back or failure kept.
void garante_varredor(Sincronias& s) {
    if (s.varredor_ativo || (s.entradas.empty() && s.falhas.empty())) return;
    try {
        std::thread(varredor).detach();
        s.varredor_ativo = true;
    } catch (const std::system_error&) {
    }
}

// Says in the message file and the system log that the file at path takes no records until it
// has been checked. No lock held.
void avisa_falha(const char* path, int32_t code) {
    zv_log_alerta(__func__, __FILE__, __LINE__,
                  "Falha %d ao descarregar %s: o arquivo nao recebe transacoes ate ser "
                  "conferido de novo no disco",
                  static_cast<int>(code), path);
}

// The file pool's background flush of path failed: it counts as a failed flush of the file,
// kept with descritor (the pool's copy, owned) before the pool can let the file go.
void falha_do_pool(const char* path, uint64_t device, uint64_t inode, int32_t code,
                   int descritor) {
    Sincronias& s = sincronias();
    bool nova = false;
    {
        std::lock_guard<std::mutex> guarda(s.trava);
        nova = guarda_falha(s, path, device, inode, code, descritor);
        garante_varredor(s);
    }
    if (nova) avisa_falha(path, code);
}

// Runs the next flush of e, s.trava held by guarda on entry and on return (let go meanwhile):
// every turn taken before it starts is covered by it. A failure is kept with the entry's
// descriptor, which flushes no more, and said once.
void descarrega(Sincronias& s, EntradaSincronia& e, std::unique_lock<std::mutex>& guarda) {
    assert(!e.em_curso && usavel(e));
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
        nova = guarda_falha(s, e.chave.path.c_str(), e.chave.device, e.chave.inode, sincronia,
                            std::exchange(e.descritor, -1));
    e.em_curso = false;
    e.concluidas = numero;
    std::erase_if(e.pendentes, [&](const EntradaSincronia::Pendente& p) {
        return p.precisa <= numero;
    });
    e.fim.notify_all();
    if (nova) {
        // Said without the lock; the entry stays while its holder waits.
        guarda.unlock();
        avisa_falha(e.chave.path.c_str(), sincronia);
        guarda.lock();
    }
}

// Gives back one hold of e; s.trava held.
void libera(Sincronias& s, EntradaSincronia& e) {
    assert(e.usuarios > 0);
    if (--e.usuarios == 0) e.livre_desde_ms = agora_ms(s);
    e.ultimo_uso = ++s.usos;
    poda_excedentes(s);
    garante_varredor(s);
}

// Waits for the flush numbered precisa of e, leading one when none runs, and gives the hold
// back. 0, or the code of a failed flush that may have covered the turn's writes (one before
// the turn too: its writes may have been in it).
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
        descarrega(s, e, guarda);
    }
    libera(s, e);
    return result;
}

// Takes the turn of the writes made so far through the held entry e; s.trava held. The bytes
// they wrote, [de, ate) (none when ate <= de), are kept with the turn until a flush covers it.
uint64_t toma_vez(EntradaSincronia& e, int64_t de, int64_t ate) {
    e.ultima_vez = e.iniciadas + 1;
    if (ate > de) {
        try {
            e.pendentes.push_back({de, ate, e.ultima_vez});
        } catch (const std::bad_alloc&) {
            e.sem_faixa = e.ultima_vez;
        }
    }
    return e.ultima_vez;
}

// True when the bytes of slot 0 of a file of records of tam_registro bytes (the first
// min(tam_registro, 120) of the header, as the file keeps them) make a whole header: its
// version text and, in the current form, its record size and its digest, as far as the slot
// holds them.
bool cabecalho_confere(const uint8_t (&cabecalho)[CABECALHO_LOG_TAMANHO], uint32_t tam_registro) {
    const uint32_t guardados = std::min<uint32_t>(tam_registro, CABECALHO_LOG_TAMANHO);
    auto cabe = [&](int32_t offset, int32_t tamanho) {
        return static_cast<uint32_t>(offset + tamanho) <= guardados;
    };
    const uint8_t* texto = cabecalho + CABECALHO_LOG_VERSAO_TEXTO;
    if (cabe(CABECALHO_LOG_VERSAO_TEXTO, 5) && std::memcmp(texto, "0200", 5) != 0 &&
        std::memcmp(texto, "0100", 5) != 0)
        return false;
    if (!cabe(CABECALHO_LOG_VERSAO, 4)) return true;
    uint32_t versao = 0;
    ZV_GetLe32(&versao, cabecalho + CABECALHO_LOG_VERSAO);
    if (versao == 0) return true;  // the earlier form: the date and the version text only
    if (cabe(CABECALHO_LOG_TAM_REGISTRO, 4)) {
        uint32_t tamanho = 0;
        ZV_GetLe32(&tamanho, cabecalho + CABECALHO_LOG_TAM_REGISTRO);
        if (tamanho != tam_registro) return false;
    }
    return guardados < static_cast<uint32_t>(CABECALHO_LOG_TAMANHO) ||
           VerificaDigestCabecalhoLog(cabecalho) != 0;
}

// Checks the held file arquivo after a failed flush of it, through descritor (a description
// of it made after the failure): flushes it (what is still to be written goes, and a new
// failure is told to this description), drops its cached pages so the reads come from the
// disk, checks its header against tam_registro (cabecalho_confere) and reads it back from
// *conferido_ate to its end; a record cut short at the end is cut off (through the pool's
// descriptor: the caller holds the file) and the file flushed again. The read-back stops once
// relogio (NULL: the monotonic clock) reads prazo_ms or later, a block read at least:
// *conferido_ate is then how far it got, for the next check to go on from. 0 once the whole file
// was read back and passed; ZV_CONTINUE when the read-back stopped at prazo_ms; the failure of
// the flush, the status query or a read; ZV_EBADMSG for a header that fails its check;
// ZV_ENOMEM.
int32_t confere_arquivo(int descritor, ZV_POOLFILE** arquivo, uint32_t tam_registro,
                        int64_t* conferido_ate, RelogioSincroniaLog relogio, uint64_t prazo_ms) {
    const ZV_FILE_SYSCALLS* sistema = ZV_FileSyscalls();
    auto falhou = [](const char* chamada) {
        return zv_failure(kContextoJournal, chamada, errno, __FILE__, __LINE__);
    };
    // Up to n bytes at pos: the count read (short at the end of the file), or -1.
    auto le = [&](uint8_t* destino, size_t n, int64_t pos) {
        for (;;) {
            const ssize_t lidos = sistema->pread(descritor, destino, n, pos);
            if (lidos >= 0 || errno != EINTR) return lidos;
        }
    };
    if (sistema->fdatasync(descritor) != 0) return falhou("fdatasync");
    posix_fadvise(descritor, 0, 0, POSIX_FADV_DONTNEED);
    struct stat estado;
    if (fstat(descritor, &estado) != 0) return falhou("fstat");
    const int64_t tamanho = static_cast<int64_t>(estado.st_size);
    if (tam_registro != 0 && tamanho >= static_cast<int64_t>(tam_registro)) {
        uint8_t cabecalho[CABECALHO_LOG_TAMANHO] = {};
        if (le(cabecalho, sizeof cabecalho, 0) < 0) return falhou("pread");
        if (!cabecalho_confere(cabecalho, tam_registro)) return ZV_EBADMSG;
    }
    std::unique_ptr<uint8_t[]> bloco(new (std::nothrow) uint8_t[kBlocoConferencia]);
    if (bloco == nullptr) return ZV_ENOMEM;
    for (int64_t feito = std::min(*conferido_ate, tamanho); feito < tamanho;) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kBlocoConferencia), tamanho - feito));
        const ssize_t lidos = le(bloco.get(), n, feito);
        if (lidos < 0) return falhou("pread");
        if (lidos == 0) break;  // cut short meanwhile: the check below goes by the status
        feito += lidos;
        *conferido_ate = feito;
        if (feito < tamanho && le_relogio(relogio) >= prazo_ms) return ZV_CONTINUE;
    }
    if (tam_registro == 0) return ZV_OK;
    const int64_t resto = tamanho % tam_registro;
    if (resto == 0) return ZV_OK;
    int32_t result = ZV_FilePoolTruncate(arquivo, tamanho - resto);
    if (result == ZV_OK && sistema->fdatasync(descritor) != 0) result = falhou("fdatasync");
    return result;
}

// The held file arquivo (at path, of device and inode, records of tam_registro bytes) after a
// failed flush of it: checked (confere_arquivo) through a description made now, unless another
// writer checks it or a check ended less than kIntervaloConferenciaMs ago; a check holds the
// file for about kConferenciaPorVezMs at most, and the next one goes on where it stopped. The
// failure is reported once: the check first takes the error from every description of the file
// the pool had open before it (ZV_FilePoolTakeWriteErrors), which the system would otherwise
// report to the pool's next flush as a failure of its own. 0 with the failure dropped and
// *descritor the new description (the file takes writes through it); 0 with *descritor -1 when
// no failure is kept (any more); else the failure's code, the file still refusing writes.
int32_t confere_apos_falha(ZV_POOLFILE** arquivo, const char* path, uint64_t device,
                           uint64_t inode, uint32_t tam_registro, int* descritor) {
    *descritor = -1;
    Sincronias& s = sincronias();
    int64_t conferido_ate = 0;
    RelogioSincroniaLog relogio = nullptr;
    uint64_t prazo_ms = 0;
    {
        std::lock_guard<std::mutex> guarda(s.trava);
        if (s.memoria_faltou) return ZV_EIO;
        const auto falha = s.falhas.find({device, inode});
        if (falha == s.falhas.end()) return ZV_OK;
        FalhaGuardada& f = falha->second;
        if (f.conferindo || agora_ms(s) < f.proxima_conferencia_ms) return f.codigo;
        f.conferindo = true;
        conferido_ate = f.conferido_ate;
        relogio = s.relogio;
        prazo_ms = agora_ms(s) + kConferenciaPorVezMs;
    }
    int novo = -1;
    int32_t conferencia = ZV_FilePoolReopenDescriptor(arquivo, &novo);
    if (conferencia == ZV_OK) {
        // After novo's open: an error that comes after it, and that these flushes take, is
        // told to novo's flush too.
        ZV_FilePoolTakeWriteErrors(arquivo);
        conferencia =
            confere_arquivo(novo, arquivo, tam_registro, &conferido_ate, relogio, prazo_ms);
    }
    int32_t result = ZV_OK;
    bool dizer = false;
    {
        std::lock_guard<std::mutex> guarda(s.trava);
        // Still kept: the sweeper leaves a failure being checked alone.
        const auto falha = s.falhas.find({device, inode});
        assert(falha != s.falhas.end());
        FalhaGuardada& f = falha->second;
        f.conferindo = false;
        if (conferencia == ZV_OK) {
            if (f.descritor >= 0) close(f.descritor);
            s.falhas.erase(falha);
        } else {
            f.proxima_conferencia_ms = agora_ms(s) + kIntervaloConferenciaMs;
            // A check that stopped at its time is no failure: the next one goes on. One that
            // failed has the next read the file back from its start.
            f.conferido_ate = conferencia == ZV_CONTINUE ? conferido_ate : 0;
            dizer = conferencia != ZV_CONTINUE && !std::exchange(f.recusa_dita, true);
            result = f.codigo;
        }
    }
    if (conferencia == ZV_OK) {
        *descritor = novo;
        zv_log_alerta(__func__, __FILE__, __LINE__,
                      "Arquivo %s conferido no disco apos a falha de descarga: volta a receber "
                      "transacoes",
                      path);
        return ZV_OK;
    }
    if (novo >= 0) close(novo);
    if (dizer)
        zv_log_alerta(__func__, __FILE__, __LINE__,
                      "Arquivo %s nao passou na conferencia apos a falha de descarga (%d): "
                      "segue sem receber transacoes",
                      path, static_cast<int>(conferencia));
    return result;
}

// Takes a hold of the entry of the held file arquivo at path (records of tam_registro bytes)
// into *saida: the entry that takes writes, or a new one whose descriptor is opened now, after
// the check of a failed file. *conferido 1 when the file was checked. 0; the failure of the
// identity query or of the descriptor; the code of a failed flush while the file refuses
// writes.
int32_t obtem_entrada(ZV_POOLFILE** arquivo, const char* path, uint32_t tam_registro,
                      EntradaSincronia** saida, int32_t* conferido) {
    *conferido = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int32_t result = ZV_FilePoolIdentity(arquivo, &device, &inode);
    if (result != ZV_OK) return result;
    Sincronias& s = sincronias();
    const ChaveVista chave{path, device, inode};
    bool falhou = false;
    {
        std::lock_guard<std::mutex> guarda(s.trava);
        falhou = falha_guardada(s, device, inode) != ZV_OK;
        const auto achada = falhou ? s.entradas.end() : entrada_usavel(s, chave);
        if (achada != s.entradas.end()) {
            ++achada->second.usuarios;
            *saida = &achada->second;
            return ZV_OK;
        }
    }
    // The file's first writer since its entry went, or the first after a failed flush: the
    // descriptor is made outside the lock, before the writes it is to vouch for.
    int novo = -1;
    if (falhou) {
        result = confere_apos_falha(arquivo, path, device, inode, tam_registro, &novo);
        if (result != ZV_OK) return result;
        *conferido = novo >= 0 ? 1 : 0;
    }
    if (novo < 0) {
        result = ZV_FilePoolReopenDescriptor(arquivo, &novo);
        if (result != ZV_OK) return result;
    }
    try {
        std::lock_guard<std::mutex> guarda(s.trava);
        result = falha_guardada(s, device, inode);
        if (result == ZV_OK) {
            auto achada = entrada_usavel(s, chave);
            if (achada == s.entradas.end()) {
                achada = s.entradas.emplace(std::piecewise_construct,
                                            std::forward_as_tuple(ChaveSincronia{
                                                std::string(path), device, inode}),
                                            std::forward_as_tuple());
                achada->second.chave = achada->first;
                achada->second.descritor = std::exchange(novo, -1);
            }
            ++achada->second.usuarios;
            *saida = &achada->second;
        }
    } catch (const std::bad_alloc&) {
        result = ZV_ENOMEM;
    }
    // Another writer made the entry meanwhile, or no hold was taken.
    if (novo >= 0) close(novo);
    return result;
}

// The file of slot i of the pair (0 the EXT file, 1 the LOG file): the context's handle, its
// path and record size in definicao, and its mark in contexto->escritos.
struct ArquivoDoPar {
    ZV_POOLFILE** arquivo;
    const char* path;
    uint32_t tam_registro;
    int32_t escrito;
};

ArquivoDoPar arquivo_do_par(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                            size_t i) {
    if (i == 0)
        return {&contexto->arquivo_ext, definicao->path_ext, definicao->tam_registro_compl,
                LOG_ESCRITO_EXT};
    return {&contexto->arquivo_log, definicao->path_log, definicao->tam_registro,
            LOG_ESCRITO_LOG};
}

constexpr int32_t kEscritoDoLugar[2] = {LOG_ESCRITO_EXT, LOG_ESCRITO_LOG};

}  // namespace

int32_t PreparaEscritaLog(ContextoLog* contexto, ZV_POOLFILE** arquivo, const char* path,
                          uint32_t tam_registro, int32_t* conferido) {
    if (conferido != nullptr) *conferido = 0;
    assert(arquivo == &contexto->arquivo_ext || arquivo == &contexto->arquivo_log);
    const size_t i = arquivo == &contexto->arquivo_ext ? 0 : 1;
    Sincronias& s = sincronias();
    if (auto* e = static_cast<EntradaSincronia*>(contexto->sincronias[i])) {
        // Held since an earlier write: a failure since (another writer's flush, the pool's)
        // takes no more writes.
        if (!s.alguma_falha.load(std::memory_order_acquire)) return ZV_OK;
        std::lock_guard<std::mutex> guarda(s.trava);
        return e->falha_desde != 0 ? e->codigo_falha : ZV_OK;
    }
    EntradaSincronia* e = nullptr;
    int32_t checado = 0;
    const int32_t result = obtem_entrada(arquivo, path, tam_registro, &e, &checado);
    if (result != ZV_OK) return result;
    contexto->sincronias[i] = e;
    if (conferido != nullptr) *conferido = checado;
    return ZV_OK;
}

int32_t FechaArquivosLogDuravel(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                                EsperaDuravelLog* espera) {
    *espera = EsperaDuravelLog{};
    Sincronias& s = sincronias();
    int32_t result = ZV_OK;
    for (size_t i = 0; i < 2 && result == ZV_OK; ++i) {
        const ArquivoDoPar par = arquivo_do_par(contexto, definicao, i);
        if ((contexto->escritos & par.escrito) == 0 || *par.arquivo == nullptr) continue;
        auto* e = static_cast<EntradaSincronia*>(std::exchange(contexto->sincronias[i], nullptr));
        if (e == nullptr) {
            // Bytes the operation relies on without having written them (a compare): their
            // flush is waited for as for a write.
            int32_t conferido = 0;
            result = obtem_entrada(par.arquivo, par.path, par.tam_registro, &e, &conferido);
            if (result != ZV_OK) break;
        }
        std::lock_guard<std::mutex> guarda(s.trava);
        espera->entradas[i] = e;
        espera->precisa[i] = i == 0 ? toma_vez(*e, contexto->ext_de, contexto->ext_ate)
                                    : toma_vez(*e, 0, 0);
        contexto->escritos &= ~par.escrito;
    }
    // The entries held and not waited for above go (a file written and not turned is flushed
    // by FechaArquivosLog once the files are given back).
    FechaArquivosLog(contexto);
    contexto->ext_de = contexto->ext_ate = 0;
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

void zv_log_vez_ao_fechar(ContextoLog* contexto, EsperaDuravelLog* espera) {
    *espera = EsperaDuravelLog{};
    Sincronias& s = sincronias();
    for (size_t i = 0; i < 2; ++i) {
        auto* e = static_cast<EntradaSincronia*>(std::exchange(contexto->sincronias[i], nullptr));
        if (e == nullptr) continue;
        std::lock_guard<std::mutex> guarda(s.trava);
        if (contexto->escritos & kEscritoDoLugar[i]) {
            espera->entradas[i] = e;
            espera->precisa[i] = i == 0 ? toma_vez(*e, contexto->ext_de, contexto->ext_ate)
                                        : toma_vez(*e, 0, 0);
        } else {
            libera(s, *e);
        }
    }
    contexto->escritos = 0;
    contexto->ext_de = contexto->ext_ate = 0;
}

void zv_log_ouve_pool() {
    ZV_FilePoolSetFlushFailed(falha_do_pool);
}

int32_t SincroniaLimpaLog(ZV_POOLFILE** arquivo, const char* path, int64_t pos, uint32_t n) {
    uint64_t device = 0;
    uint64_t inode = 0;
    if (ZV_FilePoolIdentity(arquivo, &device, &inode) != ZV_OK) return 0;
    Sincronias& s = sincronias();
    const ChaveVista chave{path, device, inode};
    std::lock_guard<std::mutex> guarda(s.trava);
    if (falha_guardada(s, device, inode) != ZV_OK) return 0;
    const auto achada = entrada_usavel(s, chave);
    if (achada == s.entradas.end()) return 0;
    const EntradaSincronia& e = achada->second;
    if (e.concluidas < e.sem_faixa) return 0;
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
