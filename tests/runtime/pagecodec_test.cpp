// Tests of the page transform of keyed database files.
#include "runtime/pagecodec.h"

#include <gtest/gtest.h>
#include <mbedtls/cipher.h>
#include <mbedtls/hmac_drbg.h>
#include <mbedtls/md.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "support/test_hex.h"
#include "support/trace_capture.h"

namespace {

// Lets Codec free its codec through BK_SqlCodecLibera when it goes out of scope.
struct CodecDeleter {
    void operator()(BK_SQLCODEC* codec) const { BK_SqlCodecLibera(codec); }
};
using Codec = std::unique_ptr<BK_SQLCODEC, CodecDeleter>;

// A counting entropy source: byte i of everything it hands out is i & 0xFF.
int counting_entropy(void* context, unsigned char* output, size_t length) {
    // context is a running uint32_t counter, so each call continues where the last stopped; the
    // stream depends only on the counter's start, which keeps golden pages reproducible.
    auto* next = static_cast<uint32_t*>(context);
    for (size_t i = 0; i < length; ++i) output[i] = static_cast<unsigned char>((*next)++ & 0xFF);
    return 0;
}

// Always fails, so the codec's generator cannot be seeded.
int failing_entropy(void*, unsigned char*, size_t) { return -1; }

// Puts an entropy source in place for one test and the system's back afterwards.
class EntropySeam {
public:
    // Installs the source and its context for the codec's entropy.
    EntropySeam(BK_SqlCodecEntropiaFn source, void* context) {
        BK_SqlCodecSetEntropySeam(source, context);
    }
    // Two nulls restore the system source; copying is deleted so the restore happens once.
    ~EntropySeam() { BK_SqlCodecSetEntropySeam(nullptr, nullptr); }
    EntropySeam(const EntropySeam&) = delete;
    EntropySeam& operator=(const EntropySeam&) = delete;
};

// Creates a codec, optionally derives a key into slot A and copies it to slot B, then sets the
// geometry. It uses EXPECT because it returns a value, and callers ASSERT_TRUE on the result,
// which is null if creation failed.
Codec make_codec(int32_t cipher, const char* phrase, int32_t page_size, int32_t reserve) {
    BK_SQLCODEC* raw = nullptr;
    EXPECT_EQ(BK_SqlCodecCria(&raw, cipher), 0);
    Codec codec(raw);
    if (raw == nullptr) return codec;
    // A null phrase leaves both slots without a key, so pages pass through unchanged.
    if (phrase != nullptr) {
        BK_SQLCODEC_CHAVE* a = BK_SqlCodecChave(raw, BK_SQLCODEC_SLOT_A);
        EXPECT_EQ(BK_SqlCodecDerivaChave(phrase, static_cast<int32_t>(std::strlen(phrase)), a), 0);
        *BK_SqlCodecChave(raw, BK_SQLCODEC_SLOT_B) = *a;
    }
    EXPECT_EQ(BK_SqlCodecTamanho(raw, page_size, reserve), 0);
    return codec;
}

// A plain page as the library hands it over: P - R bytes of content, then R zero bytes; a
// page 1 carries the page size and the reserve in bytes 16, 17 and 20.
std::vector<uint8_t> plain_page(uint32_t page, int32_t page_size, int32_t reserve) {
    std::vector<uint8_t> bytes(static_cast<size_t>(page_size));
    // i * 7 + 3 + page makes bytes differ by position and by page number.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3 + page);
    if (page == 1) {
        // Taken as single bytes: 4096 gives 0x10 at 16 and 0x00 at 17, 65536 gives 0x00 and 0x01,
        // and 512 gives 0x02 and 0x00.
        bytes[16] = static_cast<uint8_t>(page_size >> 8);
        bytes[17] = static_cast<uint8_t>(page_size >> 16);
        bytes[20] = static_cast<uint8_t>(reserve);
    }
    // The last reserve bytes are zeroed, so a deciphered page compares equal to its plain input.
    std::fill(bytes.end() - reserve, bytes.end(), 0);
    return bytes;
}

std::vector<uint8_t> encipher(BK_SQLCODEC* codec, const std::vector<uint8_t>& plain, uint32_t page,
                              int32_t slot = BK_SQLCODEC_SLOT_A) {
    const uint8_t* out = nullptr;
    // out points at codec-owned output as long as the page, so it is copied before the next call.
    EXPECT_EQ(BK_SqlCodecCifraPagina(codec, plain.data(), page, slot, &out), 0);
    // Empty on failure; the EXPECT above has already recorded it.
    if (out == nullptr) return {};
    return std::vector<uint8_t>(out, out + plain.size());
}

std::vector<uint8_t> hmac384(const uint8_t* key, const uint8_t* data, size_t length) {
    std::vector<uint8_t> tag(48);
    // HMAC-SHA-384 with a 32-byte key gives a 48-byte tag, the size of the CBC tag at P - 48.
    EXPECT_EQ(mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA384), key, 32, data, length,
                              tag.data()),
              0);
    return tag;
}

