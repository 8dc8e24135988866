/*
 * Tests the Keccak-based sponge generator. Init takes a width and a capacity in bits and sets rate
 * = width - capacity. Feed XORs input into the state and makes a duplex call (pad, then permute)
 * once a rate block is full. Fetch hands out state bytes and makes a duplex call first when none
 * are left. Modes change what happens to handed-out bytes: wipe zeroes them, and the forget
 * variants move the state on. The permutation itself is checked against published Keccak-f[800]
 * values and SHA3-256 digests on Keccak-f[1600].
 */
#include "runtime/spongeprg.h"

#include "support/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testhex::Bytes;
using testhex::Text;

const char kPersonalisation[] = "zv_criptorandom";  // 15 characters and the NUL: 16 bytes

// The 0xA5 fill checks that Init zeroes the state itself, which the known answers need; EXPECT is
// used because ASSERT cannot return a value.
ZV_SPONGEPRG Fresh(uint32_t width = 800, uint32_t capacity = 398) {
    ZV_SPONGEPRG prg;
    std::memset(&prg, 0xA5, sizeof prg);
    EXPECT_EQ(ZV_SpongePrgInit(&prg, width, capacity, 0), 0);
    return prg;
}

std::string Fetch(ZV_SPONGEPRG& prg, uint32_t length) {
    std::vector<uint8_t> out(length);
    EXPECT_EQ(ZV_SpongePrgFetch(&prg, out.data(), length), 0);
    return Text(out);
}

// Checks bytes from 'from' up to, but not including, 'to'.
bool StateIsZero(const ZV_SPONGEPRG& prg, uint32_t from, uint32_t to) {
    return testhex::AllZero(prg.state + from, to - from);
}

// Keccak-f[800] of the zero state, applied once and twice (the Keccak team's intermediate
// values for this permutation).
TEST(KeccakPermute, F800KnownAnswers) {
    // 100 bytes is the whole f[800] state, 25 lanes of 32 bits.
    ZV_SPONGEPRG prg = Fresh();
    ZV_KeccakPermute(&prg);
    EXPECT_EQ(Text(prg.state, 100),
              "5dd431e5fbc604f499bfa0232f45f8f142d0ff5178f539e5a7800bf0643697af4cf35abf24247a22"
              "152717888458689f54d05cb10efcf41b91fa66619a599e1a1f0a97a3879665ab688dabaf15104be7"
              "981a0034f3ef1941760e0a937080b28796e9ef11");
    ZV_KeccakPermute(&prg);
    EXPECT_EQ(Text(prg.state, 100),
              "0d2dbf75890e619b40af26c8ab84cd64d6bd05f9352883bcb901805fce2c66155ec9388e43e51f70"
              "8043541bffdeac89deb5ed51d902970e16aa196cee3e91a29a4e75603c061998549270f484909fd0"
              "59a22d77f75db31d6201a65ad5258835ab3b78b3");
}

// SHA3-256 (rate 136 bytes, domain bits 0x06, final bit 0x80) built on Keccak-f[1600].
TEST(KeccakPermute, F1600GivesSha3_256) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {"abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    };
    for (const auto& c : cases) {
        ZV_SPONGEPRG prg = Fresh(1600, 512);
        // The message goes into the zero state byte by byte, and the domain bits follow right
        // after it, in byte 0 for the empty message and byte 3 for "abc".
        for (size_t i = 0; i < c.message.size(); ++i) prg.state[i] ^= c.message[i];
        prg.state[c.message.size()] ^= 0x06;
        prg.state[135] ^= 0x80;
        ZV_KeccakPermute(&prg);
        EXPECT_EQ(Text(prg.state, 32), c.digest) << c.message;
        // f[1600] uses 200 bytes; the rest of the state buffer must stay untouched.
        EXPECT_TRUE(StateIsZero(prg, 200, ZV_SPONGEPRG_STATE_SIZE));
    }
}

TEST(SpongePrgInit, ParameterChecks) {
    struct Case {
        uint32_t width, capacity;
        int32_t result;
        uint32_t rate;
    } cases[] = {
        {1024, 398, 1, 0}, {800, 791, 1, 0},   {800, 398, 0, 402}, {800, 790, 0, 10},
        {1600, 512, 0, 1088}, {1600, 1591, 1, 0}, {800, 286, 0, 514},
    };
    for (const auto& c : cases) {
        ZV_SPONGEPRG prg;
        // The state is zeroed first, so the field checks do not pass by chance on leftover bytes.
        std::memset(&prg, 0, sizeof prg);
        EXPECT_EQ(ZV_SpongePrgInit(&prg, c.width, c.capacity, 0), c.result)
            << c.width << '/' << c.capacity;
        if (c.result == 0) {
            EXPECT_EQ(prg.rate, c.rate);
            EXPECT_EQ(prg.output_pos, (c.rate + 7) / 8);  // no output left
            EXPECT_EQ(prg.input_pos, 0u);
            EXPECT_EQ(prg.mode, 0u);
        }
    }
    ZV_SPONGEPRG prg;
    // The default pairs width 800 with rate 514, the capacity 286 case above.
    EXPECT_EQ(ZV_SpongePrgInitDefault(&prg), 0);
    EXPECT_EQ(prg.width, 800u);
    EXPECT_EQ(prg.rate, 514u);
    EXPECT_EQ(ZV_SpongeSetup(&prg, 400, 398, 800), 1);  // rate + capacity must be the width
    EXPECT_EQ(ZV_SpongeSetup(&prg, 2, 798, 800), 1);    // rate below 3
}

