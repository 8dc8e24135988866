// Sponge pseudo-random generator on the Keccak duplex construction.
//
// Entropy is fed in, random bytes are fetched out, and the state can be made to forget what it
// has handed out. The permutation is Keccak-f[800] (22 rounds, 32-bit lanes) or Keccak-f[1600]
// (24 rounds, 64-bit lanes). A record is used by one thread at a time, holds no resources and is
// released by wiping it with ZV_SpongePrgClear.
//
// Results: 0 success, 1 failure (a failure leaves the record in the state reached so far).
#pragma once

#include <cstdint>

enum : uint32_t { ZV_SPONGEPRG_STATE_SIZE = 264 };

// Fetch modes.
enum : uint32_t {
    ZV_SPONGEPRG_PLAIN = 0,     // squeeze only
    ZV_SPONGEPRG_FORGET = 1,    // squeeze, then ZV_SpongePrgForget
    ZV_SPONGEPRG_FORGET2 = 2,   // squeeze, then ZV_SpongePrgForget2
    ZV_SPONGEPRG_WIPE = 3,      // squeeze and zero every byte handed out in the state
};

struct ZV_SPONGEPRG {
    // The first width/8 bytes are the permutation state (25 little-endian lanes); the rest is
    // work space of the permutation.
    uint8_t state[ZV_SPONGEPRG_STATE_SIZE];
    uint32_t width;         // 800 or 1600 bits
    uint32_t rate;          // bits; width = rate + capacity
    uint32_t input_pos;     // byte of the block at which the next input byte is XORed
    uint32_t output_pos;    // byte of the block at which the next output byte is taken
    uint32_t wiped;         // bytes handed out and wiped since the last duplex call
    uint32_t byte_order;    // lanes are always read as little-endian; kept for the record
    uint32_t mode;          // ZV_SPONGEPRG_*
};

// Sets the generator up with width (800 or 1600 bits) and capacity; mode 0. 0 or 1.
int32_t ZV_SpongePrgInit(ZV_SPONGEPRG* prg, uint32_t width, uint32_t capacity,
                         uint32_t byte_order);

// ZV_SpongePrgInit with width 800, capacity 286, byte-order flag 0.
int32_t ZV_SpongePrgInitDefault(ZV_SPONGEPRG* prg);

// Checks width and capacity, clears the wiped count, then ZV_SpongeSetup. 0 or 1.
int32_t ZV_SpongeInitChecked(ZV_SPONGEPRG* prg, uint32_t width, uint32_t capacity);

// Zeroes the state, sets rate and width, input position 0 and no output left. 0 or 1.
int32_t ZV_SpongeSetup(ZV_SPONGEPRG* prg, uint32_t rate, uint32_t capacity, uint32_t width);

// Absorbs length bytes; the next fetch starts with a duplex call. 0 or 1.
int32_t ZV_SpongePrgFeed(ZV_SPONGEPRG* prg, const void* bytes, uint32_t length);

// Squeezes length bytes into output, then acts by mode. 0 or 1.
int32_t ZV_SpongePrgFetch(ZV_SPONGEPRG* prg, void* output, uint32_t length);

// The two ways of making the state forget its past (see the implementation). 0 or 1.
int32_t ZV_SpongePrgForget(ZV_SPONGEPRG* prg);
int32_t ZV_SpongePrgForget2(ZV_SPONGEPRG* prg);

// Stores the fetch mode (not range-checked). Returns 0.
int32_t ZV_SpongePrgSetMode(ZV_SPONGEPRG* prg, uint32_t mode);

// Zeroes the whole record. Returns 0.
int32_t ZV_SpongePrgClear(ZV_SPONGEPRG* prg);

// One duplex call: pad10*1 at the input position, permute, both positions 0. 0 or 1.
int32_t ZV_SpongeDuplex(ZV_SPONGEPRG* prg);

// Applies the permutation chosen by width to the state.
void ZV_KeccakPermute(ZV_SPONGEPRG* prg);
