// Field schemas of structured parameters.
#include "networks/esquema.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"

// The records have the sizes and field places the stored field texts were made with.
static_assert(sizeof(BK_RegRangeBin) == 24 && offsetof(BK_RegRangeBin, c003) == 20);
static_assert(sizeof(BK_RegDoisInteiros) == 8 && sizeof(BK_RegLimiteValorParcela) == 8);
static_assert(sizeof(BK_RegModoEntrada) == 12 && sizeof(BK_RegR21Data) == 12);
static_assert(sizeof(BK_RegCriptoPp) == 40 && offsetof(BK_RegCriptoPp, c003) == 7);
static_assert(sizeof(BK_RegTagsEmv) == 1004);
static_assert(sizeof(BK_RegElavonEstab) == 140 && offsetof(BK_RegElavonEstab, c004) == 117 &&
              offsetof(BK_RegElavonEstab, c005) == 122 &&
              offsetof(BK_RegElavonEstab, c010) == 132 && offsetof(BK_RegElavonEstab, c011) == 136);
// Memory order differs from key order here: c008 lies at 18, before c003 at 20, and c009 at 28
// before c004 at 30, so the byte layout cannot be read off the builders' key sequence.
static_assert(sizeof(BK_RegCakey) == 572 && offsetof(BK_RegCakey, c001) == 4 &&
              offsetof(BK_RegCakey, c002) == 15 && offsetof(BK_RegCakey, c008) == 18 &&
              offsetof(BK_RegCakey, c003) == 20 && offsetof(BK_RegCakey, c009) == 28 &&
              offsetof(BK_RegCakey, c004) == 30 && offsetof(BK_RegCakey, c010) == 528 &&
              offsetof(BK_RegCakey, c005) == 530);
// As in BK_RegCakey, the high-numbered members c026 to c031 lie between the text members in
// memory, so a header change that moves any of them stops the build here instead of shifting
// stored field places.
static_assert(sizeof(BK_RegTabEmvAid) == 270 && offsetof(BK_RegTabEmvAid, c001) == 10 &&
              offsetof(BK_RegTabEmvAid, c002) == 43 && offsetof(BK_RegTabEmvAid, c026) == 60 &&
              offsetof(BK_RegTabEmvAid, c003) == 62 && offsetof(BK_RegTabEmvAid, c005) == 72 &&
              offsetof(BK_RegTabEmvAid, c027) == 78 && offsetof(BK_RegTabEmvAid, c029) == 82 &&
              offsetof(BK_RegTabEmvAid, c006) == 84 && offsetof(BK_RegTabEmvAid, c030) == 100 &&
              offsetof(BK_RegTabEmvAid, c007) == 102 && offsetof(BK_RegTabEmvAid, c008) == 111 &&
              offsetof(BK_RegTabEmvAid, c009) == 118 && offsetof(BK_RegTabEmvAid, c031) == 130 &&
              offsetof(BK_RegTabEmvAid, c010) == 132 && offsetof(BK_RegTabEmvAid, c013) == 165 &&
              offsetof(BK_RegTabEmvAid, c014) == 174 && offsetof(BK_RegTabEmvAid, c015) == 176 &&
              offsetof(BK_RegTabEmvAid, c016) == 217 && offsetof(BK_RegTabEmvAid, c017) == 258 &&
              offsetof(BK_RegTabEmvAid, c020) == 267);

