// Cipher of audit records: the light and the strong (DES) mode, the permutation and the CRC.
#include "runtime/auditcipher.h"

#include "runtime/byteorder.h"
#include "runtime/cipher.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

#include "crypto/crypto_constants.h"
#include "crypto/swap_permutation.h"
#include "text/text_tables.h"

#include <cstring>

namespace {

using namespace zv::crypto_constants;

constexpr uint32_t kAuditStepModulus = 5;
constexpr int32_t kDesBlock = 8;

// Process-wide mode and table read by every cipher call; set only by DefineModoCifraAudit.
bool g_strong = false;
uint8_t g_table[ZV_AUDIT_TABLE_SIZE] = {};

// Derived subkeys that are wiped when they go out of scope.
struct DerivedKey {
    uint8_t bytes[ZV_AUDIT_DERIVED_SIZE];
    ~DerivedKey() { ZV_MemZero(bytes, sizeof bytes); }
};

// Direction of block j: even blocks are enciphered (0), odd ones deciphered (1).
int32_t block_direction(int32_t j) { return j % 2; }
// Subkeys start at offsets 0, 4 and 8 of the derived bytes, so the 8-byte DES keys overlap. Block
// 3 reuses the key of block 0.
const uint8_t* block_key(const uint8_t* derived, int32_t j) { return derived + 4 * (j % 3); }

// Inverse of CifraDesAudit.
void decipher_des(uint8_t* buffer, int32_t length, const uint8_t* derived) {
    // The steps run in the reverse of CifraDesAudit's order: the overlapping tail block is undone
    // first, and then each whole block. For a length of 20, bytes 12 to 19 are deciphered with the
    // first subkey, then blocks 0 and 1 at offsets 0 and 8.
    if (length < kDesBlock) return;
    if (length % kDesBlock != 0) {
        uint8_t* tail = buffer + length - kDesBlock;
        ZV_DesEcb(1, tail, derived, tail);
    }
    for (int32_t j = 0; j < length / kDesBlock; ++j) {
        uint8_t* block = buffer + kDesBlock * j;
        ZV_DesEcb(1 - block_direction(j), block, block_key(derived, j), block);
    }
}

// Undoes the step cifra = ((key ^ byte ^ previous) ^ mask) + addend by subtracting, then XOR-ing.
// The chaining value is the previous ciphertext byte, starting from kAuditChain as the cipher
// does.
void decipher_light(int32_t length, uint8_t* buffer, const uint8_t* key) {
    uint8_t previous = kAuditChain;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t cipher = buffer[i];
        buffer[i] = static_cast<uint8_t>((static_cast<uint8_t>(cipher - kAuditAddend) ^ kAuditMask) ^
                                         key[i % ZV_AUDIT_KEY_SIZE] ^ previous);
        previous = cipher;
    }
}

// A hexadecimal digit's value; any other character counts as 0.
uint8_t nibble(char c) {
    // Table values of 16 or above count as 0.
    const uint8_t value = zv::text::kDigitValue[static_cast<uint8_t>(c)];
    return value < 16 ? value : 0;
}

}  // namespace

int32_t DefineModoCifraAudit(int32_t strong, const uint8_t* table) {
    // Switching to the light mode keeps the stored table. Strong mode needs a table and copies it
    // whole.
    if (strong == 0) {
        g_strong = false;
        return ZV_OK;
    }
    if (table == nullptr) return ZV_EINVAL;
    std::memcpy(g_table, table, sizeof g_table);
    g_strong = true;
    return ZV_OK;
}

void CriptografaRegistroAudit(uint8_t* buffer, int32_t length, const uint8_t* key) {
    CifraAudit(buffer, length, key);
}

void CifraAudit(uint8_t* buffer, int32_t length, const uint8_t* key) {
    if (!g_strong) {
        CifraLeveAudit(length, buffer, key);
        return;
    }
    // The strong order is permutation, then DES with subkeys derived from the key. DecifraAudit
    // runs the same two steps in reverse.
    PermutaAudit(length, buffer);
    DerivedKey derived;
    DerivaChaveAudit(derived.bytes, key);
    CifraDesAudit(buffer, length, derived.bytes);
}

