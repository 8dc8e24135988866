// The user's report folder (see pasta_relatorios.h).
#include "relkorvo/pasta_relatorios.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "runtime/fsidentity.h"
#include "runtime/path.h"

namespace {

constexpr const char* kPastaLst = "lst";
// The installation's "lst": the group makes its members' folders there, each keeps its own.
constexpr mode_t kModoLst = 01770;
// A user's folder: the group may read the reports, only the user writes there.
constexpr mode_t kModoPastaUsuario = 0750;
constexpr mode_t kModoRelatorio = 0640;
// Names tried for a report's temporary before the creation gives up (each one random).
constexpr int kTentativasTemporario = 100;
constexpr int kPasta = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

int32_t falha(const char* chamada, int erro) {
    return zv_failure("relkorvo/lst", chamada, erro, __FILE__, __LINE__);
}

// Whether nome is one plain name of a folder (not ".", "..", empty, nor holding a separator).
bool nome_simples(const std::string& nome) {
    return !nome.empty() && nome != "." && nome != ".." &&
           nome.find_first_of("/\\") == std::string::npos;
}

// The name of the folder of the user uid: its login name, or its number where the account has
// none that can name a folder.
std::string nome_do_usuario(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd conta {};
    passwd* achada = nullptr;
    if (getpwuid_r(uid, &conta, buffer.data(), buffer.size(), &achada) == 0 && achada != nullptr &&
        achada->pw_name != nullptr && nome_simples(achada->pw_name))
        return achada->pw_name;
    return std::to_string(uid);
}

// Opens the folder nome beneath pai (links and mount points refused, whether or not the system
// has openat2); made with modo when it is missing and faz says so. *fd the descriptor.
int32_t abre_pasta(int pai, const std::string& nome, bool faz, mode_t modo, int* fd) {
    int32_t rc = ZV_OpenBeneathAny(pai, nome, kPasta, 0, fd);
    // With O_DIRECTORY a link may answer ENOTDIR: the entry, looked at without being opened,
    // tells which it is.
    struct stat entrada {};
    if (rc == ZV_ENOTDIR && ZV_StatBeneath(pai, nome, &entrada) == ZV_OK &&
        S_ISLNK(entrada.st_mode))
        return ZV_ELOOP;
    if (rc != ZV_ENOENT || !faz) return rc;
    if (mkdirat(pai, nome.c_str(), modo) != 0 && errno != EEXIST) return falha("mkdirat", errno);
    rc = ZV_OpenBeneathAny(pai, nome, kPasta, 0, fd);
    if (rc != ZV_OK) return rc;
    // The umask may have narrowed the mode the create asked for.
    struct stat estado {};
    if (fstat(*fd, &estado) == 0 && estado.st_uid == ZV_FsIdentityUid() &&
        (estado.st_mode & 07777) != modo && fchmod(*fd, modo) != 0) {
        const int erro = errno;
        close(*fd);
        *fd = -1;
        return falha("fchmod", erro);
    }
    return ZV_OK;
}

}  // namespace

void PastaRelatorios::Fecha() {
    if (pasta_ >= 0) close(pasta_);
    if (raiz_ >= 0) close(raiz_);
    pasta_ = raiz_ = -1;
    caminho_.clear();
}

int32_t PastaRelatorios::Abre(const std::string& raiz, std::string* falhou, uint32_t* dono) {
    Fecha();
    const std::string lst = raiz + kPastaLst;
    const auto recusa = [&](const std::string& caminho, int32_t rc) {
        if (falhou != nullptr) *falhou = caminho;
        Fecha();
        return rc;
    };
    int32_t rc = ZV_DirOpenStart(raiz.c_str(), &raiz_);
    if (rc != ZV_OK) return recusa(raiz, rc);
    // Root acts as the root's owner for what follows.
    const ZV_FsIdentityScope como_dono(raiz_);
    if (como_dono.Result() != ZV_OK) return recusa(raiz, como_dono.Result());
    struct stat estado_raiz {};
    if (fstat(raiz_, &estado_raiz) != 0) return recusa(raiz, falha("fstat", errno));
    const uid_t usuario = ZV_FsIdentityUid();
    // Only the root's owner makes "lst": a member meets it made by the installation.
    int fd_lst = -1;
    rc = abre_pasta(raiz_, kPastaLst, estado_raiz.st_uid == usuario, kModoLst, &fd_lst);
    if (rc != ZV_OK) return recusa(lst, rc);
    const std::string nome = nome_do_usuario(usuario);
    const std::string pasta = lst + "/" + nome;
    int fd = -1;
    rc = abre_pasta(fd_lst, nome, true, kModoPastaUsuario, &fd);
    close(fd_lst);
    if (rc != ZV_OK) return recusa(pasta, rc);
    struct stat estado {};
    if (fstat(fd, &estado) != 0) rc = falha("fstat", errno);
    else if (estado.st_uid != usuario) {
        rc = ZV_EACCES;
        if (dono != nullptr) *dono = estado.st_uid;
    }
    else if ((estado.st_mode & 022) != 0 && fchmod(fd, estado.st_mode & 07755) != 0)
        rc = falha("fchmod", errno);
    if (rc != ZV_OK) {
        close(fd);
        return recusa(pasta, rc);
    }
    pasta_ = fd;
    caminho_ = pasta;
    return ZV_OK;
}

