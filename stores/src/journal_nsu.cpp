// Transaction journal: record slots and NSU numbering.
#include "stores/journal_nsu.h"

#include <algorithm>

#include "framework/modroutines.h"
#include "journal_internal.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "stores/journal_config.h"

namespace {

// Each NSU prefix covers one block of 10000 consecutive record indexes.
constexpr uint32_t kBloco = 10000;
constexpr uint32_t kBlocosDoDia = 3;      // blocks whose prefix depends on the day
constexpr uint32_t kDiasPorBloco = 31;
constexpr uint32_t kPrefixoMaximo = 99;
constexpr uint32_t kLimite500K = 500000;
constexpr uint32_t kLimite1M = 1000000;
constexpr uint32_t kNsuMaximo = 999999;
constexpr int64_t kSegundosDia = 86400;

bool modo_1m(uint32_t flags) { return (flags & LOG_MODO_1M) != 0; }
// When both mode bits are set, 1M wins.
bool modo_500k(uint32_t flags) { return !modo_1m(flags) && (flags & LOG_MODO_500K) != 0; }

// The value of count decimal digits of text; false when one of them is not a digit.
bool valor_digitos(const char* text, size_t count, uint32_t* value) {
    *value = 0;
    // Exactly count characters are read; a NUL among them fails like any non-digit.
    for (size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return true;
}

}  // namespace

uint32_t QuantidadeSlots(int64_t tamanho, int64_t tam_registro) {
    // An empty file still counts its header slot, so the first record goes to index 1. Otherwise
    // the count rounds up: 250 bytes with 100-byte records gives 3.
    if (tamanho <= 0) return 1;
    if (tam_registro <= 0) tam_registro = 1;
    return static_cast<uint32_t>((tamanho + tam_registro - 1) / tam_registro);
}

int32_t FormataNsu(ContextoLog* contexto, const DefinicaoArquivoLog* definicao) {
    const uint32_t i = contexto->indice;
    uint32_t nsu = 0;
    if (modo_1m(definicao->flags)) {
        if (i >= kLimite1M) return ZV_ENOBUFS;
        // The 1M mode wraps: index 600000 with offset 500000 gives NSU 100000.
        nsu = static_cast<uint32_t>((static_cast<uint64_t>(i) + definicao->offset_nsu) % kLimite1M);
    } else if (modo_500k(definicao->flags)) {
        // An offset moved by the time of day could carry the NSU past six digits.
        if (i >= kLimite500K || static_cast<uint64_t>(i) + definicao->offset_nsu > kNsuMaximo)
            return ZV_ENOBUFS;
        nsu = i + definicao->offset_nsu;
    } else {
        // Day mode: blocks 0 to 2 take prefix block*31+day, and later blocks take block+91, up to
        // prefix 99 (block 8). For index 25000 on day 15, block 2 gives prefix 77 and NSU 775000.
        const uint32_t bloco = i / kBloco;
        const uint32_t prefixo =
            bloco < kBlocosDoDia
                ? bloco * kDiasPorBloco + static_cast<uint32_t>(contexto->data.tm_mday)
                : bloco + 91;
        if (prefixo > kPrefixoMaximo) return ZV_ENOBUFS;
        nsu = prefixo * kBloco + i % kBloco;
    }
    *ZV_StrPutDecimal(contexto->nsu, nsu, 6) = '\0';
    return ZV_OK;
}

int32_t CalculaIndiceNsu(ContextoLog* contexto, const DefinicaoArquivoLog* definicao) {
    uint32_t i = 0;
    if (modo_1m(definicao->flags) || modo_500k(definicao->flags)) {
        uint32_t n = 0;
        if (!valor_digitos(contexto->nsu, 6, &n)) return ZV_EACCES;
        if (modo_1m(definicao->flags)) {
            // In 1M mode, a value below the offset has wrapped, so 1000000 is added back before
            // subtracting.
            if (n < definicao->offset_nsu) n += kLimite1M;
        } else if (n <= definicao->offset_nsu) {
            return ZV_EACCES;
        }
        i = n - definicao->offset_nsu;
    } else {
        uint32_t prefixo = 0;
        uint32_t numero = 0;
        if (!valor_digitos(contexto->nsu, 2, &prefixo) ||
            !valor_digitos(contexto->nsu + 2, 4, &numero))
            return ZV_EACCES;
        const uint32_t dia = static_cast<uint32_t>(contexto->data.tm_mday);
        uint32_t bloco = 0;
        // Prefixes up to 93 are day blocks and must match the context's day; 94 and up decode as
        // block prefix-91.
        if (prefixo <= 93) {
            bloco = prefixo == 0 ? 0 : (prefixo - 1) / kDiasPorBloco;
            if (prefixo != bloco * kDiasPorBloco + dia) return ZV_EACCES;
        } else {
            bloco = prefixo - 91;
        }
        i = numero + bloco * kBloco;
    }
    const uint32_t slots = QuantidadeSlots(contexto->tamanho_log, definicao->tam_registro);
    // The index must lie above the floor and inside the file's slots.
    if (i <= PisoIndiceLog(definicao) || i >= slots) return ZV_EACCES;
    contexto->indice = i;
    return ZV_OK;
}

bool SkipCronicoLog(uint32_t flags) {
    // This tests the raw 500K bit, without the precedence of 1M that modo_500k applies.
    return (flags & LOG_MODO_500K) != 0 && (flags & LOG_SKIP_CRONICO) != 0;
}

uint32_t PisoIndiceLog(const DefinicaoArquivoLog* definicao) {
    return SkipCronicoLog(definicao->flags) ? 0 : definicao->indice_base;
}

bool SlotSemRegistroLog(const DefinicaoArquivoLog* definicao, uint32_t indice,
                        std::span<const uint8_t> guardado) {
    // Only slots at or below the base index can be ones the skip passed; an all-zero slot there
    // holds no record.
    if (indice > definicao->indice_base) return false;
    return std::all_of(guardado.begin(), guardado.end(), [](uint8_t b) { return b == 0; });
}

uint32_t CalculaIndiceBase(uint32_t flags) {
    const ConfiguracaoLog& c = zv_log_config();
    if (SkipCronicoLog(flags) || !c.offset_nsu_habilitado)
        return 0;
    if ((flags & (LOG_MODO_500K | LOG_MODO_1M)) && c.offset_nsu_500k != 0) return c.offset_nsu_500k;
    return c.offset_nsu;
}

uint32_t IndiceHoraDia(int64_t tempo) {
    struct tm hora {};
    if (BK_LocalTime64(tempo, &hora) == nullptr) return 0;
    const int64_t segundos = hora.tm_hour * 3600 + hora.tm_min * 60 + hora.tm_sec;
    // This is the fraction of the day elapsed, scaled to 500000: noon gives 250000.
    return static_cast<uint32_t>(static_cast<double>(segundos) * kLimite500K / kSegundosDia);
}
