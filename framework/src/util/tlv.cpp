// Field codec: lists of tagged values as text, read and written.
#include "framework/tlv.h"

#include <cstring>

#include "runtime/text.h"

namespace {

// Caps the length digits at ten, so the decimal value built in BK_TlvLe stays far below the int64
// limit (at most 9,999,999,999).
constexpr int32_t kMaxLengthWidth = 10;

// Bytes one field takes when written at its widths.
int64_t field_size(const BK_TLV_FORMATO& format, const BK_TLV_CAMPO& field) {
    // Summed in int64 so that three large int32 widths cannot overflow. Callers add one for the
    // terminating NUL.
    return int64_t{format.tag_width} + format.length_width + field.value_length;
}

// Length of the NUL-terminated text in a buffer of size bytes; size when no NUL is found.
int32_t text_length(const char* text, int32_t size) {
    return static_cast<int32_t>(ZV_StrLenN(text, static_cast<size_t>(size)));
}

}  // namespace

void BK_TlvFormato(BK_TLV_FORMATO* format, int32_t length_width, int32_t tag_width) {
    if (format == nullptr) return;
    format->length_width = length_width;
    format->tag_width = tag_width;
}

void BK_TlvInicia(BK_TLV_CURSOR* cursor, const BK_TLV_FORMATO* format, const char* text,
                  int32_t text_length) {
    if (cursor == nullptr) return;
    cursor->length_width = format != nullptr ? format->length_width : 0;
    cursor->tag_width = format != nullptr ? format->tag_width : 0;
    cursor->text = text;
    // A null text gets position -1 and length 0, and BK_TlvLe then rejects every read. A null
    // format leaves both widths at zero.
    cursor->position = text != nullptr ? 0 : -1;
    cursor->text_length = text != nullptr ? text_length : 0;
}

