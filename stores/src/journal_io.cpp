// Transaction journal: file access shared by every reader and writer of the switch.
#include "stores/journal_io.h"

#include <ctime>

#include <algorithm>

#include "framework/file_pool.h"
#include "journal_internal.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/scramblers.h"

namespace {

constexpr RetentativasLog kPadrao{300, 50, 5, 100};
// The journal's folders are shared with the group and its names are dates: every open is
// guarded (a planted link or another user's file is refused, never written through).
constexpr uint32_t kAberturaLeitura = ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED;
constexpr uint32_t kAberturaEscrita = ZV_OPEN_READWRITE | ZV_OPEN_ALWAYS | ZV_OPEN_GUARDED;

RetentativasLog g_retentativas = kPadrao;

// While another process holds byte 0 the lock is tried again after a short pause that doubles
// from kPausaInicialNs up to kPausaMaximaNs, so the waiter takes the byte within a fraction of
// a millisecond of its release and a long wait costs a few thousand failed tries a second.
constexpr int64_t kPausaInicialNs = 20000;
constexpr int64_t kPausaMaximaNs = 200000;

int64_t agora_ns() {
    uint64_t ns = 0;
    ZV_ClockNow64(&ns);
    return static_cast<int64_t>(ns);
}

void pausa_ns(int64_t ns) {
    struct timespec pausa {};
    pausa.tv_sec = static_cast<time_t>(ns / 1000000000);
    pausa.tv_nsec = static_cast<long>(ns % 1000000000);
    nanosleep(&pausa, nullptr);
}

// Opens a journal file (LOG or EXT) of the pool for the record operations: read mode opens an
// existing file only; check_ms as ZV_FilePoolOpenChecked.
int32_t abre_arquivo_log(ZV_POOLFILE** arquivo, const char* path, int32_t modo_leitura,
                         int32_t idle_ms, int32_t check_ms) {
    const uint32_t flags = modo_leitura ? kAberturaLeitura : kAberturaEscrita;
    return ZV_FilePoolOpenChecked(arquivo, path, flags, ZV_FILE_HINT_RANDOM, idle_ms, check_ms);
}

// The scrambled field {offset, length} when it lies inside a buffer of tamanho bytes.
bool campo_no_buffer(int32_t offset, int32_t tam, uint32_t tamanho) {
    return tam > 0 && offset >= 0 && static_cast<int64_t>(offset) + tam <= tamanho;
}

}  // namespace

RetentativasLog DefineRetentativasLog(const RetentativasLog* novas) {
    const RetentativasLog anteriores = g_retentativas;
    g_retentativas = novas != nullptr ? *novas : kPadrao;
    return anteriores;
}

int32_t TravaByteZero(ZV_POOLFILE** arquivo) {
    int32_t result = ZV_FilePoolLock(arquivo, 0, 1);
    if (result == ZV_OK || g_retentativas.trava_tentativas <= 1) return result;
    // The same total wait as the attempts with their pauses: (attempts - 1) x pause.
    const int64_t espera_ns = static_cast<int64_t>(g_retentativas.trava_tentativas - 1) *
                              std::max<int32_t>(g_retentativas.trava_intervalo_ms, 0) * 1000000;
    const int64_t prazo = agora_ns() + espera_ns;
    int64_t pausa = kPausaInicialNs;
    for (;;) {
        const int64_t resta = prazo - agora_ns();
        if (resta <= 0) return result;
        pausa_ns(std::min(pausa, resta));
        result = ZV_FilePoolLock(arquivo, 0, 1);
        if (result == ZV_OK) return result;
        pausa = std::min(pausa * 2, kPausaMaximaNs);
    }
}

int32_t DestravaByteZero(ZV_POOLFILE** arquivo) { return ZV_FilePoolUnlock(arquivo, 0, 1); }

int32_t AbreTravaArquivo(ZV_POOLFILE** arquivo, const char* path, int32_t modo_leitura,
                         int32_t idle_ms) {
    int32_t result = abre_arquivo_log(arquivo, path, modo_leitura, idle_ms, 0);
    if (result != ZV_OK) return result;
    result = TravaByteZero(arquivo);
    if (result != ZV_OK) ZV_FilePoolClose(arquivo);
    return result;
}

int32_t AbreTravaArquivoTamanho(ZV_POOLFILE** arquivo, int64_t* tamanho, const char* path,
                                int32_t modo_leitura, int32_t idle_ms) {
    int32_t result =
        abre_arquivo_log(arquivo, path, modo_leitura, idle_ms, LOG_VERIFICA_CAMINHO_MS);
    // A second round opens from the path: the first found its file removed.
    for (int32_t volta = 0; result == ZV_OK; ++volta) {
        result = TravaByteZero(arquivo);
        if (result != ZV_OK) {
            ZV_FilePoolClose(arquivo);
            return result;
        }
        int32_t ligado = 0;
        result = ZV_FilePoolSizeLinked(arquivo, tamanho, &ligado);
        if (result != ZV_OK) {
            DestravaFechaArquivo(arquivo);
            return result;
        }
        if (ligado || volta > 0) return ZV_OK;
        DestravaFechaArquivo(arquivo);
        result = abre_arquivo_log(arquivo, path, modo_leitura, idle_ms, 0);
    }
    return result;
}

int32_t DestravaFechaArquivo(ZV_POOLFILE** arquivo) {
    if (arquivo == nullptr || *arquivo == nullptr) return ZV_OK;
    const int32_t destrava = DestravaByteZero(arquivo);
    const int32_t fecha = ZV_FilePoolClose(arquivo);
    return destrava != ZV_OK ? destrava : fecha;
}

int32_t GravaComRetentativa(ZV_POOLFILE** arquivo, void* buffer, uint32_t tamanho,
                            int64_t posicao, int32_t offset_embaralha, int32_t tam_embaralha) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (campo_no_buffer(offset_embaralha, tam_embaralha, tamanho))
        EmbaralhaCampoRegistro(bytes + offset_embaralha, static_cast<uint32_t>(tam_embaralha));
    return zv_log_tenta(g_retentativas.es_tentativas, g_retentativas.es_intervalo_ms, [&] {
        size_t gravados = 0;
        const int32_t result = ZV_FilePoolPWrite(arquivo, &gravados, bytes, tamanho, posicao);
        if (result != ZV_OK) return result;
        return gravados == tamanho ? ZV_OK : static_cast<int32_t>(ZV_EILSEQ);
    });
}

int32_t LeComRetentativa(ZV_POOLFILE** arquivo, void* buffer, uint32_t tamanho, int64_t posicao,
                         int32_t offset_embaralha, int32_t tam_embaralha) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int32_t result =
        zv_log_tenta(g_retentativas.es_tentativas, g_retentativas.es_intervalo_ms, [&] {
            size_t lidos = 0;
            const int32_t r = ZV_FilePoolPRead(arquivo, &lidos, bytes, tamanho, posicao);
            if (r != ZV_OK) return r;
            return lidos == tamanho ? ZV_OK : static_cast<int32_t>(ZV_EILSEQ);
        });
    if (campo_no_buffer(offset_embaralha, tam_embaralha, tamanho))
        DesembaralhaCampoRegistro(bytes + offset_embaralha, static_cast<uint32_t>(tam_embaralha));
    return result;
}
