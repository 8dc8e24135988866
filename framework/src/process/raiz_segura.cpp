// The product root made safe at every start of a module.
#include "framework/raiz_segura.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/msgqueue.h"
#include "framework/provisioning.h"
#include "runtime/dirfd.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/filelock.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

constexpr const char kContexto[] = "basico/raiz";
constexpr mode_t kEscritaAlheia = S_IWGRP | S_IWOTH;

enum class Tipo {
    Privada,     // the service's alone: nobody else adds, removes or writes
    Partilhada,  // group-writable and sticky: programs of the group make names of their own
};

struct Entrada {
    const char* nome;  // below the root; "%03d" is the module number
    Tipo tipo;
    bool inteira;  // a private folder checked with everything below it
    // Its files are settings and tables the service loads: one that others could write may
    // hold their text, so it is set aside rather than repaired.
    bool carregada = false;
    // Its name may hold another user's entry or a link: it lies in a shared folder, where a
    // member may make its name while it is free, or an earlier installation shared it. Such an
    // entry is set aside and the folder made anew, the service's (toma_na_partilhada).
    bool em_partilhada = false;
    // The mode a shared folder is made anew with, and a folder taken back (tomada) when a new
    // folder takes its name (troca_pasta): the mode the installation gives it.
    uint32_t modo = KORVO_PASTA_PARTILHADA;
    // Bits of a private entry of ours taken away beyond others' write (verifica_privada).
    mode_t fechar = 0;
    // A folder an earlier installation let the group write, which the service now keeps for
    // itself: what another user made there is set aside (tira_alheios).
    bool tomada = false;
};

// Parents before their children: an entry is reached through folders already checked.
constexpr Entrada kEntradas[] = {
    {".", Tipo::Privada, false, false, false, KORVO_PASTA_PARTILHADA, S_IRWXO},
    {"config", Tipo::Privada, true, true},
    {"etc", Tipo::Privada, true},
    {"log", Tipo::Privada, true},
    {"espelho.log", Tipo::Privada, true},
    {"erro", Tipo::Privada, false},
    {"tmp", Tipo::Partilhada, false},
    {"tmp/%03d", Tipo::Privada, true, false, true},
    // Only the service writes audit files. An earlier installation made it 01770, shared with
    // the group: it loses the group's write and the sticky bit (0750, as the installation
    // makes it now).
    {"audit", Tipo::Privada, false, false, true, KORVO_PASTA_PRIVADA, S_ISVTX, true},
    {"mailslot", Tipo::Privada, false},
    {"mailslot/Korvo", Tipo::Privada, false},
    {"mailslot/Korvo/queues", Tipo::Partilhada, false, false, false, KORVO_PASTA_FILAS, 0, true},
};

int32_t falha(const char* funcao, int erro) {
    return zv_failure_libc(kContexto, funcao, erro, __FILE__, __LINE__);
}

bool dono_confiavel(uid_t dono) { return dono == 0 || dono == geteuid(); }

void relata(const char* texto) {
    EscreveMensagem(kContexto, "BK_RaizVerifica", __FILE__, __LINE__, texto);
}

// One walk: the path that could not be made safe, and the repairs of the current entry: modes
// corrected, and files set aside (poe_de_lado), each with the first one's line.
struct Varredura {
    std::string recusado;
    int32_t corrigidos = 0;
    std::string primeiro;
    int32_t postos = 0;
    std::string primeiro_posto;   // the first one's path, mode and where it went
    unsigned primeiro_modo = 0;
    std::string primeiro_lado;

    int32_t recusa(const std::string& caminho, int32_t codigo) {
        recusado = caminho;
        return codigo;
    }
};

// A mount point under a name of the root (ZV_EXDEV from a look beneath its folder): another
// file system, possibly a user's whose server never answers. Nothing on it is looked at, it
// cannot be moved away while mounted, and the start is refused naming it.
int32_t recusa_montagem(Varredura* v, const std::string& caminho) {
    const TextoMensagem texto = FormataTextoMensagem(
        "Raiz: %s e um ponto de montagem de outro sistema de arquivos; o servico nao entra nele "
        "e nao parte ate que seja desmontado (umount %s) e removido.",
        caminho.c_str(), caminho.c_str());
    EscreveMensagem(kContexto, "BK_RaizVerifica", __FILE__, __LINE__, texto.text);
    return v->recusa(caminho, ZV_EXDEV);
}

// Whether the walk met a system that refuses openat2 (ZV_ENOSYS from the beneath routines),
// said once at its end.
bool g_sem_openat2 = false;

// What the kernel says of the entry nome of pasta, looked at beneath the folder (no link
// followed, no mount crossed: a mount point answers ZV_EXDEV). Where the system refuses openat2
// (a filter of a container answering ENOSYS, or EPERM) the entry is looked at without following
// a link and without asking any file system, a mount point still told (ZV_StatNoOpenat2), so that
// such a system still starts.
int32_t olha(int pasta, const char* nome, struct stat* visto) {
    const int32_t rc = ZV_StatBeneath(pasta, nome, visto);
    if (rc != ZV_ENOSYS) return rc;
    g_sem_openat2 = true;
    return ZV_StatNoOpenat2(pasta, nome, visto);
}

// Opens the entry nome of pasta beneath it (never through a link nor across a mount) and checks
// that it is still the entry that was looked at (visto); the descriptor, or -1 with the code in
// *rc.
int abre_mesma(int pasta, const char* nome, const struct stat& visto, int32_t* rc) {
    const int flags = O_RDONLY | O_NOFOLLOW |
                      (S_ISDIR(visto.st_mode) ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY);
    int fd = -1;
    if (nome[0] == '/') {
        // A path found case-blind in the service's own tree (the PDV key): no folder of others
        // lies on it.
        fd = openat(pasta, nome, flags | O_CLOEXEC);
        if (fd < 0) *rc = falha("openat", errno);
    } else {
        // Where openat2 is refused, the entry is opened only once known to be neither a link
        // nor a mount point (what olha looked at may have changed since).
        *rc = ZV_OpenBeneathAny(pasta, nome, flags, 0, &fd);
    }
    if (fd < 0) return -1;
    struct stat aberto{};
    if (fstat(fd, &aberto) != 0 || aberto.st_dev != visto.st_dev ||
        aberto.st_ino != visto.st_ino || aberto.st_uid != visto.st_uid) {
        close(fd);
        *rc = ZV_EACCES;
        return -1;
    }
    return fd;
}

int32_t verifica_privada(Varredura* v, int pasta, const char* nome, const std::string& caminho,
                         bool inteira, bool carregada, mode_t fechar = 0);

// Every entry below the private folder fd (shown as caminho). The names are read first: an
// entry set aside on the way gets a new name in the same folder, which the walk must not meet.
int32_t percorre(Varredura* v, int fd, const std::string& caminho, bool carregada) {
    const int copia = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* pasta = copia >= 0 ? fdopendir(copia) : nullptr;
    if (pasta == nullptr) {
        if (copia >= 0) close(copia);
        return v->recusa(caminho, falha("fdopendir", errno));
    }
    std::vector<std::string> nomes;
    int32_t rc = ZV_OK;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(pasta);
        if (e == nullptr) {
            if (errno != 0) rc = v->recusa(caminho, falha("readdir", errno));
            break;
        }
        const std::string nome = e->d_name;
        if (nome != "." && nome != "..") nomes.push_back(nome);
    }
    closedir(pasta);
    for (size_t i = 0; rc == ZV_OK && i < nomes.size(); ++i)
        rc = verifica_privada(v, fd, nomes[i].c_str(), caminho + "/" + nomes[i], true, carregada);
    return rc;
}

