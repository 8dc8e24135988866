/*
 * Tests the data-protection routines against files under a temporary product root.
 * `ZVCripDadosInicializa` loads or first creates a module's two 16-byte key files in etc.
 * `ZVCripDadosCifraCampo` and `ZVCripDadosDecifraCampo` then use the loaded keys to cipher a field
 * in place or into another buffer. The tests rebuild the expected ciphertext by hand: they unwrap
 * the keys with a key-encryption key taken from provisioned texts and derive the IV with MD5.
 * Faults are injected by swapping entries of the `ZV_FileSyscalls` table, and each swapped entry
 * is restored before anything is checked.
 */
#include "framework/dataprotect.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/provisioning.h"
#include "runtime/byteorder.h"
#include "runtime/cipher.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/md5.h"
#include "support/child_process.h"
#include "support/product_root.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::file_bytes;
using zvtest::names_in;
using zvtest::ProductRoot;
using zvtest::put_file;
using zvtest::run_in_child;

using Bytes = std::vector<uint8_t>;

// Upper case on purpose: the hand-built IV below uses "empresa1" and still matches, so the company
// text is folded to lower case.
constexpr const char* kCompany = "EMPRESA1";
constexpr const char* kNsuDate = "12345601";

// Loads the keys of module from root, dropping whatever another test loaded for it.
int32_t load(const ProductRoot& root, uint32_t module) {
    // Module 1000 loads nothing (see `AModuleAbove999...`), so the second call must really read or
    // create module's files.
    ZVCripDadosInicializa(root.path().c_str(), 1000);
    return ZVCripDadosInicializa(root.path().c_str(), module);
}

Bytes cipher(const Bytes& plain, uint32_t module, const char* first = kCompany,
             const char* second = kNsuDate, uint8_t tag = 'R') {
    // The ciphertext has the plaintext's length; no padding is added for any length.
    Bytes out(plain.size());
    EXPECT_EQ(ZVCripDadosCifraCampo(out.data(), plain.data(), static_cast<uint32_t>(plain.size()),
                                    first, second, module, tag),
              0);
    return out;
}

Bytes pattern(size_t length, uint8_t seed = 1) {
    Bytes bytes(length);
    // Distinct, non-repeating bytes: seed 1 gives 1, 38, 75, 112, and so on, wrapping modulo 256.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 37 * i);
    return bytes;
}

std::string key_file(const ProductRoot& root, int which, uint32_t module) {
    char name[32];
    // `%03u` pads the module to three digits, e.g. which 1 and module 7 give "etc/K1.007.bin";
    // module 265 gives "K1.265.bin".
    std::snprintf(name, sizeof name, "etc/K%d.%03u.bin", which, module);
    return root / name;
}

// The key-encryption key of K1, from the provisioned texts.
Bytes key_encryption_key() {
    ZV_MD5_CTX md5;
    ZV_Md5Init(&md5);
    // text2 is hashed twice, and the texts are joined with no separator, since only `strlen` bytes
    // of each go in.
    for (const char* key : {"text1", "text2", "text3", "text2", "text4"}) {
        char text[64];
        EXPECT_EQ(ZV_ProvisionGetText("data-protection", key, text, sizeof text), ZV_OK);
        ZV_Md5Update(&md5, text, static_cast<uint32_t>(std::strlen(text)));
    }
    Bytes kek(16);
    ZV_Md5Final(kek.data(), &md5);
    return kek;
}

// A single 16-byte block; the tests pass direction 1 to recover a key from its file.
Bytes aes_ecb(int direction, const Bytes& block, const Bytes& key) {
    Bytes out(16);
    ZV_AesCrypt(direction, ZV_AES_ECB, block.data(), 16, key.data(), 16, nullptr, out.data());
    return out;
}

Bytes bytes_of(const std::string& path) {
    const std::string text = file_bytes(path);
    return Bytes(text.begin(), text.end());
}

std::string as_text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(DataProtection, FirstProcessCreatesTheKeysAndASecondDeciphersWithThem) {
    ProductRoot root;
    const Bytes plain = pattern(45);
    const std::string sealed_path = root / "sealed.bin";
    // Each step runs in its own child, so the second child cannot reuse keys held in memory and
    // must read them back from the files the first one wrote.
    ASSERT_EQ(run_in_child([&] {
                  if (ZVCripDadosInicializa(root.path().c_str(), 265) != 0) return 1;
                  Bytes out(plain.size());
                  if (ZVCripDadosCifraCampo(out.data(), plain.data(), 45, kCompany, kNsuDate, 265,
                                            'R') != 0)
                      return 2;
                  put_file(sealed_path, as_text(out));
                  return 0;
              }),
              0);
    EXPECT_EQ(file_bytes(key_file(root, 1, 265)).size(), 16u);
    EXPECT_EQ(file_bytes(key_file(root, 2, 265)).size(), 16u);
    // Creation leaves nothing but the two key files beside the provisioning file.
    EXPECT_EQ(names_in(root.etc()),
              (std::set<std::string>{"K1.265.bin", "K2.265.bin", "provisioning.ini"}));

    const std::string sealed = file_bytes(sealed_path);
    ASSERT_EQ(sealed.size(), plain.size());
    EXPECT_NE(sealed, as_text(plain));
    EXPECT_EQ(run_in_child([&] {
                  if (ZVCripDadosInicializa(root.path().c_str(), 265) != 0) return 1;
                  std::string back = sealed;
                  if (ZVCripDadosDecifraCampo(back.data(), back.data(), 45, kCompany, kNsuDate, 265,
                                              'R') != 0)
                      return 2;
                  return back == as_text(plain) ? 0 : 3;
              }),
              0);
}

