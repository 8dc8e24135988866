// Sponge pseudo-random generator on the Keccak duplex construction.
#include "runtime/spongeprg.h"

#include "runtime/byteorder.h"
#include "runtime/memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Round constants of Keccak-f[1600]; Keccak-f[800] uses their low 32 bits.
constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation offsets of lane (x, y) at index x + 5y, taken modulo the lane width.
constexpr unsigned kRotations[25] = {
    0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14,
};

template <typename Lane>
constexpr Lane rotl(Lane x, unsigned n) {
    constexpr unsigned width = sizeof(Lane) * 8;
    n %= width;
    return n == 0 ? x : static_cast<Lane>((x << n) | (x >> (width - n)));
}

// Keccak-p over 25 lanes: the last `rounds` rounds of the full permutation of this lane width.
template <typename Lane>
void keccak_p(Lane* a, unsigned rounds) {
    constexpr unsigned full = sizeof(Lane) == 8 ? 24 : 22;
    for (unsigned round = full - rounds; round < full; ++round) {
        Lane c[5];
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const Lane d = c[(x + 4) % 5] ^ rotl<Lane>(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
        }
        Lane b[25];
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) {
                b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl<Lane>(a[x + 5 * y], kRotations[x + 5 * y]);
            }
        }
        for (int y = 0; y < 25; y += 5) {
            for (int x = 0; x < 5; ++x) {
                a[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & b[(x + 2) % 5 + y]);
            }
        }
        a[0] ^= static_cast<Lane>(kRoundConstants[round]);
    }
}

uint32_t block_size(const ZV_SPONGEPRG* prg) { return (prg->rate - 2) / 8; }

// XORs count bytes into the state at the input position. 0 or 1.
int32_t absorb(ZV_SPONGEPRG* prg, const uint8_t* bytes, uint32_t count) {
    if ((prg->input_pos + count) * 8 > prg->rate - 2) return 1;
    for (uint32_t i = 0; i < count; ++i) prg->state[prg->input_pos + i] ^= bytes[i];
    prg->input_pos += count;
    return 0;
}

// Copies count bytes from the state at the output position, optionally zeroing them there (the
// zeros then count as absorbed input of the next duplex call). 0 or 1.
int32_t take(ZV_SPONGEPRG* prg, uint8_t* out, uint32_t count, bool wipe) {
    const uint32_t rate_bytes = (prg->rate + 7) / 8;
    if (prg->output_pos + count > rate_bytes) return 1;
    if (count == 0) return 0;
    std::memcpy(out, prg->state + prg->output_pos, count);
    const uint32_t partial = prg->rate % 8;
    if (partial != 0 && prg->output_pos + count > prg->rate / 8) {
        out[prg->rate / 8 - prg->output_pos] &= static_cast<uint8_t>((1u << partial) - 1);
    }
    if (wipe) {
        std::memset(prg->state + prg->output_pos, 0, count);
        prg->wiped += count;
    }
    prg->output_pos += count;
    return 0;
}

// The wiped bytes of the current block count as absorbed input.
void account_wiped(ZV_SPONGEPRG* prg) {
    prg->input_pos += prg->wiped;
    prg->wiped = 0;
}

int32_t squeeze(ZV_SPONGEPRG* prg, uint8_t* out, uint32_t length, bool wipe) {
    const uint32_t rho = block_size(prg);
    int32_t failed = 0;
    if (prg->output_pos < rho) {
        const uint32_t n = std::min(rho - prg->output_pos, length);
        failed = take(prg, out, n, wipe);
        out += n;
        length -= n;
    }
    while (failed == 0 && length > 0) {
        account_wiped(prg);
        failed = ZV_SpongeDuplex(prg);
        if (failed != 0) break;
        const uint32_t n = std::min(length, rho);
        failed = take(prg, out, n, wipe);
        out += n;
        length -= n;
    }
    return failed;
}

// Zeroes the first count bytes of the block as if they had been absorbed. 0 or 1.
int32_t overwrite_zeros(ZV_SPONGEPRG* prg, uint32_t count) {
    if (prg->input_pos != 0 || count * 8 > prg->rate - 2) return 1;
    std::memset(prg->state, 0, count);
    prg->input_pos = count;
    return 0;
}

}  // namespace

int32_t ZV_SpongePrgInit(ZV_SPONGEPRG* prg, uint32_t width, uint32_t capacity,
                         uint32_t byte_order) {
    const int32_t failed = ZV_SpongeInitChecked(prg, width, capacity);
    prg->byte_order = byte_order;
    prg->mode = ZV_SPONGEPRG_PLAIN;
    return failed;
}

int32_t ZV_SpongePrgInitDefault(ZV_SPONGEPRG* prg) { return ZV_SpongePrgInit(prg, 800, 286, 0); }

int32_t ZV_SpongeInitChecked(ZV_SPONGEPRG* prg, uint32_t width, uint32_t capacity) {
    if (width != 800 && width != 1600) return 1;
    if (capacity > width - 10) return 1;
    const uint32_t rate = width - capacity;
    const uint32_t rho = (rate - 2) / 8;
    if (rho < 1 || rho >= width / 8) return 1;
    prg->wiped = 0;
    return ZV_SpongeSetup(prg, rate, capacity, width);
}