namespace {

// Capacity given to the descriptor array on the first add; later growth doubles it, giving 16, 32,
// 64 descriptors.
constexpr int32_t kFirstCapacity = 16;
// Upper bound on the stored length of a text default; numeric defaults are bounded by
// BK_ESQUEMA_PADRAO_MAX itself in BK_EsquemaCampo.
constexpr int32_t kDefaultTextMax = BK_ESQUEMA_PADRAO_MAX - 1;
// Room for the decimal text of a 32-bit value: the longest, -2147483648, takes 11 characters plus
// the NUL.
constexpr int32_t kNumberTextSize = 24;

// Address of the field inside a record of the schema's type; the offset was measured against a
// record of the same type in BK_EsquemaCampo.
const char* field_in(const void* record, const BK_DescritorCampo& field) {
    return static_cast<const char*>(record) + field.offset;
}

char* field_in(void* record, const BK_DescritorCampo& field) {
    return static_cast<char*>(record) + field.offset;
}

// Byte size a field of the given kind must have; text fields take whatever size the caller passes,
// and an unknown kind yields -1 so BK_EsquemaCampo rejects it.
int32_t size_of_kind(int32_t kind, int32_t size) {
    switch (kind) {
        case BK_CAMPO_INTEIRO:
        case BK_CAMPO_INTEIRO_TXT:
        case BK_CAMPO_BOOLEANO:
            return 4;
        case BK_CAMPO_CURTO:
            return 2;
        case BK_CAMPO_TEXTO:
            return size;
        default:
            return -1;
    }
}

// Copying through memcpy reads the four bytes wherever they lie, so a field at an offset not
// aligned for int32_t is read without an aligned load.
int32_t stored_int32(const void* record, const BK_DescritorCampo& field) {
    int32_t value;
    std::memcpy(&value, field_in(record, field), sizeof value);
    return value;
}

void store_int32(void* record, const BK_DescritorCampo& field, int32_t value) {
    std::memcpy(field_in(record, field), &value, sizeof value);
}

// Copies at most size - 1 characters of text and a NUL into a text field.
void store_text(void* record, const BK_DescritorCampo& field, const char* text, size_t length) {
    // One byte is kept for the NUL: with size 5 and a 9-character value, 4 characters are copied
    // and target[4] gets the NUL. field.size is at least 1 because BK_EsquemaCampo refuses smaller
    // sizes.
    const size_t kept = std::min(length, static_cast<size_t>(field.size) - 1);
    char* target = field_in(record, field);
    std::memcpy(target, text, kept);
    target[kept] = '\0';
}

// Stores a decimal number read from the text into a number field.
void store_number(void* record, const BK_DescritorCampo& field, const char* text, size_t length) {
    // An empty value reads as 0 without calling the parser.
    const int64_t number = length > 0 ? ZV_StrToInt64N(text, length) : 0;
    switch (field.kind) {
        case BK_CAMPO_CURTO: {
            // Only the low 16 bits are kept, so 70000 is stored as 4464.
            const uint16_t low = static_cast<uint16_t>(number);
            std::memcpy(field_in(record, field), &low, sizeof low);
            break;
        }
        case BK_CAMPO_BOOLEANO:
            // Any non-zero value, negative ones included, is stored as 1.
            store_int32(record, field, number != 0 ? 1 : 0);
            break;
        default:
            // Both integer kinds keep the low 32 bits through the unsigned cast, so 4294967297 is
            // stored as 1.
            store_int32(record, field, static_cast<int32_t>(static_cast<uint32_t>(number)));
    }
}

void store_default(void* record, const BK_DescritorCampo& field) {
    // The default bytes hold text for the two text-based kinds and the raw bytes of the value for
    // the others.
    const auto* text = reinterpret_cast<const char*>(field.default_value);
    const size_t length = static_cast<size_t>(field.default_length);
    switch (field.kind) {
        case BK_CAMPO_TEXTO:
            store_text(record, field, text, length);
            break;
        // This kind keeps its default as text, so it is parsed here the same way as a value read
        // from the parameter text.
        case BK_CAMPO_INTEIRO_TXT:
            store_number(record, field, text, length);
            break;
        default:
            // For integer, short and boolean kinds default_length is the field size capped at
            // BK_ESQUEMA_PADRAO_MAX, so the raw default is copied over the field's bytes.
            std::memcpy(field_in(record, field), field.default_value, length);
    }
}

// The value of the last well-formed entry with the field's key, if any.
bool last_entry(const BK_EsquemaParam& schema, const BK_DescritorCampo& field, const char* text,
                BK_TLV_CAMPO* found) {
    BK_TLV_CURSOR cursor;
    // The cursor reads entries in the schema's format, set in BK_EsquemaCria from
    // BK_ESQUEMA_DIGITOS and BK_ESQUEMA_CHAVE.
    BK_TlvIniciaTexto(&cursor, &schema.format, text);
    bool any = false;
    BK_TLV_CAMPO entry;
    // Reading stops at the first result other than BK_TLV_OK, so entries after a malformed one are
    // not seen.
    while (BK_TlvLe(&cursor, &entry) == BK_TLV_OK) {
        // Keys are compared as BK_ESQUEMA_CHAVE raw bytes, the exact length BK_EsquemaCampo
        // requires of every key.
        if (std::memcmp(entry.tag, field.key, BK_ESQUEMA_CHAVE) != 0) continue;
        *found = entry;
        // Later matches overwrite earlier ones, so with two entries for key 002 the second wins.
        any = true;
    }
    return any;
}

// Linear search of BK_TabelaEsquemas; the first row with the id is returned, nullptr when none has
// it.
const BK_LinhaEsquema* row_of(int32_t param_id) {
    for (const BK_LinhaEsquema& row : BK_TabelaEsquemas)
        if (row.param_id == param_id) return &row;
    return nullptr;
}

// Adds fields of one record declaration in order, stopping at the first failure.
class Campos {
  public:
    // base is a record of the type being described; each field reference passed later must lie
    // inside it, since its offset is taken as its distance from base.
    Campos(BK_EsquemaParam* schema, const void* base) : schema_(schema), base_(base) {}
    Campos& inteiro(const char* key, const int32_t& field) {
        // Once a call fails, result_ keeps that first error and later calls add nothing, so the
        // schema holds only the fields added before the failure.
        if (result_ == ZV_OK) result_ = BK_EsquemaInteiro(schema_, key, base_, &field);
        return *this;
    }
    Campos& inteiro_txt(const char* key, const int32_t& field) {
        if (result_ == ZV_OK) result_ = BK_EsquemaInteiroTxt(schema_, key, base_, &field);
        return *this;
    }
    Campos& curto(const char* key, const uint16_t& field) {
        if (result_ == ZV_OK) result_ = BK_EsquemaCurto(schema_, key, base_, &field);
        return *this;
    }
    Campos& booleano(const char* key, const int32_t& field) {
        if (result_ == ZV_OK) result_ = BK_EsquemaBooleano(schema_, key, base_, &field);
        return *this;
    }
    // N comes from the array type, so the size given to BK_EsquemaTexto is the member's full
    // declared size, NUL byte included.
    template <size_t N>
    Campos& texto(const char* key, const char (&field)[N]) {
        if (result_ == ZV_OK)
            result_ = BK_EsquemaTexto(schema_, key, base_, field, static_cast<int32_t>(N));
        return *this;
    }
    int32_t result() const { return result_; }

