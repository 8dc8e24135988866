// Text toolbox: copies, formatting, integer <-> text, comparison, matching, case, trimming, tokens.
#include "runtime/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "text/text_tables.h"

using zv::text::kDigitValue;
using zv::text::ToLower;
using zv::text::ToUpper;

namespace {

// Byte every ZV_MemXorCopy byte is XOR-ed with.
constexpr uint8_t kXorByte = 0xA5;

// Digits written by integer-to-text.
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Bases 2 to 36 match the 36 characters of kDigits, and the same check guards both integer-to-text
// and text-to-integer, so a bad base fails before any byte is read or written.
bool ValidBase(int base) {
    return base >= 2 && base <= 36;
}

// ZV_MemMalloc takes 32-bit sizes; larger requests are reported as out of memory.
char* AllocText(size_t size) {
    if (size > ZV_MEM_MAX_SIZE) return nullptr;
    return static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(size)));
}

// ---- Integer to text ----

template <typename U>
int32_t FromUnsigned(char* buffer, size_t size, U value, int base) {
    // On every failure the buffer is left as empty text whenever it has at least one byte, so
    // callers can print it without checking the result.
    if (!ValidBase(base)) {
        if (size != 0) buffer[0] = '\0';
        return ZV_EINVAL;
    }
    // Digits least significant first, then reversed in place.
    size_t n = 0;
    // A do-while rather than a while, so the value zero still writes one digit, "0".
    do {
        // A digit at index n needs room for a NUL after it. With size 3 and value 255: "5" is
        // written at n 0, then "5" at n 1; at n 2 the test 3 >= 3 fails the call with ZV_ERANGE,
        // so "255" needs size 4.
        if (n + 1 >= size) {
            if (size != 0) buffer[0] = '\0';
            return ZV_ERANGE;
        }
        buffer[n++] = kDigits[value % static_cast<U>(base)];
        value /= static_cast<U>(base);
    } while (value != 0);
    std::reverse(buffer, buffer + n);
    buffer[n] = '\0';
    return ZV_OK;
}

template <typename S>
int32_t FromSigned(char* buffer, size_t size, S value, int base) {
    using U = std::make_unsigned_t<S>;
    // Zero and positive values skip the sign entirely. A negative value with a buffer below two
    // bytes gets ZV_EINVAL rather than ZV_ERANGE.
    if (value >= 0) return FromUnsigned<U>(buffer, size, static_cast<U>(value), base);
    if (size < 2) {
        if (size != 0) buffer[0] = '\0';
        return ZV_EINVAL;
    }
    buffer[0] = '-';
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    const int32_t rc = FromUnsigned<U>(buffer + 1, size - 1, U{0} - static_cast<U>(value), base);
    // FromUnsigned has already emptied buffer + 1 on failure; clearing the '-' here makes the
    // whole buffer empty text.
    if (rc != ZV_OK) buffer[0] = '\0';
    return rc;
}

// ---- Text to integer ----

// Number of digits of each base that cannot exceed limit, whatever they are: the largest k with
// base^k - 1 <= limit.
template <typename U>
constexpr std::array<uint8_t, 37> SafeDigitCounts(U limit) {
    // Slots 0 and 1 stay zero; ValidBase keeps them from ever being read. The loop counts how many
    // times base^(k+1) - 1 still fits under limit; for base 10 and limit 2147483647 it stops at k
    // 9 because 9999999999 exceeds it.
    std::array<uint8_t, 37> counts{};
    for (unsigned base = 2; base <= 36; ++base) {
        // The largest value reached is the first power above limit, at most 36 times 2^64, which
        // stays well inside 128 bits.
        unsigned __int128 next = base;  // base^(k + 1), exact in 128 bits
        uint8_t k = 0;
        while (next - 1 <= limit) {
            next *= base;
            ++k;
        }
        counts[base] = k;
    }
    return counts;
}

