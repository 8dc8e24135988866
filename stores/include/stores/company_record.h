// Per-company records: the fixed-layout configuration record of each company (shop), one file
// "<company code>.cnf" per company in a given folder, and the calls that count, list, read,
// write, delete and print them.
//
// File format (689 bytes, written and read field by field; a 688-byte file is read too and
// leaves the last byte of praca_estab as it was): the eleven u16 fields are little-endian,
// every other field is a fixed-width byte array, NUL-padded, without a NUL when it is full.
//
//   off  width  field                                  off  width  field
//     0      2  versao (272)                           260      2  reg_loj.lin_header
//     2      2  reg_oper.num_trx_local                 262  5x50  reg_loj.msg_header
//     4      8  reg_oper.chave_cripto                  512      2  reg_loj.num_parcelas_debito
//    12      4  reg_oper.senha_operador                514      2  reg_loj.intervalo_parcelas_debito
//    16      2  reg_oper.timeout_operador              516      1  reg_loj.parcela_debito_vista
//    18      8  reg_oper.tipo_terminal                 517      1  reg_loj.mes_fechado
//    26      2  reg_oper.entrada_pan                   518      1  reg_loj.nota_promissoria
//    28      8  reg_loj.senha_lojista (scrambled)      519      5  reg_estab.banco
//    36      4  reg_loj.trx_habil (bit flags)          524      5  reg_estab.agencia
//    40     16  reg_loj.limite_compra_cred             529     12  reg_estab.ccorrente
//    56     16  reg_loj.limite_trans_cred              541     26  reg_estab.nome_estab
//    72     16  reg_loj.limite_debito                  567     12  reg_estab.telefone_estab
//    88      4  reg_loj.data_agenda                    579     31  reg_estab.endereco_estab
//    92      2  reg_loj.parcela_cartao                 610     15  reg_estab.cgc_estab (CNPJ)
//    94      2  reg_loj.taxa_servico                   625     64  reg_estab.praca_estab
//    96      2  reg_loj.pre_autorizacao
//    98      2  reg_loj.entrada_via_pin
//   100  10x16  reg_loj.codigo_estabelecimento
//
// Result codes of these calls are their own set (not the runtime's):
//   0 success; 1 the file cannot be opened or read, has the wrong size or another version;
//   2 cannot be written; 3 cannot be deleted; 4 the company code is not valid; 5 the folder
//   cannot be listed; 6 no handle given; 7 out of memory; 8 a file size other than 688 or 689
//   (the size check's own result; the reading call reports it as 1).
// Failures are logged through BK_Log (level 20, context "vozudurov").
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t BK_EMPRESA_CNF_TAMANHO = 689;   // bytes of a record file
inline constexpr uint16_t BK_EMPRESA_VERSAO = 272;      // the record version accepted

enum : int32_t {
    BK_EMPRESA_OK = 0,
    BK_EMPRESA_ERRO_LEITURA = 1,
    BK_EMPRESA_ERRO_GRAVACAO = 2,
    BK_EMPRESA_ERRO_EXCLUSAO = 3,
    BK_EMPRESA_CODIGO_INVALIDO = 4,
    BK_EMPRESA_ERRO_PASTA = 5,
    BK_EMPRESA_SEM_HANDLE = 6,
    BK_EMPRESA_SEM_MEMORIA = 7,
    BK_EMPRESA_TAMANHO_INVALIDO = 8,
};

// Operator settings.
struct BK_RegOper {
    uint16_t num_trx_local;
    char chave_cripto[8];
    char senha_operador[4];
    uint16_t timeout_operador;
    char tipo_terminal[8];
    uint16_t entrada_pan;
};

// Shop settings.
struct BK_RegLoj {
    uint8_t senha_lojista[8];             // scrambled with BK_EmbaralhaSenhaLojista
    uint8_t trx_habil[4];                 // bit flags
    char limite_compra_cred[16];
    char limite_trans_cred[16];
    char limite_debito[16];
    char data_agenda[4];
    uint16_t parcela_cartao;
    uint16_t taxa_servico;
    uint16_t pre_autorizacao;
    uint16_t entrada_via_pin;
    char codigo_estabelecimento[10][16];  // 15 characters and a NUL each
    uint16_t lin_header;
    char msg_header[5][50];
    uint16_t num_parcelas_debito;
    uint16_t intervalo_parcelas_debito;
    int8_t parcela_debito_vista;
    int8_t mes_fechado;
    char nota_promissoria;
};