TEST(DataProtection, CreatedKeyFilesHoldTheKeysUnderTheirKeyEncryptionKeys) {
    ProductRoot root;
    ASSERT_EQ(load(root, 7), 0);
    // The key files form a chain: K1's file is K1 under the key-encryption key, and K2's file is
    // the data key under K1.
    const Bytes k1 = aes_ecb(1, bytes_of(key_file(root, 1, 7)), key_encryption_key());
    const Bytes data_key = aes_ecb(1, bytes_of(key_file(root, 2, 7)), k1);

    // The cipher is AES-128 OFB under the data key with the IV of the texts, module and tag.
    const Bytes plain = pattern(16);
    // 21 bytes: 8 of company, 8 of NSU date, the module as a little-endian 32-bit word, and the
    // tag.
    uint8_t iv_input[21];
    std::memcpy(iv_input, "empresa1", 8);
    std::memcpy(iv_input + 8, kNsuDate, 8);
    ZV_PutLe32(iv_input + 16, 7);
    iv_input[20] = 'R';
    uint8_t iv[16];
    ZV_Md5(iv, iv_input, sizeof iv_input);
    Bytes expected(16);
    ZV_AesCrypt(0, ZV_AES_OFB, plain.data(), 16, data_key.data(), 16, iv, expected.data());
    EXPECT_EQ(cipher(plain, 7), expected);
}

TEST(DataProtection, EveryLengthRoundTripsAndTheTailIsRunAgainFromTheIv) {
    ProductRoot root;
    ASSERT_EQ(load(root, 12), 0);
    // The keystream's first two blocks, from enciphering zeros.
    const Bytes stream = cipher(Bytes(32, 0), 12);
    for (size_t length = 0; length <= 33; ++length) {
        SCOPED_TRACE(length);
        const Bytes plain = pattern(length, static_cast<uint8_t>(length));
        const Bytes sealed = cipher(plain, 12);
        Bytes expected = plain;
        // Up to 16 bytes are plain OFB; above that, only whole blocks are. For 20 bytes, bytes
        // 0..15 get stream[0..15].
        for (size_t i = 0; i < (length > 16 ? length & ~size_t{15} : length); ++i)
            expected[i] ^= stream[i];
        // The tail block is XORed again with the first keystream block, over the last 16 bytes.
        // For 20 bytes, bytes 4..19 get stream[0..15], so bytes 4..15 are XORed twice.
        if (length > 16 && length % 16 != 0)
            for (size_t i = 0; i < 16; ++i) expected[length - 16 + i] ^= stream[i];
        EXPECT_EQ(sealed, expected);
        Bytes back = sealed;
        // The same pointer for input and output deciphers in place.
        ASSERT_EQ(ZVCripDadosDecifraCampo(back.data(), back.data(), static_cast<uint32_t>(length),
                                          kCompany, kNsuDate, 12, 'R'),
                  0);
        EXPECT_EQ(back, plain);
    }
    // For 33 bytes only the last 16 differ from plain OFB.
    const Bytes plain = pattern(33);
    Bytes ofb = plain;
    for (size_t i = 0; i < 32; ++i) ofb[i] ^= stream[i];
    const Bytes sealed = cipher(plain, 12);
    EXPECT_TRUE(std::equal(sealed.begin(), sealed.begin() + 17, ofb.begin()));
    EXPECT_FALSE(std::equal(sealed.begin() + 17, sealed.end(), ofb.begin() + 17));
}

TEST(DataProtection, IvIgnoresLetterCaseAndModuleBitsAboveTheLowEight) {
    ProductRoot root;
    // Modules 9 and 265 share the IV; give them the same keys to see it.
    ASSERT_EQ(load(root, 9), 0);
    // 265 is 0x109, whose low eight bits are 9. With the keys copied, only the IV could tell the
    // two modules apart.
    put_file(key_file(root, 1, 265), file_bytes(key_file(root, 1, 9)));
    put_file(key_file(root, 2, 265), file_bytes(key_file(root, 2, 9)));
    const Bytes plain = pattern(20);
    const Bytes lower = cipher(plain, 9, "empresa1", "abcdefgh");
    EXPECT_EQ(cipher(plain, 9, "EMPRESA1", "ABCDEFGH"), lower);
    EXPECT_NE(cipher(plain, 9, "empresa2", "abcdefgh"), lower);
    EXPECT_NE(cipher(plain, 9, "empresa1", "abcdefgh", 'S'), lower);
    ASSERT_EQ(ZVCripDadosInicializa(nullptr, 265), 0);
    EXPECT_EQ(cipher(plain, 265, "empresa1", "abcdefgh"), lower);
}

