/*
 * Tests the audit-record cipher: a CRC-16 helper, a hex-to-bytes parser, a middle-swapping
 * permutation, a light key-chained cipher, and a strong mode that derives a 16-byte key from an
 * installed table and the 8-byte key, then runs DES blocks over a permuted buffer. The mode chosen
 * through DefineModoCifraAudit stays in force across later calls. The StrongMode fixture therefore
 * installs it in SetUp and clears it in TearDown, and the round-trip test clears it when done.
 * Tests outside the fixture expect the light cipher. Enciphered copies a string, enciphers the
 * copy in place with kKey and returns the bytes, which are then compared with golden hex or passed
 * to DecifraAudit.
 */
#include "runtime/auditcipher.h"

#include "runtime/cipher.h"
#include "runtime/errors.h"

#include "support/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testhex::Text;

// Eight-byte key shared by every test. The light cipher cycles through all eight bytes, and the
// strong mode appends them after the 16 table bytes when it derives its key.
const uint8_t kKey[8] = {'1', '2', ':', '3', '4', ':', '5', '6'};

// Installs the strong mode with the table 00..0F for one test and turns it off afterwards.
class StrongMode : public ::testing::Test {
protected:
    void SetUp() override {
        // Identity table 00..0F. Every golden value checked under this fixture depends on these
        // exact bytes.
        for (int i = 0; i < 16; ++i) table_[i] = static_cast<uint8_t>(i);
        // ASSERT inside SetUp ends the test at once if the mode is refused; 0 means it was
        // accepted.
        ASSERT_EQ(DefineModoCifraAudit(1, table_), 0);
    }
    // Mode 0 with no table returns to the light cipher, so tests run after this one do not inherit
    // the strong mode.
    void TearDown() override { DefineModoCifraAudit(0, nullptr); }
    uint8_t table_[16];
};

// Works on a copy, so callers keep the original text for comparison.
std::vector<uint8_t> Enciphered(const std::string& text) {
    std::vector<uint8_t> buffer(text.begin(), text.end());
    CriptografaRegistroAudit(buffer.data(), static_cast<int32_t>(buffer.size()), kKey);
    return buffer;
}

TEST(Crc16Ccitt, CheckValue) {
    // An empty input gives 0, so the register starts at zero and no final mask is applied. Both
    // results hold only for that convention.
    EXPECT_EQ(Crc16Ccitt(9, reinterpret_cast<const uint8_t*>("123456789")), 0x31C3);
    EXPECT_EQ(Crc16Ccitt(0, nullptr), 0);
}

// Each pair of characters becomes one byte, and a character that is not a hex digit counts as
// nibble zero. An odd count of 3 still writes 2 bytes: the lone 'Z' gives 00. Upper- and lowercase
// digits give the same bytes, and a count of 0 or below writes nothing.
TEST(HexaParaBytes, PairsWithForeignCharactersAsZero) {
    struct Case {
        const char* text;
        int32_t count;
        const char* bytes;
        size_t written;
    } cases[] = {
        {"1aZ", 3, "1a00", 2},
        {"0123456789abcdefABCDEF", 22, "0123456789abcdefabcdef", 11},
        {"g1", 2, "01", 1},
        {"ff", 0, "", 0},
        {"ff", -3, "", 0},
    };
    for (const auto& c : cases) {
        uint8_t out[16];
        // The 0xEE fill lets the check below catch any byte written past the expected count.
        std::memset(out, 0xEE, sizeof out);
        HexaParaBytes(c.count, out, c.text);
        EXPECT_EQ(Text(out, c.written), c.bytes) << c.text;
        EXPECT_EQ(out[c.written], 0xEE) << c.text;
    }
}

