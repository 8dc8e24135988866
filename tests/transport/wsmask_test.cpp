/*
 * Checks the maskers for XML, JSON, query strings, headers and forms. Each takes a length, the
 * text and a mask list ended by a null name, and returns an allocated, terminated copy of the same
 * length with the matching values starred, which the caller frees with ZV_MemFree, or null when it
 * cannot finish. A table of cases covers where a value ends in each format, how many leading
 * characters are kept, repeated names, and text the masker cannot complete.
 */
#include "transport/wsmask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory.h"

namespace {

using Masker = char* (*)(int32_t, const char*, const WS_MASK*);

// The masked copy as a string, or "<null>" when masking failed.
std::string masked(Masker mask, const std::string& text, std::vector<WS_MASK> list) {
    // The list is taken by value, so appending the terminating entry here lets each case list only
    // its real names.
    list.push_back(WS_MASK{nullptr, 0});
    // The text goes in with an explicit size, so the masker has to work from the length rather
    // than a terminator.
    char* copy = mask(static_cast<int32_t>(text.size()), text.data(), list.data());
    if (copy == nullptr) return "<null>";
    // Copy exactly text.size() bytes; the check after it confirms the masker put a terminator just
    // past them.
    std::string result(copy, text.size());
    EXPECT_EQ(copy[text.size()], '\0');
    ZV_MemFree(copy);
    return result;
}

// One table row: a label for failure messages, the masker to call, its input, the names to mask
// and the expected copy, or "<null>" when masking should fail.
struct Case {
    const char* what;
    Masker mask;
    std::string text;
    std::vector<WS_MASK> list;
    std::string expected;
};

TEST(WsMask, MasksEveryValueOfEveryListedName) {
    // Keep counts leading characters left as they are: keep 6 on 16 digits leaves 6 and stars 10,
    // and a value no longer than keep stays unchanged. An XML name also matches the end of a
    // longer element name, so "Pan" masks "CardPan". A quoted JSON value is starred with its
    // escape: se\"cr is six characters and becomes six stars. Negative numbers are starred, while
    // objects, true and null are not.
    const Case cases[] = {
        {"xml card, every element", WS_MaskXml,
         "<Doc><Pan>4111111111111111</Pan><Pan>5500000000000004</Pan></Doc>", {{"Pan", 6}},
         "<Doc><Pan>411111**********</Pan><Pan>550000**********</Pan></Doc>"},
        {"xml longer element name", WS_MaskXml, "<CardPan>123456</CardPan>", {{"Pan", 2}},
         "<CardPan>12****</CardPan>"},
        {"xml value not longer than keep", WS_MaskXml, "<Pan>1234</Pan>", {{"Pan", 4}},
         "<Pan>1234</Pan>"},
        {"xml closing tag last", WS_MaskXml, "<Pwd>abc</Pwd>", {{"Pwd", 0}}, "<Pwd>***</Pwd>"},
        {"xml two names", WS_MaskXml, "<a><Pwd>x1</Pwd><Trk>;123=45?</Trk></a>",
         {{"Pwd", 0}, {"Trk", 1}}, "<a><Pwd>**</Pwd><Trk>;*******</Trk></a>"},
        {"xml no '<' after the value", WS_MaskXml, "<Pan>4111", {{"Pan", 0}}, "<null>"},
        {"xml name absent", WS_MaskXml, "<a>1</a>", {{"Pan", 0}}, "<a>1</a>"},

        {"json quoted, keep 0", WS_MaskJson, R"({"pwd": "se\"cr"})", {{"pwd", 0}},
         R"({"pwd": "******"})"},
        {"json negative number", WS_MaskJson, R"({"v":-123,"w":1})", {{"v", 0}},
         R"({"v":****,"w":1})"},
        {"json blanks before the value", WS_MaskJson, "{\"pan\" :\r\n\t\"4111222233334444\"}",
         {{"pan", 4}}, "{\"pan\" :\r\n\t\"4111************\"}"},
        {"json every occurrence", WS_MaskJson, R"([{"pan":"12345"},{"pan":"67890"}])",
         {{"pan", 1}}, R"([{"pan":"1****"},{"pan":"6****"}])"},
        {"json objects and literals stay", WS_MaskJson, R"({"a":{"b":1},"c":true,"d":null})",
         {{"a", 0}, {"c", 0}, {"d", 0}}, R"({"a":{"b":1},"c":true,"d":null})"},
        {"json no colon", WS_MaskJson, R"(["pan"])", {{"pan", 0}}, R"(["pan"])"},
        {"json unterminated text", WS_MaskJson, R"({"pan":"1234)", {{"pan", 0}},
         R"({"pan":"****)"},

        {"query up to '&'", WS_MaskQuery, "/a?pan=1234&b=2", {{"pan", 0}}, "/a?pan=****&b=2"},
        {"query up to a blank", WS_MaskQuery, "GET /a?pan=1234 HTTP/1.1", {{"pan", 2}},
         "GET /a?pan=12** HTTP/1.1"},
        {"query up to the end", WS_MaskQuery, "/a?b=1&pan=1234", {{"pan", 0}},
         "/a?b=1&pan=****"},
        {"query every occurrence", WS_MaskQuery, "pan=11&pan=22&x=3", {{"pan", 0}},
         "pan=**&pan=**&x=3"},

        {"header to the line feed", WS_MaskHeaders,
         "POST / HTTP/1.1\r\nAuthorization: Basic eHk=\r\nHost: h\r\n", {{"Authorization", 0}},
         "POST / HTTP/1.1\r\nAuthorization:************\nHost: h\r\n"},
        {"header to the end", WS_MaskHeaders, "Token: abc", {{"Token", 2}}, "Token: a**"},

        {"form", WS_MaskForm, "a=1&pwd=xyz&pwd=abcd", {{"pwd", 0}}, "a=1&pwd=***&pwd=****"},
        {"form to the end", WS_MaskForm, "pwd=x y", {{"pwd", 0}}, "pwd=***"},
    };
    // Queries end a value at '&', a blank or the end; headers run from after the colon to the line
    // feed; form values run to '&' or the end, blanks included. A copy is expected to keep the
    // input's length, since masking only replaces characters.
    for (const Case& c : cases) {
        const std::string result = masked(c.mask, c.text, c.list);
        EXPECT_EQ(result, c.expected) << c.what;
        if (result != "<null>") {
            EXPECT_EQ(result.size(), c.text.size()) << c.what;
        }
    }
}