  private:
    BK_EsquemaParam* schema_;
    const void* base_;
    // Starts at ZV_OK so the first call in a chain runs.
    int32_t result_ = ZV_OK;
};

// Schema shared by the three parameters whose records are BK_RegDoisInteiros with two plain
// integer fields.
int32_t dois_inteiros(BK_EsquemaParam* schema) {
    // The record only supplies member addresses for the offsets; its values are not read.
    const BK_RegDoisInteiros r{};
    return Campos(schema, &r).inteiro("001", r.c001).inteiro("002", r.c002).result();
}

// Three boolean fields, shared by PERM_MODO_ENTRADA and COLETA_CVV.
int32_t modo_entrada(BK_EsquemaParam* schema) {
    const BK_RegModoEntrada r{};
    return Campos(schema, &r)
        .booleano("001", r.c001)
        .booleano("002", r.c002)
        .booleano("003", r.c003)
        .result();
}

// Shared by both CRIPTO_*_PP parameters. Field 001 is an integer-text field, which is read and
// written like a plain integer and differs only in keeping its default as text.
int32_t cripto_pp(BK_EsquemaParam* schema) {
    const BK_RegCriptoPp r{};
    return Campos(schema, &r)
        .inteiro_txt("001", r.c001)
        .texto("002", r.c002)
        .texto("003", r.c003)
        .result();
}

}  // namespace