// The establishment's identification.
struct BK_RegEstab {
    char banco[5];
    char agencia[5];
    char ccorrente[12];
    char nome_estab[26];
    char telefone_estab[12];
    char endereco_estab[31];
    char cgc_estab[15];
    char praca_estab[64];
};

// The record in memory, u16 fields in host order. Its size is the compiler's; the file layout
// above is fixed and written only through BK_InfoEmpresaConverteGravacao.
struct BK_RegistroEmpresa {
    uint16_t versao;
    BK_RegOper reg_oper;
    BK_RegLoj reg_loj;
    BK_RegEstab reg_estab;
};

// Handle of one company: its code (8 characters and a NUL; empty in a new handle) and its
// record (NULL while none is attached). Owned by the caller from BK_InfoEmpresaAloca to
// BK_InfoEmpresaLibera; the handle owns its record.
struct BK_InfoEmpresa {
    char codigo[9];
    BK_RegistroEmpresa* registro;
};

// ---- Handle and record --------------------------------------------------------------------------

// A new zero-filled handle with an empty code and no record, or NULL when memory fails.
BK_InfoEmpresa* BK_InfoEmpresaAloca();

// Attaches a new record with the defaults (version 272, timeouts 30, "90902424" as key field and,
// scrambled, as shop password, both from the provisioning settings, ...) to a handle that has no
// record yet. When memory or the provisioning settings fail the handle is left without a record.
void BK_InfoEmpresaPadrao(BK_InfoEmpresa* handle);

// Frees the record (if any) and the handle. NULL does nothing.
void BK_InfoEmpresaLibera(BK_InfoEmpresa* handle);

// Frees the first quantidade handles with BK_InfoEmpresaLibera, then the array.
void BK_InfoEmpresaLiberaLista(BK_InfoEmpresa** handles, int32_t quantidade);

// ---- Files --------------------------------------------------------------------------------------
// The folder is a path; a '/' goes between folder and name unless the folder ends with '/' or
// '\'. A record file's whole path has at most 199 characters (a longer one is refused with the
// call's failure code). File names are looked up case-blind.

// Counts the entries of the folder that match "????????.cnf". 0 or 5.
int32_t BK_EmpresaCnfRetornaQtdEmp(const char* pasta, int32_t* quantidade);

// Lists the record files of the folder (files of 688 or 689 bytes) into a new array of handles
// (*handles; the caller frees it with BK_InfoEmpresaLiberaLista). Mode 0 reads each record (a
// handle whose read failed stays in the list without a record), 1 only sets each code from the
// file name, other values leave the handles empty. 0, 5 or 7; on failure nothing is handed out
// (*handles NULL, *quantidade 0).
int32_t BK_EmpresaCnfRetornaEmpresas(const char* pasta, BK_InfoEmpresa*** handles,
                                     int32_t* quantidade, int32_t modo);

// Reads the record file of the code into the handle (the code's first 8 characters become the
// handle's code; a record already attached is read over). 0, 1, 4, 6 or 7. A failed read leaves
// the handle without a record.
int32_t BK_EmpresaCnfLer(const char* pasta, const char* codigo, BK_InfoEmpresa* handle);

// Writes the handle's record to the record file of its code: the 689 bytes go to a temporary
// file beside it, which is flushed to disk and renamed over the record file, so a crash leaves
// either the old or the new record, never a torn one. 0, 2, 4 or 7.
int32_t BK_EmpresaCnfGravar(const char* pasta, BK_InfoEmpresa* handle);

// Deletes the record file of the code. 0, 3 or 4.
int32_t BK_EmpresaCnfExcluir(const char* pasta, const char* codigo);

// Prints the handle (code, then every field of the record but the version) to standard output.
// 0 or 6.
int32_t BK_EmpresaCnfPrint(const BK_InfoEmpresa* handle);

// Checks a company code: at least 8 characters (more only when it contains ".cnf" or ".CNF"),
// and the first 8 graphic characters (0x21 to 0x7E) that are none of > : " / \ | ? * and no
// lower-case letter. 0 when valid, 4 otherwise (logged). A valid code is always a safe file
// name part.
int32_t validaNomeEmpresa(const char* texto);

