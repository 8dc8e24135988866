/*
 * Tests the hex dump by collecting each line through a writer callback and comparing the lines
 * with expected text for each set of flag bits. 0x04 adds a hex offset column, and 0x01 adds the
 * low 32 bits of the absolute address instead. 0x08 adds a printable column with '.' for other
 * bytes, and 0x02 starts the first row at the data's position within a 16-byte block. With 0x10, a
 * zero length means the NUL-terminated text, including its NUL. Each dump ends with a line holding
 * only the end offset, or an empty line without an offset column. ZV_HexDumpLine is checked for
 * each layout's smallest buffer.
 */
#include "runtime/hexdump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Collected {
    std::vector<std::string> lines;
};

// Keeps every line; returns the number of lines so far, so the dump's result can be checked.
int32_t collect(char* text, uint32_t length, void* user) {
    auto* out = static_cast<Collected*>(user);
    // The two spare bytes after the line belong to the writer.
    text[length] = '\n';
    // The stored line is built from the first length bytes only, so the added line feed and NUL do
    // not appear in it.
    text[length + 1] = '\0';
    out->lines.emplace_back(text, length);
    return static_cast<int32_t>(out->lines.size());
}

std::vector<std::string> dump(const void* data, uint32_t length, uint32_t flags,
                              int32_t* result = nullptr) {
    Collected out;
    const int32_t rc = ZV_HexDump(collect, &out, data, length, flags);
    if (result != nullptr) *result = rc;
    return out.lines;
}

// Only the low 32 bits of the pointer are formatted, as the address column shows them.
std::string hex32(const void* pointer) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFFFFFu));
    return text;
}

TEST(HexDump, OffsetAndPrintableColumns) {
    const unsigned char data[20] = {'0', '1', '2', '3', '4', '5', '6',  '7',  '8',  '9',
                                    'A', 'B', 'C', 'D', 'E', 'F', 0x00, 0x1f, 0x7f, 0x80};
    int32_t rc = 0;
    const std::vector<std::string> expected = {
        "0x00: 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  01234567 89ABCDEF",
        "0x10: 00 1f 7f 80" + std::string(39, ' ') + "....",
        "0x14",
    };
    // 0x0C asks for both the offset and printable columns. A short row is padded so that its
    // printable text lines up, and the end offset 0x14 comes as a third line.
    EXPECT_EQ(dump(data, 20, 0x0C, &rc), expected);
    EXPECT_EQ(rc, 3);  // the writer's result for the final line
    // 73 is 6 for "0x00: ", 23 for each half of the hex, two spaces between the halves, two before
    // the text, and 8+1+8 for the printable column.
    EXPECT_EQ(expected[0].size(), 73u);
}

TEST(HexDump, PlainAndOffsetOnlyLayouts) {
    unsigned char data[18];
    for (int i = 0; i < 18; ++i) data[i] = static_cast<unsigned char>(0xF0 + i);
    struct Case {
        uint32_t flags;
        std::vector<std::string> lines;
    } cases[] = {
        {0x00, {"f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff", "00 01", ""}},
        {0x04, {"0x00: f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff", "0x10: 00 01", "0x12"}},
        {0x08,
         {"f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff  ........ ........",
          "00 01" + std::string(45, ' ') + "..", ""}},
    };
    // Without the offset column, the final line is empty instead of showing the end offset.
    for (const auto& c : cases) EXPECT_EQ(dump(data, 18, c.flags), c.lines) << c.flags;
}

