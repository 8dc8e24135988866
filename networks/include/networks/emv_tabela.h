// EMV table files: the per-company, per-network INI file that lists the AID records and the
// certification-authority public key (CA key) records the PDV's chip reader loads, with a table
// version and an order-free digest of the records.
//
// A table file "/korvo/./config/empresas/<company>/<base>.emv" holds [Geral] (counts, the
// version VersaoTabela as DDMMYYYY plus a two-digit sequence of the day), [Aid] and [CaKey]
// records under "01" .. "99", the characters 284-313 of a 314-character AID record under
// [AidExtCtls] with the key of its [Aid] record, discarded records under [Aid-Descartado] and
// [CaKey-Descartado] ("01" .. "99"), rejected records under [Aid-Rejeitado] and
// [CaKey-Rejeitado] ("0001" ...), and under [Hash] "%04d" of the network number the digest as
// 64 upper-case hex characters. The general file "geral.emv" of the same folder repeats the
// version and the digest of the last table file written for the company.
//
// The writer BK_ArquivoEmv builds the file in the staging file "<base>.tmp" and puts it in
// place of the table file only when the digest changed and every write reached the disk; a
// failed write drops the staging file and keeps the old table file.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Record layouts -------------------------------------------------------------------------

// Column positions (from 0) and widths of the AID record BK_RegistroAidEmv: 284 characters, 314
// with the contactless part. Text "284" at 0 in both forms, record type '1' at 3.
enum : int32_t {
    EMV_AID_TAMANHO = 284,
    EMV_AID_TAMANHO_CTLS = 314,

    EMV_AID_POS_TAMANHO_REG = 0, EMV_AID_LEN_TAMANHO_REG = 3,
    EMV_AID_POS_TIPO_REG = 3, EMV_AID_LEN_TIPO_REG = 1,
    EMV_AID_POS_ADQUIRENTE = 4, EMV_AID_LEN_ADQUIRENTE = 2,
    EMV_AID_POS_SEQUENCIA = 6, EMV_AID_LEN_SEQUENCIA = 2,
    EMV_AID_POS_TAMANHO_AID = 8, EMV_AID_LEN_TAMANHO_AID = 2,
    EMV_AID_POS_AID = 10, EMV_AID_LEN_AID = 32,
    EMV_AID_POS_TIPO_APLICACAO = 42, EMV_AID_LEN_TIPO_APLICACAO = 2,
    EMV_AID_POS_NOME_APLICACAO = 44, EMV_AID_LEN_NOME_APLICACAO = 16,
    EMV_AID_POS_NUMERO_VERSOES = 60, EMV_AID_LEN_NUMERO_VERSOES = 2,
    EMV_AID_POS_VERSAO1 = 62, EMV_AID_POS_VERSAO2 = 66, EMV_AID_POS_VERSAO3 = 70,
    EMV_AID_LEN_VERSAO = 4,
    EMV_AID_POS_PAIS = 74, EMV_AID_LEN_PAIS = 3,
    EMV_AID_POS_MOEDA = 77, EMV_AID_LEN_MOEDA = 3,
    EMV_AID_POS_EXPOENTE_MOEDA = 80, EMV_AID_LEN_EXPOENTE_MOEDA = 1,
    EMV_AID_POS_ESTABELECIMENTO = 81, EMV_AID_LEN_ESTABELECIMENTO = 15,
    EMV_AID_POS_MCC = 96, EMV_AID_LEN_MCC = 4,
    EMV_AID_POS_TERMINAL = 100, EMV_AID_LEN_TERMINAL = 8,
    EMV_AID_POS_CAPACIDADES = 108, EMV_AID_LEN_CAPACIDADES = 6,
    EMV_AID_POS_CAPACIDADES_AD = 114, EMV_AID_LEN_CAPACIDADES_AD = 10,
    EMV_AID_POS_TIPO_TERMINAL = 124, EMV_AID_LEN_TIPO_TERMINAL = 2,
    EMV_AID_POS_TAC_DEFAULT = 126, EMV_AID_POS_TAC_DENIAL = 136, EMV_AID_POS_TAC_ONLINE = 146,
    EMV_AID_LEN_TAC = 10,
    EMV_AID_POS_LIMITE_PISO = 156, EMV_AID_LEN_LIMITE_PISO = 8,
    EMV_AID_POS_CATEGORIA = 164, EMV_AID_LEN_CATEGORIA = 1,
    EMV_AID_POS_CTLS_VALOR_ZERO = 165, EMV_AID_LEN_CTLS_VALOR_ZERO = 1,
    EMV_AID_POS_CTLS_MODO = 166, EMV_AID_LEN_CTLS_MODO = 1,
    EMV_AID_POS_CTLS_LIMITE_TRN = 167, EMV_AID_POS_CTLS_LIMITE_PISO = 175,
    EMV_AID_POS_CTLS_LIMITE_CVM = 183, EMV_AID_LEN_CTLS_LIMITE = 8,
    EMV_AID_POS_CTLS_VERSAO = 191, EMV_AID_LEN_CTLS_VERSAO = 4,
    EMV_AID_POS_CTLS_CARACTERE = 195, EMV_AID_LEN_CTLS_CARACTERE = 1,
    EMV_AID_POS_TDOL = 196, EMV_AID_POS_DDOL = 236, EMV_AID_LEN_DOL = 40,
    EMV_AID_POS_RESPOSTA1 = 276, EMV_AID_POS_RESPOSTA2 = 278, EMV_AID_POS_RESPOSTA3 = 280,
    EMV_AID_POS_RESPOSTA4 = 282, EMV_AID_LEN_RESPOSTA = 2,
    EMV_AID_POS_CTLS_TAC_DEFAULT = 284, EMV_AID_POS_CTLS_TAC_DENIAL = 294,
    EMV_AID_POS_CTLS_TAC_ONLINE = 304, EMV_AID_LEN_CTLS_TAC = 10,
};

