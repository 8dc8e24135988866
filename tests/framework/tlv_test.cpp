/*
 * Tests the TLV reader and writer, which handle fields made of a fixed-width tag, a length in
 * decimal digits of fixed width, and that many value bytes. read_all walks a text until BK_TlvLe
 * stops returning BK_TLV_OK. The tests check the fields read, that a failed read keeps the cursor
 * where it was, and that writers report BK_TLV_FAIL when the output size is short. A final test
 * writes a list and reads it back.
 */
#include "framework/tlv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One field as read: its tag and a copy of its value bytes.
struct Read {
    std::string tag;
    std::string value;
};

// Reads every field of text with the given widths; returns the fields and the final result.
std::vector<Read> read_all(const std::string& text, int32_t length_width, int32_t tag_width,
                           int32_t* last) {
    // The text length is passed explicitly, so the text need not be NUL-terminated.
    BK_TLV_CURSOR cursor;
    BK_TlvIniciaLarguras(&cursor, length_width, tag_width, text.data(),
                         static_cast<int32_t>(text.size()));
    std::vector<Read> fields;
    BK_TLV_CAMPO field;
    // Stops at the first result other than BK_TLV_OK and leaves it in *last, so callers can check
    // how reading ended.
    while ((*last = BK_TlvLe(&cursor, &field)) == BK_TLV_OK)
        fields.push_back({std::string(field.tag, static_cast<size_t>(tag_width)),
                          std::string(field.value, static_cast<size_t>(field.value_length))});
    return fields;
}

TEST(Tlv, ReadsFieldsUntilTheEnd) {
    struct Case {
        std::string text;
        int32_t length_width, tag_width;
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {"T1004abcdT2000", 3, 2, {{"T1", "abcd"}, {"T2", ""}}},
        {"T1 04abcd", 3, 2, {}},                 // a blank among the length digits
        {"T1004abc", 3, 2, {}},                  // value runs past the end
        {"T1004abcdT2", 3, 2, {{"T1", "abcd"}}}, // tag without its digits
        {"X9123456789Y0Z", 1, 1, {{"X", "123456789"}, {"Y", ""}}},
        {"A00000000003xyz", 10, 2, {{"A0", "xyz"}}},
        {"T100000000003xyz", 11, 2, {}},         // a length width of 11 is never read
        {"", 3, 2, {}},
        {"05hello", 2, 0, {{"", "hello"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t last = -1;
        const auto fields = read_all(c.text, c.length_width, c.tag_width, &last);
        // Reaching the end of the text also reports BK_TLV_FAIL, so every case ends on it, whether
        // the input was valid or not.
        EXPECT_EQ(last, BK_TLV_FAIL);
        ASSERT_EQ(fields.size(), c.fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i].tag, c.fields[i].first);
            EXPECT_EQ(fields[i].value, c.fields[i].second);
        }
    }
}

TEST(Tlv, FailedReadKeepsThePosition) {
    // The first field "T1002ab" takes 7 bytes. The second claims 9 value bytes where only 2
    // remain.
    const char text[] = "T1002abT1009xy";
    BK_TLV_CURSOR cursor;
    BK_TLV_FORMATO format;
    BK_TlvFormato(&format, 3, 2);
    BK_TlvIniciaTexto(&cursor, &format, text);
    BK_TLV_CAMPO field;
    ASSERT_EQ(BK_TlvLe(&cursor, &field), BK_TLV_OK);
    EXPECT_EQ(cursor.position, 7);
    EXPECT_EQ(BK_TlvLe(&cursor, &field), BK_TLV_FAIL);
    // The failed read leaves the position at 7, so the caller can still see where reading stopped.
    EXPECT_EQ(cursor.position, 7);
    EXPECT_EQ(BK_TlvLe(&cursor, nullptr), BK_TLV_FAIL);
}

TEST(Tlv, CursorWithoutText) {
    BK_TLV_CURSOR cursor;
    // Without format or text, the cursor is marked with position -1 and zero widths, and reads
    // fail.
    BK_TlvInicia(&cursor, nullptr, nullptr, 10);
    EXPECT_EQ(cursor.position, -1);
    EXPECT_EQ(cursor.text_length, 0);
    EXPECT_EQ(cursor.length_width, 0);
    BK_TLV_CAMPO field;
    EXPECT_EQ(BK_TlvLe(&cursor, &field), BK_TLV_FAIL);
    BK_TlvIniciaTexto(&cursor, nullptr, nullptr);
    EXPECT_EQ(cursor.position, -1);
}

TEST(Tlv, ReadText) {
    const char text[] = "T1004abcdT2002xy";
    BK_TLV_CURSOR cursor;
    BK_TlvIniciaLarguras(&cursor, 3, 2, text, static_cast<int32_t>(std::strlen(text)));
    char tag[3];
    char value[8];
    std::memset(value, '#', sizeof value);
    // The 4-byte value "abcd" does not fit the limit of 3, while the field is still consumed: the
    // tag is copied and the position moves past it to 9.
    EXPECT_EQ(BK_TlvLeTexto(&cursor, tag, value, 3), BK_TLV_TOO_LONG);
    EXPECT_STREQ(tag, "T1");
    EXPECT_EQ(value[0], '#');  // the value is not copied
    EXPECT_EQ(cursor.position, 9);
    // "xy" fits the same limit and is copied as a C string.
    EXPECT_EQ(BK_TlvLeTexto(&cursor, tag, value, 3), BK_TLV_OK);
    EXPECT_STREQ(tag, "T2");
    EXPECT_STREQ(value, "xy");
    EXPECT_EQ(BK_TlvLeTexto(&cursor, tag, value, 3), BK_TLV_FAIL);
}

TEST(Tlv, WritesFieldsAndLists) {
    BK_TLV_FORMATO format;
    BK_TlvFormato(&format, 3, 2);
    const BK_TLV_CAMPO fields[] = {{"T1", 4, "abcd"}, {"T2", 0, ""}};

    char out[32];
    // "T1004abcd" is 9 characters, so with its NUL it needs a size of 10, and 9 fails.
    EXPECT_EQ(BK_TlvFormata(&format, &fields[0], out, 10), BK_TLV_WRITTEN);
    EXPECT_STREQ(out, "T1004abcd");
    EXPECT_EQ(BK_TlvFormata(&format, &fields[0], out, 9), BK_TLV_FAIL);
    EXPECT_EQ(BK_TlvFormata(&format, &fields[0], nullptr, 10), BK_TLV_FAIL);

    // The two fields take 14 characters plus the NUL, so a size of 15 works.
    EXPECT_EQ(BK_TlvGravaLista(&format, fields, 2, out, 15), BK_TLV_WRITTEN);
    EXPECT_STREQ(out, "T1004abcdT2000");
    std::memset(out, '#', sizeof out);
    // With a size of 14, the list write fails and leaves only an empty string: out[1] keeps its
    // '#'.
    EXPECT_EQ(BK_TlvGravaLista(&format, fields, 2, out, 14), BK_TLV_FAIL);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[1], '#');

    std::strcpy(out, "X");
    // Grava appends to the text already there: "X" plus "T2000" plus the NUL needs exactly 7
    // bytes.
    EXPECT_EQ(BK_TlvGrava(&format, &fields[1], out, 7), BK_TLV_WRITTEN);
    EXPECT_STREQ(out, "XT2000");
    // Appending another "T2000" would need 12 bytes, so the write fails and out stays as it was.
    EXPECT_EQ(BK_TlvGrava(&format, &fields[1], out, 11), BK_TLV_FAIL);
    EXPECT_STREQ(out, "XT2000");
    // GravaListaTexto appends the whole list: 6 plus 14 characters and the NUL make 21.
    EXPECT_EQ(BK_TlvGravaListaTexto(&format, fields, 2, out, 21), BK_TLV_WRITTEN);
    EXPECT_STREQ(out, "XT2000T1004abcdT2000");
}