// The file nome of pasta (shown as caminho), one the service loads, was writable by others
// (visto): whatever it holds may be theirs. It is set aside, never loaded, and loses that
// write on the inode, so it stays as it was found and a later start passes it by.
int32_t poe_de_lado(Varredura* v, int pasta, const char* nome, const std::string& caminho,
                    const struct stat& visto) {
    int32_t rc = ZV_OK;
    const int fd = abre_mesma(pasta, nome, visto, &rc);
    if (fd < 0) return v->recusa(caminho, rc);
    char lado[512];
    rc = ZV_PathSetAside(caminho.c_str(), lado, sizeof lado);
    if (rc == ZV_OK && fchmod(fd, visto.st_mode & 07777 & ~kEscritaAlheia) != 0)
        rc = falha("fchmod", errno);
    close(fd);
    if (rc != ZV_OK) return v->recusa(caminho, rc);
    // Told once the walk of the entry ends (diz_postos_da_entrada), with the others.
    if (v->postos++ == 0) {
        v->primeiro_posto = caminho;
        v->primeiro_modo = static_cast<unsigned>(visto.st_mode & 07777);
        v->primeiro_lado = lado;
    }
    return ZV_OK;
}

// The files the walk of the entry nome set aside (poe_de_lado), in one line however many: the
// first one's, and before it how many there were.
void diz_postos_da_entrada(const Varredura& v, const std::string& nome) {
    if (v.postos == 0) return;
    const TextoMensagem texto =
        v.postos == 1
            ? FormataTextoMensagem("Raiz: %s podia ser gravado por outros usuarios (modo %04o); "
                                   "posto de lado em %s, nao sera carregado.",
                                   v.primeiro_posto.c_str(), v.primeiro_modo,
                                   v.primeiro_lado.c_str())
            : FormataTextoMensagem("Raiz: %d arquivos em %s podiam ser gravados por outros "
                                   "usuarios; postos de lado como "
                                   "<nome>.recusada.<segundos>.<aleatorio>, nao serao carregados; "
                                   "o primeiro: %s (modo %04o).",
                                   static_cast<int>(v.postos), nome.c_str(),
                                   v.primeiro_posto.c_str(), v.primeiro_modo);
    relata(texto.text);
}

// Whether the regular file caminho (visto) of the folder pasta is a folder's lock file of the
// service (runtime/filelock.h) that the service cannot use: one this user may not open (root's,
// left by a process of root), or one another user could open, or have opened.
bool trava_inutil(int pasta, const std::string& caminho, const struct stat& visto) {
    char trava[4096];
    if (ZV_FileServiceLockPath(trava, sizeof trava, caminho.c_str()) != ZV_OK ||
        caminho != trava)
        return false;
    if ((visto.st_mode & 077) != 0) return true;
    if (visto.st_uid == geteuid()) return false;
    struct stat acima{};
    return geteuid() != 0 || fstat(pasta, &acima) != 0 || acima.st_uid != visto.st_uid;
}

// The lock file caminho (visto) cannot be used: every write of the service to its folder would
// be refused. Unless a process holds a lock in it now (another of the service's processes of
// root: it is left to it, and told), it is set aside, and the next lock makes the file anew,
// the service's.
int32_t poe_trava_de_lado(Varredura* v, const std::string& caminho, const struct stat& visto) {
    char quem[128];
    ZV_PathOwnerText(visto.st_uid, quem, sizeof quem);
    const unsigned modo = static_cast<unsigned>(visto.st_mode & 07777);
    int32_t ocupado = 0;
    int32_t rc = ZV_FileServiceLockBusy(caminho.c_str(), &ocupado);
    if (rc == ZV_OK && ocupado != 0) {
        const TextoMensagem texto = FormataTextoMensagem(
            "Raiz: arquivo de trava %s do %s (modo %04o) nao serve ao servico, mas esta em uso; "
            "deixado como esta.",
            caminho.c_str(), quem, modo);
        relata(texto.text);
        return ZV_OK;
    }
    char lado[512];
    if (rc == ZV_OK) rc = ZV_PathSetAside(caminho.c_str(), lado, sizeof lado);
    if (rc != ZV_OK) return v->recusa(caminho, rc);
    const TextoMensagem texto = FormataTextoMensagem(
        "Raiz: arquivo de trava %s do %s (modo %04o) nao serve ao servico; posto de lado em %s.",
        caminho.c_str(), quem, modo, lado);
    relata(texto.text);
    return ZV_OK;
}

// The entry nome of the folder pasta (shown as caminho) must be the service's: a folder or a
// regular file of the effective user or root that nobody else can write. Ours loses group and
// other write, and also the bits of fechar (the root: every bit of users outside the group, so
// none of them reads what the service relies on; audit: the sticky bit); with inteira, a folder's entries follow. With
// carregada a file of ours that others could write is set aside instead (poe_de_lado).
int32_t verifica_privada(Varredura* v, int pasta, const char* nome, const std::string& caminho,
                         bool inteira, bool carregada, mode_t fechar) {
    // Looked at beneath its folder: a mount point under the name is refused untouched.
    struct stat visto{};
    const int32_t visto_rc = olha(pasta, nome, &visto);
    if (visto_rc == ZV_ENOENT) return ZV_OK;
    if (visto_rc == ZV_EXDEV) return recusa_montagem(v, caminho);
    if (visto_rc != ZV_OK) return v->recusa(caminho, visto_rc);
    if (S_ISLNK(visto.st_mode)) return v->recusa(caminho, ZV_ELOOP);
    if (S_ISREG(visto.st_mode) && trava_inutil(pasta, caminho, visto))
        return poe_trava_de_lado(v, caminho, visto);
    const bool pasta_inteira = S_ISDIR(visto.st_mode) && inteira;
    if (!S_ISDIR(visto.st_mode) && !S_ISREG(visto.st_mode)) return v->recusa(caminho, ZV_EACCES);
    if (!dono_confiavel(visto.st_uid)) return v->recusa(caminho, ZV_EACCES);
    if ((visto.st_mode & kEscritaAlheia) != 0 && visto.st_uid != geteuid())
        return v->recusa(caminho, ZV_EACCES);
    if (carregada && S_ISREG(visto.st_mode) && (visto.st_mode & kEscritaAlheia) != 0)
        return poe_de_lado(v, pasta, nome, caminho, visto);
    // An entry of root's, when the service is not root, keeps its read bits: only root can
    // change them.
    const mode_t tirar =
        visto.st_mode & (kEscritaAlheia | (visto.st_uid == geteuid() ? fechar : 0));
    if (tirar == 0 && !pasta_inteira) return ZV_OK;

    int32_t rc = ZV_OK;
    const int fd = abre_mesma(pasta, nome, visto, &rc);
    if (fd < 0) return v->recusa(caminho, rc);
    if (tirar != 0) {
        // The bits go to the inode opened, never through a name that may have been swapped.
        if (fchmod(fd, visto.st_mode & 07777 & ~tirar) != 0) {
            rc = v->recusa(caminho, falha("fchmod", errno));
        } else if (v->corrigidos++ == 0) {
            v->primeiro = caminho;
        }
    }
    if (rc == ZV_OK && pasta_inteira) rc = percorre(v, fd, caminho, carregada);
    close(fd);
    return rc;
}

