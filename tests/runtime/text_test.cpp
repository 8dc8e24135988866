/*
 * Exercises the runtime text routines through table-driven gtest cases: bounded copies, formatting
 * into fixed buffers, integer conversion both ways, comparison, wildcard matching, search, case
 * folding, trimming, affixes, tokens and joins. GuardedBuffer places each destination in front of
 * a filled guard area, so every case can also check that nothing was written past the stated size.
 * Conversions are cross-checked against std::to_chars and against SlowParse, a 128-bit reference
 * parser. The random inputs use seeded generators, so any failure reproduces. Heap results from
 * the runtime are held in MemText so they are released with ZV_MemFree.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Releases runtime-allocated text with ZV_MemFree when a MemText goes out of scope.
struct MemFreeDeleter {
    void operator()(char* p) const { ZV_MemFree(p); }
};
using MemText = std::unique_ptr<char, MemFreeDeleter>;

// A buffer of `size` usable bytes followed by a guard area that no call may touch.
class GuardedBuffer {
  public:
    // Allocates size usable bytes plus kGuard extra and sets them all to fill, so a test can see
    // exactly which usable bytes a call wrote.
    explicit GuardedBuffer(size_t size, char fill = '#')
        : size_(size), bytes_(size + kGuard, fill) {}
    char* data() { return bytes_.data(); }
    size_t size() const { return size_; }
    // Returns all usable bytes, NULs included, unlike a C-string check on data(), which stops at
    // the first NUL.
    std::string used() const { return std::string(bytes_.data(), size_); }
    // True when every guard byte still holds fill. Pass the same fill given to the constructor, or
    // an untouched buffer fails the check.
    bool GuardIntact(char fill = '#') const {
        return std::all_of(bytes_.begin() + static_cast<ptrdiff_t>(size_), bytes_.end(),
                           [fill](char c) { return c == fill; });
    }

  private:
    // Sixteen guard bytes catch small overruns; a write that lands further past the end would go
    // unseen.
    static constexpr size_t kGuard = 16;
    size_t size_;
    std::vector<char> bytes_;
};

// ---- Copies ----------------------------------------------------------------------------------

TEST(StrCopy, BoundedCopiesTruncateTerminateAndReport) {
    // Each row gives the destination size, the source, the count n (ZV_STR_WHOLE for the whole
    // source), the expected code and the text left behind. For example, size 4 with "abcdef" keeps
    // three bytes plus the NUL and reports ZV_ERANGE. An n of 5 over the two-byte "ab" reports
    // ZV_ENODATA because the source ends early.
    struct Case {
        size_t size;
        const char* source;
        size_t n;
        int32_t rc;
        const char* text;
    } cases[] = {
        {4, "abcdef", ZV_STR_WHOLE, ZV_ERANGE, "abc"},
        {10, "ab", 5, ZV_ENODATA, "ab"},
        {2, "ab", 5, ZV_ERANGE, "a"},  // shortened by its NUL, then cut by the size
        {7, "abcdef", ZV_STR_WHOLE, ZV_OK, "abcdef"},
        {6, "abcdef", ZV_STR_WHOLE, ZV_ERANGE, "abcde"},
        {10, "abcdef", 3, ZV_OK, "abc"},
        {3, "abcdef", 4, ZV_ERANGE, "ab"},
        {1, "abcdef", ZV_STR_WHOLE, ZV_ERANGE, ""},
        {5, nullptr, ZV_STR_WHOLE, ZV_OK, ""},
        {5, "", ZV_STR_WHOLE, ZV_OK, ""},
    };
    // The guard check after each copy shows that even a truncated copy stays within size bytes,
    // the NUL included.
    for (const auto& c : cases) {
        GuardedBuffer buffer(c.size);
        EXPECT_EQ(ZV_StrCopyN(buffer.data(), c.size, c.source, c.n), c.rc) << c.size << c.source;
        EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_TRUE(buffer.GuardIntact());
    }

    char small[4];
    // With a four-byte array, "abcdef" is cut to "abc" plus its NUL and reported as ZV_ERANGE,
    // while "abc" fits exactly.
    EXPECT_EQ(ZV_StrCopy(small, sizeof small, "abcdef"), ZV_ERANGE);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(ZV_StrCopy(small, sizeof small, "abc"), ZV_OK);
    EXPECT_EQ(ZV_StrCopy(nullptr, 4, "abc"), ZV_EINVAL);
    // The marker shows that a zero size is refused before any byte, even the NUL, is written.
    small[0] = 'x';
    EXPECT_EQ(ZV_StrCopy(small, 0, "abc"), ZV_EINVAL);
    EXPECT_EQ(small[0], 'x');
}

TEST(StrCopy, CopyLenDupAndTakeCopy) {
    char out[8];
    // No destination size is passed, so out must already hold count bytes plus the NUL; the
    // returned pointer is read as the copied text.
    EXPECT_STREQ(ZV_StrCopyLen(out, "abcdef", 3), "abc");
    EXPECT_STREQ(ZV_StrCopyLen(out, "abcdef", ZV_STR_WHOLE), "abcdef");

    MemText dup(ZV_StrDup("hello"));
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup.get(), "hello");
    // A null source yields a null copy rather than an allocation.
    EXPECT_EQ(ZV_StrDup(nullptr), nullptr);

    // The copy is cut to the destination, the full length is reported and the source released.
    GuardedBuffer buffer(4);
    // "abcdef" in four bytes keeps "abc" and returns 6, the source length, so a caller detects
    // truncation by comparing the result with the size.
    EXPECT_EQ(ZV_StrTakeCopy(buffer.data(), buffer.size(), ZV_StrDup("abcdef")), 6);
    EXPECT_STREQ(buffer.data(), "abc");
    EXPECT_TRUE(buffer.GuardIntact());

    char* kept = ZV_StrDup("kept");
    // With no usable destination the call returns -1 and leaves the source unreleased, so the
    // caller still has to free kept.
    EXPECT_EQ(ZV_StrTakeCopy(nullptr, 4, kept), -1);
    EXPECT_EQ(ZV_StrTakeCopy(out, 0, kept), -1);
    EXPECT_STREQ(kept, "kept");  // still owned by the caller
    ZV_MemFree(kept);

    // A null source still writes an empty text into a valid destination and returns -1.
    std::strcpy(out, "old");
    EXPECT_EQ(ZV_StrTakeCopy(out, sizeof out, nullptr), -1);
    EXPECT_STREQ(out, "");
}

TEST(MemXorCopy, RoundTripsAndReportsShortDestination) {
    const char plain[] = "card data 1234";
    char masked[sizeof plain];
    char back[sizeof plain];
    // Masking keeps the length, including plain's terminating NUL, and a second pass over the
    // masked bytes restores the original, so the same call both masks and unmasks.
    ASSERT_EQ(ZV_MemXorCopy(masked, sizeof masked, plain, sizeof plain), ZV_OK);
    EXPECT_NE(std::memcmp(masked, plain, sizeof plain), 0);
    ASSERT_EQ(ZV_MemXorCopy(back, sizeof back, masked, sizeof masked), ZV_OK);
    EXPECT_EQ(std::memcmp(back, plain, sizeof plain), 0);

    GuardedBuffer short_out(5);
    // A five-byte destination receives the same first five bytes a full mask would produce, and
    // ZV_ENOBUFS reports that the rest was dropped.
    EXPECT_EQ(ZV_MemXorCopy(short_out.data(), 5, plain, sizeof plain), ZV_ENOBUFS);
    EXPECT_EQ(std::memcmp(short_out.data(), masked, 5), 0);
    EXPECT_TRUE(short_out.GuardIntact());

    // A huge source length is refused with ZV_EINVAL instead of being treated as a short
    // destination.
    EXPECT_EQ(ZV_MemXorCopy(back, sizeof back, plain, size_t{0x7FFFFFFF}), ZV_EINVAL);
    EXPECT_EQ(ZV_MemXorCopy(back, sizeof back, nullptr, 10), ZV_OK);  // source counts as empty
    EXPECT_EQ(ZV_MemXorCopy(nullptr, 10, plain, 3), ZV_ENOBUFS);      // destination of size 0
    // ZV_StrLenN counts up to the limit or the first NUL, whichever comes first: 3 for "abcdef"
    // and 2 for "ab".
    EXPECT_EQ(ZV_StrLenN("abcdef", 3), 3u);
    EXPECT_EQ(ZV_StrLenN("ab", 3), 2u);
}

// ---- Formatting ------------------------------------------------------------------------------

TEST(StrPrintf, FitsOrCutsWithEstimate) {
    // Each row holds the buffer size, the text, the expected return and the text kept. A fitting
    // text returns its length. A text that needs the last byte or more returns the estimate size +
    // size / 3 + 1 and keeps size - 1 bytes plus the NUL; for example, size 1 gives 1 + 0 + 1 = 2.
    struct Case {
        size_t size;
        const char* text;
        size_t result;
        const char* kept;
    } cases[] = {
        {10, "abcdefghijklmnopqrst", 14, "abcdefghi"},  // 10 + 10 / 3 + 1
        {10, "abcdefghi", 9, "abcdefghi"},
        {10, "abcdefghij", 14, "abcdefghi"},
        {1, "x", 2, ""},
        {300, "short", 5, "short"},
    };
    for (const auto& c : cases) {
        GuardedBuffer buffer(c.size);
        EXPECT_EQ(ZV_StrPrintf(buffer.data(), c.size, "%s", c.text), c.result) << c.text;
        EXPECT_STREQ(buffer.data(), c.kept);
        EXPECT_TRUE(buffer.GuardIntact());
    }
    char untouched = 'u';
    // A zero size returns 1, the estimate 0 + 0 + 1, and writes nothing, not even a NUL.
    EXPECT_EQ(ZV_StrPrintf(&untouched, 0, "%s", "abc"), 1u);
    EXPECT_EQ(untouched, 'u');
}

// A wide character that the C locale cannot write makes the C library's formatter fail.
TEST(StrPrintf, FailingFormatIsTreatedAsOverflow) {
    const wchar_t euro[] = {0x20AC, 0};
    GuardedBuffer buffer(10);
    // The failed format is reported with the same estimate as an overflow at size 10: 10 + 3 + 1 =
    // 14.
    EXPECT_EQ(ZV_StrPrintf(buffer.data(), 10, "%ls", euro), 14u);
    // The last usable byte is still a NUL, so the buffer holds a terminated text after the
    // failure.
    EXPECT_EQ(buffer.data()[9], '\0');
    EXPECT_TRUE(buffer.GuardIntact());
    GuardedBuffer field(10, '.');
    // The offset form reports ZV_STR_OVERFLOW and leaves every byte of the field as it was.
    EXPECT_EQ(ZV_StrPrintfAt(2, field.data(), 10, "%ls", euro), ZV_STR_OVERFLOW);
    EXPECT_EQ(field.used(), "..........");
    // The allocating form returns null rather than a partial text.
    EXPECT_EQ(ZV_StrAllocPrintf("%ls", euro), nullptr);
}

TEST(StrPrintfAppend, ChainKeepsTheMarkAfterOverflow) {
    GuardedBuffer buffer(16);
    // Each call takes the previous end mark and returns the new one. "ctx:abc" is 7 bytes, so the
    // mark moves from 0 to 7, then ",lvl:20" moves it to 14.
    size_t at = ZV_StrPrintfAppend(0, buffer.data(), 16, "ctx:%s", "abc");
    EXPECT_EQ(at, 7u);
    at = ZV_StrPrintfAppend(at, buffer.data(), 16, ",lvl:%d", 20);
    EXPECT_EQ(at, 14u);
    EXPECT_STREQ(buffer.data(), "ctx:abc,lvl:20");
    // The next piece is 11 bytes, and 14 + 11 leaves no room for the NUL in 16 bytes. The mark
    // becomes ZV_STR_OVERFLOW, and only the comma is kept before the NUL.
    at = ZV_StrPrintfAppend(at, buffer.data(), 16, ",msg:\"%s\"", "long");
    EXPECT_EQ(at, ZV_STR_OVERFLOW);
    EXPECT_STREQ(buffer.data(), "ctx:abc,lvl:20,");
    const std::string after_overflow = buffer.used();
    // After an overflow, each further append returns the value checked below and writes nothing,
    // so a chain of calls needs only one check at its end.
    for (int i = 0; i < 3; ++i) {
        at = ZV_StrPrintfAppend(at, buffer.data(), 16, "%s", "more");
        EXPECT_EQ(at, 0x2AAAAAAAu);
    }
    EXPECT_EQ(buffer.used(), after_overflow);
    EXPECT_TRUE(buffer.GuardIntact());

    // An exact fit leaves room for nothing but the NUL.
    GuardedBuffer exact(4);
    // Three bytes fill a four-byte buffer exactly with the NUL, giving mark 3. An empty piece
    // leaves the mark there, while any further byte, or a mark of 4, overflows.
    EXPECT_EQ(ZV_StrPrintfAppend(0, exact.data(), 4, "abc"), 3u);
    EXPECT_EQ(ZV_StrPrintfAppend(3, exact.data(), 4, "%s", ""), 3u);
    EXPECT_EQ(ZV_StrPrintfAppend(3, exact.data(), 4, "d"), ZV_STR_OVERFLOW);
    EXPECT_EQ(ZV_StrPrintfAppend(4, exact.data(), 4, "d"), ZV_STR_OVERFLOW);
    EXPECT_STREQ(exact.data(), "abc");
    EXPECT_TRUE(exact.GuardIntact());
}

TEST(StrPrintfAt, WritesTheFieldOnlyWithoutNul) {
    // Each row gives the size, offset, text, expected return and all usable bytes afterwards. The
    // text goes at the offset without a NUL, and the return is the offset after it; for example,
    // "xyz" at 2 returns 5. At offset 8 only "AB" fits: those two bytes are still written and the
    // result is ZV_STR_OVERFLOW. An offset at or past the size writes nothing.
    struct Case {
        size_t size;
        size_t offset;
        const char* text;
        size_t result;
        std::string buffer_after;
    } cases[] = {
        {10, 8, "ABCDE", ZV_STR_OVERFLOW, "........AB"},
        {10, 2, "xyz", 5, "..xyz....."},
        {10, 0, "0123456789", 10, "0123456789"},
        {10, 7, "", 7, ".........."},
        {10, 10, "x", ZV_STR_OVERFLOW, ".........."},
        {10, ZV_STR_OVERFLOW, "x", ZV_STR_OVERFLOW, ".........."},
    };
    for (const auto& c : cases) {
        // The buffer starts as dots, so any byte the call wrote shows up in used().
        GuardedBuffer buffer(c.size, '.');
        EXPECT_EQ(ZV_StrPrintfAt(c.offset, buffer.data(), c.size, "%s", c.text), c.result)
            << c.offset << " " << c.text;
        EXPECT_EQ(buffer.used(), c.buffer_after);
        EXPECT_TRUE(buffer.GuardIntact('.'));
    }
}

TEST(StrPrintfAt, LargeFieldsUseAHeapScratchBuffer) {
    const std::string fits(999, 'f');
    const std::string too_long(1001, 't');
    GuardedBuffer buffer(1000, '.');
    // 999 bytes fit in the 1000-byte field with one dot left over, showing that no NUL follows the
    // text.
    EXPECT_EQ(ZV_StrPrintfAt(0, buffer.data(), 1000, "%s", fits.c_str()), 999u);
    EXPECT_EQ(buffer.used(), fits + ".");
    // 1001 bytes overflow, yet the first 1000 are still written into the field.
    EXPECT_EQ(ZV_StrPrintfAt(0, buffer.data(), 1000, "%s", too_long.c_str()), ZV_STR_OVERFLOW);
    EXPECT_EQ(buffer.used(), too_long.substr(0, 1000));
    EXPECT_TRUE(buffer.GuardIntact('.'));
}

TEST(StrAllocPrintf, AllocatesTheExactText) {
    // %05d pads 42 to five digits, so the exact result is "nsu-00042-x".
    MemText text(ZV_StrAllocPrintf("%s-%05d-%c", "nsu", 42, 'x'));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "nsu-00042-x");
    const std::string big(5000, 'b');
    // A 5002-byte result checks that long output comes back whole rather than cut to some fixed
    // size.
    MemText long_text(ZV_StrAllocPrintf("<%s>", big.c_str()));
    ASSERT_NE(long_text, nullptr);
    EXPECT_EQ(std::string(long_text.get()), "<" + big + ">");
    // An empty result is still an allocated empty text, not null.
    MemText empty(ZV_StrAllocPrintf("%s", ""));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");
}

// ---- Integer to text -------------------------------------------------------------------------

TEST(StrFrom, TextOfIntegers) {
    char out[80];
    // ZV_StrFromLong takes the destination, size, value and base; the most negative 32-bit value
    // is written in base 10 with its sign.
    EXPECT_EQ(ZV_StrFromLong(out, sizeof out, INT32_MIN, 10), ZV_OK);
    EXPECT_STREQ(out, "-2147483648");
    // ZV_StrFromInt takes the value first, then the destination, size and base, and writes
    // lowercase digits.
    EXPECT_EQ(ZV_StrFromInt(255, out, sizeof out, 16), ZV_OK);
    EXPECT_STREQ(out, "ff");
    EXPECT_EQ(ZV_StrFromInt(-1, out, sizeof out, 16), ZV_OK);  // other bases: unsigned
    EXPECT_STREQ(out, "ffffffff");
    EXPECT_EQ(ZV_StrFromInt(-1, out, sizeof out, 10), ZV_OK);
    EXPECT_STREQ(out, "-1");
    // Five bytes suffice here: 265 = 7 * 36 + 13, and digit 13 is 'd', so the text is "7d".
    EXPECT_EQ(ZV_StrFromLong(out, 5, 265, 36), ZV_OK);
    EXPECT_STREQ(out, "7d");
    EXPECT_EQ(ZV_StrFromLongLong(out, sizeof out, INT64_MIN, 10), ZV_OK);
    EXPECT_STREQ(out, "-9223372036854775808");
    // UINT64_MAX in base 2 is 64 ones, which needs 65 bytes with the NUL and fits the 80-byte out.
    EXPECT_EQ(ZV_StrFromULongLong(out, sizeof out, UINT64_MAX, 2), ZV_OK);
    EXPECT_EQ(std::string(out), std::string(64, '1'));
    // Zero is written as a single digit in any base.
    EXPECT_EQ(ZV_StrFromULong(out, sizeof out, 0, 7), ZV_OK);
    EXPECT_STREQ(out, "0");
    // ZV_StrFromIntBuf takes the value, destination and base but no size, so out must be large
    // enough. In base 2, INT32_MIN is read as unsigned: a 1 followed by 31 zeros.
    EXPECT_STREQ(ZV_StrFromIntBuf(INT32_MIN, out, 2), ("1" + std::string(31, '0')).c_str());
}

TEST(StrFrom, ErrorsLeaveAnEmptyText) {
    // Each row gives the size, value, base and expected code, and every failure must leave an
    // empty text. Base 1 or 37 is ZV_EINVAL. 255 needs four bytes with the NUL, so size 3 gives
    // ZV_ERANGE, as does INT32_MIN (12 bytes) in 11. A negative value in a one-byte buffer is
    // ZV_EINVAL rather than ZV_ERANGE.
    struct Case {
        size_t size;
        int32_t value;
        int base;
        int32_t rc;
    } cases[] = {
        {10, 5, 1, ZV_EINVAL},          {10, 5, 37, ZV_EINVAL}, {3, 255, 10, ZV_ERANGE},
        {1, 0, 10, ZV_ERANGE},          {1, -5, 10, ZV_EINVAL}, {3, -25, 10, ZV_ERANGE},
        {11, INT32_MIN, 10, ZV_ERANGE},
    };
    for (const auto& c : cases) {
        GuardedBuffer buffer(c.size);
        EXPECT_EQ(ZV_StrFromLong(buffer.data(), c.size, c.value, c.base), c.rc) << c.value;
        EXPECT_EQ(buffer.data()[0], '\0');
        EXPECT_TRUE(buffer.GuardIntact());
    }
    // Four bytes are exactly enough for three characters and the NUL, whether they are "255" or
    // "-25".
    GuardedBuffer exact(4);
    EXPECT_EQ(ZV_StrFromLong(exact.data(), 4, 255, 10), ZV_OK);
    EXPECT_STREQ(exact.data(), "255");
    EXPECT_EQ(ZV_StrFromLong(exact.data(), 4, -25, 10), ZV_OK);
    EXPECT_STREQ(exact.data(), "-25");
    char out[34] = "junk";
    // A base of 40 is out of range and leaves an empty text in place of the old contents.
    EXPECT_STREQ(ZV_StrFromIntBuf(5, out, 40), "");
}

// The C++ library's converter is an independent reference for every base.
template <typename T>
std::string Reference(T value, int base) {
    // std::to_chars writes lowercase digits, a leading '-' for negative signed values and no
    // prefix; this is the text the ZV_StrFrom routines must match.
    char text[80];
    const auto result = std::to_chars(text, text + sizeof text, value, base);
    return std::string(text, result.ptr);
}

// Picks the parser for T at compile time, so one test body covers all four widths. T must be one
// of the four listed types.
template <typename T>
int32_t FastParse(T* out, const char* text, size_t length, int base) {
    if constexpr (std::is_same_v<T, int32_t>) return ZV_StrToLong(out, text, length, base);
    if constexpr (std::is_same_v<T, uint32_t>) return ZV_StrToULong(out, text, length, base);
    if constexpr (std::is_same_v<T, int64_t>) return ZV_StrToLongLong(out, text, length, base);
    if constexpr (std::is_same_v<T, uint64_t>) return ZV_StrToULongLong(out, text, length, base);
}

// The formatting counterpart of FastParse, chosen the same way.
template <typename T>
int32_t FastFormat(char* text, size_t size, T value, int base) {
    if constexpr (std::is_same_v<T, int32_t>) return ZV_StrFromLong(text, size, value, base);
    if constexpr (std::is_same_v<T, uint32_t>) return ZV_StrFromULong(text, size, value, base);
    if constexpr (std::is_same_v<T, int64_t>) return ZV_StrFromLongLong(text, size, value, base);
    if constexpr (std::is_same_v<T, uint64_t>) return ZV_StrFromULongLong(text, size, value, base);
}

// The text of value equals the library's and parses back to value.
template <typename T>
void CheckRoundTrip(T value, int base) {
    // ASSERT stops this helper at the first mismatch, so a bad format is not followed by a parse
    // of the wrong text.
    char text[80];
    ASSERT_EQ(FastFormat(text, sizeof text, value, base), ZV_OK);
    ASSERT_EQ(std::string(text), Reference(value, base)) << value << " base " << base;
    T back = 0;
    ASSERT_EQ(FastParse(&back, text, ZV_STR_WHOLE, base), ZV_OK) << text;
    EXPECT_EQ(back, value) << text;
}

TEST(StrFrom, MatchesTheLibraryConverterAndRoundTripsInAllBases) {
    // A fixed seed makes the random values the same on every run.
    std::mt19937_64 random(1234);
    for (int base = 2; base <= 36; ++base) {
        // Edge values for every base, including each width's extremes and the base itself, which
        // is written as "10".
        std::vector<int64_t> values = {0,         1,         -1,   INT64_MIN, INT64_MAX,
                                       INT32_MIN, INT32_MAX, base, -base,     base - 1};
        for (int i = 0; i < 200; ++i) {
            // Shifting by a random count spreads the values over all bit lengths instead of
            // leaving most near 2^64; odd rounds negate them.
            values.push_back(static_cast<int64_t>(random() >> (random() % 64)) *
                             ((i % 2) != 0 ? -1 : 1));
        }
        for (int64_t v : values) {
            CheckRoundTrip(v, base);
            // The casts wrap or truncate the same value to each width, so every width is checked
            // on the same inputs.
            CheckRoundTrip(static_cast<uint64_t>(v), base);
            CheckRoundTrip(static_cast<int32_t>(v), base);
            CheckRoundTrip(static_cast<uint32_t>(v), base);
        }
    }
}

// ---- Text to integer -------------------------------------------------------------------------

TEST(StrToLong, ResultsAndPartialValues) {
    // Each row gives the text, length, base, expected code and the value stored. On failure, the
    // value is what was accumulated before the failing byte: "2147483648" stops at the last digit
    // and leaves 214748364, and "12a" leaves 12. A first byte that is neither a digit nor a sign
    // gives ZV_EINVAL, and a bad byte after it gives ZV_EILSEQ. "-80000000" in base 16 is
    // INT32_MIN, while its positive form exceeds INT32_MAX.
    struct Case {
        const char* text;
        size_t length;
        int base;
        int32_t rc;
        int32_t value;
    } cases[] = {
        {"-2147483648", ZV_STR_WHOLE, 10, ZV_OK, INT32_MIN},
        {"2147483647", ZV_STR_WHOLE, 10, ZV_OK, INT32_MAX},
        {"2147483648", ZV_STR_WHOLE, 10, ZV_ERANGE, 214748364},
        {"-2147483649", ZV_STR_WHOLE, 10, ZV_ERANGE, -214748364},
        {"99999999999", ZV_STR_WHOLE, 10, ZV_ERANGE, 999999999},
        {"12a", ZV_STR_WHOLE, 10, ZV_EILSEQ, 12},
        {"-", ZV_STR_WHOLE, 10, ZV_EINVAL, 0},
        {"+", ZV_STR_WHOLE, 10, ZV_EINVAL, 0},
        {"", ZV_STR_WHOLE, 10, ZV_EINVAL, 0},
        {"12", 0, 10, ZV_EINVAL, 0},
        {"12", ZV_STR_WHOLE, 1, ZV_EINVAL, 0},
        {"12", ZV_STR_WHOLE, 37, ZV_EINVAL, 0},
        {" 12", ZV_STR_WHOLE, 10, ZV_EINVAL, 0},  // no blanks skipped
        {"x12", ZV_STR_WHOLE, 10, ZV_EINVAL, 0},
        {"+-1", ZV_STR_WHOLE, 10, ZV_EILSEQ, 0},
        {"-x", ZV_STR_WHOLE, 10, ZV_EILSEQ, 0},
        {"+42", ZV_STR_WHOLE, 10, ZV_OK, 42},
        {"12345", 3, 10, ZV_OK, 123},              // counted
        {"12", 5, 10, ZV_EILSEQ, 12},              // the NUL is a byte like any other
        {"0x10", ZV_STR_WHOLE, 16, ZV_EILSEQ, 0},  // no base prefix
        {"fF", ZV_STR_WHOLE, 16, ZV_OK, 255},
        {"zz", ZV_STR_WHOLE, 36, ZV_OK, 35 * 36 + 35},
        {"102", ZV_STR_WHOLE, 2, ZV_EILSEQ, 2},
        {"7fffffff", ZV_STR_WHOLE, 16, ZV_OK, INT32_MAX},
        {"80000000", ZV_STR_WHOLE, 16, ZV_ERANGE, 0x8000000},
        {"-80000000", ZV_STR_WHOLE, 16, ZV_OK, INT32_MIN},
    };
    for (const auto& c : cases) {
        // 777 is never an expected result, so each case proves the call wrote value, even on
        // failure.
        int32_t value = 777;
        EXPECT_EQ(ZV_StrToLong(&value, c.text, c.length, c.base), c.rc) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(StrToLong, UnsignedAndWideForms) {
    uint32_t u = 7;
    // A minus sign is refused for unsigned targets with ZV_EINVAL, and the output is still set to
    // 0.
    EXPECT_EQ(ZV_StrToULong(&u, "-1", ZV_STR_WHOLE, 10), ZV_EINVAL);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(ZV_StrToULong(&u, "4294967295", ZV_STR_WHOLE, 10), ZV_OK);
    EXPECT_EQ(u, UINT32_MAX);
    // The overflowing digit is dropped: 4294967296 leaves 429496729, the value of its first nine
    // digits.
    EXPECT_EQ(ZV_StrToULong(&u, "4294967296", ZV_STR_WHOLE, 10), ZV_ERANGE);
    EXPECT_EQ(u, 429496729u);
    EXPECT_EQ(ZV_StrToULong(&u, "+17", ZV_STR_WHOLE, 10), ZV_OK);
    EXPECT_EQ(u, 17u);

    int64_t s = 0;
    EXPECT_EQ(ZV_StrToLongLong(&s, "-9223372036854775808", ZV_STR_WHOLE, 10), ZV_OK);
    EXPECT_EQ(s, INT64_MIN);
    EXPECT_EQ(ZV_StrToLongLong(&s, "9223372036854775808", ZV_STR_WHOLE, 10), ZV_ERANGE);
    EXPECT_EQ(s, 922337203685477580);
    uint64_t w = 0;
    EXPECT_EQ(ZV_StrToULongLong(&w, "18446744073709551615", ZV_STR_WHOLE, 10), ZV_OK);
    EXPECT_EQ(w, UINT64_MAX);
    EXPECT_EQ(ZV_StrToULongLong(&w, "18446744073709551616", ZV_STR_WHOLE, 10), ZV_ERANGE);
    EXPECT_EQ(w, 1844674407370955161u);
    EXPECT_EQ(ZV_StrToULongLong(&w, "-1", ZV_STR_WHOLE, 10), ZV_EINVAL);
}

// Straightforward checked accumulation, digit by digit, in 128-bit arithmetic.
template <typename T>
std::pair<int32_t, T> SlowParse(const std::string& text, int base) {
    // The bounds of T, held in 128 bits so that value * base + d can be compared with them before
    // any narrowing.
    const __int128 min = std::numeric_limits<T>::min();
    const __int128 max = std::numeric_limits<T>::max();
    // Maps letters of either case to 10 through 35 and every other byte to 99, which is never a
    // valid digit because bases stop at 36.
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'z') return c - 'a' + 10;
        if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
        return 99;
    };
    if (text.empty()) return {ZV_EINVAL, 0};
    size_t i = 0;
    bool negative = false;
    // A first byte that is not a digit must be a sign: '+' for any T, '-' only for signed T. A
    // lone sign is ZV_EINVAL.
    if (digit(text[0]) >= base) {
        const bool sign = text[0] == '+' || (std::is_signed_v<T> && text[0] == '-');
        if (!sign || text.size() < 2) return {ZV_EINVAL, 0};
        negative = text[0] == '-';
        i = 1;
    }
    __int128 value = 0;
    for (; i < text.size(); ++i) {
        const int d = digit(text[i]);
        // A non-digit after the start returns ZV_EILSEQ with the value so far, matching the
        // partial results the fast parsers store.
        if (d >= base) return {ZV_EILSEQ, static_cast<T>(value)};
        // Negative texts accumulate downward ("-12" goes 0, -1, -12), so a signed minimum such as
        // INT32_MIN is reached without passing through its positive, which the range check would
        // reject.
        const __int128 next = negative ? value * base - d : value * base + d;
        // The check comes before value is updated, so an ERANGE result carries the prefix up to,
        // but not including, the overflowing digit.
        if (next < min || next > max) return {ZV_ERANGE, static_cast<T>(value)};
        value = next;
    }
    return {ZV_OK, static_cast<T>(value)};
}

// Random texts around the edges: digit runs as long as the largest value and a few more, texts
// of the extreme values with nearby digits, signs, stray bytes and mixed-case letters.
template <typename T>
void CompareWithSlowParse(uint64_t seed) {
    // Each type gets its own seed, and 60000 rounds per type cover every base many times.
    std::mt19937_64 random(seed);
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int round = 0; round < 60000; ++round) {
        const int base = 2 + static_cast<int>(random() % 35);
        std::string text;
        // Half the texts start with no sign and a quarter each with '+' or '-'. That includes '-'
        // for unsigned types, which both parsers must refuse.
        switch (random() % 4) {
            case 0:
                text = "+";
                break;
            case 1:
                text = "-";
                break;
            default:
                break;
        }
        // The text of T's maximum or minimum in this base; it serves both as a starting point for
        // edits and to size the random digit runs.
        const std::string extreme = Reference(
            random() % 2 != 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min(),
            base);
        // In a third of the rounds the extreme's text replaces whatever sign was chosen, so
        // near-boundary values are common.
        if (random() % 3 == 0) {
            // An extreme value's text with its last digits changed.
            text = extreme;
            const size_t changed = 1 + random() % 3;
            for (size_t k = 0; k < changed && k < text.size(); ++k) {
                // Only alphanumeric positions are changed, so a minimum's leading '-' stays a
                // sign.
                if (std::isalnum(static_cast<unsigned char>(text[text.size() - 1 - k]))) {
                    text[text.size() - 1 - k] = digits[random() % base];
                }
            }
        } else {
            // Lengths run from 0 to three past the extreme's length, so both empty texts and
            // values too long for T occur.
            const size_t length = random() % (extreme.size() + 4);
            for (size_t k = 0; k < length; ++k) text += digits[random() % base];
        }
        for (char& c : text) {
            if (random() % 4 == 0)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // About one byte in 60 becomes any byte value, NUL included. The counted length still
            // covers it, so both parsers must treat it as an ordinary invalid byte.
            if (random() % 60 == 0) c = static_cast<char>(random() % 256);
        }
        const auto [rc, value] = SlowParse<T>(text, base);
        // Starting at 42 exposes a missing write whenever the expected value differs from 42.
        T fast = 42;
        ASSERT_EQ(FastParse<T>(&fast, text.data(), text.size(), base), rc)
            << text << " base " << base;
        ASSERT_EQ(fast, value) << text << " base " << base;
    }
}

TEST(StrToLong, AgreesWithACheckedAccumulationEverywhere) {
    CompareWithSlowParse<int32_t>(1);
    CompareWithSlowParse<uint32_t>(2);
    CompareWithSlowParse<int64_t>(3);
    CompareWithSlowParse<uint64_t>(4);
}

// ZV_StrToInt skips leading spaces and tabs but not a newline, stops at the first non-digit and
// returns 0 when no digit is read. An overflowing text gives 999999999, the digits read before the
// overflow.
TEST(StrToInt, ConvenienceForms) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"12", 12}, {" \t 12ab", 12},           {"ab", 0},  {"", 0},
        {"-7", -7}, {"99999999999", 999999999}, {"\n5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ZV_StrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(ZV_StrToInt64("  -9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ZV_StrToInt64("\t123456789012x"), 123456789012);
    // The counted form reads only the first three bytes, "045", giving 45, and does not skip a
    // leading blank.
    EXPECT_EQ(ZV_StrToInt64N("0451234", 3), 45);
    EXPECT_EQ(ZV_StrToInt64N(" 12", 3), 0);
    EXPECT_EQ(ZV_StrToInt64N("12", 0), 0);
}

// ---- Comparison and search -------------------------------------------------------------------

TEST(StrMatch, Wildcards) {
    // Rows give the pattern, text, whether case matters and the expected match. '*' matches any
    // run, including an empty one, and '?' matches exactly one byte. The whole text must be
    // matched, so "a*z" rejects "abcza". When case is ignored, bytes above 0x7F that differ by
    // 0x20 also match.
    struct Case {
        const char* pattern;
        const char* text;
        int case_sensitive;
        int result;
    } cases[] = {
        {"a*z", "az", 1, 1},
        {"a*z", "abcz", 1, 1},
        {"a*z", "abcza", 1, 0},
        {"a*z", "bz", 1, 0},
        {"?", "", 1, 0},
        {"?", "x", 1, 1},
        {"*", "", 1, 1},
        {"", "", 1, 1},
        {"", "a", 1, 0},
        {"ab?", "ab", 1, 0},
        {"a*b*c", "aXbYbc", 1, 1},
        {"*a", "bbb", 1, 0},
        {"**x", "yyx", 1, 1},
        {"A*Z", "abz", 1, 0},
        {"A*Z", "abz", 0, 1},
        {"*.*.*.*/R?*", "6.1.4.7/RQ1", 0, 1},
        {"*.*.*.*/R?*", "6.1.4/RQ", 0, 0},
        {"\xC9t\xC9", "\xE9t\xE9", 0, 1},
        {"\xC9t\xC9", "\xE9t\xE9", 1, 0},
        {"a?c*", "abcdef", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZV_StrMatch(c.pattern, c.text, c.case_sensitive), c.result)
            << c.pattern << " / " << c.text;
    }
}

