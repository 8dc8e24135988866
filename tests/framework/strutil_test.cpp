/*
 * Tests the string helpers with tables of cases: aligners that fill exactly a width or a
 * terminated buffer, replacement in place, span counting, character-class tests over counted and
 * terminated text, and tokenizers that step a cursor or an offset. A run of '#' past each output
 * shows that nothing was written beyond its end.
 */
#include "framework/strutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// SIZE_MAX as a length means the whole terminated text.
constexpr size_t kWhole = static_cast<size_t>(-1);

using Aligner = void (*)(char*, size_t, const char*, size_t, char);
using AlignerZ = void (*)(char*, size_t, const char*, size_t, char);

// A text longer than the width is cut. Right and Left keep its head ("12") and the Tail forms keep
// its end ("34"). A null text fills the whole width. A length past the text stops at its NUL. A
// width of 0 writes nothing.
TEST(StrUtil, AlignersWriteExactlyTheWidth) {
    struct Case {
        const char* name;
        Aligner align;
        const char* text;
        size_t length;
        size_t width;
        char fill;
        std::string out;
    } cases[] = {
        {"right", ZV_StrAlignRight, "123", kWhole, 6, '0', "000123"},
        {"left", ZV_StrAlignLeft, "123", kWhole, 6, ' ', "123   "},
        {"right", ZV_StrAlignRight, "1234", kWhole, 2, '0', "12"},
        {"right tail", ZV_StrAlignRightTail, "1234", kWhole, 2, '0', "34"},
        {"left", ZV_StrAlignLeft, "1234", kWhole, 2, ' ', "12"},
        {"left tail", ZV_StrAlignLeftTail, "1234", kWhole, 2, ' ', "34"},
        {"right", ZV_StrAlignRight, "123", 2, 6, '0', "000012"},   // counted text
        {"right tail", ZV_StrAlignRightTail, "123", 3, 3, '0', "123"},
        {"left tail", ZV_StrAlignLeftTail, nullptr, 5, 3, '*', "***"},
        {"left", ZV_StrAlignLeft, "ab", 0x7FFFFFFF, 4, '.', "ab.."},
        {"left", ZV_StrAlignLeft, "ab", 0, 0, '.', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.text ? c.text : "(null)"));
        char out[16];
        std::memset(out, '#', sizeof out);
        // out[width] must still be '#', so nothing was written past the width.
        c.align(out, c.width, c.text, c.length, c.fill);
        EXPECT_EQ(std::string(out, c.width), c.out);
        EXPECT_EQ(out[c.width], '#');
    }
}

