// Masking of sensitive values (card data, passwords, tokens) in XML, JSON, URL, header and form
// texts before they are logged.
//
// A masking list is an array of WS_MASK entries ended by one whose Nome is NULL. For each name,
// in list order, every occurrence of the name's pattern is found and its value overwritten with
// '*' from position Visiveis on (a value not longer than Visiveis stays as it is). Matching is
// case-sensitive. The masked copy always has the length of the text.
//
// Each routine takes the text's length and the text (which need not be NUL-terminated) and
// returns a new NUL-terminated masked copy in ZV_MemMalloc memory, which the caller releases
// with ZV_MemFree; NULL when memory is exhausted, a name is longer than WS_MASK_NAME_MAX, or
// (XML) a value has no end. A NULL list masks nothing.
#pragma once

#include <cstdint>

struct WS_MASK {
    const char* Nome;   // element, key, parameter or header name; NULL ends a list
    int32_t Visiveis;   // leading characters of the value that stay readable
};

// Room of the lists inside the web-service settings: 10 names and the closing entry.
constexpr int32_t WS_MASK_LIST_SIZE = 11;

// Longest name a list may hold: its pattern ("name>", "\"name\"", ...) fits 128 bytes.
constexpr int32_t WS_MASK_NAME_MAX = 125;

// XML: pattern "name>" (so also the end of a longer element name); the value runs to the next
// '<', and a value with no '<' after it fails the whole masking. A match that ends a closing tag
// ("</name>") is not a value and is passed over.
char* WS_MaskXml(int32_t length, const char* text, const WS_MASK* list);

// JSON: pattern "\"name\""; after it the first ':' and any blanks, tabs, CR and LF. A quoted
// value is masked between its quotes (up to the next '"' not preceded by a backslash, or the end
// of the text); a number is its optional '-' and the digits after it; objects, arrays, true,
// false and null are not masked.
char* WS_MaskJson(int32_t length, const char* text, const WS_MASK* list);

// URL query: pattern "name="; the value runs to the first '&' after it, when there is none to
// the first blank after it, else to the end.
char* WS_MaskQuery(int32_t length, const char* text, const WS_MASK* list);

// Header lines: pattern "name:"; the value runs from just after the colon to the next line feed
// (the blank after the colon and a carriage return are part of it), or to the end.
char* WS_MaskHeaders(int32_t length, const char* text, const WS_MASK* list);

// Form text: pattern "name="; the value runs to the next '&' or to the end.
char* WS_MaskForm(int32_t length, const char* text, const WS_MASK* list);
