// Transaction journal: the context of one journal operation and the cached definition of one
// file pair.
//
// Each journal operation builds its own ContextoLog (never shared between threads): which
// company and day it works on, the NSU and record index it deals with, and the two files it
// holds open. A DefinicaoArquivoLog says where the file pair of a company (or group, or network)
// and day lies and how its records are numbered; the journal establishes it once per process
// from the files' headers or, for a new pair, from the settings.
#pragma once

#include <cstdint>
#include <ctime>

struct ZV_POOLFILE;

constexpr int32_t LOG_TAM_CAMINHO = 260;

struct ContextoLog {
    char empresa[9];                 // company code, first 8 characters
    char estabelecimento[9];         // establishment code, empty when none
    char nsu[7];                     // NSU text, 6 digits
    int64_t tempo;                   // journal time, seconds since 1970
    struct tm data;                  // journal date-time, local broken-down
    char data_texto[9];              // "%Y%m%d" of the journal date
    int32_t modo_leitura;            // 1: only reads (existing files only)
    uint8_t* registro;               // main record buffer
    uint8_t* registro_compl;         // complementary record buffer
    uint32_t indice;                 // record index, 0 = not yet known
    ZV_POOLFILE* arquivo_log;        // LOG file while open
    ZV_POOLFILE* arquivo_ext;        // EXT file while open
    int64_t tamanho_log;             // sizes of both files, as opened and then grown by the
    int64_t tamanho_ext;             // operation's own writes
    int32_t empresa_no_espelho;      // the mirror record carries the company, not its group
    // While the pair is open: the place (+1, 0 = none) and turn of the pair in the process's
    // table of the sizes it left its pairs with, and whether a write failed, so that the sizes
    // above may no longer be the files' (journal_files.cpp).
    uint32_t par_lugar;
    uint32_t par_vez;
    int32_t tamanhos_incertos;
    // The files this operation wrote to since the pair was opened, or whose bytes it relies on
    // before they are known to be on the disk (LOG_ESCRITO_...): FechaArquivosLogDuravel waits
    // for a flush of each.
    int32_t escritos;
    // The entries of the process's table of flushes this operation holds for the EXT file [0]
    // and the LOG file [1] (NULL: none): taken before the operation's first write to the file,
    // so the descriptor whose flush vouches for the writes was open before them, and held until
    // the operation's wait for its flush ends (journal_sync.cpp).
    void* sincronias[2];
    // The bytes of the complementary file this operation wrote, [ext_de, ext_ate) (none while
    // ext_ate <= ext_de): its turn on the file keeps them, so that an operation relying on other
    // bytes of the file does not wait for this one's flush (SincroniaLimpaLog).
    int64_t ext_de;
    int64_t ext_ate;
};

enum : int32_t {
    LOG_ESCRITO_LOG = 1,
    LOG_ESCRITO_EXT = 2,
};

struct DefinicaoArquivoLog {
    char path_log[LOG_TAM_CAMINHO];  // LOG path; empty = not yet established
    char path_ext[LOG_TAM_CAMINHO];  // EXT path
    uint32_t flags;                  // layout value of the names plus the NSU mode bits
    uint32_t offset_nsu;             // NSU offset of the 500K and 1M modes
    uint32_t indice_base;            // the first record index used is indice_base + 1
    uint32_t tam_registro;           // main record size of this file
    uint32_t tam_registro_compl;     // complementary record size of this file (0 = none)
    int32_t cabecalho_corrompido;    // the LOG header failed its check: writes are refused
};

// Sets the journal time of context to tempo (seconds since 1970) and fills its local
// broken-down date and "%Y%m%d" text. 0; ZV_EINVAL for a NULL context or a time the local
// calendar cannot hold.
int32_t DefineDataContextoLog(ContextoLog* contexto, int64_t tempo);