// The signed tables pass the signed maximum, so one table serves both signs; the extra 1 allowed
// for negatives never changes a count.
constexpr auto kSafe32s = SafeDigitCounts<uint32_t>(std::numeric_limits<int32_t>::max());
constexpr auto kSafe32u = SafeDigitCounts<uint32_t>(std::numeric_limits<uint32_t>::max());
constexpr auto kSafe64s = SafeDigitCounts<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr auto kSafe64u = SafeDigitCounts<uint64_t>(std::numeric_limits<uint64_t>::max());

// Counts that come out of the rule for a few well-known cases.
static_assert(kSafe32s[10] == 9 && kSafe32u[10] == 9 && kSafe64s[10] == 18);
static_assert(kSafe64u[10] == 19 && kSafe32s[16] == 7 && kSafe32u[16] == 8);
static_assert(kSafe32s[2] == 31 && kSafe32u[2] == 32 && kSafe64u[16] == 16 && kSafe32s[36] == 5);

// Parses text into T. The magnitude is accumulated in unsigned arithmetic up to the limit of its
// sign (max for positive, max + 1 for negative), which gives the same values and stops as
// accumulating a negative number downwards.
template <typename T>
int32_t ParseInteger(T* output, const char* text, size_t length, int base,
                     const std::array<uint8_t, 37>& safe_counts) {
    using U = std::make_unsigned_t<T>;
    // Every path writes *output, so a caller that ignores the return code still reads a defined
    // value.
    constexpr bool kSigned = std::is_signed_v<T>;
    *output = 0;
    // A length above ZV_STR_MAX_LENGTH makes the text count as NUL-terminated, and it is measured
    // here.
    if (length > ZV_STR_MAX_LENGTH) length = std::strlen(text);
    if (!ValidBase(base) || length == 0) return ZV_EINVAL;

    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = p + length;
    const U ubase = static_cast<U>(base);
    bool negative = false;
    // The first byte is taken as a sign only when it is not a digit of this base; '-' is refused
    // for unsigned T, and a lone sign with no digits after it is ZV_EINVAL. Leading blanks are not
    // skipped here.
    if (kDigitValue[*p] >= ubase) {
        if (!(*p == '+' || (kSigned && *p == '-')) || length < 2) return ZV_EINVAL;
        negative = *p == '-';
        ++p;
    }
    U limit = std::numeric_limits<U>::max();
    if constexpr (kSigned) {
        // For int32_t, a negative limit of 2147483647 + 1 = 2147483648 lets "-2147483648" parse
        // while "2147483648" overflows.
        limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    }
    // The sign is put back through unsigned negation, so a magnitude of 2147483648 becomes
    // INT32_MIN without signed overflow.
    auto value_of = [negative](U magnitude) {
        return negative ? static_cast<T>(U{0} - magnitude) : static_cast<T>(magnitude);
    };

    U magnitude = 0;
    // The first digits cannot overflow: no range test for them.
    const auto* const safe_end = p + std::min<size_t>(safe_counts[base], end - p);
    for (; p < safe_end; ++p) {
        const U digit = kDigitValue[*p];
        // A stray byte stops parsing with the value of the digits before it; "12x" in base 10
        // gives 12 and ZV_EILSEQ, and "-x" gives 0.
        if (digit >= ubase) {
            *output = value_of(magnitude);
            return ZV_EILSEQ;
        }
        magnitude = magnitude * ubase + digit;
    }
    for (; p < end; ++p) {
        const U digit = kDigitValue[*p];
        if (digit >= ubase) {
            *output = value_of(magnitude);
            return ZV_EILSEQ;
        }
        // magnitude * base + digit <= limit exactly when magnitude <= (limit - digit) / base in
        // integer division. For int32_t, 214748364 with digit 7 passes (2147483640 / 10 =
        // 214748364) and reaches 2147483647; with digit 8 the bound is 214748363, so ZV_ERANGE
        // returns 214748364.
        if (magnitude > (limit - digit) / ubase) {
            *output = value_of(magnitude);
            return ZV_ERANGE;
        }
        magnitude = magnitude * ubase + digit;
    }
    *output = value_of(magnitude);
    return ZV_OK;
}

