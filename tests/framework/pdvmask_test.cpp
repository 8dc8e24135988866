/*
 * Checks the PDV masking. A 54-byte key block from provisioning opens into 32 bytes of material,
 * and that material with the environment variable's value derives a 256-byte state. Masking XORs a
 * message with a keystream built from that state, and unmasking with the same stream restores it.
 * The helpers rebuild the state and the stream on their own, so the library's output is compared
 * byte for byte. Until arming succeeds, masking zeroes the buffer instead of passing it through.
 */
#include "framework/pdvmask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/provisioning.h"
#include "runtime/cipher.h"
#include "runtime/errors.h"
#include "runtime/md5.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using zvtest::ProductRoot;
using zvtest::put_file;
using zvtest::ScopedEnv;

using Bytes = std::vector<uint8_t>;

constexpr const char* kValue = "chave-do-pdv-20-char";  // 20 characters

// Reads the 54-byte block from provisioning section pdv-mask, key key-block; if that fails the
// test is marked failed but the block is still returned.
Bytes default_block() {
    Bytes block(54);
    EXPECT_EQ(ZV_ProvisionGetBytes("pdv-mask", "key-block", block.data(), block.size()), ZV_OK);
    return block;
}

// Rebuilds the reference state as the library does: open the block into material, then derive the
// state from the value and that material.
Bytes state_of(const std::string& value) {
    uint8_t material[32];
    const Bytes block = default_block();
    EXPECT_EQ(BK_CemAbreBloco(block.data(), 54, material), BK_CEM_OK);
    Bytes state(256);
    BK_CemDerivaEstado(value.data(), static_cast<uint32_t>(value.size()), material, state.data());
    return state;
}

// The keystream for length bytes, built from single AES-256 block encryptions: block j is the
// encryption of block j - 1, block 0 that of the IV; the tail is the state's first bytes.
Bytes keystream(const Bytes& state, size_t length) {
    Bytes stream(length);
    uint8_t block[16];
    // The chain starts from the state's first 16 bytes. The AES key is the state's first 32 bytes,
    // and each encryption runs in place on block.
    std::memcpy(block, state.data(), 16);
    size_t at = 0;
    for (; at + 16 <= length; at += 16) {
        ZV_AesCrypt(0, ZV_AES_ECB, block, 16, state.data(), 32, nullptr, block);
        std::memcpy(stream.data() + at, block, 16);
    }
    // For length 20 the loop leaves at = 16, and this copies state[0..4) into stream[16..20).
    for (size_t i = 0; at + i < length; ++i) stream[at + i] = state[i];
    return stream;
}

Bytes masked(Bytes message) {
    BK_CemMascara(message.data(), static_cast<int32_t>(message.size()));
    return message;
}

// The switch's masking: it makes the PDV key file it finds missing.
class PdvMask : public ::testing::Test {
  protected:
    // Resetting on both sides keeps one test's armed key out of the next.
    void SetUp() override { BK_CemTestReset(); }
    void TearDown() override { BK_CemTestReset(); }

    zvtest::SwitchRole papel_;
    ProductRoot root_;
    // Twenty characters is the shortest value that arms, per the arming test below.
    ScopedEnv env_{BK_CEM_VARIABLE, kValue};
};

TEST_F(PdvMask, MaskingTwiceRestoresEveryLength) {
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    const Bytes state = state_of(kValue);
    // The lengths cover empty, under one block, exactly one block, one past it, two blocks, and
    // 100 = 6*16 + 4, which ends with a 4-byte tail.
    for (size_t length : {0, 1, 15, 16, 17, 32, 100}) {
        SCOPED_TRACE(length);
        Bytes message(length);
        for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>('A' + i % 26);
        Bytes expected = message;
        const Bytes stream = keystream(state, length);
        for (size_t i = 0; i < length; ++i) expected[i] ^= stream[i];
        Bytes buffer = masked(message);
        EXPECT_EQ(buffer, expected);
        BK_CemDesmascara(buffer.data(), static_cast<int32_t>(length));
        EXPECT_EQ(buffer, message);
    }
}

TEST_F(PdvMask, TheTailIsXoredWithTheFirstStateBytesAndEveryCallRestarts) {
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    const Bytes state = state_of(kValue);
    // Masking zeros returns the keystream itself.
    const Bytes first = masked(Bytes(20, 0));
    EXPECT_EQ(Bytes(first.begin() + 16, first.end()), Bytes(state.begin(), state.begin() + 4));
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 16), keystream(state, 16));
    // A second identical call gives the same bytes, so the stream restarts at each call rather
    // than continuing.
    EXPECT_EQ(masked(Bytes(20, 0)), first);
}