// The simple read of the PDV side: the record file "config/<code>.cnf" under the product root
// (BK_KorvoPath; found case-blind) into *registro, reading 688 bytes. 0; ZV_EINVAL for a code
// that is not a safe file-name part (CodigoSeguroParaCaminho: nothing is opened); the runtime's
// open or read failure; ZV_EBADMSG when fewer than 688 bytes came or the record's version is
// below 272. Runtime result codes, unlike the calls above.
int32_t LeEmpresaCnfSimples(BK_RegistroEmpresa* registro, const char* empresa);

// ---- Accessors (the handle must have a record, except for the code) -----------------------------

// Validates the code (4 when invalid) and copies its first 8 characters into the handle. 0.
int32_t BK_InfoEmpresaAtribuiCodigo(BK_InfoEmpresa* handle, const char* codigo);
const char* BK_InfoEmpresaObtemCodigo(const BK_InfoEmpresa* handle);

void BK_InfoEmpresaAtribuiTimeoutOperador(BK_InfoEmpresa* handle, uint16_t valor);
uint16_t BK_InfoEmpresaObtemTimeoutOperador(const BK_InfoEmpresa* handle);

// Copy the 160 bytes of the ten establishment codes in / out.
void BK_InfoEmpresaAtribuiCodigosEstab(BK_InfoEmpresa* handle, const void* bloco);
void BK_InfoEmpresaObtemCodigosEstab(const BK_InfoEmpresa* handle, void* bloco);

// Copy the 250 bytes of the five header lines in / out.
void BK_InfoEmpresaAtribuiMsgHeader(BK_InfoEmpresa* handle, const void* bloco);
void BK_InfoEmpresaObtemMsgHeader(const BK_InfoEmpresa* handle, void* bloco);

// Text setters copy a text that fits its field with its NUL (at most 25, 11, 30, 63 and 14
// characters) and return 0; a longer text is refused with ZV_ERANGE and the field unchanged.
// Getters return the field's address (a full field has no NUL).
int32_t BK_InfoEmpresaAtribuiNomeEstab(BK_InfoEmpresa* handle, const char* texto);
char* BK_InfoEmpresaObtemNomeEstab(BK_InfoEmpresa* handle);
int32_t BK_InfoEmpresaAtribuiTelefoneEstab(BK_InfoEmpresa* handle, const char* texto);
char* BK_InfoEmpresaObtemTelefoneEstab(BK_InfoEmpresa* handle);
int32_t BK_InfoEmpresaAtribuiEnderecoEstab(BK_InfoEmpresa* handle, const char* texto);
char* BK_InfoEmpresaObtemEnderecoEstab(BK_InfoEmpresa* handle);
int32_t BK_InfoEmpresaAtribuiPracaEstab(BK_InfoEmpresa* handle, const char* texto);
char* BK_InfoEmpresaObtemPracaEstab(BK_InfoEmpresa* handle);
int32_t BK_InfoEmpresaAtribuiCgc(BK_InfoEmpresa* handle, const char* texto);
char* BK_InfoEmpresaObtemCgc(BK_InfoEmpresa* handle);

// ---- Byte order and size ------------------------------------------------------------------------

// Decodes the first count bytes (at most 689) of a record file into *registro, field by field:
// the u16 fields from little-endian, the other bytes unchanged; bytes beyond count leave their
// fields as they were.
void BK_InfoEmpresaConverteLeitura(BK_RegistroEmpresa* registro, const uint8_t* bytes,
                                   size_t count);

// A new 689-byte file image of the record (u16 fields little-endian), or NULL when memory fails.
// The caller frees it with ZV_MemFree.
uint8_t* BK_InfoEmpresaConverteGravacao(const BK_RegistroEmpresa* registro);

// 0 for a file size of 688 or 689, 8 for any other.
int32_t BK_EmpresaCnfVerificaTamanho(int64_t tamanho);

// Scrambles length bytes in place with the chained shop-password scrambler (its two constants
// are provisioning settings). 0, or the provisioning failure, in which case the bytes are wiped
// instead, so a password is never left in plain.
int32_t BK_EmbaralhaSenhaLojista(void* buffer, uint32_t length);