// Tells that another user's entry (dono's) under caminho went to lado, when one did.
void relata_posta_de_lado(const std::string& caminho, uint32_t dono, const char* lado) {
    if (lado[0] == '\0') return;
    char quem[128];
    const TextoMensagem texto =
        FormataTextoMensagem("Raiz: %s era do %s; posta de lado em %s.", caminho.c_str(),
                             ZV_PathOwnerText(dono, quem, sizeof quem), lado);
    relata(texto.text);
}

// Said once in the message file (in numbered pieces where it is long) and on standard error:
// what the start changed in, or found wrong with, the queues' folder, which decides who reaches
// the sockets of the service, what another user left in a folder the start takes back, and a
// system that refuses openat2.
void diz_na_partida(const std::string& texto) {
    OrigemMensagem origem;
    MontaOrigemMensagem(&origem, kContexto, "BK_RaizVerifica", __FILE__, __LINE__);
    EscreveMensagemPartida(&origem, texto.c_str());
    std::fprintf(stderr, "%s\n", texto.c_str());
    std::fflush(stderr);
}

// A group's name ("<gid> (<name>)" with com_numero), its number when the system does not know
// it.
std::string nome_do_grupo(gid_t gid, bool com_numero) {
    group entrada{};
    group* achado = nullptr;
    char dados[4096];
    if (getgrgid_r(gid, &entrada, dados, sizeof dados, &achado) != 0 || achado == nullptr)
        return std::to_string(gid);
    return com_numero ? std::to_string(gid) + " (" + achado->gr_name + ")" : achado->gr_name;
}

// An account's name, its number when the system does not know it.
std::string nome_da_conta(uid_t uid) {
    passwd entrada{};
    passwd* achado = nullptr;
    char dados[4096];
    if (getpwuid_r(uid, &entrada, dados, sizeof dados, &achado) == 0 && achado != nullptr)
        return achado->pw_name;
    return std::to_string(uid);
}

// Tells that the queues' folder caminho had the mode modo_antigo with the group gid and now has
// KORVO_PASTA_FILAS, the service's alone.
void diz_modo_das_filas(const std::string& caminho, uint32_t modo_antigo, uint32_t gid) {
    char texto[400];
    ZV_StrPrintf(texto, sizeof texto,
                 "Raiz: a pasta das filas %s tinha o modo %04o com o grupo %s; modo "
                 "corrigido para %04o, so do servico, como a instalacao a faz.",
                 caminho.c_str(), static_cast<unsigned>(modo_antigo),
                 nome_do_grupo(gid, true).c_str(), static_cast<unsigned>(KORVO_PASTA_FILAS));
    diz_na_partida(texto);
}

// Tells that the queues' folder caminho (of the front-end's user) lets its group gid, with the
// users alheios beyond root, the service and the front-end, reach the service's queues; then
// consequencia (what korvessa does about it), and the installation's command that gives the
// folder its form. raiz is the product root as looked at.
void diz_alheios_nas_filas(const std::string& caminho, const struct stat& raiz, uint32_t gid,
                           const char* alheios, const char* consequencia) {
    struct stat visto{};
    char raiz_texto[4096] = "<raiz>";
    if (getcwd(raiz_texto, sizeof raiz_texto) == nullptr)
        ZV_StrCopy(raiz_texto, sizeof raiz_texto, "<raiz>");
    const uid_t dono = lstat(caminho.c_str(), &visto) == 0 ? visto.st_uid : 0;
    diz_na_partida(
        "Raiz: a pasta das filas " + caminho + " (do usuario " + nome_da_conta(dono) +
        ") deixa o grupo " + nome_do_grupo(gid, true) +
        " alcancar as filas do servico, com usuarios alem de root, do servico e da frente de "
        "caixa: " + alheios + "; " + consequencia + ". Refaca a instalacao (README, \"Installing "
        "on a shared machine\", passo 8): bash scripts/install-root.sh --root " + raiz_texto +
        " --user " + nome_da_conta(geteuid()) + " --group " +
        nome_do_grupo(raiz.st_gid, false) +
        " --key-group <grupo da chave PDV> --front-end " + nome_da_conta(dono) +
        ":<grupo so dela e do servico>");
}

// The queues' folder ("mailslot/Korvo/queues") as the installation makes it, before any queue is
// read (ZV_MsgQueueFolderMend): the service's gets KORVO_PASTA_FILAS back (an earlier
// installation gave it the PDV key's group, whose members then reached every socket the
// service reads), said once; another user's (the front-end's) whose group lets anyone beyond
// root, the service and that user in cannot be made safe by the service: the start is refused,
// naming the folder, those users and the command that gives it the installation's form.
int32_t verifica_filas(Varredura* v, const std::string& caminho) {
    struct stat raiz{};
    if (stat(".", &raiz) != 0) return v->recusa(".", falha("stat", errno));
    uint32_t modo_antigo = 0;
    uint32_t gid = 0;
    char alheios[1024];
    const int32_t rc = ZV_MsgQueueFolderMend(caminho.c_str(), raiz.st_uid, &modo_antigo, &gid,
                                             alheios, sizeof alheios);
    if (rc == ZV_ENOENT) return ZV_OK;
    if (rc == ZV_OK) {
        if (modo_antigo != 0) diz_modo_das_filas(caminho, modo_antigo, gid);
        return ZV_OK;
    }
    if (rc == ZV_EACCES) diz_alheios_nas_filas(caminho, raiz, gid, alheios, "korvessa nao parte");
    return v->recusa(caminho, rc);
}