// Only spaces and tabs are skipped, and only for the callers that use it; ParseInteger itself
// refuses a leading blank.
const char* SkipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

// ---- Comparison ----

// Length comparison that decides between two texts whose common part is equal.
int CompareLengths(size_t length_a, size_t length_b) {
    // When the common part is equal, the shorter text ranks first.
    if (length_a < length_b) return -1;
    return length_a > length_b ? 1 : 0;
}

bool SameByte(unsigned char p, unsigned char t, bool case_sensitive) {
    return case_sensitive ? p == t : ToUpper(p) == ToUpper(t);
}

// '*' matches any run of bytes, including an empty one, and '?' matches exactly one byte; each
// star recurses on the rest of the pattern. For "a*c" against "abc", the star first tries "c"
// against "bc", which fails, then "c" against "c", which matches.
bool Match(const unsigned char* pattern, const unsigned char* text, bool case_sensitive) {
    while (*pattern != '\0') {
        if (*pattern == '*') {
            while (*pattern == '*') ++pattern;
            if (*pattern == '\0') return true;
            // Shortest run first.
            for (;; ++text) {
                // The end of the text is tried as well, so a star can match the empty remainder
                // before the rest of the pattern is checked.
                if (Match(pattern, text, case_sensitive)) return true;
                if (*text == '\0') return false;
            }
        }
        // A '?' or a literal still needs a byte, so text that runs out first fails.
        if (*text == '\0') return false;
        if (*pattern != '?' && !SameByte(*pattern, *text, case_sensitive)) return false;
        ++pattern;
        ++text;
    }
    // The pattern is used up, so the match holds only if the text is used up too.
    return *text == '\0';
}

// ---- Case ----

