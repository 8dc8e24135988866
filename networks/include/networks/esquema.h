// Field schemas of structured parameters: a structured parameter of the parameter graph is a
// fixed-size record; its schema describes each field by a three-digit key, its offset, size and
// kind, turns the record into a flat field text and back, and compares two records field by
// field.
//
// Field text: for each field, in schema order, the key (3 characters), the value's length as
// at least 4 decimal digits and the value, run together without separators (the field codec of
// framework/tlv.h with key width 3 and length width 4). Integers and booleans are written with
// "%d" as stored, shorts as unsigned 16-bit numbers, texts up to their NUL. Bytes of a record
// that no field covers are never written, read or compared.
//
//   RANGE_BIN {"411", "419", 1}  →  "00100034110020003419003000011"
//
// Schemas are built on demand from BK_TabelaEsquemas, one row per structured parameter. The
// records below give the fields' places: their members are named by key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/tlv.h"

// Ids of the structured parameters.
enum : int32_t {
    RANGE_BIN = 2,
    PERM_MODO_ENTRADA = 10,
    PERM_FALLBACK = 12,
    COLETA_CVV = 14,
    CRIPTO_SENHA_PP = 15,
    CRIPTO_CARTAO_PP = 16,
    NUM_PARCELAS = 25,
    MASCARA_PAN_INTERVALO = 26,
    LIMITE_VALOR_PARCELA = 30,
    PERC_PRE_AUTORIZACAO = 31,
    TAGS_EMV = 32,
    TAB_EMV_AID = 33,
    CAKEY = 34,
    R21_DATA = 35,
    ELAVON_PARAMS_ESTAB = 10004,
};

// Field kinds.
enum : int32_t {
    BK_CAMPO_INTEIRO = 0,      // 32-bit signed
    BK_CAMPO_INTEIRO_TXT = 1,  // 32-bit signed whose default is given as decimal text
    BK_CAMPO_CURTO = 2,        // 16 bits, written as unsigned
    BK_CAMPO_BOOLEANO = 3,     // 32 bits, read as 0 or 1, written as stored
    BK_CAMPO_TEXTO = 4,        // NUL-terminated text, the NUL within the field's size
};

constexpr int32_t BK_ESQUEMA_CHAVE = 3;         // key width
constexpr int32_t BK_ESQUEMA_DIGITOS = 4;       // length width
constexpr int32_t BK_ESQUEMA_PADRAO_MAX = 33;   // bytes of a default
constexpr int32_t BK_ESQUEMA_TEXTO_MAX = 2047;  // characters of a BK_EsquemaValorParaTexto text

struct BK_DescritorCampo {
    int32_t offset;  // bytes from the record's start
    int32_t kind;
    int32_t size;  // bytes
    char key[21];  // BK_ESQUEMA_CHAVE characters and a NUL
    uint8_t default_value[BK_ESQUEMA_PADRAO_MAX];
    int32_t default_length;  // bytes (kinds 0, 2, 3) or characters (1, 4)
    int32_t has_default;
};

struct BK_EsquemaParam {
    BK_DescritorCampo* fields;  // in text order
    int32_t capacity;
    int32_t count;
    BK_TLV_FORMATO format;  // length width 4, key width 3
};

// One row of the schema table.
typedef int32_t (*BK_MontaEsquemaFn)(BK_EsquemaParam* schema);
struct BK_LinhaEsquema {
    int32_t param_id;
    int32_t record_size;
    BK_MontaEsquemaFn build;
};

constexpr int32_t BK_ESQUEMAS = 15;
// Searched in order by BK_EsquemaParamBusca.
extern const BK_LinhaEsquema BK_TabelaEsquemas[BK_ESQUEMAS];

// ---- Records ----------------------------------------------------------------------------

