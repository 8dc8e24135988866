// TTransacaoArquivos (linkset/transacao.h).
#include "linkset/transacao.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "linkset/servicos.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/path.h"

namespace {

thread_local TTransacaoArquivos* g_atual = nullptr;

// Settings files are small; a larger one is refused rather than copied.
constexpr uint32_t kMaximoBytes = 64u << 20;
// A journal names a few files; one larger is no journal of a save.
constexpr size_t kMaximoDiario = 1u << 20;
constexpr const char* kCabecalhoDiario = "KORVO-TRANSACAO-1";
// The staged copies, the journal's own temporary and the comunic.cnf writer's temporary inside a
// change: "~lk", 6 random characters, ".tmp"; a put-back link adds ".ant".
constexpr const char* kPrefixo = "~lk";

std::string pasta_config() { return DiretorioRaiz() + "/config"; }
std::string diario() { return pasta_config() + "/linkset.transacao"; }
std::string diario_volta() { return diario() + ".volta"; }

bool existe(const std::string& caminho) { return ZV_PathExists(caminho.c_str()) == 1; }

// The whole file; false when it cannot be read (a missing file reads as no bytes, existe false).
bool le(const std::string& caminho, std::string& bytes, int32_t& rc) {
    bytes.clear();
    uint32_t lidos = 0;
    void* dados = ZV_FileReadAll(&rc, &lidos, caminho.c_str(), kMaximoBytes);
    if (dados == nullptr) return false;
    bytes.assign(static_cast<const char*>(dados), lidos);
    ZV_MemFree(dados);
    return true;
}

std::string octal(uint32_t modo) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04o", modo & 07777);
    return texto;
}

// ---- The owner of a change ---------------------------------------------------------------------
//
// A change is owned by the service's lock (ZV_FileServiceLock) on byte <inode of config/> of
// the product root's lock file .trava: a file of the service's user (or root) in the service's
// folder that no other user can open, so no member can take it or hold it off (and a config/
// that refuses writes still lets a load see whether a change is in progress). A save holds it from before its first staged copy until its
// journal is gone; a load takes it to finish or undo a change whose owner is gone and to remove
// what a change left before its journal. An open-file-description lock goes with its process,
// however it ends.

// Takes the lock without waiting: 0 with *descritor holding it; ZV_EACCES with *dono the holder
// (0 when the system names none) while another has it; else the failure.
int32_t toma_trava(int* descritor, int32_t* dono) {
    *descritor = -1;
    *dono = 0;
    struct stat estado {};
    const std::string config = CaminhoNoDisco(pasta_config());
    if (::stat(config.c_str(), &estado) != 0) return zv_failure_code(errno);
    return ZV_FileServiceLock(descritor, (CaminhoNoDisco(DiretorioRaiz()) + "/linkset.transacao").c_str(),
                              static_cast<uint64_t>(estado.st_ino), 0, dono);
}

std::string arquivo_trava() { return CaminhoNoDisco(DiretorioRaiz()) + "/.trava"; }

std::string causa_ocupada(int32_t dono) {
    std::string causa =
        "outra altera\347\343o das configura\347\365es est\341 em andamento (";
    causa += dono > 0 ? "processo " + std::to_string(dono) : std::string("outro processo");
    return causa + "); tente de novo quando ela terminar";
}

// ---- The journal ------------------------------------------------------------------------------

// A journal: its header line, then per change four fields each ended by a NUL: "F", the staged
// copy, the file and the link to the file replaced ("" when none stood there); or "P", the new
// set's folder, the folder it replaces and the new set's inode number.
std::string monta_diario(const std::vector<std::string>& campos) {
    std::string texto = std::string(kCabecalhoDiario) + "\n";
    for (const std::string& campo : campos) texto.append(campo).push_back('\0');
    return texto;
}