void ConvertBytes(char* destination, const char* source, size_t length, bool upper) {
    // Each byte is read before the byte at the same index is written, so source and destination
    // may be the same buffer, as ZV_StrUpper and ZV_StrLower use it.
    const auto& table = upper ? zv::text::kUpper : zv::text::kLower;
    for (size_t i = 0; i < length; ++i) {
        destination[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
    }
}

// ---- Affixes ----

// The part of text left after a leading prefix and then a trailing suffix are taken off.
struct Core {
    // Points into the caller's text, or into a static empty string, and is not NUL-terminated at
    // length.
    const char* start;
    size_t length;
};

// A null text counts as empty. With text "abc", prefix "ab" and suffix "bc", the prefix leaves
// "c", which is too short for the suffix, so the core is "c".
Core CoreOf(const char* text, const char* prefix, const char* suffix) {
    Core core{text != nullptr ? text : "", 0};
    core.length = std::strlen(core.start);
    const size_t prefix_length = prefix != nullptr ? std::strlen(prefix) : 0;
    const size_t suffix_length = suffix != nullptr ? std::strlen(suffix) : 0;
    // The prefix is removed only when the text starts with all of it; an empty or null prefix
    // removes nothing.
    if (prefix_length != 0 && core.length >= prefix_length &&
        std::memcmp(core.start, prefix, prefix_length) == 0) {
        core.start += prefix_length;
        core.length -= prefix_length;
    }
    // Looked for in what the prefix left, so a short text never yields a negative length.
    if (suffix_length != 0 && core.length >= suffix_length &&
        std::memcmp(core.start + core.length - suffix_length, suffix, suffix_length) == 0) {
        core.length -= suffix_length;
    }
    return core;
}

// New text made of the given pieces.
char* Concatenate(std::initializer_list<std::pair<const char*, size_t>> pieces) {
    // The count starts at 1 for the terminating NUL.
    size_t total = 1;
    for (const auto& piece : pieces) total += piece.second;
    char* result = AllocText(total);
    if (result == nullptr) return nullptr;
    char* out = result;
    for (const auto& piece : pieces) {
        // A zero-length piece is never passed to memcpy, so a null prefix or suffix paired with
        // length 0 by LengthOrZero is never dereferenced.
        if (piece.second != 0) std::memcpy(out, piece.first, piece.second);
        out += piece.second;
    }
    *out = '\0';
    return result;
}

// Pairs a null text with length 0 for Concatenate.
size_t LengthOrZero(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

}  // namespace

// ---- Copies ---------------------------------------------------------------------------------

char* ZV_StrCopyLen(char* destination, const char* source, size_t n) {
    // No bounds are checked: destination needs n + 1 bytes, and source needs n readable bytes.
    if (n == ZV_STR_WHOLE) n = std::strlen(source);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return destination;
}

// A null source copies as empty. ZV_ENODATA means the source ended before n bytes; ZV_ERANGE means
// the copy was cut to size - 1 bytes, and it overrides ZV_ENODATA.
int32_t ZV_StrCopyN(char* destination, size_t size, const char* source, size_t n) {
    if (destination == nullptr || size == 0) return ZV_EINVAL;
    if (source == nullptr) source = "";
    int32_t rc = ZV_OK;
    if (n == ZV_STR_WHOLE) {
        n = std::strlen(source);
    } else {
        // strnlen reads at most n bytes, so a source with no NUL within n is still read safely.
        const size_t length = strnlen(source, n);
        if (length < n) {
            n = length;
            rc = ZV_ENODATA;
        }
    }
    // Written as size - 1 < n rather than n + 1 > size, so n near its maximum cannot wrap.
    if (size - 1 < n) {
        n = size - 1;
        rc = ZV_ERANGE;
    }
    // memmove, so source and destination may overlap.
    std::memmove(destination, source, n);
    destination[n] = '\0';
    return rc;
}

int32_t ZV_StrCopy(char* destination, size_t size, const char* source) {
    return ZV_StrCopyN(destination, size, source, ZV_STR_WHOLE);
}

// The copy goes through Concatenate, so it comes from ZV_MemMalloc, and a null result also means
// allocation failed.
char* ZV_StrDup(const char* source) {
    if (source == nullptr) return nullptr;
    const size_t length = std::strlen(source);
    return Concatenate({{source, length}});
}

// Takes ownership of source and releases it with ZV_MemFree after copying. It returns the full
// source length, so a result above size - 1 shows truncation: "hello" into size 4 gives "hel" and
// 5. A null source empties destination, returns -1 and frees nothing.
ptrdiff_t ZV_StrTakeCopy(char* destination, size_t size, char* source) {
    if (destination == nullptr || size == 0) return -1;
    if (source == nullptr) {
        destination[0] = '\0';
        return -1;
    }
    const size_t length = std::strlen(source);
    const size_t n = std::min(length, size - 1);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    ZV_MemFree(source);
    return static_cast<ptrdiff_t>(length);
}

// XOR-ing with a fixed byte is its own inverse, so calling this twice restores the original bytes.
// A null destination counts as zero room. When n exceeds size, the part that fits is still copied
// before ZV_ENOBUFS is returned.
int32_t ZV_MemXorCopy(void* destination, size_t size, const void* source, size_t n) {
    if (destination == nullptr) size = 0;
    if (source == nullptr) n = 0;
    if (n > ZV_STR_MAX_LENGTH) return ZV_EINVAL;
    const size_t count = std::min(size, n);
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i) out[i] = in[i] ^ kXorByte;
    return size < n ? ZV_ENOBUFS : ZV_OK;
}

size_t ZV_StrLenN(const char* text, size_t n) {
    return strnlen(text, n);
}

// ---- Formatting -----------------------------------------------------------------------------

size_t ZV_StrVPrintf(char* buffer, size_t size, const char* format, va_list arguments) {
    // A result below size always means the whole text fit. On truncation or a format error the
    // result is size + size / 3 + 1, for example 41 for size 30, which is never below size. Size 0
    // returns 1 without touching the buffer.
    if (size == 0) return 1;
    const int length = std::vsnprintf(buffer, size, format, arguments);
    if (length >= 0 && static_cast<size_t>(length) < size) return static_cast<size_t>(length);
    // vsnprintf terminates a truncated result itself, but on a format error the contents are not
    // assured, so the last byte is set here.
    buffer[size - 1] = '\0';
    return size + size / 3 + 1;
}

