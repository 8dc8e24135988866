// Guarded opens of relkorvo's own files (relkorvo/arquivo_proprio.h).
#include "relkorvo/arquivo_proprio.h"

#include <fcntl.h>
#include <unistd.h>

#include "report/arvore_log.h"
#include "runtime/errors.h"
#include "runtime/file.h"

namespace {

// Mode of a file the open creates: the group reads it, only relkorvo's user writes it.
constexpr uint32_t kModoArquivoNovo = 0644;

}  // namespace

ArquivoProprio AbreArquivoProprio(const std::string& caminho, uint32_t abertura,
                                  const char* modo, int32_t* codigo) {
    ZV_FILE_ATTR atributos{};
    atributos.permissions = kModoArquivoNovo;
    ZV_FILE arquivo{};
    // Opened beneath its folder, reached from the product root as the root's owner: what root
    // makes there is the owner's, and no link or mount point on the way is entered.
    int32_t rc = NaPastaArvoreLog(caminho, [&](int pasta, const std::string& nome) {
        return ZV_FileOpenBeneathObj(&arquivo, pasta, nome, abertura | ZV_OPEN_GUARDED,
                                     &atributos);
    });
    ArquivoProprio fluxo;
    if (rc == ZV_OK) {
        // The stream gets a descriptor of its own for the checked file; the runtime's object
        // closes the one it opened.
        const int descritor = fcntl(arquivo.handle, F_DUPFD_CLOEXEC, 0);
        ZV_FileCloseObj(&arquivo);
        if (descritor >= 0) fluxo.reset(fdopen(descritor, modo));
        if (fluxo == nullptr) {
            if (descritor >= 0) close(descritor);
            rc = ZV_ERROR_GENERIC;
        }
    }
    if (codigo != nullptr) *codigo = rc;
    return fluxo;
}
