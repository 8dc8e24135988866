/*
 * Tests the hex and binary conversions and the ASCII/EBCDIC translation. Each output buffer is
 * first filled with a marker byte, and the whole buffer is then compared with the expected
 * contents, so the tests check both the bytes written and the bytes left alone. The core
 * conversions count in nibbles, not bytes. Their flag bits choose how an odd count is aligned, the
 * letter case, a NUL terminator and extra digit characters. A seeded random round trip checks that
 * the two directions agree for every nibble count from 0 to 41.
 */
#include "runtime/hexconv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// For an odd count, 0x80 reads nibbles starting from the high half of the first byte, so 0x12
// gives '1'. 0x40 starts from the low half and gives '2'. Giving no alignment bit acts as 0x80.
// 0x01 adds a NUL, 0x04 gives lower case, and upper case is the default. If the NUL does not fit,
// the call returns ZV_ERANGE and writes nothing. Setting both case bits, or both alignment bits,
// returns ZV_EINVAL.
TEST(BinToHex, DigitsAlignmentAndCase) {
    struct Case {
        Bytes data;
        size_t nibbles;
        uint32_t flags;
        size_t size;
        int32_t rc;
        std::string out;  // the whole output buffer afterwards ('#' untouched)
    } cases[] = {
        {{0x12}, 1, 0x81, 2, ZV_OK, std::string("1\0", 2)},
        {{0x12}, 1, 0x41, 2, ZV_OK, std::string("2\0", 2)},
        {{0x12}, 1, 0x00, 2, ZV_OK, "1#"},  // left-aligned by default, no NUL asked
        {{0x12, 0x34, 0x56}, 5, 0x40, 6, ZV_OK, "23456#"},
        {{0x12, 0x34, 0x56}, 5, 0x80, 6, ZV_OK, "12345#"},
        {{0xAB, 0xCD}, 4, 0x05, 5, ZV_OK, std::string("abcd\0", 5)},
        {{0xAB, 0xCD}, 4, 0x03, 5, ZV_OK, std::string("ABCD\0", 5)},
        {{0xAB, 0xCD}, 4, 0x00, 5, ZV_OK, "ABCD#"},
        {{0xAB, 0xCD}, 4, 0x00, 4, ZV_OK, "ABCD"},
        {{0xAB, 0xCD}, 4, 0x01, 4, ZV_ERANGE, "####"},
        {{0xAB, 0xCD}, 4, 0x00, 3, ZV_ERANGE, "###"},
        {{0xAB, 0xCD}, 4, 0x06, 5, ZV_EINVAL, "#####"},
        {{0xAB, 0xCD}, 4, 0xC0, 5, ZV_EINVAL, "#####"},
        {{}, 0, 0x01, 1, ZV_OK, std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        // The '#' fill shows in the expected string which bytes the call left alone.
        std::string out(c.size, '#');
        EXPECT_EQ(ZV_BinToHex(out.data(), c.size, c.data.data(), c.nibbles, c.flags), c.rc)
            << c.nibbles << " " << c.flags;
        EXPECT_EQ(out, c.out) << c.nibbles << " " << c.flags;
    }
}

TEST(BinToHex, ByteCountForms) {
    const Bytes data = {0x01, 0x9F, 0xE0};
    std::string out(7, '#');
    // ZV_BinToHexN counts whole bytes, so three bytes give six lower-case digits plus the NUL that
    // 0x01 asks for, filling all seven bytes.
    EXPECT_EQ(ZV_BinToHexN(out.data(), out.size(), data.data(), 3, 0x05), ZV_OK);
    EXPECT_EQ(out, std::string("019fe0\0", 7));
    out.assign(7, '#');
    EXPECT_EQ(ZV_BinToHexUpper(out.data(), data.data(), 5), ZV_OK);  // two bytes, no NUL
    EXPECT_EQ(out, "019F###");
}

// The pad is the nibble written into the half byte that an odd-length text leaves free. With 0x40
// it fills the high half of the first byte, so "123" with pad 0xF gives F1 23. With 0x80 it fills
// the low half of the last byte. Mixed-case digits are accepted. 0x100 also accepts ':' to '?' as
// the digits A to F. A pad above 15, or both alignment bits, returns ZV_EINVAL. A buffer that is
// too small returns ZV_ERANGE and is left untouched.
TEST(HexToBin, PairsPadAndAlignment) {
    struct Case {
        std::string text;
        uint32_t flags;
        unsigned pad;
        size_t size;
        int32_t rc;
        Bytes out;  // the whole output buffer afterwards (0xEE untouched)
    } cases[] = {
        {"123", 0x40, 0, 2, ZV_OK, {0x01, 0x23}},
        {"123", 0x80, 0xF, 2, ZV_OK, {0x12, 0x3F}},
        {"123", 0x00, 0xF, 2, ZV_OK, {0x12, 0x3F}},  // left-aligned by default
        {"123", 0x40, 0xF, 2, ZV_OK, {0xF1, 0x23}},
        {"aBcD", 0x00, 0, 3, ZV_OK, {0xAB, 0xCD, 0xEE}},
        {"12345", 0x80, 0xF, 3, ZV_OK, {0x12, 0x34, 0x5F}},
        {":?", 0x100, 0, 1, ZV_OK, {0xAF}},
        {"9:;<=>?", 0x180, 0, 4, ZV_OK, {0x9A, 0xBC, 0xDE, 0xF0}},
        {":", 0x00, 0, 1, ZV_EINVAL, {0xEE}},
        {"G1", 0x100, 0, 1, ZV_EINVAL, {0xEE}},  // low bits 7: refused even with the flag
        {"12", 0x00, 16, 1, ZV_EINVAL, {0xEE}},
        {"12", 0xC0, 0, 1, ZV_EINVAL, {0xEE}},
        {"123", 0x00, 0, 1, ZV_ERANGE, {0xEE}},
        {"", 0x00, 0, 0, ZV_OK, {}},
    };
    for (const auto& c : cases) {
        Bytes out(c.size, 0xEE);
        EXPECT_EQ(ZV_HexToBin(out.data(), c.size, c.text.data(), c.text.size(), c.flags, c.pad),
                  c.rc)
            << c.text << " " << c.flags;
        EXPECT_EQ(out, c.out) << c.text << " " << c.flags;
    }
}

TEST(HexToBin, CountedForms) {
    Bytes out(2, 0xEE);
    // ZV_HexToBytes takes no size, flags or pad, and its odd count is right-aligned with a zero
    // pad, which gives 01 23.
    EXPECT_EQ(ZV_HexToBytes(out.data(), "123", 3), ZV_OK);
    EXPECT_EQ(out, (Bytes{0x01, 0x23}));
    EXPECT_EQ(ZV_HexToBytes(out.data(), "1:", 2), ZV_EINVAL);  // plain hex only
    // ZV_HexToBinN defaults to right alignment, while ZV_HexToBin defaults to left, so "abc" gives
    // 0A BC here and 0x80 gives AB C0.
    EXPECT_EQ(ZV_HexToBinN(out.data(), 2, "abc", 3, 0), ZV_OK);
    EXPECT_EQ(out, (Bytes{0x0A, 0xBC}));
    EXPECT_EQ(ZV_HexToBinN(out.data(), 2, "abc", 3, 0x80), ZV_OK);
    EXPECT_EQ(out, (Bytes{0xAB, 0xC0}));
    EXPECT_EQ(ZV_HexToBinN(out.data(), 1, ":;", 2, 0x100), ZV_OK);
    EXPECT_EQ(out[0], 0xAB);
}

TEST(HexToBin, PackedBcdGolden) {
    Bytes nsu(3);
    ASSERT_EQ(ZV_HexToBin(nsu.data(), nsu.size(), "012345", 6, 0, 0), ZV_OK);
    EXPECT_EQ(nsu, (Bytes{0x01, 0x23, 0x45}));
    Bytes card(8);
    // A 15-digit number, left-aligned with pad 0xF, fills eight bytes and puts F in the last low
    // nibble. Converting those 15 nibbles back with 0x81 drops the pad and ends the text with a
    // NUL.
    ASSERT_EQ(ZV_HexToBin(card.data(), card.size(), "456789012345678", 15, 0x80, 0xF), ZV_OK);
    EXPECT_EQ(card, (Bytes{0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x8F}));
    char text[16];
    ASSERT_EQ(ZV_BinToHex(text, sizeof text, card.data(), 15, 0x81), ZV_OK);
    EXPECT_STREQ(text, "456789012345678");
}

TEST(HexToBin, RoundTripsEveryCountAlignmentAndCase) {
    std::mt19937 random(7);
    for (size_t nibbles = 0; nibbles <= 41; ++nibbles) {
        for (uint32_t alignment : {0x40u, 0x80u}) {
            for (uint32_t letter_case : {0x02u, 0x04u}) {
                // A random pad checks that the decoder places pad values other than zero.
                const unsigned pad = random() % 16;
                Bytes data((nibbles + 1) / 2);
                for (auto& b : data) b = static_cast<uint8_t>(random());
                // The pad nibble of an odd count is not carried by the text.
                if (nibbles % 2 != 0) {
                    // Right alignment leaves the high half of the first byte out of the text, and
                    // left alignment leaves out the low half of the last byte. That half is set to
                    // the pad the decoder will write there.
                    if (alignment == 0x40) {
                        data.front() = static_cast<uint8_t>((pad << 4) | (data.front() & 0x0F));
                    } else {
                        data.back() = static_cast<uint8_t>((data.back() & 0xF0) | pad);
                    }
                }
                // The extra byte holds the NUL that 0x01 asks for. For a count of 0 it is the
                // whole buffer.
                std::string text(nibbles + 1, '#');
                ASSERT_EQ(ZV_BinToHex(text.data(), text.size(), data.data(), nibbles,
                                      alignment | letter_case | 0x01),
                          ZV_OK);
                ASSERT_EQ(text[nibbles], '\0');
                Bytes back(data.size(), 0xEE);
                // Only the nibble count is passed as the text length, so the NUL is not decoded.
                ASSERT_EQ(
                    ZV_HexToBin(back.data(), back.size(), text.data(), nibbles, alignment, pad),
                    ZV_OK);
                EXPECT_EQ(back, data) << text << " alignment " << alignment;
            }
        }
    }
}

TEST(Ebcdic, GoldenBytes) {
    // In the expected bytes, '!' and '|' come out as the same value as space, which is why
    // PrintableRoundTrip expects them back as spaces.
    std::string text = "AZaz09 .@[\\]^{}~!|";
    ZV_StrAsciiToEbcdic(text.data(), text.size());
    EXPECT_EQ(Bytes(text.begin(), text.end()),
              (Bytes{0xC1, 0xE9, 0x81, 0xA9, 0xF0, 0xF9, 0x40, 0x4B, 0x7C, 0x4A, 0x6A, 0x5A, 0x5F,
                     0xC0, 0xD0, 0xA1, 0x40, 0x40}));

    // The control bytes 0x00 and 0x1F pass through unchanged, and several of the high bytes fold
    // onto the space value.
    Bytes high = {0x00, 0x1F, 0x7F, 0x80, 0x9F, 0xFF, 0xE9};
    ZV_StrAsciiToEbcdic(high.data(), high.size());
    EXPECT_EQ(high, (Bytes{0x00, 0x1F, 0x40, 0x40, 0x86, 0x40, 0x40}));

    Bytes unmapped = {0x00, 0x1F, 0x4F, 0xBB, 0xE0, 0xFF, 0x20, 0x86};
    // In the reverse direction, unmapped values become ' '. Both translations therefore lose
    // information, and only characters that map both ways survive a round trip.
    ZV_StrEbcdicToAscii(unmapped.data(), unmapped.size());
    EXPECT_EQ(unmapped, (Bytes{0x00, 0x1F, ' ', ' ', ' ', ' ', ' ', 'f'}));
}

TEST(Ebcdic, PrintableRoundTrip) {
    std::string all;
    // Every code below 0x7F is translated there and back; only '!' and '|' do not return.
    for (int c = 0; c < 0x7F; ++c) all += static_cast<char>(c);
    std::string text = all;
    ZV_StrAsciiToEbcdic(text.data(), text.size());
    ZV_StrEbcdicToAscii(text.data(), text.size());
    std::string expected = all;
    expected['!'] = ' ';
    expected['|'] = ' ';
    EXPECT_EQ(text, expected);
}

}  // namespace