// Column positions and widths of the CA key record BK_RegistroCaKeyEmv: 611 characters, "611"
// at 0, record type '2' at 3.
enum : int32_t {
    EMV_CAKEY_TAMANHO = 611,

    EMV_CAKEY_POS_ADQUIRENTE = 4, EMV_CAKEY_LEN_ADQUIRENTE = 2,
    EMV_CAKEY_POS_SEQUENCIA = 6, EMV_CAKEY_LEN_SEQUENCIA = 2,
    EMV_CAKEY_POS_RID = 8, EMV_CAKEY_LEN_RID = 10,
    EMV_CAKEY_POS_INDICE = 18, EMV_CAKEY_LEN_INDICE = 2,
    EMV_CAKEY_POS_PARAM1 = 20, EMV_CAKEY_LEN_PARAM1 = 2,
    EMV_CAKEY_POS_TAMANHO_EXPOENTE = 22, EMV_CAKEY_LEN_TAMANHO_EXPOENTE = 1,
    EMV_CAKEY_POS_EXPOENTE = 23, EMV_CAKEY_LEN_EXPOENTE = 6,
    EMV_CAKEY_POS_TAMANHO_MODULO = 29, EMV_CAKEY_LEN_TAMANHO_MODULO = 3,
    EMV_CAKEY_POS_MODULO = 32, EMV_CAKEY_LEN_MODULO = 496,
    EMV_CAKEY_POS_STATUS_VERIFICACAO = 528, EMV_CAKEY_LEN_STATUS_VERIFICACAO = 1,
    EMV_CAKEY_POS_VERIFICACAO = 529, EMV_CAKEY_LEN_VERIFICACAO = 48,
    EMV_CAKEY_POS_PARAM2 = 577, EMV_CAKEY_LEN_PARAM2 = 2,
    EMV_CAKEY_POS_PARAM3 = 579, EMV_CAKEY_LEN_PARAM3 = 32,
};

// Record types of AcumulaHashTabEmv.
enum : int32_t {
    EMV_REGISTRO_AID = 1,
    EMV_REGISTRO_CAKEY = 2,
};

// Most records of one kind a table file stores (and discards) under "01" .. "99".
enum : uint32_t { EMV_MAX_REGISTROS = 99 };

// An AID record text (314 characters and a NUL; the 284-character form ends at 284).
struct BK_RegistroAidEmv {
    char texto[EMV_AID_TAMANHO_CTLS + 1];
};

// A CA key record text (611 characters and a NUL).
struct BK_RegistroCaKeyEmv {
    char texto[EMV_CAKEY_TAMANHO + 1];
};

