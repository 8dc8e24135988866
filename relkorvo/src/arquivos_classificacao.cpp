// The files of a classified listing (see arquivos_classificacao.h).
#include "relkorvo/arquivos_classificacao.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/errors.h"
#include "runtime/failure.h"

namespace {

int32_t falha(const char* chamada, int erro) {
    return zv_failure("relkorvo/classificacao", chamada, erro, __FILE__, __LINE__);
}

// Opens caminho by flags without following a link in its last place, as a stream of modo; a
// file the open creates gets mode 0600.
std::FILE* abre_sem_link(const std::string& caminho, int flags, const char* modo) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link; the 0600 mode
    // only matters when O_CREAT makes the file.
    const int fd = open(caminho.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* arquivo = fdopen(fd, modo);
    // If fdopen fails, the descriptor is closed here so it does not leak, and the caller gets
    // nullptr.
    if (arquivo == nullptr) close(fd);
    return arquivo;
}

}  // namespace

std::FILE* CriaArquivoPrivado(const std::string& caminho) {
    return abre_sem_link(caminho, O_WRONLY | O_CREAT | O_TRUNC, "wb");
}

std::FILE* LeArquivoPrivado(const std::string& caminho) {
    return abre_sem_link(caminho, O_RDONLY, "rb");
}

ArquivosClassificacao::~ArquivosClassificacao() {
    RemovePasta();
}

int32_t ArquivosClassificacao::CriaPasta(const std::string& base) {
    // Any earlier folder and its files are removed first, so the object holds at most one folder
    // at a time.
    RemovePasta();
    // Base "/tmp" and base "/tmp/" both give "/tmp/relkorvo-XXXXXX", and mkdtemp replaces the X's
    // in place.
    std::string modelo = base + (base.empty() || base.back() != '/' ? "/" : "") + "relkorvo-XXXXXX";
    if (mkdtemp(modelo.data()) == nullptr) return falha("mkdtemp", errno);
    struct stat estado {};
    // If the new folder cannot be examined, it is removed and the error is returned, so pasta_
    // never names a folder whose identity is unknown.
    if (lstat(modelo.c_str(), &estado) != 0) {
        const int erro = errno;
        rmdir(modelo.c_str());
        return falha("lstat", erro);
    }
    pasta_ = modelo;
    // The device and inode recorded here let RemovePasta delete entries only when the path still
    // leads to this same directory.
    pasta_dev_ = estado.st_dev;
    pasta_ino_ = estado.st_ino;
    return ZV_OK;
}

void ArquivosClassificacao::RemovePasta() {
    FechaTmp();
    if (pasta_.empty()) return;
    // If the path is now a link or another directory, nothing is deleted, but the names are still
    // cleared below.
    const int fd = open(pasta_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat estado {};
    if (fd >= 0 && fstat(fd, &estado) == 0 && estado.st_dev == pasta_dev_ &&
        estado.st_ino == pasta_ino_) {
        // The folder holds the listing's files alone (the sort writes its own elsewhere).
        const int lista = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DIR* entradas = lista >= 0 ? fdopendir(lista) : nullptr;
        if (entradas == nullptr && lista >= 0) close(lista);
        while (entradas != nullptr) {
            const dirent* entrada = readdir(entradas);
            if (entrada == nullptr) break;
            const std::string nome = entrada->d_name;
            // With flag 0, unlinkat removes only non-directory entries; a subfolder would remain
            // and make the rmdir below fail.
            if (nome != "." && nome != "..") unlinkat(fd, nome.c_str(), 0);
        }
        if (entradas != nullptr) closedir(entradas);
        rmdir(pasta_.c_str());
    }
    if (fd >= 0) close(fd);
    pasta_.clear();
    tmp_.clear();
    classificado_.clear();
}

void ArquivosClassificacao::Reinicia(std::string tmp, std::string classificado) {
    FechaTmp();
    // Reinicia clears any failure recorded by FechaTmp on the previous file, along with the
    // file-number table.
    falha_ = 0;
    arquivos_.clear();
    tmp_ = std::move(tmp);
    classificado_ = std::move(classificado);
}

void ArquivosClassificacao::RemoveArquivos() const {
    std::remove(tmp_.c_str());
    std::remove(classificado_.c_str());
}

bool ArquivosClassificacao::AbreTmp() {
    if (tmp_.empty()) return false;
    if (fp_tmp_ == nullptr) {
        fp_tmp_ = CriaArquivoPrivado(tmp_);
        // falha_ keeps only the first failure; later errors from opening, writing or closing do
        // not overwrite it.
        if (fp_tmp_ == nullptr && falha_ == ZV_OK) falha_ = falha("open", errno);
    }
    return fp_tmp_ != nullptr;
}

void ArquivosClassificacao::GravaTmp(const std::string& bytes) {
    if (fp_tmp_ == nullptr) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), fp_tmp_) != bytes.size() && falha_ == ZV_OK)
        falha_ = falha("fwrite", errno != 0 ? errno : EIO);
}

