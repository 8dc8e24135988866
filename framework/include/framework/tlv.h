// Field codec: lists of tagged values as text.
//
// Each field is the tag (tag width characters), the value's length as zero-padded decimal
// digits (length width characters) and the value, with no separator between fields. With tag
// width 2 and length width 3 the value "abcd" under the tag "T1" is written "T1004abcd".
// Reading returns BK_TLV_OK or BK_TLV_FAIL (BK_TlvLeTexto also BK_TLV_TOO_LONG); writing
// returns BK_TLV_WRITTEN or BK_TLV_FAIL.
#pragma once

#include <cstdint>

enum : int32_t {
    BK_TLV_OK = 0,        // a field was read
    BK_TLV_FAIL = 1,      // nothing read or written
    BK_TLV_TOO_LONG = 3,  // the value does not fit the caller's maximum
    BK_TLV_WRITTEN = 4,   // the field or list was written
};

// Widths of a field list. A length width above 10 cannot be read.
struct BK_TLV_FORMATO {
    int32_t length_width;
    int32_t tag_width;
};

// Read cursor over a text it does not own; position -1 when there is no text.
struct BK_TLV_CURSOR {
    int32_t length_width;
    int32_t tag_width;
    int32_t position;
    int32_t text_length;
    const char* text;
};

// One field. The tag is tag width characters, not NUL-terminated. When read, both pointers
// point into the cursor's text.
struct BK_TLV_CAMPO {
    const char* tag;
    int32_t value_length;
    const char* value;
};

// Fills a format record.
void BK_TlvFormato(BK_TLV_FORMATO* format, int32_t length_width, int32_t tag_width);

// Sets up a cursor at position 0 over text_length bytes of text. A NULL text gives position -1
// and length 0; a NULL format gives widths 0.
void BK_TlvInicia(BK_TLV_CURSOR* cursor, const BK_TLV_FORMATO* format, const char* text,
                  int32_t text_length);
// The same over a NUL-terminated text (length 0 for NULL).
void BK_TlvIniciaTexto(BK_TLV_CURSOR* cursor, const BK_TLV_FORMATO* format, const char* text);
// The same with the two widths given directly.
void BK_TlvIniciaLarguras(BK_TLV_CURSOR* cursor, int32_t length_width, int32_t tag_width,
                          const char* text, int32_t text_length);

// Reads the field at the cursor into *field and moves past it. BK_TLV_OK, or BK_TLV_FAIL for a
// NULL field, a length width above 10, a cursor without text, an empty text, a text too short
// for the tag and the length digits, a length digit that is not a decimal digit, or a value
// running past the end of the text; on failure the position is unchanged.
int32_t BK_TlvLe(BK_TLV_CURSOR* cursor, BK_TLV_CAMPO* field);

// BK_TlvLe, then copies the tag (tag width characters and a NUL) into tag, and the value and a
// NUL into value when its length is at most value_max (value needs value_max + 1 bytes).
// BK_TLV_OK, BK_TLV_FAIL when reading failed, BK_TLV_TOO_LONG when the value is longer than
// value_max (the tag is copied, the value not, and the cursor has moved past the field).
int32_t BK_TlvLeTexto(BK_TLV_CURSOR* cursor, char* tag, char* value, int32_t value_max);

// Writes one field and a NUL into out. BK_TLV_WRITTEN, or BK_TLV_FAIL for a NULL out or field,
// or when out_size is below tag width + length width + value length + 1 (or the length needs
// more digits than the width and the wider text does not fit).
int32_t BK_TlvFormata(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* field, char* out,
                      int32_t out_size);

// Appends one field at the end of the NUL-terminated text in a buffer of text_size bytes.
int32_t BK_TlvGrava(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* field, char* text,
                    int32_t text_size);

// Writes count fields one after another into out. BK_TLV_WRITTEN when all were written, else
// BK_TLV_FAIL; when out_size is below the sum of the field sizes + 1, or below count, nothing
// is written but an empty text.
int32_t BK_TlvGravaLista(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* fields, int32_t count,
                         char* out, int32_t out_size);

// Appends such a list at the end of the NUL-terminated text in a buffer of text_size bytes.
int32_t BK_TlvGravaListaTexto(const BK_TLV_FORMATO* format, const BK_TLV_CAMPO* fields,
                              int32_t count, char* text, int32_t text_size);