TEST(SpongePrgFeed, FullBlockMakesOneDuplexCallAtOnce) {
    std::vector<uint8_t> bytes(50);
    for (int i = 0; i < 50; ++i) bytes[i] = static_cast<uint8_t>(i + 1);

    ZV_SPONGEPRG short_feed = Fresh();
    // With rate 402, a block holds (402 - 2) / 8 = 50 input bytes, so 49 bytes do not fill it.
    ASSERT_EQ(ZV_SpongePrgFeed(&short_feed, bytes.data(), 49), 0);
    EXPECT_EQ(short_feed.input_pos, 49u);
    // XORing into a zero state leaves the input bytes as they are.
    EXPECT_EQ(Text(short_feed.state, 49), Text(bytes.data(), 49));  // absorbed, not permuted
    EXPECT_TRUE(StateIsZero(short_feed, 49, 100));
    EXPECT_EQ(short_feed.output_pos, 50u);

    ZV_SPONGEPRG full_feed = Fresh();
    ASSERT_EQ(ZV_SpongePrgFeed(&full_feed, bytes.data(), 50), 0);
    EXPECT_EQ(full_feed.input_pos, 0u);
    ZV_SPONGEPRG expected = Fresh();
    // Copying into the zero state equals XORing.
    std::memcpy(expected.state, bytes.data(), 50);
    expected.state[50] ^= 0x03;  // both padding bits land in byte 50 with rate 402
    ZV_KeccakPermute(&expected);
    EXPECT_EQ(Text(full_feed.state, 100), Text(expected.state, 100));
}

TEST(SpongePrgFetch, WipeModeZeroesHandedOutBytesAndPadsAfterThem) {
    ZV_SPONGEPRG prg = Fresh();
    ZV_SpongePrgSetMode(&prg, ZV_SPONGEPRG_WIPE);
    ASSERT_EQ(ZV_SpongePrgFeed(&prg, kPersonalisation, sizeof kPersonalisation), 0);
    // The 16 bytes fed leave the block unfilled, so the first fetch makes a duplex call, then wipe
    // mode zeroes each byte it hands out.
    Fetch(prg, 50);
    EXPECT_TRUE(StateIsZero(prg, 0, 50));
    EXPECT_EQ(prg.wiped, 50u);

    // The next duplex call permutes the wiped state, zeros included, with padding at byte 50.
    ZV_SPONGEPRG expected = prg;
    expected.state[50] ^= 0x03;
    ZV_KeccakPermute(&expected);
    const std::string next = Fetch(prg, 1);
    EXPECT_EQ(next, Text(expected.state, 1));
    // The one byte just handed out is wiped; the other 99 match the permuted state.
    EXPECT_EQ(prg.state[0], 0);
    EXPECT_EQ(Text(prg.state + 1, 99), Text(expected.state + 1, 99));
}

// Output of the generator as the random pool sets it up, fixed so that a change to the duplex
// or the permutation shows.
TEST(SpongePrgFetch, GoldenOutputAfterPersonalisation) {
    ZV_SPONGEPRG wipe = Fresh();
    ZV_SpongePrgSetMode(&wipe, ZV_SPONGEPRG_WIPE);
    ASSERT_EQ(ZV_SpongePrgFeed(&wipe, kPersonalisation, sizeof kPersonalisation), 0);
    EXPECT_EQ(Fetch(wipe, 48),
              "78140b894c3aae3a6900f7f6b88fc642d2f0975f51c15e5546ef93285c90d1c6948d015c31991d7d"
              "d810028a42f61d0f");
    EXPECT_EQ(Fetch(wipe, 48),
              "2090d0963e3423ac114efdcc0a11561bc3fc44215ded5693a79b7dd7d4613671b8c1e2a6d6685a45"
              "d0fd1d9efe91c87f");

    ZV_SPONGEPRG plain = Fresh();
    ASSERT_EQ(ZV_SpongePrgFeed(&plain, kPersonalisation, sizeof kPersonalisation), 0);
    // Its first 50 bytes equal wipe mode's, and later ones differ because wipe mode permuted
    // zeroed bytes.
    EXPECT_EQ(Fetch(plain, 100),
              "78140b894c3aae3a6900f7f6b88fc642d2f0975f51c15e5546ef93285c90d1c6948d015c31991d7d"
              "d810028a42f61d0f2090e9907312f6a7768d7d579456c82aeec2fdd63cc5ee60a1f66c44b395b7c5"
              "8abebf17c84e4978f01ea6aa9ad622907b270a50");

    std::vector<uint8_t> counting(200);
    for (int i = 0; i < 200; ++i) counting[i] = static_cast<uint8_t>(i);
    ZV_SPONGEPRG wide = Fresh(1600, 512);
    ASSERT_EQ(ZV_SpongePrgFeed(&wide, counting.data(), 200), 0);
    EXPECT_EQ(Fetch(wide, 64),
              "c357d8a863b4fe7b756532ea1285c39e426b301906a53a06a2b1fe588c64bd15622505c37a31f6f1"
              "20d86b9a9be258b770ba4727bc97be7a2c3d910b2be3aece");
}

