// Transaction journal: file access shared by every reader and writer of the switch.
#include "stores/journal_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "framework/file_pool.h"
#include "journal_internal.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/path.h"
#include "runtime/scramblers.h"
#include "runtime/text.h"

namespace {

constexpr RetentativasLog kPadrao{300, 50, 5, 100};
// The journal's names are dates in folders the group may read: every open is guarded (a planted
// link or another user's file is refused, never written through), and a file the pool creates is
// the service's alone to write (0640): a member can neither rewrite a record nor, with
// fs.protected_hardlinks, link the file; a link made elsewhere does not stop the open, the
// folder being the service's only.
constexpr uint32_t kAberturaLeitura = ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED;
constexpr uint32_t kAberturaEscrita = ZV_OPEN_READWRITE | ZV_OPEN_ALWAYS | ZV_OPEN_GUARDED;

RetentativasLog g_retentativas = kPadrao;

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

namespace {

// TravaByteZero, and the process holding the byte when the wait ends without it (0 when the
// system names none). The lock file is the one the pool keeps with the file, checked once at
// its open (ZV_FilePoolServiceLock): a lock is one lock call.
int32_t trava(ZV_POOLFILE** arquivo, int32_t* dono) {
    *dono = 0;
    // The same total wait as the attempts with their pauses: (attempts - 1) x pause.
    const int64_t espera_ms = g_retentativas.trava_tentativas <= 1
                                  ? 0
                                  : static_cast<int64_t>(g_retentativas.trava_tentativas - 1) *
                                        std::max<int32_t>(g_retentativas.trava_intervalo_ms, 0);
    return ZV_FilePoolServiceLock(arquivo, espera_ms, dono);
}

}  // namespace

int32_t TravaByteZero(ZV_POOLFILE** arquivo) {
    int32_t dono = 0;
    return trava(arquivo, &dono);
}

int32_t DestravaByteZero(ZV_POOLFILE** arquivo) {
    if (arquivo == nullptr || *arquivo == nullptr) return ZV_EINVAL;
    return ZV_FilePoolServiceUnlock(arquivo);
}

namespace {

// TravaByteZero on the journal file at path. A lock still held at the end of the wait (only
// the switch's own processes can hold it: a writer that did not finish in the wait) is told
// to the operator, in the message file and the system log, with the holding process where the
// system names it, and so is a lock file the service cannot use (ZV_EPERM: one that another
// user could open, or that this user may not open), with its owner and mode; the caller
// refuses the transaction with the failure.
int32_t trava_relatando(ZV_POOLFILE** arquivo, const char* path) {
    int32_t pid = 0;
    const int32_t result = trava(arquivo, &pid);
    if (result == ZV_EPERM) {
        char trava_path[ZV_FILEPOOL_MAX_PATH + 16] = "";
        ZV_FileServiceLockPath(trava_path, sizeof trava_path, path);
        struct stat visto {};
        char dono[128] = "dono desconhecido";
        unsigned modo = 0;
        if (lstat(trava_path, &visto) == 0) {
            ZV_PathOwnerText(visto.st_uid, dono, sizeof dono);
            modo = visto.st_mode & 07777;
        }
        zv_log_alerta("TravaByteZero", __FILE__, __LINE__,
                      "Diario %s: arquivo de trava %s nao e so do servico (do %s, modo %04o); "
                      "transacao recusada.",
                      path, trava_path, dono, modo);
    }
    if (result != ZV_EACCES) return result;
    char processo[48] = "nao informado pelo sistema";
    if (pid > 0) ZV_StrPrintf(processo, sizeof processo, "%d", static_cast<int>(pid));
    zv_log_alerta("TravaByteZero", __FILE__, __LINE__,
                  "Diario %s travado por outro processo (pid %s) alem da espera; transacao "
                  "recusada.",
                  path, processo);
    return result;
}

}  // namespace

int32_t AbreTravaArquivo(ZV_POOLFILE** arquivo, const char* path, int32_t modo_leitura,
                         int32_t idle_ms) {
    int32_t result = abre_arquivo_log(arquivo, path, modo_leitura, idle_ms, 0);
    if (result != ZV_OK) return result;
    result = trava_relatando(arquivo, path);
    if (result != ZV_OK) ZV_FilePoolClose(arquivo);
    return result;
}

namespace {

// AbreTravaArquivoTamanho, with the byte-0 lock taken only when trava is set.
int32_t abre_tamanho(ZV_POOLFILE** arquivo, int64_t* tamanho, const char* path,
                     int32_t modo_leitura, int32_t idle_ms, bool trava, int32_t* reaberto) {
    if (reaberto != nullptr) *reaberto = 0;
    auto fecha = [&] { return trava ? DestravaFechaArquivo(arquivo) : ZV_FilePoolClose(arquivo); };
    int32_t result =
        abre_arquivo_log(arquivo, path, modo_leitura, idle_ms, LOG_VERIFICA_CAMINHO_MS);
    // A second round opens from the path: the first found its file removed.
    for (int32_t volta = 0; result == ZV_OK; ++volta) {
        if (trava) {
            result = trava_relatando(arquivo, path);
            if (result != ZV_OK) {
                ZV_FilePoolClose(arquivo);
                return result;
            }
        }
        int32_t ligado = 0;
        result = ZV_FilePoolSizeLinked(arquivo, tamanho, &ligado);
        if (result != ZV_OK) {
            fecha();
            return result;
        }
        if (ligado || volta > 0) return ZV_OK;
        fecha();
        if (reaberto != nullptr) *reaberto = 1;
        result = abre_arquivo_log(arquivo, path, modo_leitura, idle_ms, 0);
    }
    return result;
}

}  // namespace

int32_t AbreTravaArquivoTamanho(ZV_POOLFILE** arquivo, int64_t* tamanho, const char* path,
                                int32_t modo_leitura, int32_t idle_ms, int32_t* reaberto) {
    return abre_tamanho(arquivo, tamanho, path, modo_leitura, idle_ms, true, reaberto);
}

int32_t AbreArquivoTamanho(ZV_POOLFILE** arquivo, int64_t* tamanho, const char* path,
                           int32_t modo_leitura, int32_t idle_ms) {
    return abre_tamanho(arquivo, tamanho, path, modo_leitura, idle_ms, false, nullptr);
}

int32_t AbreArquivoSemTamanho(ZV_POOLFILE** arquivo, const char* path, int32_t modo_leitura,
                              int32_t idle_ms) {
    return abre_arquivo_log(arquivo, path, modo_leitura, idle_ms, LOG_VERIFICA_CAMINHO_MS);
}

int32_t DestravaFechaArquivo(ZV_POOLFILE** arquivo) {
    if (arquivo == nullptr || *arquivo == nullptr) return ZV_OK;
    const int32_t destrava = DestravaByteZero(arquivo);
    const int32_t fecha = ZV_FilePoolClose(arquivo);
    return destrava != ZV_OK ? destrava : fecha;
}

void EmbaralhaCampoLog(void* buffer, uint32_t tamanho, int32_t offset_embaralha,
                       int32_t tam_embaralha) {
    if (campo_no_buffer(offset_embaralha, tam_embaralha, tamanho))
        EmbaralhaCampoRegistro(static_cast<uint8_t*>(buffer) + offset_embaralha,
                               static_cast<uint32_t>(tam_embaralha));
}

void DesembaralhaCampoLog(void* buffer, uint32_t tamanho, int32_t offset_embaralha,
                          int32_t tam_embaralha) {
    if (campo_no_buffer(offset_embaralha, tam_embaralha, tamanho))
        DesembaralhaCampoRegistro(static_cast<uint8_t*>(buffer) + offset_embaralha,
                                  static_cast<uint32_t>(tam_embaralha));
}

int32_t GravaComRetentativa(ZV_POOLFILE** arquivo, void* buffer, uint32_t tamanho,
                            int64_t posicao, int32_t offset_embaralha, int32_t tam_embaralha) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    EmbaralhaCampoLog(bytes, tamanho, offset_embaralha, tam_embaralha);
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
    DesembaralhaCampoLog(bytes, tamanho, offset_embaralha, tam_embaralha);
    return result;
}

int32_t IgualAoGuardado(ZV_POOLFILE** arquivo, const void* buffer, uint32_t tamanho,
                        int64_t posicao, bool* igual) {
    *igual = false;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint8_t lidos[512];
    for (uint32_t feito = 0; feito < tamanho;) {
        const uint32_t n = std::min<uint32_t>(sizeof lidos, tamanho - feito);
        const int32_t result = LeComRetentativa(arquivo, lidos, n, posicao + feito, 0, 0);
        if (result != ZV_OK) return result;
        if (std::memcmp(lidos, bytes + feito, n) != 0) return ZV_OK;
        feito += n;
    }
    *igual = true;
    return ZV_OK;
}
