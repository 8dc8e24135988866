/*
 * Tests the AES and DES wrappers with known-answer vectors and round trips. Direction 0 enciphers
 * and 1 deciphers throughout. The Aes helper pre-fills its output with 0xEE so that untouched
 * output is visible, and passes a null iv when it is given none. AES cases cover ECB, CBC and OFB
 * at the three key sizes, OFB on partial blocks, unknown modes and in-place use. DES cases cover
 * single, two-key and three-key ECB, CBC with an iv, failure results, and the schedule helpers
 * used with mbedtls block calls.
 */
#include "runtime/cipher.h"

#include "support/test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testhex::Bytes;
using testhex::Text;

// NIST SP 800-38A, F.1 to F.4: four plain blocks, the AES-128 key and the iv of CBC and OFB.
const std::vector<uint8_t> kPlain = Bytes(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
// One iv, used by every CBC and OFB case.
const std::vector<uint8_t> kIv = Bytes("000102030405060708090a0b0c0d0e0f");
// AES keys of 16, 24 and 32 bytes.
const std::vector<uint8_t> kKey128 = Bytes("2b7e151628aed2a6abf7158809cf4f3c");
const std::vector<uint8_t> kKey192 = Bytes("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
const std::vector<uint8_t> kKey256 =
    Bytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

std::vector<uint8_t> Aes(int32_t direction, int32_t mode, const std::vector<uint8_t>& input,
                         const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
    std::vector<uint8_t> out(input.size(), 0xEE);
    // Sizes are passed as uint32_t. An empty iv becomes nullptr, which is how the ECB cases are
    // called.
    ZV_AesCrypt(direction, mode, input.data(), static_cast<uint32_t>(input.size()), key.data(),
                static_cast<uint32_t>(key.size()), iv.empty() ? nullptr : iv.data(), out.data());
    return out;
}

TEST(AesCrypt, Sp800_38aVectorsBothDirections) {
    struct Case {
        const char* name;
        int32_t mode;
        const std::vector<uint8_t>& key;
        bool uses_iv;
        const char* cipher;
    } cases[] = {
        {"ECB-AES128", ZV_AES_ECB, kKey128, false,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"CBC-AES128", ZV_AES_CBC, kKey128, true,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"CBC-AES256", ZV_AES_CBC, kKey256, true,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {"OFB-AES128", ZV_AES_OFB, kKey128, true,
         "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
         "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
        {"OFB-AES192", ZV_AES_OFB, kKey192, true,
         "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
         "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a"},
    };
    for (const auto& c : cases) {
        // ECB takes no iv.
        const std::vector<uint8_t> iv = c.uses_iv ? kIv : std::vector<uint8_t>{};
        const std::vector<uint8_t> cipher = Aes(0, c.mode, kPlain, c.key, iv);
        EXPECT_EQ(Text(cipher), c.cipher) << c.name;
        // Deciphering the golden output must give the four plain blocks back.
        EXPECT_EQ(Aes(1, c.mode, cipher, c.key, iv), kPlain) << c.name;
    }
}

TEST(AesCrypt, OfbWritesExactlyLengthBytesAndIsItsOwnInverse) {
    for (uint32_t length : {0u, 5u, 16u, 37u}) {
        // Lengths 0, 5, 16 and 37 cover empty input, a partial block, one whole block and a
        // partial third block.
        std::vector<uint8_t> input(kPlain.begin(), kPlain.begin() + length);
        std::vector<uint8_t> out(length + 8, 0xEE);
        ZV_AesCrypt(0, ZV_AES_OFB, input.data(), length, kKey128.data(), 16, kIv.data(), out.data());
        // The OFB output for a shorter input is the matching prefix of the full-block answer.
        const std::string expected =
            std::string("3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
                        "9740051e9c5fecf64344f7a82260edcc").substr(0, 2 * length);
        EXPECT_EQ(Text(out.data(), length), expected) << length;
        // The 8 spare bytes after `length` must keep their fill.
        for (uint32_t i = length; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << length;
        // Deciphering is the same operation, here in place.
        ZV_AesCrypt(1, ZV_AES_OFB, out.data(), length, kKey128.data(), 16, kIv.data(), out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), input) << length;
    }
}

TEST(AesCrypt, UnknownModeLeavesOutputAndCallerIvIsNeverChanged) {
    // Modes 3 and -1 are not recognised, and the output keeps its 0xEE fill.
    EXPECT_EQ(Aes(0, 3, kPlain, kKey128, kIv), std::vector<uint8_t>(kPlain.size(), 0xEE));
    EXPECT_EQ(Aes(1, -1, kPlain, kKey128, kIv), std::vector<uint8_t>(kPlain.size(), 0xEE));
    for (int32_t mode : {ZV_AES_CBC, ZV_AES_OFB}) {
        for (int32_t direction : {0, 1}) {
            std::vector<uint8_t> iv = kIv;
            // The helper passes `iv` itself, so the check below sees any change the call made to
            // the caller's bytes.
            Aes(direction, mode, kPlain, kKey128, iv);
            EXPECT_EQ(iv, kIv) << mode << '/' << direction;
        }
    }
}

TEST(AesCrypt, EcbInPlace) {
    std::vector<uint8_t> buffer = kPlain;
    // Input and output are the same buffer.
    ZV_AesCrypt(0, ZV_AES_ECB, buffer.data(), 64, kKey128.data(), 16, nullptr, buffer.data());
    EXPECT_EQ(buffer, Aes(0, ZV_AES_ECB, kPlain, kKey128, {}));
    ZV_AesCrypt(1, ZV_AES_ECB, buffer.data(), 64, kKey128.data(), 16, nullptr, buffer.data());
    EXPECT_EQ(buffer, kPlain);
}

const std::vector<uint8_t> kK1 = Bytes("0123456789abcdef");
// Two-key material is K1 K2 (16 bytes). The next line spells it out as K1 K2 K1 (24 bytes), and
// the line after adds a distinct third key.
const std::vector<uint8_t> kK1K2 = Bytes("0123456789abcdef 23456789abcdef01");
const std::vector<uint8_t> kK1K2K1 = Bytes("0123456789abcdef 23456789abcdef01 0123456789abcdef");
const std::vector<uint8_t> kK1K2K3 = Bytes("0123456789abcdef 23456789abcdef01 456789abcdef0123");
const std::vector<uint8_t> kBlock = Bytes("4e6f772069732074");  // "Now is t"

TEST(DesEcb, KnownAnswersByKeyLength) {
    struct Case {
        const char* name;
        const std::vector<uint8_t>& key;
        const char* cipher;
    } cases[] = {
        {"DES", kK1, "3fa40e8a984d4815"},
        {"two-key 3DES", kK1K2, "b7835779ee26acb7"},
        {"two-key as K1 K2 K1", kK1K2K1, "b7835779ee26acb7"},
        {"three-key 3DES", kK1K2K3, "314f8327fa7a09a8"},
    };
    for (const auto& c : cases) {
        uint8_t out[8];
        ZV_DesEcbKeyLen(0, kBlock.data(), c.key.data(), static_cast<uint32_t>(c.key.size()), out);
        EXPECT_EQ(Text(out, 8), c.cipher) << c.name;
        uint8_t back[8];
        ZV_DesEcbKeyLen(1, out, c.key.data(), static_cast<uint32_t>(c.key.size()), back);
        EXPECT_EQ(Text(back, 8), Text(kBlock)) << c.name;
    }
    // The classic single-DES known answer.
    uint8_t out[8];
    // ZV_DesEcb takes an 8-byte key with no length. With an explicit length of 8, the
    // ZV_DesEcbKeyLen call below gives the same answer.
    ZV_DesEcb(0, Bytes("0123456789abcdef").data(), Bytes("133457799bbcdff1").data(), out);
    EXPECT_EQ(Text(out, 8), "85e813540f0ab405");
    ZV_DesEcbKeyLen(0, Bytes("0123456789abcdef").data(), Bytes("133457799bbcdff1").data(), 8, out);
    EXPECT_EQ(Text(out, 8), "85e813540f0ab405");
}

TEST(DesEcb, UnsupportedKeyLengthGivesZeroBlock) {
    // Only 8, 16 and 24 bytes appear as working key lengths. These other lengths give an all-zero
    // block.
    for (uint32_t length : {0u, 7u, 9u, 32u}) {
        uint8_t out[8];
        std::fill(std::begin(out), std::end(out), 0xEE);
        ZV_DesEcbKeyLen(0, kBlock.data(), kK1K2K3.data(), length, out);
        EXPECT_EQ(Text(out, 8), "0000000000000000") << length;
    }
}

// FIPS 81 CBC example: "Now is the time for all " under 0123456789abcdef, iv 1234567890abcdef.
TEST(DesCbc, KnownAnswersAndRoundTrip) {
    const std::string text = "Now is the time for all ";
    const std::vector<uint8_t> plain(text.begin(), text.end());
    const std::vector<uint8_t> iv = Bytes("1234567890abcdef");
    struct Case {
        const std::vector<uint8_t>& key;
        const char* cipher;
    } cases[] = {
        {kK1, "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
        {kK1K2, "134b98f8eeb3f6079f1a82e0640d5f2f8e090661c42864a1"},
        {kK1K2K3, "f3c0ff026c023089656fbb169def7edb30ba36075d6f0176"},
    };
    for (const auto& c : cases) {
        const auto key_length = static_cast<uint32_t>(c.key.size());
        std::vector<uint8_t> cipher(24), back(24);
        // The call must leave the iv unchanged (checked below), so the same copy also serves the
        // decipher call.
        std::vector<uint8_t> iv_copy = iv;
        EXPECT_EQ(ZV_DesCbcKeyLen(0, plain.data(), 24, iv_copy.data(), 8, c.key.data(), key_length,
                                  cipher.data()),
                  0);
        // 24 bytes are three whole DES blocks.
        EXPECT_EQ(Text(cipher), c.cipher) << key_length;
        EXPECT_EQ(iv_copy, iv);
        EXPECT_EQ(ZV_DesCbcKeyLen(1, cipher.data(), 24, iv_copy.data(), 8, c.key.data(), key_length,
                                  back.data()),
                  0);
        EXPECT_EQ(back, plain) << key_length;
    }
}

TEST(DesCbc, FailuresZeroTheOutput) {
    const std::vector<uint8_t> input(24, 0x41);
    const std::vector<uint8_t> iv(16, 0x11);
    const std::vector<uint8_t> key(32, 0x22);
    struct Case {
        const char* name;
        int32_t length;
        int32_t iv_length;
        uint32_t key_length;
        int32_t result;
    } cases[] = {
        {"iv of 16 bytes", 24, 16, 8, -1},
        {"length 12", 12, 8, 8, -1},
        {"key of 32 bytes", 24, 8, 32, 1},
        {"key of 0 bytes", 16, 8, 0, 1},
    };
    // An iv that is not 8 bytes or a length that is not a multiple of 8 gives -1, and a key length
    // other than 8, 16 or 24 gives 1. In every case the first `length` output bytes are zeroed and
    // the rest keep their fill.
    for (const auto& c : cases) {
        std::vector<uint8_t> out(32, 0xEE);
        EXPECT_EQ(ZV_DesCbcKeyLen(0, input.data(), c.length, iv.data(), c.iv_length, key.data(),
                                  c.key_length, out.data()),
                  c.result)
            << c.name;
        for (int32_t i = 0; i < c.length; ++i) EXPECT_EQ(out[i], 0) << c.name << " byte " << i;
        for (size_t i = static_cast<size_t>(c.length); i < out.size(); ++i) {
            EXPECT_EQ(out[i], 0xEE) << c.name << " byte " << i;
        }
    }
    // A negative length fails without touching the output.
    std::vector<uint8_t> out(8, 0xEE);
    // With a negative length there are no bytes to zero.
    EXPECT_EQ(ZV_DesCbcKeyLen(0, input.data(), -8, iv.data(), 8, key.data(), 8, out.data()), -1);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
}

TEST(DesSchedule, SchedulesMatchTheBlockRoutines) {
    uint8_t expected[8], out[8];
    ZV_DES_CTX des;
    // Builds an enciphering context from K1 for direct mbedtls calls. The caller frees it with
    // mbedtls_des_free.
    ZV_DesSchedule(&des, 0, kK1.data());
    mbedtls_des_crypt_ecb(&des, kBlock.data(), out);
    mbedtls_des_free(&des);
    ZV_DesEcb(0, kBlock.data(), kK1.data(), expected);
    EXPECT_EQ(Text(out, 8), Text(expected, 8));

    ZV_DES3_CTX des3;
    // Direction 1 with the 16-byte key builds a two-key deciphering context. Deciphering the
    // two-key ECB answer must give the original block.
    ZV_Des3Schedule(&des3, 1, kK1K2.data(), 16);
    mbedtls_des3_crypt_ecb(&des3, Bytes("b7835779ee26acb7").data(), out);
    mbedtls_des3_free(&des3);
    EXPECT_EQ(Text(out, 8), Text(kBlock));
}

}  // namespace