// Row order fixes the index BK_EsquemaParamBusca returns, and record_size is what
// BK_EsquemaValorDeTexto allocates, so each row's size must be that of the type its build function
// describes.
const BK_LinhaEsquema BK_TabelaEsquemas[BK_ESQUEMAS] = {
    {RANGE_BIN, sizeof(BK_RegRangeBin), MontaEsquemaRangeBin},
    {NUM_PARCELAS, sizeof(BK_RegDoisInteiros), MontaEsquemaNumParcelas},
    {MASCARA_PAN_INTERVALO, sizeof(BK_RegDoisInteiros), MontaEsquemaMascaraPanIntervalo},
    {LIMITE_VALOR_PARCELA, sizeof(BK_RegLimiteValorParcela), MontaEsquemaLimiteValorParcela},
    {PERC_PRE_AUTORIZACAO, sizeof(BK_RegDoisInteiros), MontaEsquemaPercPreAutorizacao},
    {PERM_FALLBACK, sizeof(BK_RegDoisInteiros), MontaEsquemaPermFallback},
    {PERM_MODO_ENTRADA, sizeof(BK_RegModoEntrada), MontaEsquemaPermModoEntrada},
    {COLETA_CVV, sizeof(BK_RegModoEntrada), MontaEsquemaColetaCvv},
    {ELAVON_PARAMS_ESTAB, sizeof(BK_RegElavonEstab), MontaEsquemaElavonParamsEstab},
    {TAGS_EMV, sizeof(BK_RegTagsEmv), MontaEsquemaTagsEmv},
    {CAKEY, sizeof(BK_RegCakey), MontaEsquemaCakey},
    {CRIPTO_SENHA_PP, sizeof(BK_RegCriptoPp), MontaEsquemaCriptoSenhaPp},
    {CRIPTO_CARTAO_PP, sizeof(BK_RegCriptoPp), MontaEsquemaCriptoCartaoPp},
    {R21_DATA, sizeof(BK_RegR21Data), MontaEsquemaR21Data},
    {TAB_EMV_AID, sizeof(BK_RegTabEmvAid), MontaEsquemaTabEmvAid},
};

// On success the caller owns *schema and releases it with BK_EsquemaLibera; on ZV_ENOMEM *schema
// is null.
int32_t BK_EsquemaCria(BK_EsquemaParam** schema) {
    if (schema == nullptr) return ZV_EINVAL;
    *schema = static_cast<BK_EsquemaParam*>(ZV_MemMalloc(sizeof(BK_EsquemaParam)));
    if (*schema == nullptr) return ZV_ENOMEM;
    (*schema)->fields = nullptr;
    (*schema)->capacity = 0;
    (*schema)->count = 0;
    // The key width given to the format is the same BK_ESQUEMA_CHAVE that every field key must
    // have.
    BK_TlvFormato(&(*schema)->format, BK_ESQUEMA_DIGITOS, BK_ESQUEMA_CHAVE);
    return ZV_OK;
}

// Frees the descriptor array and the schema itself; records described by it stay with their
// callers.
void BK_EsquemaLibera(BK_EsquemaParam* schema) {
    if (schema == nullptr) return;
    ZV_MemFree(schema->fields);
    ZV_MemFree(schema);
}

// Only the count is reset: the descriptor array and its capacity remain, so the schema can be
// refilled without reallocating.
void BK_EsquemaLimpa(BK_EsquemaParam* schema) {
    if (schema != nullptr) schema->count = 0;
}