// A character of the random part of a temporary's name (ZV_FileCreateTemp: "_", digits,
// letters; mkdtemp: digits, letters).
bool aleatorio(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// nome is prefixo, 6 random characters and sufixo: a name ZV_FileCreateTemp or mkdtemp made.
bool nome_aleatorio(std::string_view nome, std::string_view prefixo, std::string_view sufixo) {
    if (nome.size() != prefixo.size() + 6 + sufixo.size()) return false;
    if (nome.substr(0, prefixo.size()) != prefixo) return false;
    if (nome.substr(prefixo.size() + 6) != sufixo) return false;
    for (char c : nome.substr(prefixo.size(), 6))
        if (!aleatorio(c)) return false;
    return true;
}

std::string minusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return texto;
}

std::string pasta_de(const std::string& caminho) {
    const size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? std::string(".") : caminho.substr(0, barra);
}

std::string real(const std::string& caminho) {
    char texto[PATH_MAX];
    return ::realpath(caminho.c_str(), texto) != nullptr ? std::string(texto) : std::string();
}

// The names of caminho below this root's config/ (1 to 4 of them, each one a name NomeDePastaSeguro
// takes), whose folders are real folders below it, no link among them. False otherwise.
bool abaixo_de_config(const std::string& caminho, std::vector<std::string>& nomes) {
    nomes.clear();
    const std::string config = CaminhoNoDisco(pasta_config());
    if (caminho.size() <= config.size() + 1 || caminho.compare(0, config.size(), config) != 0 ||
        caminho[config.size()] != '/')
        return false;
    std::string_view resto(caminho);
    resto.remove_prefix(config.size() + 1);
    while (!resto.empty()) {
        const size_t barra = resto.find('/');
        const std::string_view nome = resto.substr(0, barra);
        if (!NomeDePastaSeguro(nome)) return false;
        nomes.emplace_back(nome);
        if (barra == std::string_view::npos) break;
        resto.remove_prefix(barra + 1);
        if (resto.empty()) return false;
    }
    if (nomes.empty() || nomes.size() > 4) return false;
    std::string esperado = real(config);
    if (esperado.empty()) return false;
    for (size_t i = 0; i + 1 < nomes.size(); ++i) esperado += "/" + nomes[i];
    return real(pasta_de(caminho)) == esperado;
}

// Why the entry e (four fields) names something no save makes; "" when a save makes it: "F" a
// settings file of this root (an .ini or .cnf below config/), its staged copy beside it and
// the copy's link; "P" a certificate set's folder (config/<IF>/certificado[logon]), its swap name
// beside it and an inode number.
std::string motivo_entrada(const std::string* e) {
    std::vector<std::string> nomes;
    const std::string fora = "entrada fora dos arquivos de configura\347\343o desta raiz: ";
    if (e[0] == "F") {
        if (!abaixo_de_config(e[2], nomes)) return fora + e[2];
        const std::string arquivo = minusculas(nomes.back());
        if (arquivo.size() < 5 || (arquivo.compare(arquivo.size() - 4, 4, ".ini") != 0 &&
                                   arquivo.compare(arquivo.size() - 4, 4, ".cnf") != 0))
            return fora + e[2];
        const std::string pasta = pasta_de(e[2]) + "/";
        if (e[1].compare(0, pasta.size(), pasta) != 0 ||
            !nome_aleatorio(std::string_view(e[1]).substr(pasta.size()), kPrefixo, ".tmp"))
            return fora + e[1];
        if (!e[3].empty() && e[3] != e[1] + ".ant") return fora + e[3];
        return {};
    }
    if (e[0] == "P") {
        if (!abaixo_de_config(e[2], nomes) || nomes.size() != 2) return fora + e[2];
        const std::string conjunto = minusculas(nomes[1]);
        if (conjunto != "certificado" && conjunto != "certificadologon") return fora + e[2];
        if (e[1].compare(0, e[2].size(), e[2]) != 0 ||
            !nome_aleatorio(std::string_view(e[1]).substr(e[2].size()), ".novo.", ""))
            return fora + e[1];
        if (e[3].empty() || e[3].size() > 20 ||
            e[3].find_first_not_of("0123456789") != std::string::npos)
            return "entrada de conjunto sem inode v\341lido: " + e[3];
        return {};
    }
    return "entrada de tipo desconhecido \"" + e[0] + "\"";
}