void BK_TlvIniciaTexto(BK_TLV_CURSOR* cursor, const BK_TLV_FORMATO* format, const char* text) {
    // The strlen length excludes the NUL, so BK_TlvLe never reads the terminator as part of a
    // field.
    BK_TlvInicia(cursor, format, text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

void BK_TlvIniciaLarguras(BK_TLV_CURSOR* cursor, int32_t length_width, int32_t tag_width,
                          const char* text, int32_t text_length) {
    // The widths are copied into the cursor, so this stack format can go out of scope once the
    // call returns.
    BK_TLV_FORMATO format;
    BK_TlvFormato(&format, length_width, tag_width);
    BK_TlvInicia(cursor, &format, text, text_length);
}

// Reads the field at the cursor as tag_width tag characters, then length_width decimal digits,
// then that many value bytes. With widths 2 and 3 over "01003abc", the tag is "01", the length is
// 3, the value is "abc", and the position moves to 8. Tag and value point into the cursor's text
// and are not NUL-terminated.
int32_t BK_TlvLe(BK_TLV_CURSOR* cursor, BK_TLV_CAMPO* field) {
    if (cursor == nullptr || field == nullptr || cursor->length_width > kMaxLengthWidth ||
        cursor->length_width < 0 || cursor->tag_width < 0 || cursor->position < 0 ||
        cursor->text == nullptr || cursor->text_length <= 0)
        return BK_TLV_FAIL;
    const int64_t start = cursor->position;
    const int64_t digits = start + cursor->tag_width;
    const int64_t value = digits + cursor->length_width;
    // The tag and length digits must lie inside the text. At the end of the text this check fails
    // first.
    if (value > cursor->text_length) return BK_TLV_FAIL;
    int64_t length = 0;
    for (int64_t i = digits; i < value; ++i) {
        const char c = cursor->text[i];
        // Spaces and signs count as non-digits. With length_width zero the loop is skipped and the
        // length is zero.
        if (c < '0' || c > '9') return BK_TLV_FAIL;
        length = length * 10 + (c - '0');
    }
    if (length > cursor->text_length - value) return BK_TLV_FAIL;
    field->tag = cursor->text + start;
    field->value_length = static_cast<int32_t>(length);
    field->value = cursor->text + value;
    // The result fits in int32 because value plus length is at most text_length.
    cursor->position = static_cast<int32_t>(value + length);
    return BK_TLV_OK;
}

int32_t BK_TlvLeTexto(BK_TLV_CURSOR* cursor, char* tag, char* value, int32_t value_max) {
    BK_TLV_CAMPO field;
    if (BK_TlvLe(cursor, &field) != BK_TLV_OK) return BK_TLV_FAIL;
    // The tag is copied before the size check, so it is filled even on TOO_LONG. The cursor has
    // already moved past this field in either case.
    if (tag != nullptr) ZV_StrCopyLen(tag, field.tag, static_cast<size_t>(cursor->tag_width));
    if (field.value_length > value_max) return BK_TLV_TOO_LONG;
    if (value != nullptr) ZV_StrCopyLen(value, field.value, static_cast<size_t>(field.value_length));
    return BK_TLV_OK;
}

// Writes one field as tag, zero-padded length, then value: widths 2 and 3 with tag "01" and value
// "abc" give "01003abc". %.*s stops early at a NUL in the tag, so the output can be shorter than
// field_size.
int32_t BK_TlvFormata(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* field, char* out,
                      int32_t out_size) {
    if (format == nullptr || field == nullptr || out == nullptr || out_size <= 0 ||
        field_size(*format, *field) + 1 > out_size)
        return BK_TLV_FAIL;
    const size_t size = static_cast<size_t>(out_size);
    const size_t written =
        ZV_StrPrintf(out, size, "%.*s%0*d%.*s", static_cast<int>(format->tag_width), field->tag,
                     static_cast<int>(format->length_width), static_cast<int>(field->value_length),
                     static_cast<int>(field->value_length), field->value);
    // Success only when the count reported by the print stays below the buffer size.
    return written < size ? BK_TLV_WRITTEN : BK_TLV_FAIL;
}

int32_t BK_TlvGrava(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* field, char* text,
                    int32_t text_size) {
    if (text == nullptr || text_size <= 0) return BK_TLV_FAIL;
    // With no NUL in the buffer, used equals text_size, and the zero size left makes BK_TlvFormata
    // fail.
    const int32_t used = text_length(text, text_size);
    return BK_TlvFormata(format, field, text + used, text_size - used);
}

int32_t BK_TlvGravaLista(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* fields, int32_t count,
                         char* out, int32_t out_size) {
    if (out == nullptr || out_size <= 0) return BK_TLV_FAIL;
    // The buffer is cleared before the other checks, so an early FAIL leaves an empty string. A
    // FAIL inside the loop leaves the fields already written.
    out[0] = '\0';
    if (format == nullptr || count < 0 || (count > 0 && fields == nullptr) || out_size < count)
        return BK_TLV_FAIL;
    // Starts at one for the final NUL. The whole list is sized before anything is written.
    int64_t total = 1;
    for (int32_t i = 0; i < count; ++i) total += field_size(*format, fields[i]);
    if (out_size < total) return BK_TLV_FAIL;
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (BK_TlvFormata(format, &fields[i], out + used, out_size - used) != BK_TLV_WRITTEN)
            return BK_TLV_FAIL;
        // Advances by the text actually written rather than by field_size, since a short tag
        // writes fewer bytes.
        used += text_length(out + used, out_size - used);
    }
    return BK_TLV_WRITTEN;
}

int32_t BK_TlvGravaListaTexto(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* fields,
                              int32_t count, char* text, int32_t text_size) {
    if (text == nullptr || text_size <= 0) return BK_TLV_FAIL;
    // Appends after the text already in the buffer. If there is no NUL within text_size, no room
    // is left and the list write fails.
    const int32_t used = text_length(text, text_size);
    return BK_TlvGravaLista(format, fields, count, text + used, text_size - used);
}
