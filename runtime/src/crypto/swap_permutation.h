// The self-inverse swap permutation shared by the journal field scrambler and the audit-record
// cipher.
#pragma once

#include <cstdint>

namespace zv {

// With n = length - 1 and h = n / 2, swaps bytes i = 1, 1 + s, 1 + 2s, ... (while i < h) with
// bytes j = n, n - s, n - 2s, ..., where s = (byte h mod modulus) + 1. Bytes 0 and h never move
// (j stays above h) and the pairs are disjoint, so a second application undoes the first.
// Nothing happens below 5 bytes (h at most 1).
inline void swap_permutation(uint8_t* bytes, uint32_t length, uint32_t modulus) {
    if (length < 5) return;
    const uint32_t n = length - 1;
    const uint32_t h = n / 2;
    const uint32_t s = bytes[h] % modulus + 1;
    for (uint32_t i = 1, j = n; i < h; i += s, j -= s) {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

}  // namespace zv
