// Writing a record as JSON text through its binding table (transport/wsfield.h).
//
// The record is one object; a row's name is its key. A text row is a string (an integer member
// as a string of its digits); an integer row a number; a base64 row a string of standard base64;
// a boolean row true or false; a nested record or a group an object under its name; an array row
// an array under its name whose elements have no keys. Strings are escaped byte by byte: '"' and
// '\' behind a backslash, bytes below 0x20 as "\u00XX" (upper-case hex, so a line feed is
// "\u000A"), every byte of 0x80 or above as "." (so a two-byte UTF-8 letter becomes ".."). A
// value row without value writes nothing; a nested record none of whose value rows wrote a value
// leaves no trace, not even its key or the comma before it; an array row whose storage exists is
// written even with no element ("[]"); groups are always written. The text has no blanks or line
// breaks.
//
// Result codes: 0 with *text a new NUL-terminated allocation (free with ZV_MemFree) and *length
// its length without the NUL; WS_ERR_MEMBER_KIND for a member kind the row type does not allow;
// WS_ERR_BASE64_LENGTH for bytes without a length; WS_ERR_MEMORY. On failure *text is NULL and
// *length 0.
#pragma once

#include <cstdint>

#include "transport/wsfield.h"

int32_t WS_EncodeJson(const WS_FIELD* table, void* record, char** text, int32_t* length);
