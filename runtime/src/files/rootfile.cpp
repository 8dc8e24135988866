// Files read below a product root another account may own (see rootfile.h).
#include "runtime/rootfile.h"

#include <utility>

#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/fsidentity.h"
#include "runtime/path.h"

namespace {

// Where a path starts: the root's folder (or the path's own folder) and the rest below it.
struct Inicio {
    // Folder that is opened first, as a path the caller gave.
    std::string pasta;
    // Path below pasta that the action resolves; when empty, the action works on pasta itself.
    std::string relativo;
};

// Strips trailing slashes but keeps a lone "/", since the loop stops at size 1: "/a//" becomes
// "/a", and "/" stays "/".
std::string sem_barra_final(std::string caminho) {
    while (caminho.size() > 1 && caminho.back() == '/') caminho.pop_back();
    return caminho;
}

// A path under the root, matched on a whole path component, starts at the root with the rest as
// remainder. Any other path starts at itself when it is a folder, or at its parent folder when it
// is not. Example: root "/opt/x" with "/opt/x//etc/a.ini" gives {"/opt/x", "etc/a.ini"}, while
// "/opt/xy/a" fails the separator test and gives {"/opt/xy", "a"}.
Inicio inicio_de(const std::string& raiz_dada, const std::string& dado, bool eh_pasta) {
    const std::string caminho = sem_barra_final(dado);
    const std::string raiz = raiz_dada.empty() ? std::string() : sem_barra_final(raiz_dada);
    if (!raiz.empty() && caminho.compare(0, raiz.size(), raiz) == 0) {
        // The path is the root itself: start there with nothing below.
        if (caminho.size() == raiz.size()) return {raiz, std::string()};
        // The root "/" has no separator after it to test, so only its first character is skipped.
        if (raiz == "/") return {raiz, caminho.substr(1)};
        if (caminho[raiz.size()] == '/') {
            // Repeated separators are one: what lies below the root never reads as absolute.
            const size_t abaixo = caminho.find_first_not_of('/', raiz.size());
            return {raiz, abaixo == std::string::npos ? std::string() : caminho.substr(abaixo)};
        }
    }
    // A folder outside the root is opened as itself.
    if (eh_pasta) return {caminho, std::string()};
    const size_t barra = caminho.find_last_of('/');
    // A bare name is looked up from the current directory.
    if (barra == std::string::npos) return {".", caminho};
    // A parent at position 0 is "/": "/a" gives {"/", "a"}.
    return {barra == 0 ? std::string("/") : caminho.substr(0, barra), caminho.substr(barra + 1)};
}

}  // namespace

// Opens the starting folder, then builds the identity scope from that descriptor, and only then
// runs acao with the descriptor and remainder. The first failing step's code is returned, and acao
// does not run. The scope lasts until return, so it covers all of acao.
int32_t ZV_RootRun(const std::string& raiz, const std::string& caminho, bool eh_pasta,
                   const std::function<int32_t(int inicio, const std::string& relativo)>& acao) {
    const Inicio inicio = inicio_de(raiz, caminho, eh_pasta);
    ZV_FdHold topo;
    int32_t rc = ZV_DirOpenStart(inicio.pasta.c_str(), topo.put());
    if (rc != ZV_OK) return rc;
    // Built from the opened descriptor, so it must come after the open.
    const ZV_FsIdentityScope como_dono(topo.get());
    if (como_dono.Result() != ZV_OK) return como_dono.Result();
    return acao(topo.get(), inicio.relativo);
}

// Splits the remainder at its last '/' or '\\', opens the folder part beneath the top folder,
// case-insensitively, and hands acao that folder and the last name. Example: "etc\\a.ini" gives
// folder "etc" and name "a.ini". With no separator the folder part is empty and the name is the
// whole remainder.
int32_t ZV_RootRunInFolder(const std::string& raiz, const std::string& caminho,
                           const std::function<int32_t(int pasta, const std::string& nome)>& acao) {
    return ZV_RootRun(raiz, caminho, false, [&](int topo, const std::string& relativo) -> int32_t {
        const size_t barra = relativo.find_last_of("/\\");
        const std::string_view ate_pasta =
            barra == std::string::npos ? std::string_view()
                                       : std::string_view(relativo).substr(0, barra);
        const std::string nome = barra == std::string::npos ? relativo : relativo.substr(barra + 1);
        ZV_FdHold pasta;
        const int32_t aberta = ZV_DirOpenBeneath(topo, ate_pasta, pasta.put(), ZV_BENEATH_NOCASE);
        if (aberta != ZV_OK) return aberta;
        return acao(pasta.get(), nome);
    });
}

// C-callable form: a null path or callback is refused before anything is opened.
int32_t ZV_RootWriteIni(const std::string& raiz, const char* caminho,
                        int32_t (*work)(int folder, const char* name, void* context),
                        void* context) {
    if (caminho == nullptr || work == nullptr) return ZV_EINVAL;
    return ZV_RootRunInFolder(raiz, caminho, [&](int pasta, const std::string& nome) {
        return work(pasta, nome.c_str(), context);
    });
}

