// Reading JSON text into records through their binding tables, over jansson.
#include "transport/wsjson_reader.h"

#include <jansson.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "transport/wscodes.h"
#include "transport/wslog.h"
#include "wsfield_internal.h"
#include "wsvalue_internal.h"

namespace {

using namespace wsfield;

struct JsonRelease {
    void operator()(json_t* value) const { json_decref(value); }
};
using JsonDocument = std::unique_ptr<json_t, JsonRelease>;

bool has_name(const WS_FIELD& row) { return row.Nome != nullptr && *row.Nome != '\0'; }

// The index of the row that closes the nested record or group opened at open; -1 when the table
// ends first.
int32_t closing_row(const WS_FIELD* table, int32_t open) {
    int32_t nesting = 0;
    for (int32_t i = open;; ++i) {
        switch (table[i].Tipo) {
            case WS_ROW_END: return -1;
            case WS_ROW_RECORD:
            case WS_ROW_GROUP: ++nesting; break;
            case WS_ROW_RECORD_END:
            case WS_ROW_GROUP_END:
                if (--nesting == 0) return i;
                break;
            default: break;
        }
    }
}

// *next: the row after the one that closes the level opened at open. WS_ERR_TABLE_FORM when the
// closing row is missing, of the other kind or of another name.
int32_t past_level(const WS_FIELD* table, int32_t open, int32_t* next) {
    const int32_t close = closing_row(table, open);
    if (close < 0 || table[close].Tipo != table[open].Tipo + 1) return WS_ERR_TABLE_FORM;
    const char* a = table[open].Nome;
    const char* b = table[close].Nome;
    if ((a == nullptr) != (b == nullptr) || (a != nullptr && std::strcmp(a, b) != 0)) {
        return WS_ERR_TABLE_FORM;
    }
    *next = close + 1;
    return WS_OK;
}

int32_t fill_level(const WS_FIELD* table, int32_t i, const json_t* object, void* record);

// Stores one JSON value (a member, or an element of an array) by the row at index i.
int32_t take(const WS_FIELD* table, int32_t i, const json_t* value, void* record) {
    const WS_FIELD& row = table[i];
    const bool opening = row.Tipo == WS_ROW_RECORD || row.Tipo == WS_ROW_GROUP;
    switch (json_typeof(value)) {
        case JSON_NULL: return WS_OK;
        case JSON_OBJECT: {
            if (row.Tipo == WS_ROW_GROUP) return fill_level(table, i + 1, value, record);
            if (row.Tipo != WS_ROW_RECORD) return WS_ERR_DOCUMENT;
            if (is_pointer(row)) return WS_ERR_TABLE;  // nested records are read in place only
            const int32_t rc = WS_GrowArray(&row, record);
            if (rc != WS_OK) return rc;
            const int32_t index = is_array(row) ? *count_member(row, record) - 1 : 0;
            return fill_level(table, i + 1, value, element(row, record, index));
        }
        case JSON_ARRAY: return WS_ERR_DOCUMENT;  // an array where one value is expected
        default: break;
    }
    if (opening) return WS_ERR_DOCUMENT;  // a plain value where an object is expected

    const char* text = nullptr;
    int32_t length = 0;
    // "%f" of the largest double takes 316 characters.
    char number[400];
    switch (json_typeof(value)) {
        case JSON_STRING:
            text = json_string_value(value);
            length = static_cast<int32_t>(json_string_length(value));
            break;
        case JSON_INTEGER:
            length = std::snprintf(number, sizeof number, "%" PRId64,
                                   static_cast<int64_t>(json_integer_value(value)));
            text = number;
            break;
        case JSON_REAL:
            length = std::snprintf(number, sizeof number, "%f", json_real_value(value));
            text = number;
            break;
        case JSON_TRUE: text = "true"; length = 4; break;
        case JSON_FALSE: text = "false"; length = 5; break;
        default: return WS_ERR_DOCUMENT;
    }
    return wsvalue::copy_response(row, record, text, length);
}

// Fills the rows of one level from index i over record from object, up to the row that closes
// the level (or the end row).
int32_t fill_level(const WS_FIELD* table, int32_t i, const json_t* object, void* record) {
    for (;;) {
        const WS_FIELD& row = table[i];
        if (row.Tipo == WS_ROW_END || row.Tipo == WS_ROW_RECORD_END ||
            row.Tipo == WS_ROW_GROUP_END) {
            return WS_OK;
        }
        const json_t* member;
        if (has_name(row)) {
            member = json_object_get(object, row.Nome);  // NULL when object is not an object
        } else if (is_array(row)) {
            member = object;
        } else {
            return WS_ERR_TABLE;
        }

        if (member != nullptr && !json_is_null(member)) {
            if (is_array(row)) {
                if (!json_is_array(member)) return WS_ERR_DOCUMENT;
                for (size_t n = 0; n < json_array_size(member); ++n) {
                    const int32_t rc = take(table, i, json_array_get(member, n), record);
                    if (rc != WS_OK) return rc;
                }
            } else {
                const int32_t rc = take(table, i, member, record);
                if (rc != WS_OK) return rc;
            }
        }

        if (row.Tipo == WS_ROW_RECORD || row.Tipo == WS_ROW_GROUP) {
            const int32_t rc = past_level(table, i, &i);
            if (rc != WS_OK) return rc;
        } else {
            ++i;
        }
    }
}

}  // namespace

int32_t WS_JsonParse(const WS_FIELD* table, void* record, const char* text, int32_t length) {
    if (table == nullptr) return WS_OK;
    if (record == nullptr) return WS_ERR_ARGUMENT;
    if (text == nullptr || length < 0) {
        text = "";
        length = 0;
    }
    json_error_t error{};
    const JsonDocument document(json_loadb(text, static_cast<size_t>(length), 0, &error));
    if (document == nullptr) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
               "Erro JSON_Parse - (%s) (%s) - Linha: %d - Coluna: %d ", error.text, error.source,
               error.line, error.column);
        return WS_JSON_SYNTAX;
    }
    const int32_t rc = fill_level(table, 0, document.get(), record);
    if (rc != WS_OK) WS_FreeDecoded(table, record);
    return rc;
}
