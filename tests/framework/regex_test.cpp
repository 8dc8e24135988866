/*
 * Tests the BK_REGEX engine from end to end. BK_RegexCompila turns a pattern into byte code plus a
 * literal data area inside one BK_REGEX, BK_RegexCasa runs that code over a counted subject and
 * fills the captures, and BK_RegexLista prints the byte code. Every test compiles first, so a
 * failed compile shows up as a test failure carrying the engine's error_string. The tables pin
 * down match results and captures, error texts, the exact byte layout, and that nested or chained
 * repeats neither loop nor take exponential time.
 */
#include "framework/regex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns the struct even when compilation fails, so the test goes on with a refused pattern that
// matches nothing. The EXPECT reports the pattern with the engine's error text, or with nothing
// when error_string is null.
BK_REGEX compiled(const char* pattern) {
    BK_REGEX re;
    EXPECT_EQ(BK_RegexCompila(&re, pattern), 1) << pattern << ": "
                                                << (re.error_string ? re.error_string : "");
    return re;
}

// A null pointer marks a group that took no part in the match. This keeps it apart from a group
// that matched empty text, which has a non-null pointer and length 0.
std::string text_of(const BK_REGEX_CAP& cap) {
    return cap.ptr == nullptr ? "(unset)" : std::string(cap.ptr, static_cast<size_t>(cap.len));
}

