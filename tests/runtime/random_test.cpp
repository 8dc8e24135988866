#include "runtime/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

namespace {

// The reference seeding of state 42 on stream 54 is: inc = 109, state = 0, step, state += 42,
// step; two mixes reproduce it and the reference demo's published outputs must follow.
TEST(Random, ReferenceDemoSequence) {
    ZV_RANDOM rng{(54u << 1) | 1u, 0};
    ZV_RandomAdvanceMix(&rng, 0);
    ZV_RandomAdvanceMix(&rng, 42);
    const uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (uint32_t value : expected) EXPECT_EQ(ZV_RandomNext(&rng), value);
}

// Expected values from the reference algorithm with initial state = bit 0 of the seed and
// stream = the seed shifted right by one.
TEST(Random, SeedKnownAnswers) {
    struct Case {
        uint64_t seed;
        uint64_t inc;
        uint64_t returned;
        std::array<uint32_t, 4> outputs;
    } cases[] = {
        {55, 0x37, 0x38, {0x9ccf6bec, 0x4ea8afe8, 0xc6149d71, 0x39783b3f}},
        {0x0123456789abcdef,
         0x0123456789abcdef,
         0x0123456789abcdf0,
         {0xd6d5297b, 0x99383935, 0xc3637d05, 0x73d3719f}},
    };
    for (const auto& c : cases) {
        ZV_RANDOM rng;
        EXPECT_EQ(ZV_RandomSeed(&rng, c.seed), c.returned) << c.seed;
        EXPECT_EQ(rng.inc, c.inc);
        for (uint32_t value : c.outputs) EXPECT_EQ(ZV_RandomNext(&rng), value) << c.seed;

        ZV_RandomSeed(&rng, c.seed);
        EXPECT_EQ(ZV_RandomNext64(&rng),
                  (static_cast<uint64_t>(c.outputs[0]) << 32) | c.outputs[1]);
        EXPECT_EQ(ZV_RandomNext64(&rng),
                  (static_cast<uint64_t>(c.outputs[2]) << 32) | c.outputs[3]);
    }
}

TEST(Random, SameSeedSameSequenceOtherSeedOtherStream) {
    ZV_RANDOM a, b, c;
    ZV_RandomSeed(&a, 0x5eed);
    ZV_RandomSeed(&b, 0x5eed);
    ZV_RandomSeed(&c, 0x5eed ^ 0x100);  // differs above bit 0: another stream
    EXPECT_NE(a.inc, c.inc);
    int differing = 0;
    for (int i = 0; i < 64; ++i) {
        const uint32_t va = ZV_RandomNext(&a);
        EXPECT_EQ(va, ZV_RandomNext(&b));
        differing += va != ZV_RandomNext(&c);
    }
    EXPECT_GT(differing, 60);
}

// Bounded draws must reject outputs below (2^32 - limit) % limit and reduce the first accepted
// one; a copy of the generator gives the raw outputs to check against.
TEST(Random, BoundedRejectsBelowThreshold) {
    const uint32_t limits[] = {1, 2, 3, 7, 1000, 0x80000001u, 0xFFFFFFFFu};
    for (uint32_t limit : limits) {
        ZV_RANDOM rng;
        ZV_RandomSeed(&rng, 0xC0FFEE + limit);
        const uint32_t threshold = (0u - limit) % limit;
        int rejected = 0;
        for (int i = 0; i < 2000; ++i) {
            ZV_RANDOM copy = rng;
            uint32_t raw = ZV_RandomNext(&copy);
            while (raw < threshold) {
                raw = ZV_RandomNext(&copy);
                ++rejected;
            }
            const uint32_t value = ZV_RandomBounded(&rng, limit);
            ASSERT_LT(value, limit);
            ASSERT_EQ(value, raw % limit) << limit;
            ASSERT_EQ(rng.state, copy.state);
            if (limit == 1) {
                ASSERT_EQ(value, 0u);
            }
        }
        // With limit 2^31 + 1 nearly half of all outputs lie below the threshold.
        if (limit == 0x80000001u) {
            EXPECT_GT(rejected, 1000);
        }
    }
}

TEST(Random, RangeCoversLowerToUpperExclusive) {
    ZV_RANDOM rng;
    ZV_RandomSeed(&rng, 2024);
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t value = ZV_RandomRange(&rng, 15, 65);
        ASSERT_GE(value, 15u);
        ASSERT_LE(value, 64u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Random, FillTakesLowByteOfOneOutputPerByte) {
    ZV_RANDOM rng, copy;
    ZV_RandomSeed(&rng, 99);
    copy = rng;
    unsigned char buffer[7] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ZV_RandomFill(&rng, buffer, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(buffer[i], ZV_RandomNext(&copy) & 0xFF);
    EXPECT_EQ(buffer[5], 0xAA);
    EXPECT_EQ(rng.state, copy.state);
}

TEST(Random, EntropySeedsDiffer) {
    const uint64_t first = ZV_RandomEntropySeed();
    const uint64_t second = ZV_RandomEntropySeed();
    EXPECT_NE(first, second);
}

}  // namespace
