// Binding tables: array growth, release of what the reader allocated, the value walk and the
// built-in fault table.
#include "transport/wsfield.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "wsfield_internal.h"

// Binding rows for a fault record: one group holding four text pointers at their WS_FAULT offsets,
// each with WS_Limit(4096), followed by the end row.
const WS_FIELD WS_FaultTable[] = {
    WS_FieldGroup("fault"),
        WS_FieldTextPtr("faultcode", offsetof(WS_FAULT, faultcode), WS_Limit(4096)),
        WS_FieldTextPtr("faultstring", offsetof(WS_FAULT, faultstring), WS_Limit(4096)),
        WS_FieldTextPtr("faultactor", offsetof(WS_FAULT, faultactor), WS_Limit(4096)),
        WS_FieldTextPtr("detail", offsetof(WS_FAULT, detail), WS_Limit(4096)),
    WS_FieldGroupEnd("fault"),
    WS_FieldEnd(),
};

// WS_FaultTable fills both table positions of this entry.
const WS_SERVICE WS_FaultService = {
    "Fault", WS_SERVICE_SOAP, WS_NS_PREFIX, "", "", nullptr, WS_FaultTable, WS_FaultTable,
    nullptr, {},
};

namespace wsfield {

// Counts openings and closings starting at open. It returns the index after the closing row that
// brings the nesting back to 0, or the end row's own index if that row comes first. Example:
// RECORD, TEXT, RECORD, TEXT, RECORD_END, RECORD_END, END from 0 returns 6.
int32_t skip_level(const WS_FIELD* table, int32_t open) {
    int32_t nesting = 0;
    for (int32_t i = open;; ++i) {
        switch (table[i].Tipo) {
            case WS_ROW_END: return i;
            case WS_ROW_RECORD:
            case WS_ROW_GROUP: ++nesting; break;
            case WS_ROW_RECORD_END:
            case WS_ROW_GROUP_END:
                if (--nesting <= 0) return i + 1;
                break;
            default: break;
        }
    }
}

}  // namespace wsfield

using namespace wsfield;

// Appends one zeroed element to the row's array; rows that are not arrays are left unchanged.
// Example: an allocated array with count 2 and 16-byte elements is reallocated to 48 bytes, bytes
// 32 to 47 are zeroed, and count becomes 3.
int32_t WS_GrowArray(const WS_FIELD* row, void* record) {
    if (!is_array(*row)) return WS_OK;
    int32_t* count = count_member(*row, record);
    if (count == nullptr) return WS_ERR_TABLE;
    // An in-place array needs a real, non-negative maximum.
    if (row->TipoArray == WS_ARRAY_IN_PLACE && row->QtdeMaxima < 0) return WS_ERR_TABLE;
    if (*count < 0) *count = 0;
    // Example limits: a maximum of -1 means no limit, and -5 allows 4 elements, since ~-5 is 4.
    if (*count >= limit_of(row->QtdeMaxima)) return WS_ERR_ARRAY_FULL;

    if (row->TipoArray == WS_ARRAY_ALLOCATED) {
        auto** array = reinterpret_cast<uint8_t**>(at(record, row->Offset));
        // The size is computed in 64 bits, so (count + 1) times the element size cannot wrap
        // before it is checked against ZV_MEM_MAX_SIZE.
        const uint64_t size = (uint64_t{static_cast<uint32_t>(*count)} + 1) *
                              static_cast<uint32_t>(row->TamElemento);
        if (size > ZV_MEM_MAX_SIZE) return WS_ERR_MEMORY;
        // On failure the old array and its count are left as they were.
        void* grown = ZV_MemRealloc(*array, static_cast<uint32_t>(size));
        if (grown == nullptr) return WS_ERR_MEMORY;
        *array = static_cast<uint8_t*>(grown);
        std::memset(*array + static_cast<uint64_t>(*count) * row->TamElemento, 0,
                    static_cast<size_t>(row->TamElemento));
    }
    ++*count;
    return WS_OK;
}