enum class Diario { Nenhum, Lido, Recusado };

// Reads the journal at caminho as the service trusts its other files: opened without following
// a link and checked on its descriptor (a regular file of one name, of root, of this process's
// user or of the product root's owner, the service's, not writable by group or others), then
// every entry checked (motivo_entrada). Nenhum when there is none; Recusado with falha naming
// the journal and the cause; Lido with campos.
Diario le_diario(const std::string& caminho, std::vector<std::string>& campos,
                 TFalhaGravacao& falha) {
    campos.clear();
    const std::string recusado = "di\341rio recusado e mantido para o instalador: ";
    const int fd = ZV_FileSyscalls()->open(caminho.c_str(),
                                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        const int erro = errno;
        if (erro == ENOENT) return Diario::Nenhum;
        if (erro == ELOOP)
            falha.Guarda(caminho, ZV_EPERM, recusado + "\351 um link simb\363lico");
        else
            falha.Guarda(caminho, zv_failure_code(erro));
        return Diario::Recusado;
    }
    std::string bytes;
    struct stat estado {};
    struct stat raiz {};
    std::string motivo;
    if (::fstat(fd, &estado) != 0) {
        motivo = "sem estado";
    } else if (!S_ISREG(estado.st_mode) || estado.st_nlink != 1) {
        motivo = "n\343o \351 um arquivo regular de um s\363 nome";
    } else if ((estado.st_mode & 022) != 0 ||
               !(estado.st_uid == 0 || estado.st_uid == ::geteuid() ||
                 (::stat(DiretorioRaiz().c_str(), &raiz) == 0 && estado.st_uid == raiz.st_uid))) {
        char dono[64];
        motivo = "do " + std::string(ZV_PathOwnerText(estado.st_uid, dono, sizeof dono)) +
                 ", modo " + octal(estado.st_mode) +
                 " (s\363 um do servi\347o ou do root, fechado ao grupo e aos outros, serve)";
    } else {
        char bloco[8192];
        for (;;) {
            const ssize_t n = ZV_FileSyscalls()->read(fd, bloco, sizeof bloco);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int erro = errno;
                ::close(fd);
                falha.Guarda(caminho, zv_failure_code(erro));
                return Diario::Recusado;
            }
            if (n == 0) break;
            bytes.append(bloco, static_cast<size_t>(n));
            if (bytes.size() > kMaximoDiario) {
                motivo = "grande demais";
                break;
            }
        }
    }
    ::close(fd);
    const std::string cabecalho = std::string(kCabecalhoDiario) + "\n";
    if (motivo.empty() && bytes.rfind(cabecalho, 0) != 0) motivo = "formato inv\341lido";
    for (size_t p = cabecalho.size(); motivo.empty() && p < bytes.size();) {
        const size_t fim = bytes.find('\0', p);
        if (fim == std::string::npos) {
            motivo = "formato inv\341lido";
            break;
        }
        campos.push_back(bytes.substr(p, fim - p));
        p = fim + 1;
    }
    if (motivo.empty() && campos.size() % 4 != 0) motivo = "formato inv\341lido";
    for (size_t i = 0; motivo.empty() && i + 3 < campos.size(); i += 4)
        motivo = motivo_entrada(&campos[i]);
    if (!motivo.empty()) {
        campos.clear();
        falha.Guarda(caminho, ZV_EPERM, recusado + motivo);
        return Diario::Recusado;
    }
    return Diario::Lido;
}

int32_t sincroniza(const std::string& caminho) { return ZV_FileSyncFolder(caminho.c_str()); }

