// Text toolbox of the runtime: bounded copies, formatting into fixed buffers, integer <-> text in
// bases 2 to 36, comparison, wildcard matching, case conversion, trimming, affixes, tokens and
// search in counted buffers.
//
// Texts are NUL-terminated Windows-1252 bytes. Case conversion maps A-Z/a-z and the letter
// pairs of Windows-1252 above 0x7F from a fixed table, independent of the process locale.
// Result codes come from runtime/errors.h. Every text this file allocates comes from
// ZV_MemMalloc and is released by the caller with ZV_MemFree.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Source length meaning "up to the terminating NUL" for the copies.
constexpr size_t ZV_STR_WHOLE = 0x7FFFFFFF;
// Any source length above this one means "up to the terminating NUL" for the conversions.
constexpr size_t ZV_STR_MAX_LENGTH = 0x7FFFFFFE;
// Result of the positioned formatters once the buffer is full; an offset at or above it makes
// every further call return it again, so chains of appends need no checks in between.
constexpr size_t ZV_STR_OVERFLOW = 0x2AAAAAAA;

// ---- Copies ---------------------------------------------------------------------------------

// Copies n bytes of source (the whole text when n is ZV_STR_WHOLE) to destination and adds a
// NUL. The destination is not bounded: it must hold n + 1 bytes. Returns destination.
char* ZV_StrCopyLen(char* destination, const char* source, size_t n);

// Bounded copy of at most n bytes of source (ZV_STR_WHOLE: the whole text; a NUL inside the first
// n bytes ends the copy early and makes the result ZV_ENODATA). Writes min(size - 1, n) bytes and
// a NUL. A NULL source is the empty text. Returns 0, ZV_ENODATA, ZV_ERANGE when the text was cut
// (size - 1 < n), or ZV_EINVAL for a NULL destination or size 0 (nothing written).
int32_t ZV_StrCopyN(char* destination, size_t size, const char* source, size_t n);

// Bounded copy of the whole source: 0, ZV_ERANGE when cut (still NUL-terminated), ZV_EINVAL.
int32_t ZV_StrCopy(char* destination, size_t size, const char* source);

// New ZV_MemMalloc copy of source; NULL when out of memory or when source is NULL.
char* ZV_StrDup(const char* source);

// Takes ownership of an allocated source: copies up to size - 1 bytes of it and a NUL into
// destination, releases it with ZV_MemFree and returns its full length. A NULL destination or
// size 0 returns -1 and leaves the source alone; a NULL source empties destination and returns -1.
ptrdiff_t ZV_StrTakeCopy(char* destination, size_t size, char* source);

// Copies min(size, n) bytes, each XOR-ed with a fixed byte, so the same call undoes it. NULL
// pointers count as length 0. Returns ZV_EINVAL when n is above ZV_STR_MAX_LENGTH (nothing
// copied), ZV_ENOBUFS when size < n (the first size bytes copied), else 0.
int32_t ZV_MemXorCopy(void* destination, size_t size, const void* source, size_t n);

// Length of text, looking at no more than n bytes.
size_t ZV_StrLenN(const char* text, size_t n);

// ---- Formatting (C library format strings) --------------------------------------------------