TEST(Tlv, LengthTooWideForItsWidthIsRefused) {
    // A value of 12 bytes needs two digits; written at width 1 it would not fit the size the
    // caller reserved, so the write fails instead of being cut.
    BK_TLV_FORMATO format;
    BK_TlvFormato(&format, 1, 1);
    const BK_TLV_CAMPO field = {"A", 12, "abcdefghijkl"};
    char out[15];
    EXPECT_EQ(BK_TlvFormata(&format, &field, out, 15), BK_TLV_FAIL);
    char wide[16];
    // In 16 bytes the 2-digit length fits, so "A12" precedes the value.
    EXPECT_EQ(BK_TlvFormata(&format, &field, wide, 16), BK_TLV_WRITTEN);
    EXPECT_STREQ(wide, "A12abcdefghijkl");
}

TEST(Tlv, WriteThenReadRoundTrips) {
    BK_TLV_FORMATO format;
    // A length width of 4 holds the 300-byte value as "0300".
    BK_TlvFormato(&format, 4, 3);
    const std::string long_value(300, 'v');
    const BK_TLV_CAMPO fields[] = {{"AAA", 1, "x"}, {"BBB", 300, long_value.c_str()}, {"CCC", 0, ""}};
    char out[400];
    // The list needs 8, 307 and 7 bytes, 322 in all plus the NUL, well within 400.
    ASSERT_EQ(BK_TlvGravaLista(&format, fields, 3, out, sizeof out), BK_TLV_WRITTEN);
    int32_t last = 0;
    const auto back = read_all(out, 4, 3, &last);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].tag, "AAA");
    EXPECT_EQ(back[1].value, long_value);
    EXPECT_EQ(back[2].value, "");
}

}  // namespace