int32_t BK_EsquemaCampo(BK_EsquemaParam* schema, const char* key, const void* base,
                        const void* field, const void* default_value, int32_t size, int32_t kind) {
    // Keys of any other length are refused, because entries are matched by comparing exactly
    // BK_ESQUEMA_CHAVE bytes.
    if (schema == nullptr || key == nullptr || base == nullptr || field == nullptr ||
        std::strlen(key) != BK_ESQUEMA_CHAVE)
        return ZV_EINVAL;
    const int32_t expected = size_of_kind(kind, size);
    // The size must agree with the kind: 4 for the int32_t kinds, 2 for short, and at least 1 for
    // text.
    if (expected < 1 || size != expected) return ZV_EINVAL;
    const auto at = reinterpret_cast<uintptr_t>(field);
    const auto start = reinterpret_cast<uintptr_t>(base);
    // The field must lie at or after base, and offset plus size must fit in int32_t because the
    // offset is stored as int32_t: with size 4, any offset up to INT32_MAX - 4 passes.
    if (at < start || at - start > static_cast<uintptr_t>(INT32_MAX - size)) return ZV_EINVAL;
    const uintptr_t offset = at - start;
    // Grows only when full, doubling from kFirstCapacity; if the reallocation fails the old array
    // and count are kept and the schema stays usable.
    if (schema->count == schema->capacity) {
        const int32_t capacity = schema->capacity == 0 ? kFirstCapacity : schema->capacity * 2;
        void* grown = ZV_MemRealloc(schema->fields,
                                    static_cast<uint32_t>(capacity) * sizeof(BK_DescritorCampo));
        if (grown == nullptr) return ZV_ENOMEM;
        schema->fields = static_cast<BK_DescritorCampo*>(grown);
        schema->capacity = capacity;
    }
    BK_DescritorCampo& added = schema->fields[schema->count];
    // Clears the descriptor so has_default and default_length are zero when no default is given.
    added = BK_DescritorCampo{};
    added.offset = static_cast<int32_t>(offset);
    added.kind = kind;
    added.size = size;
    std::memcpy(added.key, key, BK_ESQUEMA_CHAVE);
    if (default_value != nullptr) {
        added.has_default = 1;
        // Text defaults are measured as strings, stopping at the NUL or at kDefaultTextMax
        // characters, so a longer default is cut.
        if (kind == BK_CAMPO_TEXTO || kind == BK_CAMPO_INTEIRO_TXT) {
            const auto* text = static_cast<const char*>(default_value);
            added.default_length = static_cast<int32_t>(ZV_StrLenN(text, kDefaultTextMax));
        } else {
            // Binary defaults copy the value's own bytes: 4 for int32_t and boolean, 2 for short,
            // capped at BK_ESQUEMA_PADRAO_MAX.
            added.default_length = std::min(size, BK_ESQUEMA_PADRAO_MAX);
        }
        std::memcpy(added.default_value, default_value, static_cast<size_t>(added.default_length));
    }
    // The count rises only after the descriptor is complete, so a rejected field leaves no partial
    // entry.
    ++schema->count;
    return ZV_OK;
}

int32_t BK_EsquemaInteiro(BK_EsquemaParam* schema, const char* key, const void* base,
                          const int32_t* field) {
    return BK_EsquemaCampo(schema, key, base, field, nullptr, 4, BK_CAMPO_INTEIRO);
}

int32_t BK_EsquemaInteiroPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                                const int32_t* field, int32_t default_value) {
    return BK_EsquemaCampo(schema, key, base, field, &default_value, 4, BK_CAMPO_INTEIRO);
}

int32_t BK_EsquemaInteiroTxt(BK_EsquemaParam* schema, const char* key, const void* base,
                             const int32_t* field) {
    return BK_EsquemaCampo(schema, key, base, field, nullptr, 4, BK_CAMPO_INTEIRO_TXT);
}

int32_t BK_EsquemaInteiroTxtPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                                   const int32_t* field, const char* default_text) {
    return BK_EsquemaCampo(schema, key, base, field, default_text, 4, BK_CAMPO_INTEIRO_TXT);
}

int32_t BK_EsquemaCurto(BK_EsquemaParam* schema, const char* key, const void* base,
                        const uint16_t* field) {
    return BK_EsquemaCampo(schema, key, base, field, nullptr, 2, BK_CAMPO_CURTO);
}

int32_t BK_EsquemaCurtoPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                              const uint16_t* field, uint16_t default_value) {
    return BK_EsquemaCampo(schema, key, base, field, &default_value, 2, BK_CAMPO_CURTO);
}

int32_t BK_EsquemaBooleano(BK_EsquemaParam* schema, const char* key, const void* base,
                           const int32_t* field) {
    return BK_EsquemaCampo(schema, key, base, field, nullptr, 4, BK_CAMPO_BOOLEANO);
}

