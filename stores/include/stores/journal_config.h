// Transaction journal: definition and configuration.
//
// Every transaction module of the switch keeps its transactions in a journal of daily files of
// fixed-size records: main records in "LOG_" files and, for modules that have them,
// complementary records in "EXT_" files, one pair per day and per company, company group or
// network. A module describes its records once, at start-up, in a DefinicaoLog and hands it to
// DefineLog, which checks it, reads the journal settings of "conflog.ini" (under the product
// root, "/korvo/./config/conflog.ini"), settles the module's log type and creates the caches the
// record operations use. The journal then lives as long as the process.
//
// DefineLog and DefineModo500KPadrao write the process-wide configuration without a lock: they
// run at start-up, before any thread uses the journal.
#pragma once

#include <cstdint>

// Nonzero when the given main record has a complementary record.
typedef int32_t (*TemComplementarLog)(const void* registro);

// A field of a record: offset and length in bytes; {0, 0} when the field is not used.
struct CampoChaveLog {
    int32_t offset;
    int32_t tamanho;
};

// The record description a module gives to DefineLog.
struct DefinicaoLog {
    uint32_t flags;                  // log-type flags; 0 = take the log type from conflog.ini
    const char* extensao;            // extension of the main files, exactly 3 characters
    int32_t tam_registro;            // main record size, > 0
    const char* extensao_compl;      // NULL: no complementary records; else 3 characters
    int32_t tam_registro_compl;      // complementary record size, > 0 with extensao_compl
    int32_t offset_indice_compl;     // offset of the LE32 complementary index in the main record
    TemComplementarLog tem_compl;    // required with extensao_compl
    int32_t rede;                    // network number, at most 999
    int32_t offset_embaralha;        // field of the main record scrambled on disk ...
    int32_t tam_embaralha;           // ... length 0 = none, above 20 counts as 20
    int32_t offset_embaralha_compl;  // the same for the complementary record
    int32_t tam_embaralha_compl;
    int32_t reservado;               // never read
    CampoChaveLog chave_empresa;     // company code, length 8 or 9
    CampoChaveLog chave_rede;        // network, length 1 (byte) or 2 (LE16)
    CampoChaveLog chave_desfaz;      // 8-character undo key, length 8 or 9
    CampoChaveLog chave_cancel;      // numeric cancel key, length 6 to 33
    CampoChaveLog chave_tipo_desfaz; // undo type character, length 1
};

// Bits of the flags word of a module (LeFlagsLogFlex) and of a file pair.
enum : uint32_t {
    LOG_POR_EMPRESA = 0x001,          // files per company under "empresas"
    LOG_EXTENSAO_REDE = 0x002,        // the network number as file extension
    LOG_POR_ESTABELECIMENTO = 0x004,  // files per company and establishment
    LOG_MODO_500K = 0x010,            // 500K NSU mode
    LOG_MODO_1M = 0x020,              // 1M NSU mode
    LOG_MODO_TRONCO = 0x100,          // files per company group under "grupos"
    LOG_SKIP_CRONICO = 0x200,         // chronological skip of NSUs after idle hours
    LOG_500K_DIA_PAR = 0x400,         // (with 0x010) the 500K offset falls on even days
};

constexpr int32_t LOG_REDE_MAXIMA = 999;
constexpr int32_t LOG_TAM_EMBARALHA_MAXIMO = 20;
constexpr int32_t LOG_MAX_PEDACOS_EXPORTACAO = 50;
constexpr int32_t LOG_TAM_PASTA = 260;

// Record sizes of one network's module, used when a file's own header does not give them;
// 0 means the size of the module's own definition applies.
struct TamanhoRegistroRede {
    int32_t principal;
    int32_t complementar;
};

// The process-wide journal configuration that DefineLog sets.
struct ConfiguracaoLog {
    char pasta[LOG_TAM_PASTA];        // journal folder, lower-cased
    char extensao[4];                 // main extension, lower-cased
    char extensao_compl[4];           // the network as "%03d"
    int32_t tam_registro;
    int32_t tam_registro_compl;       // 0 = no complementary records
    int32_t offset_indice_compl;
    TemComplementarLog tem_compl;     // answers 0 when there are no complementary records
    int32_t rede;
    int32_t tipo_log;                 // 0, 1, 2, 3 or 5
    int32_t modo_500k_padrao;         // default of LogFlex HabilitaModo500K: 0, 1 or 2
    CampoChaveLog embaralha;          // scrambled field of the main record (length <= 20)
    CampoChaveLog embaralha_compl;    // of the complementary record
    CampoChaveLog chave_empresa;
    CampoChaveLog chave_rede;
    CampoChaveLog chave_desfaz;
    CampoChaveLog chave_cancel;
    CampoChaveLog chave_tipo_desfaz;
    int32_t compara_gravado;          // every write is read back and compared
    int32_t offset_nsu_habilitado;
    uint32_t offset_nsu;              // base index of normal-mode files
    uint32_t offset_nsu_500k;         // base index of 500K and 1M files (0: the normal one)
    // Pieces {offset, length} of the complementary record that the mirror log carries.
    int32_t exportacao_offset[LOG_MAX_PEDACOS_EXPORTACAO];
    int32_t exportacao_tamanho[LOG_MAX_PEDACOS_EXPORTACAO];
    int32_t pedacos_exportacao;
    TamanhoRegistroRede tamanhos[LOG_REDE_MAXIMA + 1];  // TabTamanhoRegistroLog
};

// Sets the journal up from definicao, whose size tamanho must be sizeof(DefinicaoLog). Returns
// 0; ZV_EINVAL for a refused definition (wrong size, extension not 3 characters, record size not
// positive, network above 999, flags with a bit above 0x1F; a bad complementary part is refused
// after the main part was applied); or the code of a failed cache creation or file-pool start.
// A later call replaces the configuration and drops every cached file definition nobody holds.
int32_t DefineLog(const DefinicaoLog* definicao, int32_t tamanho);

// Settles the log type of network from flags (nonzero) or from conflog.ini (flags 0) into
// *tipo. 0; ZV_EINVAL (with the message "Flags invalidas para tipo de Log. Encontrou 0x%08x")
// for flags with a bit above 0x1F or a NULL tipo.
int32_t IdentificaLogPreferida(int32_t rede, uint32_t flags, int32_t* tipo);

// The module's flags word: the log type in the low bits plus the bits of conflog.ini section
// LogFlex, read anew at each call.
uint32_t LeFlagsLogFlex();

// Sets the default of LogFlex HabilitaModo500K (0, 1 or 2) for file pairs established from now
// on. 0, or ZV_EINVAL for another value.
int32_t DefineModo500KPadrao(int32_t modo);

// Bits 0x001, 0x002 and 0x004 of the flags word, as 0 or 1.
int32_t VerificaLogPorEmpresa();
int32_t VerificaLogExtensaoRede();
int32_t VerificaLogPorEstabelecimento();

// The current configuration (all zero before the first DefineLog). Read-only for callers.
const ConfiguracaoLog* ObtemConfiguracaoLog();