TEST(Regex, MatchesAndCaptures) {
    struct Case {
        const char* pattern;
        std::string subject;
        // Holds 1 for a match and 0 for none, as BK_RegexCasa returns it.
        int result;
        std::vector<std::string> caps;  // expected captures from 0, when matched
    } cases[] = {
        {"^abc", "abcd", 1, {"abc"}},
        {"^abc", "xabc", 0, {}},
        {"abc$", "xabc", 1, {"abc"}},
        {"abc$", "abcx", 0, {}},
        {"a.c", "abc", 1, {"abc"}},
        {"ab*", "a", 1, {"a"}},
        {"ab*", "ab", 1, {"ab"}},
        {"ab*", "abbb", 1, {"abbb"}},
        {"xab*", "xaab", 1, {"xa"}},     // the star takes only the b
        {"ab+", "a", 0, {}},
        {"ab+", "xabbc", 1, {"abb"}},
        {"a|b|c", "b", 1, {"b"}},
        {"a|b|c", "xyz", 0, {}},
        {"(a|b)c", "ac", 1, {"ac", "a"}},
        {"(a|b)c", "zbc", 1, {"bc", "b"}},
        {"(a|ab)c", "abc", 0, {}},      // the taken alternative is never undone
        {"(ab|a)c", "abc", 1, {"abc", "ab"}},
        {"[^0-9]", "5", 1, {"5"}},      // no ranges: the set is '0', '-', '9'
        {"[^0-9]", "-", 0, {}},
        {"[abc]+", "xxcabz", 1, {"cab"}},
        {"a*?a", "ab", 0, {}},          // the lazy star takes the first a
        {"a*?b", "aab", 1, {"aab"}},
        {"ba+?", "baaa", 1, {"baa"}},   // a lazy plus takes two when it can
        {"<.+?>", "<a><b>", 1, {"<a><b>"}},
        {"<.?>", "<a><b>", 1, {"<a>"}},
        {"<.+>", "<a><b>", 1, {"<a><b>"}},
        {"a?b", "b", 1, {"b"}},
        {"a?b", "ab", 1, {"ab"}},
        {"\\d+", "ab123c", 1, {"123"}},
        {"\\s\\S", "a  b", 1, {" b"}},
        {"a\\.b", "axb", 0, {}},
        {"a\\.b", "a.b", 1, {"a.b"}},
        {"\\\\", "x\\y", 1, {"\\"}},
        {"\\t", "a\tb", 1, {"\t"}},
        {"(\\d+)-(\\d+)", "tel 12-345", 1, {"12-345", "12", "345"}},
        {"((a)b)c", "abc", 1, {"abc", "ab", "a"}},
        {"(ab)*c", "ababc", 1, {"ababc", "ab"}},
        {"(a)*ab", "aaab", 1, {"aaab", "a"}},
        {"(x)|b", "ab", 1, {"b", "(unset)"}},
        {"(a)?b", "b", 1, {"b", "(unset)"}},
        {"^$", "", 1, {""}},
        {"a", "", 0, {}},               // unanchored never matches an empty subject
        {"x*", "", 0, {}},
        {"[\\d]", "7", 1, {"7"}},       // class escapes inside a set stand for the class
        {"[\\s]", "a b", 1, {" "}},
        {"x[ab]?y", "xy", 1, {"xy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
        BK_REGEX re = compiled(c.pattern);
        // Slot 0 is the whole match and slots 1..num_caps are the groups, so "(\\d+)-(\\d+)" needs
        // three slots. Each slot starts null, so a group left unset still reads "(unset)", as
        // group 1 does for "(x)|b" on "ab".
        std::vector<BK_REGEX_CAP> caps(static_cast<size_t>(re.num_caps) + 1, BK_REGEX_CAP{nullptr, 0});
        ASSERT_EQ(BK_RegexCasa(&re, c.subject.data(), static_cast<int32_t>(c.subject.size()),
                               caps.data()),
                  c.result);
        // The same match without a capture array must give the same result, so the matcher's
        // outcome may not depend on having somewhere to store captures.
        EXPECT_EQ(BK_RegexCasa(&re, c.subject.data(), static_cast<int32_t>(c.subject.size()),
                               nullptr),
                  c.result);
        if (c.result == 0) continue;
        // Also checks the group count, since the expected list has one entry per slot.
        ASSERT_EQ(caps.size(), c.caps.size());
        for (size_t i = 0; i < caps.size(); ++i) EXPECT_EQ(text_of(caps[i]), c.caps[i]) << i;
    }
}

TEST(Regex, SubjectIsCountedNotTerminated) {
    BK_REGEX re = compiled("b$");
    const char subject[] = "abc";
    // With length 2 the subject ends after "ab", so "b$" matches there; with length 3 the end
    // comes after 'c' and the match fails.
    EXPECT_EQ(BK_RegexCasa(&re, subject, 2, nullptr), 1);
    EXPECT_EQ(BK_RegexCasa(&re, subject, 3, nullptr), 0);
    // The \0 escape matches a NUL byte, which a counted subject can hold in the middle of its
    // text.
    BK_REGEX zero = compiled("a\\0b");
    const char with_nul[] = {'a', '\0', 'b'};
    EXPECT_EQ(BK_RegexCasa(&zero, with_nul, 3, nullptr), 1);
}

TEST(Regex, CompileErrors) {
    // The 300 literal characters overflow the data area, while the 70 groups of "(.)" overflow the
    // code area instead.
    const std::string long_run(300, 'x');
    std::string many_groups;
    for (int i = 0; i < 70; ++i) many_groups += "(.)";
    struct Case {
        std::string pattern;
        const char* error;
    } cases[] = {
        {"(a", "No closing bracket"},
        {"(a|b", "No closing bracket"},
        {"a)", "Unbalanced brackets"},
        {"[ab", "No closing ']' bracket"},
        {"[ab\\", "No closing ']' bracket"},
        {long_run, "RE is too long (data overflow)"},
        {many_groups, "RE is too long (code overflow)"},
        // A quantifier repeats the piece right before it; there must be one.
        {"*a", "Nothing to repeat"},
        {"+++X", "Nothing to repeat"},
        {"a**", "Nothing to repeat"},
        {"a+?+", "Nothing to repeat"},
        {"a??", "Nothing to repeat"},
        {"(?a)", "Nothing to repeat"},
        {"a|+b", "Nothing to repeat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        BK_REGEX re;
        EXPECT_EQ(BK_RegexCompila(&re, c.pattern.c_str()), 0);
        ASSERT_NE(re.error_string, nullptr);
        EXPECT_STREQ(re.error_string, c.error);
        // Even a failed compile leaves the recorded sizes within the buffer limits.
        EXPECT_LE(re.code_size, BK_REGEX_CODE_SIZE);
        EXPECT_LE(re.data_size, BK_REGEX_DATA_SIZE);
        EXPECT_EQ(BK_RegexCasa(&re, "a", 1, nullptr), 0);  // a refused pattern matches nothing
    }
}

TEST(Regex, CompiledLayout) {
    // Golden byte code: OPEN 0, the quantified last character split off the run, CLOSE 0, END.
    BK_REGEX re = compiled("^abc*");
    const std::vector<uint8_t> code = {BK_RE_OPEN, 0, BK_RE_BOL, BK_RE_EXACT, 0, 2,
                                       BK_RE_STAR, 6, BK_RE_EXACT, 2, 1, BK_RE_END,
                                       BK_RE_CLOSE, 0, BK_RE_END};
    // Jump operands count from the opcode's own offset: STAR sits at 6, and its operand 6 reaches
    // CLOSE at 12. EXACT 0 2 takes "ab" from data offset 0, and EXACT 2 1 takes the "c".
    EXPECT_EQ(std::vector<uint8_t>(re.code, re.code + re.code_size), code);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(re.data), static_cast<size_t>(re.data_size)),
              "abc");
    // The leading ^ sets anchored. With no parentheses num_caps stays 0, and only the implicit
    // group 0 is opened.
    EXPECT_EQ(re.anchored, 1);
    EXPECT_EQ(re.num_caps, 0);

    BK_REGEX alt = compiled("a|b");
    // BRANCH at 2 holds 7 and 11. The second alternative starts at 2+7=9, the alternation ends at
    // 2+11=13 on CLOSE, and the first alternative follows the operands at 5.
    const std::vector<uint8_t> alt_code = {BK_RE_OPEN, 0, BK_RE_BRANCH, 7, 11, BK_RE_EXACT, 0, 1,
                                           BK_RE_END, BK_RE_EXACT, 1, 1, BK_RE_END, BK_RE_CLOSE, 0,
                                           BK_RE_END};
    EXPECT_EQ(std::vector<uint8_t>(alt.code, alt.code + alt.code_size), alt_code);
}

TEST(Regex, EmptyRepeatDoesNotLoop) {
    // The inner a* can match empty, so a pass of the outer star may consume nothing. The match
    // must still end, succeeding on "aab" and failing on "ccc".
    BK_REGEX re = compiled("(a*)*b");
    EXPECT_EQ(BK_RegexCasa(&re, "aab", 3, nullptr), 1);
    EXPECT_EQ(BK_RegexCasa(&re, "ccc", 3, nullptr), 0);
}

// Patterns a backtracking matcher takes exponential (or high-power) time over: each match here
// ends at once, whatever the pattern nests or chains.
TEST(Regex, MatchTimeStaysPolynomialInTheSubject) {
    // Forty a's and nothing else. Cases wanting a b, c or x must give up, while the $ cases
    // succeed only because the repeats together take all forty.
    const std::string as(40, 'a');
    std::string chained;
    for (int i = 0; i < 20; ++i) chained += "a*";
    std::string nested = "a?";
    for (int i = 0; i < 12; ++i) nested = "(" + nested + ")*";
    struct Case {
        std::string pattern;
        std::string subject;
        int result;
    } cases[] = {
        {chained + "b", as, 0},
        {chained + "$", as, 1},
        {nested + "b", as, 0},
        {nested + "$", as, 1},
        {"((a*)*)*((a+)+)+b", as, 0},
        {"(a|a?)+(a|aa)*c", as, 0},
        {"(.*.*.*.*.*.*)*x", as, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        BK_REGEX re = compiled(c.pattern.c_str());
        // Slots are value-initialized here because only the result is checked, once with captures
        // and once without.
        std::vector<BK_REGEX_CAP> caps(static_cast<size_t>(re.num_caps) + 1);
        EXPECT_EQ(BK_RegexCasa(&re, c.subject.data(), static_cast<int32_t>(c.subject.size()),
                               caps.data()),
                  c.result);
        EXPECT_EQ(BK_RegexCasa(&re, c.subject.data(), static_cast<int32_t>(c.subject.size()),
                               nullptr),
                  c.result);
    }
}

TEST(Regex, Listing) {
    BK_REGEX re = compiled("(a|[^x\\d\n])+?\"z");
    char* text = nullptr;
    size_t size = 0;
    // open_memstream gathers the listing in a growing buffer. text and size are valid only after
    // fclose, so the string is built after it.
    FILE* stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    BK_RegexLista(&re, stream);
    std::fclose(stream);
    const std::string listing(text, size);
    std::free(text);
    // Jump targets print as absolute offsets, so PLUSQ at 2 shows 20. The newline in the set
    // prints as \x0a and \d as DIGIT, and the quote inside EXACT stays unescaped.
    EXPECT_EQ(listing,
              "  0 OPEN  0 \n"
              "  2 PLUSQ 20 \n"
              "  4 OPEN  1 \n"
              "  6 BRANCH 13 17 \n"
              "  9 EXACT \"a\"\n"
              " 12 END \n"
              " 13 ANYBUT x,DIGIT,\\x0a\n"
              " 16 END \n"
              " 17 CLOSE 1 \n"
              " 19 END \n"
              " 20 EXACT \"\"z\"\n"
              " 23 CLOSE 0 \n"
              " 25 END \n");
}

}  // namespace