// Here the size counts the NUL: size 7 gives six characters and a NUL. Size 3 keeps "ab" (head) or
// "bc" (tail), and size 1 gives only the NUL.
TEST(StrUtil, TerminatedAligners) {
    struct Case {
        AlignerZ align;
        size_t size;
        std::string out;
    } cases[] = {
        {ZV_StrAlignLeftZ, 7, std::string("abc   ") + '\0'},
        {ZV_StrAlignRightZ, 7, std::string("   abc") + '\0'},
        {ZV_StrAlignLeftTailZ, 3, std::string("bc") + '\0'},
        {ZV_StrAlignRightTailZ, 3, std::string("bc") + '\0'},
        {ZV_StrAlignRightZ, 3, std::string("ab") + '\0'},
        {ZV_StrAlignLeftZ, 1, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char out[16];
        std::memset(out, '#', sizeof out);
        c.align(out, c.size, "abc", kWhole, ' ');
        EXPECT_EQ(std::string(out, c.size), c.out);
        EXPECT_EQ(out[c.size], '#');
    }
    char untouched = '#';
    // Size 0 writes nothing at all, not even a NUL.
    ZV_StrAlignLeftZ(&untouched, 0, "abc", kWhole, ' ');
    EXPECT_EQ(untouched, '#');
}

// Matches are replaced left to right without overlap, and inserted text is not searched again. So
// "ana" in "banana" matches at 1, the search resumes at "na" and gives "bxna", and "a" to "aa"
// ends. A null or empty old text changes nothing; a null new text deletes.
TEST(StrUtil, Replace) {
    struct Case {
        const char* text;
        const char* old_text;
        const char* new_text;
        const char* result;
    } cases[] = {
        {"banana", "a", "aa", "baanaanaa"},
        {"banana", "ana", "x", "bxna"},
        {"banana", "an", "", "ba"},
        {"banana", nullptr, "x", "banana"},
        {"banana", "", "x", "banana"},
        {"banana", "na", "na", "banana"},
        {"banana", "b", nullptr, "anana"},
        {"aaa", "a", "ba", "bababa"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 32 bytes is enough, since the longest result, "baanaanaa", has 9 characters.
        char buffer[32];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(ZV_StrReplace(buffer, c.old_text, c.new_text), buffer);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(StrUtil, SpanBothWaysAgree) {
    // A long text takes the table path, a short one the byte search; both must agree.
    std::string text(600, '1');
    text += "x1";
    // The 600 ones count, and the 'x' stops the span.
    EXPECT_EQ(ZV_StrSpanN(text.c_str(), text.size(), "0123456789", 10), 600u);
    // The length caps the span at 5 although more digits follow.
    EXPECT_EQ(ZV_StrSpanN(text.c_str(), 5, "0123456789", 10), 5u);
    EXPECT_EQ(ZV_StrSpanN(text.c_str(), kWhole, "1", kWhole), 600u);
    // An empty set or a null text spans nothing.
    EXPECT_EQ(ZV_StrSpanN("ab", 2, "", 0), 0u);
    EXPECT_EQ(ZV_StrSpanN(nullptr, 5, "a", 1), 0u);
}

// The length caps what is checked, so "12a4" with length 2 passes. Empty or null text with length
// 0 passes. A byte above ASCII is not alphabetic. A NUL within the length fails.
TEST(StrUtil, ClassTests) {
    using TestN = int (*)(const char*, size_t);
    struct Case {
        const char* name;
        TestN test;
        const char* text;
        size_t length;
        int result;
    } cases[] = {
        {"digits", ZV_StrIsDigitsN, "12a4", 3, 0},
        {"digits", ZV_StrIsDigitsN, "12a4", 2, 1},
        {"digits", ZV_StrIsDigitsN, "12a4", kWhole, 0},
        {"digits", ZV_StrIsDigitsN, "1234", kWhole, 0},  // the whole-text length never passes
        {"digits", ZV_StrIsDigitsN, "", 0, 1},
        {"digits", ZV_StrIsDigitsN, nullptr, 0, 1},
        {"signed", ZV_StrIsSignedDigitsN, "+12-", 4, 1},
        {"signed", ZV_StrIsSignedDigitsN, "+1 2", 4, 0},
        {"hex", ZV_StrIsHexN, "09afAF", 6, 1},
        {"hex", ZV_StrIsHexN, "0g", 2, 0},
        {"alpha", ZV_StrIsAlphaN, "abXY", 4, 1},
        {"alpha", ZV_StrIsAlphaN, "ab@", 3, 0},
        {"alpha", ZV_StrIsAlphaN, "ab\xE9", 3, 0},
        {"alpha space", ZV_StrIsAlphaSpaceN, "ab cd", 5, 1},
        {"alpha space", ZV_StrIsAlphaSpaceN, "ab\tcd", 5, 0},
        {"alnum", ZV_StrIsAlnumN, "a1B2", 4, 1},
        {"alnum", ZV_StrIsAlnumN, "a1 B2", 5, 0},
        {"alnum sign", ZV_StrIsAlnumSignN, "a1 +B-2", 7, 1},
        {"alnum sign", ZV_StrIsAlnumSignN, "a1.", 3, 0},
        {"digits past a NUL", ZV_StrIsDigitsN, "12\0" "4", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.text ? c.text : "(null)"));
        EXPECT_EQ(c.test(c.text, c.length), c.result);
    }
}

TEST(StrUtil, TerminatedClassTests) {
    using Test = int (*)(const char*);
    struct Case {
        Test test;
        const char* text;
        int result;
    } cases[] = {
        {ZV_StrIsDigits, "0123", 1}, {ZV_StrIsDigits, "01x3", 0}, {ZV_StrIsDigits, "", 1},
        {ZV_StrIsHex, "aF09", 1},    {ZV_StrIsHex, "aG", 0},      {ZV_StrIsAlpha, "Zz", 1},
        {ZV_StrIsAlpha, "Z1", 0},    {ZV_StrIsAlnum, "Z1", 1},    {ZV_StrIsAlnum, "Z-1", 0},
        {ZV_StrIsPrint, " ~", 1},    {ZV_StrIsPrint, "a\x7F", 0}, {ZV_StrIsPrint, "a\n", 0},
    };
    // The terminated forms accept an empty text. The print test rejects 0x7F and a newline.
    for (const auto& c : cases) EXPECT_EQ(c.test(c.text), c.result) << c.text;

    EXPECT_EQ(ZV_StrIsInSet("abba", "ab"), 1);
    EXPECT_EQ(ZV_StrIsInSet("abca", "ab"), 0);
    // The N form limits how many characters of the set count: with 2, "ab" is the whole set and
    // the 'c' fails; with 4 the 'c' is in the set.
    EXPECT_EQ(ZV_StrIsInSetN("abca", "ab", 2), 1);
    EXPECT_EQ(ZV_StrIsInSetN("abca", "ab", 4), 0);
    const unsigned char line[] = {'a', '\r', '\n', 'b'};
    EXPECT_EQ(ZV_StrIsPrintN(line, 4), 0);
    // The line test accepts CR and LF as well as printable bytes, but not a tab.
    EXPECT_EQ(ZV_StrIsPrintLineN(line, 4), 1);
    const unsigned char tab[] = {'a', '\t'};
    EXPECT_EQ(ZV_StrIsPrintLineN(tab, 2), 0);
}

TEST(StrUtil, TokensIncludingEmptyOnes) {
    const char* text = "a;b;;c";
    const char* cursor = text;
    std::vector<std::string> tokens;
    char out[8];
    while (ZV_StrToken(out, sizeof out, &cursor, ";") == 1) tokens.push_back(out);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "", "c"}));
    // The last call, which finds no token, clears all 8 bytes of the output.
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0'));  // cleared at the end
    EXPECT_EQ(cursor, text + 6);
}