int32_t BK_EsquemaBooleanoPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                                 const int32_t* field, int32_t default_value) {
    return BK_EsquemaCampo(schema, key, base, field, &default_value, 4, BK_CAMPO_BOOLEANO);
}

int32_t BK_EsquemaTexto(BK_EsquemaParam* schema, const char* key, const void* base,
                        const char* field, int32_t size) {
    return BK_EsquemaCampo(schema, key, base, field, nullptr, size, BK_CAMPO_TEXTO);
}

int32_t BK_EsquemaTextoPadrao(BK_EsquemaParam* schema, const char* key, const void* base,
                              const char* field, int32_t size, const char* default_text) {
    return BK_EsquemaCampo(schema, key, base, field, default_text, size, BK_CAMPO_TEXTO);
}

int32_t BK_EsquemaGravaTexto(const BK_EsquemaParam* schema, const void* record, char* out,
                             int32_t size) {
    if (schema == nullptr || record == nullptr || out == nullptr || size < 1) return ZV_EINVAL;
    // The output starts empty, so a schema with no fields still yields a valid string.
    out[0] = '\0';
    for (int32_t i = 0; i < schema->count; ++i) {
        const BK_DescritorCampo& field = schema->fields[i];
        char number[kNumberTextSize];
        // Entries start pointing at the local number buffer; text fields repoint value at the
        // record instead.
        BK_TLV_CAMPO entry{field.key, 0, number};
        if (field.kind == BK_CAMPO_TEXTO) {
            entry.value = field_in(record, field);
            // The length is bounded by the field size, so a text field that fills its array
            // without a NUL is not read past its end.
            entry.value_length =
                static_cast<int32_t>(ZV_StrLenN(entry.value, static_cast<size_t>(field.size)));
        } else if (field.kind == BK_CAMPO_CURTO) {
            uint16_t value;
            std::memcpy(&value, field_in(record, field), sizeof value);
            // Short fields are written as unsigned decimal, so 65535 becomes "65535"; the other
            // numeric kinds take the signed branch below.
            entry.value_length = static_cast<int32_t>(
                ZV_StrPrintf(number, sizeof number, "%u", static_cast<unsigned>(value)));
        } else {
            // Integer, integer-text and boolean fields are all written as signed decimal, so -5
            // stays "-5" and a boolean read by BK_EsquemaLeTexto appears as 0 or 1.
            entry.value_length = static_cast<int32_t>(
                ZV_StrPrintf(number, sizeof number, "%" PRId32, stored_int32(record, field)));
        }
        BK_TlvGrava(&schema->format, &entry, out, size);  // a field that does not fit is left out
    }
    return ZV_OK;
}

int32_t BK_EsquemaLeTexto(const BK_EsquemaParam* schema, void* record, const char* text) {
    // A null text is allowed and means each field must take its default.
    if (schema == nullptr || record == nullptr) return ZV_EINVAL;
    for (int32_t i = 0; i < schema->count; ++i) {
        const BK_DescritorCampo& field = schema->fields[i];
        BK_TLV_CAMPO entry;
        // Each field rescans the whole text, so a schema of n fields reads it n times.
        if (text != nullptr && last_entry(*schema, field, text, &entry)) {
            const size_t length = static_cast<size_t>(entry.value_length);
            // Text fields keep the value's characters; all other kinds parse it as a decimal
            // number.
            if (field.kind == BK_CAMPO_TEXTO)
                store_text(record, field, entry.value, length);
            else
                store_number(record, field, entry.value, length);
        } else if (field.has_default) {
            store_default(record, field);
        } else {
            // A field with neither an entry nor a default ends the read; fields before it are
            // already written to the record and later ones are left as they were.
            return ZV_ERROR_GENERIC;
        }
    }
    return ZV_OK;
}

