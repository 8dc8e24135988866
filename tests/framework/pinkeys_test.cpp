/*
 * Tests the PIN key module: setup through PreparaChavesSenha and InicializaChavesSenha, session
 * keys from PegaChaveSessao, PIN block translation through TraduzBlocoSenha, and the check letters
 * of ChecaLetrasChave. The helpers write a provisioning file whose AES-CBC sealed payload holds a
 * KEK, a PIN key sealed under that KEK and module 55's session key at fixed offsets. Expected
 * results are recomputed with ZV_DesEcb through des, where direction 0 enciphers, as the
 * triple-DES expectation shows. Every test resets module state before and after, so keys set up in
 * one test cannot leak into the next.
 */
#include "framework/pinkeys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/provisioning.h"
#include "runtime/cipher.h"
#include "runtime/errors.h"
#include "support/product_root.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::ProductRoot;
using zvtest::put_file;

using Block = std::array<uint8_t, 8>;

// The provisioning helper places kKek at payload offset 680, kPinKey sealed under kKek at 1264 and
// kSession55 at 456.
constexpr Block kKek = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
constexpr Block kPinKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr Block kSession55 = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
// Sentinel output; a result still equal to it shows the call wrote nothing.
constexpr Block kUntouched = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};

Block des(int direction, const Block& input, const Block& key) {
    Block out{};
    ZV_DesEcb(direction, input.data(), key.data(), out.data());
    return out;
}