// Reduces a comparison result to -1, 0 or 1, since the routines are checked only for sign.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(StrCompare, CountedAndCaseInsensitive) {
    // Rows give two counted texts, then the expected sign for the byte comparison and for the
    // case-insensitive one. A text that is a prefix of the other sorts first. For byte 0x80
    // against "a", the byte form sees 128 > 97 while the case form sees -128 < 97.
    struct MemCase {
        const char* a;
        size_t la;
        const char* b;
        size_t lb;
        int sign;
        int case_sign;
    } mem_cases[] = {
        {"abc", 3, "abd", 3, -1, -1}, {"abc", 3, "ab", 2, 1, 1},     {"ab", 2, "abc", 3, -1, -1},
        {"abc", 3, "abc", 3, 0, 0},   {"ABC", 3, "abcd", 4, -1, -1}, {"", 0, "", 0, 0, 0},
        {"\x80", 1, "a", 1, 1, -1},  // unsigned bytes; case form compares signed 8-bit values
    };
    for (const auto& c : mem_cases) {
        EXPECT_EQ(Sign(ZV_MemCompareN(c.a, c.la, c.b, c.lb)), c.sign) << c.a;
        EXPECT_EQ(Sign(ZV_MemCaseCompareN(c.a, c.la, c.b, c.lb)), c.case_sign) << c.a;
    }

    // Exactly n bytes, NULs included; differences of signed 8-bit lower-cased bytes.
    EXPECT_EQ(ZV_StrNCaseCompare("ABC\0x", "abc\0y", 5), 'x' - 'y');
    // Four bytes end just before 'x' and 'y', so the difference is 0.
    EXPECT_EQ(ZV_StrNCaseCompare("ABC\0x", "abc\0y", 4), 0);
    EXPECT_EQ(ZV_StrNCaseCompare("a", "B", 1), 'a' - 'b');
    // 0xE9 as a signed 8-bit value is -23, so the result is -23 - 97 = -120.
    EXPECT_EQ(ZV_StrNCaseCompare("\xE9", "a", 1), -23 - 'a');
    // A result of 0 requires lower-casing to map 0xC9 to 0xE9 and 0x8A to 0x9A.
    EXPECT_EQ(ZV_StrNCaseCompare("\xC9\x8A", "\xE9\x9A", 2), 0);

    EXPECT_EQ(ZV_StrCaseCompare("Hello", "hELLO"), 0);
    EXPECT_LT(ZV_StrCaseCompare("a", "B"), 0);
    EXPECT_GT(ZV_StrCaseCompare("abc", "AB"), 0);
    // Here bytes compare unsigned, so 0xE9 sorts after 'z', unlike in ZV_StrNCaseCompare.
    EXPECT_GT(ZV_StrCaseCompare("\xE9", "z"), 0);  // unsigned bytes
    // Likewise, 0xC0 folds with 0xE0 and 0x9F with 0xFF.
    EXPECT_EQ(ZV_StrCaseCompare("\xC0\x9F", "\xE0\xFF"), 0);
    // The Crt form compares at most n bytes and stops at a NUL, so the fourth byte matters only in
    // the last call.
    EXPECT_EQ(ZV_StrNCaseCompareCrt("abcX", "ABCy", 3), 0);
    EXPECT_EQ(ZV_StrNCaseCompareCrt("ab\0x", "AB\0y", 4), 0);  // stops at the NUL
    EXPECT_LT(ZV_StrNCaseCompareCrt("abcX", "ABCy", 4), 0);
}