int32_t PastaRelatorios::Remove(const std::string& nome) {
    if (pasta_ < 0 || !nome_simples(nome)) return ZV_EINVAL;
    const ZV_FsIdentityScope como_dono(raiz_);
    if (como_dono.Result() != ZV_OK) return como_dono.Result();
    if (ZV_FileSyscalls()->unlink_at(pasta_, nome.c_str(), 0) == 0 || errno == ENOENT) return ZV_OK;
    // A folder under the name answers EISDIR; a mount point EBUSY.
    return falha("unlinkat", errno);
}

int32_t PastaRelatorios::Cria(const std::string& nome, std::string* temporario, ZV_FILE** arquivo,
                              const ZV_FILE_ATTR* atributos) {
    if (arquivo == nullptr || temporario == nullptr) return ZV_EINVAL;
    *arquivo = nullptr;
    temporario->clear();
    if (pasta_ < 0 || !nome_simples(nome)) return ZV_EINVAL;
    const ZV_FsIdentityScope como_dono(raiz_);
    if (como_dono.Result() != ZV_OK) return como_dono.Result();
    // A name of its own beside the report: the report under nome stays until Publica.
    std::string nome_temporario = "." + nome + ".XXXXXX";
    char* const fim = nome_temporario.data() + nome_temporario.size();
    int fd = -1;
    int32_t rc = ZV_EEXIST;
    for (int tentativa = 0; rc == ZV_EEXIST && tentativa < kTentativasTemporario; ++tentativa) {
        ZV_PathRandomName(fim - 6, fim);
        rc = ZV_OpenBeneathAny(pasta_, nome_temporario,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kModoRelatorio, &fd);
    }
    if (rc != ZV_OK) return rc;
    if (fchmod(fd, kModoRelatorio) != 0) {
        rc = falha("fchmod", errno);
        close(fd);
        ZV_FileSyscalls()->unlink_at(pasta_, nome_temporario.c_str(), 0);
        return rc;
    }
    rc = ZV_FileOpenDescriptor(arquivo, fd, ZV_OPEN_WRITE, atributos);
    if (rc != ZV_OK) {
        ZV_FileSyscalls()->unlink_at(pasta_, nome_temporario.c_str(), 0);
        return rc;
    }
    *temporario = std::move(nome_temporario);
    return ZV_OK;
}

int32_t PastaRelatorios::Publica(const std::string& temporario, const std::string& nome) {
    if (pasta_ < 0 || !nome_simples(temporario) || !nome_simples(nome)) return ZV_EINVAL;
    const ZV_FsIdentityScope como_dono(raiz_);
    if (como_dono.Result() != ZV_OK) return como_dono.Result();
    if (ZV_FileSyscalls()->rename_at(pasta_, temporario.c_str(), pasta_, nome.c_str(), 0) != 0)
        return falha("renameat", errno);
    // The new name reaches the disk too: a crash does not bring the earlier report back.
    if (ZV_FileSyscalls()->fsync(pasta_) != 0) return falha("fsync", errno);
    return ZV_OK;
}

ArquivoProprio PastaRelatorios::Le(const std::string& nome, int32_t* codigo) {
    int32_t rc = ZV_EINVAL;
    ArquivoProprio fluxo;
    if (pasta_ >= 0 && nome_simples(nome)) {
        const ZV_FsIdentityScope como_dono(raiz_);
        rc = como_dono.Result();
        int fd = -1;
        if (rc == ZV_OK)
            rc = ZV_OpenBeneathAny(pasta_, nome, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                                   0, &fd);
        if (rc == ZV_OK) {
            struct stat estado {};
            const int flags = fcntl(fd, F_GETFL);
            if (fstat(fd, &estado) != 0 || flags < 0) rc = falha("fstat", errno);
            else if (!S_ISREG(estado.st_mode) || estado.st_uid != ZV_FsIdentityUid() ||
                     estado.st_nlink != 1)
                rc = ZV_EACCES;
            else if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
                rc = falha("fcntl", errno);
            if (rc == ZV_OK) fluxo.reset(fdopen(fd, "rb"));
            if (rc == ZV_OK && fluxo == nullptr) rc = falha("fdopen", errno);
            if (fluxo == nullptr) close(fd);
        }
    }
    if (codigo != nullptr) *codigo = rc;
    return fluxo;
}