// Two uppercase digits per byte, so three bytes give six characters; for example, byte 0x0A
// becomes "0A".
std::string hex(const uint8_t* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// Writes a provisioning file whose PIN key block holds the keys above; which_check (1 or 2)
// names the check value that matches the PIN key, 0 neither.
void provision_known_keys(const ProductRoot& root, int which_check) {
    uint8_t plain[2048];
    // The i * 7 + 3 pattern wraps modulo 256 and fills every byte the keys do not overwrite.
    for (size_t i = 0; i < sizeof plain; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    // The PIN key is stored sealed, so setup must unseal it with the KEK read from offset 680.
    const Block sealed_pin_key = des(0, kPinKey, kKek);
    std::memcpy(plain + 680, kKek.data(), 8);
    std::memcpy(plain + 1264, sealed_pin_key.data(), 8);
    std::memcpy(plain + 456, kSession55.data(), 8);
    uint8_t key[16], iv[16], sealed[2048];
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<uint8_t>(0xA0 + i);
        iv[i] = static_cast<uint8_t>(0x50 + 3 * i);
    }
    // 2048 sealed bytes make exactly the sixteen 128-byte lines written below.
    ZV_AesCrypt(0, ZV_AES_CBC, plain, sizeof plain, key, 16, iv, sealed);
    // The check value is the first three bytes of a zero block enciphered under the PIN key; the
    // slot that should not match gets "000000".
    const Block check = des(0, Block{}, kPinKey);
    const std::string good = hex(check.data(), 3);
    const std::string other = "000000";
    std::string text = "[pin-keys]\nunseal-key=" + hex(key, 16) + "\nunseal-iv=" + hex(iv, 16) +
                       "\ncheck-value1=" + (which_check == 1 ? good : other) +
                       "\ncheck-value2=" + (which_check == 2 ? good : other) + "\n";
    for (int line = 0; line < 16; ++line) {
        char name[32];
        // Names run block01 to block16.
        std::snprintf(name, sizeof name, "block%02d=", line + 1);
        text += name + hex(sealed + 128 * line, 128) + "\n";
    }
    put_file(root.provisioning(), text);
    // An ASSERT failing here returns only from this helper, and the calling test goes on.
    ASSERT_EQ(ZV_ProvisionLoad(root.provisioning().c_str()), ZV_OK);
}

// A working key record: K1 at bytes 16 to 23, K2 at 24 to 31.
std::vector<uint8_t> working_key(const Block& k1, const Block& k2) {
    // The 0xEE filler makes every byte outside K1 and K2 non-zero.
    std::vector<uint8_t> record(40, 0xEE);
    std::memcpy(record.data() + 16, k1.data(), 8);
    std::memcpy(record.data() + 24, k2.data(), 8);
    return record;
}

// Translates the clear PIN block, enciphered under the fixed session key of module 55, to the
// working key K1, K2.
int32_t translate(const Block& clear, const Block& k1, const Block& k2, Block& output) {
    // The temporary vector and block live until the full expression ends, so their data pointers
    // stay valid during the call.
    return TraduzBlocoSenha(working_key(k1, k2).data(), des(0, clear, kSession55).data(),
                            output.data());
}

class PinKeys : public ::testing::Test {
  protected:
    void SetUp() override { ChavesSenhaTestReset(); }
    void TearDown() override { ChavesSenhaTestReset(); }

    ProductRoot root_;
};

TEST_F(PinKeys, TheShippedKeysSetUpAndDrawEvenParitySessionKeys) {
    ASSERT_EQ(PreparaChavesSenha(265), CHAVES_SENHA_OK);
    uint8_t record[10];
    char text[17];
    ASSERT_EQ(PegaChaveSessao(record, text), CHAVES_SENHA_OK);
    // Each of the eight key bytes must have an even number of set bits.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(__builtin_popcount(record[i]) % 2, 0) << i;
    EXPECT_EQ(std::strlen(text), 16u);
    EXPECT_EQ(std::strspn(text, "0123456789ABCDEF"), 16u);
    // Bytes 8 and 9 of the record are check letters for the hex text, so ChecaLetrasChave must
    // report a match with 1.
    char check[2] = {static_cast<char>(record[8]), static_cast<char>(record[9])};
    EXPECT_EQ(ChecaLetrasChave(text, check), 1);

    // A new start draws a new key; module 55 always gets the block's fixed one.
    ASSERT_EQ(InicializaChavesSenha(265), 1);
    uint8_t again[10];
    ASSERT_EQ(PegaChaveSessao(again, nullptr), CHAVES_SENHA_OK);
    EXPECT_NE(std::memcmp(record, again, 8), 0);
    ASSERT_EQ(PreparaChavesSenha(55), CHAVES_SENHA_OK);
    ASSERT_EQ(PegaChaveSessao(record, nullptr), CHAVES_SENHA_OK);
    ASSERT_EQ(PreparaChavesSenha(55), CHAVES_SENHA_OK);
    ASSERT_EQ(PegaChaveSessao(again, nullptr), CHAVES_SENHA_OK);
    EXPECT_EQ(std::memcmp(record, again, 10), 0);
}

TEST_F(PinKeys, ATranslatedBlockIsTripleDesUnderTheWorkingKey) {
    provision_known_keys(root_, 1);
    ASSERT_EQ(PreparaChavesSenha(55), CHAVES_SENHA_OK);
    uint8_t record[10];
    char text[17];
    ASSERT_EQ(PegaChaveSessao(record, text), CHAVES_SENHA_OK);
    // For module 55 the record holds the clear fixed session key, while the text is that key
    // enciphered under the PIN key.
    EXPECT_EQ(std::memcmp(record, kSession55.data(), 8), 0);
    const Block sealed_session = des(0, kSession55, kPinKey);
    EXPECT_EQ(text, hex(sealed_session.data(), 8));

    const Block k1 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const Block k2 = {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
    struct Case {
        uint8_t first;
        int32_t result;
    } cases[] = {{0x03, -8}, {0x04, 0}, {0x06, 0}, {0x08, 0}, {0x09, -8}, {0x84, -8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Block clear = {c.first, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        Block output = kUntouched;
        EXPECT_EQ(translate(clear, k1, k2, output), c.result);
        if (c.result == 0)
            EXPECT_EQ(output, des(0, des(1, des(0, clear, k1), k2), k1));
        else
            EXPECT_EQ(output, kUntouched);
    }
    // With K1 equal to K2 it is single DES under K1.
    const Block clear = {0x05, 0x12, 0x34, 0x5F, 0xFF, 0xFF, 0xFF, 0xFF};
    Block output{};
    ASSERT_EQ(translate(clear, k1, k1, output), 0);
    EXPECT_EQ(output, des(0, clear, k1));
}

TEST_F(PinKeys, TheSecondCheckValueSetsUpWithItsOwnResult) {
    provision_known_keys(root_, 2);
    // A match on the second check value yields CHAVES_SENHA_OLD_KEY rather than OK, and
    // InicializaChavesSenha reports it as 0.
    EXPECT_EQ(PreparaChavesSenha(55), CHAVES_SENHA_OLD_KEY);
    EXPECT_EQ(InicializaChavesSenha(55), 0);
    const Block clear = {0x04, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Block output{};
    // Here the working key equals the KEK, so the expected output is single DES under kKek.
    EXPECT_EQ(translate(clear, kKek, kKek, output), 0);
    EXPECT_EQ(output, des(0, clear, kKek));
}

TEST_F(PinKeys, AFailedKeyCheckLeavesNoSessionKeyAndTranslationFails) {
    // A successful setup first shows that the reset, not an earlier failure, clears the session
    // key.
    ASSERT_EQ(PreparaChavesSenha(265), CHAVES_SENHA_OK);
    ChavesSenhaTestReset();
    provision_known_keys(root_, 0);
    zvtest::TraceCapture capture;
    EXPECT_EQ(PreparaChavesSenha(265), CHAVES_SENHA_KEY_CHECK);
    // The failed check must write exactly one trace record.
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_NE(capture.records[0].message.find("fails its check"), std::string::npos);
    EXPECT_EQ(PegaChaveSessao(nullptr, nullptr), CHAVES_SENHA_KEY_CHECK);
    const Block zero_key_block = des(0, {0x04, 0, 0, 0, 0, 0, 0, 0}, Block{});
    Block output;
    // 0x5A in every byte makes output equal kUntouched, so the final check proves nothing was
    // written.
    output.fill(0x5A);
    EXPECT_EQ(
        TraduzBlocoSenha(working_key(kKek, kPinKey).data(), zero_key_block.data(), output.data()),
        CHAVES_SENHA_KEY_CHECK);
    EXPECT_EQ(output, kUntouched);
}

TEST_F(PinKeys, ANotProvisionedBlockFailsTheSetUp) {
    put_file(root_.provisioning(), "[pin-keys]\nblock07=00\n");
    // A single short block line is rejected as a malformed message.
    ASSERT_EQ(ZV_ProvisionLoad(root_.provisioning().c_str()), ZV_EBADMSG);
    EXPECT_NE(AbreBlocoChaves(), ZV_OK);
    // With the key block unopened, setup reports a key-check failure.
    EXPECT_EQ(PreparaChavesSenha(265), CHAVES_SENHA_KEY_CHECK);
}

TEST_F(PinKeys, CheckLettersAreTwoSmallLettersFromAToP) {
    char check[2] = {'x', 'x'};
    // On a mismatch the call returns 0 and overwrites check with the computed letters, so the
    // repeated call matches and returns 1.
    EXPECT_EQ(ChecaLetrasChave("0123456789ABCDEF", check), 0);
    EXPECT_EQ(std::string(check, 2), "cm");
    EXPECT_EQ(ChecaLetrasChave("0123456789ABCDEF", check), 1);
    EXPECT_EQ(ChecaLetrasChave("0000000000000000", check), 0);
    EXPECT_EQ(std::string(check, 2), "aa");
    for (unsigned seed = 0; seed < 300; ++seed) {
        char text[17];
        // The multipliers spread 300 seeds over varied 16-digit hex strings to exercise the letter
        // range.
        std::snprintf(text, sizeof text, "%08X%08X", seed * 2654435761u, seed * 40503u + 7);
        ChecaLetrasChave(text, check);
        EXPECT_TRUE(check[0] >= 'a' && check[0] <= 'p' && check[1] >= 'a' && check[1] <= 'p')
            << text;
    }
}

}  // namespace
