// Small, fast, non-cryptographic random numbers: the PCG32 generator (XSH-RR output, 64-bit
// state, 64-bit stream selector, 32-bit outputs). Used for unique temporary names and
// randomised delays; keys and secrets come from the random pool instead.
//
// A generator is not locked: each user keeps its own record, typically on its stack, seeded
// from ZV_RandomEntropySeed.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZV_RANDOM {
    uint64_t inc;  // stream increment, always odd once seeded
    uint64_t state;
};

// Seeds the generator: initial state = bit 0 of seed, stream = seed >> 1, by the reference
// seeding (inc = stream << 1 | 1, state = 0, step, state += initial state, step).
// Returns the state before the last step.
uint64_t ZV_RandomSeed(ZV_RANDOM* rng, uint64_t seed);

// One 32-bit output.
uint32_t ZV_RandomNext(ZV_RANDOM* rng);

// Two outputs as one 64-bit value: (first << 32) | second.
uint64_t ZV_RandomNext64(ZV_RANDOM* rng);

// Uniform value in [0, limit), without modulo bias (rejection below (2^32 - limit) % limit).
// limit must not be 0.
uint32_t ZV_RandomBounded(ZV_RANDOM* rng, uint32_t limit);

// Uniform value in [lower, upper); upper must be greater than lower.
uint32_t ZV_RandomRange(ZV_RANDOM* rng, uint32_t lower, uint32_t upper);

// Folds a value into the generator: state += value, then one step.
void ZV_RandomAdvanceMix(ZV_RANDOM* rng, uint64_t value);

// Fills length bytes, each the low 8 bits of one output.
void ZV_RandomFill(ZV_RANDOM* rng, void* buffer, size_t length);

// A 64-bit seed gathered from the process: addresses, process id, the monotonic clock and,
// after a 1 ms sleep, the wall clock's milliseconds and seconds.
uint64_t ZV_RandomEntropySeed();