TEST(StrCompare, Affixes) {
    // An empty affix is both a prefix and a suffix of any text, and the same affix can be both, as
    // "a" is in "aba".
    struct Case {
        const char* text;
        const char* affix;
        int starts;
        int ends;
    } cases[] = {
        {"korvo.ini", "korvo", 1, 0},
        {"korvo.ini", ".ini", 0, 1},
        {"ab", "", 1, 1},
        {"ab", "abc", 0, 0},
        {"", "", 1, 1},
        {"aba", "a", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZV_StrStartsWith(c.text, c.affix), c.starts) << c.text << " " << c.affix;
        EXPECT_EQ(ZV_StrEndsWith(c.text, c.affix), c.ends) << c.text << " " << c.affix;
    }
}

// Haystacks are copied to exact-size heap blocks so that a read past the end is caught.
ptrdiff_t FindAt(const std::string& haystack, const std::string& needle) {
    // Only the string's bytes are copied, not its NUL, so ZV_MemFind sees just the counted
    // haystack.
    std::unique_ptr<char[]> h(new char[haystack.size() + 1]);
    std::memcpy(h.get(), haystack.data(), haystack.size());
    const void* hit = ZV_MemFind(h.get(), haystack.size(), needle.data(), needle.size());
    // Turns the returned pointer into an offset from the copy, or -1 when nothing is found.
    return hit == nullptr ? -1 : static_cast<const char*>(hit) - h.get();
}

