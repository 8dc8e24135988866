/*
 * Checks the MD5 and HMAC-MD5 routines against published vectors and against their own one-shot
 * results. ZV_Md5 hashes a buffer in one call, while ZV_Md5Init, ZV_Md5Update and ZV_Md5Final
 * stream it in pieces. The HMAC functions follow the same init, update and final order, with the
 * key given at init. The streaming tests also require each final call to leave its context as all
 * zero bytes.
 */
#include "runtime/md5.h"

#include "support/test_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testhex::AllZero;
using testhex::Text;

// Hashes the whole string in one call and returns the 16-byte digest as hex text; lengths are
// passed as 32-bit counts.
std::string Md5Hex(const std::string& data) {
    uint8_t digest[16];
    ZV_Md5(digest, data.data(), static_cast<uint32_t>(data.size()));
    return Text(digest, sizeof digest);
}

TEST(Md5, Rfc1321Vectors) {
    struct Case {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.data), c.digest) << '"' << c.data << '"';
}

// From 56 bytes of tail the length no longer fits behind the 0x80 and padding takes a block more.
TEST(Md5, PaddingBoundaries) {
    // A 55-byte message fills one block exactly, since 55 + 1 + 8 = 64. Lengths 63, 64 and 65
    // bracket the end of the first block, and 127 and 128 the end of the second.
    struct Case {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},  {127, "020406e1d05cdc2aa287641f7ae2cc39"},
        {128, "e510683b3f5ffe4093d021808bc6ff70"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5, PiecesAcrossBlockBoundariesEqualOneShot) {
    std::vector<uint8_t> data(1000);
    // Values cycle every 251 bytes, and 251 shares no factor with 64, so no two 64-byte blocks of
    // the 1000 are alike and a misplaced piece changes the digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    // Each split sums to 1000. Together they cover a single byte, a piece ending exactly on a
    // block boundary, a block-sized piece and a zero-length update.
    const std::vector<std::vector<uint32_t>> splits = {
        {1000}, {1, 999}, {63, 1, 64, 872}, {7, 13, 29, 50, 100, 801}, {64, 64, 0, 872},
    };
    for (const auto& split : splits) {
        ZV_MD5_CTX ctx;
        ZV_Md5Init(&ctx);
        uint32_t offset = 0;
        for (uint32_t piece : split) {
            ZV_Md5Update(&ctx, data.data() + offset, piece);
            offset += piece;
        }
        uint8_t digest[16];
        EXPECT_EQ(ZV_Md5Final(digest, &ctx), 0);
        EXPECT_EQ(Text(digest, 16), "a24f1e3ef66950e1327f210e3997ba2c");
        // Besides returning 0, ZV_Md5Final must leave every byte of the context zero.
        EXPECT_TRUE(AllZero(&ctx, sizeof ctx));
    }
}

TEST(HmacMd5, Rfc2202Vectors) {
    const std::string long_key(80, '\xaa');
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13"
         "\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {long_key, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const auto& c : cases) {
        uint8_t mac[16];
        ZV_HmacMd5(mac, c.key.data(), static_cast<uint32_t>(c.key.size()), c.data.data(),
                   static_cast<uint32_t>(c.data.size()));
        EXPECT_EQ(Text(mac, 16), c.mac) << c.data;
    }
}

// With a 64-byte block, a key of exactly 64 bytes is used as it stands, while one byte more makes
// the key be hashed first, so the two cases straddle that branch.
TEST(HmacMd5, KeyOf64BytesIsUsedAsIsAndLongerKeysAreHashed) {
    struct Case {
        uint32_t key_length;
        const char* mac;
    } cases[] = {
        {64, "a0d72bdfa6e9cd3a56e660eca892bfb0"},
        {65, "5b85979048f0effd21a05556dfa2faac"},
    };
    // The key holds the bytes 0 to 64, and the 64-byte case uses only the first 64 of them.
    uint8_t key[65];
    for (int i = 0; i < 65; ++i) key[i] = static_cast<uint8_t>(i);
    for (const auto& c : cases) {
        uint8_t mac[16];
        ZV_HmacMd5(mac, key, c.key_length, "abc", 3);
        EXPECT_EQ(Text(mac, 16), c.mac) << c.key_length;
    }
}

// Feeds the key and data of the last vector above in pieces of 10, 60 and the rest, and expects
// that vector's MAC.
TEST(HmacMd5, PiecesEqualOneShotAndFinalZeroesContext) {
    const std::string data = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    const std::vector<uint8_t> key(80, 0xaa);
    ZV_HMACMD5_CTX ctx;
    ZV_HmacMd5Init(&ctx, key.data(), 80);
    ZV_HmacMd5Update(&ctx, data.data(), 10);
    ZV_HmacMd5Update(&ctx, data.data() + 10, 60);
    ZV_HmacMd5Update(&ctx, data.data() + 70, static_cast<uint32_t>(data.size() - 70));
    uint8_t mac[16];
    ZV_HmacMd5Final(mac, &ctx);
    EXPECT_EQ(Text(mac, 16), "6f630fad67cda0ee1fb1f562db3aa53e");
    // ZV_HmacMd5Final must leave every byte of the HMAC context zero.
    EXPECT_TRUE(AllZero(&ctx, sizeof ctx));
}

}  // namespace
