// Keyless chained scramblers and the upper-case hex expansion.
#include "runtime/scramblers.h"

#include "runtime/hexconv.h"

#include "crypto/crypto_constants.h"
#include "crypto/swap_permutation.h"

namespace {

using namespace zv::crypto_constants;

// The field permutation takes its step from the middle byte modulo 3.
constexpr uint32_t kFieldStepModulus = 3;

}  // namespace

void ZV_ScrambleChained(void* buffer, uint32_t length, uint8_t mask, uint8_t addend) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint8_t chain = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // chain is the XOR of every transformed byte so far, so output byte i XOR output byte i-1
        // gives back ((byte ^ mask) + addend) for byte i.
        chain ^= static_cast<uint8_t>((bytes[i] ^ mask) + addend);
        bytes[i] = chain;
    }
}

void EmbaralhaTexto(void* buffer, uint32_t length) {
    ZV_ScrambleChained(buffer, length, kTextMask, kTextAddend);
}

void DesembaralhaTexto(void* buffer, uint32_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint8_t previous = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t scrambled = bytes[i];
        bytes[i] = static_cast<uint8_t>(((scrambled ^ previous) - kTextAddend) ^ kTextMask);
        // previous must be the scrambled byte, saved before bytes[i] is overwritten, since the
        // chain was built from outputs.
        previous = scrambled;
    }
}

void EmbaralhaCampoRegistro(void* field, uint32_t length) {
    auto* bytes = static_cast<uint8_t*>(field);
    if (length == 0 || bytes[0] < '0' || bytes[0] > '9') return;
    // Bytes 0 and h stay put, so the leading digit survives and the unscrambler reads the same
    // step from byte h once that byte is restored.
    zv::swap_permutation(bytes, length, kFieldStepModulus);
    // For '0' to '9' the low nibble is the digit 0 to 9, so byte 0 becomes 'a' to 'j'; '7' gives d
    // = 7 and 'h'.
    const uint8_t d = bytes[0] & 0x0F;
    bytes[0] = static_cast<uint8_t>('a' + d);
    uint8_t previous = d;
    for (uint32_t k = 1; k < length; ++k) {
        previous = static_cast<uint8_t>(
            (static_cast<uint8_t>((previous ^ d) + bytes[k] + 1) ^ kFieldMask) + kFieldAddend);
        bytes[k] = previous;
    }
}

void DesembaralhaCampoRegistro(void* field, uint32_t length) {
    auto* bytes = static_cast<uint8_t*>(field);
    if (length == 0 || bytes[0] < 'a' || bytes[0] > 'j') return;
    const uint8_t d = static_cast<uint8_t>(bytes[0] - 'a');
    bytes[0] = static_cast<uint8_t>('0' + d);
    uint8_t previous = d;
    for (uint32_t k = 1; k < length; ++k) {
        const uint8_t scrambled = bytes[k];
        bytes[k] = static_cast<uint8_t>((static_cast<uint8_t>(scrambled - kFieldAddend) ^ kFieldMask) -
                                        (previous ^ d) - 1);
        previous = scrambled;
    }
    // The permutation runs last here because its step comes from the plain byte h, which exists
    // only after the chain is undone.
    zv::swap_permutation(bytes, length, kFieldStepModulus);
}

void ExpandeHexa(char* output, const void* input, uint32_t count) {
    ZV_BinToHexUpper(output, input, 2 * static_cast<size_t>(count));
    // The terminator sits at index 2 * count, so output needs room for 2 * count + 1 chars.
    output[2 * static_cast<size_t>(count)] = '\0';
}