int32_t BK_EsquemaCompara(const BK_EsquemaParam* schema, const void* a, const void* b) {
    // Missing arguments count as a difference, since 0 means unequal.
    if (schema == nullptr || a == nullptr || b == nullptr) return 0;
    for (int32_t i = 0; i < schema->count; ++i) {
        const BK_DescritorCampo& field = schema->fields[i];
        const size_t size = static_cast<size_t>(field.size);
        // Text fields compare up to the first NUL within the size, so bytes after the terminator
        // do not matter; other fields compare every byte.
        const bool equal = field.kind == BK_CAMPO_TEXTO
                               ? std::strncmp(field_in(a, field), field_in(b, field), size) == 0
                               : std::memcmp(field_in(a, field), field_in(b, field), size) == 0;
        // Bytes of the record outside the described fields, such as padding, are not compared.
        if (!equal) return 0;
    }
    return 1;
}

// Returns the table row index with a freshly built schema the caller must release, or -1 with
// *schema null on any failure.
int32_t BK_EsquemaParamBusca(int32_t param_id, BK_EsquemaParam** schema) {
    if (schema == nullptr) return -1;
    *schema = nullptr;
    const BK_LinhaEsquema* row = row_of(param_id);
    if (row == nullptr || BK_EsquemaCria(schema) != ZV_OK) return -1;
    // A build that stops part way would leave a partial schema, so it is released instead of
    // returned.
    if (row->build(*schema) != ZV_OK) {
        BK_EsquemaLibera(*schema);
        *schema = nullptr;
        return -1;
    }
    return static_cast<int32_t>(row - BK_TabelaEsquemas);
}

// The second argument is not used. The schema is built and released on each call; the text
// returned is ZV_MemMalloc memory, or null.
char* BK_EsquemaValorParaTexto(const void* record, int32_t, int32_t param_id) {
    if (record == nullptr) return nullptr;
    BK_EsquemaParam* schema = nullptr;
    if (BK_EsquemaParamBusca(param_id, &schema) < 0) return nullptr;
    auto* text = static_cast<char*>(ZV_MemMalloc(BK_ESQUEMA_TEXTO_MAX + 1));
    // The buffer holds BK_ESQUEMA_TEXTO_MAX characters plus the NUL; the result is not checked,
    // and with these arguments none of its failure cases apply.
    if (text != nullptr) BK_EsquemaGravaTexto(schema, record, text, BK_ESQUEMA_TEXTO_MAX + 1);
    // Released whether or not the buffer could be allocated.
    BK_EsquemaLibera(schema);
    return text;
}

// The record has the size from the parameter's table row, written to *size only when the
// allocation succeeds.
void* BK_EsquemaValorDeTexto(const char* text, int32_t* size, int32_t param_id) {
    BK_EsquemaParam* schema = nullptr;
    const int32_t row = BK_EsquemaParamBusca(param_id, &schema);
    if (row < 0) return nullptr;
    // row is the index BK_EsquemaParamBusca returned, so it picks the same row the schema was
    // built from.
    const int32_t record_size = BK_TabelaEsquemas[row].record_size;
    void* record = ZV_MemMalloc(static_cast<uint32_t>(record_size));  // zero-filled
    if (record != nullptr) {
        BK_EsquemaLeTexto(schema, record, text);  // missing fields stay zero
        if (size != nullptr) *size = record_size;
    }
    BK_EsquemaLibera(schema);
    return record;
}

// ---- Builders ---------------------------------------------------------------------------

int32_t MontaEsquemaRangeBin(BK_EsquemaParam* schema) {
    // Keys follow member numbers; this is also the order in which BK_EsquemaGravaTexto writes the
    // entries.
    const BK_RegRangeBin r{};
    return Campos(schema, &r)
        .texto("001", r.c001)
        .texto("002", r.c002)
        .inteiro("003", r.c003)
        .result();
}

int32_t MontaEsquemaNumParcelas(BK_EsquemaParam* schema) {
    return dois_inteiros(schema);
}

int32_t MontaEsquemaMascaraPanIntervalo(BK_EsquemaParam* schema) {
    return dois_inteiros(schema);
}

int32_t MontaEsquemaPercPreAutorizacao(BK_EsquemaParam* schema) {
    return dois_inteiros(schema);
}