// Formats into buffer. Size 0 returns 1 and writes nothing. Returns the length written when the
// text fits; otherwise (or when the format fails) the buffer holds the text cut at size - 1 bytes
// with a NUL at its last byte, and the result is size + size / 3 + 1, larger than size.
size_t ZV_StrVPrintf(char* buffer, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
size_t ZV_StrPrintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes the formatted text at buffer + offset without a terminating NUL (fixed-width record
// fields); nothing at or past buffer + size is touched. Returns offset + length when the text fits
// in size - offset bytes; otherwise writes its first size - offset bytes and returns
// ZV_STR_OVERFLOW. An offset at or above ZV_STR_OVERFLOW or at or beyond size, a failing format
// and out of memory return ZV_STR_OVERFLOW.
size_t ZV_StrPrintfAt(size_t offset, char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// ZV_StrVPrintf at buffer + offset with size - offset bytes: returns offset + length when the
// text fits, else ZV_STR_OVERFLOW (the text cut and NUL-terminated). An offset at or above
// ZV_STR_OVERFLOW or at or beyond size returns ZV_STR_OVERFLOW without writing.
size_t ZV_StrPrintfAppend(size_t offset, char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// New ZV_MemMalloc text of the formatted result; NULL when out of memory or the format fails.
char* ZV_StrAllocVPrintf(const char* format, va_list arguments)
    __attribute__((format(printf, 1, 0)));
char* ZV_StrAllocPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Integer to text ------------------------------------------------------------------------
// Digits are 0-9 then a-z. The buffer must hold the digits, a sign and the NUL. Results: 0,
// ZV_EINVAL for a base outside 2 to 36, ZV_ERANGE when size is too small; on failure the buffer
// holds the empty text when size is not 0.

int32_t ZV_StrFromULong(char* buffer, size_t size, uint32_t value, int base);
int32_t ZV_StrFromULongLong(char* buffer, size_t size, uint64_t value, int base);
// Signed forms: a negative value needs size >= 2 (else ZV_EINVAL) and is written as '-' and its
// magnitude, so the most negative value prints correctly.
int32_t ZV_StrFromLong(char* buffer, size_t size, int32_t value, int base);
int32_t ZV_StrFromLongLong(char* buffer, size_t size, int64_t value, int base);
// Base 10 writes the signed value, any other base the value's 32 bits unsigned.
int32_t ZV_StrFromInt(int32_t value, char* buffer, size_t size, int base);
// ZV_StrFromInt into a buffer of 34 bytes; on failure the buffer is emptied. Returns buffer.
char* ZV_StrFromIntBuf(int32_t value, char* buffer, int base);

// Writes value as exactly width decimal digits, '0'-filled on the left ("%0*u" cut to its last
// width digits when the value has more), without a NUL; no printf machinery, for fields written
// on every record. Returns out + width.
char* ZV_StrPutDecimal(char* out, uint32_t value, size_t width);

// Joins texts built on every record or request by appends, without printf machinery.
// ZV_StrJoinAt appends the pieces at out + at (size bytes in all), cut to size - 1 bytes and
// NUL-terminated as snprintf writes them: the offset after them, or size once a piece was cut
// (nothing more fits; an at of size or more appends nothing).
size_t ZV_StrJoinAt(char* out, size_t size, size_t at,
                    std::initializer_list<std::string_view> pieces);
// Appends the pieces to text.
void ZV_StrAppendPieces(std::string* text, std::initializer_list<std::string_view> pieces);

// ---- Text to integer ------------------------------------------------------------------------
// Parses length bytes of text (a length above ZV_STR_MAX_LENGTH: up to the NUL) in base 2 to 36.
// No blanks are skipped and no base prefix is recognised; one leading '+' (or '-' for the signed
// forms) may precede the digits. Results:
//   ZV_EINVAL  base outside 2 to 36, length 0, or no digit and no valid sign followed by at
//              least one more byte; *output is 0;
//   ZV_EILSEQ  a byte that is not a digit of the base; *output holds the value before it;
//   ZV_ERANGE  the next digit would overflow; *output holds the value before that digit;
//   0          *output holds the value.

int32_t ZV_StrToLong(int32_t* output, const char* text, size_t length, int base);
int32_t ZV_StrToULong(uint32_t* output, const char* text, size_t length, int base);
int32_t ZV_StrToLongLong(int64_t* output, const char* text, size_t length, int base);
int32_t ZV_StrToULongLong(uint64_t* output, const char* text, size_t length, int base);

// Skips leading blanks and tabs and returns what ZV_StrToLong (base 10, whole text) leaves in
// its output: "12ab" gives 12, "ab" gives 0, an overlong number the value before the overflow.
int32_t ZV_StrToInt(const char* text);
// The same in 64 bits with ZV_StrToLongLong.
int64_t ZV_StrToInt64(const char* text);
// Output of ZV_StrToLongLong over the first n bytes in base 10, without skipping blanks.
int64_t ZV_StrToInt64N(const char* text, size_t n);

// ---- Comparison and search ------------------------------------------------------------------

// 1 when the whole text matches pattern, else 0. '*' matches any run of bytes (also empty), '?'
// any one byte. With case_sensitive 0 both sides are compared upper-cased.
int ZV_StrMatch(const char* pattern, const char* text, int case_sensitive);

// Compares the common length bytewise (as unsigned bytes); when equal, -1 if a is shorter, 1 if
// longer, 0 for equal lengths.
int ZV_MemCompareN(const void* a, size_t length_a, const void* b, size_t length_b);

// Compares exactly n bytes (a NUL does not stop it) ignoring case; returns the difference of the
// lower-cased bytes taken as signed 8-bit values at the first difference, else 0.
int ZV_StrNCaseCompare(const char* a, const char* b, size_t n);

// As ZV_MemCompareN, comparing the common length with ZV_StrNCaseCompare.
int ZV_MemCaseCompareN(const void* a, size_t length_a, const void* b, size_t length_b);

// Case-insensitive compare of two texts (lower-cased unsigned bytes, up to the first NUL), and
// its form that looks at no more than n bytes. Negative, 0 or positive.
int ZV_StrCaseCompare(const char* a, const char* b);
int ZV_StrNCaseCompareCrt(const char* a, const char* b, size_t n);

// 1 when text starts with prefix / ends with suffix, else 0; the empty affix always matches.
int ZV_StrStartsWith(const char* text, const char* prefix);
int ZV_StrEndsWith(const char* text, const char* suffix);

// First occurrence of needle in the length bytes of haystack, or NULL. NULL for a NULL argument
// or a haystack shorter than the needle; the haystack itself for an empty needle.
void* ZV_MemFind(const void* haystack, size_t length, const void* needle, size_t needle_length);

// ---- Case, trimming, affixes, tokens --------------------------------------------------------

enum : uint32_t {
    ZV_STR_CASE_NUL = 0x1,    // NUL-terminate the destination
    ZV_STR_CASE_UPPER = 0x2,  // bits 1-2 value 1: upper case
    ZV_STR_CASE_LOWER = 0x4,  // bits 1-2 value 2: lower case
};

// Converts length bytes of source into destination (may be the same buffer) to upper or lower
// case as flags select, with a NUL when ZV_STR_CASE_NUL is set. ZV_ERANGE when size < length
// (+ 1 for the NUL), checked first; ZV_EINVAL when flags select neither or both cases; else 0.
int32_t ZV_StrConvertCase(char* destination, size_t size, const char* source, size_t length,
                          uint32_t flags);
// Exactly length bytes upper- / lower-cased, no NUL added; results as ZV_StrConvertCase.
int32_t ZV_StrToUpper(char* destination, size_t size, const char* source, size_t length);
int32_t ZV_StrToLower(char* destination, size_t size, const char* source, size_t length);
// In place; return text.
char* ZV_StrUpper(char* text);
char* ZV_StrLower(char* text);

// Removes, in place, leading bytes found in leading_set and trailing bytes found in trailing_set
// (leading_set when trailing_set is NULL; a NULL leading_set removes nothing at the front, and
// nothing at all when both are NULL). Returns text.
char* ZV_StrTrim(char* text, const char* leading_set, const char* trailing_set);

// New ZV_MemMalloc text: prefix + text without a leading prefix and then without a trailing
// suffix + suffix, so each appears once. NULL affixes and text count as empty; NULL when out of
// memory. The suffix is looked for only after the prefix, so the two never share bytes.
char* ZV_StrEnsureAffixes(const char* text, const char* prefix, const char* suffix);
// New ZV_MemMalloc text: text without a leading prefix and then without a trailing suffix.
char* ZV_StrStripAffixes(const char* text, const char* prefix, const char* suffix);

// Reentrant tokeniser: starts at text, or at *cursor when text is NULL; skips delimiters and
// returns the next token with its ending delimiter replaced by NUL, leaving *cursor after it
// (NULL when the text ended). NULL when no token is left.
char* ZV_StrTokenize(char* text, const char* delimiters, char** cursor);
// The C library's non-reentrant tokeniser (strtok).
char* ZV_StrTok(char* text, const char* delimiters);

// Reverses text in place; returns it.
char* ZV_StrReverse(char* text);