TEST(PageCodec, KeyDerivationGivesTheGoldenKeysEveryTime) {
    // Two rounds show the same phrase gives the same keys each time.
    for (int round = 0; round < 2; ++round) {
        BK_SQLCODEC_CHAVE slot{};
        ASSERT_EQ(BK_SqlCodecDerivaChave("segredo", 7, &slot), 0);
        EXPECT_EQ(testhex::Text(slot.cifra, 32),
                  "7ab30bb140e62435f0cef5b9da3cd406a7332ef3e207bd73d105e9e534c48f09");
        EXPECT_EQ(testhex::Text(slot.hmac, 32),
                  "5a5bc20241523d5a6a55647ce8194218c386255a68e19c448aacb4282f513263");
        EXPECT_EQ(slot.presente, 1);
    }
    BK_SQLCODEC_CHAVE other{};
    // Changing the case of one letter changes the key.
    ASSERT_EQ(BK_SqlCodecDerivaChave("segredO", 7, &other), 0);
    EXPECT_NE(testhex::Text(other.cifra, 32),
              "7ab30bb140e62435f0cef5b9da3cd406a7332ef3e207bd73d105e9e534c48f09");
    // A null phrase is refused and leaves the slot marked as having no key.
    EXPECT_EQ(BK_SqlCodecDerivaChave(nullptr, 3, &other), ZV_EINVAL);
    EXPECT_EQ(other.presente, 0);
}

