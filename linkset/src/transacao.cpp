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
#include <utility>

#include "linkset/servicos.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/rootfile.h"
#include "runtime/fdhold.h"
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

bool existe(const std::string& caminho) { return ExisteNaRaiz(caminho); }

// The whole file; false when it cannot be read (a missing file reads as no bytes, existe false).
bool le(const std::string& caminho, std::string& bytes, int32_t& rc) {
    bytes.clear();
    // Beneath the product root, a regular file only: never through a link, never waiting on a
    // FIFO the root's owner lays under the name.
    std::vector<uint8_t> lido;
    rc = ZV_RootReadAll(DiretorioRaiz(), caminho, kMaximoBytes, lido);
    if (rc == ZV_EFBIG) rc = ZV_ERANGE;
    if (rc != ZV_OK) return false;
    bytes.assign(lido.begin(), lido.end());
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
    // config/ looked at beneath the product root: a link there is no folder, and a mount point
    // answers ZV_EXDEV with nothing on it asked.
    ZV_STAT estado{};
    const int32_t olhada = EstadoNaRaiz(pasta_config(), &estado, ZV_STAT_TYPE | ZV_STAT_INDEX);
    if (olhada != ZV_OK) return olhada;
    if (estado.type != ZV_STAT_TYPE_DIRECTORY) return ZV_ENOTDIR;
    return ZV_FileServiceLock(descritor, (CaminhoNoDisco(DiretorioRaiz()) + "/linkset.transacao").c_str(),
                              estado.index, 0, dono);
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

std::string nome_de(const std::string& caminho) {
    const size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

constexpr const char* kRecusado = "di\341rio recusado e mantido para o instalador: ";

// The names of caminho below this root's config/ (1 to 4 of them, each one a name NomeDePastaSeguro
// takes). False otherwise. The names only: the folders are reached by localiza.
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
    return !nomes.empty() && nomes.size() <= 4;
}

// ---- Folders reached by descriptor --------------------------------------------------------------
//
// The owner of the product root can swap any folder below config/ for a link at any moment: a path
// checked and then used is no check. Every name a change touches below config/ is reached from
// config/'s descriptor (opened beneath the product root's without following a link), one folder
// at a time without following a link (ZV_DirOpenBeneath), and renamed, removed and flushed
// relative to the descriptor of the folder reached. Once the steps are done, each folder is
// reached again and must be the same one: a folder swapped meanwhile refuses the change, whose
// journal stays for the installer.

// config/ of this root, opened beneath the product root's descriptor without following a link.
int32_t abre_config(ZV_FdHold& config) {
    const std::string caminho = CaminhoNoDisco(pasta_config());
    int fd = -1;
    int32_t rc = ZV_DirOpenStart(pasta_de(caminho).c_str(), &fd);
    const ZV_FdHold raiz(fd);
    if (rc != ZV_OK) return rc;
    rc = ZV_DirOpenBeneath(raiz.get(), nome_de(caminho), &fd);
    config = ZV_FdHold(fd);
    return rc;
}

// The folder of a file (or set) a change touches, open, and its identity.
struct Lugar {
    ZV_FdHold pasta;
    std::string arquivo;  // the path whose folder it is
    bool fora = false;    // a file outside config/ that a caller named (never from a journal)
    dev_t dispositivo = 0;
    ino_t no = 0;
};

// Opens the folder of arquivo: below config/ (abaixo_de_config), beneath config (config/'s
// descriptor) one name at a time without following a link; elsewhere (a comunic.cnf a caller
// named, which no journal is trusted for) the folder the caller named. ZV_OK, or the failure
// (ZV_ELOOP or ZV_ENOTDIR: a link on the way; ZV_EBADF: config/ could not be opened).
int32_t localiza(int config, const std::string& arquivo, Lugar& lugar) {
    lugar = Lugar{};
    lugar.arquivo = arquivo;
    std::vector<std::string> nomes;
    int fd = -1;
    int32_t rc = ZV_OK;
    if (abaixo_de_config(arquivo, nomes)) {
        if (config < 0) return ZV_EBADF;
        std::string relativo;
        for (size_t i = 0; i + 1 < nomes.size(); ++i) relativo += (i > 0 ? "/" : "") + nomes[i];
        rc = ZV_DirOpenBeneath(config, relativo, &fd);
    } else {
        lugar.fora = true;
        rc = ZV_DirOpenStart(pasta_de(arquivo).c_str(), &fd);
    }
    lugar.pasta = ZV_FdHold(fd);
    if (rc != ZV_OK) return rc;
    struct stat estado {};
    if (::fstat(fd, &estado) != 0) return zv_failure_code(errno);
    lugar.dispositivo = estado.st_dev;
    lugar.no = estado.st_ino;
    return ZV_OK;
}

// The folder open in lugar still stands under its name beneath config/ (no link swapped in, not
// moved away).
bool no_lugar(int config, const Lugar& lugar) {
    if (lugar.fora) return true;
    Lugar agora;
    return localiza(config, lugar.arquivo, agora) == ZV_OK &&
           agora.dispositivo == lugar.dispositivo && agora.no == lugar.no;
}

// Why a change is refused for the folder of arquivo.
std::string causa_pasta(const std::string& arquivo) {
    return "pasta trocada ou fora de config/: " + pasta_de(arquivo);
}

// Each name is looked at beneath its folder (EstadoAbaixo): a link described, a mount point
// another user made there something (ZV_EXDEV) with nothing on it asked.
bool existe_em(int pasta, const std::string& nome) {
    struct stat estado {};
    const int32_t rc = EstadoAbaixo(pasta, nome, &estado);
    return rc == ZV_OK || rc == ZV_EXDEV;
}

uint64_t inode_em(int pasta, const std::string& nome) {
    struct stat estado {};
    return EstadoAbaixo(pasta, nome, &estado) == ZV_OK ? static_cast<uint64_t>(estado.st_ino) : 0;
}

// Renames de to para, both in the folder open in pasta, through the file layer's table (so a
// refusal can be injected): flags 0 replaces, RENAME_NOREPLACE or RENAME_EXCHANGE as the kernel
// takes them.
int32_t renomeia_em(int pasta, const std::string& de, const std::string& para, unsigned int flags) {
    return ZV_FileSyscalls()->rename_at(pasta, de.c_str(), pasta, para.c_str(), flags) == 0
               ? ZV_OK
               : zv_failure_code(errno);
}

// Removes a name a change made in the folder open in pasta; one already gone counts as removed.
int32_t remove_em(int pasta, const std::string& nome) {
    if (ZV_FileSyscalls()->unlink_at(pasta, nome.c_str(), 0) == 0 || errno == ENOENT) return ZV_OK;
    return zv_failure_code(errno);
}

// Puts the names of the folder open in pasta on the disk.
int32_t sincroniza_pasta(int pasta) {
    return ZV_FileSyscalls()->fsync(pasta) == 0 ? ZV_OK : zv_failure_code(errno);
}

// Moves a set's folder de to para, both in the folder open in pasta: with troca the two folders
// exchange their names, else de takes the free name para.
int32_t move_pasta(int pasta, const std::string& de, const std::string& para, bool troca) {
    return renomeia_em(pasta, de, para, troca ? RENAME_EXCHANGE : RENAME_NOREPLACE);
}

// Removes the set's folder nome of the folder open in pasta: opened there without following a
// link, emptied relative to its own descriptor, then removed. 0 (a missing folder included) or
// the first failure (a name that is no folder is left).
int32_t remove_pasta_em(int pasta, const std::string& nome) {
    int fd = -1;
    const int32_t aberta = ZV_DirOpenBeneath(pasta, nome, &fd);
    if (aberta == ZV_ENOENT) return ZV_OK;
    if (aberta != ZV_OK) return aberta;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int erro = errno;
        ::close(fd);
        return zv_failure_code(erro);
    }
    int32_t rc = ZV_OK;
    while (const dirent* e = ::readdir(d)) {
        const std::string entrada = e->d_name;
        if (entrada == "." || entrada == "..") continue;
        if (ZV_FileSyscalls()->unlink_at(::dirfd(d), entrada.c_str(), 0) != 0 && errno != ENOENT &&
            rc == ZV_OK)
            rc = zv_failure_code(errno);
    }
    ::closedir(d);
    if (ZV_FileSyscalls()->unlink_at(pasta, nome.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
        rc == ZV_OK)
        rc = zv_failure_code(errno);
    return rc;
}

// A name the journal moves into place holds what a save made there: a regular file (a link
// under a copy's name would put the link in the file's place).
int32_t confere_regular(int pasta, const std::string& nome) {
    struct stat estado {};
    const int32_t rc = EstadoAbaixo(pasta, nome, &estado);
    if (rc == ZV_EXDEV) return ZV_EPERM;
    if (rc != ZV_OK) return rc;
    return S_ISREG(estado.st_mode) ? ZV_OK : ZV_EPERM;
}

// Reads the file open in fd to its end into bytes, up to maximo bytes (more: ZV_EFBIG). 0 or the
// failure of the read.
int32_t le_descritor(int fd, std::string& bytes, size_t maximo) {
    bytes.clear();
    char bloco[8192];
    for (;;) {
        const ssize_t n = ZV_FileSyscalls()->read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return zv_failure_code(errno);
        if (n == 0) return ZV_OK;
        bytes.append(bloco, static_cast<size_t>(n));
        if (bytes.size() > maximo) return ZV_EFBIG;
    }
}

// Why the entry e (four fields) names something no save makes; "" when a save makes it: "F" a
// settings file of this root (an .ini or .cnf below config/), its staged copy beside it and
// the copy's link; "P" a certificate set's folder (config/<IF>/certificado[logon]), its swap name
// beside it and an inode number. The folder must be a real folder below config/ (reached from
// config, config/'s descriptor, without a link).
std::string motivo_entrada(int config, const std::string* e) {
    std::vector<std::string> nomes;
    Lugar lugar;
    const std::string fora = "entrada fora dos arquivos de configura\347\343o desta raiz: ";
    if (e[0] == "F") {
        if (!abaixo_de_config(e[2], nomes) || localiza(config, e[2], lugar) != ZV_OK)
            return fora + e[2];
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
        if (!abaixo_de_config(e[2], nomes) || nomes.size() != 2 ||
            localiza(config, e[2], lugar) != ZV_OK)
            return fora + e[2];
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
// every entry checked (motivo_entrada, its folders beneath config, config/'s descriptor).
// Nenhum when there is none; Recusado with falha naming the journal and the cause; Lido with
// campos.
Diario le_diario(const std::string& caminho, int config, std::vector<std::string>& campos,
                 TFalhaGravacao& falha) {
    campos.clear();
    const std::string recusado = kRecusado;
    // Opened beneath config/ (ZV_OpenBeneathAny): a mount point another account made at the
    // journal's name is refused as a link is, nothing on it asked, whether or not the system
    // has openat2. Where config/ could not be opened, by its path.
    constexpr int kAbertura = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    const int32_t aberto =
        config >= 0 ? ZV_OpenBeneathAny(config, nome_de(caminho), kAbertura, 0, &fd) : ZV_ENOSYS;
    if (aberto == ZV_ENOSYS) {
        fd = ZV_FileSyscalls()->open(caminho.c_str(), kAbertura, 0);
    } else if (aberto == ZV_EXDEV) {
        falha.Guarda(caminho, ZV_EPERM, recusado + "\351 um ponto de montagem");
        return Diario::Recusado;
    } else if (aberto != ZV_OK) {
        errno = aberto > 0 && aberto <= 122 ? aberto : EIO;  // the errno range's codes are errno's
    }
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
    } else if (const int32_t rc = le_descritor(fd, bytes, kMaximoDiario); rc == ZV_EFBIG) {
        motivo = "grande demais";
    } else if (rc != ZV_OK) {
        ::close(fd);
        falha.Guarda(caminho, rc);
        return Diario::Recusado;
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
        motivo = motivo_entrada(config, &campos[i]);
    if (!motivo.empty()) {
        campos.clear();
        falha.Guarda(caminho, ZV_EPERM, recusado + motivo);
        return Diario::Recusado;
    }
    return Diario::Lido;
}

// Makes a new staged copy's name ("~lk", 6 random characters, ".tmp") in the folder open in
// pasta, O_CREAT | O_EXCL | O_NOFOLLOW with 0600 in the call (nothing that stands under the name
// is opened, no link followed): *fd open for writing and nome its name, or the failure.
int32_t cria_temporario(int pasta, int& fd, std::string& nome) {
    nome = std::string(kPrefixo) + "XXXXXX.tmp";
    char* const fim = nome.data() + nome.size() - 4;
    fd = -1;
    for (int tentativa = 0; fd < 0 && tentativa < 1000; ++tentativa) {
        ZV_PathRandomName(fim - 6, fim);
        fd = ::openat(pasta, nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST && errno != EINTR) return zv_failure_code(errno);
    }
    return fd >= 0 ? ZV_OK : ZV_EEXIST;
}

// Writes the journal texto as linkset.transacao of config/ (open in config), wholly beneath that
// descriptor (ZV_FileReplaceAt: a new "~lk??????.tmp" 0600, flushed, renamed in, the folder
// flushed, the temporary removed on a failure; a link or mount under the name refused). 0 or the
// failure, the old name as it was.
int32_t grava_diario(int config, const std::string& texto) {
    if (config < 0) return ZV_EBADF;
    struct Conteudo {
        const std::string& texto;
        static int32_t enche(ZV_FILE* saida, void* contexto) {
            const std::string& t = static_cast<Conteudo*>(contexto)->texto;
            size_t gravados = 0;
            const int32_t rc = ZV_FileWrite(&saida, &gravados, t.data(), t.size());
            return rc != ZV_OK ? rc : gravados == t.size() ? ZV_OK : ZV_EIO;
        }
    } conteudo{texto};
    const ZV_FILE_FILLER enchedor{Conteudo::enche, nullptr, &conteudo};
    return ZV_FileReplaceAt(config, nome_de(diario()).c_str(), &enchedor, kPrefixo, 0600,
                            ZV_REPLACE_EXACT_MODE);
}

// Fills the file this process just made (open in *feito, closed here) with bytes, gives it the
// owner, group and mode of the file modelo of the folder open in pasta, looked at beneath it
// (for a missing modelo, modo_novo and its folder's owner and group), so that a save by root
// leaves every file to the user it was for, and puts it on the disk. 0 or the failing call's code.
// For a modelo that stands (antigo its status), a copy that could not take its mode (a writer
// outside the file's group, in a folder that does not give new names that group, gets the group's
// bits narrowed to others') is ZV_EPERM, with the cause in causa: put in, it would shut the
// group's readers out. Another group with the same mode takes nothing from anyone (its bits are no
// more than others have) and goes in.
int32_t preenche(ZV_FILE*& feito, int pasta, const std::string& modelo, uint32_t modo_novo,
                 const std::string& bytes, const struct stat* antigo, std::string& causa) {
    int32_t rc = ZV_DescriptorTakeOwnerAt(feito->handle, pasta, modelo.c_str(), modo_novo);
    struct stat feito_estado {};
    if (rc == ZV_OK && antigo != nullptr) {
        if (::fstat(feito->handle, &feito_estado) != 0) {
            rc = zv_failure_code(errno);
        } else if ((feito_estado.st_mode & 07777) != (antigo->st_mode & 07777)) {
            rc = ZV_EPERM;
            causa = "quem grava n\343o pode manter o grupo " + std::to_string(antigo->st_gid) +
                    " e o modo " + octal(antigo->st_mode) + " do arquivo (ficaria grupo " +
                    std::to_string(feito_estado.st_gid) + ", modo " + octal(feito_estado.st_mode) +
                    "); nada foi gravado: a pasta deve dar aos nomes novos o grupo do arquivo " +
                    "(bit set-group-ID) ou quem grava deve ser do grupo";
        }
    }
    size_t escritos = 0;
    if (rc == ZV_OK && !bytes.empty())
        rc = ZV_FileWriteObj(feito, &escritos, bytes.data(), bytes.size());
    if (rc == ZV_OK && escritos != bytes.size()) rc = ZV_EIO;
    if (rc == ZV_OK) rc = ZV_FileFlushObj(feito, ZV_FLUSH_LAYER | ZV_FLUSH_SYSTEM);
    const int32_t fechou = ZV_FileClose(&feito);
    return rc != ZV_OK ? rc : fechou;
}

// Makes reserva, the put-back of arquivo (a file that stands), both in the folder open in pasta:
// a hard link to it or, where the system refuses the link (fs.protected_hardlinks refuses a link
// to a file of another user that the caller may not write, such as one root left), a copy of its
// bytes with its owner, group and mode made new under that name. 0 or the failing call's code
// (nothing left under reserva).
int32_t faz_reserva(int pasta, const std::string& arquivo, const std::string& reserva) {
    if (::linkat(pasta, arquivo.c_str(), pasta, reserva.c_str(), 0) == 0) return ZV_OK;
    if (errno != EPERM) return zv_failure_code(errno);
    const ZV_FdHold origem(
        ::openat(pasta, arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (origem.get() < 0) return zv_failure_code(errno);
    std::string bytes;
    int32_t rc = confere_regular(pasta, arquivo);
    if (rc == ZV_OK) rc = le_descritor(origem.get(), bytes, kMaximoBytes);
    if (rc != ZV_OK) return rc;
    const ZV_FdHold copia(::openat(pasta, reserva.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copia.get() < 0) return zv_failure_code(errno);
    rc = ZV_DescriptorTakeOwnerOf(copia.get(), origem.get());
    for (size_t feito = 0; rc == ZV_OK && feito < bytes.size();) {
        const ssize_t n =
            ZV_FileSyscalls()->write(copia.get(), bytes.data() + feito, bytes.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) rc = n < 0 ? zv_failure_code(errno) : ZV_EIO;
        else feito += static_cast<size_t>(n);
    }
    if (rc == ZV_OK && ZV_FileSyscalls()->fsync(copia.get()) != 0) rc = zv_failure_code(errno);
    if (rc != ZV_OK) remove_em(pasta, reserva);
    return rc;
}

// The file number of the entry at caminho as it stands (a link's own), looked at beneath the
// root: 0 when nothing is there or a mount point is.
uint64_t inode(const std::string& caminho) {
    ZV_STAT estado{};
    return EstadoNaRaiz(caminho, &estado, ZV_STAT_INDEX) == ZV_OK ? estado.index : 0;
}


// An entry of a journal ("F": the staged copy, the file, the link to the file replaced; "P": the
// new set's folder, the set's folder, the new set's inode number) with the folder its names live
// in (the file's, or the set's parent: the copy, the link and the new set stand beside them).
struct Entrada {
    std::string tipo, novo, alvo, extra;  // the journal's fields
    std::string nome_novo, nome_alvo;     // their names in the folder
    Lugar lugar;                          // the folder of alvo
    int32_t aberta = ZV_OK;               // localiza's result for it
    bool conjunto() const { return tipo == "P"; }
    int pasta() const { return lugar.pasta.get(); }
    // A set's entry whose new set stands under the set's name: it went in.
    bool conjunto_trocado() const { return std::to_string(inode_em(pasta(), nome_alvo)) == extra; }
};

// The entries of campos, each with its folder reached beneath config.
std::vector<Entrada> entradas(int config, const std::vector<std::string>& campos) {
    std::vector<Entrada> lista;
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        Entrada e;
        e.tipo = campos[i];
        e.novo = campos[i + 1];
        e.alvo = campos[i + 2];
        e.extra = campos[i + 3];
        e.nome_novo = nome_de(e.novo);
        e.nome_alvo = nome_de(e.alvo);
        e.aberta = localiza(config, e.alvo, e.lugar);
        lista.push_back(std::move(e));
    }
    return lista;
}

// The check of each step of a recovery: a step that failed keeps its file and cause (the first
// one only) in falha and marks the recovery as not finished; an entry whose folder is not (or no
// longer) the real folder below config/ that it names is refused, naming the journal diario.
struct Conferencia {
    TFalhaGravacao& falha;
    const std::string& diario;
    bool ok = true;
    bool operator()(const std::string& arquivo, int32_t rc) {
        if (rc == ZV_OK) return true;
        falha.Guarda(arquivo, rc);
        ok = false;
        return false;
    }
    bool pasta(const Entrada& e) {
        if (e.aberta == ZV_OK) return true;
        recusa(e);
        return false;
    }
    void recusa(const Entrada& e) {
        falha.Guarda(diario, ZV_EPERM, kRecusado + causa_pasta(e.alvo));
        ok = false;
    }
    // Once the steps are done: every folder still stands where it was reached.
    bool ainda(int config, const std::vector<Entrada>& lista) {
        for (const Entrada& e : lista)
            if (e.aberta == ZV_OK && !no_lugar(config, e.lugar)) recusa(e);
        return ok;
    }
};

// Puts back every change of campos that went in: a file from its link (or, where none stood,
// removed), a set's folder exchanged back (or moved back to its own name); then removes what is
// left of the copies, the links and the new sets. Every step relative to the entry's folder
// reached beneath config. True once every file holds its old side and the rest is gone; else
// false with falha the first file that could not be put back (or name removed) and its cause, or
// the journal diario refused for a folder swapped, and nothing more removed: a later run takes up
// from there (a file put back has no copy and no link left, and is passed over).
bool desfaz(int config, const std::string& diario, const std::vector<std::string>& campos,
            TFalhaGravacao& falha) {
    const std::vector<Entrada> lista = entradas(config, campos);
    Conferencia confere{falha, diario};
    for (const Entrada& e : lista) {
        if (!confere.pasta(e)) continue;
        if (e.conjunto()) {
            if (!e.conjunto_trocado()) continue;
            if (!confere(e.alvo, move_pasta(e.pasta(), e.nome_alvo, e.nome_novo,
                                            existe_em(e.pasta(), e.nome_novo))))
                continue;
        } else {
            // Never renamed in: the file is the old one.
            if (existe_em(e.pasta(), e.nome_novo)) continue;
            if (!e.extra.empty()) {
                const std::string extra = nome_de(e.extra);
                if (!existe_em(e.pasta(), extra)) continue;  // put back already
                if (!confere(e.alvo, confere_regular(e.pasta(), extra))) continue;
                if (!confere(e.alvo, renomeia_em(e.pasta(), extra, e.nome_alvo, 0))) continue;
            } else if (!confere(e.alvo, remove_em(e.pasta(), e.nome_alvo))) {
                continue;
            }
        }
        confere(e.alvo, sincroniza_pasta(e.pasta()));
    }
    if (!confere.ok) return false;
    for (const Entrada& e : lista) {
        if (e.conjunto()) {
            confere(e.novo, remove_pasta_em(e.pasta(), e.nome_novo));
            continue;
        }
        confere(e.novo, remove_em(e.pasta(), e.nome_novo));
        if (!e.extra.empty()) confere(e.extra, remove_em(e.pasta(), nome_de(e.extra)));
    }
    return confere.ok && confere.ainda(config, lista);
}

// Puts in every change of campos that is not in yet, then removes the links and the old sets,
// each step relative to the entry's folder reached beneath config. True once every file holds
// its new side and the rest is gone; else false with falha the first file that could not be put
// in (or name removed) and its cause, or the journal diario refused for a folder swapped, the
// links and old sets kept.
bool refaz(int config, const std::string& diario, const std::vector<std::string>& campos,
           TFalhaGravacao& falha) {
    const std::vector<Entrada> lista = entradas(config, campos);
    Conferencia confere{falha, diario};
    for (const Entrada& e : lista) {
        if (!confere.pasta(e) || !existe_em(e.pasta(), e.nome_novo)) continue;
        int32_t rc = ZV_OK;
        if (e.conjunto()) {
            if (e.conjunto_trocado()) continue;
            rc = move_pasta(e.pasta(), e.nome_novo, e.nome_alvo, existe_em(e.pasta(), e.nome_alvo));
        } else {
            rc = confere_regular(e.pasta(), e.nome_novo);
            if (rc == ZV_OK) rc = renomeia_em(e.pasta(), e.nome_novo, e.nome_alvo, 0);
        }
        if (confere(e.alvo, rc)) confere(e.alvo, sincroniza_pasta(e.pasta()));
    }
    if (!confere.ok) return false;
    for (const Entrada& e : lista) {
        if (e.conjunto()) {
            confere(e.novo, remove_pasta_em(e.pasta(), e.nome_novo));  // the old set
            // An empty new set is no set.
            (void)ZV_FileSyscalls()->unlink_at(e.pasta(), e.nome_alvo.c_str(), AT_REMOVEDIR);
        } else if (!e.extra.empty()) {
            confere(e.extra, remove_em(e.pasta(), nome_de(e.extra)));
        }
    }
    return confere.ok && confere.ainda(config, lista);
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
        if (EstadoAbaixo(::dirfd(d), nome, &estado) == ZV_OK && !S_ISDIR(estado.st_mode))
            ::unlinkat(::dirfd(d), nome.c_str(), 0);
    }
    // A folder is entered beneath this one: a link or a mount point there is passed over.
    for (const std::string& nome : pastas) {
        int sub = -1;
        if (ZV_DirOpenBeneath(::dirfd(d), nome, &sub) == ZV_OK) remove_sobras(sub, profundidade - 1);
    }
    ::closedir(d);
}

// RecuperaTransacao with the lock held. Every folder is reached from config/'s descriptor.
bool recupera(TFalhaGravacao& falha) {
    ZV_FdHold config;
    const int32_t aberto = abre_config(config);
    for (const bool volta : {true, false}) {
        const std::string caminho = volta ? diario_volta() : diario();
        std::vector<std::string> campos;
        switch (le_diario(caminho, config.get(), campos, falha)) {
            case Diario::Nenhum:
                continue;
            case Diario::Recusado:
                return false;
            case Diario::Lido:
                break;
        }
        if (!(volta ? desfaz(config.get(), caminho, campos, falha)
                    : refaz(config.get(), caminho, campos, falha)))
            return false;
        // Beneath config/'s descriptor: a config/ swapped for a link meanwhile is not followed.
        const int32_t rc = aberto == ZV_OK ? remove_em(config.get(), nome_de(caminho)) : aberto;
        if (rc != ZV_OK) {
            falha.Guarda(caminho, rc);
            return false;
        }
        sincroniza_pasta(config.get());
    }
    if (aberto == ZV_OK) {
        const int copia = ::fcntl(config.get(), F_DUPFD_CLOEXEC, 0);
        if (copia >= 0) remove_sobras(copia, 3);
    }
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
    // Looked at beneath the root as its owner (no link followed, no mount crossed): a link or a
    // mount point there, or on the way, is there, and its reading below refuses it.
    struct stat estado {};
    const int32_t olhado = ZV_RootRun(DiretorioRaiz(), arquivo, false,
                                      [&](int topo, const std::string& relativo) {
                                          return ZV_StatBeneath(topo, relativo, &estado);
                                      });
    copia.Existia = olhado == ZV_OK || olhado == ZV_EXDEV || olhado == ZV_ELOOP;
    std::string bytes;
    int32_t rc = ZV_OK;
    if (copia.Existia && !le(arquivo, bytes, rc)) {
        RegistraFalha(arquivo, rc);
        return inalcancavel;
    }
    // The copy is made, filled and (on a failure) removed beneath the file's folder, reached from
    // the product root as its owner: a folder swapped for a link meanwhile is never followed.
    std::string causa;
    std::string nome_temporario;
    rc = ZV_RootRunInFolder(DiretorioRaiz(), arquivo, [&](int pasta, const std::string& nome) {
        int fd = -1;
        const int32_t feito = cria_temporario(pasta, fd, nome_temporario);
        if (feito != ZV_OK) return feito;
        ZV_FILE_ATTR atributos{};
        atributos.buffer_size = 4096;
        atributos.mode = ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR;
        ZV_FILE* temporario = nullptr;
        // The object owns fd from here (closed at once if this fails).
        int32_t r = ZV_FileOpenDescriptor(&temporario, fd, ZV_OPEN_WRITE, &atributos);
        if (r == ZV_OK)
            r = preenche(temporario, pasta, nome, modo_novo, bytes,
                         copia.Existia ? &estado : nullptr, causa);
        if (r != ZV_OK) remove_em(pasta, nome_temporario);
        return r;
    });
    if (rc != ZV_OK) {
        RegistraFalha(arquivo, rc, std::move(causa));
        return inalcancavel;
    }
    copia.Temporario = pasta_de(arquivo) + "/" + nome_temporario;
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
    // Each name removed relative to its folder reached beneath config/: never through a link.
    ZV_FdHold config;
    abre_config(config);
    Lugar lugar;
    for (const Copia& c : copias_) {
        if (localiza(config.get(), c.Arquivo, lugar) != ZV_OK) continue;
        remove_em(lugar.pasta.get(), nome_de(c.Temporario));
        if (!c.Reserva.empty()) remove_em(lugar.pasta.get(), nome_de(c.Reserva));
    }
    for (const Pasta& p : pastas_)
        if (localiza(config.get(), p.Destino, lugar) == ZV_OK)
            remove_pasta_em(lugar.pasta.get(), nome_de(p.Nova));
    copias_.clear();
    pastas_.clear();
}

bool TTransacaoArquivos::Confirma() {
    if (falha_.Codigo != ZV_OK) {
        Descarta();
        return false;
    }
    // Every file and set is reached from config/'s descriptor (or, for a comunic.cnf a caller
    // named outside it, from its folder), and renamed, linked and flushed relative to the folder
    // reached: a folder an owner swaps for a link meanwhile is refused, never followed.
    ZV_FdHold config;
    abre_config(config);
    // The changes, in the order they go in: the copies written (each with a link to the file it
    // replaces; a file that was missing and whose copy stayed empty is not made), then the sets'
    // folders. A copy is written as every write of the file was: its text replaces the file even
    // when it holds the same bytes.
    std::vector<std::string> campos;
    for (Copia& c : copias_) {
        Lugar lugar;
        if (const int32_t rc = localiza(config.get(), c.Arquivo, lugar); rc != ZV_OK) {
            RegistraFalha(c.Arquivo, ZV_EPERM, causa_pasta(c.Arquivo));
            break;
        }
        const int pasta = lugar.pasta.get();
        const bool existe_agora = existe_em(pasta, nome_de(c.Arquivo));
        if (!existe_agora) {
            struct stat estado {};
            if (EstadoAbaixo(pasta, nome_de(c.Temporario), &estado) != ZV_OK) {
                RegistraFalha(c.Arquivo, ZV_EIO);
                break;
            }
            if (estado.st_size == 0) continue;
        }
        if (existe_agora) {
            c.Reserva = c.Temporario + ".ant";
            if (const int32_t rc = faz_reserva(pasta, nome_de(c.Arquivo), nome_de(c.Reserva));
                rc != ZV_OK) {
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
        // Written beneath config/'s descriptor (its temporary, rename and removal on a failure
        // too): a config/ swapped for a link since it was opened is not followed.
        const std::string texto = monta_diario(campos);
        int32_t rc = grava_diario(config.get(), texto);
        if (rc != ZV_OK) {
            RegistraFalha(diario(), rc);
            Descarta();
            return false;
        }
        const std::vector<Entrada> lista = entradas(config.get(), campos);
        for (const Entrada& e : lista) {
            if (e.aberta != ZV_OK) {
                RegistraFalha(diario(), ZV_EPERM, kRecusado + causa_pasta(e.alvo));
                rc = ZV_EPERM;
                break;
            }
            rc = e.conjunto() ? move_pasta(e.pasta(), e.nome_novo, e.nome_alvo,
                                           existe_em(e.pasta(), e.nome_alvo))
                              : renomeia_em(e.pasta(), e.nome_novo, e.nome_alvo, 0);
            if (rc != ZV_OK) {
                RegistraFalha(e.alvo, rc);
                break;
            }
        }
        // Every folder still the one its names were renamed in.
        for (const Entrada& e : lista) {
            if (rc != ZV_OK) break;
            if (!no_lugar(config.get(), e.lugar)) {
                RegistraFalha(diario(), ZV_EPERM, kRecusado + causa_pasta(e.alvo));
                rc = ZV_EPERM;
            }
        }
        if (rc != ZV_OK) {
            // Put back: the journal turns into the one that says so before anything moves back.
            // A put-back that cannot finish keeps its journal: the next load tries again, and
            // no load reads the files before it has (RecuperaTransacao).
            const bool volta =
                renomeia_em(config.get(), nome_de(diario()), nome_de(diario_volta()), 0) == ZV_OK;
            if (volta) sincroniza_pasta(config.get());
            TFalhaGravacao volta_falha;
            if (desfaz(config.get(), volta ? diario_volta() : diario(), campos, volta_falha)) {
                remove_em(config.get(), nome_de(volta ? diario_volta() : diario()));
                sincroniza_pasta(config.get());
            }
            copias_.clear();
            pastas_.clear();
            return false;
        }
        // Every file holds the change: a journal whose leftovers cannot all go is kept for the
        // next load to finish.
        TFalhaGravacao sobras;
        for (const Entrada& e : lista) sincroniza_pasta(e.pasta());
        if (refaz(config.get(), diario(), campos, sobras)) {
            remove_em(config.get(), nome_de(diario()));
            sincroniza_pasta(config.get());
        }
    }
    // The copies that changed nothing.
    for (const Copia& c : copias_) {
        Lugar lugar;
        if (localiza(config.get(), c.Arquivo, lugar) == ZV_OK)
            remove_em(lugar.pasta.get(), nome_de(c.Temporario));
    }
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
