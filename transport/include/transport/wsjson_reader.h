// Reading JSON text into a record through its binding table (transport/wsfield.h), over jansson.
//
// The root object fills the table's rows: each row takes the member of its name (exact,
// case-sensitive key); a row without name takes the value itself when it is an array row. Keys
// the table does not list are passed over; a missing member or null changes nothing. An array
// row takes the elements of a JSON array in order; an object fills a nested record (one more
// element of its member) or a group (the same record). Values are stored as the XML reader
// stores them (transport/wsxml_reader.h): a string unchanged, an integer as its decimal text, a
// real as "%f" text (so 1.5 into an integer member is an invalid integer), true and false as
// "true" and "false", each converted to the member's kind.
//
// The text is read whole with its length (it need not be NUL-terminated). The record must be
// zero-filled by the caller; on failure every member the reader allocated is freed again and
// its pointer set to NULL, and the parsed document is always released. The reading follows the
// table, never the depth of the text, so nesting in the text that the table does not describe
// costs no stack; jansson itself refuses text nested deeper than its limit as a syntax error.
//
// Result codes: 0 (also for a NULL table); WS_ERR_ARGUMENT for a NULL record with a table;
// WS_JSON_SYNTAX for text that is not JSON (logged under "WEBSVC" with jansson's error text,
// source, line and column); WS_ERR_DOCUMENT for a JSON type that does not fit its row (an array
// where one value is expected, an object under a value row, a value under a record or group
// row, anything but an array under an array row); WS_ERR_TABLE for a nameless row that is not an
// array row, or a nested record through a pointer; WS_ERR_TABLE_FORM for a missing or misnamed
// closing row; the codes of storing a value (WS_ERR_VALUE_SIZE, WS_ERR_VALUE, WS_ERR_MEMBER_KIND,
// WS_ERR_ARRAY_FULL, WS_ERR_MEMORY, base64 errors below WS_BASE64_CODE_BASE).
#pragma once

#include <cstdint>

#include "transport/wsfield.h"

// Result of text that is not JSON.
constexpr int32_t WS_JSON_SYNTAX = 1000;

int32_t WS_JsonParse(const WS_FIELD* table, void* record, const char* text, int32_t length);
