/*
 * Tests the scramblers against fixed bytes and round trips. EmbaralhaTexto and DesembaralhaTexto
 * work on a whole buffer in place, and each output byte depends on its input byte and on the bytes
 * before it, as the one-bit change test shows. EmbaralhaCampoRegistro only changes fields whose
 * first byte is a digit: it turns that byte into a letter from 'a' to 'j', chains the rest, and
 * above four bytes also swaps positions. DesembaralhaCampoRegistro reverses this for fields that
 * start with such a letter. The helpers take copies and return them changed.
 */
#include "runtime/scramblers.h"

#include "support/test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testhex::Bytes;
using testhex::Text;

// Taking the vector by value leaves the caller's plain bytes intact for comparison.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> bytes) {
    EmbaralhaTexto(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

std::string FieldScrambled(std::string field) {
    EmbaralhaCampoRegistro(field.data(), static_cast<uint32_t>(field.size()));
    return field;
}

std::string FieldUnscrambled(std::string field) {
    DesembaralhaCampoRegistro(field.data(), static_cast<uint32_t>(field.size()));
    return field;
}

// The scrambled form is shared with the other programs and stored in their files: fixed bytes.
TEST(EmbaralhaTexto, GoldenBytes) {
    const std::string url = "https://vessa.example/api";
    EXPECT_EQ(Text(Scrambled({url.begin(), url.end()})),
              "0c1c0c1809d316d3dd22332221e718040700141ce32625313a");
}

TEST(EmbaralhaTexto, EveryByteValueRoundTrips) {
    std::vector<uint8_t> all(512);
    // 7 is odd, so i*7 mod 256 reaches every byte value once for i from 0 to 255; for example i =
    // 37 gives 259 mod 256 = 3.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7);  // 0..255 twice
    std::vector<uint8_t> buffer = Scrambled(all);
    EXPECT_NE(buffer, all);
    DesembaralhaTexto(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(buffer, all);

    std::vector<uint8_t> empty;
    // An empty vector's data() may be null; a zero length must touch nothing either way.
    EmbaralhaTexto(empty.data(), 0);
    DesembaralhaTexto(empty.data(), 0);
    EXPECT_TRUE(empty.empty());
}

TEST(EmbaralhaTexto, ChangingOneByteChangesItAndEveryLaterByteOnly) {
    std::vector<uint8_t> plain(40);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>('A' + i);
    const std::vector<uint8_t> base = Scrambled(plain);
    // Changed positions include the first and the last byte.
    for (size_t changed : {0u, 1u, 17u, 39u}) {
        std::vector<uint8_t> other = plain;
        other[changed] ^= 0x01;
        const std::vector<uint8_t> scrambled = Scrambled(other);
        for (size_t i = 0; i < plain.size(); ++i) {
            // Bytes before the change must match the unchanged scramble, and the changed byte and
            // every later one must differ, so the chaining runs forward only.
            if (i < changed) {
                EXPECT_EQ(scrambled[i], base[i]) << changed << '/' << i;
            } else {
                EXPECT_NE(scrambled[i], base[i]) << changed << '/' << i;
            }
        }
    }
}

TEST(EmbaralhaCampoRegistro, GoldenBytesAndMarker) {
    struct Case {
        std::string plain;
        const char* scrambled;
    } cases[] = {
        {"12345678901234567890", "62eed60db914b813bb18b811b714b217b11ab415"},
        {"4111111", "65ef02e510bb2e"},
        {"9", "6a"},
    };
    for (const auto& c : cases) {
        const std::string scrambled = FieldScrambled(c.plain);
        EXPECT_EQ(Text(scrambled.data(), scrambled.size()), c.scrambled) << c.plain;
        // For example a leading '4' becomes 'a' + 4 = 'e', which is what the unscrambler
        // recognises.
        EXPECT_EQ(scrambled[0], 'a' + (c.plain[0] - '0'));
        EXPECT_EQ(FieldUnscrambled(scrambled), c.plain);
    }
}

TEST(EmbaralhaCampoRegistro, RoundTripsEveryLengthAndLeadingDigit) {
    for (uint32_t length = 1; length <= 64; ++length) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            std::string field(length, '\0');
            field[0] = digit;
            // The later bytes wrap around char, so all kinds of byte values get tried.
            for (uint32_t i = 1; i < length; ++i) field[i] = static_cast<char>(i * 37 + digit);
            const std::string scrambled = FieldScrambled(field);
            ASSERT_GE(scrambled[0], 'a');
            ASSERT_LE(scrambled[0], 'j');
            ASSERT_EQ(FieldUnscrambled(scrambled), field) << length << ' ' << digit;
        }
    }
}

TEST(EmbaralhaCampoRegistro, FieldsThatDoNotStartWithTheMarkerAreLeftAlone) {
    // '/' and ':' sit just below '0' and just above '9', so they test the edges of the digit
    // check; the empty field is also left as it is.
    for (const std::string field : {"        ", "A123", "", "/9", ":0"}) {
        EXPECT_EQ(FieldScrambled(field), field) << '"' << field << '"';
    }
    // '`' and 'k' sit just outside 'a'..'j'.
    for (const std::string field : {"        ", "0123", "k000", "`abc"}) {
        EXPECT_EQ(FieldUnscrambled(field), field) << '"' << field << '"';
    }
    // A field that begins with a marker letter but was never scrambled is altered.
    EXPECT_NE(FieldUnscrambled("abcdefgh"), "abcdefgh");
}

// The swaps of the permutation, seen by making the chained bytes comparable: scrambling two
// fields that differ in one plain byte shows where that byte went (the first changed byte).
size_t FirstChangedScrambledByte(const std::string& plain, size_t changed) {
    std::string other = plain;
    other[changed] ^= 0x01;
    const std::string a = FieldScrambled(plain);
    const std::string b = FieldScrambled(other);
    // Chaining only alters later bytes, so the first difference marks where the flipped byte was
    // moved; a.size() means no difference.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return i;
    }
    return a.size();
}

TEST(EmbaralhaCampoRegistro, PermutationOfALength20Field) {
    // Middle byte (index 9) '0' = 48, 48 mod 3 = 0: step 1. Bytes 1..8 swap with 19..12.
    const std::string plain = "1AAAAAAAA0AAAAAAAAAA";
    // For example, plain byte 3 ends up at 20 - 3 = 17.
    for (size_t i = 1; i <= 8; ++i) EXPECT_EQ(FirstChangedScrambledByte(plain, i), 20 - i) << i;
    for (size_t i = 12; i <= 19; ++i) EXPECT_EQ(FirstChangedScrambledByte(plain, i), 20 - i) << i;
    for (size_t i : {9u, 10u, 11u}) EXPECT_EQ(FirstChangedScrambledByte(plain, i), i) << i;
    // Lengths up to 4 are only chained.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(FirstChangedScrambledByte("1234", i), i) << i;
}

TEST(ExpandeHexa, UpperCaseDigitsAndNul) {
    const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    char out[8];
    // Prefilling with 'x' lets STREQ prove the NUL is written just after the digits.
    std::fill(std::begin(out), std::end(out), 'x');
    ExpandeHexa(out, bytes, 3);
    EXPECT_STREQ(out, "00ABFF");
    // A zero length writes only the terminating NUL.
    ExpandeHexa(out, bytes, 0);
    EXPECT_STREQ(out, "");
}

}  // namespace