void ArquivosClassificacao::FechaTmp() {
    if (fp_tmp_ == nullptr) return;
    if (std::fclose(fp_tmp_) != 0 && falha_ == ZV_OK)
        falha_ = falha("fclose", errno != 0 ? errno : EIO);
    fp_tmp_ = nullptr;
}

size_t ArquivosClassificacao::NumeroDoArquivo(const std::string& caminho) {
    // The same path always gets the same number; new paths are appended, so "a", "b", "a" get 0,
    // 1, 0.
    const auto achado = std::find(arquivos_.begin(), arquivos_.end(), caminho);
    if (achado != arquivos_.end()) return static_cast<size_t>(achado - arquivos_.begin());
    arquivos_.push_back(caminho);
    return arquivos_.size() - 1;
}

const std::string* ArquivosClassificacao::ArquivoDoNumero(int32_t numero) const {
    // A negative or out-of-range number gives nullptr instead of an element.
    return numero >= 0 && static_cast<size_t>(numero) < arquivos_.size()
               ? &arquivos_[static_cast<size_t>(numero)]
               : nullptr;
}

int32_t ArquivosClassificacao::MarcaDoArquivo(const std::string& caminho) {
    // The mark repeats every 10000 files: file number 10003 gets mark 3, the same as file 3.
    return static_cast<int32_t>(NumeroDoArquivo(caminho) % 10000);
}

void ArquivosClassificacao::ZeraNaoLidos() {
    nao_lidos_ = 0;
    arquivos_nao_lidos_.clear();
    sem_abertura_.clear();
}

void ArquivosClassificacao::AnotaNaoLido(const std::string& arquivo, bool sem_abertura) {
    // The counter rises on every call, while each file name enters each list only once.
    ++nao_lidos_;
    if (std::find(arquivos_nao_lidos_.begin(), arquivos_nao_lidos_.end(), arquivo) ==
        arquivos_nao_lidos_.end())
        arquivos_nao_lidos_.push_back(arquivo);
    if (sem_abertura && !SemAbertura(arquivo)) sem_abertura_.push_back(arquivo);
}

bool ArquivosClassificacao::SemAbertura(const std::string& arquivo) const {
    return std::find(sem_abertura_.begin(), sem_abertura_.end(), arquivo) != sem_abertura_.end();
}

void ArquivosClassificacao::DefineQuebra(int32_t numero, std::string empresa) {
    const std::string* arquivo = ArquivoDoNumero(numero);
    numero_quebra_ = numero;
    // For an unknown number, the number is still kept but the file name is empty.
    arquivo_quebra_ = arquivo != nullptr ? *arquivo : std::string();
    empresa_quebra_ = std::move(empresa);
}

void ArquivosClassificacao::IniciaProgresso(int64_t tamanho_linha, int64_t tamanho_arquivo) {
    // The step is the percentage of the file taken by one line: a 100-byte line in a 10000-byte
    // file advances 1.0; for a size of zero or less, the step is 0.
    progresso_passo_ =
        tamanho_arquivo > 0 ? double(tamanho_linha) * 100.0 / double(tamanho_arquivo) : 0.0;
    progresso_total_ = 0;
}

int32_t ArquivosClassificacao::AvancaProgresso() {
    progresso_total_ += progresso_passo_;
    // The total is rounded to the nearest whole number and capped at 99, so 98.6 gives 99 and so
    // does 150.
    return std::min(99, static_cast<int32_t>(progresso_total_ + 0.5));
}
