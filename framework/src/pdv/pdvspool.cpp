// The back office's decisions spool: its writer (libpaylnk's) and its taker (the module's), side
// by side.
#include "framework/pdvspool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <queue>
#include <unordered_map>
#include <map>
#include <utility>

#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "runtime/failure.h"
#include "runtime/filesys.h"
#include "runtime/fsidentity.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

constexpr const char* kContexto = "basico/spoolpdv";
constexpr const char* kFonte = "basico\\spoolpdv";

// Names a writer draws for its temporary, and for its final name, before it gives up.
constexpr int kTentativasNome = 16;

int32_t falha(const char* funcao, int erro, int linha) {
    return zv_failure_libc(kContexto, funcao, erro, kFonte, linha);
}

// A folder fit to hold the service's requests: of root or owner, not writable by others, sticky
// when its group may write.
bool pasta_confiavel(const struct stat& st, uid_t dono) {
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != 0 && st.st_uid != dono) return false;
    if ((st.st_mode & S_IWOTH) != 0) return false;
    return (st.st_mode & S_IWGRP) == 0 || (st.st_mode & S_ISVTX) != 0;
}

std::atomic<int (*)(uint32_t, uint32_t)> g_conta{nullptr};

// Whether user uid's account lists group gid, as its own group or among its others: 1 it does,
// 0 it does not (no such account), -1 the accounts could not be asked now (an NSS source down):
// no answer, so nothing is refused for it.
int conta_no_grupo(uid_t uid, gid_t gid) {
    if (auto* teste = g_conta.load()) {
        const int r = teste(uid, gid);
        return r < 0 ? -1 : (r != 0 ? 1 : 0);
    }
    gid_t primario = static_cast<gid_t>(-1);
    std::vector<gid_t> grupos;
    bool sem_resposta = false;
    // One look-up of the account, which tells "no account" from "no answer".
    if (ZV_FsIdentityGroups(uid, static_cast<gid_t>(-1), &primario, &grupos, &sem_resposta) !=
            ZV_OK ||
        sem_resposta)
        return -1;
    // No account: the group given (-1) alone.
    if (primario == static_cast<gid_t>(-1)) return 0;
    if (primario == gid) return 1;
    return std::find(grupos.begin(), grupos.end(), gid) != grupos.end() ? 1 : 0;
}

}  // namespace

std::string NomeSpoolPdv(int32_t modulo) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "spool.%03d", static_cast<int>(modulo));
    return nome;
}

// ---- Writer ----------------------------------------------------------------------------------

