// String routines for fixed-width fields.
//
// Fields of records and messages are often not NUL-terminated: the aligners write exactly a
// given number of bytes, and the character-class tests take an explicit length. In the aligners
// and the length-taking tests a NULL text counts as the empty text, and a length of
// ZV_STR_WHOLE (0x7FFFFFFF) or more, as unsigned (so also (size_t)-1), means the whole text up
// to its NUL.
#pragma once

#include <cstddef>
#include <cstdint>

// Write exactly width bytes into out, without a NUL:
//   ZV_StrAlignRight      text at the right, fill on the left; a longer text gives its first
//                         width characters;
//   ZV_StrAlignRightTail  text at the right; a longer text gives its last width characters;
//   ZV_StrAlignLeft       text at the left, fill on the right; a longer text gives its first
//                         width characters;
//   ZV_StrAlignLeftTail   text at the left; a longer text gives its last width characters.
void ZV_StrAlignRight(char* out, size_t width, const char* text, size_t length, char fill);
void ZV_StrAlignRightTail(char* out, size_t width, const char* text, size_t length, char fill);
void ZV_StrAlignLeft(char* out, size_t width, const char* text, size_t length, char fill);
void ZV_StrAlignLeftTail(char* out, size_t width, const char* text, size_t length, char fill);

// The same into the first size - 1 bytes of buffer, with a NUL at its last byte; size 0 does
// nothing.
void ZV_StrAlignRightZ(char* buffer, size_t size, const char* text, size_t length, char fill);
void ZV_StrAlignRightTailZ(char* buffer, size_t size, const char* text, size_t length, char fill);
void ZV_StrAlignLeftZ(char* buffer, size_t size, const char* text, size_t length, char fill);
void ZV_StrAlignLeftTailZ(char* buffer, size_t size, const char* text, size_t length, char fill);

// Replaces in place every occurrence of old_text by new_text, left to right, going on after
// each inserted new_text (so a new_text that contains old_text does not loop). NULL texts count
// as empty; an empty old_text, or old_text equal to new_text, changes nothing. The buffer must
// have room for the grown text. Returns text.
char* ZV_StrReplace(char* text, const char* old_text, const char* new_text);

// Number of leading characters of text, within length, that belong to the set's set_length
// characters.
size_t ZV_StrSpanN(const char* text, size_t length, const char* set, size_t set_length);

// Character-class tests: 1 when every character belongs to the class, else 0; the empty text
// gives 1. The forms with a length test exactly length bytes and need the real length: the
// whole-text length gives 0. The forms without one test a NUL-terminated text.
int ZV_StrIsDigitsN(const char* text, size_t length);         // 0-9
int ZV_StrIsDigits(const char* text);
int ZV_StrIsSignedDigitsN(const char* text, size_t length);   // 0-9, '+', '-'
int ZV_StrIsHexN(const char* text, size_t length);            // 0-9, a-f, A-F
int ZV_StrIsHex(const char* text);
int ZV_StrIsAlphaN(const char* text, size_t length);          // A-Z, a-z
int ZV_StrIsAlpha(const char* text);
int ZV_StrIsAlphaSpaceN(const char* text, size_t length);     // letters and the blank
int ZV_StrIsAlnumN(const char* text, size_t length);          // digits and letters
int ZV_StrIsAlnum(const char* text);
int ZV_StrIsAlnumSignN(const char* text, size_t length);      // digits, letters, ' ', '+', '-'
int ZV_StrIsInSetN(const char* text, const char* set, size_t length);  // the set's characters
int ZV_StrIsInSet(const char* text, const char* set);
int ZV_StrIsPrintN(const void* bytes, size_t count);          // bytes 32 to 126
int ZV_StrIsPrint(const char* text);
int ZV_StrIsPrintLineN(const void* bytes, size_t count);      // 32 to 126, CR and LF

// Takes the next token of the text *cursor points to, up to the next occurrence of delimiter
// (an empty token when the delimiter stands at the cursor), copies at most out_size - 1 of its
// characters and a NUL into out (when out is not NULL) and moves *cursor past the token and its
// delimiter (to the end of the text for the last token). Returns 1; 0, with all out_size bytes
// of out cleared, when cursor, *cursor or delimiter is NULL, the delimiter is empty or the text
// is empty.
int ZV_StrToken(char* out, size_t out_size, const char** cursor, const char* delimiter);

// ZV_StrToken with the cursor at text + *offset; stores the new offset in *offset.
int ZV_StrTokenAt(char* out, size_t out_size, const char* text, size_t* offset,
                  const char* delimiter);
