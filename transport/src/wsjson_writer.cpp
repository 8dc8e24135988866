// Writing records as JSON text through their binding tables.
#include "transport/wsjson_writer.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "runtime/memory.h"
#include "transport/wsbuffer.h"
#include "transport/wscodes.h"
#include "wsfield_internal.h"
#include "wsvalue_internal.h"

namespace {

using namespace wsfield;


// The text being written, with the comma-needed flag. Once a growth fails every further write
// is a no-operation and the text ends with WS_ERR_MEMORY.
class JsonWriter : public wsvalue::DocumentText {
public:
    // A string in double quotes, escaped byte by byte.
    void string(const char* text, size_t length) {
        put("\"");
        for (size_t i = 0; i < length && !failed(); ++i) {
            const auto byte = static_cast<uint8_t>(text[i]);
            if (byte == '"' || byte == '\\') {
                const char escape[2] = {'\\', static_cast<char>(byte)};
                put(std::string_view(escape, 2));
            } else if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u00%02X", byte);
                put(escape);
            } else if (byte >= 0x80) {
                put(".");
            } else {
                put(std::string_view(&text[i], 1));
            }
        }
        put("\"");
    }

    // What comes before a value or an opening: the comma when one is needed, then the key of
    // keyRow when it has a name. keyRow is NULL for the elements of an array, which have none.
    void lead(const WS_FIELD* keyRow) {
        if (comma_) put(",");
        if (keyRow != nullptr && keyRow->Nome != nullptr && *keyRow->Nome != '\0') {
            put("\"");
            put(keyRow->Nome);
            put("\":");
        }
    }
    void open(const WS_FIELD* keyRow, std::string_view bracket) {
        lead(keyRow);
        put(bracket);
        comma_ = false;
    }
    void close(std::string_view bracket) {
        put(bracket);
        comma_ = true;
    }
    void valueDone() { comma_ = true; }

    struct Mark {
        uint32_t length;
        bool comma;
    };
    Mark mark() const { return Mark{length(), comma_}; }
    void cut(Mark mark) {
        if (failed()) return;
        DocumentText::cut(mark.length);
        comma_ = mark.comma;
    }

private:
    bool comma_ = false;
};

// Writes one element of a value row; *wrote tells whether it had a value. keyRow is the row for
// a single value and NULL for an array element.
int32_t write_value(JsonWriter& writer, const WS_FIELD& row, const WS_FIELD* keyRow, void* value,
                    const int32_t* length, bool* wrote) {
    wsvalue::Scalar scalar;
    const int32_t rc = wsvalue::read_scalar(row, value, length, &scalar, wrote);
    if (rc != WS_OK || !*wrote) return rc;
    using Form = wsvalue::Scalar::Form;
    switch (scalar.form) {
        case Form::Text:
            writer.lead(keyRow);
            writer.string(scalar.data, scalar.size);
            break;
        case Form::Integer: {
            // A number; under a text row (an integer member) a string of its digits.
            char digits[24];
            const int written = std::snprintf(digits, sizeof digits, "%" PRId64, scalar.integer);
            writer.lead(keyRow);
            if (row.Tipo == WS_ROW_TEXT) writer.string(digits, static_cast<size_t>(written));
            else writer.put(digits);
            break;
        }
        case Form::Bytes: {
            size_t written = 0;
            char* encoded = wsvalue::base64_text(scalar.data, scalar.size, &written);
            if (encoded == nullptr) return WS_ERR_MEMORY;
            writer.lead(keyRow);
            writer.string(encoded, written);
            ZV_MemFree(encoded);
            break;
        }
        case Form::Boolean:
            writer.lead(keyRow);
            writer.put(scalar.integer != 0 ? "true" : "false");
            break;
    }
    writer.valueDone();
    return WS_OK;
}

// Writes the rows of one level of table from *i over record, up to and including the row that
// closes it (or up to the end row). *hasValue is set when a value row below wrote a value.
int32_t write_level(JsonWriter& writer, const WS_FIELD* table, int32_t* i, void* record,
                    bool* hasValue) {
    for (;; ++*i) {
        const WS_FIELD& row = table[*i];
        switch (row.Tipo) {
            case WS_ROW_END: return WS_OK;
            case WS_ROW_RECORD_END:
                ++*i;
                if (record != nullptr) writer.close("}");
                return WS_OK;
            case WS_ROW_GROUP: writer.open(&row, "{"); continue;
            case WS_ROW_GROUP_END: writer.close("}"); continue;
            default: break;
        }

        // A value row or a nested record: an array row with storage is an array under its key
        // (even without elements), whose elements have no keys.
        const bool array = is_array(row) && element_base(row, record) != nullptr;
        const WS_FIELD* keyRow = array ? nullptr : &row;
        if (array) writer.open(&row, "[");
        const int32_t count = element_count(row, record);
        for (int32_t n = 0; n < count; ++n) {
            uint8_t* item = element(row, record, n);
            if (row.Tipo != WS_ROW_RECORD) {
                bool wrote = false;
                const int32_t rc = write_value(writer, row, keyRow, value_of(row, item),
                                               length_member(row, record, n), &wrote);
                if (rc != WS_OK) return rc;
                if (wrote) *hasValue = true;
                continue;
            }
            void* nested = value_of(row, item);
            if (nested == nullptr) continue;
            const JsonWriter::Mark mark = writer.mark();
            writer.open(keyRow, "{");
            int32_t inner = *i + 1;
            bool nestedValue = false;
            const int32_t rc = write_level(writer, table, &inner, nested, &nestedValue);
            if (rc != WS_OK) return rc;
            if (nestedValue) *hasValue = true;
            else writer.cut(mark);
        }
        if (array) writer.close("]");
        if (row.Tipo == WS_ROW_RECORD) *i = skip_level(table, *i) - 1;
    }
}

}  // namespace

int32_t WS_EncodeJson(const WS_FIELD* table, void* record, char** text, int32_t* length) {
    *text = nullptr;
    *length = 0;
    JsonWriter writer;
    writer.open(nullptr, "{");
    if (table != nullptr) {
        int32_t i = 0;
        bool hasValue = false;
        const int32_t rc = write_level(writer, table, &i, record, &hasValue);
        if (rc != WS_OK) return rc;
    }
    writer.close("}");
    return writer.finish(text, length);
}
