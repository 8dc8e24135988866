// Addressing of a binding table's values, shared by the writer, the reader and the table
// routines of the web-service core.
#pragma once

#include <cstdint>

#include "transport/wsfield.h"

namespace wsfield {

inline uint8_t* at(void* record, int32_t offset) {
    return static_cast<uint8_t*>(record) + offset;
}

inline bool is_array(const WS_FIELD& row) { return row.TipoArray != WS_ARRAY_NONE; }
inline bool is_pointer(const WS_FIELD& row) { return (row.TipoMembro & WS_KIND_POINTER) != 0; }
inline int32_t base_kind(const WS_FIELD& row) { return row.TipoMembro & ~WS_KIND_POINTER; }
inline bool is_value_row(const WS_FIELD& row) {
    return row.Tipo >= WS_ROW_TEXT && row.Tipo <= WS_ROW_BOOLEAN;
}

// The first element of the row's member, or NULL when there is none.
inline uint8_t* element_base(const WS_FIELD& row, void* record) {
    if (record == nullptr) return nullptr;
    uint8_t* base = at(record, row.Offset);
    if (row.TipoArray == WS_ARRAY_ALLOCATED) base = *reinterpret_cast<uint8_t**>(base);
    return base;
}

// The row's element count in record: the count member of an array row that has one, else 1;
// 0 without a record or without an allocated array.
inline int32_t element_count(const WS_FIELD& row, void* record) {
    if (element_base(row, record) == nullptr) return 0;
    if (is_array(row) && row.OffsetQtde >= 0) {
        const int32_t count = *reinterpret_cast<int32_t*>(at(record, row.OffsetQtde));
        return count > 0 ? count : 0;
    }
    return 1;
}

inline uint8_t* element(const WS_FIELD& row, void* record, int32_t index) {
    return element_base(row, record) + static_cast<int64_t>(index) * row.TamElemento;
}

// The value of an element: the pointer a pointer member holds, else the element itself.
inline void* value_of(const WS_FIELD& row, uint8_t* element) {
    return is_pointer(row) ? *reinterpret_cast<void**>(element) : element;
}

// The length member of element index, or NULL when the row has none.
inline int32_t* length_member(const WS_FIELD& row, void* record, int32_t index) {
    if (row.OffsetTamanho < 0 || record == nullptr) return nullptr;
    return reinterpret_cast<int32_t*>(at(record, row.OffsetTamanho)) + index;
}

// The count member of an array row, or NULL when it has none.
inline int32_t* count_member(const WS_FIELD& row, void* record) {
    if (row.OffsetQtde < 0) return nullptr;
    return reinterpret_cast<int32_t*>(at(record, row.OffsetQtde));
}

// Index of the row after the closing row that matches the nested record or group opened at
// index open.
int32_t skip_level(const WS_FIELD* table, int32_t open);

// Limit of a maximum that is negative for pointer members and allocated arrays: -1 has none
// (INT64_MAX), any other negative v allows ~v.
inline int64_t limit_of(int32_t maximum) {
    if (maximum >= 0) return maximum;
    if (maximum == -1) return INT64_MAX;
    return ~maximum;
}

}  // namespace wsfield