// A null mask list still yields a terminated copy equal to the input.
TEST(WsMask, WithoutAListTheCopyIsUnchanged) {
    const std::string text = "<Pan>4111</Pan>";
    char* copy = WS_MaskXml(static_cast<int32_t>(text.size()), text.data(), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    ZV_MemFree(copy);
}

// A name of WS_MASK_NAME_MAX characters is accepted, and one more makes both the XML and query
// maskers return null, even when the name does not appear in the text.
TEST(WsMask, ANameTooLongForItsPatternFails) {
    const std::string longest(WS_MASK_NAME_MAX, 'n');
    const std::string too_long(WS_MASK_NAME_MAX + 1, 'n');
    const std::string text = "<" + longest + ">1</" + longest + ">";
    EXPECT_NE(masked(WS_MaskXml, text, {{longest.c_str(), 0}}), "<null>");
    EXPECT_EQ(masked(WS_MaskXml, text, {{too_long.c_str(), 0}}), "<null>");
    EXPECT_EQ(masked(WS_MaskQuery, "a=1", {{too_long.c_str(), 0}}), "<null>");
}

// Only the six bytes given are read: the trailing 'X' lies outside the length and never shows up,
// and the copy is terminated right after "pan=**".
TEST(WsMask, TextNeedNotBeTerminated) {
    const char text[] = {'p', 'a', 'n', '=', '1', '2', 'X'};
    const WS_MASK list[] = {{"pan", 0}, {nullptr, 0}};
    char* copy = WS_MaskQuery(6, text, list);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "pan=**");
    ZV_MemFree(copy);
}

}  // namespace