TEST_F(PdvMask, TheKeyStateIsDerivedFromTheValueAndTheBlocksMaterial) {
    uint8_t material[32];
    const Bytes block = default_block();
    ASSERT_EQ(BK_CemAbreBloco(block.data(), 54, material), BK_CEM_OK);
    const Bytes state = state_of(kValue);
    std::string seed = std::string(kValue) + std::string(reinterpret_cast<char*>(material), 32);
    uint8_t digest[16];
    ZV_Md5(digest, seed.data(), static_cast<uint32_t>(seed.size()));
    // State block 0 is the MD5 of the value followed by the 32 bytes of material.
    EXPECT_EQ(Bytes(state.begin(), state.begin() + 16), Bytes(digest, digest + 16));
    // Block k is the MD5 of all k blocks before it; k = 1, 2 and 15 check the second, the third
    // and the last of the sixteen.
    for (uint32_t k : {1u, 2u, 15u}) {
        ZV_Md5(digest, state.data(), 16 * k);
        EXPECT_EQ(Bytes(state.begin() + 16 * k, state.begin() + 16 * k + 16),
                  Bytes(digest, digest + 16));
    }
}

TEST_F(PdvMask, ArmingNeedsTheVariableAndAValidBlock) {
    struct Case {
        std::optional<std::string> value;
        int32_t result;
    } cases[] = {
        {std::nullopt, BK_CEM_NO_VARIABLE},
        {std::string(19, 'x'), BK_CEM_SHORT_VALUE},
        {std::string(20, 'x'), BK_CEM_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // Clears the previous case's arming before the variable changes.
        BK_CemTestReset();
        env_.set(c.value);
        EXPECT_EQ(BK_CemInicializa(), c.result);
        const Bytes message(30, 'Z');
        const Bytes out = masked(message);
        // A failed arming leaves masking to zero all 30 bytes.
        if (c.result == BK_CEM_OK)
            EXPECT_NE(out, message);
        else
            EXPECT_EQ(out, Bytes(30, 0));
    }
}

TEST_F(PdvMask, ABlockThatFailsItsChecksDoesNotArm) {
    const Bytes good = default_block();
    uint8_t material[32];
    // Each case flips one bit at an offset spread over the 54 bytes, and the block's checks must
    // catch every one.
    struct Case {
        size_t at;
        uint8_t flip;
    } cases[] = {{0, 0x01},  {1, 0x80},  {2, 0x01},  {4, 0x10},  {35, 0x01},
                 {36, 0x01}, {43, 0x80}, {44, 0x01}, {51, 0x01}, {53, 0x80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        Bytes block = good;
        block[c.at] ^= c.flip;
        EXPECT_EQ(BK_CemAbreBloco(block.data(), 54, material), BK_CEM_BAD_BLOCK);
    }
    // A block one byte short is refused as well.
    EXPECT_EQ(BK_CemAbreBloco(good.data(), 53, material), BK_CEM_BAD_BLOCK);

    Bytes broken = good;
    broken[10] ^= 1;
    std::string hex;
    for (uint8_t b : broken) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    // The broken block goes into provisioning as uppercase hex, the path default_block reads, so
    // BK_CemInicializa meets it there.
    put_file(root_.provisioning(), "[pdv-mask]\nkey-block=" + hex + "\n");
    ASSERT_EQ(ZV_ProvisionLoad(root_.provisioning().c_str()), ZV_OK);
    EXPECT_EQ(BK_CemInicializa(), BK_CEM_BAD_BLOCK);
    EXPECT_EQ(masked(Bytes(30, 'Z')), Bytes(30, 0));
    Bytes direct(30, 'Z');
    // Applying the stream directly while unarmed reports NOT_ARMED and still zeroes the buffer.
    EXPECT_EQ(BK_CemAplicaFluxo(30, direct.data()), BK_CEM_NOT_ARMED);
    EXPECT_EQ(direct, Bytes(30, 0));
}

TEST_F(PdvMask, AStateThatBeginsWithZeroStillMasks) {
    std::string value;
    // Tries up to 100000 values for one whose state begins with a zero byte. Each candidate has 21
    // characters, which is enough to arm.
    for (int i = 0; i < 100000; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "valor-com-zero-%06d", i);
        if (state_of(text)[0] == 0) {
            value = text;
            break;
        }
    }
    ASSERT_FALSE(value.empty());
    env_.set(value);
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    const Bytes state = state_of(value);
    const Bytes message(40, 'M');
    Bytes expected = message;
    const Bytes stream = keystream(state, 40);
    for (size_t i = 0; i < 40; ++i) expected[i] ^= stream[i];
    Bytes buffer = masked(message);
    EXPECT_EQ(buffer, expected);
    BK_CemDesmascara(buffer.data(), 40);
    EXPECT_EQ(buffer, message);
}

TEST_F(PdvMask, TheFilterArmsOnFirstUseAndInstallsItself) {
    const Bytes message(17, 'q');
    EXPECT_EQ(masked(message), Bytes(17, 0));  // nothing installed yet
    Bytes buffer = message;
    // The filter arms on its first call and then masks. Masking afterwards gives the same bytes,
    // so the key stays armed for later calls.
    EXPECT_EQ(BK_CemFiltro(buffer.data(), 17), BK_CEM_OK);
    const Bytes once = buffer;
    EXPECT_NE(once, message);
    EXPECT_EQ(masked(message), once);

    env_.set(std::nullopt);
    BK_CemTestReset();
    buffer = message;
    // With no variable, the filter returns the arming error and zeroes the buffer.
    EXPECT_EQ(BK_CemFiltro(buffer.data(), 17), BK_CEM_NO_VARIABLE);
    EXPECT_EQ(buffer, Bytes(17, 0));
}

TEST_F(PdvMask, ThreadsMaskAtOnce) {
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    const Bytes message(64, 'p');
    const Bytes expected = masked(message);
    std::vector<std::thread> threads;
    // Each thread has its own counter, so no element is written by two threads.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                if (masked(message) != expected) ++wrong[static_cast<size_t>(t)];
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The installation of the filter held between its two slots (the seam): a second caller arming
// meanwhile (the spool's thread and the PDV queue both arm at the start) is told the key is
// ready only once both slots hold the filter, so a message it unmasks then comes out whole,
// never as the zeros of an empty slot. The held installation waits for the second caller's
// outcome, bounded: the second caller, rightly held, cannot give one until it is let go.
struct Installation {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool second_done = false;
};
Installation* g_installation = nullptr;

// Runs on the installer's thread between the two slots. It reports that it is held, then waits at
// most two seconds for the second caller, so a caller blocked until installation ends is still let
// go.
void hold_between_slots() {
    Installation& i = *g_installation;
    std::unique_lock<std::mutex> lock(i.lock);
    i.held = true;
    i.changed.notify_all();
    i.changed.wait_for(lock, std::chrono::seconds(2), [&i] { return i.second_done; });
}

TEST_F(PdvMask, NoCallerIsToldTheKeyIsReadyBeforeBothSlotsAre) {
    Installation installation;
    g_installation = &installation;
    // Installs the hook run between the two slots.
    BK_CemTestEntreSlots(hold_between_slots);
    const Bytes message(40, 'D');
    Bytes expected_masked = message;
    const Bytes stream = keystream(state_of(kValue), message.size());
    for (size_t i = 0; i < message.size(); ++i) expected_masked[i] ^= stream[i];

    int32_t first = -100;
    std::thread installer([&first] { first = BK_CemInicializa(); });
    {
        std::unique_lock<std::mutex> lock(installation.lock);
        // The second caller starts only once the installer sits between the slots.
        installation.changed.wait(lock, [&] { return installation.held; });
    }
    int32_t second = -100;
    Bytes unmasked = expected_masked;
    std::thread other([&] {
        second = BK_CemInicializa();
        // Only a caller told the key is ready unmasks; a half-installed key would turn the message
        // into zeros.
        if (second == BK_CEM_OK)
            BK_CemDesmascara(unmasked.data(), static_cast<int32_t>(unmasked.size()));
        std::lock_guard<std::mutex> lock(installation.lock);
        installation.second_done = true;
        installation.changed.notify_all();
    });
    other.join();
    installer.join();
    // Clears the hook before the local installation it reaches through g_installation goes out of
    // scope.
    BK_CemTestEntreSlots(nullptr);
    g_installation = nullptr;
    EXPECT_EQ(first, BK_CEM_OK);
    EXPECT_EQ(second, BK_CEM_OK);
    EXPECT_EQ(unmasked, message) << "unmasked through an empty slot";
    // Masking afterwards still matches the reference, so the second arming kept the same key.
    EXPECT_EQ(masked(message), expected_masked);
}

}  // namespace
