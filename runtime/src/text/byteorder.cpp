// Byte-order stores and loads, one byte at a time so that no alignment is needed.
#include "runtime/byteorder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>

namespace {

// Stores byte i of value at offset i, lowest first: a uint32_t 0x11223344 becomes 44 33 22 11.
// Returns the number of bytes written, sizeof(U).
template <typename U>
int32_t put_le(void* buffer, U value) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return sizeof(U);
}

// Same shifts with mirrored offsets: 0x11223344 becomes 11 22 33 44.
template <typename U>
int32_t put_be(void* buffer, U value) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < sizeof(U); ++i)
        bytes[sizeof(U) - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    return sizeof(U);
}

template <typename U>
int32_t get_le(U* value, const void* buffer) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    U result = 0;
    // Each byte is widened to U before the shift; shifted as it is, it would be promoted to int,
    // too narrow for the 32- to 56-bit shifts a uint64_t needs.
    for (size_t i = 0; i < sizeof(U); ++i)
        result |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    *value = result;
    return sizeof(U);
}

template <typename U>
int32_t get_be(U* value, const void* buffer) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    U result = 0;
    // Moves the value so far up one byte and appends the next: bytes 11 22 give 0x1122.
    for (size_t i = 0; i < sizeof(U); ++i) result = static_cast<U>((result << 8) | bytes[i]);
    *value = result;
    return sizeof(U);
}

// Signed loads read the unsigned value and reinterpret it as two's complement.
template <typename S, int32_t (*Get)(std::make_unsigned_t<S>*, const void*)>
int32_t get_signed(S* value, const void* buffer) {
    std::make_unsigned_t<S> raw;
    const int32_t width = Get(&raw, buffer);
    *value = static_cast<S>(raw);
    return width;
}

size_t copy_bytes(void* destination, size_t destination_size, const void* source,
                  size_t source_length) {
    // Copies only what fits, so the result can be less than source_length; memmove allows
    // overlapping ranges and is skipped when there is nothing to copy.
    const size_t count = std::min(destination_size, source_length);
    if (count != 0) std::memmove(destination, source, count);
    return count;
}

}  // namespace

int32_t ZV_PutLe16(void* buffer, uint16_t value) {
    return put_le(buffer, value);
}
int32_t ZV_PutLe32(void* buffer, uint32_t value) {
    return put_le(buffer, value);
}
int32_t ZV_PutLe64(void* buffer, uint64_t value) {
    return put_le(buffer, value);
}
int32_t ZV_PutBe16(void* buffer, uint16_t value) {
    return put_be(buffer, value);
}
int32_t ZV_PutBe32(void* buffer, uint32_t value) {
    return put_be(buffer, value);
}
int32_t ZV_PutBe64(void* buffer, uint64_t value) {
    return put_be(buffer, value);
}

int32_t ZV_GetLe16(uint16_t* value, const void* buffer) {
    return get_le(value, buffer);
}
int32_t ZV_GetLe32(uint32_t* value, const void* buffer) {
    return get_le(value, buffer);
}
int32_t ZV_GetLe64(uint64_t* value, const void* buffer) {
    return get_le(value, buffer);
}
int32_t ZV_GetBe16(uint16_t* value, const void* buffer) {
    return get_be(value, buffer);
}
int32_t ZV_GetBe32(uint32_t* value, const void* buffer) {
    return get_be(value, buffer);
}
int32_t ZV_GetBe64(uint64_t* value, const void* buffer) {
    return get_be(value, buffer);
}

int32_t ZV_PutLeInt16(void* buffer, int16_t value) {
    // The signed value goes through its unsigned two's-complement bits: -2 is stored as FE FF.
    return put_le(buffer, static_cast<uint16_t>(value));
}
int32_t ZV_PutLeInt32(void* buffer, int32_t value) {
    return put_le(buffer, static_cast<uint32_t>(value));
}
int32_t ZV_PutLeInt64(void* buffer, int64_t value) {
    return put_le(buffer, static_cast<uint64_t>(value));
}
int32_t ZV_PutBeInt16(void* buffer, int16_t value) {
    return put_be(buffer, static_cast<uint16_t>(value));
}
int32_t ZV_PutBeInt32(void* buffer, int32_t value) {
    return put_be(buffer, static_cast<uint32_t>(value));
}
int32_t ZV_PutBeInt64(void* buffer, int64_t value) {
    return put_be(buffer, static_cast<uint64_t>(value));
}

int32_t ZV_GetLeInt16(int16_t* value, const void* buffer) {
    return get_signed<int16_t, ZV_GetLe16>(value, buffer);
}
int32_t ZV_GetLeInt32(int32_t* value, const void* buffer) {
    return get_signed<int32_t, ZV_GetLe32>(value, buffer);
}
int32_t ZV_GetLeInt64(int64_t* value, const void* buffer) {
    return get_signed<int64_t, ZV_GetLe64>(value, buffer);
}
int32_t ZV_GetBeInt16(int16_t* value, const void* buffer) {
    return get_signed<int16_t, ZV_GetBe16>(value, buffer);
}
int32_t ZV_GetBeInt32(int32_t* value, const void* buffer) {
    return get_signed<int32_t, ZV_GetBe32>(value, buffer);
}
int32_t ZV_GetBeInt64(int64_t* value, const void* buffer) {
    return get_signed<int64_t, ZV_GetBe64>(value, buffer);
}

// Reads a little-endian sign-and-magnitude integer of count bytes: the top bit of the last byte is
// the sign, all other bits the magnitude. Bytes 05 81 give magnitude 0x105 and value -261; a count
// of 0 or less gives 0.
int64_t ZV_GetLeSignMag(int32_t count, const void* bytes) {
    assert(count <= 8);
    if (count <= 0) return 0;
    const auto* b = static_cast<const unsigned char*>(bytes);
    uint64_t magnitude = b[count - 1] & 0x7F;
    // Walks from the second-to-last byte down to the first, so the first byte lands in the lowest
    // bits.
    for (int32_t i = count - 2; i >= 0; --i) magnitude = (magnitude << 8) | b[i];
    const auto value = static_cast<int64_t>(magnitude);
    return (b[count - 1] & 0x80) != 0 ? -value : value;
}

size_t ZV_PutBytes(void* destination, size_t destination_size, const void* source,
                   size_t source_length) {
    return copy_bytes(destination, destination_size, source, source_length);
}

size_t ZV_GetBytes(void* destination, size_t destination_size, const void* source,
                   size_t source_length) {
    // Same bounded copy as ZV_PutBytes; the return tells how much of the source arrived.
    return copy_bytes(destination, destination_size, source, source_length);
}