// The whole enciphered page under a known entropy stream: key derivation, page IV generator,
// IV area, page-1 header bytes, cipher text and tag, byte for byte.
TEST(PageCodec, EnciphersGoldenPagesUnderAKnownEntropyStream) {
    uint32_t next = 0;
    // A counter starting at 0 fixes every IV, and with them the whole enciphered pages.
    EntropySeam seam(counting_entropy, &next);
    Codec codec = make_codec(BK_SQLCODEC_CBC, "segredo", 512, 96);
    ASSERT_TRUE(codec);
    const std::string golden_page1 =
        "7c93ae4b32f639c38947c2e8fc8b9c5a02003c3760efd722d53f4e76da602a5fb0034bd27829b0b8dfc6f14aeb565c9c10cbb11c9f7a14b118f6a44de4cd6b2f"
        "34d45021982d6097cfbf3dd6c5285f9ba267a07e70decdbaad165056c00e2704175d8dca7ed829e83664f72173410ab39849453c6b1ec7870836888efc6fcbef"
        "38e5cd8573eacbb47e4466a81fe3d28e24ac1471d6ee37c958cfba3b07d3faecb287b90a628516da2b2234542d5e45722ac3686b2efe9d52fbe5b8286fe9cdfc"
        "572493754a7d470b16cda017f1e816b4be0730d2495aa02ef07a07294d45dab28ed3271cca2c60d6a312a46918e261aa799f384654615e86ed41e4cb56f52112"
        "7064ffe32360e585a6c6b2f3263d5263a98a3a761220c329bcba646fe2363ee4bea644c531d029e52607a3c16c520245281e90523cbb5bf0b01f5be6f31cc2ee"
        "d5d468cc6202acaa1aad4c13eb664f768bf056bc61cbcb8bf083096f66d0ba4cb70d2455064708984d2a260098f2913c73ea14ee65e02c052312ccb86345dd4b"
        "826c496588508735140214a8464b8316477980ff171ce9a3f5a889fd8f2781bc874097dadd5602d58010d936e1111d5c98fdd3d2e1c8557adc9410475b2e9a22"
        "16a29145a53668972e416eadc8109ac15cdddbbb62ef532d478969a6b9b663fe8dde84dc539793ebce6f4413d79803c304b2b0c513ba9171792aa56fb6549f2a";
    const std::string golden_page2 =
        "0a8240c1483baeeb8b969b9f60acdb861d087c5a23623af3b3e5c7e61aa8a0908e2071171b465d3c70942ed904636fb15509e418c8e16bfa6d8a95bf4d366288"
        "9300d42da0dfd53d81280b98aa38d4e1d9d28689bc5bb2db1671b9f0d936c80aa08d13ead67ae4cf5ae8114f50a823d10e84298d752e61814c0f054646b638d8"
        "383c6af4c069df23db98c98e7b1b4b39152c47d052565bd05875ca1a914a7b11919dd3ea0b91350089f8345452617910a077c77afc20f7a9cdcb8c9c210e91ec"
        "da63349afc678bbb11bc63a883aae4842050e90b635b8eddef6168f9bb6f2b91c9def684caf632c13c769bf1a7ef8bec08e2e4448d44ab8ef49cffa8fc910cad"
        "85da18237e8bdb175589cd3805909fe3e211cebc1a5db8692dc50e2b81e4cc81a814a9fd5cf497b6746ea8b28818fc46a36d75ff30ba27e862545ca61e7a3d06"
        "bc71dbe298342b484804f578d3e47f1408605077b759775bd502145e895d1ccfe2b5bfc5fe12c79bbeeb847db0c12c1101134718bfd0a601938c56d685506a5f"
        "49afdd49856c23fae9d55b1d801c01d0e1a7628895176fa9f7a87a28eed8829a4df93711fceedac080c870d7705fb55ba4deff8d1604af5077e911e564f9d5c5"
        "a37e938435c44697267f47d8dbe2c2fecb1fba01e3018c79647f1bd87ce7eba7d37c2a21ae646dd4d97f29781f7c9b1e87881e142044acc650b4761bd800130b";
    const auto plain1 = plain_page(1, 512, 96);
    const auto plain2 = plain_page(2, 512, 96);
    // Enciphered in this order from one generator, so swapping the two calls would change both
    // pages.
    auto page1 = encipher(codec.get(), plain1, 1);
    auto page2 = encipher(codec.get(), plain2, 2);
    EXPECT_EQ(testhex::Text(page1), golden_page1);
    EXPECT_EQ(testhex::Text(page2), golden_page2);

    // Deciphers in place and restores the plain page, including its zeroed reserve.
    ASSERT_EQ(BK_SqlCodecDecifraPagina(codec.get(), page1.data(), 1), 0);
    ASSERT_EQ(BK_SqlCodecDecifraPagina(codec.get(), page2.data(), 2), 0);
    EXPECT_EQ(page1, plain1);
    EXPECT_EQ(page2, plain2);
}

TEST(PageCodec, ReserveRuleAndItsMinimum) {
    struct Case {
        int32_t cipher;
        int32_t reserve;
        int32_t minimum;
    };
    const Case cases[] = {
        {BK_SQLCODEC_CBC, 96, 80},  // 16 + 48 = 64 -> max(16, 24) + 48 = 72 -> 80 -> 96
        {BK_SQLCODEC_GCM, 96, 40},  // 24 + 16 = 40 -> 96
    };
    for (const auto& c : cases) {
        BK_SQLCODEC* raw = nullptr;
        ASSERT_EQ(BK_SqlCodecCria(&raw, c.cipher), 0);
        Codec codec(raw);
        // Both ciphers default to a reserve of 96.
        EXPECT_EQ(BK_SqlCodecReserva(raw), c.reserve) << c.cipher;
        EXPECT_EQ(BK_SqlCodecReservaMinima(raw), c.minimum) << c.cipher;
        // One byte below the minimum is refused with ERESERVA, which is also kept as the last
        // error.
        EXPECT_EQ(BK_SqlCodecTamanho(raw, 4096, c.minimum - 1), BK_SQLCODEC_ERESERVA);
        EXPECT_EQ(BK_SqlCodecUltimoErro(raw), BK_SQLCODEC_ERESERVA);
        // A successful geometry clears the last error.
        EXPECT_EQ(BK_SqlCodecTamanho(raw, 4096, c.minimum), 0);
        EXPECT_EQ(BK_SqlCodecUltimoErro(raw), 0);
        int32_t page_size = 0;
        int32_t reserve = 0;
        EXPECT_EQ(BK_SqlCodecTamanho(raw, 4096, -1), 0);  // no reserve asked: the minimum
        BK_SqlCodecGeometria(raw, &page_size, &reserve);
        EXPECT_EQ(page_size, 4096);
        EXPECT_EQ(reserve, c.minimum);
    }
}