TEST(DataProtection, AModuleAbove999LoadsNothingAndCannotCipher) {
    ProductRoot root;
    // A start for such a module reports success yet creates no files.
    EXPECT_EQ(ZVCripDadosInicializa(root.path().c_str(), 1000), 0);
    EXPECT_EQ(names_in(root.etc()), std::set<std::string>{"provisioning.ini"});
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Ciphering an unloaded module returns 1 and leaves the buffer untouched.
    EXPECT_EQ(ZVCripDadosCifraCampo(buffer, buffer, 8, kCompany, kNsuDate, 1000, 'R'), 1);
    EXPECT_EQ(buffer[0], 1);
}

TEST(DataProtection, ADamagedOrHalfKeyPairFailsAndIsLeftAsItWas) {
    struct Case {
        const char* name;
        int file;    // 1 or 2
        int length;  // bytes kept, or -1 to remove the file
    } cases[] = {
        {"K1 of 10 bytes", 1, 10}, {"K2 of 15 bytes", 2, 15}, {"empty K1", 1, 0},
        {"K1 missing", 1, -1},     {"K2 missing", 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductRoot root;
        // A fresh root for each case, so every case starts from a sound, newly created key pair.
        ASSERT_EQ(load(root, 31), 0);
        const std::string damaged = key_file(root, c.file, 31);
        if (c.length < 0)
            std::remove(damaged.c_str());
        else
            put_file(damaged, file_bytes(damaged).substr(0, static_cast<size_t>(c.length)));
        const std::string k1 = file_bytes(key_file(root, 1, 31));
        const std::string k2 = file_bytes(key_file(root, 2, 31));
        const auto names = names_in(root.etc());

        zvtest::TraceCapture capture;
        // The start fails rather than creating a new pair, and its last trace tells the operator
        // to restore the files.
        EXPECT_EQ(load(root, 31), 1);
        ASSERT_FALSE(capture.records.empty());
        EXPECT_NE(capture.records.back().message.find("restore the key files"), std::string::npos);
        uint8_t buffer[4] = {9, 9, 9, 9};
        EXPECT_EQ(ZVCripDadosCifraCampo(buffer, buffer, 4, kCompany, kNsuDate, 31, 'R'), 1);
        EXPECT_EQ(buffer[0], 9);
        // Neither key file is rewritten and no file is added, so the surviving key is kept for
        // restoring.
        EXPECT_EQ(file_bytes(key_file(root, 1, 31)), k1);
        EXPECT_EQ(file_bytes(key_file(root, 2, 31)), k2);
        EXPECT_EQ(names_in(root.etc()), names);
    }
}

TEST(DataProtection, AnUnreadableKeyFileFailsTheStart) {
    ProductRoot root;
    ASSERT_EQ(load(root, 40), 0);
    const std::string k1 = file_bytes(key_file(root, 1, 40));
    // Dropping module 40's loaded keys makes the next start read the files through the patched
    // table.
    ZVCripDadosInicializa(root.path().c_str(), 1000);
    ZV_FILE_SYSCALLS* calls = ZV_FileSyscalls();
    calls->read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    const int32_t result = ZVCripDadosInicializa(root.path().c_str(), 40);
    // Restored before the checks, so that `file_bytes` and the reload below use the real read.
    calls->read = ZV_FileSyscallsDefault()->read;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(file_bytes(key_file(root, 1, 40)), k1);
    EXPECT_EQ(load(root, 40), 0);
}

// A global because the replacement `write` is a lambda without captures, stored as a plain
// function pointer.
int g_writes = 0;

TEST(DataProtection, AFailedK2WriteRemovesTheNewK1SoTheNextStartCreatesBoth) {
    ProductRoot root;
    ZVCripDadosInicializa(root.path().c_str(), 1000);
    ZV_FILE_SYSCALLS* calls = ZV_FileSyscalls();
    g_writes = 0;
    calls->write = [](int fd, const void* data, size_t size) -> ssize_t {
        // The first write is K1's file, so the second one to fail is K2's.
        if (++g_writes == 2) {
            errno = ENOSPC;
            return -1;
        }
        return ZV_FileSyscallsDefault()->write(fd, data, size);
    };
    const int32_t result = ZVCripDadosInicializa(root.path().c_str(), 50);
    calls->write = ZV_FileSyscallsDefault()->write;
    EXPECT_EQ(result, 1);
    // The K1 file already written is removed as well, leaving no half pair that a later start
    // would reject.
    EXPECT_EQ(names_in(root.etc()), std::set<std::string>{"provisioning.ini"});

    EXPECT_EQ(ZVCripDadosInicializa(root.path().c_str(), 50), 0);
    EXPECT_EQ(names_in(root.etc()),
              (std::set<std::string>{"K1.050.bin", "K2.050.bin", "provisioning.ini"}));
}

}  // namespace