int32_t ZV_RootReplace(const std::string& raiz, const std::string& caminho, std::string_view bytes,
                       const char* prefix, uint32_t modo, uint32_t flags) {
    struct Conteudo {
        std::string_view bytes;
        // Writes all bytes in one call; a short write counts as ZV_EIO, and empty content succeeds
        // without writing.
        static int32_t enche(ZV_FILE* saida, void* contexto) {
            const std::string_view b = static_cast<Conteudo*>(contexto)->bytes;
            if (b.empty()) return ZV_OK;
            size_t gravados = 0;
            const int32_t rc = ZV_FileWrite(&saida, &gravados, b.data(), b.size());
            return rc != ZV_OK ? rc : gravados == b.size() ? ZV_OK : ZV_EIO;
        }
    } conteudo{bytes};
    // Points at conteudo on this stack frame, so it is only used within this call.
    const ZV_FILE_FILLER enchedor{Conteudo::enche, nullptr, &conteudo};
    return ZV_RootRunInFolder(raiz, caminho, [&](int pasta, const std::string& nome) {
        return ZV_FileReplaceAt(pasta, nome.c_str(), &enchedor, prefix, modo, flags);
    });
}

int32_t ZV_RootOpen(ZV_FILE** arquivo, const std::string& raiz, const std::string& caminho,
                    uint32_t flags) {
    // Checked and cleared before any other step, so an early failure leaves the caller's pointer
    // null.
    if (arquivo == nullptr) return ZV_EINVAL;
    *arquivo = nullptr;
    return ZV_RootRun(raiz, caminho, false, [&](int topo, const std::string& relativo) {
        // ZV_OPEN_REGULAR is added to whatever flags the caller passed.
        return ZV_FileOpenBeneath(arquivo, topo, relativo, flags | ZV_OPEN_REGULAR, nullptr);
    });
}

int32_t ZV_RootOpenIni(ZV_FILE* arquivo, const std::string& raiz, const char* caminho) {
    if (arquivo == nullptr || caminho == nullptr) return ZV_EINVAL;
    // Cleared before any step that can fail.
    arquivo->magic = 0;
    ZV_FILE_ATTR atributos{};
    atributos.mode = ZV_FILE_LAYER_NONE;
    return ZV_RootRun(raiz, caminho, false, [&](int topo, const std::string& relativo) {
        return ZV_FileOpenBeneathObj(arquivo, topo, relativo,
                                     ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_REGULAR,
                                     &atributos);
    });
}

int32_t ZV_RootReadAll(const std::string& raiz, const std::string& caminho, size_t limite,
                       std::vector<uint8_t>& bytes) {
    bytes.clear();
    ZV_FILE* arquivo = nullptr;
    int32_t rc = ZV_RootOpen(&arquivo, raiz, caminho, ZV_OPEN_READ | ZV_OPEN_EXISTING);
    if (rc != ZV_OK) return rc;
    // Sized by the file as it stands, read until its end in blocks: a file that grows past the
    // bound while read is refused as one that was larger at the open.
    int64_t tamanho = 0;
    rc = ZV_FileSize(&arquivo, &tamanho);
    if (rc == ZV_OK && tamanho > static_cast<int64_t>(limite)) rc = ZV_EFBIG;
    // 64 KiB per read.
    constexpr size_t kBloco = size_t{64} << 10;
    if (rc == ZV_OK) bytes.reserve(static_cast<size_t>(tamanho) + kBloco);
    while (rc == ZV_OK) {
        const size_t antes = bytes.size();
        // Checked before each block: once more than limite bytes have been read, the loop stops
        // with ZV_EFBIG. Example: limite 100000 with a 70000-byte file reads 65536, then 4464,
        // then 0, and stops at the empty read.
        if (antes > limite) {
            rc = ZV_EFBIG;
            break;
        }
        bytes.resize(antes + kBloco);
        size_t n = 0;
        rc = ZV_FilePRead(&arquivo, &n, bytes.data() + antes, kBloco, static_cast<int64_t>(antes));
        // Shrinks to the bytes actually read, so a short read leaves no zero padding.
        bytes.resize(antes + n);
        if (n == 0) break;
    }
    // Closed on every path once the open has succeeded.
    ZV_FileClose(&arquivo);
    // Even on ZV_EFBIG the caller gets at most limite bytes.
    if (bytes.size() > limite) bytes.resize(limite);
    return rc;
}

int32_t ZV_RootStat(const std::string& raiz, const std::string& caminho, ZV_STAT* estado,
                    uint32_t mascara) {
    if (estado == nullptr) return ZV_EINVAL;
    *estado = ZV_STAT{};
    return ZV_RootRunInFolder(raiz, caminho, [&](int pasta, const std::string& nome) {
        return ZV_PathStatAt(estado, pasta, nome.c_str(), mascara);
    });
}