namespace {

std::atomic<void (*)(DescargaSpoolPdv)> g_observa_descarga{nullptr};

// File systems whose rename puts the renamed file's own inode (its change time) in the journal
// transaction that holds the new entry, and whose fsync of a file commits that transaction.
bool rename_no_diario_do_arquivo(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3: one magic number
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// The request's new name on stable storage before the writer says it went. The key's group
// cannot open the spool folder to flush it (it may not list it). Where the journal commits the
// rename with the file's inode, an fsync of the file after the rename makes the entry durable
// at the cost of this one file; elsewhere the file system holding the file is flushed whole
// (syncfs, which reports a write-back error of that file system since it was opened), whatever
// every other program left unwritten there. A request whose send returned 0 is still there
// after a power loss. A failure means the name may or may not stay: the taker may still do the
// request, whose outcome the journal holds; the caller is told it failed.
int32_t nome_duravel(int arquivo) {
    struct statfs fs {};
    if (fstatfs(arquivo, &fs) != 0) return falha("fstatfs", errno, __LINE__);
    const bool so_o_arquivo = rename_no_diario_do_arquivo(fs);
    if (auto* observa = g_observa_descarga.load())
        observa(so_o_arquivo ? DescargaSpoolPdv::arquivo : DescargaSpoolPdv::sistema);
    if (so_o_arquivo) {
        if (fsync(arquivo) != 0) return falha("fsync", errno, __LINE__);
        return ZV_OK;
    }
    if (syncfs(arquivo) != 0) return falha("syncfs", errno, __LINE__);
    return ZV_OK;
}

}  // namespace

void SpoolPdvObservaDescargaParaTeste(void (*observa)(DescargaSpoolPdv como)) {
    g_observa_descarga.store(observa);
}

int32_t GravaPedidoSpoolPdv(const char* raiz, int32_t modulo, const void* pedido,
                            uint32_t tamanho) {
    if (raiz == nullptr || pedido == nullptr || modulo < 0 || tamanho < PDV_SPOOL_MINIMO ||
        tamanho > PDV_SPOOL_MAXIMO)
        return ZV_EINVAL;
    int fd_raiz = -1;
    int32_t rc = ZV_DirOpenStart(raiz, &fd_raiz);
    if (rc != ZV_OK) return rc;
    const ZV_FdHold raiz_d(fd_raiz);
    struct stat st_raiz{};
    if (fstat(raiz_d.get(), &st_raiz) != 0) return falha("fstat", errno, __LINE__);
    const std::string nome_pasta = NomeSpoolPdv(modulo);
    const ZV_FdHold pasta(openat(raiz_d.get(), nome_pasta.c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (pasta.get() < 0) return errno == ENOENT ? ZV_ENOENT : falha("openat", errno, __LINE__);
    struct stat st{};
    if (fstat(pasta.get(), &st) != 0) return falha("fstat", errno, __LINE__);
    if (!pasta_confiavel(st, st_raiz.st_uid) || (st.st_mode & S_ISVTX) == 0) return ZV_EACCES;

    // A temporary name found taken is drawn again, as the final name is: a writer does not fail
    // for a name another one drew.
    char nome[PDV_SPOOL_NOME + 2] = {};
    nome[0] = '.';
    ZV_FdHold arquivo;
    for (int tentativa = 0; tentativa < kTentativasNome; ++tentativa) {
        ZV_PathUnforeseenName(nome + 1, nome + 1 + PDV_SPOOL_NOME);
        arquivo.reset(openat(pasta.get(), nome,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             PDV_SPOOL_MODO_ARQUIVO));
        if (arquivo.get() >= 0 || errno != EEXIST) break;
    }
    if (arquivo.get() < 0) return falha("openat", errno, __LINE__);
    // The mode whatever the umask: on the descriptor of the file just made.
    rc = ZV_OK;
    if (fchmod(arquivo.get(), PDV_SPOOL_MODO_ARQUIVO) != 0) rc = falha("fchmod", errno, __LINE__);
    const auto* bytes = static_cast<const uint8_t*>(pedido);
    for (uint32_t feito = 0; rc == ZV_OK && feito < tamanho;) {
        const ssize_t n = write(arquivo.get(), bytes + feito, tamanho - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            rc = falha("write", n < 0 ? errno : EIO, __LINE__);
            break;
        }
        feito += static_cast<uint32_t>(n);
    }
    if (rc == ZV_OK && fsync(arquivo.get()) != 0) rc = falha("fsync", errno, __LINE__);
    if (rc == ZV_OK) {
        // The final name: the same characters without the dot, never replacing an entry.
        for (int tentativa = 0; tentativa < kTentativasNome; ++tentativa) {
            if (renameat2(pasta.get(), nome, pasta.get(), nome + 1, RENAME_NOREPLACE) == 0)
                return nome_duravel(arquivo.get());
            if (errno != EEXIST) break;
            char outro[PDV_SPOOL_NOME + 2] = {};
            outro[0] = '.';
            ZV_PathUnforeseenName(outro + 1, outro + 1 + PDV_SPOOL_NOME);
            if (renameat2(pasta.get(), nome, pasta.get(), outro, RENAME_NOREPLACE) != 0) break;
            std::memcpy(nome, outro, sizeof nome);
        }
        rc = falha("renameat2", errno, __LINE__);
    }
    unlinkat(pasta.get(), nome, 0);
    return rc;
}

// ---- Taker -----------------------------------------------------------------------------------

namespace {

// How old (by its change time) a writer's temporary is when the listing removes it: a writer
// renames its file within its call, so one this old was never sent (its writer failed or died).
std::atomic<int64_t> g_idade_temporaria_s{600};

// An entry refused that could not be removed, as the kernel said it was: passed over while its
// name still holds that very inode unchanged (a new file that got the freed inode number, or the
// same file changed by its owner, is looked at again).
struct Passada {
    dev_t dispositivo = 0;
    ino_t inode = 0;
    struct timespec mudanca{};
};

// A regular file as a listing saw it: what gives it its turn at the next listings.
struct Visto {
    ino_t inode = 0;
    uid_t dono = 0;
    struct timespec mudanca{};
};

bool mesma(const Passada& p, const struct stat& st) {
    return p.dispositivo == st.st_dev && p.inode == st.st_ino &&
           p.mudanca.tv_sec == st.st_ctim.tv_sec && p.mudanca.tv_nsec == st.st_ctim.tv_nsec;
}

bool antes(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// A failure that says nothing of the entry: the process or the system is short of something
// now, or the device failed this once. The entry stays for a later pass.
bool passageira(int erro) {
    return erro == EMFILE || erro == ENFILE || erro == ENOMEM || erro == ENOBUFS ||
           erro == EIO || erro == EINTR || erro == EAGAIN;
}

}  // namespace

void SpoolPdvIdadeTemporariaParaTeste(int64_t segundos) {
    g_idade_temporaria_s.store(segundos < 0 ? 600 : segundos);
}

struct SpoolPdv {
    int pasta = -1;        // O_RDONLY | O_DIRECTORY
    int vigia = -1;        // inotify
    int acorda = -1;       // eventfd
    struct stat st{};      // the folder as opened
    std::string nome;
    GrupoSpoolPdv grupo = nullptr;
    std::map<std::string, Passada> passadas;   // refused entries that could not be removed
    std::unordered_map<std::string, Visto> vistos;   // the regular files the last listing saw
    bool restam = false;    // the last listing left names for the next one
    bool adiadas = false;   // an entry was left for a failure that may pass
    // The sweep of the writers' temporaries: the greatest name its last turn looked at (empty:
    // the next turn starts from the first name).
    std::string varrida;
};

namespace {

// Tells a refused entry: once a cause, sender and outcome an interval, with the count of those
// that came meanwhile, in the sender's share of the summary (EscreveErroRemetente). The sender is named by its account, never by the
// entry's name, which the sender chose.
void diz_recusa(const SpoolPdv& s, RecusaSpoolPdv causa, const uid_t* dono, bool removida) {
    char quem[128];
    if (dono != nullptr)
        ZV_PathOwnerText(*dono, quem, sizeof quem);
    else
        ZV_StrPrintf(quem, sizeof quem, "dono de um ponto de montagem, nao olhado");
    char texto[400];
    ZV_StrPrintf(texto, sizeof texto, "Pedido da pasta %s recusado: %s, do %s; %s", s.nome.c_str(),
                 TextoRecusaSpoolPdv(causa), quem,
                 removida ? "removido" : "nao removido, passado adiante");
    OrigemMensagem origem;
    MontaOrigemMensagem(&origem, "", "TomaEntradaSpoolPdv", kFonte, __LINE__);
    EscreveErroRemetente(dono != nullptr ? static_cast<uint32_t>(*dono) : REMETENTE_DESCONHECIDO,
                         &origem, texto);
}

// Tells an entry left for a failure that may pass, as diz_recusa tells a refusal.
void diz_adiada(SpoolPdv* s, uid_t dono, const char* porque) {
    s->adiadas = true;
    char quem[128];
    ZV_PathOwnerText(dono, quem, sizeof quem);
    char texto[400];
    ZV_StrPrintf(texto, sizeof texto, "Pedido da pasta %s do %s deixado para outra vez: %s",
                 s->nome.c_str(), quem, porque);
    OrigemMensagem origem;
    MontaOrigemMensagem(&origem, "", "TomaEntradaSpoolPdv", kFonte, __LINE__);
    EscreveErroRemetente(static_cast<uint32_t>(dono), &origem, texto);
}

// Tells that the spool cannot be looked at safely here, once an interval.
void diz_sem_openat2(const SpoolPdv& s) {
    char texto[300];
    ZV_StrPrintf(texto, sizeof texto,
                 "Pasta %s: o sistema recusa a chamada openat2 (um kernel sem ela, ou um filtro "
                 "de conteiner); as decisoes da retaguarda esperam nela",
                 s.nome.c_str());
    OrigemMensagem origem;
    MontaOrigemMensagem(&origem, "", "ListaSpoolPdv", kFonte, __LINE__);
    EscreveErroResumido(&origem, texto);
}

// Removes a refused entry (only while the name holds the file looked at) and tells it.
int32_t recusa(SpoolPdv* s, const std::string& nome, const struct stat& st,
               RecusaSpoolPdv causa) {
    struct stat agora{};
    int32_t rc = ZV_StatBeneath(s->pasta, nome, &agora);
    if (rc == ZV_ENOENT) return rc;
    if (rc == ZV_OK) {
        // Its owner put another entry there: looked at in the next pass.
        if (agora.st_dev != st.st_dev || agora.st_ino != st.st_ino) return ZV_ENOENT;
        if (ZV_FileSyscalls()->unlink_at(s->pasta, nome.c_str(), 0) != 0) {
            rc = falha("unlinkat", errno, __LINE__);
            // Passed over while the name holds this inode as it is now.
            s->passadas[nome] = Passada{agora.st_dev, agora.st_ino, agora.st_ctim};
        }
    }
    diz_recusa(*s, causa, &st.st_uid, rc == ZV_OK);
    return rc;
}

// 1: the spool takes entries of user dono; 0: it does not; -1: no answer now.
int aceita_dono(const SpoolPdv& s, uid_t dono) {
    if (dono == 0 || dono == s.st.st_uid || dono == ZV_FsIdentityUid()) return 1;
    uint32_t gid = 0;
    if (s.grupo == nullptr || s.grupo(&gid) != 0) return 0;
    return conta_no_grupo(dono, gid);
}

}  // namespace

const char* TextoRecusaSpoolPdv(RecusaSpoolPdv causa) {
    switch (causa) {
        case RecusaSpoolPdv::nenhuma: return "aceito";
        case RecusaSpoolPdv::temporaria: return "nome temporario";
        case RecusaSpoolPdv::tipo: return "nao e um arquivo comum";
        case RecusaSpoolPdv::outro_sistema: return "de outro sistema de arquivos";
        case RecusaSpoolPdv::vinculos: return "com mais de um vinculo";
        case RecusaSpoolPdv::dono: return "de um usuario fora do grupo da chave PDV";
        case RecusaSpoolPdv::tamanho: return "de tamanho fora do de um pedido";
        case RecusaSpoolPdv::arrendada: return "arrendado (lease) por seu dono";
        case RecusaSpoolPdv::ilegivel: return "ilegivel";
        case RecusaSpoolPdv::funcao: return "de uma funcao que a pasta nao leva";
    }
    return "?";
}

int32_t AbreSpoolPdv(SpoolPdv** spool, int raiz, int32_t modulo, GrupoSpoolPdv grupo) {
    if (spool == nullptr || raiz < 0 || modulo < 0) return ZV_EINVAL;
    *spool = nullptr;
    auto* s = new (std::nothrow) SpoolPdv;
    if (s == nullptr) return ZV_ENOMEM;
    std::unique_ptr<SpoolPdv, void (*)(SpoolPdv*)> guarda(s, FechaSpoolPdv);
    s->nome = NomeSpoolPdv(modulo);
    s->grupo = grupo;
    const uid_t eu = ZV_FsIdentityUid();
    bool feita = false;
    if (mkdirat(raiz, s->nome.c_str(), PDV_SPOOL_MODO_PASTA) == 0)
        feita = true;
    else if (errno != EEXIST)
        return falha("mkdirat", errno, __LINE__);
    s->pasta = openat(raiz, s->nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (s->pasta < 0) return errno == ELOOP || errno == ENOTDIR ? ZV_EACCES
                                                                 : falha("openat", errno, __LINE__);
    if (fstat(s->pasta, &s->st) != 0) return falha("fstat", errno, __LINE__);
    if (feita && s->st.st_uid == eu) {
        // Made here: exactly its mode whatever the umask, and the key's group where this
        // process may give it (the installation gives it otherwise).
        uint32_t gid = 0;
        if (grupo != nullptr && grupo(&gid) == 0) (void)fchown(s->pasta, static_cast<uid_t>(-1), gid);
        if (fchmod(s->pasta, PDV_SPOOL_MODO_PASTA) != 0) return falha("fchmod", errno, __LINE__);
        if (fstat(s->pasta, &s->st) != 0) return falha("fstat", errno, __LINE__);
    }
    if (!pasta_confiavel(s->st, eu)) return ZV_EACCES;
    s->vigia = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s->vigia < 0) return falha("inotify_init1", errno, __LINE__);
    // The watch on the folder the descriptor holds, never on a name that could be swapped.
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", s->pasta);
    if (inotify_add_watch(s->vigia, proc,
                          IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR) < 0)
        return falha("inotify_add_watch", errno, __LINE__);
    s->acorda = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->acorda < 0) return falha("eventfd", errno, __LINE__);
    *spool = guarda.release();
    return ZV_OK;
}

int SpoolPdvPasta(const SpoolPdv* spool) { return spool != nullptr ? spool->pasta : -1; }
const char* SpoolPdvNome(const SpoolPdv* spool) {
    return spool != nullptr ? spool->nome.c_str() : "";
}

int32_t EsperaSpoolPdv(SpoolPdv* s, int32_t espera_ms) {
    if (s == nullptr) return ZV_EINVAL;
    // Names the last listing left are listed at once; an entry left for a failure that may pass
    // is looked at again within PDV_SPOOL_ADIADA_MS.
    if (s->restam)
        espera_ms = 0;
    else if (s->adiadas && (espera_ms < 0 || espera_ms > PDV_SPOOL_ADIADA_MS))
        espera_ms = PDV_SPOOL_ADIADA_MS;
    pollfd fds[2] = {{s->vigia, POLLIN, 0}, {s->acorda, POLLIN, 0}};
    const int n = poll(fds, 2, espera_ms < 0 ? -1 : espera_ms);
    if (n < 0) return errno == EINTR ? ZV_OK : falha("poll", errno, __LINE__);
    // Every event is taken: the caller lists the folder again (an overflow of the watch's queue
    // only means a listing, too).
    alignas(inotify_event) char eventos[4096];
    while (read(s->vigia, eventos, sizeof eventos) > 0) {
    }
    uint64_t valor = 0;
    if (read(s->acorda, &valor, sizeof valor) == static_cast<ssize_t>(sizeof valor)) return ZV_EINTR;
    return ZV_OK;
}

int32_t AcordaSpoolPdv(SpoolPdv* s) {
    if (s == nullptr) return ZV_EINVAL;
    const uint64_t um = 1;
    if (write(s->acorda, &um, sizeof um) != static_cast<ssize_t>(sizeof um))
        return falha("write", errno, __LINE__);
    return ZV_OK;
}

namespace {

// A name the listing found, with what the kernel said of it.
struct Achado {
    uid_t dono;
    struct timespec mudanca;
    std::string nome;
};

// The found names in turns of their owners: each owner's oldest first, then each one's second,
// and so on (owners in the order of their oldest entry), at most PDV_SPOOL_LOTE names; whether
// any was left.
bool em_turnos(std::vector<Achado>& achados, std::vector<std::string>* nomes) {
    std::sort(achados.begin(), achados.end(), [](const Achado& a, const Achado& b) {
        if (a.dono != b.dono) return a.dono < b.dono;
        if (antes(a.mudanca, b.mudanca) || antes(b.mudanca, a.mudanca))
            return antes(a.mudanca, b.mudanca);
        return a.nome < b.nome;
    });
    // Each owner's run [inicio, fim), ordered by its oldest entry.
    struct Fila {
        size_t proximo;
        size_t fim;
    };
    std::vector<Fila> filas;
    for (size_t i = 0; i < achados.size();) {
        size_t j = i;
        while (j < achados.size() && achados[j].dono == achados[i].dono) ++j;
        filas.push_back({i, j});
        i = j;
    }
    std::stable_sort(filas.begin(), filas.end(), [&](const Fila& a, const Fila& b) {
        return antes(achados[a.proximo].mudanca, achados[b.proximo].mudanca);
    });
    bool resta = true;
    while (resta && nomes->size() < PDV_SPOOL_LOTE) {
        resta = false;
        for (Fila& f : filas) {
            if (f.proximo == f.fim) continue;
            if (nomes->size() == PDV_SPOOL_LOTE) break;
            nomes->push_back(std::move(achados[f.proximo++].nome));
            resta = resta || f.proximo != f.fim;
        }
    }
    for (const Fila& f : filas)
        if (f.proximo != f.fim) return true;
    return false;
}

// The temporaries a listing's turn of the sweep looks at: the PDV_SPOOL_LOTE first names, in
// byte order, after the greatest one the last turn looked at. Offered every temporary of the
// listing, it keeps only those (a heap of PDV_SPOOL_LOTE names, the greatest on top), so that
// the sweep costs a listing at most that many looks however many temporaries a writer keeps.
class TurnoTemporarias {
  public:
    explicit TurnoTemporarias(const std::string& depois_de) : depois_de_(depois_de) {}
    void oferece(const char* nome) {
        if (std::strcmp(nome, depois_de_.c_str()) <= 0) return;
        if (nomes_.size() == PDV_SPOOL_LOTE) {
            if (std::strcmp(nome, nomes_.top().c_str()) >= 0) return;
            nomes_.pop();
        }
        nomes_.emplace(nome);
    }
    // The names of the turn, in byte order; *proxima the name the next turn starts after (empty
    // when this turn reached the last name: the next one starts again from the first).
    std::vector<std::string> nomes(std::string* proxima) {
        const bool cheia = nomes_.size() == PDV_SPOOL_LOTE;
        std::vector<std::string> todos;
        todos.reserve(nomes_.size());
        while (!nomes_.empty()) {
            todos.push_back(nomes_.top());
            nomes_.pop();
        }
        std::reverse(todos.begin(), todos.end());
        *proxima = cheia ? todos.back() : std::string();
        return todos;
    }

  private:
    const std::string depois_de_;
    std::priority_queue<std::string> nomes_;
};

}  // namespace

int32_t ListaSpoolPdv(SpoolPdv* s, std::vector<std::string>* nomes) {
    if (s == nullptr || nomes == nullptr) return ZV_EINVAL;
    nomes->clear();
    s->restam = false;
    s->adiadas = false;
    const int fd = openat(s->pasta, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return falha("openat", errno, __LINE__);
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        const int erro = errno;
        close(fd);
        return falha("fdopendir", erro, __LINE__);
    }
    std::vector<Achado> achados;
    std::map<std::string, Passada> ainda_passadas;
    std::unordered_map<std::string, Visto> vistos;
    struct timespec agora{};
    clock_gettime(CLOCK_REALTIME, &agora);
    const int64_t idade = g_idade_temporaria_s.load();
    TurnoTemporarias temporarias(s->varrida);
    bool sem_openat2 = false;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // A folder is never a request and is never entered or looked at: a member's mount on
        // one (a server that never answers) is passed over by the listing's type alone.
        if (e->d_type == DT_DIR) continue;
        // A writer's temporary is never a request either (the take refuses its name): passed
        // over by its name alone, a few of them looked at in each listing's turn (below), so
        // that a writer that keeps thousands of them costs a listing no more than that.
        if (e->d_name[0] == '.') {
            temporarias.oferece(e->d_name);
            continue;
        }
        const auto passada = s->passadas.find(e->d_name);
        // A regular file an earlier listing saw under this name with this inode: its owner and
        // change time as then, without looking again (they only give it its turn; the take looks
        // at it again), so that a backlog costs each listing its reading, not a look at each name.
        if (e->d_type == DT_REG && passada == s->passadas.end()) {
            const auto antes_visto = s->vistos.find(e->d_name);
            if (antes_visto != s->vistos.end() && antes_visto->second.inode == e->d_ino) {
                achados.push_back({antes_visto->second.dono, antes_visto->second.mudanca,
                                   e->d_name});
                vistos.insert(s->vistos.extract(antes_visto));
                continue;
            }
        }
        // Anything else is looked at only beneath the spool: a mount over a name (not on the
        // spool's own mount) or a name gone meanwhile is passed over untouched.
        struct stat st{};
        const int32_t visto = ZV_StatBeneath(s->pasta, e->d_name, &st);
        if (visto == ZV_ENOSYS) {
            // A system without openat2 (or a filter that refuses it, with ENOSYS or EPERM):
            // nothing is looked at, and the operator hears why the decisions wait.
            diz_sem_openat2(*s);
            sem_openat2 = true;
            break;
        }
        if (visto != ZV_OK || S_ISDIR(st.st_mode)) continue;
        if (passada != s->passadas.end() && mesma(passada->second, st)) {
            ainda_passadas.insert(*passada);
            continue;
        }
        if (S_ISREG(st.st_mode) && st.st_ino == e->d_ino)
            vistos.emplace(e->d_name, Visto{st.st_ino, st.st_uid, st.st_ctim});
        achados.push_back({st.st_uid, st.st_ctim, e->d_name});
    }
    closedir(d);
    // The turn's temporaries, each looked at beneath the spool: left alone while its writer
    // may still rename it; one older than that was never sent, and goes (the folder's owner
    // may remove it in the sticky folder), so that failed or killed writers do not fill the
    // folder. Every temporary is looked at within as many listings as it takes turns of
    // PDV_SPOOL_LOTE names to reach it.
    for (const std::string& nome : temporarias.nomes(&s->varrida)) {
        if (sem_openat2) break;
        struct stat st{};
        const int32_t visto = ZV_StatBeneath(s->pasta, nome, &st);
        if (visto == ZV_ENOSYS) {
            diz_sem_openat2(*s);
            break;
        }
        if (visto != ZV_OK || S_ISDIR(st.st_mode)) continue;
        if (agora.tv_sec - st.st_ctim.tv_sec >= idade)
            ZV_FileSyscalls()->unlink_at(s->pasta, nome.c_str(), 0);
    }
    // What was passed over, or seen, is forgotten once its name is gone or holds something else.
    s->passadas.swap(ainda_passadas);
    s->vistos.swap(vistos);
    s->restam = em_turnos(achados, nomes);
    return ZV_OK;
}

int32_t TomaEntradaSpoolPdv(SpoolPdv* s, const std::string& nome, PedidoSpoolPdv* pedido,
                            RecusaSpoolPdv* causa) {
    if (s == nullptr || pedido == nullptr || causa == nullptr || nome.empty() ||
        nome.find('/') != std::string::npos)
        return ZV_EINVAL;
    *causa = RecusaSpoolPdv::nenhuma;
    *pedido = PedidoSpoolPdv{};
    if (nome[0] == '.') {
        *causa = RecusaSpoolPdv::temporaria;
        return ZV_OK;
    }
    // The entry as it is, beneath the spool: never followed, never across a mount, and nothing
    // of it opened (O_PATH runs no open of a file system and breaks no lease).
    int fd_caminho = -1;
    const int32_t aberto = ZV_OpenBeneath(s->pasta, nome, O_PATH | O_NOFOLLOW, 0, &fd_caminho);
    const ZV_FdHold caminho(fd_caminho);
    if (aberto == ZV_EXDEV) {
        // A mount over the name: what is there is not looked at, and a mount point cannot be
        // removed. The listing passes it over.
        *causa = RecusaSpoolPdv::outro_sistema;
        diz_recusa(*s, *causa, nullptr, false);
        return ZV_OK;
    }
    if (aberto != ZV_OK) {
        if (aberto != ZV_ENOENT) s->adiadas = true;
        return aberto;
    }
    struct stat st{};
    if (fstat(caminho.get(), &st) != 0) {
        s->adiadas = true;
        return falha("fstat", errno, __LINE__);
    }
    const auto passada = s->passadas.find(nome);
    if (passada != s->passadas.end()) {
        if (mesma(passada->second, st)) return ZV_ENOENT;
        s->passadas.erase(passada);
    }
    RecusaSpoolPdv r = RecusaSpoolPdv::nenhuma;
    if (!S_ISREG(st.st_mode)) {
        r = RecusaSpoolPdv::tipo;
    } else if (st.st_dev != s->st.st_dev) {
        r = RecusaSpoolPdv::outro_sistema;
    } else if (st.st_nlink != 1) {
        r = RecusaSpoolPdv::vinculos;
    } else {
        const int aceito = aceita_dono(*s, st.st_uid);
        if (aceito < 0) {
            // The accounts gave no answer: asked again at a later pass.
            diz_adiada(s, st.st_uid, "as contas do sistema nao responderam");
            return ZV_EAGAIN;
        }
        if (aceito == 0)
            r = RecusaSpoolPdv::dono;
        else if (st.st_size < static_cast<off_t>(PDV_SPOOL_MINIMO) ||
                 st.st_size > static_cast<off_t>(PDV_SPOOL_MAXIMO))
            r = RecusaSpoolPdv::tamanho;
    }
    if (r != RecusaSpoolPdv::nenhuma) {
        *causa = r;
        recusa(s, nome, st, r);
        return ZV_OK;
    }
    // That very file, opened for reading without waiting: a lease its owner holds refuses the
    // open at once (EWOULDBLOCK) rather than holding it for the lease's break time.
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", caminho.get());
    const ZV_FdHold leitura(
        ZV_FileSyscalls()->open(proc, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (leitura.get() < 0) {
        const int erro = errno;
        if (erro != EWOULDBLOCK) falha("open", erro, __LINE__);
        if (erro != EWOULDBLOCK && passageira(erro)) {
            char motivo[128];
            ZV_ErrorSystemText(static_cast<uint32_t>(erro), motivo, sizeof motivo);
            diz_adiada(s, st.st_uid, motivo);
            return ZV_ErrorFromErrno(erro);
        }
        *causa = erro == EWOULDBLOCK ? RecusaSpoolPdv::arrendada : RecusaSpoolPdv::ilegivel;
        recusa(s, nome, st, *causa);
        return ZV_OK;
    }
    struct stat lido_st{};
    std::vector<uint8_t> bytes(PDV_SPOOL_MAXIMO + 1);
    size_t lidos = 0;
    int erro = 0;
    if (fstat(leitura.get(), &lido_st) != 0) {
        erro = errno;
        falha("fstat", erro, __LINE__);
    }
    bool outro = erro == 0 && (lido_st.st_dev != st.st_dev || lido_st.st_ino != st.st_ino);
    while (erro == 0 && !outro && lidos < bytes.size()) {
        const ssize_t n = ZV_FileSyscalls()->read(leitura.get(), bytes.data() + lidos,
                                                  bytes.size() - lidos);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            erro = errno;
            falha("read", erro, __LINE__);
        }
        if (n <= 0) break;
        lidos += static_cast<size_t>(n);
    }
    if (erro != 0 && passageira(erro)) {
        char motivo[128];
        ZV_ErrorSystemText(static_cast<uint32_t>(erro), motivo, sizeof motivo);
        diz_adiada(s, st.st_uid, motivo);
        return ZV_ErrorFromErrno(erro);
    }
    if (erro != 0 || outro || lidos != static_cast<size_t>(st.st_size)) {
        *causa = erro != 0 || outro ? RecusaSpoolPdv::ilegivel : RecusaSpoolPdv::tamanho;
        recusa(s, nome, st, *causa);
        return ZV_OK;
    }
    bytes.resize(lidos);
    pedido->nome = nome;
    pedido->dispositivo = st.st_dev;
    pedido->inode = st.st_ino;
    pedido->dono = st.st_uid;
    pedido->bytes = std::move(bytes);
    return ZV_OK;
}

int32_t RecusaEntradaSpoolPdv(SpoolPdv* s, const PedidoSpoolPdv& pedido, RecusaSpoolPdv causa) {
    if (s == nullptr) return ZV_EINVAL;
    struct stat st{};
    st.st_dev = pedido.dispositivo;
    st.st_ino = pedido.inode;
    st.st_uid = pedido.dono;
    return recusa(s, pedido.nome, st, causa);
}

int32_t RemoveEntradaSpoolPdv(SpoolPdv* s, const PedidoSpoolPdv& pedido) {
    if (s == nullptr) return ZV_EINVAL;
    struct stat agora{};
    const int32_t rc = ZV_StatBeneath(s->pasta, pedido.nome, &agora);
    if (rc != ZV_OK) return rc;
    if (agora.st_dev != pedido.dispositivo || agora.st_ino != pedido.inode) return ZV_ENOENT;
    if (ZV_FileSyscalls()->unlink_at(s->pasta, pedido.nome.c_str(), 0) != 0)
        return falha("unlinkat", errno, __LINE__);
    return ZV_OK;
}

void FechaSpoolPdv(SpoolPdv* s) {
    if (s == nullptr) return;
    for (const int fd : {s->pasta, s->vigia, s->acorda})
        if (fd >= 0) close(fd);
    delete s;
}

void SpoolPdvContaParaTeste(int (*lookup)(uint32_t uid, uint32_t gid)) { g_conta.store(lookup); }