TEST(PageCodec, GeometryThatNoDatabaseCanHaveIsRefused) {
    struct Case {
        int32_t page_size;
        int32_t reserve;
    };
    // Page sizes 256, 1000 and 131072 are each refused, as is a reserve of 256, which one header
    // byte cannot hold.
    const Case cases[] = {{256, 96}, {1000, 96}, {131072, 96}, {4096, 256}};
    Codec codec = make_codec(BK_SQLCODEC_CBC, "segredo", 4096, 96);
    ASSERT_TRUE(codec);
    for (const auto& c : cases) {
        EXPECT_EQ(BK_SqlCodecTamanho(codec.get(), c.page_size, c.reserve), ZV_EINVAL)
            << c.page_size << " " << c.reserve;
        // Starting at -1 shows the call writes; after a refusal the size reads 0, even though 4096
        // was set before. A null reserve pointer is accepted.
        int32_t page_size = -1;
        BK_SqlCodecGeometria(codec.get(), &page_size, nullptr);
        EXPECT_EQ(page_size, 0);
    }
}

// The layout of a CBC page, checked with the library's own AES and HMAC: IV area, cipher text
// (with one-and-zeros padding when P - R is not a whole number of blocks) and tag at P - 48;
// page 1 repeats its header's page size and reserve in plain.
TEST(PageCodec, CbcPageLayout) {
    struct Case {
        int32_t page_size;
        int32_t reserve;
        int32_t iv_area;
        int32_t padding;
    };
    // Here iv_area = R - 48 - padding, and the padding lifts P - R to a multiple of 16. For
    // 4096/90: 4006 plus 10 is 4016, and the IV area is 32. For 1024/255: 769 plus 15 is 784, and
    // the IV area is 192.
    const Case cases[] = {
        {4096, 96, 48, 0},
        {4096, 80, 32, 0},
        {4096, 90, 32, 10},
        {1024, 255, 192, 15},
        {65536, 96, 48, 0},
    };
    for (const auto& c : cases) {
        Codec codec = make_codec(BK_SQLCODEC_CBC, "segredo", c.page_size, c.reserve);
        ASSERT_TRUE(codec);
        const BK_SQLCODEC_CHAVE* key = BK_SqlCodecChave(codec.get(), BK_SQLCODEC_SLOT_A);
        // Page 1, which carries the header, and an ordinary page 7.
        for (uint32_t page : {1u, 7u}) {
            SCOPED_TRACE(testing::Message() << c.page_size << "/" << c.reserve << " page " << page);
            const auto plain = plain_page(page, c.page_size, c.reserve);
            const auto out = encipher(codec.get(), plain, page);
            ASSERT_EQ(out.size(), plain.size());
            const size_t tag_offset = static_cast<size_t>(c.page_size - 48);
            // The tag is an HMAC of every byte before it, under the slot's hmac key.
            EXPECT_EQ(hmac384(key->hmac, out.data(), tag_offset),
                      std::vector<uint8_t>(out.begin() + tag_offset, out.end()));

            const size_t plain_length = static_cast<size_t>(c.page_size - c.reserve);
            const size_t cipher_length = plain_length + static_cast<size_t>(c.padding);
            // IV area plus cipher text reaches exactly up to the tag.
            EXPECT_EQ(static_cast<size_t>(c.iv_area) + cipher_length, tag_offset);
            mbedtls_cipher_context_t aes;
            mbedtls_cipher_init(&aes);
            ASSERT_EQ(mbedtls_cipher_setup(&aes, mbedtls_cipher_info_from_type(
                                                     MBEDTLS_CIPHER_AES_256_CBC)),
                      0);
            ASSERT_EQ(mbedtls_cipher_setkey(&aes, key->cifra, 256, MBEDTLS_DECRYPT), 0);
            // No padding mode, so the codec's own padding is left in place to be checked.
            ASSERT_EQ(mbedtls_cipher_set_padding_mode(&aes, MBEDTLS_PADDING_NONE), 0);
            std::vector<uint8_t> clear(cipher_length + 16);
            size_t written = 0;
            // The IV is the page's first 16 bytes; cipher text starts after the whole IV area.
            ASSERT_EQ(mbedtls_cipher_crypt(&aes, out.data(), 16, out.data() + c.iv_area,
                                           cipher_length, clear.data(), &written),
                      0);
            mbedtls_cipher_free(&aes);
            ASSERT_EQ(written, cipher_length);
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + plain_length, clear.begin()));
            if (c.padding != 0) {
                // Padding is one 0x80 byte followed by zeros.
                EXPECT_EQ(clear[plain_length], 0x80);
                EXPECT_TRUE(testhex::AllZero(clear.data() + plain_length + 1, c.padding - 1));
            }
            if (page == 1) {
                // Page 1's header bytes 16 and 17 stay as in plain, and byte 20 holds the reserve.
                EXPECT_EQ(out[16], plain[16]);
                EXPECT_EQ(out[17], plain[17]);
                EXPECT_EQ(out[20], static_cast<uint8_t>(c.reserve));
            }
            auto round_trip = out;
            ASSERT_EQ(BK_SqlCodecDecifraPagina(codec.get(), round_trip.data(), page), 0);
            EXPECT_EQ(round_trip, plain);
        }
    }
}