// The shared folder caminho: ours or root's, sticky and not writable by others, or writable by
// its owner alone; one of ours gets that. Anything else is set aside and the folder made anew
// with modo, unless it is a folder whose owner the installation gave it (its own folder was
// closed to the group before this walk).
int32_t verifica_partilhada(Varredura* v, const std::string& caminho, bool nomeado, uint32_t modo,
                            bool repetida = false) {
    // The queues' folder (made anew KORVO_PASTA_FILAS) has rules of its own once it is a folder
    // of ours or of the owner the installation named (verifica_filas).
    const bool filas = modo == KORVO_PASTA_FILAS;
    const auto aceita = [&] { return filas ? verifica_filas(v, caminho) : ZV_OK; };
    struct stat visto{};
    if (lstat(caminho.c_str(), &visto) != 0)
        return errno == ENOENT ? ZV_OK : v->recusa(caminho, falha("lstat", errno));
    if (S_ISDIR(visto.st_mode) && dono_confiavel(visto.st_uid)) {
        if (filas && visto.st_uid == geteuid()) return verifica_filas(v, caminho);
        if ((visto.st_mode & S_ISVTX) != 0 && (visto.st_mode & S_IWOTH) == 0) return aceita();
        if ((visto.st_mode & (S_IWGRP | S_IWOTH)) == 0) return aceita();
        if (visto.st_uid != geteuid()) return v->recusa(caminho, ZV_EACCES);
        int32_t rc = ZV_OK;
        const int fd = abre_mesma(AT_FDCWD, caminho.c_str(), visto, &rc);
        if (fd < 0) return v->recusa(caminho, rc);
        const mode_t modo = ((visto.st_mode & 07777) | S_ISVTX) & ~static_cast<mode_t>(S_IWOTH);
        if (fchmod(fd, modo) != 0) rc = v->recusa(caminho, falha("fchmod", errno));
        close(fd);
        if (rc == ZV_OK) {
            v->corrigidos = 1;
            v->primeiro = caminho;
        }
        return rc;
    }
    if (S_ISDIR(visto.st_mode) && nomeado) {
        // The owner the installation named keeps it, but not open to every user: one that others
        // may write without the sticky bit lets any of them move the service's entries.
        if ((visto.st_mode & S_IWOTH) != 0 ||
            ((visto.st_mode & S_IWGRP) != 0 && (visto.st_mode & S_ISVTX) == 0))
            return v->recusa(caminho, ZV_EACCES);
        return aceita();
    }
    // A new folder of ours takes the name in one step: a member that makes the name again after
    // a move cannot keep it.
    char lado[512];
    uint32_t dono = visto.st_uid;
    const int32_t rc =
        ZV_DirPlaceOwn(caminho.c_str(), modo, lado, sizeof lado, &dono);
    // A folder of ours or root's came meanwhile: checked as any other.
    if (rc == ZV_EEXIST && !repetida) return verifica_partilhada(v, caminho, nomeado, modo, true);
    if (rc != ZV_OK) return v->recusa(caminho, rc);
    relata_posta_de_lado(caminho, dono, lado);
    return ZV_OK;
}

// The private folder caminho lies in a shared folder, where any member may make its name while
// it is free. The name is looked at beneath the shared folder only (a member's mount there, whose
// server may never answer, is refused untouched). A missing folder is made now, the service's,
// before anything uses it; another user's entry under it is set aside and the folder made anew,
// as a shared folder is (ZV_DirPlaceOwn); where the service may not move that entry (the shared
// folder is another user's, sticky, and the service is not root) the start is refused naming it,
// and the message file says that the installation makes the folder when it gives the shared one
// away.
int32_t toma_na_partilhada(Varredura* v, const std::string& caminho) {
    struct stat visto{};
    const int32_t visto_rc = olha(AT_FDCWD, caminho.c_str(), &visto);
    if (visto_rc == ZV_EXDEV) return recusa_montagem(v, caminho);
    if (visto_rc != ZV_OK && visto_rc != ZV_ENOENT) return v->recusa(caminho, visto_rc);
    // Ours or root's is checked as any private entry; a link is never the folder, whoever
    // made it.
    if (visto_rc == ZV_OK && dono_confiavel(visto.st_uid) && !S_ISLNK(visto.st_mode))
        return ZV_OK;
    char lado[512];
    uint32_t dono = visto.st_uid;
    const int32_t rc =
        ZV_DirPlaceOwn(caminho.c_str(), KORVO_PASTA_PRIVADA, lado, sizeof lado, &dono);
    if (rc == ZV_EEXIST) return ZV_OK;   // a folder of ours or root's came meanwhile
    if (rc == ZV_EXDEV) return recusa_montagem(v, caminho);   // a mount came meanwhile
    if (rc != ZV_OK && visto_rc == ZV_ENOENT)   // no shared folder either: nothing to take
        return rc == ZV_ENOENT ? ZV_OK : v->recusa(caminho, rc);
    if (rc != ZV_OK) {
        char quem[128];
        ZV_PathOwnerText(dono, quem, sizeof quem);
        const size_t barra = caminho.rfind('/');
        const std::string pasta = barra == std::string::npos ? "." : caminho.substr(0, barra);
        const TextoMensagem texto = FormataTextoMensagem(
            "Raiz: %s e do %s e o servico nao pode po-la de lado em %s, que e de outro usuario: "
            "a instalacao que da %s a outro usuario faz antes %s, do servico.",
            caminho.c_str(), quem, pasta.c_str(), pasta.c_str(), caminho.c_str());
        relata(texto.text);
        return v->recusa(caminho, rc);
    }
    relata_posta_de_lado(caminho, dono, lado);
    return ZV_OK;
}

// The product root's absolute path followed by "/" and caminho: the name an operator's command
// takes from anywhere.
std::string na_raiz(const std::string& caminho) {
    char raiz[4096];
    if (getcwd(raiz, sizeof raiz) == nullptr) return caminho;
    return std::string(raiz) + "/" + caminho;
}

// The command of the installation (README, "Installing on a shared machine", step 8) that
// removes what other users left in the service's folders, for a message.
std::string comando_instalacao() {
    char raiz[4096] = "<raiz>";
    if (getcwd(raiz, sizeof raiz) == nullptr) ZV_StrCopy(raiz, sizeof raiz, "<raiz>");
    struct stat da_raiz{};
    const std::string grupo =
        stat(".", &da_raiz) == 0 ? nome_do_grupo(da_raiz.st_gid, false) : "<grupo da raiz>";
    return std::string("bash scripts/install-root.sh --root ") + raiz + " --user " +
           nome_da_conta(geteuid()) + " --group " + grupo + " --key-group <grupo da chave PDV>";
}

// A mount point under caminho inside a folder the service now keeps for itself (tira_alheios):
// refused as any mount of the root, and the message names the commands that clear it.
int32_t recusa_montagem_alheia(Varredura* v, const std::string& caminho) {
    diz_na_partida("Raiz: " + caminho +
                  " e um ponto de montagem de outro sistema de arquivos, numa pasta que agora e so "
                  "do servico; o servico nao entra nele e nao parte ate que seja desmontado "
                  "(umount " + na_raiz(caminho) +
                  ") e removido com o que outros usuarios deixaram ali (README, passo 8: " +
                  comando_instalacao() + ").");
    return v->recusa(caminho, ZV_EXDEV);
}

// The set-aside folder of a folder the start takes back (tira_alheios): what another user left
// there goes into it once, and it is never looked into again. It is the service's (the owner of
// the folder taken back), closed to everyone else (no member reaches by path what lies in it,
// whatever its own modes), and passed over by every walk as any entry of the service's.
constexpr char kGuarda[] = ".recusados";
constexpr size_t kAleatorio = 12;

// Twelve characters from the key-quality pool: a name nobody can make first.
std::string aleatorio() {
    char letras[kAleatorio];
    ZV_PathUnforeseenName(letras, letras + kAleatorio);
    return std::string(letras, kAleatorio);
}

// Whether visto is a set-aside folder the service can use: a folder of dono closed to others.
bool e_guarda(const struct stat& visto, uid_t dono) {
    return S_ISDIR(visto.st_mode) && visto.st_uid == dono && (visto.st_mode & 077) == 0;
}

