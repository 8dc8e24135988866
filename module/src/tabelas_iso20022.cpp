// The binding tables of the ISO 20022 documents, made at compile time from the element trees
// that also make the records: every record's rows are a constant array, a nested record's rows
// are its opening row, the rows of its own record and its closing row.
#include "module/tabelas_iso20022.h"

#include <array>
#include <cstddef>

namespace {

// Rows of record T, offsets within T; one specialisation per record of the trees.
template <class T>
struct Linhas;

// Joins row arrays at compile time in argument order; the result's size is the sum of their sizes.
template <size_t... N>
constexpr auto junta(const std::array<WS_FIELD, N>&... partes) {
    // The trailing + 0 makes a call with no parts give an empty array.
    std::array<WS_FIELD, (N + ... + 0)> linhas{};
    size_t i = 0;
    (([&] {
         // The comma fold runs one lambda per part, left to right, so every row keeps its place.
         for (const WS_FIELD& linha : partes) linhas[i++] = linha;
     }()),
     ...);
    return linhas;
}

template <class T>
constexpr auto registro(const char* nome, size_t offset) {
    // A record with 3 rows of its own gives 5 rows: its opening row, those 3, and its closing row.
    return junta(std::array{WS_FieldRecord(nome, offset, sizeof(T))}, Linhas<T>::value,
                 std::array{WS_FieldRecordEnd(nome)});
}

template <class T>
constexpr auto registros(const char* nome, size_t offset, size_t qtde) {
    // The third argument is the offset of the record's count field Qtde<name> in the outer record,
    // which ISO_LINHA_RECS passes as qtde.
    return junta(std::array{WS_FieldRecordList(nome, offset, sizeof(T), qtde)}, Linhas<T>::value,
                 std::array{WS_FieldRecordEnd(nome)});
}

template <class T>
constexpr auto documento(const char* raiz) {
    // The group row, the root record's rows, the group end and WS_FieldEnd: a root with 4 rows
    // gives a 7-row table.
    return junta(std::array{WS_FieldGroup(raiz)}, Linhas<T>::value,
                 std::array{WS_FieldGroupEnd(raiz), WS_FieldEnd()});
}

}  // namespace

// Each field of an ISO_CAMPOS_ list expands to a comma and its row array, so the whole list
// becomes further arguments of the junta call in ISO_REGISTRO.
#define ISO_LINHA(tipo, nome, registro) , ISO_LINHA_##tipo(nome, registro)
#define ISO_LINHA_TEXT(nome, registro)            \
    std::array {                                  \
        WS_FieldTextPtr(#nome, offsetof(R, nome)) \
    }
// A list of texts carries two offsets in R: the list itself and its count field Qtde<name>.
#define ISO_LINHA_TEXTS(nome, registro)                                     \
    std::array {                                                            \
        WS_FieldTextList(#nome, offsetof(R, nome), offsetof(R, Qtde##nome)) \
    }
// tipo's Linhas must be specialised earlier in the .inc, since its value is used here in a
// constant expression.
#define ISO_LINHA_REC(nome, tipo) registro<tipo>(#nome, offsetof(R, nome))
#define ISO_LINHA_RECS(nome, tipo) \
    registros<tipo>(#nome, offsetof(R, nome), offsetof(R, Qtde##nome))
// R names T, so the field macros' offsetof(R, ...) refer to T's members.
#define ISO_REGISTRO(T)                                                                            \
    template <>                                                                                    \
    struct Linhas<T> {                                                                             \
        using R = T;                                                                               \
        static constexpr auto value = junta(std::array<WS_FIELD, 0> {} ISO_CAMPOS_##T(ISO_LINHA)); \
    };
namespace {
#include "module/tabelas_iso20022.inc"
}  // namespace
#undef ISO_REGISTRO

namespace {
// One constant table per document, named after its root element.
#define ISO_TABELA(documento_, raiz, registro_) \
    constexpr auto kTabela##raiz = documento<registro_>(#raiz);
ISO_DOCUMENTOS(ISO_TABELA)
#undef ISO_TABELA
}  // namespace

// Exported pointers, each named after its root and pointing at the first row of that root's table.
#define ISO_PONTEIRO(documento_, raiz, registro_) const WS_FIELD* const raiz = kTabela##raiz.data();
ISO_DOCUMENTOS(ISO_PONTEIRO)
#undef ISO_PONTEIRO

#define ISO_DESCRITOR(documento_, raiz, registro_)                                   \
    {#documento_, #raiz, kTabela##raiz.data(), "xmlns=\"urn:" #documento_ "V02.1\"", \
     static_cast<int32_t>(sizeof(registro_))},
const DocumentoIso DocumentosIso[QTDE_DOCUMENTOS_ISO] = {ISO_DOCUMENTOS(ISO_DESCRITOR)};
#undef ISO_DESCRITOR

// Finds the descriptor whose table is this exact pointer; an unknown pointer gives the first
// descriptor.
const DocumentoIso& DocumentoDaTabela(const WS_FIELD* tabela) {
    for (const DocumentoIso& d : DocumentosIso)
        if (d.Tabela == tabela) return d;
    return DocumentosIso[0];
}