void DecifraAudit(uint8_t* buffer, int32_t length, const uint8_t* key) {
    if (!g_strong) {
        decipher_light(length, buffer, key);
        return;
    }
    DerivedKey derived;
    DerivaChaveAudit(derived.bytes, key);
    decipher_des(buffer, length, derived.bytes);
    // Runs last, mirroring CifraAudit, where it runs first.
    PermutaAudit(length, buffer);
}

void PermutaAudit(int32_t length, uint8_t* buffer) {
    // Lengths of zero or below leave the buffer unchanged.
    if (length <= 0) return;
    zv::swap_permutation(buffer, static_cast<uint32_t>(length), kAuditStepModulus);
}

void DerivaChaveAudit(uint8_t* derived, const uint8_t* key) {
    constexpr int32_t kKeyAt = ZV_AUDIT_TABLE_SIZE;
    constexpr int32_t kCrcAt = kKeyAt + ZV_AUDIT_KEY_SIZE;
    uint8_t work[kCrcAt + ZV_AUDIT_DERIVED_SIZE];
    std::memcpy(work, g_table, ZV_AUDIT_TABLE_SIZE);
    std::memcpy(work + kKeyAt, key, ZV_AUDIT_KEY_SIZE);
    // The buffer is the table followed by the key. Each of the 8 rounds takes the CRC of
    // everything before its slot, earlier CRCs included, and stores it little-endian after them.
    for (int32_t i = 0; i < 8; ++i) {
        ZV_PutLe16(work + kCrcAt + 2 * i, Crc16Ccitt(kCrcAt + 2 * i, work));
    }
    std::memcpy(derived, work + kCrcAt, ZV_AUDIT_DERIVED_SIZE);
    ZV_MemZero(work, sizeof work);
}

void CifraDesAudit(uint8_t* buffer, int32_t length, const uint8_t* derived) {
    // Buffers shorter than one block are left as they are. A partial tail is covered by
    // enciphering the last 8 bytes again with the first subkey, which overlaps the last whole
    // block: a length of 20 gives blocks at 0 and 8, then bytes 12 to 19.
    if (length < kDesBlock) return;
    for (int32_t j = 0; j < length / kDesBlock; ++j) {
        uint8_t* block = buffer + kDesBlock * j;
        ZV_DesEcb(block_direction(j), block, block_key(derived, j), block);
    }
    if (length % kDesBlock != 0) {
        uint8_t* tail = buffer + length - kDesBlock;
        ZV_DesEcb(0, tail, derived, tail);
    }
}

void CifraLeveAudit(int32_t length, uint8_t* buffer, const uint8_t* key) {
    const auto cifra = [key](uint32_t k, uint8_t byte, uint8_t previous) {
        return static_cast<uint8_t>(((key[k] ^ byte ^ previous) ^ kAuditMask) + kAuditAddend);
    };
    uint8_t previous = kAuditChain;
    // The key repeats every ZV_AUDIT_KEY_SIZE bytes: each whole round of it is one unrolled pass
    // with the key bytes at fixed places, instead of a key index taken at every byte.
    constexpr int32_t kRodada = ZV_AUDIT_KEY_SIZE;
    int32_t i = 0;
    for (; i + kRodada <= length; i += kRodada) {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < ZV_AUDIT_KEY_SIZE; ++k) {
            previous = cifra(k, buffer[i + k], previous);
            buffer[i + k] = previous;
        }
    }
    // At this point i is a whole multiple of the key size, so restarting k at 0 keeps k equal to i
    // modulo the key size.
    for (uint32_t k = 0; i < length; ++i, ++k) {
        previous = cifra(k, buffer[i], previous);
        buffer[i] = previous;
    }
}

uint16_t Crc16Ccitt(int32_t length, const uint8_t* bytes) {
    // CRC-16 with polynomial 0x1021, initial value 0, most significant bit first and no final XOR.
    uint16_t crc = 0;
    for (int32_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

void HexaParaBytes(int32_t count, uint8_t* output, const char* text) {
    for (int32_t i = 0; i < (count + 1) / 2; ++i) {
        output[i] = static_cast<uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    }
}
