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
#include "runtime/rootfile.h"
#include "ui/mascaras.h"

namespace {

// A function-local static built on first use. DefineRaizArvoreLog is its only writer, and every
// entry point below passes it as the root to the ZV_Root* calls.
std::string& RaizDefinida() {
    static std::string raiz;
    return raiz;
}


// Runs acao(start's descriptor, relative path) below the root set (rootfile.h).
template <typename Acao>
int32_t no_inicio(const std::string& caminho, bool eh_pasta, Acao&& acao) {
    return ZV_RootRun(RaizDefinida(), caminho, eh_pasta, std::forward<Acao>(acao));
}

// Runs acao(folder's descriptor) on the folder pasta, reached as no_inicio says.
template <typename Acao>
int32_t na_pasta(const std::string& pasta, Acao&& acao) {
    // topo is the start's descriptor from no_inicio. The relative path is opened beneath it with
    // ZV_BENEATH_NOCASE, and an open failure's code is returned without acao running.
    return no_inicio(pasta, true, [&](int topo, const std::string& relativo) -> int32_t {
        ZV_FdHold alvo;
        const int32_t aberta = ZV_DirOpenBeneath(topo, relativo, alvo.put(), ZV_BENEATH_NOCASE);
        if (aberta != ZV_OK) return aberta;
        return acao(alvo.get());
    });
}

}  // namespace

void DefineRaizArvoreLog(const std::string& raiz) {
    std::string sem_barra = raiz;
    while (sem_barra.size() > 1 && sem_barra.back() == '/') sem_barra.pop_back();
    RaizDefinida() = std::move(sem_barra);
}

int32_t AbreArquivoArvoreLog(ZV_FILE** arquivo, const std::string& caminho, uint32_t flags) {
    return ZV_RootOpen(arquivo, RaizDefinida(), caminho, flags);
}

int32_t AbreIniArvoreLog(ZV_FILE* arquivo, const char* caminho) {
    return ZV_RootOpenIni(arquivo, RaizDefinida(), caminho);
}

int32_t LeArquivoArvoreLog(const std::string& caminho, size_t limite,
                           std::vector<uint8_t>& bytes) {
    return ZV_RootReadAll(RaizDefinida(), caminho, limite, bytes);
}

std::vector<std::string> ListaArquivosArvoreLog(const std::string& pasta,
                                                const std::string& mascara) {
    std::vector<std::string> nomes;
    // The code na_pasta returns is not looked at, so a folder that cannot be reached or opened
    // gives an empty list.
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
        // A listing that cannot be opened also leaves the list empty.
        if (rc != ZV_OK) return rc;
        ZV_STAT estado{};
        while (ZV_DirReadNext(lista, &estado, ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK) {
            const std::string nome = estado.name;
            // The two dot entries, and any entry whose type reads as something other than a
            // directory, are skipped.
            if (nome == "." || nome == ".." || estado.type != ZV_STAT_TYPE_DIRECTORY) continue;
            nomes.push_back(nome);
        }
        ZV_DirClose(&lista);
        return ZV_OK;
    });
    // Sorting makes the order independent of the order in which the directory returns its entries.
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

int32_t NaPastaArvoreLog(const std::string& caminho,
                         const std::function<int32_t(int pasta, const std::string& nome)>& acao) {
    return ZV_RootRunInFolder(RaizDefinida(), caminho, acao);
}

int32_t GravaIniArvoreLog(const char* caminho, ZV_InifileWriteWork trabalho, void* contexto) {
    return ZV_RootWriteIni(RaizDefinida(), caminho, trabalho, contexto);
}

int32_t SubstituiArquivoArvoreLog(const std::string& caminho, std::string_view bytes,
                                  uint32_t modo) {
    return ZV_RootReplace(RaizDefinida(), caminho, bytes, "~rk", modo);
}

int32_t EstadoArvoreLog(const std::string& caminho, ZV_STAT* estado, uint32_t mascara) {
    return ZV_RootStat(RaizDefinida(), caminho, estado, mascara);
}

bool ArquivoNaArvoreLog(const std::string& caminho) {
    ZV_STAT estado{};
    // Any failure of the stat, a missing file included, reads as false, as does a folder or any
    // other non-regular type.
    return EstadoArvoreLog(caminho, &estado, ZV_STAT_TYPE) == ZV_OK &&
           estado.type == ZV_STAT_TYPE_FILE;
}

bool PastaNaArvoreLog(const std::string& caminho) {
    // The same check as ArquivoNaArvoreLog, asking only for the type but accepting directories.
    ZV_STAT estado{};
    return EstadoArvoreLog(caminho, &estado, ZV_STAT_TYPE) == ZV_OK &&
           estado.type == ZV_STAT_TYPE_DIRECTORY;
}