size_t ZV_StrPrintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const size_t result = ZV_StrVPrintf(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

// Writes into a fixed-width field with no NUL. With size 10 and offset 6 the room is 4: "abcd"
// fills bytes 6 to 9 and returns 10, while "abcde" still copies "abcd" but returns
// ZV_STR_OVERFLOW.
size_t ZV_StrPrintfAt(size_t offset, char* buffer, size_t size, const char* format, ...) {
    if (offset >= ZV_STR_OVERFLOW || offset >= size) return ZV_STR_OVERFLOW;
    const size_t room = size - offset;

    // The formatter always ends with a NUL, so it writes into a scratch buffer and only the
    // field's bytes are copied to the record.
    constexpr size_t kStackBuffer = 351;
    char stack_buffer[kStackBuffer];
    char* scratch = stack_buffer;
    const size_t scratch_size = room + 2;
    // A room of 349 bytes or more needs a scratch buffer that is too big for the stack, so it is
    // taken from the heap.
    if (scratch_size >= kStackBuffer) {
        scratch = AllocText(scratch_size);
        // A failed allocation is reported as overflow, with nothing written to the record.
        if (scratch == nullptr) return ZV_STR_OVERFLOW;
    }

    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(scratch, scratch_size, format, arguments);
    va_end(arguments);

    size_t result = ZV_STR_OVERFLOW;
    if (length >= 0) {
        if (static_cast<size_t>(length) <= room) {
            std::memcpy(buffer + offset, scratch, static_cast<size_t>(length));
            result = offset + static_cast<size_t>(length);
        } else {
            std::memcpy(buffer + offset, scratch, room);
        }
    }
    if (scratch != stack_buffer) ZV_MemFree(scratch);
    return result;
}

// Unlike ZV_StrPrintfAt, the text at offset is always NUL-terminated. A text that exactly fills
// room is cut by one byte and reported as ZV_STR_OVERFLOW, because ZV_StrVPrintf then returns at
// least room.
size_t ZV_StrPrintfAppend(size_t offset, char* buffer, size_t size, const char* format, ...) {
    if (offset >= ZV_STR_OVERFLOW || offset >= size) return ZV_STR_OVERFLOW;
    const size_t room = size - offset;
    va_list arguments;
    va_start(arguments, format);
    const size_t length = ZV_StrVPrintf(buffer + offset, room, format, arguments);
    va_end(arguments);
    return length < room ? offset + length : ZV_STR_OVERFLOW;
}

char* ZV_StrAllocVPrintf(const char* format, va_list arguments) {
    va_list measure;
    // A va_list can be used up by one vsnprintf, so the measuring pass and the writing pass each
    // use their own copy.
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return nullptr;
    char* text = AllocText(static_cast<size_t>(length) + 1);
    if (text == nullptr) return nullptr;
    va_list write;
    va_copy(write, arguments);
    const int written = std::vsnprintf(text, static_cast<size_t>(length) + 1, format, write);
    va_end(write);
    // The two passes should give the same length; if they do not, the buffer may not match the
    // measure, so it is freed and null is returned.
    if (written != length) {
        ZV_MemFree(text);
        return nullptr;
    }
    return text;
}

char* ZV_StrAllocPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char* text = ZV_StrAllocVPrintf(format, arguments);
    va_end(arguments);
    return text;
}

// ---- Integer to text ------------------------------------------------------------------------