int32_t ZV_SpongeSetup(ZV_SPONGEPRG* prg, uint32_t rate, uint32_t capacity, uint32_t width) {
    if (width != 800 && width != 1600) return 1;
    if (rate + capacity != width || rate < 3 || rate > width) return 1;
    std::memset(prg->state, 0, sizeof prg->state);
    prg->rate = rate;
    prg->width = width;
    prg->input_pos = 0;
    prg->output_pos = (rate + 7) / 8;
    return 0;
}

int32_t ZV_SpongePrgFeed(ZV_SPONGEPRG* prg, const void* bytes, uint32_t length) {
    const auto* input = static_cast<const uint8_t*>(bytes);
    const uint32_t rho = block_size(prg);
    account_wiped(prg);
    int32_t failed = 0;
    while (failed == 0 && prg->input_pos + length >= rho) {
        const uint32_t n = rho - prg->input_pos;
        failed = absorb(prg, input, n);
        if (failed == 0) failed = ZV_SpongeDuplex(prg);
        input += n;
        length -= n;
    }
    if (failed == 0) failed = absorb(prg, input, length);
    prg->output_pos = rho;
    return failed;
}

int32_t ZV_SpongePrgFetch(ZV_SPONGEPRG* prg, void* output, uint32_t length) {
    auto* out = static_cast<uint8_t*>(output);
    switch (prg->mode) {
        case ZV_SPONGEPRG_WIPE:
            return squeeze(prg, out, length, true);
        case ZV_SPONGEPRG_PLAIN:
            return squeeze(prg, out, length, false);
        case ZV_SPONGEPRG_FORGET2:
            return squeeze(prg, out, length, false) != 0 ? 1 : ZV_SpongePrgForget2(prg);
        default:
            return squeeze(prg, out, length, false) != 0 ? 1 : ZV_SpongePrgForget(prg);
    }
}

// Runs one duplex call, then overwrites the block with zeros and permutes as often as it takes
// to cover the capacity once; no output is left in the block afterwards.
int32_t ZV_SpongePrgForget(ZV_SPONGEPRG* prg) {
    const uint32_t rho = block_size(prg);
    const uint32_t d = rho * 8;
    const uint32_t capacity = prg->width - prg->rate;
    const uint32_t k = (capacity + d - 1) / d;
    account_wiped(prg);
    int32_t failed = ZV_SpongeDuplex(prg);
    for (uint32_t i = 0; i < k && failed == 0; ++i) {
        failed = overwrite_zeros(prg, rho);
        if (failed == 0) failed = ZV_SpongeDuplex(prg);
    }
    prg->output_pos = rho;
    return failed;
}

// Closes pending input with a duplex call, then overwrites whole blocks with zeros until at
// least the capacity's worth of bytes has been overwritten. On success the output of the last
// permutation is left to be fetched.
int32_t ZV_SpongePrgForget2(ZV_SPONGEPRG* prg) {
    const uint32_t rho = block_size(prg);
    const uint32_t capacity_bytes = (prg->width - prg->rate + 7) / 8;
    account_wiped(prg);
    int32_t failed = 0;
    if (prg->input_pos > 0) failed = ZV_SpongeDuplex(prg);
    for (uint32_t done = 0; failed == 0 && done < capacity_bytes; done += rho) {
        failed = overwrite_zeros(prg, rho);
        if (failed == 0) failed = ZV_SpongeDuplex(prg);
    }
    if (failed != 0) prg->output_pos = rho;
    return failed;
}

int32_t ZV_SpongePrgSetMode(ZV_SPONGEPRG* prg, uint32_t mode) {
    prg->mode = mode;
    return 0;
}

int32_t ZV_SpongePrgClear(ZV_SPONGEPRG* prg) {
    ZV_MemZero(prg, sizeof *prg);
    return 0;
}

int32_t ZV_SpongeDuplex(ZV_SPONGEPRG* prg) {
    if (prg->input_pos * 8 > prg->rate - 2) return 1;
    prg->state[prg->input_pos] ^= 0x01;
    prg->state[(prg->rate - 1) / 8] ^= static_cast<uint8_t>(1u << ((prg->rate - 1) % 8));
    ZV_KeccakPermute(prg);
    prg->input_pos = 0;
    prg->output_pos = 0;
    return 0;
}

void ZV_KeccakPermute(ZV_SPONGEPRG* prg) {
    // Lanes are loaded from and stored back as little-endian bytes, so the byte-order flag has
    // nothing left to convert.
    const uint32_t state_bytes = prg->width / 8;
    std::memset(prg->state + state_bytes, 0, sizeof prg->state - state_bytes);
    if (prg->width == 1600) {
        uint64_t lanes[25];
        for (int i = 0; i < 25; ++i) ZV_GetLe64(&lanes[i], prg->state + 8 * i);
        keccak_p<uint64_t>(lanes, 24);
        for (int i = 0; i < 25; ++i) ZV_PutLe64(prg->state + 8 * i, lanes[i]);
        ZV_MemZero(lanes, sizeof lanes);
    } else {
        uint32_t lanes[25];
        for (int i = 0; i < 25; ++i) ZV_GetLe32(&lanes[i], prg->state + 4 * i);
        keccak_p<uint32_t>(lanes, 22);
        for (int i = 0; i < 25; ++i) ZV_PutLe32(prg->state + 4 * i, lanes[i]);
        ZV_MemZero(lanes, sizeof lanes);
    }
}