// In every case byte 0 and the middle byte stay in place, and each move is a swap of two
// positions. A second call on the result therefore restores the text.
TEST(PermutaAudit, SwapsAroundTheMiddleAndIsItsOwnInverse) {
    struct Case {
        std::string plain;
        std::string permuted;
    } cases[] = {
        {"abcd", "abcd"},                // h = 1: nothing moves
        {"abcdefg", "agfdecb"},          // h = 3, 'd' = 100, s = 1
        {"abcdefghijk", "akcdhfgeijb"},  // h = 5, 'f' = 102, s = 3: swaps (1,10) and (4,7)
    };
    for (const auto& c : cases) {
        std::string buffer = c.plain;
        auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        PermutaAudit(static_cast<int32_t>(buffer.size()), bytes);
        EXPECT_EQ(buffer, c.permuted) << c.plain;
        PermutaAudit(static_cast<int32_t>(buffer.size()), bytes);
        EXPECT_EQ(buffer, c.plain);
    }
}

TEST(CifraLeveAudit, GoldenBytesAndKeyRepeatsEveryEightBytes) {
    // 18 bytes of text give 36 hex digits. The light cipher keeps the length.
    EXPECT_EQ(Text(Enciphered("Transacao aprovada")), "21db7c1bb85905aa50ba5bf48a35ce731ec7");
    // A 3-byte text comes back through the inverse.
    std::vector<uint8_t> buffer = Enciphered("abc");
    // With the strong mode off, DecifraAudit undoes the light cipher.
    DecifraAudit(buffer.data(), 3, kKey);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "abc");
    // The ninth byte uses the first key byte again: changing key byte 0 changes bytes 0 and 8
    // before the chain carries the change on; changing key byte 1 leaves byte 0 alone.
    uint8_t other_key[8];
    std::memcpy(other_key, kKey, 8);
    // Flips one bit of key byte 1 only.
    other_key[1] ^= 0x40;
    std::vector<uint8_t> a(9, 'x'), b(9, 'x');
    CifraLeveAudit(9, a.data(), kKey);
    CifraLeveAudit(9, b.data(), other_key);
    // Byte 0 depends only on key byte 0 and the text, so it matches. Byte 1 differs because it is
    // the first byte to use the changed key byte.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[1], b[1]);
}

// Every length, whole rounds of the key and tails, over every byte value: the inverse gives the
// text back, and a long text keeps its golden bytes.
TEST(CifraLeveAudit, EveryLengthRoundTripsAndLongTextIsGolden) {
    std::string all;
    // All 256 byte values in order, so the slices below exercise high and zero bytes.
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    for (size_t length = 0; length <= 41; ++length) {
        // Takes the `length` bytes just below 0xFF. For example, length 3 gives bytes FC FD FE,
        // and length 0 gives an empty text. Lengths up to 41 cover five whole key rounds plus a
        // one-byte tail.
        const std::string text = all.substr(255 - length, length);
        std::vector<uint8_t> buffer = Enciphered(text);
        DecifraAudit(buffer.data(), static_cast<int32_t>(length), kKey);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), text) << length;
    }
    // Bytes 00..24 (37 of them) give 74 hex digits.
    EXPECT_EQ(Text(Enciphered(all.substr(0, 37))),
              "d55ede66ae6bb47fbe7fc557e52aeb2a011a0a22fa2f0823"
              "0223f92bf936f7361d06f65ec6");
}

TEST_F(StrongMode, DerivedKeyIsChainedCrcOverTableAndKey) {
    uint8_t derived[16];
    DerivaChaveAudit(derived, kKey);
    // Golden value for the identity table and kKey only.
    EXPECT_EQ(Text(derived, 16), "6a044da53de5fbd67585defca46418cf");
    uint8_t work[40];
    std::memcpy(work, table_, 16);
    std::memcpy(work + 16, kKey, 8);
    // Rebuilds only the first derived pair: the CRC over the 16 table bytes followed by the 8 key
    // bytes, stored low byte first. The work array has room beyond 24 bytes, but only 24 are fed
    // in.
    EXPECT_EQ(Crc16Ccitt(24, work), derived[0] | derived[1] << 8);
}