namespace {

// The pointer is set to NULL after the free, so freeing the same record again finds nothing to
// free.
void free_pointer(uint8_t* element) {
    auto** pointer = reinterpret_cast<void**>(element);
    ZV_MemFree(*pointer);
    *pointer = nullptr;
}

// Frees the rows of one level from index i up to the row that closes it; returns the index
// after that row (or of the end row).
int32_t free_level(const WS_FIELD* table, int32_t i, void* record) {
    for (;; ++i) {
        const WS_FIELD& row = table[i];
        if (row.Tipo == WS_ROW_END) return i;
        if (row.Tipo == WS_ROW_RECORD_END) return i + 1;
        if (row.Tipo == WS_ROW_GROUP || row.Tipo == WS_ROW_GROUP_END) continue;

        // Only pointer members with a negative maximum hold memory the reader allocated, so only
        // those are freed.
        const bool owned = is_pointer(row) && row.TamMaximo < 0;
        const int32_t count = element_count(row, record);
        int32_t after = -1;  // the row after the record's end, once a level was freed
        for (int32_t n = 0; n < count; ++n) {
            uint8_t* item = element(row, record, n);
            if (row.Tipo == WS_ROW_RECORD) {
                void* nested = value_of(row, item);
                // The recursive call returns the index after the nested record's closing row,
                // which is used below to skip the nested rows.
                if (nested != nullptr) after = free_level(table, i + 1, nested);
            }
            if (owned) free_pointer(item);
        }
        // The array block itself is freed and its count set to 0, so the record reads as empty
        // afterwards.
        if (row.TipoArray == WS_ARRAY_ALLOCATED && row.QtdeMaxima < 0 && record != nullptr) {
            free_pointer(at(record, row.Offset));
            if (int32_t* counter = count_member(row, record)) *counter = 0;
        }
        if (row.Tipo == WS_ROW_RECORD) {
            assert(after < 0 || after == skip_level(table, i));
            // One is subtracted because the loop increments i; when no element had a nested
            // record, skip_level finds the same index.
            i = (after >= 0 ? after : skip_level(table, i)) - 1;
        }
    }
}

// Calls visitor for each element of each value row, passing the value and its length member, and
// recurses into nested records. Group rows are passed through, and their rows read the same
// record. It returns the row that ended the level.
const WS_FIELD* visit_level(const WS_FIELD* table, int32_t i, void* record, WS_VISITOR visitor) {
    for (;; ++i) {
        const WS_FIELD& row = table[i];
        if (row.Tipo == WS_ROW_END || row.Tipo == WS_ROW_RECORD_END) return &row;
        if (is_value_row(row)) {
            const int32_t count = element_count(row, record);
            for (int32_t n = 0; n < count; ++n) {
                visitor(&row, value_of(row, element(row, record, n)),
                        length_member(row, record, n));
            }
        } else if (row.Tipo == WS_ROW_RECORD) {
            const int32_t count = element_count(row, record);
            for (int32_t n = 0; n < count; ++n) {
                void* nested = value_of(row, element(row, record, n));
                if (nested != nullptr) visit_level(table, i + 1, nested, visitor);
            }
            // Steps past the nested record's rows whether or not any element was visited.
            i = skip_level(table, i) - 1;
        }
    }
}

}  // namespace

// A NULL table or a NULL record does nothing.
void WS_FreeDecoded(const WS_FIELD* table, void* record) {
    if (table == nullptr || record == nullptr) return;
    free_level(table, 0, record);
}

void WS_FreeServiceResponse(const WS_SERVICE* service, void* response) {
    if (service == nullptr) return;
    WS_FreeDecoded(service->TabelaResposta, response);
}

void WS_FreeServiceRecords(const WS_SERVICE* service, void* response, void* fault) {
    if (service == nullptr) return;
    WS_FreeDecoded(service->TabelaResposta, response);
    // When the service has no fault table of its own, the built-in fault table frees the fault
    // record.
    WS_FreeDecoded(service->TabelaFault != nullptr ? service->TabelaFault : WS_FaultTable, fault);
}

// Returns the END row, or a RECORD_END row that closes the top level; NULL only when table is
// NULL.
const WS_FIELD* WS_VisitValues(const WS_FIELD* table, void* record, WS_VISITOR visitor) {
    if (table == nullptr) return nullptr;
    return visit_level(table, 0, record, visitor);
}