char* ZV_StrPutDecimal(char* out, uint32_t value, size_t width) {
    // Writes exactly width digits, from right to left, zero-padded and with no NUL; higher digits
    // are dropped, so 12345 with width 3 gives "345" and 7 gives "007".
    for (size_t i = width; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

size_t ZV_StrJoinAt(char* out, size_t size, size_t at,
                    std::initializer_list<std::string_view> pieces) {
    // Returns the new end of the text. A return equal to size means nothing more fits, because of
    // bad arguments or truncation. With size 8 and at 2, "abc" fits and ends at 5, then "def" has
    // only 2 bytes of room, so "de" is copied, byte 7 becomes NUL and 8 is returned.
    if (out == nullptr || size == 0 || at >= size) return size;
    for (const std::string_view piece : pieces) {
        const size_t room = size - 1 - at;
        if (piece.size() > room) {
            std::memcpy(out + at, piece.data(), room);
            out[size - 1] = '\0';
            return size;
        }
        std::memcpy(out + at, piece.data(), piece.size());
        at += piece.size();
    }
    out[at] = '\0';
    return at;
}

void ZV_StrAppendPieces(std::string* text, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) text->append(piece);
}

int32_t ZV_StrFromULong(char* buffer, size_t size, uint32_t value, int base) {
    return FromUnsigned(buffer, size, value, base);
}

int32_t ZV_StrFromULongLong(char* buffer, size_t size, uint64_t value, int base) {
    return FromUnsigned(buffer, size, value, base);
}

int32_t ZV_StrFromLong(char* buffer, size_t size, int32_t value, int base) {
    return FromSigned(buffer, size, value, base);
}

int32_t ZV_StrFromLongLong(char* buffer, size_t size, int64_t value, int base) {
    return FromSigned(buffer, size, value, base);
}

// Only base 10 shows a sign; other bases show the 32-bit pattern, so -1 in base 16 is "ffffffff".
int32_t ZV_StrFromInt(int32_t value, char* buffer, size_t size, int base) {
    if (base == 10) return ZV_StrFromLong(buffer, size, value, base);
    return ZV_StrFromULong(buffer, size, static_cast<uint32_t>(value), base);
}

char* ZV_StrFromIntBuf(int32_t value, char* buffer, int base) {
    // The longest output is 32 binary digits plus a NUL, so a 34-byte buffer is assumed; a bad
    // base leaves empty text.
    if (ZV_StrFromInt(value, buffer, 34, base) != ZV_OK) buffer[0] = '\0';
    return buffer;
}

// ---- Text to integer ------------------------------------------------------------------------

int32_t ZV_StrToLong(int32_t* output, const char* text, size_t length, int base) {
    // Each wrapper passes the safe-count table built for its own type and sign.
    return ParseInteger(output, text, length, base, kSafe32s);
}

int32_t ZV_StrToULong(uint32_t* output, const char* text, size_t length, int base) {
    return ParseInteger(output, text, length, base, kSafe32u);
}

int32_t ZV_StrToLongLong(int64_t* output, const char* text, size_t length, int base) {
    return ParseInteger(output, text, length, base, kSafe64s);
}

int32_t ZV_StrToULongLong(uint64_t* output, const char* text, size_t length, int base) {
    return ParseInteger(output, text, length, base, kSafe64u);
}

int32_t ZV_StrToInt(const char* text) {
    int32_t value = 0;
    // Errors are ignored, and whatever ParseInteger left is returned: " 42abc" gives 42, and
    // "99999999999" stops at its tenth digit with 999999999.
    ZV_StrToLong(&value, SkipBlanks(text), ZV_STR_WHOLE, 10);
    return value;
}

int64_t ZV_StrToInt64(const char* text) {
    int64_t value = 0;
    ZV_StrToLongLong(&value, SkipBlanks(text), ZV_STR_WHOLE, 10);
    return value;
}

int64_t ZV_StrToInt64N(const char* text, size_t n) {
    int64_t value = 0;
    // Unlike ZV_StrToInt64, leading blanks are not skipped here, so a blank makes the value 0.
    ZV_StrToLongLong(&value, text, n, 10);
    return value;
}

// ---- Comparison and search ------------------------------------------------------------------

int ZV_StrMatch(const char* pattern, const char* text, int case_sensitive) {
    return Match(reinterpret_cast<const unsigned char*>(pattern),
                 reinterpret_cast<const unsigned char*>(text), case_sensitive != 0)
               ? 1
               : 0;
}

// "ab" against "abc" has an equal common part, so the lengths decide and the result is -1. memcmp
// is skipped when there is no common part, so zero-length pointers are never read.
int ZV_MemCompareN(const void* a, size_t length_a, const void* b, size_t length_b) {
    const size_t common = std::min(length_a, length_b);
    if (common != 0) {
        const int rc = std::memcmp(a, b, common);
        if (rc != 0) return rc;
    }
    return CompareLengths(length_a, length_b);
}

// Compares exactly n bytes and does not stop at a NUL. The difference uses signed 8-bit values, so
// lowered bytes from 0x80 up rank below ASCII.
int ZV_StrNCaseCompare(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const auto la = static_cast<int8_t>(ToLower(static_cast<unsigned char>(a[i])));
        const auto lb = static_cast<int8_t>(ToLower(static_cast<unsigned char>(b[i])));
        if (la != lb) return la - lb;
    }
    return 0;
}

