// The chained byte cipher of the secure INI files. This file depends on nothing but its header,
// so that the auxiliary reader library (libmemseal.so), which links nothing of the system,
// compiles the very same routines.
#include "framework/secureini.h"

namespace {

// Constants of the cipher: initial chain value, mask and addend. Every reader of the secure
// INI files (the framework and libmemseal.so) uses these values.
constexpr uint8_t kChain = 0xC5;
constexpr uint8_t kMask = 0x3B;
constexpr uint8_t kAddend = 0x71;

}  // namespace

void BK_IniSegEmbaralha(void* buffer, uint32_t length, const char* key) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint8_t chain = kChain;
    for (uint32_t i = 0; i < length; ++i) {
        const auto k = static_cast<uint8_t>(key[i % 8]);
        bytes[i] = static_cast<uint8_t>(((bytes[i] ^ kMask) ^ k ^ chain) + kAddend);
        chain = bytes[i];
    }
}

void BK_IniSegDesembaralha(void* buffer, uint32_t length, const char* key) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint8_t chain = kChain;
    for (uint32_t i = 0; i < length; ++i) {
        const auto k = static_cast<uint8_t>(key[i % 8]);
        const uint8_t scrambled = bytes[i];
        bytes[i] =
            static_cast<uint8_t>((static_cast<uint8_t>(scrambled - kAddend) ^ kMask) ^ k ^ chain);
        chain = scrambled;
    }
}
