/*
 * Checks the reply builders in framework/pdv_reply.h against golden byte strings. Output buffers
 * are prefilled with 0xEE, so any byte written before the given offset or past the returned size
 * shows up as a changed sentinel. bytes_of turns a result into a string that keeps embedded NULs.
 * le16 builds the 16-bit little-endian counts used by the long field form and by the receipt
 * blocks.
 */
#include "framework/pdv_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Exactly length bytes are copied, so NUL bytes inside the field compare too.
Bytes bytes_of(const uint8_t* data, int32_t length) {
    return Bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

// Low byte first, so le16(256) is "\x00\x01".
Bytes le16(uint16_t value) {
    return Bytes{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// In the short form, one count byte covers the letter and the value: a 10-byte value gives 0x0B.
// Values up to 254 bytes use it, because 254 + 1 = 0xFF. A 255-byte value switches to "\x01X", a
// 16-bit count of 256, then the letter. Type 'X' always takes the long form, and its count is the
// value length alone.
TEST(PdvReply, PlainFieldShortAndLongForms) {
    const Bytes ten(10, 'v');
    const Bytes longest(254, 's');
    const Bytes three_hundred(300, 'w');
    struct Case {
        const char* name;
        char type;
        Bytes value;
        Bytes golden;
    } cases[] = {
        {"short", 'D', ten, Bytes("\x0B" "D", 2) + ten},
        {"empty value", 'D', "", Bytes("\x01" "D", 2)},
        {"254 bytes stay short", 'D', longest, Bytes("\xFF" "D", 2) + longest},
        {"255 bytes go long", 'D', longest + "s", Bytes("\x01X", 2) + le16(256) + "D" + longest + "s"},
        {"long with its letter", 'D', three_hundred,
         Bytes("\x01X", 2) + le16(301) + "D" + three_hundred},
        {"type X is always long, without a letter", 'X', ten, Bytes("\x01X", 2) + le16(10) + ten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer holds the value, at most 5 header bytes and 8 spare sentinel bytes.
        std::vector<uint8_t> out(c.value.size() + 5 + 8, 0xEE);
        const int32_t size = MontaCampoResposta(out.data(), c.type, c.value.data(),
                                                static_cast<int32_t>(c.value.size()));
        ASSERT_EQ(size, static_cast<int32_t>(c.golden.size()));
        EXPECT_EQ(bytes_of(out.data(), size), c.golden);
        EXPECT_EQ(out[static_cast<size_t>(size)], 0xEE);  // nothing beyond the field
    }
}

TEST(PdvReply, PlainFieldRefusesWhatItsCountCannotHold) {
    const Bytes big(65535, 'b');
    std::vector<uint8_t> out(big.size() + 5, 0xEE);
    // 65535 bytes fit the count of the 'X' form, but not with a type letter in front.
    EXPECT_EQ(MontaCampoResposta(out.data(), 'X', big.data(), 65535), 65539);
    EXPECT_EQ(bytes_of(out.data(), 4), Bytes("\x01X\xFF\xFF", 4));
    std::fill(out.begin(), out.end(), 0xEE);
    // With a letter the count would be 65536, which 16 bits cannot hold, so the builder returns 0.
    // A negative length also returns 0.
    EXPECT_EQ(MontaCampoResposta(out.data(), 'D', big.data(), 65535), 0);
    EXPECT_EQ(MontaCampoResposta(out.data(), 'D', big.data(), -1), 0);
    // A refused field writes nothing.
    EXPECT_EQ(out[0], 0xEE);
}

// A block is "\x01X", a 16-bit length L, "Q018", then the given sub-fields in the order nc, cc,
// rc, nl, ll, rl, nu, uu, ru. Each sub-field has a 16-bit count covering its two-letter tag and
// text, and counts are written as a digit. '@' becomes '\n'. In the first case L is 4 + 5 + 7 =
// 16.
TEST(PdvReply, ReceiptBlockGoldenBytes) {
    struct Case {
        const char* name;
        int32_t nc;
        const char* cc;
        const char* rc;
        int32_t nl;
        const char* ll;
        const char* rl;
        int32_t nu;
        const char* uu;
        const char* ru;
        Bytes golden;
    } cases[] = {
        {"client count and receipt", 1, "a@b", nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
         Bytes("\x01X", 2) + le16(16) + "Q018" + le16(3) + "nc1" + le16(5) + "cca\nb"},
        {"every sub-field in order", 2, "C", "R", 1, "L@", "F", 3, "U", "V",
         Bytes("\x01X", 2) + le16(4 + 5 + 5 + 5 + 5 + 6 + 5 + 5 + 5 + 5) + "Q018" + le16(3) +
             "nc2" + le16(3) + "ccC" + le16(3) + "rcR" + le16(3) + "nl1" + le16(4) +
             "llL\n" + le16(3) + "rlF" + le16(3) + "nu3" + le16(3) + "uuU" + le16(3) + "ruV"},
        {"nothing given", 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
         Bytes("\x01X", 2) + le16(4) + "Q018"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto len = [](const char* t) { return t != nullptr ? static_cast<int32_t>(std::strlen(t)) : 0; };
        std::vector<uint8_t> buffer(200, 0xEE);
        // The offset 3 places the block at buffer + 3, and the returned size excludes the offset.
        const int32_t size = MontaBlocoCupom(buffer.data(), 3, c.nc, c.cc, len(c.cc), c.rc, len(c.rc),
                                             c.nl, c.ll, len(c.ll), c.rl, len(c.rl), c.nu, c.uu,
                                             len(c.uu), c.ru, len(c.ru));
        ASSERT_EQ(size, static_cast<int32_t>(c.golden.size()));
        EXPECT_EQ(bytes_of(buffer.data() + 3, size), c.golden);
        // The byte just before the offset must stay untouched.
        EXPECT_EQ(buffer[2], 0xEE);
        EXPECT_EQ(buffer[3 + static_cast<size_t>(size)], 0xEE);
    }
}

TEST(PdvReply, ReceiptBlockSkipsTextsWithoutLength) {
    std::vector<uint8_t> buffer(64, 0);
    // A text with length 0 is absent even when given; only the length counts, not the NUL.
    const int32_t size = MontaBlocoCupom(buffer.data(), 0, 0, "abc", 0, "xyz", 2, 0, nullptr, 5,
                                         nullptr, 0, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(bytes_of(buffer.data(), size), Bytes("\x01X", 2) + le16(10) + "Q018" + le16(4) + "rcxy");
}

TEST(PdvReply, SimpleBlockIsTheBlockWithoutFooters) {
    std::vector<uint8_t> simple(64, 0), full(64, 0);
    // The simple form takes only the client count, client text, line count and line text. It
    // matches the full form when rc, rl, nu, uu and ru are absent.
    const int32_t a = MontaBlocoCupomSimples(simple.data(), 0, 1, "c@c", 3, 1, "l", 1);
    const int32_t b = MontaBlocoCupom(full.data(), 0, 1, "c@c", 3, nullptr, 0, 1, "l", 1, nullptr, 0,
                                      0, nullptr, 0, nullptr, 0);
    ASSERT_EQ(a, b);
    EXPECT_EQ(simple, full);
}

TEST(PdvReply, ReceiptBlockLengthNeverWraps) {
    // L counts Q018 (4) and each text sub-field (4 + length): two texts of 32762 bytes give
    // exactly 65536, one byte too many for the 16-bit length.
    const std::string half(32762, 'h');
    std::vector<uint8_t> buffer(70000, 0xEE);
    // 4 + 2 × (4 + 32762) = 65536, so the block is refused and nothing is written.
    EXPECT_EQ(MontaBlocoCupom(buffer.data(), 0, 0, half.c_str(), 32762, half.c_str(), 32762, 0,
                              nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0),
              0);
    EXPECT_EQ(buffer[0], 0xEE);
    const int32_t size = MontaBlocoCupom(buffer.data(), 0, 0, half.c_str(), 32762, half.c_str(),
                                         32761, 0, nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0);
    // One byte less gives L = 65535, and the size adds the 4 bytes before Q018.
    EXPECT_EQ(size, 65535 + 4);
    EXPECT_EQ(bytes_of(buffer.data() + 2, 2), le16(65535));
}

TEST(PdvReply, CheckedBlockBuildsOnlyWhatFits) {
    // The block of "a@b" with a client count is 20 bytes.
    struct Case {
        size_t size;
        int32_t offset;
        int32_t result;
    } cases[] = {{25, 5, 20}, {24, 5, 0}, {20, 0, 20}, {19, 0, 0}, {20, 21, 0}, {40, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.offset);
        std::vector<uint8_t> buffer(64, 0xEE);
        EXPECT_EQ(MontaBlocoCupomLimite(buffer.data(), c.size, c.offset, 1, "a@b", 3, nullptr, 0, 0,
                                        nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0),
                  c.result);
        if (c.result == 0) {
            // On refusal all 64 sentinel bytes remain.
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), 64);
        }
    }
}

// Texts are split into lines at each '@'. Each line is a count byte covering 'I' plus its text,
// then 'I' and the text. "\x01/" separates client lines from establishment lines only when both
// are present. "@@" yields an empty line "\x01I", and a trailing '@' adds no line. A line over 99
// characters is cut to 99, so its count byte is 100.
TEST(PdvReply, ReceiptLinesGoldenBytes) {
    const std::string long_line(120, 'q');
    struct Case {
        const char* name;
        std::string client;
        int32_t client_length;
        std::string estab;
        int32_t estab_length;
        Bytes golden;
    } cases[] = {
        {"client lines only", "x@yz", 4, "", 0, Bytes("\x02Ix\x03Iyz", 7)},
        {"both texts, separated", "a", 1, "b@@c@", 5,
         Bytes("\x02Ia", 3) + "\x01/" + Bytes("\x02Ib\x01I\x02Ic", 8)},
        {"no client lines, no separator", "", 0, "e", 1, Bytes("\x02Ie", 3)},
        {"the length ends the text", "abc@def", 2, "", 0, Bytes("\x03Iab", 4)},
        {"a line of more than 99 characters is cut", long_line + "@z", 122, "", 0,
         Bytes(1, 100) + "I" + std::string(99, 'q') + Bytes("\x02Iz", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer(300, 0xEE);
        // The establishment text is passed as null whenever its length is 0.
        const int32_t size = MontaLinhasCupom(buffer.data(), 4, c.client.c_str(), c.client_length,
                                              c.estab_length > 0 ? c.estab.c_str() : nullptr,
                                              c.estab_length);
        ASSERT_EQ(size, static_cast<int32_t>(c.golden.size()));
        EXPECT_EQ(bytes_of(buffer.data() + 4, size), c.golden);
        EXPECT_EQ(buffer[4 + static_cast<size_t>(size)], 0xEE);
    }
}

}  // namespace