TEST(MemFind, FindsTheFirstOccurrence) {
    // Rows give the haystack, needle and expected offset, -1 for none. Several cases, such as
    // "aaab" with "aab", need the search to restart inside a partial match. An empty needle
    // matches at offset 0.
    struct Case {
        const char* haystack;
        const char* needle;
        ptrdiff_t at;
    } cases[] = {
        {"aaab", "aab", 1},  {"xxabcabc", "abc", 2}, {"abc", "", 0},      {"ab", "abc", -1},
        {"xyz", "z", 2},     {"xyz", "q", -1},       {"aaxyz", "xyz", 2}, {"xxa", "ab", -1},
        {"abab", "abb", -1}, {"aabaab", "aab", 0},   {"baaab", "aab", 2}, {"abacab", "ab", 0},
        {"cbcbab", "ab", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(FindAt(c.haystack, c.needle), c.at) << c.haystack;
    const char text[] = "abc";
    // A null haystack or needle gives null, while an empty needle returns the haystack itself.
    EXPECT_EQ(ZV_MemFind(nullptr, 3, "a", 1), nullptr);
    EXPECT_EQ(ZV_MemFind(text, 3, nullptr, 1), nullptr);
    EXPECT_EQ(ZV_MemFind(text, 3, "", 0), text);
}

TEST(MemFind, AgreesWithANaiveSearch) {
    std::mt19937 random(99);
    for (int round = 0; round < 20000; ++round) {
        // Texts of only 'a' and 'b', with haystacks up to 11 bytes and needles of 1 to 4, produce
        // many overlapping partial matches; std::string::find is the reference.
        std::string haystack(random() % 12, 'a');
        std::string needle(1 + random() % 4, 'a');
        for (char& c : haystack) c = static_cast<char>('a' + random() % 2);
        for (char& c : needle) c = static_cast<char>('a' + random() % 2);
        const size_t expected = haystack.find(needle);
        ASSERT_EQ(FindAt(haystack, needle),
                  expected == std::string::npos ? -1 : static_cast<ptrdiff_t>(expected))
            << haystack << " / " << needle;
    }
}

// ---- Case, trimming, affixes, tokens ---------------------------------------------------------

TEST(StrCase, ConvertCaseFlagsAndRange) {
    // Rows give the size, source, length, flags, code and all usable bytes afterwards. In these
    // rows flag 2 selects upper case and 4 lower case; adding 1 also writes a NUL after the text,
    // while 1 alone or 6 is ZV_EINVAL. The NUL needs one more byte, so four characters fit size 4
    // only without it. Every failure leaves the buffer untouched. The last two rows expect some
    // bytes above 0x7F to change case and others to stay.
    struct Case {
        size_t size;
        const char* source;
        size_t length;
        uint32_t flags;
        int32_t rc;
        std::string out;
    } cases[] = {
        {8, "aBc1", 4, 3, ZV_OK, std::string("ABC1\0###", 8)},
        {8, "aBc1", 4, 5, ZV_OK, std::string("abc1\0###", 8)},
        {8, "aBc1", 4, 2, ZV_OK, "ABC1####"},
        {8, "aBc1", 2, 4, ZV_OK, "ab######"},
        {4, "aBc1", 4, 2, ZV_OK, "ABC1"},
        {4, "aBc1", 4, 3, ZV_ERANGE, "####"},
        {4, "aBc1", 4, 7, ZV_ERANGE, "####"},  // the size is checked before the flags
        {8, "aBc1", 4, 6, ZV_EINVAL, "########"},
        {8, "aBc1", 4, 1, ZV_EINVAL, "########"},
        {8, "\x8A\x9A\xD7\xF7\xDF\xFF\xC0", 7, 2, ZV_OK, "\x8A\x8A\xD7\xF7\xDF\x9F\xC0#"},
        {8, "\x8A\x9C\xD7\xF7\xDF\x9F\xDE", 7, 4, ZV_OK, "\x9A\x9C\xD7\xF7\xDF\xFF\xFE#"},
    };
    for (const auto& c : cases) {
        GuardedBuffer buffer(c.size);
        EXPECT_EQ(ZV_StrConvertCase(buffer.data(), c.size, c.source, c.length, c.flags), c.rc)
            << c.source << " " << c.flags;
        EXPECT_EQ(buffer.used(), c.out);
        EXPECT_TRUE(buffer.GuardIntact());
    }
    char out[4] = "###";
    // ZV_StrToUpper writes exactly the given length with no NUL, so three bytes fit size 3;
    // ZV_StrToLower with size 2 is refused.
    EXPECT_EQ(ZV_StrToUpper(out, 3, "xyz", 3), ZV_OK);
    EXPECT_EQ(std::string(out, 3), "XYZ");
    EXPECT_EQ(ZV_StrToLower(out, 2, "XYZ", 3), ZV_ERANGE);
    EXPECT_EQ(ZV_StrToLower(out, 3, "XYZ", 3), ZV_OK);
    EXPECT_EQ(std::string(out, 3), "xyz");

    // Upper-casing and then lower-casing the same array in place restores the text, including its
    // bytes above 0x7F.
    char text[] = "Cora\xE7\xE3o \x9Cuvre";
    EXPECT_STREQ(ZV_StrUpper(text), "CORA\xC7\xC3O \x8CUVRE");
    EXPECT_STREQ(ZV_StrLower(text), "cora\xE7\xE3o \x9Cuvre");
}

TEST(StrTrim, LeadingAndTrailingSets) {
    // Rows give the text, the set of bytes to strip at the start, the set to strip at the end, and
    // the result. A null or empty set strips nothing on that side, and a text made only of set
    // bytes becomes empty.
    struct Case {
        const char* text;
        const char* leading;
        const char* trailing;
        const char* result;
    } cases[] = {
        {"  ab  ", " ", nullptr, "ab"},
        {"xxabyy", "x", "y", "ab"},
        {"  ab  ", nullptr, " ", "  ab"},
        {"  ab  ", nullptr, nullptr, "  ab  "},
        {"    ", " ", nullptr, ""},
        {"", " ", nullptr, ""},
        {" \t a b\t ", " \t", nullptr, "a b"},
        {"yxaby", "xy", "", "aby"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_STREQ(ZV_StrTrim(text.data(), c.leading, c.trailing), c.result) << c.text;
    }
}

TEST(StrAffixes, EnsureAndStripEachAffixOnce) {
    // Rows give the text, prefix, suffix and both expected results. The suffix is looked for only
    // after the prefix, so "/" counts as having the prefix but not the suffix and becomes "//".
    // Stripping removes the prefix first, so "abc" leaves "c" because the rest no longer ends in
    // "bc".
    struct Case {
        const char* text;
        const char* prefix;
        const char* suffix;
        const char* ensured;
        const char* stripped;
    } cases[] = {
        {"path", "/", "/", "/path/", "path"},
        {"/path/", "/", "/", "/path/", "path"},
        {"/", "/", "/", "//", ""},
        {"ab", "ab", "b", "abb", ""},  // prefix and suffix would overlap
        {"abc", "ab", "bc", "abcbc", "c"},
        {"x", "", "", "x", "x"},
        {"x", nullptr, nullptr, "x", "x"},
        {"", "[", "]", "[]", ""},
    };
    for (const auto& c : cases) {
        // Both calls return new text owned by the caller and released through MemText.
        MemText ensured(ZV_StrEnsureAffixes(c.text, c.prefix, c.suffix));
        MemText stripped(ZV_StrStripAffixes(c.text, c.prefix, c.suffix));
        ASSERT_NE(ensured, nullptr);
        ASSERT_NE(stripped, nullptr);
        EXPECT_STREQ(ensured.get(), c.ensured) << c.text;
        EXPECT_STREQ(stripped.get(), c.stripped) << c.text;
    }
}

TEST(StrTokenize, ReentrantTokens) {
    char text[] = "  a,b,,c  ";
    char* cursor = nullptr;
    std::vector<std::string> tokens;
    // The first call passes the text and later calls pass nullptr, with cursor carrying the
    // position. Runs of delimiters, including the empty field between the two commas, produce no
    // token.
    for (char* t = ZV_StrTokenize(text, " ,", &cursor); t != nullptr;
         t = ZV_StrTokenize(nullptr, " ,", &cursor)) {
        tokens.push_back(t);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));

    char last[] = "x;y";
    EXPECT_STREQ(ZV_StrTokenize(last, ";", &cursor), "x");
    EXPECT_STREQ(ZV_StrTokenize(nullptr, ";", &cursor), "y");
    // After the last token the cursor is set to nullptr, and a further call returns nullptr.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(ZV_StrTokenize(nullptr, ";", &cursor), nullptr);

    char only[] = ";;;";
    // A text made only of delimiters yields nullptr on the first call.
    EXPECT_EQ(ZV_StrTokenize(only, ";", &cursor), nullptr);

    char crt[] = "p q";
    // ZV_StrTok keeps its position between calls without a cursor argument.
    EXPECT_STREQ(ZV_StrTok(crt, " "), "p");
    EXPECT_STREQ(ZV_StrTok(nullptr, " "), "q");
    EXPECT_EQ(ZV_StrTok(nullptr, " "), nullptr);
}

TEST(StrReverse, InPlace) {
    char odd[] = "abc";
    char even[] = "abcd";
    char empty[] = "";
    EXPECT_STREQ(ZV_StrReverse(odd), "cba");
    EXPECT_STREQ(ZV_StrReverse(even), "dcba");
    EXPECT_STREQ(ZV_StrReverse(empty), "");
}

// Joined pieces are cut as snprintf cuts them, and a full buffer takes nothing more.
TEST(StrJoinAt, PiecesAreCutToTheBufferAndAFullBufferTakesNoMore) {
    // Rows give the buffer size, the offset where joining starts, the expected text and the
    // returned end. When the pieces fit, the end is where the text stops. When they are cut, it is
    // the size: size 6 needs 7 bytes for "ab:cde", so it keeps "ab:cd" and returns 6.
    const struct Caso {
        size_t size;
        size_t at;
        const char* texto;
        size_t resultado;
    } casos[] = {
        {16, 0, "ab:cde", 6},  // everything fits
        {7, 0, "ab:cde", 6},   // exactly, with the NUL
        {6, 0, "ab:cd", 6},    // the last piece cut
        {3, 0, "ab", 3},       // the second piece does not fit at all
        {16, 2, "xxab:cde", 8},
        {4, 4, "xxx", 4},      // already full: nothing appended
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        char out[16] = "xxxxxxxxxxxxxxx";
        // The NUL at at marks where joining begins. When at is not below size, the last byte
        // becomes the NUL instead, which the last row uses to start from a full buffer.
        if (c.at < c.size) out[c.at] = '\0';
        else out[c.size - 1] = '\0';
        // A full buffer gets nothing appended, and the returned end stays at at, 4 in the last
        // row.
        EXPECT_EQ(ZV_StrJoinAt(out, c.size, c.at, {"ab", ":", "cde"}), c.resultado);
        EXPECT_STREQ(out, c.texto);
    }
    std::string texto = "GET";
    // ZV_StrAppendPieces appends each piece to the std::string in order, and an empty piece adds
    // nothing.
    ZV_StrAppendPieces(&texto, {" ", "/", "", " HTTP/1.1"});
    EXPECT_EQ(texto, "GET / HTTP/1.1");
}

}  // namespace