TEST(SpongePrgFetch, FirstFetchAfterInitOrFeedStartsWithDuplexCall) {
    ZV_SPONGEPRG prg = Fresh();
    ZV_SPONGEPRG expected = Fresh();
    // With no input, the first padding bit falls in byte 0 and the last, bit 401, in byte 50 as
    // 0x02.
    expected.state[0] ^= 0x01;
    expected.state[50] ^= 0x02;
    ZV_KeccakPermute(&expected);
    EXPECT_EQ(Fetch(prg, 3), Text(expected.state, 3));
    EXPECT_EQ(prg.output_pos, 3u);

    // Feeding input throws away the output still left in the block.
    ZV_SpongePrgFeed(&prg, "x", 1);
    const ZV_SPONGEPRG before = prg;
    const std::string out = Fetch(prg, 1);
    EXPECT_NE(Text(prg.state, 100), Text(before.state, 100));
    EXPECT_EQ(out, Text(prg.state, 1));
}

TEST(SpongePrgFetch, PlainModeSplitFetchesEqualOneFetch) {
    ZV_SPONGEPRG one = Fresh();
    ZV_SPONGEPRG two = Fresh();
    // Both generators take 100 bytes per split, so each round compares the same stretch of output.
    for (uint32_t split : {25u, 7u, 50u, 1u}) {
        std::string joined = Fetch(two, split);
        joined += Fetch(two, 100 - split);
        EXPECT_EQ(joined, Fetch(one, 100)) << split;
    }
}

TEST(SpongePrgForget, Forget2KeepsTheLastBlockForgetDoesNot) {
    ZV_SPONGEPRG prg = Fresh();
    ZV_SpongePrgFeed(&prg, kPersonalisation, sizeof kPersonalisation);
    // Forget2 rewinds output_pos to 0, so the block now in the state is handed out again with no
    // duplex call.
    ASSERT_EQ(ZV_SpongePrgForget2(&prg), 0);
    EXPECT_EQ(prg.output_pos, 0u);
    // Read before fetching, to compare with the first byte handed out.
    const uint8_t first = prg.state[0];
    const ZV_SPONGEPRG before = prg;
    uint8_t out = 0;
    ASSERT_EQ(ZV_SpongePrgFetch(&prg, &out, 1), 0);
    EXPECT_EQ(out, first);                                  // no duplex call
    EXPECT_EQ(Text(prg.state, 100), Text(before.state, 100));

    // Forget instead marks the block used up, so the next fetch starts with a duplex call.
    ASSERT_EQ(ZV_SpongePrgForget(&prg), 0);
    EXPECT_EQ(prg.output_pos, 50u);
    const ZV_SPONGEPRG after_forget = prg;
    ASSERT_EQ(ZV_SpongePrgFetch(&prg, &out, 1), 0);
    EXPECT_NE(Text(prg.state, 100), Text(after_forget.state, 100));  // a duplex call
    EXPECT_EQ(out, prg.state[0]);
}

TEST(SpongePrgFetch, ForgetModesHandOutTheSameBytesAsPlain) {
    // Mode 7 is expected to act like a forget mode here.
    for (uint32_t mode : {uint32_t{ZV_SPONGEPRG_FORGET}, uint32_t{ZV_SPONGEPRG_FORGET2}, 7u}) {
        ZV_SPONGEPRG plain = Fresh();
        ZV_SPONGEPRG forgetting = Fresh();
        ZV_SpongePrgSetMode(&forgetting, mode);
        // The first 30 bytes match plain mode.
        EXPECT_EQ(Fetch(forgetting, 30), Fetch(plain, 30)) << mode;
        // The state moved on: the next bytes differ from the plain generator's.
        EXPECT_NE(Fetch(forgetting, 20), Fetch(plain, 20)) << mode;
    }
}

TEST(SpongePrgClear, LeavesEveryByteZero) {
    ZV_SPONGEPRG prg = Fresh();
    ZV_SpongePrgSetMode(&prg, ZV_SPONGEPRG_WIPE);
    ZV_SpongePrgFeed(&prg, kPersonalisation, sizeof kPersonalisation);
    Fetch(prg, 10);
    EXPECT_EQ(ZV_SpongePrgClear(&prg), 0);
    // Clear zeroes the whole structure, its fields as well as its state.
    EXPECT_TRUE(testhex::AllZero(&prg, sizeof prg));
}

}  // namespace