TEST(PageCodec, GcmRoundTripAndLayout) {
    Codec codec = make_codec(BK_SQLCODEC_GCM, "segredo", 4096, 96);
    ASSERT_TRUE(codec);
    const BK_SQLCODEC_CHAVE* key = BK_SqlCodecChave(codec.get(), BK_SQLCODEC_SLOT_A);
    const auto plain = plain_page(1, 4096, 96);
    const auto out = encipher(codec.get(), plain, 1);
    ASSERT_EQ(out.size(), 4096u);
    EXPECT_EQ(out[16], plain[16]);
    EXPECT_EQ(out[20], 96);

    // IV area of R - 16 = 80 bytes as additional data, P - R bytes of cipher text, tag at P - 16.
    mbedtls_cipher_context_t gcm;
    mbedtls_cipher_init(&gcm);
    ASSERT_EQ(mbedtls_cipher_setup(&gcm, mbedtls_cipher_info_from_type(MBEDTLS_CIPHER_AES_256_GCM)),
              0);
    ASSERT_EQ(mbedtls_cipher_setkey(&gcm, key->cifra, 256, MBEDTLS_DECRYPT), 0);
    std::vector<uint8_t> clear(4000);
    size_t written = 0;
    // The first 16 bytes are the nonce, and the whole 80-byte area, nonce included, is the
    // additional data. Then come 4000 cipher bytes and a 16-byte tag: 80 + 4000 + 16 = 4096.
    EXPECT_EQ(mbedtls_cipher_auth_decrypt_ext(&gcm, out.data(), 16, out.data(), 80, out.data() + 80,
                                              4000 + 16, clear.data(), clear.size(), &written, 16),
              0);
    mbedtls_cipher_free(&gcm);
    EXPECT_TRUE(std::equal(clear.begin(), clear.end(), plain.begin()));

    auto round_trip = out;
    ASSERT_EQ(BK_SqlCodecDecifraPagina(codec.get(), round_trip.data(), 1), 0);
    EXPECT_EQ(round_trip, plain);
}

