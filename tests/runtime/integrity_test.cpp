/*
 * Exercises the integrity sum over configuration entries: IniciaHashIntegridade starts a 32-byte
 * sum, AcumulaHashIntegridade folds in one section, key and value, FinalizaHashIntegridade renders
 * the sum as base64 text, and VerificaHashIntegridade checks such a text against a sum. The
 * helpers below run those calls in that order. The tests pin the expected texts, show that entry
 * order does not matter and repeated entries cancel, show how names and values are compared, and
 * fix the verifier's return codes.
 */
#include "runtime/integrity.h"

#include <gtest/gtest.h>
#include <mbedtls/base64.h>

#include <array>
#include <string>
#include <vector>

namespace {

struct Entry {
    const char* section;
    const char* key;
    const char* value;
};

using Sum = std::array<uint8_t, 32>;

// The sum must be started before any entry is folded in; an empty list returns the fresh sum
// unchanged.
Sum SumOf(const std::vector<Entry>& entries) {
    Sum sum;
    IniciaHashIntegridade(sum.data());
    for (const auto& e : entries) AcumulaHashIntegridade(sum.data(), e.section, e.key, e.value);
    return sum;
}

std::string TextOf(const Sum& sum) {
    char text[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(text, sum.data());
    return text;
}

const std::vector<Entry> kTables = {
    {"geral", "versao", "12"},
    {"AID", "A0000000031010", "VISA Credito"},
};

TEST(IntegrityHash, GoldenTexts) {
    // A fresh sum: base64 of SHA-256 of 32 bytes of 0xFF.
    EXPECT_EQ(TextOf(SumOf({})), "r5YTdg9yY1+9tEpaCmPDnxKvMPlQpu5clxvhiOicQFE=");
    EXPECT_EQ(TextOf(SumOf(kTables)), "8/r2OiDWP2WSqQkXhhDumHZ3g/QMWl6pSVAzxVpd3yY=");
    // Base64 of 32 bytes takes 11 groups of 4 characters, which is 44 characters.
    EXPECT_EQ(TextOf(SumOf(kTables)).size(), 44u);
}

TEST(IntegrityHash, OrderDoesNotMatterAndDuplicatesCancel) {
    const std::vector<Entry> reversed(kTables.rbegin(), kTables.rend());
    EXPECT_EQ(TextOf(SumOf(reversed)), TextOf(SumOf(kTables)));

    std::vector<Entry> twice = kTables;
    twice.push_back({"bin", "411111", "1"});
    twice.push_back({"bin", "411111", "1"});
    // Raw sums are compared here, so the pair of equal entries must leave every byte of the sum as
    // it was without them.
    EXPECT_EQ(SumOf(twice), SumOf(kTables));
}

TEST(IntegrityHash, NamesAreCaseInsensitiveUpTo64CharactersValuesAreNot) {
    // Both names share a first 64 characters that differ only in case and then diverge, so
    // treating them as equal shows that characters past the 64th are ignored.
    const std::string long_a = std::string(64, 'k') + "tail one";
    const std::string long_b = std::string(64, 'K') + "other tail";
    const std::string value_x = long_a + "x";
    const std::string value_y = long_a + "y";
    struct Case {
        Entry a, b;
        bool same;
    } cases[] = {
        {{"GERAL", "Versao", "12"}, {"geral", "versao", "12"}, true},
        {{"geral", "versao", "Abc"}, {"geral", "versao", "abc"}, false},
        {{"s", long_a.c_str(), "v"}, {"s", long_b.c_str(), "v"}, true},
        {{long_a.c_str(), "k", "v"}, {long_b.c_str(), "k", "v"}, true},
        {{"s", "k", value_x.c_str()}, {"s", "k", value_y.c_str()}, false},
        // No separators: a character moved from the section's end to the key's start.
        {{"abc", "def", "v"}, {"ab", "cdef", "v"}, true},
        {{nullptr, nullptr, "geralversao12"}, {"geral", "versao", "12"}, true},
        {{"geral", nullptr, "x"}, {nullptr, "geral", "x"}, true},
    };
    // The failure message names the first entry's section and key and prints null pointers as
    // "(null)".
    for (const auto& c : cases) {
        EXPECT_EQ(SumOf({c.a}) == SumOf({c.b}), c.same)
            << (c.a.section ? c.a.section : "(null)") << '/' << (c.a.key ? c.a.key : "(null)");
    }
}

TEST(IntegrityHash, Verify) {
    const Sum sum = SumOf(kTables);
    const std::string good = TextOf(sum);
    const std::string other = TextOf(SumOf({}));
    // The digest followed by 16 more bytes, in base64.
    unsigned char decoded[48] = {};
    size_t length = 0;
    // Decoding the good text fills the first 32 bytes with the digest and leaves the other 16 at
    // zero.
    ASSERT_EQ(mbedtls_base64_decode(decoded, sizeof decoded, &length,
                                    reinterpret_cast<const unsigned char*>(good.data()), good.size()),
              0);
    unsigned char encoded[80];
    // Re-encoding all 48 bytes yields 64 characters and a NUL, which fit the 80-byte buffer;
    // length counts only the characters.
    ASSERT_EQ(mbedtls_base64_encode(encoded, sizeof encoded, &length, decoded, sizeof decoded), 0);
    const std::string longer_match(reinterpret_cast<const char*>(encoded), length);
    struct Case {
        std::string text;
        int32_t result;
    } cases[] = {
        {good, 0},
        {other, -2},                                          // valid text of another sum
        {"", -2},                                             // missing text
        {good.substr(0, 40), -2},                             // decodes to fewer than 32 bytes
        {"8/r2OiDWP2WSqQkXhhDumHZ3g/QMWl6pSVAzxVpd3y*=", -1},  // outside the alphabet
        {longer_match, 0},                                    // only the first 32 bytes count
        {std::string(86, 'A') + "==", -2},                    // 64 bytes
        {std::string(88, 'A'), -1},                           // 66 bytes: more than 64
    };
    // The codes are 0 for a match; -2 when the text is missing, decodes to too few bytes or its
    // first 32 bytes differ; and -1 for a character outside base64 or more than 64 decoded bytes.
    // For example, 40 characters decode to 30 bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(VerificaHashIntegridade(c.text.c_str(), sum.data()), c.result) << c.text;
    }
    // A null pointer is handled like the empty text.
    EXPECT_EQ(VerificaHashIntegridade(nullptr, sum.data()), -2);
}

}  // namespace