// A folder of the service's own made as nome beneath pasta with modo in the mkdirat call itself
// (the umask may take bits, never add them: the descriptor gets modo exactly), of dono (a start
// of root gives it to the owner of the folder it is in) and of the group gid (-1: as made).
// The descriptor, or -1 with the code in *rc (ZV_EEXIST when the name is taken).
int faz_pasta(int pasta, const std::string& nome, mode_t modo, uid_t dono, gid_t gid,
              int32_t* rc) {
    if (mkdirat(pasta, nome.c_str(), modo) != 0) {
        *rc = errno == EEXIST ? ZV_EEXIST : falha("mkdirat", errno);
        return -1;
    }
    int fd = -1;
    *rc = ZV_OpenBeneathAny(pasta, nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, &fd);
    struct stat feita{};
    if (*rc == ZV_OK && fstat(fd, &feita) != 0) *rc = falha("fstat", errno);
    if (*rc == ZV_OK && (!S_ISDIR(feita.st_mode) || feita.st_uid != geteuid())) *rc = ZV_EACCES;
    const uid_t novo_dono = geteuid() == 0 ? dono : static_cast<uid_t>(-1);
    if (*rc == ZV_OK && (novo_dono != static_cast<uid_t>(-1) ||
                         (gid != static_cast<gid_t>(-1) && gid != feita.st_gid)) &&
        fchown(fd, novo_dono, gid) != 0)
        *rc = falha("fchown", errno);
    if (*rc == ZV_OK && (feita.st_mode & 07777) != modo && fchmod(fd, modo) != 0)
        *rc = falha("fchmod", errno);
    if (*rc != ZV_OK) {
        if (fd >= 0) close(fd);
        unlinkat(pasta, nome.c_str(), AT_REMOVEDIR);
        return -1;
    }
    return fd;
}

// The set-aside folder of pasta (whose owner is dono), open: kGuarda when it is one (e_guarda),
// made now when the name is free; when another entry holds the name (a member's, made while the
// group could write; it is itself among what is set aside), a new one under
// "<kGuarda>.<random>", which takes kGuarda's name once that is free (poe_guarda_no_nome).
// The descriptor and its name (*feita: whether it was made now), or -1 with the code in *rc.
int abre_guarda(int pasta, uid_t dono, std::string* nome, bool* feita, int32_t* rc) {
    *feita = false;
    for (int tentativa = 0; tentativa <= 16; ++tentativa) {
        *nome = tentativa == 0 ? std::string(kGuarda) : std::string(kGuarda) + "." + aleatorio();
        const int fd = faz_pasta(pasta, *nome, 0700, dono, static_cast<gid_t>(-1), rc);
        *feita = fd >= 0;
        if (fd >= 0 || *rc != ZV_EEXIST) return fd;
        if (tentativa > 0) continue;
        struct stat visto{};
        if (olha(pasta, nome->c_str(), &visto) != ZV_OK || !e_guarda(visto, dono)) continue;
        int aberta = -1;
        if (ZV_OpenBeneathAny(pasta, *nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, &aberta) !=
            ZV_OK)
            continue;
        struct stat dela{};
        if (fstat(aberta, &dela) == 0 && dela.st_dev == visto.st_dev &&
            dela.st_ino == visto.st_ino && e_guarda(dela, dono)) {
            *rc = ZV_OK;
            return aberta;
        }
        close(aberta);
    }
    *rc = ZV_EEXIST;
    return -1;
}

// A set-aside folder made under a random name takes kGuarda's name once nothing else holds it,
// so later starts find it there; where something still does (an entry of the service's or of
// root's), it stays as it is, passed over as the service's. Its name now.
std::string poe_guarda_no_nome(int pasta, const std::string& nome) {
    if (nome == kGuarda || renameat2(pasta, nome.c_str(), pasta, kGuarda, RENAME_NOREPLACE) != 0)
        return nome;
    return kGuarda;
}

// An entry of another user in a folder the start takes back, with its owner; once set aside,
// where it went (below the set-aside folder, or, with fora, below the root).
struct Alheio {
    std::string nome;
    uid_t dono;
    std::string lado;
    bool fora = false;
    mode_t tipo = 0;   // its S_IFMT bits, as looked at
};

// The group a folder the start makes in place of one taken back gets: grupo (the product root's,
// which the installation gives the service's folders) where this process may give it (root, or
// a process in that group); else the group it is made with (the process's own). The old
// folder's group may be one the service is not in (an earlier installation gave the queues'
// folder the PDV key's group): the new folder never keeps it, as the start takes the folder
// back from that group anyway.
gid_t grupo_da_nova(gid_t grupo) {
    return geteuid() == 0 || group_member(grupo) != 0 ? grupo : static_cast<gid_t>(-1);
}