int ZV_MemCaseCompareN(const void* a, size_t length_a, const void* b, size_t length_b) {
    const int rc = ZV_StrNCaseCompare(static_cast<const char*>(a), static_cast<const char*>(b),
                                      std::min(length_a, length_b));
    return rc != 0 ? rc : CompareLengths(length_a, length_b);
}

// Stops at a NUL found in both texts, and compares as unsigned, so bytes from 0x80 up rank above
// ASCII, unlike ZV_StrNCaseCompare.
int ZV_StrNCaseCompareCrt(const char* a, const char* b, size_t n) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        const int la = ToLower(pa[i]);
        const int lb = ToLower(pb[i]);
        if (la != lb) return la - lb;
        if (la == 0) break;
    }
    return 0;
}

int ZV_StrCaseCompare(const char* a, const char* b) {
    return ZV_StrNCaseCompareCrt(a, b, std::numeric_limits<size_t>::max());
}

// An empty prefix always gives 1.
int ZV_StrStartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

int ZV_StrEndsWith(const char* text, const char* suffix) {
    const size_t length = std::strlen(text);
    const size_t suffix_length = std::strlen(suffix);
    if (suffix_length > length) return 0;
    return std::memcmp(text + length - suffix_length, suffix, suffix_length) == 0 ? 1 : 0;
}

// An empty needle matches at the start of the haystack. Otherwise memchr finds each candidate
// first byte, then the second byte and the rest are compared. For needle "aab" in "aaab", the
// start at 0 fails on the tail, the step is 1, and the match is found at 1.
void* ZV_MemFind(const void* haystack, size_t length, const void* needle, size_t needle_length) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    const auto* h = static_cast<const uint8_t*>(haystack);
    const auto* n = static_cast<const uint8_t*>(needle);
    if (needle_length == 0) return const_cast<uint8_t*>(h);
    if (length < needle_length) return nullptr;
    if (needle_length == 1) return const_cast<void*>(std::memchr(h, n[0], length));

    const bool first_two_equal = n[0] == n[1];
    const size_t tail_length = needle_length - 2;
    const size_t last_start = length - needle_length;  // last position that leaves room
    size_t i = 0;
    while (i <= last_start) {
        const void* hit = std::memchr(h + i, n[0], last_start - i + 1);
        if (hit == nullptr) return nullptr;
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - h);
        // i is at most last_start and the needle has at least two bytes, so h[i + 1] stays inside
        // the haystack.
        if (h[i + 1] != n[1]) {
            // With n[0] == n[1], h[i + 1] != n[0] too: no match can start at i + 1.
            i += first_two_equal ? 2 : 1;
            continue;
        }
        if (std::memcmp(h + i + 2, n + 2, tail_length) == 0) return const_cast<uint8_t*>(h + i);
        // With n[0] != n[1], h[i + 1] == n[1] != n[0]: no match can start at i + 1.
        i += first_two_equal ? 1 : 2;
    }
    return nullptr;
}