// One changed byte anywhere (IV area, cipher text, tag) fails the page, and nothing of it is
// left to be taken for data.
TEST(PageCodec, TamperedByteFailsThePageAndHandsNothingOn) {
    struct Case {
        int32_t cipher;
        int32_t expected;
    };
    const Case ciphers[] = {
        {BK_SQLCODEC_CBC, BK_SQLCODEC_ETAG},
        {BK_SQLCODEC_GCM, MBEDTLS_ERR_CIPHER_AUTH_FAILED},
    };
    // For CBC, offsets 0, 17 and 47 fall in the 48-byte IV area, 48, 2000 and 4047 in the cipher
    // text, and 4048 and 4095 in the tag, at each region's edges. For GCM, 0 through 47 fall in
    // its 80-byte area and 4095 in its tag.
    const size_t positions[] = {0, 17, 47, 48, 2000, 4047, 4048, 4095};
    for (const auto& c : ciphers) {
        Codec codec = make_codec(c.cipher, "segredo", 4096, 96);
        ASSERT_TRUE(codec);
        const auto plain = plain_page(3, 4096, 96);
        const auto out = encipher(codec.get(), plain, 3);
        for (size_t position : positions) {
            SCOPED_TRACE(testing::Message() << "cipher " << c.cipher << " byte " << position);
            zvtest::TraceCapture capture;
            auto damaged = out;
            // Flips the lowest bit of one byte.
            damaged[position] ^= 0x01;
            EXPECT_EQ(BK_SqlCodecDecifraPagina(codec.get(), damaged.data(), 3), c.expected);
            // On failure the whole buffer is zeroed.
            EXPECT_TRUE(testhex::AllZero(damaged.data(), damaged.size()));
            ASSERT_FALSE(capture.records.empty());
            EXPECT_EQ(capture.records.back().context, "zvpr/sqlcodec");
            // The trace message carries the returned error code.
            EXPECT_EQ(capture.records.back().message,
                      "encryption error: " + std::to_string(c.expected));
        }
    }
}

TEST(PageCodec, SamePageTwiceGetsDifferentIvAreas) {
    Codec codec = make_codec(BK_SQLCODEC_CBC, "segredo", 4096, 96);
    ASSERT_TRUE(codec);
    const auto plain = plain_page(5, 4096, 96);
    const auto first = encipher(codec.get(), plain, 5);
    const auto second = encipher(codec.get(), plain, 5);
    // Same plain page and key, yet both the 48-byte IV area and the cipher text differ.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 48, second.begin()));
    EXPECT_FALSE(std::equal(first.begin() + 48, first.begin() + 4048, second.begin() + 48));
    // Copies, so each decipherment starts from its own enciphered page.
    for (auto page : {first, second}) {
        ASSERT_EQ(BK_SqlCodecDecifraPagina(codec.get(), page.data(), 5), 0);
        EXPECT_EQ(page, plain);
    }
}

TEST(PageCodec, SlotWithoutKeyPassesPagesUnchanged) {
    Codec codec = make_codec(BK_SQLCODEC_CBC, nullptr, 4096, 96);
    ASSERT_TRUE(codec);
    const auto plain = plain_page(2, 4096, 96);
    const uint8_t* out = nullptr;
    ASSERT_EQ(BK_SqlCodecCifraPagina(codec.get(), plain.data(), 2, BK_SQLCODEC_SLOT_A, &out), 0);
    // With no key the output is the input pointer itself.
    EXPECT_EQ(out, plain.data());
    auto page = plain;
    EXPECT_EQ(BK_SqlCodecDecifraPagina(codec.get(), page.data(), 2), 0);
    EXPECT_EQ(page, plain);
}

TEST(PageCodec, LastErrorFailsEveryPageOperationUntilAGeometryWorks) {
    Codec codec = make_codec(BK_SQLCODEC_CBC, "segredo", 4096, 96);
    ASSERT_TRUE(codec);
    const auto plain = plain_page(2, 4096, 96);
    auto enciphered = encipher(codec.get(), plain, 2);
    // A reserve of 0 is below the minimum and becomes the last error.
    EXPECT_EQ(BK_SqlCodecTamanho(codec.get(), 4096, 0), BK_SQLCODEC_ERESERVA);
    const uint8_t* out = nullptr;
    EXPECT_EQ(BK_SqlCodecCifraPagina(codec.get(), plain.data(), 2, BK_SQLCODEC_SLOT_A, &out),
              BK_SQLCODEC_ERESERVA);
    // out stays null on the refused call.
    EXPECT_EQ(out, nullptr);
    auto page = enciphered;
    EXPECT_EQ(BK_SqlCodecDecifraPagina(codec.get(), page.data(), 2), BK_SQLCODEC_ERESERVA);
    // A valid geometry clears the error, and a page enciphered before it still deciphers.
    ASSERT_EQ(BK_SqlCodecTamanho(codec.get(), 4096, 96), 0);
    EXPECT_EQ(BK_SqlCodecDecifraPagina(codec.get(), enciphered.data(), 2), 0);
    EXPECT_EQ(enciphered, plain);
}