// The folder caminho (open as *pasta) still holds entries of other users that it may not move
// out (presos). The folder itself goes, with them: closed to everyone (0700), it gives its name
// in one step (RENAME_EXCHANGE) to a new folder of the service's made beside it with its owner,
// the mode modo and the group grupo_da_nova(grupo) (the layout the installation makes),
// everything else it holds (the service's entries, root's, the set-aside folder) goes into the
// new one, and it goes into the set-aside folder (guarda) as "<its name>.<seconds>.<random>".
// *pasta is then the new folder; each of presos gets its place there. An entry of the service's
// that cannot be moved stays in the old folder and is named in the message file. ZV_OK;
// ZV_ENOENT, nothing done, when the name no longer holds the folder walked (another start gave
// it away meanwhile, and says what it set aside); or the code, the start refused, with nothing
// changed.
int32_t troca_pasta(Varredura* v, const std::string& caminho, int* pasta, int guarda,
                    std::vector<Alheio>* presos, mode_t modo, gid_t grupo) {
    const size_t barra = caminho.rfind('/');
    const std::string acima = barra == std::string::npos ? "" : caminho.substr(0, barra);
    const std::string base = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
    const int raiz = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (raiz < 0) return v->recusa(".", falha("open", errno));
    int pai = -1;
    int32_t rc = ZV_DirOpenBeneath(raiz, acima, &pai);
    close(raiz);
    if (rc != ZV_OK) return v->recusa(acima.empty() ? "." : acima, rc);
    struct stat velha{};
    if (fstat(*pasta, &velha) != 0) rc = falha("fstat", errno);
    // The name must still be the folder walked.
    struct stat visto{};
    if (rc == ZV_OK && (olha(pai, base.c_str(), &visto) != ZV_OK ||
                        visto.st_dev != velha.st_dev || visto.st_ino != velha.st_ino)) {
        close(pai);
        return ZV_ENOENT;
    }
    const std::string provisoria = "." + base + "." + aleatorio();
    int nova = -1;
    if (rc == ZV_OK)
        nova = faz_pasta(pai, provisoria, modo, velha.st_uid, grupo_da_nova(grupo), &rc);
    // Closed first: from here on no member reaches what the old folder holds.
    if (rc == ZV_OK && fchmod(*pasta, 0700) != 0) rc = falha("fchmod", errno);
    if (rc == ZV_OK && renameat2(pai, base.c_str(), pai, provisoria.c_str(), RENAME_EXCHANGE) != 0)
        rc = falha("renameat2", errno);
    if (rc != ZV_OK) {
        fchmod(*pasta, velha.st_mode & 07777);
        if (nova >= 0) {
            close(nova);
            unlinkat(pai, provisoria.c_str(), AT_REMOVEDIR);
        }
        close(pai);
        diz_na_partida("Raiz: " + caminho + " guarda entradas de outros usuarios que o servico nao "
                       "pode tirar dela, e nao pode ser trocada por uma pasta nova (" +
                       std::to_string(rc) + "); korvessa nao parte ate que sejam removidas "
                       "(README, passo 8: " + comando_instalacao() + ").");
        return v->recusa(caminho, rc);
    }
    // What the old folder holds besides the entries that stay with it.
    std::vector<std::string> nomes;
    const int copia = fcntl(*pasta, F_DUPFD_CLOEXEC, 0);
    if (DIR* listagem = copia >= 0 ? fdopendir(copia) : nullptr) {
        rewinddir(listagem);  // the descriptor's offset is shared: the walk read it to its end
        while (const dirent* e = readdir(listagem)) {
            const std::string nome = e->d_name;
            bool preso = nome == "." || nome == "..";
            for (const Alheio& p : *presos) preso = preso || p.nome == nome;
            if (!preso) nomes.push_back(nome);
        }
        closedir(listagem);
    } else if (copia >= 0) {
        close(copia);
    }
    for (const std::string& nome : nomes) {
        if (renameat2(*pasta, nome.c_str(), nova, nome.c_str(), RENAME_NOREPLACE) == 0 ||
            errno == ENOENT)
            continue;
        const TextoMensagem texto = FormataTextoMensagem(
            "Raiz: %s/%s ficou na pasta posta de lado (%s).", caminho.c_str(), nome.c_str(),
            ZV_ErrorName(zv_failure_code(errno)));
        relata(texto.text);
    }
    int erro = EEXIST;
    std::string lado;
    for (int tentativa = 0; tentativa < 16 && erro == EEXIST; ++tentativa) {
        lado = base + "." + std::to_string(static_cast<long long>(time(nullptr))) + "." +
               aleatorio();
        erro = renameat2(pai, provisoria.c_str(), guarda, lado.c_str(), RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    }
    if (erro != 0) {
        // Closed, of the service's: nobody else reaches it where it is.
        lado = acima.empty() ? provisoria : acima + "/" + provisoria;
        const TextoMensagem texto = FormataTextoMensagem(
            "Raiz: a pasta antiga %s, fechada, ficou em %s (%s).", caminho.c_str(), lado.c_str(),
            ZV_ErrorName(zv_failure_code(erro)));
        relata(texto.text);
    }
    for (Alheio& p : *presos) {
        p.lado = lado + "/" + p.nome;
        p.fora = erro != 0;
    }
    close(pai);
    close(*pasta);
    *pasta = nova;
    return ZV_OK;
}

// A start refused in the folder caminho (open as pasta) after it set aside postos into its
// set-aside folder guarda (named nome_guarda, made now with feita): each goes back under its
// own name, and a set-aside folder made now is removed once empty. One that cannot go back
// stays there, out of every member's reach, and is named in the message file.
void desfaz_postos(const std::string& caminho, int pasta, int guarda,
                   const std::string& nome_guarda, bool feita, const std::vector<Alheio>& postos) {
    bool vazia = true;
    for (const Alheio& p : postos) {
        if (renameat2(guarda, p.lado.c_str(), pasta, p.nome.c_str(), RENAME_NOREPLACE) == 0)
            continue;
        const int erro = errno;
        vazia = false;
        const TextoMensagem texto = FormataTextoMensagem(
            "Raiz: %s/%s ficou posta de lado em %s/%s/%s (%s).", caminho.c_str(), p.nome.c_str(),
            caminho.c_str(), nome_guarda.c_str(), p.lado.c_str(),
            ZV_ErrorName(zv_failure_code(erro)));
        relata(texto.text);
    }
    if (feita && vazia) unlinkat(pasta, nome_guarda.c_str(), AT_REMOVEDIR);
}

// A count of entries set aside by kind and by owner, for one line to the operator.
struct Contagem {
    size_t total = 0;
    std::map<mode_t, size_t> tipos;   // S_IFMT bits: how many
    std::map<uid_t, size_t> donos;    // owner: how many

    void conta(const Alheio& p) {
        ++total;
        ++tipos[p.tipo];
        ++donos[p.dono];
    }
};

// "20000 arquivo(s), 200 pasta(s); do usuario 1001 (nome): 20200", the kinds in one order, up
// to kDonosNomeados owners named (by uid), then how many more.
constexpr size_t kDonosNomeados = 3;
std::string descreve(const Contagem& c) {
    constexpr std::pair<mode_t, const char*> kTipos[] = {
        {S_IFREG, "arquivo(s)"}, {S_IFDIR, "pasta(s)"}, {S_IFLNK, "link(s) simbolico(s)"},
        {S_IFSOCK, "socket(s)"}, {S_IFIFO, "fifo(s)"}};
    std::string texto;
    size_t outros = c.total;
    for (const auto& [tipo, nome] : kTipos) {
        const auto achado = c.tipos.find(tipo);
        if (achado == c.tipos.end()) continue;
        texto += (texto.empty() ? "" : ", ") + std::to_string(achado->second) + " " + nome;
        outros -= achado->second;
    }
    if (outros > 0)
        texto += (texto.empty() ? "" : ", ") + std::to_string(outros) + " entrada(s) especial(is)";
    size_t nomeados = 0;
    for (const auto& [dono, n] : c.donos) {
        if (nomeados == kDonosNomeados) {
            texto += " e de mais " + std::to_string(c.donos.size() - nomeados) + " usuario(s)";
            break;
        }
        char quem[128];
        texto += std::string(nomeados++ == 0 ? "; do " : ", do ") +
                 ZV_PathOwnerText(dono, quem, sizeof quem) + ": " + std::to_string(n);
    }
    return texto;
}

// Tells what tira_alheios set aside from the folder caminho (postos; guarda: its set-aside
// folder as named now) in one line for each place they went (the set-aside folder; the old
// folder, where it went with what the service could not move out of it), with how many of each
// kind and of each owner, however many there are: thousands of a member's entries make one line
// each, never a line each, and the start goes on to its queues. The entries keep their names
// there, where the installation's check names each (README, step 8). No name a member chose is
// said.
void diz_postos_de_lado(const std::string& caminho, const std::string& guarda,
                        const std::vector<Alheio>& postos) {
    std::vector<std::pair<std::string, Contagem>> lugares;   // in the order first met
    for (const Alheio& p : postos) {
        const std::string lado = p.fora ? p.lado : guarda + "/" + p.lado;
        const size_t barra = lado.rfind('/');
        const std::string onde = barra == std::string::npos ? "." : lado.substr(0, barra);
        auto lugar = lugares.begin();
        while (lugar != lugares.end() && lugar->first != onde) ++lugar;
        if (lugar == lugares.end()) lugar = lugares.insert(lugar, {onde, Contagem{}});
        lugar->second.conta(p);
    }
    for (const auto& [onde, contagem] : lugares)
        diz_na_partida("Raiz: " + std::to_string(contagem.total) +
                       " entrada(s) de outros usuarios em " + caminho +
                       " posta(s) de lado em " + onde + " (" + descreve(contagem) +
                       "); a instalacao as remove (README, passo 8).");
}

// The folder caminho (audit/, the queues' folder), which an earlier installation let the group
// write, is now the service's alone; what another user made in it then (a folder, a socket, a
// file, a mount point on a folder of its own) is still that user's, and a name the service needs
// there may be one of them. Each name is looked at beneath the folder's descriptor only (olha: no
// link followed, no mount crossed); an entry of root, of this user or of the service stays (the
// set-aside folder among them, never looked into); another user's is set aside once, into the
// folder's set-aside folder (abre_guarda, ZV_PathSetAsideInto, which never looks at it), out of
// every member's reach, and said once; an entry the service may not move there goes with the old
// folder itself (troca_pasta). A mount point is never asked anything and cannot be moved while
// mounted: the start is refused at once naming it and the commands that clear it; so is an
// entry that cannot be set aside. A start refused there moves what it set aside back and
// removes a set-aside folder it made: it leaves nothing, and the next start does not meet what
// it left (the modes the walk gave back stay). A folder of another user (the front-end's queues'
// folder) is left to its rules. A start that finds nothing of others there changes nothing. modo
// is the mode the installation gives the folder (a new one that takes its name gets it).
int32_t tira_alheios(Varredura* v, const std::string& caminho, mode_t modo) {
    const int raiz = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (raiz < 0) return v->recusa(".", falha("open", errno));
    int pasta = -1;
    int32_t rc = ZV_DirOpenBeneath(raiz, caminho, &pasta);
    struct stat dela{};
    struct stat da_raiz{};
    if (rc == ZV_OK && (fstat(pasta, &dela) != 0 || fstat(raiz, &da_raiz) != 0))
        rc = falha("fstat", errno);
    close(raiz);
    if (rc == ZV_ENOENT) return ZV_OK;
    if (rc != ZV_OK) {
        if (pasta >= 0) close(pasta);
        return v->recusa(caminho, rc);
    }
    const auto do_servico = [&](uid_t dono) {
        return dono_confiavel(dono) || dono == da_raiz.st_uid;
    };
    if (!do_servico(dela.st_uid)) {
        close(pasta);
        return ZV_OK;
    }
    // The names first: entries leave the folder as they are set aside.
    std::vector<std::string> nomes;
    const int copia = fcntl(pasta, F_DUPFD_CLOEXEC, 0);
    DIR* listagem = copia >= 0 ? fdopendir(copia) : nullptr;
    if (listagem == nullptr) {
        if (copia >= 0) close(copia);
        close(pasta);
        return v->recusa(caminho, falha("fdopendir", errno));
    }
    while (const dirent* e = readdir(listagem)) {
        const std::string nome = e->d_name;
        if (nome != "." && nome != "..") nomes.push_back(nome);
    }
    closedir(listagem);
    // Every name is looked at before anything is moved: a mount point refuses the start with
    // nothing changed.
    std::vector<Alheio> alheios;
    for (size_t i = 0; rc == ZV_OK && i < nomes.size(); ++i) {
        const std::string entrada = caminho + "/" + nomes[i];
        struct stat visto{};
        const int32_t visto_rc = olha(pasta, nomes[i].c_str(), &visto);
        if (visto_rc == ZV_ENOENT) continue;
        if (visto_rc == ZV_EXDEV) {
            rc = recusa_montagem_alheia(v, entrada);
        } else if (visto_rc != ZV_OK) {
            rc = v->recusa(entrada, visto_rc);
        } else if (!do_servico(visto.st_uid)) {
            alheios.push_back({nomes[i], visto.st_uid, {}, false, visto.st_mode & S_IFMT});
        }
    }
    if (rc != ZV_OK || alheios.empty()) {
        close(pasta);
        return rc;
    }
    std::string nome_guarda;
    bool guarda_feita = false;
    const int guarda = abre_guarda(pasta, dela.st_uid, &nome_guarda, &guarda_feita, &rc);
    if (guarda < 0) {
        close(pasta);
        diz_na_partida("Raiz: " + caminho + " guarda entradas de outros usuarios e o servico nao "
                       "pode fazer ali a pasta onde po-las de lado (" + std::to_string(rc) +
                       "); korvessa nao parte ate que sejam removidas (README, passo 8: " +
                       comando_instalacao() + ").");
        return v->recusa(caminho + "/" + kGuarda, rc);
    }
    // Each said once it is set aside, where it is then (the set-aside folder may change its
    // name at the end).
    std::vector<Alheio> postos;
    std::vector<Alheio> presos;
    for (size_t i = 0; rc == ZV_OK && i < alheios.size(); ++i) {
        Alheio& alheio = alheios[i];
        const std::string entrada = caminho + "/" + alheio.nome;
        char lado[256];
        const int32_t posto =
            ZV_PathSetAsideInto(pasta, alheio.nome.c_str(), guarda, lado, sizeof lado);
        if (posto == ZV_ENOENT) continue;
        if (posto == ZV_EBUSY) {   // a mount point made since the look
            rc = recusa_montagem_alheia(v, entrada);
        } else if (posto == ZV_EACCES || posto == ZV_EPERM) {
            presos.push_back(alheio);
        } else if (posto != ZV_OK) {
            char quem[128];
            diz_na_partida("Raiz: " + entrada + " e do " +
                          ZV_PathOwnerText(alheio.dono, quem, sizeof quem) +
                          " e o servico nao pode po-lo de lado (" + std::to_string(posto) +
                          "); korvessa nao parte ate que seja removido (README, passo 8: " +
                          comando_instalacao() + ").");
            rc = v->recusa(entrada, posto);
        } else {
            alheio.lado = lado;
            postos.push_back(alheio);
        }
    }
    if (rc == ZV_OK && !presos.empty()) {
        rc = troca_pasta(v, caminho, &pasta, guarda, &presos, modo, da_raiz.st_gid);
        if (rc == ZV_OK) postos.insert(postos.end(), presos.begin(), presos.end());
        if (rc == ZV_ENOENT) rc = ZV_OK;
    }
    if (rc != ZV_OK) {
        desfaz_postos(caminho, pasta, guarda, nome_guarda, guarda_feita, postos);
        close(guarda);
        close(pasta);
        return rc;
    }
    nome_guarda = poe_guarda_no_nome(pasta, nome_guarda);
    diz_postos_de_lado(caminho, caminho + "/" + nome_guarda, postos);
    close(guarda);
    close(pasta);
    return rc;
}

// The PDV key file (after the walk of "config", which refused anything there but a regular
// file of ours or root's and set aside one others could write): read by the service and by the
// group the installation gave it, never by the root's own group (every member) nor by others.
// One of ours loses what it gives them; one of root's that gives it cannot be made safe.
int32_t verifica_chave_pdv(Varredura* v) {
    const char* nome = ZV_PROVISION_PDV_PATH + std::strlen("/korvo/./");
    char achado[4096];
    if (ZV_PathFull(achado, sizeof achado, nome) != ZV_OK) return ZV_OK;  // missing
    struct stat visto{};
    struct stat raiz{};
    if (lstat(achado, &visto) != 0) return v->recusa(nome, falha("lstat", errno));
    if (stat(".", &raiz) != 0) return v->recusa(".", falha("stat", errno));
    if (!S_ISREG(visto.st_mode)) return v->recusa(nome, ZV_EACCES);
    const mode_t tirar =
        visto.st_mode & (S_IRWXO | (visto.st_gid == raiz.st_gid ? S_IRWXG : 0));
    if (tirar == 0) return ZV_OK;
    if (visto.st_uid != geteuid()) return v->recusa(nome, ZV_EACCES);
    int32_t rc = ZV_OK;
    const int fd = abre_mesma(AT_FDCWD, achado, visto, &rc);
    if (fd < 0) return v->recusa(nome, rc);
    const mode_t modo = visto.st_mode & 07777 & ~tirar;
    if (fchmod(fd, modo) != 0) rc = v->recusa(nome, falha("fchmod", errno));
    close(fd);
    if (rc != ZV_OK) return rc;
    const TextoMensagem texto = FormataTextoMensagem(
        "Raiz: %s podia ser lido por usuarios fora do grupo da chave PDV (modo %04o); modo "
        "corrigido para %04o.",
        nome, static_cast<unsigned>(visto.st_mode & 07777), static_cast<unsigned>(modo));
    relata(texto.text);
    return ZV_OK;
}

// Every folder above the root: of root or the effective user, and writable by nobody else
// unless sticky (a name of ours in it cannot be moved by another user).
int32_t verifica_acima(Varredura* v) {
    char raiz[4096];
    if (getcwd(raiz, sizeof raiz) == nullptr) return v->recusa(".", falha("getcwd", errno));
    std::string acima(raiz);
    for (size_t barra = acima.rfind('/'); barra != std::string::npos && !acima.empty();
         barra = acima.rfind('/')) {
        acima.resize(barra == 0 ? 1 : barra);
        struct stat st{};
        if (stat(acima.c_str(), &st) != 0) return v->recusa(acima, falha("stat", errno));
        const bool fechada = (st.st_mode & kEscritaAlheia) == 0 || (st.st_mode & S_ISVTX) != 0;
        if (!dono_confiavel(st.st_uid) || !fechada) return v->recusa(acima, ZV_EACCES);
        if (barra == 0) break;
    }
    return ZV_OK;
}

// A word for the operator when the kernel lets a member link the service's files.
void verifica_hardlinks() {
    FILE* f = std::fopen("/proc/sys/fs/protected_hardlinks", "re");
    if (f == nullptr) return;
    const int valor = std::fgetc(f);
    std::fclose(f);
    if (valor == '0')
        relata("Raiz: fs.protected_hardlinks desligado; um membro do grupo pode ligar arquivos "
               "do servico (sysctl fs.protected_hardlinks=1).");
}

}  // namespace