// ---- Case, trimming, affixes, tokens --------------------------------------------------------

int32_t ZV_StrConvertCase(char* destination, size_t size, const char* source, size_t length,
                          uint32_t flags) {
    const size_t nul = flags & ZV_STR_CASE_NUL;
    if (size < length + nul) return ZV_ERANGE;
    // Bits 1 and 2 choose the case: 1 means upper and 2 means lower, and 0 or 3 is refused. The
    // size check comes first, so a refused call writes nothing.
    const uint32_t which = (flags >> 1) & 3;
    if (which != 1 && which != 2) return ZV_EINVAL;
    ConvertBytes(destination, source, length, which == 1);
    if (nul != 0) destination[length] = '\0';
    return ZV_OK;
}

int32_t ZV_StrToUpper(char* destination, size_t size, const char* source, size_t length) {
    return ZV_StrConvertCase(destination, size, source, length, ZV_STR_CASE_UPPER);
}

int32_t ZV_StrToLower(char* destination, size_t size, const char* source, size_t length) {
    return ZV_StrConvertCase(destination, size, source, length, ZV_STR_CASE_LOWER);
}

char* ZV_StrUpper(char* text) {
    ConvertBytes(text, text, std::strlen(text), true);
    return text;
}

char* ZV_StrLower(char* text) {
    ConvertBytes(text, text, std::strlen(text), false);
    return text;
}

// A null trailing set reuses the leading set, and two null sets leave the text unchanged. The end
// is trimmed first so that memmove copies only the kept bytes plus the NUL: "--ab--" with "-"
// becomes "ab".
char* ZV_StrTrim(char* text, const char* leading_set, const char* trailing_set) {
    if (trailing_set == nullptr) trailing_set = leading_set;
    size_t length = std::strlen(text);
    if (trailing_set != nullptr) {
        while (length > 0 && std::strchr(trailing_set, text[length - 1]) != nullptr) --length;
        text[length] = '\0';
    }
    if (leading_set != nullptr) {
        const size_t skip = std::strspn(text, leading_set);
        if (skip != 0) std::memmove(text, text + skip, length - skip + 1);
    }
    return text;
}

// An existing prefix or suffix is removed once and then added back, so each appears once at its
// end: "x" and "x.txt" both give "x.txt" for suffix ".txt". The result is a new allocation, or
// null.
char* ZV_StrEnsureAffixes(const char* text, const char* prefix, const char* suffix) {
    const Core core = CoreOf(text, prefix, suffix);
    return Concatenate({{prefix, LengthOrZero(prefix)},
                        {core.start, core.length},
                        {suffix, LengthOrZero(suffix)}});
}

char* ZV_StrStripAffixes(const char* text, const char* prefix, const char* suffix) {
    const Core core = CoreOf(text, prefix, suffix);
    return Concatenate({{core.start, core.length}});
}

// A non-null text starts a new scan; a null text resumes from *cursor, which the caller keeps, so
// several scans can run at once. For "a,,b" with ",", the first call returns "a", the next skips
// the second comma and returns "b", and the third returns null.
char* ZV_StrTokenize(char* text, const char* delimiters, char** cursor) {
    char* start = text != nullptr ? text : *cursor;
    if (start == nullptr) return nullptr;
    start += std::strspn(start, delimiters);
    if (*start == '\0') {
        *cursor = nullptr;
        return nullptr;
    }
    char* end = start + std::strcspn(start, delimiters);
    if (*end != '\0') {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = nullptr;
    }
    return start;
}

char* ZV_StrTok(char* text, const char* delimiters) {
    // std::strtok keeps its position inside the C library, shared by every caller, unlike
    // ZV_StrTokenize's caller-held cursor.
    return std::strtok(text, delimiters);
}

char* ZV_StrReverse(char* text) {
    // Reverses bytes in place, up to the NUL.
    std::reverse(text, text + std::strlen(text));
    return text;
}
