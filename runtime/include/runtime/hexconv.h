// Hex and packed-BCD text of raw bytes, and ASCII <-> EBCDIC translation in place.
//
// Each byte holds two nibbles, high nibble first. An odd number of digits is either aligned left
// (the data's last byte ends with a pad nibble) or right (the data's first byte starts with one).
// Packed BCD is the same layout with decimal digits. Results are codes of runtime/errors.h.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ZV_HEX_NUL = 0x01,        // writers: NUL-terminate the text
    ZV_HEX_UPPER = 0x02,      // writers: digits A-F (the default)
    ZV_HEX_LOWER = 0x04,      // writers: digits a-f
    ZV_HEX_RIGHT = 0x40,      // odd count right-aligned: a pad nibble leads the data
    ZV_HEX_LEFT = 0x80,       // odd count left-aligned: a pad nibble trails the data
    ZV_HEX_LOW_BITS = 0x100,  // readers: a non-hex byte whose low four bits are 10-15 stands
                              // for them (so ':' to '?' read as 10 to 15)
};

// Writes nibble_count digits of data ((nibble_count + 1) / 2 bytes) to output, plus a NUL with
// ZV_HEX_NUL. With an odd count, ZV_HEX_RIGHT skips the high nibble of the first byte and
// ZV_HEX_LEFT (the default) the low nibble of the last byte. ZV_EINVAL when both cases or both
// alignments are asked; ZV_ERANGE when size < nibble_count (+ 1 for the NUL); else 0.
int32_t ZV_BinToHex(char* output, size_t size, const void* data, size_t nibble_count,
                    uint32_t flags);
// Two digits for each of byte_count bytes; flags and results as ZV_BinToHex.
int32_t ZV_BinToHexN(char* output, size_t size, const void* data, size_t byte_count,
                     uint32_t flags);
// size / 2 bytes of data as upper-case digits (size rounded down to even), no NUL. Returns 0.
int32_t ZV_BinToHexUpper(char* output, const void* data, size_t size);

// Reads length digits of text into (length + 1) / 2 bytes of output. With an odd count,
// ZV_HEX_RIGHT makes the first byte (pad, digit) and ZV_HEX_LEFT (the default) the last byte
// (digit, pad). ZV_EINVAL for both alignments, a pad above 15, or a byte that is not a hex
// digit (unless ZV_HEX_LOW_BITS accepts it); ZV_ERANGE when size < (length + 1) / 2; else 0.
// The output bytes before a bad digit are already written.
int32_t ZV_HexToBin(void* output, size_t size, const char* text, size_t length, uint32_t flags,
                    unsigned pad);
// ZV_HexToBin with pad 0, right-aligned unless flags choose an alignment.
int32_t ZV_HexToBinN(void* output, size_t size, const char* text, size_t length, uint32_t flags);
// n plain hex digits to (n + 1) / 2 bytes, right-aligned (an odd first digit makes the first
// byte alone). Results as ZV_HexToBin.
int32_t ZV_HexToBytes(void* output, const char* text, size_t n);

// Translates length bytes in place. Bytes 0x00-0x1F are kept. Printable ASCII goes to its EBCDIC
// (code page 500) position, except '!' and '|', which become the EBCDIC space 0x40, and '\',
// which becomes 0x6A; 0x7F-0xFF become 0x40, except 0x9F, which becomes 0x86.
void ZV_StrAsciiToEbcdic(void* buffer, size_t length);
// Translates length bytes in place. Bytes 0x00-0x1F are kept. The EBCDIC bytes that
// ZV_StrAsciiToEbcdic produces for printable ASCII return to it (0x4A '[', 0x5A ']', 0x5F '^',
// 0x6A '\'); every other byte becomes the ASCII space.
void ZV_StrEbcdicToAscii(void* buffer, size_t length);