// Fills the file this process just made (open in *feito, closed here) with bytes, gives it the
// owner, group and mode of the file modelo (for a missing modelo, modo_novo and its folder's
// owner and group), so that a save by root leaves every file to the user it was for, and puts
// it on the disk. 0 or the failing call's code.
int32_t preenche(ZV_FILE*& feito, const std::string& modelo, uint32_t modo_novo,
                 const std::string& bytes) {
    int32_t rc = ZV_FileTakeOwnerAndMode(feito, modelo.c_str(), modo_novo);
    size_t escritos = 0;
    if (rc == ZV_OK && !bytes.empty())
        rc = ZV_FileWriteObj(feito, &escritos, bytes.data(), bytes.size());
    if (rc == ZV_OK && escritos != bytes.size()) rc = ZV_EIO;
    if (rc == ZV_OK) rc = ZV_FileFlushObj(feito, ZV_FLUSH_LAYER | ZV_FLUSH_SYSTEM);
    const int32_t fechou = ZV_FileClose(&feito);
    return rc != ZV_OK ? rc : fechou;
}

// Makes reserva, the put-back of arquivo (a file that stands): a hard link to it or, where the
// system refuses the link (fs.protected_hardlinks refuses a link to a file of another user that
// the caller may not write, such as one root left), a copy of its bytes with its owner, group and
// mode made new under that name. 0 or the failing call's code (nothing left under reserva).
int32_t faz_reserva(const std::string& arquivo, const std::string& reserva) {
    if (::link(arquivo.c_str(), reserva.c_str()) == 0) return ZV_OK;
    if (errno != EPERM) return zv_failure_code(errno);
    struct stat estado {};
    if (::stat(arquivo.c_str(), &estado) != 0) return zv_failure_code(errno);
    std::string bytes;
    int32_t rc = ZV_OK;
    if (!le(arquivo, bytes, rc)) return rc;
    ZV_FILE_ATTR atributos{};
    atributos.permissions = estado.st_mode & 07777;
    ZV_FILE* copia = nullptr;
    rc = ZV_FileOpen(&copia, reserva.c_str(), ZV_OPEN_CREATE_NEW | ZV_OPEN_WRITE, &atributos);
    if (rc != ZV_OK) return rc;
    rc = preenche(copia, arquivo, atributos.permissions, bytes);
    if (rc != ZV_OK) ZV_PathUnlink(reserva.c_str());
    return rc;
}

uint64_t inode(const std::string& caminho) {
    struct stat estado {};
    return ::lstat(caminho.c_str(), &estado) == 0 ? static_cast<uint64_t>(estado.st_ino) : 0;
}

// Moves a set's folder through the file layer's rename (so a refusal can be injected): with
// troca the two folders exchange their names, else de takes the free name para.
int32_t move_pasta(const std::string& de, const std::string& para, bool troca) {
    const int rc = ZV_FileSyscalls()->rename(de.c_str(), para.c_str(),
                                             troca ? RENAME_EXCHANGE : RENAME_NOREPLACE);
    return rc == 0 ? ZV_OK : zv_failure_code(errno);
}

// Removes a set's folder: its entries, then itself; never through a link (a name that is no
// folder is left). 0 (a missing folder included) or the first failure.
int32_t remove_pasta(const std::string& pasta) {
    const int fd = ZV_FileSyscalls()->open(pasta.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT ? ZV_OK : zv_failure_code(errno);
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int erro = errno;
        ::close(fd);
        return zv_failure_code(erro);
    }
    int32_t rc = ZV_OK;
    while (const dirent* e = ::readdir(d)) {
        const std::string nome = e->d_name;
        if (nome == "." || nome == "..") continue;
        if (::unlinkat(::dirfd(d), nome.c_str(), 0) != 0 && errno != ENOENT && rc == ZV_OK)
            rc = zv_failure_code(errno);
    }
    ::closedir(d);
    if (ZV_FileSyscalls()->rmdir(pasta.c_str()) != 0 && errno != ENOENT && rc == ZV_OK)
        rc = zv_failure_code(errno);
    return rc;
}

// Removes a name a change made; one already gone counts as removed.
int32_t remove_nome(const std::string& caminho) {
    const int32_t rc = ZV_PathUnlink(caminho.c_str());
    return rc == ZV_ENOENT ? ZV_OK : rc;
}

// The set's folder novo (inode no) stands under destino: the change of that entry went in.
bool pasta_trocada(const std::string& destino, const std::string& no) {
    return std::to_string(inode(destino)) == no;
}

