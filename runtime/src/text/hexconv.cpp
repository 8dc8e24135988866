// Hex and packed-BCD text of raw bytes, and ASCII <-> EBCDIC translation.
#include "runtime/hexconv.h"

#include <array>

#include "runtime/errors.h"
#include "text/text_tables.h"

using zv::text::kDigitValue;

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

// Alignment of an odd digit count from flags: ZV_HEX_LEFT, ZV_HEX_RIGHT, or 0 when both are set.
uint32_t Alignment(uint32_t flags, uint32_t default_alignment) {
    const uint32_t alignment = flags & (ZV_HEX_LEFT | ZV_HEX_RIGHT);
    if (alignment == (ZV_HEX_LEFT | ZV_HEX_RIGHT)) return 0;
    return alignment != 0 ? alignment : default_alignment;
}

// Nibble value of a text byte, or -1 when it is refused.
int NibbleOf(unsigned char c, bool accept_low_bits) {
    if (kDigitValue[c] < 16) return kDigitValue[c];
    if (accept_low_bits && (c & 0x0F) >= 10) return c & 0x0F;
    return -1;
}

// Code page 500 positions of printable ASCII 0x20-0x7E, with '!' and '|' sent to the EBCDIC
// space and '\' to 0x6A.
// clang-format off
constexpr std::array<uint8_t, 95> kPrintableToEbcdic = {
    // space ! " # $ % & ' ( ) * + , - . /
    0x40, 0x40, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,  // 0-9
    0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F, 0x7C,                    // :;<=>?@
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,        // A-I
    0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,        // J-R
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,              // S-Z
    0x4A, 0x6A, 0x5A, 0x5F, 0x6D, 0x79,                          // [\]^_`
    0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,        // a-i
    0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,        // j-r
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,              // s-z
    0xC0, 0x40, 0xD0, 0xA1,                                      // {|}~
};
// clang-format on

constexpr std::array<uint8_t, 256> kAsciiToEbcdic = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = static_cast<uint8_t>(i);
    for (int i = 0x20; i < 0x7F; ++i) t[i] = kPrintableToEbcdic[i - 0x20];
    for (int i = 0x7F; i < 0x100; ++i) t[i] = 0x40;
    t[0x9F] = 0x86;
    return t;
}();

// The inverse for printable ASCII; '!' and '|' share the space's position, which stays ' '.
constexpr std::array<uint8_t, 256> kEbcdicToAscii = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = static_cast<uint8_t>(i);
    for (int i = 0x20; i < 0x100; ++i) t[i] = ' ';
    for (int i = 0x20; i < 0x7F; ++i) {
        if (i != '!' && i != '|') t[kAsciiToEbcdic[i]] = static_cast<uint8_t>(i);
    }
    return t;
}();

static_assert(kEbcdicToAscii[0x40] == ' ' && kEbcdicToAscii[0x6A] == '\\');
static_assert(kEbcdicToAscii[0x4A] == '[' && kEbcdicToAscii[0x5A] == ']');
static_assert(kEbcdicToAscii[0x5F] == '^');
static_assert(kAsciiToEbcdic['~'] == 0xA1 && kAsciiToEbcdic['z'] == 0xA9 &&
              kAsciiToEbcdic['A'] == 0xC1);

void Translate(void* buffer, size_t length, const std::array<uint8_t, 256>& table) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i) bytes[i] = table[bytes[i]];
}

}  // namespace

int32_t ZV_BinToHex(char* output, size_t size, const void* data, size_t nibble_count,
                    uint32_t flags) {
    const uint32_t letter_case = flags & (ZV_HEX_UPPER | ZV_HEX_LOWER);
    if (letter_case == (ZV_HEX_UPPER | ZV_HEX_LOWER)) return ZV_EINVAL;
    const uint32_t alignment = Alignment(flags, ZV_HEX_LEFT);
    if (alignment == 0) return ZV_EINVAL;
    const bool nul = (flags & ZV_HEX_NUL) != 0;
    if (size < nibble_count + (nul ? 1 : 0)) return ZV_ERANGE;

    const char* digits = letter_case == ZV_HEX_LOWER ? kLowerDigits : kUpperDigits;
    const auto* in = static_cast<const uint8_t*>(data);
    // Nibble i of the data, counting the high nibble of the first byte as 0; a right-aligned odd
    // count starts at nibble 1.
    const size_t first = (nibble_count % 2 != 0 && alignment == ZV_HEX_RIGHT) ? 1 : 0;
    for (size_t i = 0; i < nibble_count; ++i) {
        const size_t nibble = first + i;
        const uint8_t byte = in[nibble / 2];
        output[i] = digits[nibble % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
    if (nul) output[nibble_count] = '\0';
    return ZV_OK;
}

int32_t ZV_BinToHexN(char* output, size_t size, const void* data, size_t byte_count,
                     uint32_t flags) {
    return ZV_BinToHex(output, size, data, byte_count * 2, flags);
}

int32_t ZV_BinToHexUpper(char* output, const void* data, size_t size) {
    return ZV_BinToHex(output, size, data, size / 2 * 2, ZV_HEX_UPPER);
}

int32_t ZV_HexToBin(void* output, size_t size, const char* text, size_t length, uint32_t flags,
                    unsigned pad) {
    const uint32_t alignment = Alignment(flags, ZV_HEX_LEFT);
    if (alignment == 0 || pad > 15) return ZV_EINVAL;
    const size_t byte_count = length / 2 + length % 2;
    if (size < byte_count) return ZV_ERANGE;

    const bool accept_low_bits = (flags & ZV_HEX_LOW_BITS) != 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    auto* out = static_cast<uint8_t*>(output);
    // Nibble positions in the output: a right-aligned odd count starts at position 1, after the
    // pad; a left-aligned one leaves the last position to the pad.
    const size_t first = (length % 2 != 0 && alignment == ZV_HEX_RIGHT) ? 1 : 0;
    if (first != 0) out[0] = static_cast<uint8_t>(pad << 4);
    for (size_t i = 0; i < length; ++i) {
        const int nibble = NibbleOf(in[i], accept_low_bits);
        if (nibble < 0) return ZV_EINVAL;
        const size_t position = first + i;
        uint8_t& byte = out[position / 2];
        if (position % 2 == 0) {
            byte = static_cast<uint8_t>((nibble << 4) | pad);  // low nibble until its digit comes
        } else {
            byte = static_cast<uint8_t>((byte & 0xF0) | nibble);
        }
    }
    return ZV_OK;
}

int32_t ZV_HexToBinN(void* output, size_t size, const char* text, size_t length, uint32_t flags) {
    if ((flags & (ZV_HEX_LEFT | ZV_HEX_RIGHT)) == 0) flags |= ZV_HEX_RIGHT;
    return ZV_HexToBin(output, size, text, length, flags, 0);
}

int32_t ZV_HexToBytes(void* output, const char* text, size_t n) {
    return ZV_HexToBin(output, n / 2 + n % 2, text, n, ZV_HEX_RIGHT, 0);
}

void ZV_StrAsciiToEbcdic(void* buffer, size_t length) {
    Translate(buffer, length, kAsciiToEbcdic);
}

void ZV_StrEbcdicToAscii(void* buffer, size_t length) {
    Translate(buffer, length, kEbcdicToAscii);
}
