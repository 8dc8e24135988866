/*
 * Builds, from the row list BK_PARAMETROS_NOMEADOS, both a lookup table of named parameters and a
 * set of typed wrappers for each row over the generic parameter-graph calls. Every row (name, id,
 * kind, size) is expanded twice. The first pass gives a table entry with the name as a string. The
 * second gives BK_<name>_Adiciona, _Busca, _Le, _Igual and _BuscaId, and the kind token picks
 * which BK_DEFINE_<kind> body applies. Only the structured kind uses size: it fixes how many bytes
 * are stored, searched, read and compared.
 */
#include "networks/param_nomeado.h"

#include <cstring>

namespace {

// Structured values compare field by field through the row's schema, built for the comparison.
int32_t registros_iguais(int32_t id, const void* a, const void* b) {
    // Null on either side counts as unequal (0), even when both are null.
    if (a == nullptr || b == nullptr) return 0;
    BK_EsquemaParam* schema = nullptr;
    // An id with no schema also yields 0, so a missing schema reads as "different" rather than as
    // an error.
    if (BK_EsquemaParamBusca(id, &schema) < 0) return 0;
    const int32_t equal = BK_EsquemaCompara(schema, a, b);
    // The schema is looked up and freed on every call, so no schema outlives a comparison.
    BK_EsquemaLibera(schema);
    return equal;
}

// Copies only when the stored length equals the row's declared size exactly. For example, a
// declared size of 24 with 20 stored bytes returns 0 and leaves record untouched; it returns 1
// after a full copy.
int32_t le_registro(BK_ParamNo* payload, int32_t size, void* record) {
    int32_t stored = 0;
    const void* value = BK_ParamValor(payload, &stored);
    if (value == nullptr || record == nullptr || stored != size) return 0;
    std::memcpy(record, value, static_cast<size_t>(size));
    return 1;
}

}  // namespace

// These aliases let a row's bare kind token be pasted into a value: kind INTEIRO becomes
// BK_TIPO_INTEIRO, which is BK_PARAM_INTEIRO.
#define BK_TIPO_TEXTO BK_PARAM_TEXTO
#define BK_TIPO_INTEIRO BK_PARAM_INTEIRO
#define BK_TIPO_BOOLEANO BK_PARAM_BOOLEANO
#define BK_TIPO_ESTRUTURADO BK_PARAM_ESTRUTURADO

// #name stringizes the row name, so a row (FOO, 7, TEXTO, 0) becomes {"FOO", 7, BK_PARAM_TEXTO,
// 0},.
#define BK_LINHA(name, id, kind, size) {#name, id, BK_TIPO_##kind, size},
// If the list has fewer rows than BK_PARAMETROS_NOMEADOS_TOTAL, the trailing entries are
// zero-initialized. If it has more, the table fails to compile.
const BK_ParamNomeado BK_TabelaParamNomeados[BK_PARAMETROS_NOMEADOS_TOTAL] = {
    BK_PARAMETROS_NOMEADOS(BK_LINHA)};
#undef BK_LINHA

// For text rows size is ignored, and the row name is passed as the label of the added node. _Igual
// treats null as unequal and otherwise compares with strcmp.
#define BK_DEFINE_TEXTO(name, id, size)                                                           \
    BK_ParamNo* BK_##name##_Adiciona(BK_GrafoParam* handle, const char* value) {                  \
        return BK_ParamAdicionaTexto(handle, id, value, #name);                                   \
    }                                                                                             \
    BK_ParamNo* BK_##name##_Busca(BK_GrafoParam* handle, BK_ParamNo* parent, const char* value) { \
        return BK_ParamBuscaTexto(handle, parent, id, value);                                     \
    }                                                                                             \
    int32_t BK_##name##_Le(BK_ParamNo* payload, char* buffer, int32_t size_) {                    \
        return BK_ParamLeTexto(payload, buffer, size_);                                           \
    }                                                                                             \
    int32_t BK_##name##_Igual(const char* a, const char* b) {                                     \
        return a != nullptr && b != nullptr && std::strcmp(a, b) == 0 ? 1 : 0;                    \
    }