TEST(PageCodec, KeyedPageBeforeAnyGeometryHasNoBuffer) {
    BK_SQLCODEC* raw = nullptr;
    ASSERT_EQ(BK_SqlCodecCria(&raw, BK_SQLCODEC_CBC), 0);
    Codec codec(raw);
    // A key in slot A but no geometry yet, so there is no output buffer.
    ASSERT_EQ(BK_SqlCodecDerivaChave("k", 1, BK_SqlCodecChave(raw, BK_SQLCODEC_SLOT_A)), 0);
    std::vector<uint8_t> page(4096);
    const uint8_t* out = nullptr;
    EXPECT_EQ(BK_SqlCodecCifraPagina(raw, page.data(), 2, BK_SQLCODEC_SLOT_A, &out),
              BK_SQLCODEC_ESEMBUFFER);
}

// The pager's callback: 0, 2 and 3 decipher with slot B; 6 enciphers with slot A and 7 with
// slot B; other operations leave the data alone; a failure gives NULL.
TEST(PageCodec, PagerCallbackOperations) {
    Codec codec = make_codec(BK_SQLCODEC_CBC, "velha", 4096, 96);
    ASSERT_TRUE(codec);
    // Both slots hold the "velha" key from make_codec; only slot A is rederived from "nova".
    ASSERT_EQ(BK_SqlCodecDerivaChave("nova", 4, BK_SqlCodecChave(codec.get(), BK_SQLCODEC_SLOT_A)),
              0);
    const auto plain = plain_page(4, 4096, 96);

    auto for_journal = plain;
    // The journal operation enciphers with slot B's old key.
    auto* out = static_cast<uint8_t*>(
        BK_SqlCodecPagina(codec.get(), for_journal.data(), 4, BK_SQLCODEC_OP_JOURNAL));
    ASSERT_NE(out, nullptr);
    const std::vector<uint8_t> under_old_key(out, out + 4096);  // the buffer is the codec's
    for (int32_t read : {BK_SQLCODEC_OP_LE, BK_SQLCODEC_OP_LE_JOURNAL, BK_SQLCODEC_OP_LE_WAL}) {
        auto page = under_old_key;
        // Reads decipher in place and return the pointer they were given.
        EXPECT_EQ(BK_SqlCodecPagina(codec.get(), page.data(), 4, read), page.data()) << read;
        EXPECT_EQ(page, plain) << read;
    }

    auto for_database = plain;
    out = static_cast<uint8_t*>(
        BK_SqlCodecPagina(codec.get(), for_database.data(), 4, BK_SQLCODEC_OP_GRAVA));
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> under_new_key(out, out + 4096);
    EXPECT_EQ(BK_SqlCodecPagina(codec.get(), under_new_key.data(), 4, BK_SQLCODEC_OP_LE), nullptr);

    // Operations 1, 4, 5 and 8 hand the page back untouched.
    for (int32_t other : {1, 4, 5, 8}) {
        auto page = plain;
        EXPECT_EQ(BK_SqlCodecPagina(codec.get(), page.data(), 4, other), page.data()) << other;
        EXPECT_EQ(page, plain) << other;
    }
}

TEST(PageCodec, NoCodecWhenTheEntropyCannotSeedTheGenerator) {
    EntropySeam seam(failing_entropy, nullptr);
    // Starts non-null, so the check below shows BK_SqlCodecCria sets the output to null on
    // failure.
    BK_SQLCODEC* codec = reinterpret_cast<BK_SQLCODEC*>(&seam);
    EXPECT_EQ(BK_SqlCodecCria(&codec, BK_SQLCODEC_CBC), MBEDTLS_ERR_HMAC_DRBG_ENTROPY_SOURCE_FAILED);
    EXPECT_EQ(codec, nullptr);
}

TEST(PageCodec, UnknownCipherIsRefused) {
    BK_SQLCODEC* codec = nullptr;
    // 2 is not a cipher the codec knows; the output stays null.
    EXPECT_EQ(BK_SqlCodecCria(&codec, 2), ZV_EINVAL);
    EXPECT_EQ(codec, nullptr);
}

}  // namespace
