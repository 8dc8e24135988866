// TRegrasWebServices (linkset/regras_web_services.h).
#include "linkset/regras_web_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/sha256.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/korvoini.h"
#include "linkset/log_comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "runtime/cp1252.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "runtime/fileutil.h"
#include "runtime/fsidentity.h"
#include "runtime/hexconv.h"
#include "runtime/path.h"
#include "runtime/scramblers.h"
#include "runtime/text.h"
#include "transport/wscerts.h"
#include "ui/dialogs.h"

namespace {

constexpr const char* kSecaoWeb = "WEBSERVICE";
constexpr const char* kSecaoProxy = "Proxy";
constexpr const char* kTituloCertificado = "Manuten\347\343o de Pend\352ncias";
constexpr const char* kTituloExclusao = "Excluir Certificado";

bool sufixo_valido(const std::string& sufixo) { return sufixo.empty() || sufixo == "logon"; }

// Why the file nome in the folder open at pasta (AT_FDCWD: a path) cannot go into a
// certificate list, as a box says it after the file's name; "" when it is a certificate
// (WS_CertCheck), read whole through the one descriptor it was opened at into *bytes (a link
// followed only with segue_atalho).
std::string recusa_certificado(int pasta, const std::string& nome, bool segue_atalho,
                               std::string* bytes) {
    const int32_t rc = ZV_FileReadAt(pasta, nome.c_str(), segue_atalho ? 1 : 0,
                                     WS_CERT_FILE_MAX, bytes);
    if (rc == ZV_EISDIR || rc == ZV_ENXIO || rc == ZV_ELOOP)
        return "n\343o \351 um arquivo comum";
    if (rc == ZV_EFBIG)
        return "tem mais de " + std::to_string(WS_CERT_FILE_MAX >> 20) + " MB";
    if (rc != ZV_OK) {
        char sistema[256];
        ZV_ErrorSystemText(static_cast<uint32_t>(rc), sistema, sizeof sistema);
        return "n\343o p\364de ser lido (" + std::string(sistema) + ")";
    }
    if (WS_CertCheck(bytes->data(), bytes->size()) != 0)
        return "n\343o \351 um certificado (PEM ou DER)";
    return "";
}

// The content of the regular file nome in the folder open at pasta (a link not followed) as
// the SHA-256 of its bytes; "" when it cannot be read as a certificate file (WS_CERT_FILE_MAX),
// which the list refuses to save anyway.
std::string conteudo(int pasta, const std::string& nome) {
    std::string bytes;
    if (ZV_FileReadAt(pasta, nome.c_str(), 0, WS_CERT_FILE_MAX, &bytes) != ZV_OK) return {};
    std::string digest(32, '\0');
    if (mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           reinterpret_cast<unsigned char*>(digest.data()), 0) != 0)
        return {};
    return digest;
}

// The path as it is on disk: each existing component found case-blind, the rest as given.
std::string no_disco(const std::string& caminho) { return CaminhoNoDisco(caminho); }

// The folder of a path (before its last "/").
std::string pasta_de(const std::string& caminho) {
    const size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? std::string(".") : caminho.substr(0, barra);
}