// A name the journal moves into place holds what a save made there: a regular file (a link
// under a copy's name would put the link in the file's place).
int32_t confere_regular(const std::string& caminho) {
    struct stat estado {};
    if (::lstat(caminho.c_str(), &estado) != 0) return zv_failure_code(errno);
    return S_ISREG(estado.st_mode) ? ZV_OK : ZV_EPERM;
}

// The check of each step of a recovery: a step that failed keeps its file and cause (the first
// one only) in falha and marks the recovery as not finished.
struct Conferencia {
    TFalhaGravacao& falha;
    bool ok = true;
    bool operator()(const std::string& arquivo, int32_t rc) {
        if (rc == ZV_OK) return true;
        falha.Guarda(arquivo, rc);
        ok = false;
        return false;
    }
};

// Puts back every change of campos that went in: a file from its link (or, where none stood,
// removed), a set's folder exchanged back (or moved back to its own name); then removes what is
// left of the copies, the links and the new sets. True once every file holds its old side and
// the rest is gone; else false with falha the first file that could not be put back (or name
// removed) and its cause, and nothing more removed: a later run takes up from there (a file put
// back has no copy and no link left, and is passed over).
bool desfaz(const std::vector<std::string>& campos, TFalhaGravacao& falha) {
    Conferencia confere{falha};
    bool& ok = confere.ok;
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        const std::string& novo = campos[i + 1];
        const std::string& alvo = campos[i + 2];
        const std::string& extra = campos[i + 3];
        if (campos[i] == "P") {
            if (!pasta_trocada(alvo, extra)) continue;
            if (!confere(alvo, move_pasta(alvo, novo, existe(novo)))) continue;
        } else {
            if (existe(novo)) continue;  // never renamed in: the file is the old one
            if (!extra.empty()) {
                if (!existe(extra)) continue;  // put back already
                if (!confere(alvo, confere_regular(extra))) continue;
                if (!confere(alvo, ZV_PathRename(extra.c_str(), alvo.c_str(), ZV_RENAME_REPLACE)))
                    continue;
            } else if (!confere(alvo, remove_nome(alvo))) {
                continue;
            }
        }
        confere(alvo, sincroniza(alvo));
    }
    if (!ok) return false;
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        if (campos[i] == "P") {
            confere(campos[i + 1], remove_pasta(campos[i + 1]));
            continue;
        }
        confere(campos[i + 1], remove_nome(campos[i + 1]));
        if (!campos[i + 3].empty()) confere(campos[i + 3], remove_nome(campos[i + 3]));
    }
    return ok;
}

// Puts in every change of campos that is not in yet, then removes the links and the old sets.
// True once every file holds its new side and the rest is gone; else false with falha the first
// file that could not be put in (or name removed) and its cause, the links and old sets kept.
bool refaz(const std::vector<std::string>& campos, TFalhaGravacao& falha) {
    Conferencia confere{falha};
    bool& ok = confere.ok;
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        const std::string& novo = campos[i + 1];
        const std::string& alvo = campos[i + 2];
        if (campos[i] == "P") {
            if (pasta_trocada(alvo, campos[i + 3]) || !existe(novo)) continue;
            if (confere(alvo, move_pasta(novo, alvo, existe(alvo)))) confere(alvo, sincroniza(alvo));
            continue;
        }
        if (!existe(novo)) continue;
        if (!confere(alvo, confere_regular(novo))) continue;
        if (confere(alvo, ZV_PathRename(novo.c_str(), alvo.c_str(), ZV_RENAME_REPLACE)))
            confere(alvo, sincroniza(alvo));
    }
    if (!ok) return false;
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        if (campos[i] == "P") {
            confere(campos[i + 1], remove_pasta(campos[i + 1]));  // the old set, exchanged out
            ::rmdir(campos[i + 2].c_str());  // an empty new set is no set
        } else if (!campos[i + 3].empty()) {
            confere(campos[i + 3], remove_nome(campos[i + 3]));
        }
    }
    return ok;
}

