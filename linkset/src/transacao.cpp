// TTransacaoArquivos (linkset/transacao.h).
#include "linkset/transacao.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linkset/servicos.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/path.h"

namespace {

thread_local TTransacaoArquivos* g_atual = nullptr;

// Settings files are small; a larger one is refused rather than copied.
constexpr uint32_t kMaximoBytes = 64u << 20;
constexpr const char* kCabecalhoDiario = "KORVO-TRANSACAO-1";

std::string diario() { return DiretorioRaiz() + "/config/linkset.transacao"; }
std::string diario_volta() { return diario() + ".volta"; }

// The path as its name is on the disk (each existing component found case-blind, as every open
// finds it), so that the copy replaces the very file the readers open.
std::string no_disco(const std::string& caminho) { return CaminhoNoDisco(caminho); }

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

// A journal: its header line, then per change four fields each ended by a NUL: "F", the staged
// copy, the file and the link to the file replaced ("" when none stood there); or "P", the new
// set's folder, the folder it replaces and the new set's inode number.
std::string monta_diario(const std::vector<std::string>& campos) {
    std::string texto = std::string(kCabecalhoDiario) + "\n";
    for (const std::string& campo : campos) texto.append(campo).push_back('\0');
    return texto;
}

bool le_diario(const std::string& caminho, std::vector<std::string>& campos) {
    std::string bytes;
    int32_t rc = ZV_OK;
    if (!le(caminho, bytes, rc)) return false;
    const std::string cabecalho = std::string(kCabecalhoDiario) + "\n";
    if (bytes.rfind(cabecalho, 0) != 0) return false;
    campos.clear();
    for (size_t p = cabecalho.size(); p < bytes.size();) {
        const size_t fim = bytes.find('\0', p);
        if (fim == std::string::npos) return false;
        campos.push_back(bytes.substr(p, fim - p));
        p = fim + 1;
    }
    return campos.size() % 4 == 0;
}

void sincroniza(const std::string& caminho) { ZV_FileSyncFolder(caminho.c_str()); }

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
    if (errno != EPERM) return errno;
    struct stat estado {};
    if (::stat(arquivo.c_str(), &estado) != 0) return errno;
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
    return rc == 0 ? ZV_OK : errno;
}

// Removes a set's folder: its entries, then itself.
void remove_pasta(const std::string& pasta) {
    if (DIR* d = opendir(pasta.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string nome = e->d_name;
            if (nome != "." && nome != "..") ZV_PathUnlink((pasta + "/" + nome).c_str());
        }
        closedir(d);
    }
    rmdir(pasta.c_str());
}

// The set's folder novo (inode no) stands under destino: the change of that entry went in.
bool pasta_trocada(const std::string& destino, const std::string& no) {
    return std::to_string(inode(destino)) == no;
}

// Puts back every change of campos that went in: a file from its link (or, where none stood,
// removed), a set's folder exchanged back (or moved back to its own name); then removes what is
// left of the copies, the links and the new sets.
void desfaz(const std::vector<std::string>& campos) {
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        const std::string& novo = campos[i + 1];
        const std::string& alvo = campos[i + 2];
        const std::string& extra = campos[i + 3];
        if (campos[i] == "P") {
            if (!pasta_trocada(alvo, extra)) continue;
            move_pasta(alvo, novo, existe(novo));
        } else {
            if (existe(novo)) continue;  // never renamed in: the file is the old one
            if (!extra.empty())
                ZV_PathRename(extra.c_str(), alvo.c_str(), ZV_RENAME_REPLACE);
            else
                ZV_PathUnlink(alvo.c_str());
        }
        sincroniza(alvo);
    }
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        if (campos[i] == "P") {
            remove_pasta(campos[i + 1]);
            continue;
        }
        ZV_PathUnlink(campos[i + 1].c_str());
        if (!campos[i + 3].empty()) ZV_PathUnlink(campos[i + 3].c_str());
    }
}

// Puts in every change of campos that is not in yet, then removes the links and the old sets.
void refaz(const std::vector<std::string>& campos) {
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        const std::string& novo = campos[i + 1];
        const std::string& alvo = campos[i + 2];
        if (campos[i] == "P") {
            if (pasta_trocada(alvo, campos[i + 3]) || !existe(novo)) continue;
            if (move_pasta(novo, alvo, existe(alvo)) == ZV_OK) sincroniza(alvo);
            continue;
        }
        if (!existe(novo)) continue;
        if (ZV_PathRename(novo.c_str(), alvo.c_str(), ZV_RENAME_REPLACE) == ZV_OK) sincroniza(alvo);
    }
    for (size_t i = 0; i + 3 < campos.size(); i += 4) {
        if (campos[i] == "P") {
            remove_pasta(campos[i + 1]);  // the old set, exchanged out
            rmdir(campos[i + 2].c_str());  // an empty new set is no set
        } else if (!campos[i + 3].empty())
            ZV_PathUnlink(campos[i + 3].c_str());
    }
}

}  // namespace

void RecuperaTransacao() {
    std::vector<std::string> campos;
    if (existe(diario_volta())) {
        if (le_diario(diario_volta(), campos)) desfaz(campos);
        ZV_PathUnlink(diario_volta().c_str());
        sincroniza(diario_volta());
    }
    if (existe(diario())) {
        if (le_diario(diario(), campos)) refaz(campos);
        ZV_PathUnlink(diario().c_str());
        sincroniza(diario());
    }
}

TTransacaoArquivos::TTransacaoArquivos() {
    RecuperaTransacao();
    anterior_ = g_atual;
    g_atual = this;
}

TTransacaoArquivos::~TTransacaoArquivos() {
    if (!confirmada_) Descarta();
    g_atual = anterior_;
}

bool TTransacaoArquivos::Aberta() { return g_atual != nullptr; }

void TTransacaoArquivos::RegistraFalha(const std::string& arquivo, int32_t codigo) {
    falha_.Guarda(arquivo, codigo);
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
    const Copia* c = g_atual->Acha(no_disco(arquivo));
    return c != nullptr ? c->Temporario : arquivo;
}

std::string TTransacaoArquivos::Prepara(const std::string& nome, uint32_t modo_novo) {
    const std::string arquivo = no_disco(nome);
    if (const Copia* c = Acha(arquivo)) return c->Temporario;
    // A path under a name no folder has: every write there fails, every read finds nothing.
    const std::string inalcancavel = arquivo + ".sem-copia/x";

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
                           nullptr, arquivo.c_str(), "~lk", 6, ".tmp");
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
    pastas_.push_back({no_disco(destino), novo, std::to_string(inode(novo))});
}

TTransacaoArquivos* TTransacaoArquivos::Atual() { return g_atual; }

std::string TTransacaoArquivos::PastaParaLer(const std::string& destino) {
    if (g_atual == nullptr) return destino;
    const std::string real = no_disco(destino);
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
                                                "~lk", 0600);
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
            const bool volta =
                ZV_PathRename(diario().c_str(), diario_volta().c_str(), ZV_RENAME_REPLACE) == ZV_OK;
            if (volta) sincroniza(diario_volta());
            desfaz(campos);
            ZV_PathUnlink((volta ? diario_volta() : diario()).c_str());
            sincroniza(diario());
            copias_.clear();
            pastas_.clear();
            return false;
        }
        for (size_t i = 0; i + 3 < campos.size(); i += 4) sincroniza(campos[i + 2]);
        refaz(campos);
        ZV_PathUnlink(diario().c_str());
        sincroniza(diario());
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
