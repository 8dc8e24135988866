// PCG32 generator and the process entropy seed.
#include "runtime/random.h"

#include "runtime/clock.h"
#include "runtime/thread.h"

#include <unistd.h>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <ctime>

namespace {

// Multiplier of PCG32's 64-bit linear congruential state step.
constexpr uint64_t kMultiplier = 6364136223846793005u;

// One PCG32 step: advances the state and returns the XSH-RR output of the old state.
uint32_t step(ZV_RANDOM* rng) {
    const uint64_t old = rng->state;
    rng->state = old * kMultiplier + rng->inc;
    // XSH-RR output: a xorshift of the old state's high bits gives 32 bits, and the top 5 bits
    // (old >> 59, 0 to 31) pick the rotation.
    const auto xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    return std::rotr(xorshifted, static_cast<int>(old >> 59));
}

// The address of an object or a function as a number.
template <typename T>
uint64_t address_of(T* pointer) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

uint64_t ZV_RandomSeed(ZV_RANDOM* rng, uint64_t seed) {
    // Only the seed's low bit reaches the state; the other 63 bits choose the stream, and inc is
    // forced odd.
    const uint64_t initial_state = seed & 1;
    const uint64_t stream = seed >> 1;
    rng->inc = (stream << 1) | 1;
    rng->state = 0;
    step(rng);
    rng->state += initial_state;
    // The value returned is the state after the seed bit is added and before the final step.
    const uint64_t before = rng->state;
    step(rng);
    return before;
}

uint32_t ZV_RandomNext(ZV_RANDOM* rng) {
    return step(rng);
}

uint64_t ZV_RandomNext64(ZV_RANDOM* rng) {
    // Held in a 64-bit variable so the first output forms the high half and the shift by 32 is
    // valid.
    const uint64_t high = step(rng);
    return (high << 32) | step(rng);
}

uint32_t ZV_RandomBounded(ZV_RANDOM* rng, uint32_t limit) {
    assert(limit != 0);
    // This is 2^32 mod limit; rejecting outputs below it leaves a multiple of limit, so the modulo
    // is unbiased. For limit 3 only 0 is rejected.
    const uint32_t threshold = (0u - limit) % limit;
    for (;;) {
        const uint32_t value = step(rng);
        if (value >= threshold) return value % limit;
    }
}

uint32_t ZV_RandomRange(ZV_RANDOM* rng, uint32_t lower, uint32_t upper) {
    // The result lies in [lower, upper).
    assert(upper > lower);
    return lower + ZV_RandomBounded(rng, upper - lower);
}

void ZV_RandomAdvanceMix(ZV_RANDOM* rng, uint64_t value) {
    rng->state += value;
    step(rng);
}

void ZV_RandomFill(ZV_RANDOM* rng, void* buffer, size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Each byte keeps only the low 8 bits of a full 32-bit output.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(step(rng));
}

uint64_t ZV_RandomEntropySeed() {
    ZV_RANDOM local;
    ZV_RandomSeed(&local, 712173);
    ZV_RandomAdvanceMix(&local, address_of(&local));
    ZV_RandomAdvanceMix(&local, address_of(&std::getenv));
    ZV_RandomAdvanceMix(&local, address_of(&ZV_RandomEntropySeed));
    ZV_RandomAdvanceMix(&local, static_cast<uint64_t>(static_cast<int64_t>(getpid())));
    uint64_t now = 0;
    ZV_ClockNow64(&now);
    ZV_RandomAdvanceMix(&local, now);

    // Sampled after the sleep; only the wall clock's milliseconds and its seconds modulo 60 are
    // mixed in.
    ZV_Sleep(1);
    timespec wall = {};
    clock_gettime(CLOCK_REALTIME, &wall);
    ZV_RandomAdvanceMix(&local, static_cast<uint64_t>(wall.tv_nsec / 1000000));
    ZV_RandomAdvanceMix(&local, static_cast<uint64_t>(wall.tv_sec % 60));
    return ZV_RandomNext64(&local);
}