// Removes what a change killed before its journal left below config/ (its staged copies, their
// links, the journal's and the writers' temporaries: "~lk??????.tmp", "~lk??????.tmp.ant"), in
// config/ and the folders below it where settings files live. Only with the lock held and no
// journal left: no live change owns them then. Never through a link.
void remove_sobras(int pasta, int profundidade) {
    DIR* d = ::fdopendir(pasta);
    if (d == nullptr) {
        ::close(pasta);
        return;
    }
    std::vector<std::string> sobras;
    std::vector<std::string> pastas;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view nome = e->d_name;
        if (nome == "." || nome == "..") continue;
        if (nome_aleatorio(nome, kPrefixo, ".tmp") || nome_aleatorio(nome, kPrefixo, ".tmp.ant"))
            sobras.emplace_back(nome);
        else if (profundidade > 0 && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
            pastas.emplace_back(nome);
    }
    for (const std::string& nome : sobras) {
        struct stat estado {};
        if (::fstatat(::dirfd(d), nome.c_str(), &estado, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(estado.st_mode))
            ::unlinkat(::dirfd(d), nome.c_str(), 0);
    }
    for (const std::string& nome : pastas) {
        const int sub = ::openat(::dirfd(d), nome.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) remove_sobras(sub, profundidade - 1);
    }
    ::closedir(d);
}

// RecuperaTransacao with the lock held.
bool recupera(TFalhaGravacao& falha) {
    for (const bool volta : {true, false}) {
        const std::string caminho = volta ? diario_volta() : diario();
        std::vector<std::string> campos;
        switch (le_diario(caminho, campos, falha)) {
            case Diario::Nenhum:
                continue;
            case Diario::Recusado:
                return false;
            case Diario::Lido:
                break;
        }
        if (!(volta ? desfaz(campos, falha) : refaz(campos, falha))) return false;
        const int32_t rc = remove_nome(caminho);
        if (rc != ZV_OK) {
            falha.Guarda(caminho, rc);
            return false;
        }
        sincroniza(caminho);
    }
    const int config = ::open(CaminhoNoDisco(pasta_config()).c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (config >= 0) remove_sobras(config, 3);
    return true;
}

}  // namespace

bool RecuperaTransacao(TFalhaGravacao* falha) {
    TFalhaGravacao propria;
    TFalhaGravacao& f = falha != nullptr ? *falha : propria;
    int trava = -1;
    int32_t dono = 0;
    const int32_t rc = toma_trava(&trava, &dono);
    bool ok = true;
    if (rc == ZV_OK) {
        ok = recupera(f);
    } else if (existe(diario()) || existe(diario_volta())) {
        // A change stands half-way: its owner is at work (or the lock cannot be had); the files
        // are read only once it is done.
        if (rc == ZV_EACCES)
            f.Guarda(diario(), ZV_EBUSY, causa_ocupada(dono));
        else
            f.Guarda(arquivo_trava(), rc);
        ok = false;
    }
    // Without a journal a change of another owner is still in its staged copies: the files are
    // whole.
    ZV_FileServiceUnlock(&trava);
    return ok;
}

TTransacaoArquivos::TTransacaoArquivos() {
    anterior_ = g_atual;
    g_atual = this;
    if (anterior_ != nullptr) return;  // the outer transaction owns the change
    como_dono_ = std::make_unique<TComoDonoDaRaiz>();
    if (const int32_t rc = como_dono_->Result(); rc != ZV_OK && rc != ZV_ENOENT) {
        RegistraFalha(DiretorioRaiz(), rc);
        return;
    }
    int32_t dono = 0;
    const int32_t rc = toma_trava(&trava_, &dono);
    if (rc == ZV_EACCES)
        RegistraFalha(diario(), ZV_EBUSY, causa_ocupada(dono));
    else if (rc != ZV_OK)
        RegistraFalha(arquivo_trava(), rc);
    else
        recupera(falha_);  // a change left half-way is finished first, or this one is refused
}

TTransacaoArquivos::~TTransacaoArquivos() {
    if (!confirmada_) Descarta();
    g_atual = anterior_;
    ZV_FileServiceUnlock(&trava_);
}

bool TTransacaoArquivos::Aberta() { return g_atual != nullptr; }

void TTransacaoArquivos::RegistraFalha(const std::string& arquivo, int32_t codigo,
                                       std::string causa) {
    falha_.Guarda(arquivo, codigo, std::move(causa));
}

void TTransacaoArquivos::RegistraFalhaAtual(const std::string& arquivo, int32_t codigo) {
    if (g_atual != nullptr) g_atual->RegistraFalha(arquivo, codigo);
}

TTransacaoArquivos::Copia* TTransacaoArquivos::Acha(const std::string& arquivo) {
    for (Copia& c : copias_)
        if (c.Arquivo == arquivo) return &c;
    return nullptr;
}

std::string TTransacaoArquivos::EmTransacao(const std::string& arquivo, uint32_t modo_novo) {
    if (g_atual == nullptr) return arquivo;
    return g_atual->Prepara(arquivo, modo_novo);
}

std::string TTransacaoArquivos::ParaLer(const std::string& arquivo) {
    if (g_atual == nullptr) return arquivo;
    const Copia* c = g_atual->Acha(CaminhoNoDisco(arquivo));
    return c != nullptr ? c->Temporario : arquivo;
}

std::string TTransacaoArquivos::Prepara(const std::string& nome, uint32_t modo_novo) {
    const std::string arquivo = CaminhoNoDisco(nome);
    if (const Copia* c = Acha(arquivo)) return c->Temporario;
    // A path under a name no folder has: every write there fails, every read finds nothing.
    const std::string inalcancavel = arquivo + ".sem-copia/x";
    // A transaction that does not own the change (its failure is kept) makes no copy.
    if (trava_ < 0 && anterior_ == nullptr) return inalcancavel;

    Copia copia;
    copia.Arquivo = arquivo;
    struct stat estado {};
    copia.Existia = ::stat(arquivo.c_str(), &estado) == 0;
    std::string bytes;
    int32_t rc = ZV_OK;
    if (copia.Existia && !le(arquivo, bytes, rc)) {
        RegistraFalha(arquivo, rc);
        return inalcancavel;
    }
    ZV_FILE_ATTR atributos{};
    atributos.permissions = copia.Existia ? (estado.st_mode & 07777) : modo_novo;
    char nome_temporario[4096];
    ZV_FILE* temporario = nullptr;
    rc = ZV_FileCreateTemp(&temporario, &atributos, nome_temporario, sizeof nome_temporario,
                           nullptr, arquivo.c_str(), kPrefixo, 6, ".tmp");
    if (rc != ZV_OK) {
        RegistraFalha(arquivo, rc);
        return inalcancavel;
    }
    rc = preenche(temporario, arquivo, modo_novo, bytes);
    if (rc != ZV_OK) {
        ZV_PathUnlink(nome_temporario);
        RegistraFalha(arquivo, rc);
        return inalcancavel;
    }
    copia.Temporario = nome_temporario;
    copias_.push_back(copia);
    return copias_.back().Temporario;
}

void TTransacaoArquivos::SubstituiPasta(const std::string& destino, const std::string& novo) {
    pastas_.push_back({CaminhoNoDisco(destino), novo, std::to_string(inode(novo))});
}

TTransacaoArquivos* TTransacaoArquivos::Atual() { return g_atual; }

std::string TTransacaoArquivos::PastaParaLer(const std::string& destino) {
    if (g_atual == nullptr) return destino;
    const std::string real = CaminhoNoDisco(destino);
    for (const Pasta& p : g_atual->pastas_)
        if (p.Destino == real) return p.Nova;
    return destino;
}

void TTransacaoArquivos::Descarta() {
    for (const Copia& c : copias_) {
        ZV_PathUnlink(c.Temporario.c_str());
        if (!c.Reserva.empty()) ZV_PathUnlink(c.Reserva.c_str());
    }
    for (const Pasta& p : pastas_) remove_pasta(p.Nova);
    copias_.clear();
    pastas_.clear();
}

bool TTransacaoArquivos::Confirma() {
    if (falha_.Codigo != ZV_OK) {
        Descarta();
        return false;
    }
    // The changes, in the order they go in: the copies written (each with a link to the file it
    // replaces; a file that was missing and whose copy stayed empty is not made), then the sets'
    // folders. A copy is written as every write of the file was: its text replaces the file even
    // when it holds the same bytes.
    std::vector<std::string> campos;
    for (Copia& c : copias_) {
        const bool existe_agora = existe(c.Arquivo);
        if (!existe_agora) {
            ZV_STAT estado{};
            if (ZV_PathStat(&estado, c.Temporario.c_str(), ZV_STAT_SIZE) != 0) {
                RegistraFalha(c.Arquivo, ZV_EIO);
                break;
            }
            if (estado.size == 0) continue;
        }
        if (existe_agora) {
            c.Reserva = c.Temporario + ".ant";
            if (const int32_t rc = faz_reserva(c.Arquivo, c.Reserva); rc != ZV_OK) {
                RegistraFalha(c.Arquivo, rc);
                c.Reserva.clear();
                break;
            }
        }
        campos.insert(campos.end(), {"F", c.Temporario, c.Arquivo, c.Reserva});
    }
    for (const Pasta& p : pastas_) campos.insert(campos.end(), {"P", p.Nova, p.Destino, p.Inode});
    if (falha_.Codigo != ZV_OK) {
        Descarta();
        return false;
    }
    if (!campos.empty()) {
        // The journal is the point of no return: from here a crash finishes the change.
        const std::string texto = monta_diario(campos);
        int32_t rc = ZV_FileReplaceContentsMode(diario().c_str(), texto.data(), texto.size(),
                                                kPrefixo, 0600);
        if (rc != ZV_OK) {
            RegistraFalha(diario(), rc);
            Descarta();
            return false;
        }
        for (size_t i = 0; rc == ZV_OK && i + 3 < campos.size(); i += 4) {
            if (campos[i] == "P")
                rc = move_pasta(campos[i + 1], campos[i + 2], existe(campos[i + 2]));
            else
                rc = ZV_PathRename(campos[i + 1].c_str(), campos[i + 2].c_str(), ZV_RENAME_REPLACE);
            if (rc != ZV_OK) RegistraFalha(campos[i + 2], rc);
        }
        if (rc != ZV_OK) {
            // Put back: the journal turns into the one that says so before anything moves back.
            // A put-back that cannot finish keeps its journal: the next load tries again, and
            // no load reads the files before it has (RecuperaTransacao).
            const bool volta =
                ZV_PathRename(diario().c_str(), diario_volta().c_str(), ZV_RENAME_REPLACE) == ZV_OK;
            if (volta) sincroniza(diario_volta());
            TFalhaGravacao volta_falha;
            if (desfaz(campos, volta_falha)) {
                ZV_PathUnlink((volta ? diario_volta() : diario()).c_str());
                sincroniza(diario());
            }
            copias_.clear();
            pastas_.clear();
            return false;
        }
        // Every file holds the change: a journal whose leftovers cannot all go is kept for the
        // next load to finish.
        TFalhaGravacao sobras;
        for (size_t i = 0; i + 3 < campos.size(); i += 4) sincroniza(campos[i + 2]);
        if (refaz(campos, sobras)) {
            ZV_PathUnlink(diario().c_str());
            sincroniza(diario());
        }
    }
    // The copies that changed nothing.
    for (const Copia& c : copias_) ZV_PathUnlink(c.Temporario.c_str());
    copias_.clear();
    pastas_.clear();
    confirmada_ = true;
    return true;
}

bool GravaTudoOuNada(TFalhaGravacao& falha, const std::function<bool()>& muda) {
    falha = TFalhaGravacao{};
    TTransacaoArquivos transacao;
    bool gravou = false;
    try {
        gravou = muda();
    } catch (const std::exception&) {
        gravou = false;
    }
    gravou = gravou && transacao.Falha().Codigo == ZV_OK && transacao.Confirma();
    falha = transacao.Falha();
    return gravou;
}