// The columns of an AID record, in column order. A text member that is NULL leaves its column
// all fill; a value longer than its column keeps its leftmost characters. The AID is hex text:
// aid_tamanho > 0 cuts it to that many characters (when that fits the column), 0 takes it up to
// the column's width; the AID length column (8) is the number of its hex characters / 2. The
// floor limit and the contactless limits are written as hex numbers ("%X"). A contactless mode
// that is neither empty nor "0" gives the 314-character record with the contactless part;
// otherwise positions 165-195 are '0' and the record has 284 characters.
struct BK_ParamAidEmv {
    uint32_t adquirente;                 // 4, "%02u"
    uint32_t sequencia;                  // 6, "%02u"
    const char* aid;                     // 10, left, '0'
    int32_t aid_tamanho;
    const char* tipo_aplicacao;          // 42
    const char* nome_aplicacao;          // 44, left, ' '
    const char* numero_versoes;          // 60 ("03" selects the digest's second half)
    const char* versao[3];               // 62, 66, 70, left, '0'
    const char* pais;                    // 74
    const char* moeda;                   // 77
    const char* expoente_moeda;          // 80
    const char* estabelecimento;         // 81, merchant identifier
    const char* mcc;                     // 96
    const char* terminal;                // 100
    const char* capacidades;             // 108, hex
    const char* capacidades_adicionais;  // 114, hex
    const char* tipo_terminal;           // 124
    const char* tac_default;             // 126
    const char* tac_denial;              // 136
    const char* tac_online;              // 146
    uint32_t limite_piso;                // 156, "%X"
    const char* categoria;               // 164
    const char* ctls_valor_zero;         // 165
    const char* ctls_modo;               // 166
    uint32_t ctls_limite_trn;            // 167, "%X"
    uint32_t ctls_limite_piso;           // 175, "%X"
    uint32_t ctls_limite_cvm;            // 183, "%X"
    const char* ctls_versao;             // 191
    const char* ctls_caractere;          // 195
    const char* tdol;                    // 196
    const char* ddol;                    // 236
    const char* resposta[4];             // 276, 278, 280, 282
    const char* ctls_tac_default;        // 284
    const char* ctls_tac_denial;         // 294
    const char* ctls_tac_online;         // 304
};

// The columns of a CA key record, in column order (text rules as BK_ParamAidEmv). The exponent
// and modulus length columns are the numbers of their hex characters / 2.
struct BK_ParamCaKeyEmv {
    uint32_t adquirente;                 // 4, "%02u"
    uint32_t sequencia;                  // 6, "%02u"
    const char* rid;                     // 8, left, '0'
    const char* indice;                  // 18
    const char* parametro1;              // 20
    const char* expoente;                // 23, left, '0'
    int32_t expoente_tamanho;
    const char* modulo;                  // 32, left, '0'
    int32_t modulo_tamanho;
    const char* status_verificacao;      // 528
    const char* verificacao;             // 529, left, '0'
    const char* parametro2;              // 577
    const char* parametro3;              // 579, left, '0'
};

// Builds the record text from its columns; returns its length (284 or 314; 611).
int32_t MontaRegistroAidEmv(BK_RegistroAidEmv* registro, const BK_ParamAidEmv* parametros);
int32_t MontaRegistroCaKeyEmv(BK_RegistroCaKeyEmv* registro,
                              const BK_ParamCaKeyEmv* parametros);

// ---- File names -----------------------------------------------------------------------------

// The base name of a network's table file: "redecard" (5), "visanet" (125), "amex" (194),
// otherwise "tab_%04d" of the number. Writes at most size - 1 characters and a NUL; returns
// the length of the whole name.
int32_t NomeArquivoEmv(int32_t rede, char* nome, size_t size);

// ---- Digest ---------------------------------------------------------------------------------

// The order-free digest sum of a table file's records: 32 bytes. Bytes 0-15 are the XOR of the
// MD5 of every record; bytes 16-31 the XOR of the MD5 of every AID record that lists three
// application versions ("03" at 60) taken with its per-terminal columns blanked to '0', and
// the MD5 of every record of types 4 to 7.
enum : uint32_t { EMV_HASH_TAMANHO = 32, EMV_HASH_TEXTO = 65 };

void IniciaHashTabEmv(uint8_t* soma);
void AcumulaHashTabEmv(int32_t tipo, const char* registro, uint8_t* soma);
// 64 upper-case hex characters and a NUL into texto (65 bytes).
void FormataHashTabEmv(char* texto, const uint8_t* soma);