// The file name of a path (after its last "/" or "\").
std::string nome_arquivo(const std::string& caminho) {
    const size_t barra = caminho.find_last_of("/\\");
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

// Whether the path real (as it is on disk) lies below the product root (real_raiz, on disk).
bool abaixo_da_raiz(const std::string& real, const std::string& real_raiz) {
    return real.size() > real_raiz.size() + 1 && real.compare(0, real_raiz.size(), real_raiz) == 0 &&
           real[real_raiz.size()] == '/';
}

// Opens the folder at real (as it is on disk) inside the product root real_raiz (on disk): from
// the root's descriptor, one component at a time, no link followed and no mount point entered
// (ZV_DirOpenBeneath); with raiz_tambem, the product root itself too. ZV_EINVAL for a path that
// is not below the root; else as ZV_DirOpenBeneath.
int32_t abre_real_na_raiz(const std::string& real, const std::string& real_raiz, ZV_FdHold& pasta,
                          bool raiz_tambem) {
    if (raiz_tambem && real == real_raiz) return ZV_DirOpenStart(real_raiz.c_str(), pasta.put());
    if (!abaixo_da_raiz(real, real_raiz)) return ZV_EINVAL;
    ZV_FdHold topo;
    const int32_t rc = ZV_DirOpenStart(real_raiz.c_str(), topo.put());
    if (rc != ZV_OK) return rc;
    return ZV_DirOpenBeneath(topo.get(), std::string_view(real).substr(real_raiz.size() + 1),
                             pasta.put());
}

// The same for caminho and the product root as given (each found case-blind).
int32_t abre_na_raiz(const std::string& caminho, ZV_FdHold& pasta, bool raiz_tambem = false) {
    return abre_real_na_raiz(no_disco(caminho), no_disco(DiretorioRaiz()), pasta, raiz_tambem);
}

// What the kernel says now of the entry nome of the folder open at pasta (EstadoAbaixo: no link
// followed, a mount point answers ZV_EXDEV with nothing on it asked).
int32_t olha(int pasta, const std::string& nome, struct stat* estado) {
    return EstadoAbaixo(pasta, nome, estado);
}

// The entry at caminho below the product root (found case-blind), looked at beneath its folder
// as olha looks (a link described, a mount point ZV_EXDEV); ZV_EINVAL outside the root.
int32_t olha_na_raiz(const std::string& caminho, struct stat* estado) {
    const std::string real = no_disco(caminho);
    ZV_FdHold pai;
    const int32_t rc = abre_real_na_raiz(pasta_de(real), no_disco(DiretorioRaiz()), pai, true);
    return rc != ZV_OK ? rc : olha(pai.get(), nome_arquivo(real), estado);
}

bool existe_pasta(const std::string& caminho) {
    struct stat estado {};
    return olha_na_raiz(caminho, &estado) == ZV_OK && S_ISDIR(estado.st_mode);
}

// Makes the folder and its missing parents, each owner-only from the start. Below the product
// root each is made in its folder as opened from the root (mkdirat: a link or a mount point at
// a name is neither followed nor entered, and the folders below it are not made).
bool cria_pastas(const std::string& caminho) {
    const std::string raiz = no_disco(DiretorioRaiz());
    for (size_t fim = caminho.find('/', 1);; fim = caminho.find('/', fim + 1)) {
        const std::string parte = no_disco(caminho.substr(0, fim));
        ZV_FdHold pai;
        struct stat estado {};
        if (!abaixo_da_raiz(parte, raiz))
            mkdir(parte.c_str(), 0700);  // the root and the folders above it, trusted
        else if (abre_real_na_raiz(pasta_de(parte), raiz, pai, true) == ZV_OK &&
                 olha(pai.get(), nome_arquivo(parte), &estado) == ZV_ENOENT)
            mkdirat(pai.get(), nome_arquivo(parte).c_str(), 0700);
        if (fim == std::string::npos) break;
    }
    return existe_pasta(caminho);
}

// A folder of the user this thread acts as (the product root's owner when root runs: its
// file-system uid) that nobody else can write (the path found case-blind and looked at beneath
// its folder: a link not followed, a mount point no folder of ours).
bool pasta_nossa(const std::string& caminho) {
    struct stat estado {};
    return !caminho.empty() && olha_na_raiz(caminho, &estado) == ZV_OK && S_ISDIR(estado.st_mode) &&
           estado.st_uid == ZV_FsIdentityUid() && (estado.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The same for the folder open at fd.
bool pasta_nossa(int fd) {
    struct stat estado {};
    return fstat(fd, &estado) == 0 && S_ISDIR(estado.st_mode) &&
           estado.st_uid == ZV_FsIdentityUid() && (estado.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether this thread may enter and write the folder (found case-blind, opened from the product
// root: no link followed, no mount point entered), as the kernel checks it: root on its own tree
// may, the product root's owner (or root acting as it) where the folder's bits let it.
bool utilizavel(const std::string& pasta) {
    ZV_FdHold aberta;
    return abre_na_raiz(pasta, aberta) == ZV_OK &&
           faccessat(aberta.get(), ".", R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}

// The system's text for a failure code, for a line to the operator.
std::string texto_causa(int32_t codigo) {
    char texto[256];
    ZV_ErrorSystemText(static_cast<uint32_t>(codigo != ZV_OK ? codigo : ZV_EACCES), texto,
                       sizeof texto);
    return texto;
}

// n random letters and digits, as mkdtemp makes them; empty when no random bytes can be had.
std::string sorteio(size_t n) {
    static constexpr char kLetras[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string bytes(n, '\0');
    if (getrandom(bytes.data(), n, 0) != static_cast<ssize_t>(n)) return {};
    for (char& c : bytes) c = kLetras[static_cast<unsigned char>(c) % (sizeof kLetras - 1)];
    return bytes;
}

// Opens the folder nome of the folder open at pai as ZV_DirOpenBeneath opens a component (no
// link followed, no mount point crossed); -1 when it cannot.
int abre_pasta(int pai, const std::string& nome) {
    int fd = -1;
    return ZV_DirOpenBeneath(pai, nome, &fd) == ZV_OK ? fd : -1;
}

// The names of a folder's entries other than "." and "..", in the file system's order, read
// from its descriptor without looking at any entry; none when it cannot be read.
std::vector<std::string> nomes_da_pasta(int pasta) {
    std::vector<std::string> nomes;
    const int fd = fcntl(pasta, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nomes;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return nomes;
    }
    // The copy shares the descriptor's offset, which an earlier listing left at the end.
    rewinddir(dir);
    while (const dirent* e = readdir(dir)) {
        const std::string nome = e->d_name;
        if (nome != "." && nome != "..") nomes.push_back(nome);
    }
    closedir(dir);
    return nomes;
}

// The entries of a folder other than "." and "..", in the file system's order, with whether
// each is a regular file (looked at beneath the folder: a link is not followed, a mount point
// is no file); none when the folder is missing.
struct Entrada {
    std::string nome;
    bool arquivo;
};
std::vector<Entrada> entradas(int pasta) {
    std::vector<Entrada> lista;
    for (std::string& nome : nomes_da_pasta(pasta)) {
        struct stat estado {};
        const bool arquivo = olha(pasta, nome, &estado) == ZV_OK && S_ISREG(estado.st_mode);
        lista.push_back({std::move(nome), arquivo});
    }
    return lista;
}

// The same for the folder at pasta, reached from the product root (abre_na_raiz).
std::vector<Entrada> entradas(const std::string& pasta) {
    ZV_FdHold fd;
    if (abre_na_raiz(pasta, fd) != ZV_OK) return {};
    return entradas(fd.get());
}

// Removes every entry of the folder open at pasta (relative to that descriptor: whatever now
// lies under its old name is not touched), then the name nome in the folder open at pai, if it
// is an empty folder. The names of what went, one a line. listada (a test's seam) is called
// with caminho between the listing and the removals.
std::string remove_conjunto(int pai, const std::string& nome, int pasta,
                            void (*listada)(const std::string&) = nullptr,
                            const std::string& caminho = {}) {
    std::string nomes;
    const std::vector<Entrada> lista = entradas(pasta);
    if (listada != nullptr) listada(caminho);
    for (const Entrada& e : lista)
        if (unlinkat(pasta, e.nome.c_str(), 0) == 0) nomes += NomeSistemaParaExibir(e.nome) + "\n";
    unlinkat(pai, nome.c_str(), AT_REMOVEDIR);
    return nomes;
}

// Removes everything below the folder open at pasta, relative to each folder's descriptor (no
// link followed; a link is removed itself), folders up to niveis levels down.
void esvazia_arvore(int pasta, int niveis) {
    for (const Entrada& e : entradas(pasta)) {
        if (unlinkat(pasta, e.nome.c_str(), 0) == 0 || niveis <= 0) continue;
        const ZV_FdHold sub(abre_pasta(pasta, e.nome));
        if (sub.get() < 0) continue;
        esvazia_arvore(sub.get(), niveis - 1);
        unlinkat(pasta, e.nome.c_str(), AT_REMOVEDIR);
    }
}

// How deep a window folder goes: <IF>/certificado<suffix>/<file>.
constexpr int kNiveisJanela = 2;

// Makes, in the folder open at pai, a new owner-only folder "<alvo>.novo.XXXXXX" (6 random
// letters and digits, as mkdtemp makes them) for the set that replaces alvo, opens it in novo
// and gives it the owner, group and mode of the set it replaces (a new set: the owner and group
// of the folder that holds it, 0700), so that the files copied there take that owner too. 0 or
// the failing call's code (nothing left).
int32_t cria_conjunto_novo(int pai, const std::string& alvo, std::string& nome, ZV_FdHold& novo) {
    // A mount point another user made at the set's name is neither replaced nor looked across
    // (its owner is not asked of it): the set is refused as it stands.
    struct stat antigo {};
    const int32_t olhado = olha(pai, alvo, &antigo);
    if (olhado != ZV_OK && olhado != ZV_ENOENT) return olhado;
    int32_t rc = ZV_EEXIST;
    for (int tentativa = 0; tentativa < 100 && rc == ZV_EEXIST; ++tentativa) {
        const std::string letras = sorteio(6);
        if (letras.empty()) return ZV_EIO;
        nome = alvo + ".novo." + letras;
        rc = mkdirat(pai, nome.c_str(), 0700) == 0 ? ZV_OK : ZV_ErrorFromErrno(errno);
    }
    if (rc != ZV_OK) return rc;
    rc = ZV_DirOpenBeneath(pai, nome, novo.put());
    if (rc != ZV_OK) {
        unlinkat(pai, nome.c_str(), AT_REMOVEDIR);
        return rc;
    }
    const mode_t modo = olhado == ZV_OK && S_ISDIR(antigo.st_mode) ? antigo.st_mode & 07777 : 0700;
    rc = ZV_DescriptorTakeOwner(
        novo.get(), ("/proc/self/fd/" + std::to_string(pai) + "/" + alvo).c_str(), modo);
    if (rc != ZV_OK) remove_conjunto(pai, nome, novo.get());
    return rc;
}

// How many regular files the folder holds.
int arquivos_regulares(const std::string& pasta) {
    const std::vector<Entrada> lista = entradas(pasta);
    return static_cast<int>(std::count_if(lista.begin(), lista.end(),
                                          [](const Entrada& e) { return e.arquivo; }));
}

// The module INI of the IF.
TKorvoIni modulo(const std::string& nome_if) {
    return TKorvoIni(DiretorioRaiz(), "", nome_if + "\\Comunic");
}

// The path of the module INI of the IF as TKorvoIni resolves it; empty when it cannot.
std::string caminho_modulo(const std::string& nome_if) {
    std::string caminho, secao;
    return modulo(nome_if).ResolveArquivo(nome_if + "\\Comunic", "", kSecaoWeb, caminho, secao)
               ? caminho
               : std::string();
}

constexpr size_t kLetrasJanela = 12;

// Whether nome is a window folder's name: the prefix and kLetrasJanela letters and digits.
bool nome_de_janela(const std::string& nome) {
    const std::string prefixo = TJanelaWeb::kPrefixo;
    return nome.size() == prefixo.size() + kLetrasJanela && nome.compare(0, prefixo.size(), prefixo) == 0 &&
           std::all_of(nome.begin() + static_cast<ptrdiff_t>(prefixo.size()), nome.end(),
                       [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Whether the name nome in the folder open at pai (looked at beneath it) is the folder open
// at fd.
bool mesma_pasta(int pai, const std::string& nome, int fd) {
    struct stat pelo_nome {}, aberta {};
    return olha(pai, nome, &pelo_nome) == ZV_OK && fstat(fd, &aberta) == 0 &&
           pelo_nome.st_dev == aberta.st_dev && pelo_nome.st_ino == aberta.st_ino;
}

// Whether the key chave of [WEBSERVICE] in lido turns a set's use on, as the transaction
// module reads it (an integer other than 0).
bool em_uso(const TIniLido& lido, const std::string& chave) {
    const auto i = lido.find({"webservice", chave});
    if (i == lido.end() || i->second.Valor.empty()) return false;
    // Read as the module's INI reader reads a number: the first 19 bytes, whole and decimal.
    const std::string& valor = i->second.Valor;
    int32_t numero = 0;
    return ZV_StrToLong(&numero, valor.data(), std::min<size_t>(valor.size(), 19), 10) == ZV_OK &&
           numero != 0;
}

}  // namespace

// ---- The window's working folder -------------------------------------------------------------

std::string TJanelaWeb::Pasta(int32_t& causa) {
    causa = ZV_OK;
    if (fd_ >= 0) return raiz_ + "/tmp/" + nome_;
    const TComoDonoDaRaiz como_dono;
    const std::string raiz = DiretorioRaiz();
    ZV_FdHold tmp;
    // A tmp that cannot be made is said by the cause its opening meets.
    cria_pastas(raiz + "/tmp");
    causa = abre_na_raiz(raiz + "/tmp", tmp);
    if (causa != ZV_OK) return {};
    // A window that ended without removing its folder holds its lock no more: its folder goes.
    // Only names of this pattern, only folders of ours, and only once their lock is ours. The
    // folder is shared: the names are read without looking at any entry, and a name of the
    // pattern is opened only beneath tmp/ (ZV_OpenBeneathAny: a link or another user's mount
    // there is passed over, nothing on the mount asked, whether or not the system has openat2).
    for (const std::string& nome : nomes_da_pasta(tmp.get())) {
        if (!nome_de_janela(nome)) continue;
        ZV_FdHold morta;
        const int32_t aberta =
            ZV_OpenBeneathAny(tmp.get(), nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, morta.put());
        if (aberta != ZV_OK || !pasta_nossa(morta.get()) || flock(morta.get(), LOCK_EX | LOCK_NB) != 0 ||
            !mesma_pasta(tmp.get(), nome, morta.get()))
            continue;
        esvazia_arvore(morta.get(), kNiveisJanela);
        unlinkat(tmp.get(), nome.c_str(), AT_REMOVEDIR);
    }
    // A new name, locked before it is used: a sweep that took its lock first (and may have
    // removed it) makes this one try another name.
    causa = ZV_EEXIST;
    for (int tentativa = 0; tentativa < 100 && fd_ < 0; ++tentativa) {
        const std::string letras = sorteio(kLetrasJanela);
        if (letras.empty()) {
            causa = ZV_EIO;
            break;
        }
        const std::string nome = kPrefixo + letras;
        if (mkdirat(tmp.get(), nome.c_str(), 0700) != 0) {
            causa = ZV_ErrorFromErrno(errno);
            if (causa == ZV_EEXIST) continue;
            break;
        }
        const int fd = abre_pasta(tmp.get(), nome);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && mesma_pasta(tmp.get(), nome, fd) &&
            pasta_nossa(fd)) {
            fd_ = fd;
            nome_ = nome;
            raiz_ = raiz;
        } else if (fd >= 0) {
            close(fd);
        }
    }
    if (fd_ < 0) return {};
    causa = ZV_OK;
    return raiz_ + "/tmp/" + nome_;
}

TJanelaWeb::~TJanelaWeb() {
    if (fd_ < 0) return;
    {
        const ZV_FsIdentityScope como_dono(raiz_.c_str());
        esvazia_arvore(fd_, kNiveisJanela);
        ZV_FdHold topo, tmp;
        if (ZV_DirOpenStart(raiz_.c_str(), topo.put()) == ZV_OK &&
            ZV_DirOpenBeneath(topo.get(), "tmp", tmp.put()) == ZV_OK && mesma_pasta(tmp.get(), nome_, fd_))
            unlinkat(tmp.get(), nome_.c_str(), AT_REMOVEDIR);
    }
    close(fd_);
}

// ---- Names, folders, encoding ---------------------------------------------------------------

std::string TRegrasWebServices::NomeIF(const TComunicacao& modelo, int codigo_if) {
    // The name becomes a folder name: NomeIFAparado refuses one that could leave its folder.
    return Apara(modelo.NomeIFAparado(codigo_if));
}

TAjustesWeb TRegrasWebServices::Ajustes(const TComunicacao& modelo) {
    TAjustesWeb a;
    a.RotuloUrl = modelo.LabelUrl.empty() ? "URL:" : modelo.LabelUrl;
    a.RotuloUrlLogon = modelo.LabelUrlLogon.empty() ? "URL Logon:" : modelo.LabelUrlLogon;
    a.UrlsLogon = modelo.MostraUrlsLogon != 0;
    a.Secundario = modelo.MostraSecundario == 1;
    a.Certificado = modelo.QtdCertificados > 0;
    a.CertificadoLogon = modelo.QtdCertificados >= 2;
    return a;
}

std::string TRegrasWebServices::PastaCertificados(const std::string& sufixo) const {
    return DiretorioRaiz() + "/config/" + nome_ + "/certificado" + sufixo;
}

std::string TRegrasWebServices::PastaTrabalho(const std::string& sufixo) const {
    int32_t causa = ZV_OK;
    const std::string janela = janela_ != nullptr ? janela_->Pasta(causa) : std::string();
    return janela.empty() ? std::string() : janela + "/" + nome_ + "/certificado" + sufixo;
}

TJanelaWeb::TLista* TRegrasWebServices::Lista(const std::string& sufixo) const {
    if (janela_ == nullptr) return nullptr;
    const auto i = janela_->Listas.find(nome_ + "/certificado" + sufixo);
    return i == janela_->Listas.end() ? nullptr : &i->second;
}

std::string TRegrasWebServices::conv_binario_zonado(const std::string& texto) {
    std::string hex(texto.size() * 2 + 1, '\0');
    ExpandeHexa(hex.data(), texto.data(), static_cast<uint32_t>(texto.size()));
    hex.resize(texto.size() * 2);
    return hex;
}

std::string TRegrasWebServices::conv_zonado_binario(const std::string& texto) {
    // Hand-edited files may hold an odd last digit: it stands for no whole byte and is ignored.
    const size_t digitos = texto.size() & ~static_cast<size_t>(1);
    std::string bytes(digitos / 2, '\0');
    if (digitos == 0) return bytes;
    if (ZV_HexToBin(bytes.data(), bytes.size(), texto.data(), digitos, 0, 0) != 0) return {};
    return bytes;
}

void TRegrasWebServices::Codifica(std::string& texto) {
    EmbaralhaTexto(texto.data(), static_cast<uint32_t>(texto.size()));
}

void TRegrasWebServices::Decodifica(std::string& texto) {
    DesembaralhaTexto(texto.data(), static_cast<uint32_t>(texto.size()));
}

void (*TRegrasWebServices::AntesDeRemoverConjunto)(const std::string& conjunto) = nullptr;

void TRegrasWebServices::Registra(const std::string& texto) const {
    if (gravando_) {
        adiados_.push_back(texto);
        return;
    }
    if (log_ != nullptr) log_->RegistraAlteracao(texto);
}

// ---- Loading --------------------------------------------------------------------------------

TPaginaWeb TRegrasWebServices::Carrega() {
    TPaginaWeb pagina;
    if (nome_.empty()) return pagina;
    // The load and the migration below are the product root's owner's file work when root
    // runs them: a folder the owner could not read is not read for it.
    const TComoDonoDaRaiz como_dono;
    TKorvoIni ini = modulo(nome_);
    auto url = [&](const char* chave) {
        std::string valor = conv_zonado_binario(ini.LeTexto(kSecaoWeb, chave, ""));
        Decodifica(valor);
        return valor;
    };
    pagina.Url = url("URL");
    pagina.UrlLogon = url("URLLOGON");
    pagina.UrlSecundario = url("URLSECUNDARIO");
    pagina.UrlLogonSecundario = url("URLLOGONSECUNDARIO");

    // The older form kept one certificate folder under "Certificado": its files become both
    // saved sets, once. A value that does not decode names no folder: the saved sets are left
    // alone.
    std::string antigo = conv_zonado_binario(ini.LeTexto(kSecaoWeb, "Certificado", ""));
    Decodifica(antigo);
    // The folder is taken only inside the product root, walked from the root's descriptor
    // without following a link: a folder named elsewhere (the INI is the service's to write)
    // is refused and said, and stays unmigrated until the INI is mended.
    ZV_FdHold pasta_antiga;
    const bool migra = ini.LeInteiro(kSecaoWeb, "versaoconfigurador", 0) == 0 && !antigo.empty();
    const int32_t aberta = migra ? abre_na_raiz(antigo, pasta_antiga) : ZV_OK;
    if (migra && aberta != ZV_OK) {
        DialogosLinkset().Mensagem(
            nome_,
            "A pasta de certificados " + antigo + " indicada em " +
                no_disco(DiretorioRaiz() + "/config/" + nome_ + "/comunic.ini") +
                " n\343o foi copiada: s\363 uma pasta dentro de " + DiretorioRaiz() +
                ", sem atalhos, \351 aceita (" + texto_causa(aberta) + ").",
            IconeDialogo::Erro, BOTAO_OK);
    } else if (migra) {
        for (const std::string sufixo : {"", "logon"}) {
            SubstituiConjunto(pasta_antiga.get(), PastaCertificados(sufixo), sufixo, false);
            ini.GravaInteiro(kSecaoWeb, "certificadohabilitado" + sufixo, 1);
        }
        // Marked done only once both flags are stored; a failure is said, and the next load
        // tries again.
        if (ini.FalhaGravacao().Codigo == ZV_OK) ini.GravaTexto(kSecaoWeb, "versaoconfigurador", "1");
        if (ini.FalhaGravacao().Codigo != ZV_OK) MostraFalhaGravacao(ini.FalhaGravacao());
    }

    pagina.Certificado = ini.LeInteiro(kSecaoWeb, "certificadohabilitado", 0) != 0;
    pagina.CertificadoLogon = ini.LeInteiro(kSecaoWeb, "certificadohabilitadologon", 0) != 0;

    const std::string endereco = ini.LeTexto(kSecaoProxy, "Endereco", "");
    std::string resto = endereco;
    for (std::string& parte : pagina.ProxyIP) {
        const size_t ponto = resto.find('.');
        parte = resto.substr(0, ponto);
        resto = ponto == std::string::npos ? std::string() : resto.substr(ponto + 1);
    }
    pagina.Proxy = !endereco.empty();
    pagina.ProxyPorta = ini.LeTexto(kSecaoProxy, "Porta", "");
    // What this window's next save merges against.
    if (janela_ != nullptr) janela_->IniLido = LeIniInteiro(caminho_modulo(nome_));
    return pagina;
}

bool TRegrasWebServices::MesclaModulo(std::optional<TIniLido>& gravado) {
    const std::string arquivo = caminho_modulo(nome_);
    const std::string copia = TTransacaoArquivos::ParaLer(arquivo);
    // Not written in this change, or never read by this window (its writes stand as they are).
    if (janela_ == nullptr || !janela_->IniLido.has_value() || arquivo.empty() || copia == arquivo)
        return true;
    std::vector<std::string> conflitos;
    int32_t falha = ZV_OK;
    TIniLido novo;
    if (MesclaIni(arquivo, copia, *janela_->IniLido, conflitos, falha, &novo)) {
        gravado = std::move(novo);
        return true;
    }
    if (conflitos.empty()) {
        TTransacaoArquivos::RegistraFalhaAtual(arquivo, falha);
    } else if (TTransacaoArquivos* transacao = TTransacaoArquivos::Atual()) {
        transacao->RegistraFalha(arquivo, kFalhaMudouDesde, TextoMudadoDesde(conflitos));
        mudou_desde_ = true;
    }
    return false;
}

// ---- Saving and deleting --------------------------------------------------------------------

TRegrasWebServices::Gravacao TRegrasWebServices::Salva(const TPaginaWeb& p, int rede,
                                                       int codigo_if) {
    Dialogs& dialogos = DialogosLinkset();
    // A URL holds no blank, however it came into its field.
    const bool url_aceita = TRegrasComunicacao::TextoAceito(TipoCampoComunicacao::URL,
                                                            p.Url + p.UrlSecundario + p.UrlLogon +
                                                                p.UrlLogonSecundario);
    if ((Apara(p.Url).empty() && Apara(p.UrlLogon).empty()) || !url_aceita) {
        dialogos.Mensagem(nome_, "Digite uma URL v\341lida!", IconeDialogo::Erro, BOTAO_OK);
        return Gravacao::UrlRecusada;
    }
    if (nome_.empty()) {
        dialogos.Bipe();
        dialogos.MostraErro(Msg(8), sem_nome_.empty() ? Msg(689) : sem_nome_);
        return Gravacao::SemNomeIF;
    }
    // The proxy is checked before anything is written.
    std::string endereco_proxy;
    if (p.Proxy) {
        int preenchidas = 0;
        for (const std::string& parte : p.ProxyIP)
            if (!parte.empty()) ++preenchidas;
        const std::string endereco =
            p.ProxyIP[0] + "." + p.ProxyIP[1] + "." + p.ProxyIP[2] + "." + p.ProxyIP[3];
        if ((preenchidas != 0 && preenchidas != 4) ||
            (preenchidas == 4 && !ValidaEnderecoIP(endereco))) {
            dialogos.Mensagem(nome_, "Digite um Endereco Proxy v\341lido!", IconeDialogo::Erro,
                              BOTAO_OK);
            return Gravacao::ProxyRecusado;
        }
        if (preenchidas == 4 && !p.ProxyPorta.empty() &&
            !TRegrasComunicacao::PortaValida(p.ProxyPorta)) {
            dialogos.Mensagem(nome_, Msg(120), IconeDialogo::Erro, BOTAO_OK);
            return Gravacao::PortaProxyRecusada;
        }
        if (preenchidas == 4) endereco_proxy = endereco;
    }

    // The certificate lists take certificates only: a file of a list to be saved that is none
    // refuses the save, before anything is written.
    if (!CertificadosAceitos(p)) return Gravacao::Falhou;

    // The change-log entry describes the page as the operator left it; it is recorded once the
    // save went through.
    const std::string entrada = TLogComunicacao::TextoWeb(nome_, "INCLUSAO", p);
    {
        // Made as the product root's owner when root runs the save, as the change below is.
        const TComoDonoDaRaiz como_dono;
        cria_pastas(DiretorioRaiz() + "/config/" + nome_);
    }

    // The module INI, the certificate sets and the IF's records in comunic.cnf are one change: a
    // write refused anywhere (a read-only folder, a text the INI writer refuses, a certificate
    // that cannot be copied) leaves every file and set as it was; the box names the file and the
    // cause, and the change log gets nothing. The working copies are emptied only once the
    // change is in, so a save refused can be tried again.
    std::optional<TIniLido> modulo_gravado;
    mudou_desde_ = false;
    const bool gravou = GravaJunto([&] {
        TKorvoIni ini = modulo(nome_);
        const auto ok = [&ini] { return ini.FalhaGravacao().Codigo == ZV_OK; };
        if (!endereco_proxy.empty()) {
            ini.GravaTexto(kSecaoProxy, "Endereco", endereco_proxy);
            ini.GravaTexto(kSecaoProxy, "Porta", p.ProxyPorta);
        } else {
            ini.ApagaSecao(kSecaoProxy);
        }
        for (auto [chave, valor] :
             {std::pair{"URL", p.Url}, std::pair{"URLSECUNDARIO", p.UrlSecundario},
              std::pair{"URLLOGON", p.UrlLogon}, std::pair{"URLLOGONSECUNDARIO", p.UrlLogonSecundario}}) {
            Codifica(valor);
            ini.GravaTexto(kSecaoWeb, chave, conv_binario_zonado(valor));
        }
        if (!ok()) return false;

        // A shown list whose working copy is no folder of ours (it could not be prepared, and
        // the operator was told) shows nothing that may be saved: its saved set and its setting
        // stay as they were. The logon list not shown follows the main one.
        const bool principal_pronta = !p.CertificadoVisivel || ListaProntaParaGravar("");
        const bool logon_pronta = p.CertificadoLogonVisivel ? ListaProntaParaGravar("logon")
                                                            : principal_pronta;

        // Without the main list shown its saved set goes, its list shows nothing, and neither
        // set is in use.
        int arquivos = p.ArquivosCertificado;
        if (!p.CertificadoVisivel) {
            ini.ApagaChave(kSecaoWeb, "certificadohabilitado");
            ini.ApagaChave(kSecaoWeb, "Certificado");
            if (!ok()) return false;
            ExcluiCertificados("");
            arquivos = 0;
        }
        // Whether this window changed the list or its tick since it read them, taken before the
        // save empties the window's record.
        const bool mexeu_principal = MexeuNaLista("", p.Certificado);
        const bool mexeu_logon =
            p.CertificadoLogonVisivel ? MexeuNaLista("logon", p.CertificadoLogon) : mexeu_principal;
        if (principal_pronta && !SalvaCertificados("", p.CertificadoLogonVisivel, arquivos))
            return false;
        // The use of each set follows the set as this save leaves it (another window's files
        // count), never the window's own list alone.
        bool principal = false;
        if (p.CertificadoVisivel && principal_pronta &&
            !GravaUsoCertificados(ini, "", p.Certificado, mexeu_principal, principal))
            return false;
        if (!ok()) return false;

        if (logon_pronta) {
            // The logon list not shown: the logon set copies the main set just saved, as the
            // main list now shows it, and is in use as the main one is.
            if (!SalvaCertificados("logon", p.CertificadoLogonVisivel,
                                   p.CertificadoLogonVisivel
                                       ? p.ArquivosCertificadoLogon
                                       : arquivos_regulares(TTransacaoArquivos::PastaParaLer(
                                             PastaCertificados("")))))
                return false;
            bool logon = false;
            if (!p.CertificadoVisivel)
                ini.ApagaChave(kSecaoWeb, "certificadohabilitadologon");
            else if (!GravaUsoCertificados(
                         ini, "logon", p.CertificadoLogonVisivel ? p.CertificadoLogon : principal,
                         mexeu_logon, logon))
                return false;
            if (!ok()) return false;
        }

        ini.GravaTexto(kSecaoWeb, "versaoconfigurador", "1");
        if (!ok()) return false;
        // What only another window changed in the module INI since this page read it stays; a
        // key both changed, differently, refuses the save by name.
        if (!MesclaModulo(modulo_gravado)) return false;
        // The IF's records in comunic.cnf; a refused comunic.cnf (or one without room for
        // them) is said like the rest.
        const TFalhaGravacao cnf = AtualizaIFNaRaiz(DiretorioRaiz(), rede, codigo_if, 0);
        TTransacaoArquivos::RegistraFalhaAtual(cnf.Arquivo, cnf.Codigo);
        return cnf.Codigo == ZV_OK;
    });
    if (!gravou) return mudou_desde_ ? Gravacao::MudouDesde : Gravacao::Falhou;
    // The next save takes its changes from what this one wrote.
    if (modulo_gravado.has_value()) janela_->IniLido = std::move(modulo_gravado);
    Registra(entrada);
    return Gravacao::Gravada;
}

bool TRegrasWebServices::MexeuNaLista(const std::string& sufixo, bool marcado) const {
    const TJanelaWeb::TLista* lista = Lista(sufixo);
    // Without a record of its own the window's working copy replaces the set whole.
    if (lista == nullptr || !lista->Incluidos.empty() || !lista->Excluidos.empty()) return true;
    const std::string chave = "certificadohabilitado" + sufixo;
    return janela_ == nullptr || !janela_->IniLido.has_value() ||
           marcado != em_uso(*janela_->IniLido, chave);
}

bool TRegrasWebServices::GravaUsoCertificados(TKorvoIni& ini, const std::string& sufixo,
                                              bool marcado, bool mexeu, bool& em_uso_agora) {
    const std::string chave = "certificadohabilitado" + sufixo;
    const std::string arquivo = caminho_modulo(nome_);
    // Under the change's lock the file is as this change's copy of it was made.
    const bool agora = em_uso(LeIniInteiro(arquivo), chave);
    const bool visto = janela_ != nullptr && janela_->IniLido.has_value()
                           ? em_uso(*janela_->IniLido, chave)
                           : agora;
    const bool com_arquivos =
        arquivos_regulares(TTransacaoArquivos::PastaParaLer(PastaCertificados(sufixo))) > 0;
    // Another save changed the setting since this window read it: a window that touched neither
    // the list nor its tick leaves that save's setting as it is.
    const bool outro_mudou = agora != visto;
    em_uso_agora = outro_mudou && !mexeu ? agora : marcado && com_arquivos;
    if (outro_mudou && em_uso_agora != agora) {
        // This save would undo what that save made: refused like a key both changed.
        const std::string uso =
            sufixo.empty() ? "o uso dos certificados" : "o uso dos certificados " + sufixo;
        if (TTransacaoArquivos* transacao = TTransacaoArquivos::Atual())
            transacao->RegistraFalha(
                arquivo, kFalhaMudouDesde,
                TextoMudadoDesde({uso + " (a chave " + chave + " da se\347\343o [webservice])"}));
        mudou_desde_ = true;
        return false;
    }
    if (em_uso_agora)
        ini.GravaInteiro(kSecaoWeb, chave, 1);
    else
        ini.ApagaChave(kSecaoWeb, chave);
    return true;
}

bool TRegrasWebServices::GravaJunto(const std::function<bool()>& muda) {
    adiados_.clear();
    reiniciar_.clear();
    gravando_ = true;
    TFalhaGravacao falha;
    const bool gravou = GravaTudoOuNada(falha, muda);
    gravando_ = false;
    if (gravou) {
        for (const std::string& texto : adiados_) Registra(texto);
        for (const std::string& sufixo : reiniciar_) ResetaListaCertificados(sufixo);
    } else if (falha.Codigo != ZV_OK) {
        MostraFalhaGravacao(falha);
    }
    adiados_.clear();
    reiniciar_.clear();
    return gravou;
}

bool TRegrasWebServices::Exclui(bool logon_visivel, const std::function<bool()>& tambem) {
    if (nome_.empty()) return true;
    return GravaJunto([&] {
        TKorvoIni ini = modulo(nome_);
        ini.ApagaSecao(kSecaoProxy);
        ini.ApagaSecao(kSecaoWeb);
        if (ini.FalhaGravacao().Codigo != ZV_OK) return false;
        Registra(TLogComunicacao::TextoWeb(nome_, "EXCLUSAO", TPaginaWeb{}));
        ExcluiCertificados("");
        if (logon_visivel) ExcluiCertificados("logon");
        return !tambem || tambem();
    }) && (janela_ == nullptr || (janela_->IniLido = LeIniInteiro(caminho_modulo(nome_)), true));
}

// ---- Certificate lists ----------------------------------------------------------------------

std::vector<std::string> TRegrasWebServices::ListaCertificados(const std::string& sufixo) {
    std::vector<std::string> arquivos;
    if (!sufixo_valido(sufixo) || nome_.empty()) return arquivos;
    const TComoDonoDaRaiz como_dono;
    if (!PreparaTrabalho(sufixo)) return arquivos;
    for (const Entrada& e : entradas(PastaTrabalho(sufixo)))
        if (e.arquivo) arquivos.push_back(e.nome);
    return arquivos;
}

bool TRegrasWebServices::IncluiCertificados(const std::string& sufixo) {
    if (!sufixo_valido(sufixo) || nome_.empty()) return false;
    Dialogs& dialogos = DialogosLinkset();
    std::vector<std::string> escolhidos;
    if (!dialogos.EscolheArquivos("", ".", Msg(701) + " (*)", &escolhidos)) return false;
    // Each chosen file is read with the rights of the operator who chose it, before the owner's
    // scope, through the descriptor it was opened at; only a certificate goes on, and any other
    // gets a box naming it.
    struct Escolhido {
        std::string caminho;  // as chosen
        std::string nome;     // in the list
        std::string bytes;
    };
    std::vector<Escolhido> certificados;
    for (const std::string& arquivo : escolhidos) {
        // The chooser's path is the file system's: its name follows the last '/'. A name the
        // list's folder cannot hold as one entry ('\', which the path layer reads as a
        // separator, or a control character) is refused with the box, never cut to its tail.
        const size_t barra = arquivo.rfind('/');
        const std::string nome = barra == std::string::npos ? arquivo : arquivo.substr(barra + 1);
        std::string bytes;
        const std::string recusa = !NomeDePastaSeguro(nome)
                                       ? "o nome tem uma barra invertida ou um caractere de "
                                         "controle, que a lista n\343o aceita"
                                       : recusa_certificado(AT_FDCWD, arquivo, true, &bytes);
        if (!recusa.empty()) {
            // The path is the file system's; the box shows it as the chooser did.
            dialogos.Mensagem(nome_,
                              "O arquivo " + NomeSistemaParaCaixa(arquivo) +
                                  " n\343o foi inclu\355do: " + recusa + ".",
                              IconeDialogo::Erro, BOTAO_OK);
            continue;
        }
        certificados.push_back({arquivo, nome, std::move(bytes)});
    }
    // What is made in the product root is its owner's.
    const TComoDonoDaRaiz como_dono;
    if (!PreparaTrabalho(sufixo)) return false;
    ZV_FdHold trabalho;
    if (abre_na_raiz(PastaTrabalho(sufixo), trabalho) != ZV_OK) return false;
    for (const auto& [caminho, nome, bytes] : certificados) {
        struct stat estado {};
        if (olha(trabalho.get(), nome, &estado) == ZV_OK) {
            const std::string pergunta = "Certificado " + sufixo + " " +
                                         NomeSistemaParaCaixa(nome) +
                                         " j\341 existe, deseja substitu\355-lo?";
            if (!dialogos.Pergunta(kTituloCertificado, pergunta)) continue;
        }
        // A file the operator picks is kept private in the working copy. It takes the name only
        // once written whole and flushed: a copy that fails (a full disk or quota at a write,
        // the flush or the close) leaves nothing of it, the file it would replace stays, and
        // the box names the chosen file and the cause.
        if (GravaArquivoEntre(trabalho.get(), nome, bytes, 0600)) {
            AnotaInclusao(sufixo, nome);
            continue;
        }
        const int32_t causa = ZV_ErrorFromErrno(errno);
        dialogos.Mensagem(nome_,
                          "O arquivo " + NomeSistemaParaCaixa(caminho) +
                              " n\343o foi inclu\355do: n\343o p\364de ser copiado para a lista (" +
                              texto_causa(causa) + ").",
                          IconeDialogo::Erro, BOTAO_OK);
    }
    return !escolhidos.empty();
}

bool TRegrasWebServices::ExcluiCertificado(const std::string& sufixo, const std::string& arquivo) {
    // The name comes from the list of the working copy: one entry of that folder, nothing else.
    if (!sufixo_valido(sufixo) || nome_.empty() || !NomeDePastaSeguro(arquivo)) return false;
    const std::string pergunta =
        "Deseja excluir o certificado " + NomeSistemaParaCaixa(arquivo) + "?";
    if (!DialogosLinkset().Pergunta(kTituloExclusao, pergunta))
        return false;
    const TComoDonoDaRaiz como_dono;
    ZV_FdHold trabalho;
    if (abre_na_raiz(PastaTrabalho(sufixo), trabalho) != ZV_OK || !pasta_nossa(trabalho.get()))
        return false;
    if (unlinkat(trabalho.get(), arquivo.c_str(), 0) != 0) return false;
    // Removed by this window: what it picked itself goes from its picks; a file of the saved set
    // it copied goes from the set at its save.
    if (TJanelaWeb::TLista* lista = Lista(sufixo)) {
        lista->Incluidos.erase(arquivo);
        if (lista->Base.contains(arquivo)) lista->Excluidos.insert(arquivo);
    }
    return true;
}

void TRegrasWebServices::AnotaInclusao(const std::string& sufixo, const std::string& arquivo) {
    if (TJanelaWeb::TLista* lista = Lista(sufixo)) {
        lista->Incluidos.insert(arquivo);
        lista->Excluidos.erase(arquivo);
    }
}

bool TRegrasWebServices::SalvaCertificados(const std::string& sufixo, bool logon_visivel,
                                           int arquivos) {
    if (!sufixo_valido(sufixo) || nome_.empty()) return true;
    // The logon set copied from the main one copies the main set this save stages.
    const std::string origem = sufixo == "logon" && !logon_visivel
                                   ? TTransacaoArquivos::PastaParaLer(PastaCertificados(""))
                                   : PastaTrabalho(sufixo);
    const std::string destino = PastaCertificados(sufixo);
    // Read from the folders as opened from the product root; a working copy is taken only from
    // a folder of our own.
    const bool trabalho = origem == PastaTrabalho(sufixo);
    const TJanelaWeb::TLista* lista = trabalho ? Lista(sufixo) : nullptr;
    ZV_FdHold de;
    const bool nossa = abre_na_raiz(origem, de) == ZV_OK && (!trabalho || pasta_nossa(de.get()));
    std::vector<Fonte> fontes;
    ZV_FdHold atual;
    if (nossa && lista != nullptr) {
        // The set as it stands now (as this change staged it), less what this window removed
        // and what it picked anew, with what it picked: another window's saved files stay.
        std::set<std::string> agora;
        if (abre_na_raiz(TTransacaoArquivos::PastaParaLer(destino), atual) == ZV_OK)
            for (const Entrada& e : entradas(atual.get())) {
                if (!e.arquivo) continue;
                agora.insert(e.nome);
                if (!lista->Excluidos.contains(e.nome) && !lista->Incluidos.contains(e.nome))
                    fontes.push_back({atual.get(), e.nome});
            }
        // Each removal and pick applies only to the file the window saw: a file another save
        // changed since refuses this one, unless both made the same change.
        std::vector<std::string> mudados;
        std::set<std::string> tocados = lista->Excluidos;
        tocados.insert(lista->Incluidos.begin(), lista->Incluidos.end());
        for (const std::string& nome : tocados) {
            const bool existe = agora.contains(nome);
            const std::string atual_conteudo = existe ? conteudo(atual.get(), nome) : std::string();
            const auto vista = lista->Base.find(nome);
            const bool igual_ao_visto = vista == lista->Base.end()
                                            ? !existe
                                            : existe && atual_conteudo == vista->second;
            if (igual_ao_visto) continue;
            const bool mesma_mudanca = lista->Incluidos.contains(nome)
                                           ? existe && atual_conteudo == conteudo(de.get(), nome)
                                           : !existe;
            if (!mesma_mudanca) mudados.push_back("o certificado " + NomeSistemaParaCaixa(nome));
        }
        if (!mudados.empty()) {
            if (TTransacaoArquivos* transacao = TTransacaoArquivos::Atual())
                transacao->RegistraFalha(no_disco(destino), kFalhaMudouDesde,
                                         TextoMudadoDesde(mudados));
            mudou_desde_ = true;
            return false;
        }
        for (const Entrada& e : entradas(de.get()))
            if (e.arquivo && lista->Incluidos.contains(e.nome)) fontes.push_back({de.get(), e.nome});
    } else if (nossa) {
        for (const Entrada& e : entradas(de.get()))
            if (e.arquivo) fontes.push_back({de.get(), e.nome});
    }
    if ((lista == nullptr && arquivos <= 0) || (nossa && fontes.empty())) {
        LimpaDiretorioCertificado(destino, false, sufixo);
        Registra("N\343o existem certificados " + sufixo + ".");
    } else if (!nossa || !SubstituiConjunto(fontes, destino, sufixo, true)) {
        Registra("Falha ao gravar a lista de certificados " + sufixo +
                 "; a lista anterior foi mantida.");
    }
    ResetaListaCertificados(sufixo);
    return true;
}

void TRegrasWebServices::ExcluiCertificados(const std::string& sufixo) {
    if (!sufixo_valido(sufixo) || nome_.empty()) return;
    const TComoDonoDaRaiz como_dono;
    LimpaDiretorioCertificado(PastaCertificados(sufixo), true, sufixo);
    ResetaListaCertificados(sufixo);
}

void TRegrasWebServices::ResetaListaCertificados(const std::string& sufixo) {
    // Only a working copy this window prepared, in its own folder.
    if (!sufixo_valido(sufixo) || nome_.empty() || Lista(sufixo) == nullptr) return;
    if (gravando_) {
        reiniciar_.push_back(sufixo);
        return;
    }
    const TComoDonoDaRaiz como_dono;
    if (pasta_nossa(PastaTrabalho(sufixo)))
        LimpaDiretorioCertificado(PastaTrabalho(sufixo), false, sufixo);
    janela_->Listas.erase(nome_ + "/certificado" + sufixo);
}

bool TRegrasWebServices::CertificadosAceitos(const TPaginaWeb& p) {
    const TComoDonoDaRaiz como_dono;
    const std::pair<const char*, bool> listas[] = {
        {"", p.CertificadoVisivel && p.ArquivosCertificado > 0},
        {"logon", p.CertificadoLogonVisivel && p.ArquivosCertificadoLogon > 0}};
    for (const auto& [sufixo, salva] : listas) {
        ZV_FdHold trabalho;
        // A working copy that cannot be opened is said by ListaProntaParaGravar.
        if (!salva || abre_na_raiz(PastaTrabalho(sufixo), trabalho) != ZV_OK) continue;
        for (const Entrada& e : entradas(trabalho.get())) {
            if (!e.arquivo) continue;
            std::string bytes;
            const std::string recusa = recusa_certificado(trabalho.get(), e.nome, false, &bytes);
            if (recusa.empty()) continue;
            DialogosLinkset().Mensagem(
                nome_,
                "As configura\347\365es n\343o foram gravadas: o arquivo " + e.nome +
                    " da lista de certificados" +
                    (*sufixo != '\0' ? " " + std::string(sufixo) : "") + " " + recusa +
                    "; exclua-o da lista.",
                IconeDialogo::Erro, BOTAO_OK);
            return false;
        }
    }
    return true;
}

bool TRegrasWebServices::ListaProntaParaGravar(const std::string& sufixo) {
    if (pasta_nossa(PastaTrabalho(sufixo))) return true;
    DialogosLinkset().Mensagem(nome_,
                               "A lista de certificados " + sufixo +
                                   " n\343o foi gravada: sua c\363pia de trabalho n\343o p\364de "
                                   "ser preparada; a lista gravada e sua configura\347\343o foram "
                                   "mantidas.",
                               IconeDialogo::Erro, BOTAO_OK);
    Registra("Falha ao gravar a lista de certificados " + sufixo +
             "; a lista anterior foi mantida.");
    return false;
}

bool TRegrasWebServices::PreparaTrabalho(const std::string& sufixo) {
    // The window's own folder first: nobody else makes or uses a name in it.
    int32_t causa = ZV_OK;
    const std::string janela = janela_ != nullptr ? janela_->Pasta(causa) : std::string();
    bool pronta = !janela.empty();
    std::string falhou = DiretorioRaiz() + "/tmp";
    if (janela_ == nullptr) causa = ZV_EINVAL;
    for (const std::string& pasta : {janela + "/" + nome_, PastaTrabalho(sufixo)}) {
        if (!pronta) break;
        falhou = pasta;
        int32_t rc = ZV_DirEnsureOwn(pasta.c_str(), 0700);
        // A folder of root's that this process may not enter and write (a root run's working
        // copy) is no working copy of its own: it is set aside as another user's would be.
        const bool de_root_fechada = rc == ZV_OK && !utilizavel(pasta);
        if (rc == ZV_OK && !de_root_fechada) continue;
        if (de_root_fechada) rc = ZV_EACCES;
        causa = rc;
        pronta = rc == ZV_EACCES || rc == ZV_ENOTDIR;
        // Another user's folder, a link or a file under the name (or under a spelling the
        // case-blind look-up takes for it), or root's closed folder: set aside, never used. A
        // folder of ours takes the name in one step, so one made again after each move does not
        // keep it.
        const std::string achada = no_disco(pasta);
        char lado[4096];
        char quem[128];
        uint32_t dono = 0;
        if (pronta && (nome_arquivo(achada) != nome_arquivo(pasta) || de_root_fechada)) {
            struct stat estado {};
            dono = olha_na_raiz(achada, &estado) == ZV_OK ? estado.st_uid : 0;
            causa = ZV_PathSetAside(achada.c_str(), lado, sizeof lado);
            pronta = causa == ZV_OK;
            if (pronta)
                Registra("A pasta " + NomeSistemaParaExibir(achada) + " era de outro usu\341rio (" +
                         ZV_PathOwnerText(dono, quem, sizeof quem) + "); posta de lado em " +
                         NomeSistemaParaExibir(lado) + ".");
        }
        if (!pronta) break;
        rc = ZV_DirPlaceOwn(pasta.c_str(), 0700, lado, sizeof lado, &dono);
        // One of ours came under the name meanwhile: it is checked as any other.
        if (rc == ZV_EEXIST) rc = ZV_DirEnsureOwn(pasta.c_str(), 0700);
        if (rc == ZV_OK && !utilizavel(pasta)) rc = ZV_EACCES;
        causa = rc;
        pronta = rc == ZV_OK;
        if (pronta && lado[0] != '\0')
            Registra("A pasta " + NomeSistemaParaExibir(pasta) + " era de outro usu\341rio (" +
                     ZV_PathOwnerText(dono, quem, sizeof quem) + "); posta de lado em " +
                     NomeSistemaParaExibir(lado) + ".");
    }
    std::string nao_copiado;
    if (pronta && Lista(sufixo) == nullptr) {
        // The window's first use of the list copies the saved set as it is now: what this
        // window's save later adds and removes is counted from it. A file that cannot be copied
        // whole (a full disk or quota) leaves no working copy: a list that lacks it must not
        // pass for the saved one, nor be saved in its place; the next use tries again.
        causa = CopiaDiretorio(PastaCertificados(sufixo), PastaTrabalho(sufixo), sufixo, false,
                               &nao_copiado);
        pronta = causa == ZV_OK;
        if (!pronta) LimpaDiretorioCertificado(PastaTrabalho(sufixo), false, sufixo);
    }
    if (pronta && Lista(sufixo) == nullptr) {
        TJanelaWeb::TLista& lista = janela_->Listas[nome_ + "/certificado" + sufixo];
        // Each file with the content the window sees: its later removal or replacement is of
        // that content only.
        ZV_FdHold copia;
        if (abre_na_raiz(PastaTrabalho(sufixo), copia) == ZV_OK)
            for (const Entrada& e : entradas(copia.get()))
                if (e.arquivo) lista.Base.emplace(e.nome, conteudo(copia.get(), e.nome));
    }
    if (!pronta) {
        // Said at once: a list shown empty for this reason must not pass for an empty list.
        // Each path as the file system has it.
        const std::string onde = !nao_copiado.empty() ? nao_copiado : no_disco(falhou);
        DialogosLinkset().Mensagem(
            nome_,
            "N\343o foi poss\355vel preparar a c\363pia de trabalho dos "
            "certificados " +
                sufixo + " em " +
                NomeSistemaParaCaixa(no_disco(janela.empty() ? falhou : PastaTrabalho(sufixo))) +
                " (" + NomeSistemaParaCaixa(onde) + ": " + texto_causa(causa) +
                "); a lista gravada e sua configura\347\343o ser\343o mantidas.",
            IconeDialogo::Erro, BOTAO_OK);
    }
    return pronta;
}

bool TRegrasWebServices::SubstituiConjunto(int origem, const std::string& destino,
                                           const std::string& sufixo, bool registra) {
    std::vector<Fonte> fontes;
    for (const Entrada& e : entradas(origem))
        if (e.arquivo) fontes.push_back({origem, e.nome});
    return SubstituiConjunto(fontes, destino, sufixo, registra);
}

bool TRegrasWebServices::SubstituiConjunto(const std::vector<Fonte>& fontes,
                                           const std::string& destino, const std::string& sufixo,
                                           bool registra) {
    if (!cria_pastas(pasta_de(destino))) return false;
    const std::string alvo = no_disco(destino);
    TTransacaoArquivos* transacao = TTransacaoArquivos::Atual();
    // Everything below happens in the folder that holds the set, as opened from the product
    // root: what is made, exchanged and removed is there, whatever is swapped under its path.
    ZV_FdHold pai;
    std::string novo_nome;
    ZV_FdHold novo;
    int32_t rc = abre_na_raiz(pasta_de(alvo), pai);
    if (rc == ZV_OK) rc = cria_conjunto_novo(pai.get(), nome_arquivo(alvo), novo_nome, novo);
    if (rc != ZV_OK) {
        TTransacaoArquivos::RegistraFalhaAtual(alvo, rc);
        return false;
    }
    const std::string novo_caminho = pasta_de(alvo) + "/" + novo_nome;
    std::string nomes;
    bool ok = true;
    for (const Fonte& f : fontes) {
        errno = 0;
        // Each certificate keeps its mode (a 0644 one stays 0644) in the set's 0700 folder.
        ok = CopiaArquivoEntre(f.Pasta, f.Nome, novo.get(), f.Nome, 0777);
        if (!ok) {
            // A file refused as no regular file of ours sets no cause of its own.
            TTransacaoArquivos::RegistraFalhaAtual(alvo + "/" + f.Nome, errno != 0 ? errno : ZV_EACCES);
            break;
        }
        // The change log is a Windows-1252 file: each name goes there as the file system has
        // it, converted, a character the code page lacks written as '?' (as every box shows it).
        nomes += NomeSistemaParaExibir(f.Nome) + "\n";
    }
    // The new set whole on the disk, then in place in one step: the old one goes only after.
    ok = ok && fsync(novo.get()) == 0;
    if (ok && transacao != nullptr) {
        // Put in place with the rest of the change.
        transacao->SubstituiPasta(alvo, novo_caminho);
        if (registra) Registra("Lista de certificados " + sufixo + " foi atualizada:\n" + nomes);
        return true;
    }
    if (!ok) {
        remove_conjunto(pai.get(), novo_nome, novo.get());
        return false;
    }
    // The old set is opened before the exchange: it is what is removed afterwards, by its
    // descriptor, whatever comes under the new set's name meanwhile.
    const std::string nome_alvo = nome_arquivo(alvo);
    const ZV_FdHold antigo(abre_pasta(pai.get(), nome_alvo));
    struct stat estado {};
    const bool havia = olha(pai.get(), nome_alvo, &estado) == ZV_OK;
    ok = renameat2(pai.get(), novo_nome.c_str(), pai.get(), nome_alvo.c_str(),
                   havia ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0;
    if (ok) fsync(pai.get());
    if (!ok)
        remove_conjunto(pai.get(), novo_nome, novo.get());
    else if (antigo.get() >= 0)
        remove_conjunto(pai.get(), novo_nome, antigo.get(), AntesDeRemoverConjunto, novo_caminho);
    else if (havia)
        unlinkat(pai.get(), novo_nome.c_str(), 0);  // no folder stood there: the entry itself
    if (ok && registra) Registra("Lista de certificados " + sufixo + " foi atualizada:\n" + nomes);
    return ok;
}

void TRegrasWebServices::LimpaDiretorioCertificado(const std::string& pasta, bool registra,
                                                   const std::string& sufixo) {
    if (!sufixo_valido(sufixo)) return;
    const std::string real = no_disco(pasta);
    ZV_FdHold pai;
    ZV_FdHold conjunto;
    if (abre_real_na_raiz(pasta_de(real), no_disco(DiretorioRaiz()), pai, false) != ZV_OK) return;
    const std::string nome = nome_arquivo(real);
    const int32_t aberta = ZV_DirOpenBeneath(pai.get(), nome, conjunto.put());
    std::string nomes;
    if (TTransacaoArquivos* transacao = TTransacaoArquivos::Atual()) {
        // A saved set emptied with the rest of the change: an empty set takes its place.
        if (aberta == ZV_OK) {
            std::string novo_nome;
            ZV_FdHold novo;
            if (const int32_t rc = cria_conjunto_novo(pai.get(), nome, novo_nome, novo); rc != ZV_OK) {
                TTransacaoArquivos::RegistraFalhaAtual(real, rc);
                return;
            }
            transacao->SubstituiPasta(real, pasta_de(real) + "/" + novo_nome);
            for (const Entrada& e : entradas(conjunto.get()))
                nomes += NomeSistemaParaExibir(e.nome) + "\n";
        }
        if (registra) Registra("Todos os certificados " + sufixo + " foram exclu\355dos:\n" + nomes);
        return;
    }
    if (aberta == ZV_OK) nomes = remove_conjunto(pai.get(), nome, conjunto.get());
    if (registra) Registra("Todos os certificados " + sufixo + " foram exclu\355dos:\n" + nomes);
}

int32_t TRegrasWebServices::CopiaDiretorio(const std::string& origem, const std::string& destino,
                                           const std::string& sufixo, bool registra,
                                           std::string* falhou) {
    if (!sufixo_valido(sufixo)) return ZV_EINVAL;
    cria_pastas(destino);
    ZV_FdHold de;
    ZV_FdHold para;
    // An origem that cannot be opened from the root (missing, a link, a mount point) gives
    // nothing to copy.
    if (abre_na_raiz(origem, de) != ZV_OK) return ZV_OK;
    if (const int32_t rc = abre_na_raiz(destino, para); rc != ZV_OK) {
        if (falhou != nullptr) *falhou = no_disco(destino);
        return rc;
    }
    std::string nomes;
    for (const Entrada& e : entradas(de.get())) {
        if (!e.arquivo) continue;
        if (!CopiaArquivoEntre(de.get(), e.nome, para.get(), e.nome, 0777)) {
            const int32_t causa = errno != 0 ? ZV_ErrorFromErrno(errno) : ZV_EIO;
            if (falhou != nullptr) *falhou = no_disco(origem) + "/" + e.nome;
            return causa;
        }
        nomes += NomeSistemaParaExibir(e.nome) + "\n";
    }
    if (registra) Registra("Lista de certificados " + sufixo + " foi atualizada:\n" + nomes);
    return ZV_OK;
}