struct BK_RegRangeBin {  // RANGE_BIN
    char c001[10];       // low bound
    char c002[10];       // high bound
    int32_t c003;
};
struct BK_RegDoisInteiros {  // NUM_PARCELAS, MASCARA_PAN_INTERVALO, PERC_PRE_AUTORIZACAO;
    int32_t c001;            // PERM_FALLBACK (booleans)
    int32_t c002;
};
struct BK_RegLimiteValorParcela {  // LIMITE_VALOR_PARCELA
    int32_t c002;
    int32_t c001;
};
struct BK_RegModoEntrada {  // PERM_MODO_ENTRADA, COLETA_CVV (booleans)
    int32_t c002;
    int32_t c001;
    int32_t c003;
};
struct BK_RegR21Data {  // R21_DATA
    int32_t c001;
    int32_t c002;
    int32_t c003;
};
struct BK_RegCriptoPp {  // CRIPTO_SENHA_PP, CRIPTO_CARTAO_PP
    int32_t c001;
    char c002[3];
    char c003[33];
};
struct BK_RegTagsEmv {  // TAGS_EMV
    int32_t c001;
    char c002[1000];
};
struct BK_RegElavonEstab {  // ELAVON_PARAMS_ESTAB
    char c001[39];
    char c002[39];
    char c003[39];
    char c004[5];
    uint16_t c005, c006, c007, c008, c009, c010;
    int32_t c011;
};
struct BK_RegCakey {  // CAKEY
    uint16_t c006;
    uint16_t c007;
    char c001[11];
    char c002[3];
    uint16_t c008;
    char c003[7];
    uint16_t c009;
    char c004[497];
    uint16_t c010;
    char c005[41];
};
struct BK_RegTabEmvAid {  // TAB_EMV_AID
    uint16_t c021, c022, c023, c024, c025;
    char c001[33];
    char c002[17];
    uint16_t c026;
    char c003[5];
    char c004[5];
    char c005[5];
    uint16_t c027, c028, c029;
    char c006[16];
    uint16_t c030;
    char c007[9];
    char c008[7];
    char c009[11];
    uint16_t c031;
    char c010[11];
    char c011[11];
    char c012[11];
    char c013[9];
    char c014[2];
    char c015[41];
    char c016[41];
    char c017[3];
    char c018[3];
    char c019[3];
    char c020[3];
};

// ---- Schemas ----------------------------------------------------------------------------

// A new empty schema (free with BK_EsquemaLibera). 0, ZV_ENOMEM (*schema NULL), ZV_EINVAL.
int32_t BK_EsquemaCria(BK_EsquemaParam** schema);
// Releases the schema; NULL does nothing.
void BK_EsquemaLibera(BK_EsquemaParam* schema);
// Removes every field.
void BK_EsquemaLimpa(BK_EsquemaParam* schema);

// Appends a field at field - base of the record, of the kind and size, with a default or NULL:
// for kinds 0, 2 and 3 the first size bytes at default_value; for kinds 1 and 4 a text, of
// which the first 32 characters are kept. 0, ZV_ENOMEM, or ZV_EINVAL for a NULL argument, a
// key that is not BK_ESQUEMA_CHAVE characters, a field before the base, an unknown kind or a
// size that does not fit the kind (4 for kinds 0, 1 and 3, 2 for kind 2, at least 1 for texts).
int32_t BK_EsquemaCampo(BK_EsquemaParam* schema, const char* key, const void* base,
                        const void* field, const void* default_value, int32_t size, int32_t kind);
// The same with the kind and size fixed (texts: the size given).
int32_t BK_EsquemaInteiro(BK_EsquemaParam* schema, const char* key, const void* base,
                          const int32_t* field);
int32_t BK_EsquemaInteiroPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                                const int32_t* field, int32_t default_value);
int32_t BK_EsquemaInteiroTxt(BK_EsquemaParam* schema, const char* key, const void* base,
                             const int32_t* field);
int32_t BK_EsquemaInteiroTxtPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                                   const int32_t* field, const char* default_text);
int32_t BK_EsquemaCurto(BK_EsquemaParam* schema, const char* key, const void* base,
                        const uint16_t* field);
int32_t BK_EsquemaCurtoPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                              const uint16_t* field, uint16_t default_value);
int32_t BK_EsquemaBooleano(BK_EsquemaParam* schema, const char* key, const void* base,
                           const int32_t* field);
