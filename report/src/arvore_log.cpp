// The switch's journal tree as the report program reads it (see arvore_log.h).
#include "report/arvore_log.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "runtime/file.h"
#include "runtime/fsidentity.h"
#include "ui/mascaras.h"

namespace {

std::string& RaizDefinida() {
    static std::string raiz;
    return raiz;
}


// Where a path starts: the root's folder (or the path's own folder) and the rest below it.
struct Inicio {
    std::string pasta;
    std::string relativo;
};

// A folder path (eh_pasta) starts at itself when no root holds it; a file's at its folder.
Inicio inicio_de(const std::string& dado, bool eh_pasta) {
    std::string caminho = dado;
    while (caminho.size() > 1 && caminho.back() == '/') caminho.pop_back();
    const std::string& raiz = RaizDefinida();
    if (!raiz.empty() && caminho.compare(0, raiz.size(), raiz) == 0) {
        if (caminho.size() == raiz.size()) return {raiz, std::string()};
        if (caminho[raiz.size()] == '/') return {raiz, caminho.substr(raiz.size() + 1)};
    }
    if (eh_pasta) return {caminho, std::string()};
    const size_t barra = caminho.find_last_of('/');
    if (barra == std::string::npos) return {".", caminho};
    return {barra == 0 ? std::string("/") : caminho.substr(0, barra), caminho.substr(barra + 1)};
}

// Runs acao(start's descriptor, relative path) with the start's owner's file-system identity
// on this thread, for this call alone; the start is opened before (as the caller, following the
// links of its own path: the root an installation names). The start's open, the identity's or
// acao's result.
template <typename Acao>
int32_t no_inicio(const Inicio& inicio, Acao&& acao) {
    ZV_FdHold topo;
    int32_t rc = ZV_DirOpenStart(inicio.pasta.c_str(), topo.put());
    if (rc != ZV_OK) return rc;
    const ZV_FsIdentityScope como_dono(topo.get());
    if (como_dono.Result() != ZV_OK) return como_dono.Result();
    return std::forward<Acao>(acao)(topo.get(), inicio.relativo);
}

// Runs acao(folder's descriptor) on the folder pasta, reached as no_inicio says.
template <typename Acao>
int32_t na_pasta(const std::string& pasta, Acao&& acao) {
    return no_inicio(inicio_de(pasta, true), [&](int topo, const std::string& relativo) -> int32_t {
        ZV_FdHold alvo;
        const int32_t aberta = ZV_DirOpenBeneath(topo, relativo, alvo.put(), ZV_BENEATH_NOCASE);
        if (aberta != ZV_OK) return aberta;
        return acao(alvo.get());
    });
}

// Splits relativo at its last separator into the folder part and the name.
std::pair<std::string_view, std::string> separa(const std::string& relativo) {
    const size_t barra = relativo.find_last_of("/\\");
    if (barra == std::string::npos) return {std::string_view(), relativo};
    return {std::string_view(relativo).substr(0, barra), relativo.substr(barra + 1)};
}

}  // namespace

void DefineRaizArvoreLog(const std::string& raiz) {
    std::string sem_barra = raiz;
    while (sem_barra.size() > 1 && sem_barra.back() == '/') sem_barra.pop_back();
    RaizDefinida() = std::move(sem_barra);
}

int32_t AbreArquivoArvoreLog(ZV_FILE** arquivo, const std::string& caminho, uint32_t flags) {
    *arquivo = nullptr;
    return no_inicio(
        inicio_de(caminho, false), [&](int topo, const std::string& relativo) -> int32_t {
            return ZV_FileOpenBeneath(arquivo, topo, relativo, flags | ZV_OPEN_REGULAR, nullptr);
        });
}

int32_t AbreIniArvoreLog(ZV_FILE* arquivo, const char* caminho) {
    arquivo->magic = 0;
    ZV_FILE_ATTR atributos{};
    atributos.mode = ZV_FILE_LAYER_NONE;
    return no_inicio(
        inicio_de(caminho, false), [&](int topo, const std::string& relativo) -> int32_t {
            return ZV_FileOpenBeneathObj(arquivo, topo, relativo,
                                         ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_REGULAR,
                                         &atributos);
        });
}