TEST(HexDump, AbsoluteAddressColumn) {
    const unsigned char data[17] = {'a'};
    const auto lines = dump(data, 17, 0x01);
    ASSERT_EQ(lines.size(), 3u);
    // The final line is the address just past the data.
    EXPECT_EQ(lines[0], hex32(data) + ": 61 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[1], hex32(data + 16) + ": 00");
    EXPECT_EQ(lines[2], hex32(data + 17));
}

TEST(HexDump, AlignedFirstLineHasLeadIn) {
    alignas(16) unsigned char block[32];
    for (int i = 0; i < 32; ++i) block[i] = static_cast<unsigned char>('A' + i - 3);
    const std::vector<std::string> expected = {
        "0x00  " + std::string(9, ' ') + "41 42 43 44 45  46 47 48 49 4a 4b 4c 4d" +
            std::string(5, ' ') + "ABCDE FGHIJKLM",
        "0x0d: 4e 4f 50 51 52 53 54" + std::string(30, ' ') + "NOPQRST",
        "0x14",
    };
    // block + 3 sits three bytes into a 16-byte block. With 0x02, the first row therefore leaves
    // three empty byte slots and its label ends in a space instead of ':'. The second row starts
    // at offset 0x0d, where the next block begins.
    EXPECT_EQ(dump(block + 3, 20, 0x0E), expected);
    // A lead-in of 8 puts the first byte in the second half of the row.
    EXPECT_EQ(dump(block + 8, 1, 0x02)[0], std::string(25, ' ') + "46");
}

TEST(HexDump, TextLengthIncludesTheNul) {
    const std::vector<std::string> expected = {"0x00: 68 69 00", "0x03"};
    // A length of 0 with 0x10 dumps "hi" through its NUL, which is three bytes.
    EXPECT_EQ(dump("hi", 0, 0x14), expected);
    // With a length given, the flag changes nothing.
    EXPECT_EQ(dump("hi", 2, 0x14), (std::vector<std::string>{"0x00: 68 69", "0x02"}));
}

TEST(HexDump, LineBufferMinimumSizes) {
    // Each minimum exactly fits a full row of that layout. For 0x04, the length 255 raises it from
    // 54 to 56. One byte less gives a row of stars, two shorter than the size, and leaves the
    // cursor unmoved.
    static unsigned char data[300];
    struct Case {
        uint32_t flags;
        uint32_t length;
        uint32_t minimum;
    } cases[] = {
        {0x00, 16, 48}, {0x08, 16, 67},  {0x01, 16, 60},  {0x09, 16, 79},  {0x04, 20, 54},
        {0x0C, 20, 73}, {0x04, 254, 54}, {0x04, 255, 56}, {0x0C, 300, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.length);
        char buffer[100];
        uint32_t cursor = 0;
        // The cursor is advanced by the bytes placed in the row, 16 for a full row.
        const uint32_t n = ZV_HexDumpLine(buffer, c.minimum, &cursor, data, c.length, c.flags);
        EXPECT_EQ(cursor, 16u);
        EXPECT_EQ(n, c.minimum);  // a full row with every column exactly fills the minimum
        cursor = 0;
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(ZV_HexDumpLine(buffer, c.minimum - 1, &cursor, data, c.length, c.flags),
                  c.minimum - 2);
        EXPECT_EQ(std::string(buffer), std::string(c.minimum - 2, '*'));
        EXPECT_EQ(cursor, 0u);
    }
}

TEST(HexDump, SmallBufferGivesStars) {
    const unsigned char data[4] = {1, 2, 3, 4};
    char buffer[41];
    std::memset(buffer, 0, sizeof buffer);
    uint32_t cursor = 0;
    // A full row with the address column needs more than 40 bytes, so 39 stars come out and no
    // data is consumed.
    EXPECT_EQ(ZV_HexDumpLine(buffer, 40, &cursor, data, 4, 0x01), 39u);
    EXPECT_EQ(std::string(buffer), std::string(39, '*'));
    EXPECT_EQ(cursor, 0u);
}

TEST(HexDump, StderrWriterAddsLineFeeds) {
    const std::string title(100, 'T');
    testing::internal::CaptureStderr();
    // The title is cut to 79 characters on its own line, and every line gets a line feed,
    // including the end-offset line.
    EXPECT_EQ(ZV_HexDumpStderr(title.c_str(), "AB", 2, 0x0C), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(79, 'T') + "\n0x00: 41 42" + std::string(45, ' ') + "AB\n0x02\n");

    testing::internal::CaptureStderr();
    // An empty title writes no title line. With no offset column, the final empty line still ends
    // in a line feed.
    EXPECT_EQ(ZV_HexDumpStderr("", "AB", 2, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "41 42\n\n");
}

}  // namespace