TEST_F(StrongMode, TwentyByteBodyBlockSchedule) {
    const std::string body = "Falha ao gravar 0123";
    // Strong mode keeps the length: 20 bytes in, 40 hex digits out.
    EXPECT_EQ(Text(Enciphered(body)), "98a3c6cdc19ae182cad38bbcdb4d466905070ffa");

    // The same steps spelled out: permute, block 0 enciphered under D[0..7], block 1 deciphered
    // under D[4..11], then bytes 12..19 enciphered under D[0..7].
    std::vector<uint8_t> expected(body.begin(), body.end());
    PermutaAudit(20, expected.data());
    uint8_t d[16];
    DerivaChaveAudit(d, kKey);
    // In place: input and output are the same pointer.
    ZV_DesEcb(0, expected.data(), d, expected.data());
    ZV_DesEcb(1, expected.data() + 8, d + 4, expected.data() + 8);
    // A 20-byte body has no whole third block. The last 8 bytes (12..19) are enciphered again,
    // overlapping bytes 12..15 of block 1.
    ZV_DesEcb(0, expected.data() + 12, d, expected.data() + 12);
    // The spelled-out steps must match the cipher byte for byte.
    EXPECT_EQ(Text(Enciphered(body)), Text(expected));
}

TEST_F(StrongMode, ShortBodyIsOnlyPermuted) {
    // Below 8 bytes the strong mode only permutes, giving the same result as the PermutaAudit case
    // for "abcdefg".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Enciphered("abcdefg").data()), 7),
              "agfdecb");
}

TEST_F(StrongMode, ThirdBlockUsesKeyOffsetEight) {
    // Three whole blocks of spaces. Only block 2 is checked here; blocks 0 and 1 follow the
    // schedule shown above.
    std::vector<uint8_t> plain(24, 0x20);
    std::vector<uint8_t> buffer = plain;
    CifraAudit(buffer.data(), 24, kKey);
    std::vector<uint8_t> expected = plain;
    PermutaAudit(24, expected.data());
    uint8_t d[16];
    DerivaChaveAudit(d, kKey);
    // The third block is enciphered under derived bytes 8..15.
    ZV_DesEcb(0, expected.data() + 16, d + 8, expected.data() + 16);
    EXPECT_EQ(Text(buffer.data() + 16, 8), Text(expected.data() + 16, 8));
}

TEST(AuditCipher, DecipherUndoesEncipherInBothModes) {
    uint8_t table[16];
    // A table different from the fixture's (F0 down to E1), so the round trip does not depend on
    // the identity table.
    for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>(0xF0 - i);
    for (int32_t strong : {0, 1}) {
        ASSERT_EQ(DefineModoCifraAudit(strong, table), 0);
        for (int32_t length = 0; length <= 300; ++length) {
            std::vector<uint8_t> plain(static_cast<size_t>(length));
            // Content changes with the length, and the value is truncated to a byte.
            for (int32_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 31 + length);
            std::vector<uint8_t> buffer = plain;
            CifraAudit(buffer.data(), length, kKey);
            // Below 8 bytes the ciphertext may equal the text; the strong mode only permutes, and
            // a 4-byte buffer is left as it was.
            if (length >= 8) {
                EXPECT_NE(buffer, plain) << strong << '/' << length;
            }
            DecifraAudit(buffer.data(), length, kKey);
            // ASSERT stops at the first failing length instead of reporting hundreds more.
            ASSERT_EQ(buffer, plain) << strong << '/' << length;
        }
    }
    // Returns to the light cipher for the tests that follow.
    DefineModoCifraAudit(0, nullptr);
}

TEST(AuditCipher, StrongModeNeedsATable) {
    // Asking for the strong mode without a table is rejected.
    EXPECT_EQ(DefineModoCifraAudit(1, nullptr), ZV_EINVAL);
}

}  // namespace