// Integer rows store, find and compare the plain int32_t value. size plays no part.
#define BK_DEFINE_INTEIRO(name, id, size)                                                     \
    BK_ParamNo* BK_##name##_Adiciona(BK_GrafoParam* handle, int32_t value) {                  \
        return BK_ParamAdicionaInt(handle, id, value, #name);                                 \
    }                                                                                         \
    BK_ParamNo* BK_##name##_Busca(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t value) { \
        return BK_ParamBuscaInt(handle, parent, id, value);                                   \
    }                                                                                         \
    int32_t BK_##name##_Le(BK_ParamNo* payload, int32_t* out) {                               \
        return BK_ParamLeInt(payload, out);                                                   \
    }                                                                                         \
    int32_t BK_##name##_Igual(int32_t a, int32_t b) {                                         \
        return a == b ? 1 : 0;                                                                \
    }
// Values compare by truth only, so 2 and 1 are equal and 0 and 0 are equal, while 0 and 5 are not.
#define BK_DEFINE_BOOLEANO(name, id, size)                                                    \
    BK_ParamNo* BK_##name##_Adiciona(BK_GrafoParam* handle, int32_t value) {                  \
        return BK_ParamAdicionaBool(handle, id, value, #name);                                \
    }                                                                                         \
    BK_ParamNo* BK_##name##_Busca(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t value) { \
        return BK_ParamBuscaBool(handle, parent, id, value);                                  \
    }                                                                                         \
    int32_t BK_##name##_Le(BK_ParamNo* payload, int32_t* out) {                               \
        return BK_ParamLeBool(payload, out);                                                  \
    }                                                                                         \
    int32_t BK_##name##_Igual(int32_t a, int32_t b) {                                         \
        return (a != 0) == (b != 0) ? 1 : 0;                                                  \
    }
// The row's size fixes the byte count that is added, searched for and required on read. Equality
// is delegated to the row's schema.
#define BK_DEFINE_ESTRUTURADO(name, id, size)                                                      \
    BK_ParamNo* BK_##name##_Adiciona(BK_GrafoParam* handle, const void* record) {                  \
        return BK_ParamAdiciona(handle, BK_PARAM_ESTRUTURADO, id, record, size, #name);            \
    }                                                                                              \
    BK_ParamNo* BK_##name##_Busca(BK_GrafoParam* handle, BK_ParamNo* parent, const void* record) { \
        return BK_ParamBusca(handle, parent, id, record, size);                                    \
    }                                                                                              \
    int32_t BK_##name##_Le(BK_ParamNo* payload, void* record) {                                    \
        return le_registro(payload, size, record);                                                 \
    }                                                                                              \
    int32_t BK_##name##_Igual(const void* a, const void* b) {                                      \
        return registros_iguais(id, a, b);                                                         \
    }
// Pastes kind onto BK_DEFINE_, so a kind other than the four defined does not compile. Every row
// also gets _BuscaId, which finds a child by id alone, whatever its value.
#define BK_DEFINE_NOMEADO(name, id, kind, size)                                      \
    BK_DEFINE_##kind(name, id, size)                                                 \
        BK_ParamNo* BK_##name##_BuscaId(BK_GrafoParam* handle, BK_ParamNo* parent) { \
        return BK_ParamBuscaId(handle, parent, id);                                  \
    }

// Expands every row into its four kind-specific functions plus _BuscaId.
BK_PARAMETROS_NOMEADOS(BK_DEFINE_NOMEADO)

BK_ParamNo* BK_RANGE_BIN_AdicionaTexto(BK_GrafoParam* handle, const char* text) {
    // Adds a text value under the id RANGE_BIN with the literal label "RANGE_BIN", in the same
    // shape as a generated text adder.
    return BK_ParamAdicionaTexto(handle, RANGE_BIN, text, "RANGE_BIN");
}
