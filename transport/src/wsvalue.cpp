// Values of binding-table rows: what the writers put out for one element, base64 text, and the
// store of one received value (CopiaResp).
#include "wsvalue_internal.h"

#include <mbedtls/base64.h>

#include <cstring>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "transport/wscodes.h"
#include "transport/wslog.h"
#include "wsfield_internal.h"

namespace wsvalue {

using namespace wsfield;

namespace {

// Length of a text value: its length member, or the NUL-terminated length when there is none or
// it holds -1. An in-place text never reads past its member.
size_t text_length(const WS_FIELD& row, const char* text, const int32_t* length) {
    // An explicit length wins when it is not -1, and a negative one counts as 0. For example, a
    // length member holding 5 gives 5, even if the text has a NUL earlier.
    if (length != nullptr && *length != -1) return *length < 0 ? 0 : static_cast<size_t>(*length);
    // An in-place member with a known maximum is scanned at most TamMaximo bytes. So a full buffer
    // with no NUL still gets a bounded length.
    if (!is_pointer(row) && row.TamMaximo >= 0) return strnlen(text, row.TamMaximo);
    return std::strlen(text);
}

}  // namespace

int32_t read_scalar(const WS_FIELD& row, void* value, const int32_t* length, Scalar* scalar,
                    bool* present) {
    *present = false;
    *scalar = Scalar{};
    // A NULL value means the element is absent: OK with *present false, so the caller writes
    // nothing for it.
    if (value == nullptr) return WS_OK;
    const int32_t kind = base_kind(row);
    switch (row.Tipo) {
        case WS_ROW_TEXT:
        case WS_ROW_INTEGER:
            if (kind == WS_KIND_INTEGER) {
                scalar->form = Scalar::Form::Integer;
                scalar->integer = *static_cast<const int32_t*>(value);
            } else if (kind == WS_KIND_TEXT) {
                const char* text = static_cast<const char*>(value);
                const size_t size = text_length(row, text, length);
                if (row.Tipo == WS_ROW_TEXT) {
                    scalar->form = Scalar::Form::Text;
                    scalar->data = text;
                    scalar->size = size;
                } else {
                    scalar->form = Scalar::Form::Integer;
                    // An integer row over a text member parses only the measured size bytes as a
                    // decimal 64-bit value. It does not depend on a terminating NUL.
                    scalar->integer = ZV_StrToInt64N(text, size);
                }
            } else {
                return WS_ERR_MEMBER_KIND;
            }
            break;
        case WS_ROW_BASE64:
            // Bytes can contain zeros, so there is no NUL-terminated fallback here: a base64 row
            // needs a real length.
            if (length == nullptr || *length == -1) return WS_ERR_BASE64_LENGTH;
            if (kind != WS_KIND_BYTES) return WS_ERR_MEMBER_KIND;
            scalar->form = Scalar::Form::Bytes;
            scalar->data = static_cast<const char*>(value);
            scalar->size = *length < 0 ? 0 : static_cast<size_t>(*length);
            break;
        case WS_ROW_BOOLEAN: {
            const int32_t flag = *static_cast<const int32_t*>(value);
            scalar->form = Scalar::Form::Boolean;
            // An integer member counts as true only when positive (-1 gives false), while a
            // boolean member is true for any nonzero value.
            if (kind == WS_KIND_INTEGER) scalar->integer = flag > 0 ? 1 : 0;
            else if (kind == WS_KIND_BOOLEAN) scalar->integer = flag != 0 ? 1 : 0;
            else return WS_ERR_MEMBER_KIND;
            break;
        }
        default: return WS_ERR_MEMBER_KIND;
    }
    *present = true;
    return WS_OK;
}

char* base64_text(const void* bytes, size_t size, size_t* written) {
    *written = 0;
    size_t needed = 0;
    // This first call has no destination and only reports in needed the buffer size the encoding
    // takes. The second call fills the buffer and sets *written.
    mbedtls_base64_encode(nullptr, 0, &needed, static_cast<const unsigned char*>(bytes), size);
    // Keeps needed within the runtime allocator's maximum before it is narrowed to uint32_t.
    if (needed > ZV_MEM_MAX_SIZE) return nullptr;
    auto* text = static_cast<unsigned char*>(ZV_MemMalloc(static_cast<uint32_t>(needed)));
    if (text == nullptr) return nullptr;
    mbedtls_base64_encode(text, needed, written, static_cast<const unsigned char*>(bytes), size);
    return reinterpret_cast<char*>(text);
}

int32_t copy_response(const WS_FIELD& row, void* record, const char* text, int32_t length) {
    const int32_t kind = base_kind(row);
    const int64_t maximum = limit_of(row.TamMaximo);
    // One extra byte is reserved for a NUL only for text with no length member and a maximum of at
    // least 2. With maximum 10, a 9-byte text passes (9 + 1) but a 10-byte text fails (10 + 1 >
    // 10).
    const int32_t nul = kind == WS_KIND_TEXT && maximum >= 2 && row.OffsetTamanho < 0 ? 1 : 0;
    // Integers and booleans skip the size check, because each always stores exactly 4 bytes.
    const bool numeric = kind == WS_KIND_INTEGER || kind == WS_KIND_BOOLEAN;
    if (!numeric && int64_t{length} + nul > maximum) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
               "Erro XML CopiaResp - Tamanho recebido (%d + %d) maior que o maximo permitido "
               "(%d) - Campo (%s)",
               length, nul, static_cast<int32_t>(maximum > INT32_MAX ? -1 : maximum), row.Nome);
        return WS_ERR_VALUE_SIZE;
    }

    int32_t index = 0;
    if (is_array(row)) {
        const int32_t rc = WS_GrowArray(&row, record);
        if (rc != WS_OK) return rc;
        // After the growth the new element is the last one: a count of 3 gives index 2.
        index = *count_member(row, record) - 1;
    }
    uint8_t* item = element(row, record, index);
    uint8_t* storage = item;
    // A negative maximum means the value lives in separately allocated memory, which only a
    // pointer member can hold.
    if (row.TamMaximo < 0) {
        if (!is_pointer(row)) return WS_ERR_TABLE;
        const uint32_t size = numeric ? 4u : static_cast<uint32_t>(length + nul);
        // The new block is allocated before the old one is freed, so a failed allocation leaves
        // the earlier value in place.
        void* fresh = ZV_MemMalloc(size);
        if (fresh == nullptr) return WS_ERR_MEMORY;
        auto** pointer = reinterpret_cast<void**>(item);
        ZV_MemFree(*pointer);
        *pointer = fresh;
        storage = static_cast<uint8_t*>(fresh);
    }

    int32_t stored = length;
    if (row.Tipo == WS_ROW_BASE64) {
        if (kind != WS_KIND_BYTES) return WS_ERR_TABLE;
        size_t written = 0;
        // The storage holds at least length bytes (the size check above), and base64 decodes
        // to fewer bytes than its text.
        const int rc = mbedtls_base64_decode(storage, static_cast<size_t>(length), &written,
                                             reinterpret_cast<const unsigned char*>(text),
                                             static_cast<size_t>(length));
        // mbedtls decoding errors are negative, so offsetting them puts the result below
        // WS_BASE64_CODE_BASE.
        if (rc != 0) return rc + WS_BASE64_CODE_BASE;
        stored = static_cast<int32_t>(written);
    } else if (kind == WS_KIND_TEXT) {
        if (length > 0) std::memcpy(storage, text, static_cast<size_t>(length));
    } else if (kind == WS_KIND_INTEGER) {
        int32_t value = 0;
        const int32_t rc = ZV_StrToLong(&value, text, static_cast<size_t>(length), 10);
        if (rc != 0) {
            WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
                   "Erro XML CopiaResp - Valor de campo INT invalido (%.*s) - zv_rc=<%d> - Campo "
                   "(%s)",
                   length, text, rc, row.Nome);
            // An out-of-range number is reported as a size failure, and any other parse failure as
            // an invalid value.
            return rc == ZV_ERANGE ? WS_ERR_VALUE_SIZE : WS_ERR_VALUE;
        }
        std::memcpy(storage, &value, 4);
        stored = 4;
    } else if (kind == WS_KIND_BOOLEAN) {
        const std::string_view received(text, static_cast<size_t>(length));
        int32_t value;
        // The match is exact and case-sensitive, so "True" or "1" is rejected.
        if (received == "true") value = 1;
        else if (received == "false") value = 0;
        else {
            WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
                   "Erro XML CopiaResp - Valor de campo BOOL invalido (%.*s) - Campo (%s)", length,
                   text, row.Nome);
            return WS_ERR_VALUE;
        }
        std::memcpy(storage, &value, 4);
        stored = 4;
    } else {
        return WS_ERR_MEMBER_KIND;
    }

    // The length member records what was stored: the decoded byte count for base64, 4 for numbers,
    // and the received length for text.
    if (int32_t* lengthMember = length_member(row, record, index)) *lengthMember = stored;
    // The NUL goes just after the stored bytes, in the byte reserved by the size check.
    if (nul) storage[stored] = '\0';
    return WS_OK;
}

}  // namespace wsvalue