int32_t BK_RaizVerifica(int32_t modulo, char* caminho, size_t tamanho) {
    if (caminho != nullptr && tamanho > 0) caminho[0] = '\0';
    Varredura v;
    g_sem_openat2 = false;
    std::string nomes[std::size(kEntradas)];
    bool nomeado[std::size(kEntradas)] = {};
    for (size_t i = 0; i < std::size(kEntradas); ++i) {
        char nome[64];
        ZV_StrPrintf(nome, sizeof nome, kEntradas[i].nome, static_cast<int>(modulo));
        nomes[i] = nome;
        // Before any repair: a shared folder whose own folder took names from root and the
        // service only was given its owner by the installation.
        nomeado[i] = kEntradas[i].tipo == Tipo::Partilhada &&
                     ZV_PathFolderPrivate(nome, static_cast<uint32_t>(geteuid())) != 0;
    }
    int32_t rc = verifica_acima(&v);
    for (size_t i = 0; rc == ZV_OK && i < std::size(kEntradas); ++i) {
        v.corrigidos = 0;
        v.postos = 0;
        if (kEntradas[i].em_partilhada) rc = toma_na_partilhada(&v, nomes[i]);
        if (rc != ZV_OK) break;
        rc = kEntradas[i].tipo == Tipo::Privada
                 ? verifica_privada(&v, AT_FDCWD, nomes[i].c_str(), nomes[i],
                                    kEntradas[i].inteira, kEntradas[i].carregada,
                                    kEntradas[i].fechar)
                 : verifica_partilhada(&v, nomes[i], nomeado[i], kEntradas[i].modo);
        if (rc == ZV_OK && kEntradas[i].tomada)
            rc = tira_alheios(&v, nomes[i], static_cast<mode_t>(kEntradas[i].modo));
        if (v.corrigidos > 0) {
            const TextoMensagem texto = FormataTextoMensagem(
                "Raiz: %d modo(s) corrigido(s) em %s (so o servico grava); o primeiro: %s.",
                static_cast<int>(v.corrigidos), nomes[i].c_str(), v.primeiro.c_str());
            relata(texto.text);
        }
        diz_postos_da_entrada(v, nomes[i]);
    }
    if (rc == ZV_OK) rc = verifica_chave_pdv(&v);
    if (g_sem_openat2)
        diz_na_partida(
            "Raiz: o sistema recusa a chamada openat2 (um kernel sem ela, ou um filtro de "
            "conteiner); raiz verificada sem ela; as decisoes da "
            "retaguarda esperam no spool.");
    if (rc != ZV_OK) {
        if (caminho != nullptr && tamanho > 0) ZV_StrCopy(caminho, tamanho, v.recusado.c_str());
        return rc;
    }
    verifica_hardlinks();
    return ZV_OK;
}

