/*
 * Checks the logging entry points by sending their output to a capture callback that appends to a
 * shared vector, with a level hook whose threshold each test can change. The fixture clears the
 * capture, sets the threshold to 5 and installs both hooks before each test, then removes them
 * afterwards. The tests cover cutting of long lines, which loggers obey the level hook, masking of
 * XML, JSON and URL text, splitting of long masked documents into pieces, and the single line
 * written when masking fails.
 */
#include "transport/wslog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// One captured call, holding the level, tag and text exactly as the callback received them.
struct Line {
    uint8_t level;
    std::string tag;
    std::string text;
};

// g_lock serializes appends to g_lines made from the capture callback.
std::mutex g_lock;
std::vector<Line> g_lines;
// Threshold returned by level_hook; lines above it are expected to be dropped, so 5 lets level 5
// through and drops level 7.
uint8_t g_level = 5;

// Copies exactly length bytes rather than reading up to a terminator, so the tests see the length
// the logger passed even for raw or masked text that is not terminated.
void capture(uint8_t level, const char* tag, uint16_t length, const char* text) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.push_back(Line{level, tag, std::string(text, length)});
}

uint8_t level_hook() {
    return g_level;
}

class WsLog : public ::testing::Test {
protected:
    // Reset the shared state before installing the hooks, so nothing captured or changed by an
    // earlier test leaks into this one.
    void SetUp() override {
        g_lines.clear();
        g_level = 5;
        WS_LogSetOutput(capture, level_hook);
    }
    // Uninstall both hooks so no later code calls back into this file's globals.
    void TearDown() override { WS_LogSetOutput(nullptr, nullptr); }
};

// A 300-character line arrives as its first 254 characters, and a short formatted line arrives
// whole, with its tag spelled "WEBSVC".
TEST_F(WsLog, LongLinesAreCutAt254) {
    const std::string text(300, 'x');
    WS_Log(1, WS_TAG_WEBSVC, "%s", text.c_str());
    WS_Log(1, WS_TAG_WEBSVC, "%d-%s", 7, "ok");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].text, text.substr(0, 254));
    EXPECT_EQ(g_lines[0].tag, "WEBSVC");
    EXPECT_EQ(g_lines[1].text, "7-ok");
}

// Level 7 is above the hook's 5: the formatted line is dropped but the raw data still arrives with
// its own level and tag, and the XML, JSON and URL loggers at level 7 are dropped too, so the
// count stays at two.
TEST_F(WsLog, TheHookDecidesForLinesButNotForRawData) {
    WS_Log(7, WS_TAG_HTTP_CLI, "progress");
    WS_LogData(7, WS_TAG_HTTP_TX, 4, "data");
    WS_Log(5, WS_TAG_HTTP_CLI, "document");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].text, "data");
    EXPECT_EQ(g_lines[0].level, 7);
    EXPECT_EQ(g_lines[0].tag, "HTTP-TX");
    EXPECT_EQ(g_lines[1].text, "document");

    const WS_MASK list[] = {{"Pan", 0}, {nullptr, 0}};
    WS_LogXml(7, WS_TAG_WEBS_TX, 5, "<a/>x", list);
    WS_LogJson(7, WS_TAG_WEBS_TX, 2, "{}", nullptr);
    WS_LogUrl(7, WS_TAG_HTTP_TX, 2, "/a", nullptr);
    EXPECT_EQ(g_lines.size(), 2u);
}

// With no level hook the threshold is 99: level 99 passes and level 100 is dropped.
TEST_F(WsLog, WithoutAHookTheLevelIs99) {
    WS_LogSetOutput(capture, nullptr);
    WS_Log(99, WS_TAG_WEBSVC, "passes");
    WS_Log(100, WS_TAG_WEBSVC, "does not");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "passes");
}

// With no output callback, none of the loggers reach the capture, even at level 0.
TEST_F(WsLog, WithoutACallbackNothingIsCalled) {
    WS_LogSetOutput(nullptr, level_hook);
    WS_Log(0, WS_TAG_WEBSVC, "x");
    WS_LogData(0, WS_TAG_WEBSVC, 1, "x");
    WS_LogXml(0, WS_TAG_WEBSVC, 3, "<a>", nullptr);
    EXPECT_TRUE(g_lines.empty());
}