TEST(StrUtil, TokenCutsAndMultiCharacterDelimiters) {
    const char* cursor = "abcdef::gh";
    char out[4];
    // A token longer than the output is cut to 3 characters plus NUL, its rest is skipped, and the
    // cursor moves past the two-character delimiter to "gh".
    EXPECT_EQ(ZV_StrToken(out, sizeof out, &cursor, "::"), 1);
    EXPECT_STREQ(out, "abc");
    EXPECT_STREQ(cursor, "gh");
    // A 1-byte output gets only the NUL, but the token is still consumed.
    EXPECT_EQ(ZV_StrToken(out, 1, &cursor, "::"), 1);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(cursor, "");
    // At the end of the text no token is left, so 0 comes back.
    EXPECT_EQ(ZV_StrToken(nullptr, 0, &cursor, "::"), 0);

    const char* other = "xyz";
    // An empty or null delimiter, or a null cursor, gives 0 and leaves the cursor where it was.
    EXPECT_EQ(ZV_StrToken(out, sizeof out, &other, ""), 0);
    EXPECT_EQ(ZV_StrToken(out, sizeof out, &other, nullptr), 0);
    EXPECT_EQ(ZV_StrToken(out, sizeof out, nullptr, ";"), 0);
    EXPECT_STREQ(other, "xyz");
}

// A trailing "|" yields no empty last token, and the offset ends at 6, the length of the text.
TEST(StrUtil, TokenAtKeepsAnOffset) {
    const char* text = "10|20|";
    size_t offset = 0;
    char out[8];
    std::vector<std::string> tokens;
    while (ZV_StrTokenAt(out, sizeof out, text, &offset, "|") == 1) tokens.push_back(out);
    EXPECT_EQ(tokens, (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(offset, 6u);
}

}  // namespace
