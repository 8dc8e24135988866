// Transaction journal: the header in slot 0 of every LOG and EXT file.
#include "stores/journal_header.h"

#include <mbedtls/sha512.h>

#include <algorithm>
#include <cstring>

#include "framework/file_pool.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "stores/journal_config.h"
#include "stores/journal_io.h"

namespace {

// Every header is written with the current version text, and LeCabecalhoLog also accepts the
// previous one; each constant's sizeof includes its NUL, so 5 bytes are compared or copied.
constexpr char kVersaoTexto[] = "0200";
constexpr char kVersaoAnterior[] = "0100";
constexpr char kMarca[] = "###";
constexpr uint32_t kVersao = 1;

// SHA-512 of the header bytes before the digest area; callers keep only its first
// CABECALHO_LOG_DIGEST bytes.
void digest(const uint8_t* cabecalho, uint8_t out[64]) {
    mbedtls_sha512_ret(cabecalho, CABECALHO_LOG_DADOS, out, 0);
}

}  // namespace

void MontaCabecalhoLog(uint8_t cabecalho[CABECALHO_LOG_TAMANHO], const ContextoLog* contexto,
                       const DefinicaoArquivoLog* definicao, uint32_t tam_registro) {
    // Zeroing first makes the unused bytes, which the digest also covers, the same on every build.
    std::memset(cabecalho, 0, CABECALHO_LOG_TAMANHO);
    char* texto = reinterpret_cast<char*>(cabecalho);
    const char* data = contexto->data_texto;
    // data_texto is YYYYMMDD, and this writes DD/MM/YY: 8 characters plus NUL in 9 bytes.
    ZV_StrPrintf(texto + CABECALHO_LOG_DATA, 9, "%.2s/%.2s/%.2s", data + 6, data + 4, data + 2);
    std::memcpy(texto + CABECALHO_LOG_VERSAO_TEXTO, kVersaoTexto, sizeof(kVersaoTexto));
    // Only the 500K and 1M modes store their offset, as six digits between two markers.
    if (definicao->flags & (LOG_MODO_500K | LOG_MODO_1M)) {
        std::memcpy(texto + CABECALHO_LOG_MARCA_1, kMarca, 3);
        ZV_StrPrintf(texto + CABECALHO_LOG_OFFSET_NSU, 7, "%06u", definicao->offset_nsu);
        std::memcpy(texto + CABECALHO_LOG_MARCA_2, kMarca, 3);
    }
    // Binary fields are little-endian, whatever the host order.
    ZV_PutLe32(cabecalho + CABECALHO_LOG_VERSAO, kVersao);
    ZV_PutLe32(cabecalho + CABECALHO_LOG_FLAGS, definicao->flags);
    ZV_PutLe32(cabecalho + CABECALHO_LOG_INDICE_BASE, definicao->indice_base);
    ZV_PutLe32(cabecalho + CABECALHO_LOG_TAM_REGISTRO, tam_registro);
    uint8_t soma[64];
    // The digest must be the last step: a field changed afterwards would fail
    // VerificaDigestCabecalhoLog.
    digest(cabecalho, soma);
    std::memcpy(cabecalho + CABECALHO_LOG_DADOS, soma, CABECALHO_LOG_DIGEST);
}

int32_t VerificaDigestCabecalhoLog(const uint8_t cabecalho[CABECALHO_LOG_TAMANHO]) {
    uint8_t soma[64];
    digest(cabecalho, soma);
    return std::memcmp(soma, cabecalho + CABECALHO_LOG_DADOS, CABECALHO_LOG_DIGEST) == 0 ? 1 : 0;
}

int32_t LeCabecalhoLog(ZV_POOLFILE** arquivo, uint8_t cabecalho[CABECALHO_LOG_TAMANHO]) {
    size_t lidos = 0;
    int32_t result = ZV_FilePoolPRead(arquivo, &lidos, cabecalho, CABECALHO_LOG_TAMANHO, 0);
    // A short read of the header counts as an I/O failure.
    if (result == ZV_OK && lidos < static_cast<size_t>(CABECALHO_LOG_TAMANHO)) result = ZV_EIO;
    if (result == ZV_OK) {
        const char* versao = reinterpret_cast<const char*>(cabecalho) + CABECALHO_LOG_VERSAO_TEXTO;
        if (std::memcmp(versao, kVersaoTexto, sizeof(kVersaoTexto)) != 0 &&
            std::memcmp(versao, kVersaoAnterior, sizeof(kVersaoAnterior)) != 0)
            result = ZV_EBADF;
    }
    // On any failure the caller's buffer is zeroed, so no partial or foreign header is left in it.
    if (result != ZV_OK) std::memset(cabecalho, 0, CABECALHO_LOG_TAMANHO);
    return result;
}

int32_t GravaCabecalhoLog(ZV_POOLFILE** arquivo, const ContextoLog* contexto,
                          const DefinicaoArquivoLog* definicao, uint32_t tam_registro) {
    // With a zero record size, nothing is written and the call succeeds.
    if (tam_registro == 0) return ZV_OK;
    uint8_t cabecalho[CABECALHO_LOG_TAMANHO];
    MontaCabecalhoLog(cabecalho, contexto, definicao, tam_registro);
    // Slot 0 is tam_registro bytes long, so the write stops there and never runs into slot 1.
    const uint32_t tamanho = std::min<uint32_t>(tam_registro, CABECALHO_LOG_TAMANHO);
    return GravaComRetentativa(arquivo, cabecalho, tamanho, 0, 0, 0);
}