int32_t BK_CaminhoDoServico(const char* path, uint32_t type) {
    // The name as the programs find it (case-blind), then the entry itself, not followed.
    char achado[4096];
    if (const int32_t rc = ZV_PathFull(achado, sizeof achado, path); rc != ZV_OK) return rc;
    struct stat st{};
    if (lstat(achado, &st) != 0) return zv_failure_code(errno);
    if (S_ISLNK(st.st_mode)) return ZV_ELOOP;
    if ((st.st_mode & S_IFMT) != type || !dono_confiavel(st.st_uid) ||
        (st.st_mode & kEscritaAlheia) != 0 ||
        ZV_PathFolderPrivate(achado, static_cast<uint32_t>(geteuid())) == 0)
        return ZV_EACCES;
    return ZV_OK;
}

int32_t BK_RaizVigiaFilas(int32_t intervalo_ms) {
    // The module's periodic work calls it from one thread: the state is that thread's.
    static bool olhou = false;
    static int64_t olhada_ms = 0;   // when it last looked (monotonic)
    static int32_t ultimo = ZV_OK;
    static std::string dito;   // the users last told, so that each change is told once
    const int64_t agora = ZV_ClockNowMs();
    if (olhou && agora - olhada_ms < intervalo_ms) return ultimo;
    olhou = true;
    olhada_ms = agora;
    const std::string caminho = "mailslot/Korvo/queues";
    struct stat raiz{};
    if (stat(".", &raiz) != 0) return ultimo = falha("stat", errno);
    uint32_t modo_antigo = 0;
    uint32_t gid = 0;
    char alheios[1024];
    ultimo = ZV_MsgQueueFolderMend(caminho.c_str(), raiz.st_uid, &modo_antigo, &gid, alheios,
                                   sizeof alheios);
    if (ultimo != ZV_EACCES) {
        dito.clear();
        if (ultimo == ZV_OK && modo_antigo != 0) diz_modo_das_filas(caminho, modo_antigo, gid);
        return ultimo == ZV_ENOENT ? ZV_OK : ultimo;
    }
    if (dito != alheios) {
        dito = alheios;
        diz_alheios_nas_filas(caminho, raiz, gid, alheios,
                              "korvessa nao escreve nos sockets deles, so nos da frente de caixa, "
                              "de root e do servico");
    }
    return ultimo;
}