int32_t BK_EsquemaBooleanoPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                                 const int32_t* field, int32_t default_value);
int32_t BK_EsquemaTexto(BK_EsquemaParam* schema, const char* key, const void* base,
                        const char* field, int32_t size);
int32_t BK_EsquemaTextoPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                              const char* field, int32_t size, const char* default_text);

// Writes the record's field text into out (size bytes with the NUL), emptied first. A field
// that does not fit in the space left is skipped and the next one is tried. 0; ZV_EINVAL for a
// NULL argument or a size below 1.
int32_t BK_EsquemaGravaTexto(const BK_EsquemaParam* schema, const void* record, char* out,
                             int32_t size);

// Fills the record from a field text, field by field in schema order. Each field takes the
// value of the last entry with its key (entries with other keys are ignored); the text is read
// up to its end or to the first entry that is malformed (a length that is not all digits, or a
// value that runs past the end), and nothing after that counts. Numbers are read as decimal:
// kinds 0 and 1 keep the low 32 bits, kind 2 the low 16, kind 3 stores 1 for non-zero; texts
// are cut to the field's size less one and end in a NUL. A field without an entry takes its
// default; without one the read stops: ZV_ERROR_GENERIC, that field and the later ones left as
// they were. 0; ZV_EINVAL for a NULL schema or record (a NULL text has no entries).
int32_t BK_EsquemaLeTexto(const BK_EsquemaParam* schema, void* record, const char* text);

// 1 when every field of the two records is equal (numbers: their bytes; texts: up to the NUL,
// within the field), 0 at the first difference or for a NULL argument.
int32_t BK_EsquemaCompara(const BK_EsquemaParam* schema, const void* a, const void* b);

// Builds the schema of a structured parameter into a new *schema (free with BK_EsquemaLibera).
// The row index in BK_TabelaEsquemas, or -1 (*schema NULL) when the id has no row or memory
// runs out.
int32_t BK_EsquemaParamBusca(int32_t param_id, BK_EsquemaParam** schema);

// The field text of a structured parameter's record as a new ZV_MemMalloc text of at most
// BK_ESQUEMA_TEXTO_MAX characters (fields that would pass it are left out); NULL when the id has
// no schema or memory runs out. The size is not used: the record is read at the schema's
// offsets and must be of the row's size.
char* BK_EsquemaValorParaTexto(const void* record, int32_t size, int32_t param_id);

// A new zero-filled ZV_MemMalloc record of the row's size (*size gets it, may be NULL), filled
// from the text by BK_EsquemaLeTexto whatever that reports (missing fields and the later ones
// stay zero); NULL when the id has no schema or memory runs out.
void* BK_EsquemaValorDeTexto(const char* text, int32_t* size, int32_t param_id);

// Builders of the table's rows.
int32_t MontaEsquemaRangeBin(BK_EsquemaParam* schema);
int32_t MontaEsquemaNumParcelas(BK_EsquemaParam* schema);
int32_t MontaEsquemaMascaraPanIntervalo(BK_EsquemaParam* schema);
int32_t MontaEsquemaLimiteValorParcela(BK_EsquemaParam* schema);
int32_t MontaEsquemaPercPreAutorizacao(BK_EsquemaParam* schema);
int32_t MontaEsquemaPermFallback(BK_EsquemaParam* schema);
int32_t MontaEsquemaPermModoEntrada(BK_EsquemaParam* schema);
int32_t MontaEsquemaColetaCvv(BK_EsquemaParam* schema);
int32_t MontaEsquemaElavonParamsEstab(BK_EsquemaParam* schema);
int32_t MontaEsquemaTagsEmv(BK_EsquemaParam* schema);
int32_t MontaEsquemaCakey(BK_EsquemaParam* schema);
int32_t MontaEsquemaCriptoSenhaPp(BK_EsquemaParam* schema);
int32_t MontaEsquemaCriptoCartaoPp(BK_EsquemaParam* schema);
int32_t MontaEsquemaR21Data(BK_EsquemaParam* schema);
int32_t MontaEsquemaTabEmvAid(BK_EsquemaParam* schema);
