// Transaction journal: the header in slot 0 of every LOG and EXT file (CabecalhoLog).
//
// The header is built in 120 bytes, all zero first; a file keeps its first min(record size,
// 120) bytes, so a file of records shorter than 120 bytes has a header without digest:
//   0   9  journal date "DD/MM/YY" and NUL
//   9   5  version text "0200" and NUL (readers also accept "0100")
//   14  3  "###" in 500K and 1M files, else zero
//   17  7  NSU offset "%06u" and NUL in 500K and 1M files, else zero
//   24  3  "###" in 500K and 1M files, else zero
//   27  4  version word, LE32: 1 (0 in headers of the earlier form)
//   31  4  flags word of the file, LE32
//   35  4  base index, LE32
//   39  4  record size of this file, LE32
//   43  57 zero
//   100 20 the first 20 bytes of the SHA-512 digest of bytes 0 to 99
// The format is shared byte for byte with the switch's other programs.
#pragma once

#include <cstdint>

#include "stores/journal_context.h"

struct ZV_POOLFILE;

constexpr int32_t CABECALHO_LOG_TAMANHO = 120;
constexpr int32_t CABECALHO_LOG_DADOS = 100;     // bytes covered by the digest
constexpr int32_t CABECALHO_LOG_DIGEST = 20;     // bytes of the digest kept

// Offsets of the header fields.
enum : int32_t {
    CABECALHO_LOG_DATA = 0,
    CABECALHO_LOG_VERSAO_TEXTO = 9,
    CABECALHO_LOG_MARCA_1 = 14,
    CABECALHO_LOG_OFFSET_NSU = 17,
    CABECALHO_LOG_MARCA_2 = 24,
    CABECALHO_LOG_VERSAO = 27,
    CABECALHO_LOG_FLAGS = 31,
    CABECALHO_LOG_INDICE_BASE = 35,
    CABECALHO_LOG_TAM_REGISTRO = 39,
};

// Builds the 120-byte header of a file of records of tam_registro bytes: the date of contexto,
// the offset text and markers when definicao's flags hold 0x010 or 0x020, version word 1,
// definicao's flags and base index, tam_registro and the digest.
void MontaCabecalhoLog(uint8_t cabecalho[CABECALHO_LOG_TAMANHO], const ContextoLog* contexto,
                       const DefinicaoArquivoLog* definicao, uint32_t tam_registro);

// 1 when bytes 100 to 119 hold the first 20 bytes of the SHA-512 digest of bytes 0 to 99.
int32_t VerificaDigestCabecalhoLog(const uint8_t cabecalho[CABECALHO_LOG_TAMANHO]);

// One read of 120 bytes at offset 0 of the file into cabecalho. 0; the read's failure, ZV_EIO
// for fewer than 120 bytes, ZV_EBADF for a version text other than "0100" and "0200" (the
// buffer is zeroed on every failure).
int32_t LeCabecalhoLog(ZV_POOLFILE** arquivo, uint8_t cabecalho[CABECALHO_LOG_TAMANHO]);

// Writes the first min(tam_registro, 120) bytes of the header (MontaCabecalhoLog) at offset 0,
// unscrambled, with the journal's write retries (nothing for a record size of 0). 0 or the
// write's failure.
int32_t GravaCabecalhoLog(ZV_POOLFILE** arquivo, const ContextoLog* contexto,
                          const DefinicaoArquivoLog* definicao, uint32_t tam_registro);