int32_t MontaEsquemaLimiteValorParcela(BK_EsquemaParam* schema) {
    const BK_RegLimiteValorParcela r{};
    return Campos(schema, &r).inteiro("001", r.c001).inteiro("002", r.c002).result();
}

// Same record type as dois_inteiros, but both members are boolean fields, so values read from text
// are reduced to 0 or 1.
int32_t MontaEsquemaPermFallback(BK_EsquemaParam* schema) {
    const BK_RegDoisInteiros r{};
    return Campos(schema, &r).booleano("001", r.c001).booleano("002", r.c002).result();
}

int32_t MontaEsquemaPermModoEntrada(BK_EsquemaParam* schema) {
    return modo_entrada(schema);
}

int32_t MontaEsquemaColetaCvv(BK_EsquemaParam* schema) {
    return modo_entrada(schema);
}

int32_t MontaEsquemaR21Data(BK_EsquemaParam* schema) {
    const BK_RegR21Data r{};
    return Campos(schema, &r)
        .inteiro("001", r.c001)
        .inteiro("002", r.c002)
        .inteiro("003", r.c003)
        .result();
}

int32_t MontaEsquemaCriptoSenhaPp(BK_EsquemaParam* schema) {
    return cripto_pp(schema);
}

int32_t MontaEsquemaCriptoCartaoPp(BK_EsquemaParam* schema) {
    return cripto_pp(schema);
}

int32_t MontaEsquemaTagsEmv(BK_EsquemaParam* schema) {
    const BK_RegTagsEmv r{};
    return Campos(schema, &r).inteiro_txt("001", r.c001).texto("002", r.c002).result();
}

// Text members 001 to 004 are followed by six short fields and one boolean, and the text lists
// them in this key order.
int32_t MontaEsquemaElavonParamsEstab(BK_EsquemaParam* schema) {
    const BK_RegElavonEstab r{};
    return Campos(schema, &r)
        .texto("001", r.c001)
        .texto("002", r.c002)
        .texto("003", r.c003)
        .texto("004", r.c004)
        .curto("005", r.c005)
        .curto("006", r.c006)
        .curto("007", r.c007)
        .curto("008", r.c008)
        .curto("009", r.c009)
        .curto("010", r.c010)
        .booleano("011", r.c011)
        .result();
}

// Keys follow member numbers, not memory order: c008 lies before c003 in the record, which affects
// only the offsets, not the text.
int32_t MontaEsquemaCakey(BK_EsquemaParam* schema) {
    const BK_RegCakey r{};
    return Campos(schema, &r)
        .texto("001", r.c001)
        .texto("002", r.c002)
        .texto("003", r.c003)
        .texto("004", r.c004)
        .texto("005", r.c005)
        .curto("006", r.c006)
        .curto("007", r.c007)
        .curto("008", r.c008)
        .curto("009", r.c009)
        .curto("010", r.c010)
        .result();
}

// Twenty text fields then eleven shorts; the descriptor array grows from 16 to 32 entries while
// this schema is built.
int32_t MontaEsquemaTabEmvAid(BK_EsquemaParam* schema) {
    const BK_RegTabEmvAid r{};
    return Campos(schema, &r)
        .texto("001", r.c001)
        .texto("002", r.c002)
        .texto("003", r.c003)
        .texto("004", r.c004)
        .texto("005", r.c005)
        .texto("006", r.c006)
        .texto("007", r.c007)
        .texto("008", r.c008)
        .texto("009", r.c009)
        .texto("010", r.c010)
        .texto("011", r.c011)
        .texto("012", r.c012)
        .texto("013", r.c013)
        .texto("014", r.c014)
        .texto("015", r.c015)
        .texto("016", r.c016)
        .texto("017", r.c017)
        .texto("018", r.c018)
        .texto("019", r.c019)
        .texto("020", r.c020)
        .curto("021", r.c021)
        .curto("022", r.c022)
        .curto("023", r.c023)
        .curto("024", r.c024)
        .curto("025", r.c025)
        .curto("026", r.c026)
        .curto("027", r.c027)
        .curto("028", r.c028)
        .curto("029", r.c029)
        .curto("030", r.c030)
        .curto("031", r.c031)
        .result();
}