// The document is 38 + 20000 + 40 = 20078 bytes, so it arrives as 8192 + 8192 + 3694 bytes in
// three lines with the same level and tag. Joined, the pieces keep the original length because
// masking replaces characters in place; a keep of 6 leaves six digits and stars the other ten.
TEST_F(WsLog, MaskedDocumentsArriveInPiecesOf8192) {
    std::string document = "<Doc><Pan>4111111111111111</Pan><Fill>";
    document += std::string(20000, 'f');
    document += "</Fill><Pan>5500000000000004</Pan></Doc>";
    const WS_MASK list[] = {{"Pan", 6}, {nullptr, 0}};
    WS_LogXml(5, WS_TAG_WEBS_TX, static_cast<int32_t>(document.size()), document.c_str(), list);

    ASSERT_EQ(g_lines.size(), 3u);
    std::string joined;
    for (const Line& line : g_lines) {
        EXPECT_LE(line.text.size(), 8192u);
        EXPECT_EQ(line.tag, "WEBS-TX");
        EXPECT_EQ(line.level, 5);
        joined += line.text;
    }
    EXPECT_EQ(g_lines[0].text.size(), 8192u);
    ASSERT_EQ(joined.size(), document.size());
    EXPECT_EQ(joined.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(joined.find("5500000000000004"), std::string::npos);
    EXPECT_NE(joined.find("<Pan>411111**********</Pan>"), std::string::npos);
    EXPECT_NE(joined.find("<Pan>550000**********</Pan>"), std::string::npos);
}

// When masking fails, one line carrying the document's length in brackets replaces the document,
// at the caller's level and tag. The XML fails on a value with no '<' after it, and the JSON and
// URL fail on a name one character over WS_MASK_NAME_MAX.
TEST_F(WsLog, AFailedMaskingLogsTheLengthInsteadOfTheDocument) {
    const WS_MASK list[] = {{"Pan", 0}, {nullptr, 0}};
    WS_LogXml(5, WS_TAG_WEBS_RX, 9, "<Pan>4111", list);
    const std::string too_long(WS_MASK_NAME_MAX + 1, 'k');
    const WS_MASK long_list[] = {{too_long.c_str(), 0}, {nullptr, 0}};
    WS_LogJson(4, WS_TAG_WEBS_RX, 7, R"({"a":1})", long_list);
    WS_LogUrl(3, WS_TAG_HTTP_TX, 3, "a=1", long_list);
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0].text, "Erro mascarando o XML - [9]");
    EXPECT_EQ(g_lines[0].tag, "WEBS-RX");
    EXPECT_EQ(g_lines[0].level, 5);
    EXPECT_EQ(g_lines[1].text, "Erro mascarando o JSON - [7]");
    EXPECT_EQ(g_lines[1].level, 4);
    EXPECT_EQ(g_lines[2].text, "Erro mascarando a URL - [3]");
}

// An empty mask list lets the document out unchanged, and a zero-length document produces no line
// at all.
TEST_F(WsLog, DocumentsWithoutAListGoOutWhole) {
    const WS_MASK empty[] = {{nullptr, 0}};
    WS_LogXml(5, WS_TAG_WEBS_TX, 10, "<Pan>1</P>", empty);
    WS_LogJson(5, WS_TAG_WEBS_TX, 0, "", nullptr);  // empty: nothing
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "<Pan>1</P>");
}

// One list masks the query and the headers in the same pass: pan keeps 4 of its 16 digits, and
// Authorization is starred from just after the colon up to the line feed, so the space, "Bearer
// t0k3n" and the carriage return become 14 stars.
TEST_F(WsLog, UrlsAreMaskedInQueryAndHeadAtOnce) {
    const std::string request =
        "GET /c?pan=4111222233334444&n=1 HTTP/1.1\r\nAuthorization: Bearer t0k3n\r\n";
    const WS_MASK list[] = {{"pan", 4}, {"Authorization", 0}, {nullptr, 0}};
    WS_LogUrl(5, WS_TAG_HTTP_TX, static_cast<int32_t>(request.size()), request.c_str(), list);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text,
              "GET /c?pan=4111************&n=1 HTTP/1.1\r\nAuthorization:**************\n");
}

// 70000 bytes of raw data arrive as one line cut to 65535, the largest value the callback's
// uint16_t length can hold.
TEST_F(WsLog, RawDataLongerThanTheCallbackLengthIsCut) {
    const std::string data(70000, 'd');
    WS_LogData(5, WS_TAG_WEBS_RX, static_cast<int32_t>(data.size()), data.data());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text.size(), 65535u);
}

}  // namespace