// ---- Writer ---------------------------------------------------------------------------------

enum : uint32_t { EMV_ABRE_VERIFICA_DUPLICADO = 1 };

enum : uint32_t { EMV_TAM_CAMINHO = 1024 };

struct BK_ArquivoEmv {
    char caminho_tabela[EMV_TAM_CAMINHO];
    char caminho_temporario[EMV_TAM_CAMINHO];
    char caminho_geral[EMV_TAM_CAMINHO];
    char chave[8];  // the network as "%04d"
    uint8_t soma[EMV_HASH_TAMANHO];
    uint32_t aids;
    uint32_t cakeys;
    uint32_t aids_descartados;
    uint32_t cakeys_descartados;
    uint32_t aids_rejeitados;
    uint32_t cakeys_rejeitados;
    int32_t verifica_duplicado;
    int32_t falha_escrita;  // a write to the staging file failed: the commit keeps the old file
};

// Opens a writer for the company's table file of network rede: creates the company folder,
// drops a leftover staging file and has the staging file's writes deferred to the commit.
// flags bit 0 (EMV_ABRE_VERIFICA_DUPLICADO): refuse a record already stored. 0, ZV_EINVAL for
// a company code that is not a plain folder name, ZV_ENAMETOOLONG for a path longer than its
// field, or the folder's creation failure.
int32_t AbreArquivoEmv(BK_ArquivoEmv* arquivo, const char* empresa, int32_t rede,
                       uint32_t flags);

// Store a record text of length characters (or discard it). 0, ZV_EEXIST (17) when the
// duplicate check finds it stored, ZV_EINVAL (22) when it is rejected: a full section, or a
// record of another length; a rejected record is written under the rejected section.
int32_t GravaAidEmv(BK_ArquivoEmv* arquivo, const char* registro, int32_t tamanho);
int32_t GravaCaKeyEmv(BK_ArquivoEmv* arquivo, const char* registro, int32_t tamanho);
int32_t GravaAidDescartadoEmv(BK_ArquivoEmv* arquivo, const char* registro, int32_t tamanho);
int32_t GravaCaKeyDescartadaEmv(BK_ArquivoEmv* arquivo, const char* registro, int32_t tamanho);

// Build the record from its columns and store or discard it as above.
int32_t IncluiAidEmv(BK_ArquivoEmv* arquivo, const BK_ParamAidEmv* parametros);
int32_t DescartaAidEmv(BK_ArquivoEmv* arquivo, const BK_ParamAidEmv* parametros);
int32_t IncluiCaKeyEmv(BK_ArquivoEmv* arquivo, const BK_ParamCaKeyEmv* parametros);
int32_t DescartaCaKeyEmv(BK_ArquivoEmv* arquivo, const BK_ParamCaKeyEmv* parametros);

// Commits: writes the counts; when the digest equals the table file's, drops the staging file
// and keeps both files. Otherwise writes the day's next version and the digest to the staging
// file and the general file and renames the staging file over the table file. 0, the rename's
// failure, or the failure of a write or flush (the staging file is dropped, the table file
// stays).
int32_t FinalizaArquivoEmv(BK_ArquivoEmv* arquivo);
// Drops the staging file: 0 or the failure of the removal (a missing file is no failure).
int32_t CancelaArquivoEmv(BK_ArquivoEmv* arquivo);

// With verifica 0: 1 when the table file exists, else 0. Otherwise 1 when the file's [Hash]
// equals the digest recomputed from its [CaKey] and [Aid] records (with [AidExtCtls]), else 0.
int32_t VerificaArquivoEmv(const char* empresa, int32_t rede, int32_t verifica);

// ---- Company options ------------------------------------------------------------------------

struct BK_OpcoesEmv {
    int32_t desabilita_descarte_aids;
    int32_t desabilita_fallback;
};

// Reads the company's options from "confemv.ini" (the company's own, else the general file's
// section of the company, else the general file's [Geral], default 0). 0, or ZV_EINVAL without
// an out record.
int32_t LeConfEmv(const char* empresa, BK_OpcoesEmv* opcoes);

// Appends the options to the text (size bytes): ";" after a non-empty text, "FALL:0;" when
// fallback is disabled. Returns the text's length; 0 and nothing done without options or text.
int32_t AnexaOpcoesEmv(const BK_OpcoesEmv* opcoes, char* texto, size_t size);