int32_t LeArquivoArvoreLog(const std::string& caminho, size_t limite,
                           std::vector<uint8_t>& bytes) {
    bytes.clear();
    ZV_FILE* arquivo = nullptr;
    int32_t rc = AbreArquivoArvoreLog(&arquivo, caminho, ZV_OPEN_READ | ZV_OPEN_EXISTING);
    if (rc != ZV_OK) return rc;
    // Sized by the file as it stands, read until its end in blocks: a file that grows past the
    // bound while read is refused as one that was larger at the open.
    int64_t tamanho = 0;
    rc = ZV_FileSize(&arquivo, &tamanho);
    if (rc == ZV_OK && tamanho > static_cast<int64_t>(limite)) rc = ZV_EFBIG;
    constexpr size_t kBloco = size_t{64} << 10;
    if (rc == ZV_OK) bytes.reserve(static_cast<size_t>(tamanho) + kBloco);
    while (rc == ZV_OK) {
        const size_t antes = bytes.size();
        if (antes > limite) {
            rc = ZV_EFBIG;
            break;
        }
        bytes.resize(antes + kBloco);
        size_t n = 0;
        rc = ZV_FilePRead(&arquivo, &n, bytes.data() + antes, kBloco, static_cast<int64_t>(antes));
        bytes.resize(antes + n);
        if (n == 0) break;
    }
    ZV_FileClose(&arquivo);
    if (bytes.size() > limite) bytes.resize(limite);
    return rc;
}

std::vector<std::string> ListaArquivosArvoreLog(const std::string& pasta,
                                                const std::string& mascara) {
    std::vector<std::string> nomes;
    na_pasta(pasta, [&](int fd) -> int32_t {
        nomes = ListaArquivosMascaraAt(fd, mascara);
        return ZV_OK;
    });
    return nomes;
}

std::vector<std::string> ListaPastasArvoreLog(const std::string& pasta) {
    std::vector<std::string> nomes;
    na_pasta(pasta, [&](int fd) -> int32_t {
        ZV_DIR* lista = nullptr;
        const int32_t rc = ZV_DirOpenAt(&lista, fd);
        if (rc != ZV_OK) return rc;
        ZV_STAT estado{};
        while (ZV_DirReadNext(lista, &estado, ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK) {
            const std::string nome = estado.name;
            if (nome == "." || nome == ".." || estado.type != ZV_STAT_TYPE_DIRECTORY) continue;
            nomes.push_back(nome);
        }
        ZV_DirClose(&lista);
        return ZV_OK;
    });
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

int32_t NaPastaArvoreLog(const std::string& caminho,
                         const std::function<int32_t(int pasta, const std::string& nome)>& acao) {
    return no_inicio(
        inicio_de(caminho, false), [&](int topo, const std::string& relativo) -> int32_t {
            const auto [ate_pasta, nome] = separa(relativo);
            ZV_FdHold pasta;
            const int32_t aberta = ZV_DirOpenBeneath(topo, ate_pasta, pasta.put(), ZV_BENEATH_NOCASE);
            if (aberta != ZV_OK) return aberta;
            return acao(pasta.get(), nome);
        });
}

int32_t EstadoArvoreLog(const std::string& caminho, ZV_STAT* estado, uint32_t mascara) {
    *estado = ZV_STAT{};
    return NaPastaArvoreLog(caminho, [&](int pasta, const std::string& nome) {
        return ZV_PathStatAt(estado, pasta, nome.c_str(), mascara);
    });
}

bool ArquivoNaArvoreLog(const std::string& caminho) {
    ZV_STAT estado{};
    return EstadoArvoreLog(caminho, &estado, ZV_STAT_TYPE) == ZV_OK &&
           estado.type == ZV_STAT_TYPE_FILE;
}

bool PastaNaArvoreLog(const std::string& caminho) {
    ZV_STAT estado{};
    return EstadoArvoreLog(caminho, &estado, ZV_STAT_TYPE) == ZV_OK &&
           estado.type == ZV_STAT_TYPE_DIRECTORY;
}
