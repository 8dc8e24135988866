/*
 * Tests fixed-width big- and little-endian store and load helpers for 16-, 32- and 64-bit unsigned
 * and signed values, plus a bounded byte copy and a little-endian sign-and-magnitude reader.
 * round_trip runs each put/get pair at an odd offset inside a zeroed buffer and returns the stored
 * bytes. The golden tables therefore list only big-endian order and get little-endian order by
 * reversing it. store_unsigned and store_signed pick the pair for a width and byte order.
 */
#include "runtime/byteorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Stores value at an odd offset (no alignment), checks the width returned, that the load gives
// the value back and that the neighbouring bytes stay; returns the stored bytes.
template <typename T>
Bytes round_trip(int32_t (*put)(void*, T), int32_t (*get)(T*, const void*), T value) {
    unsigned char buffer[10] = {};
    // An odd offset, so widths of 2, 4 and 8 are never naturally aligned at this address.
    unsigned char* at = buffer + 1;
    // Each put and get returns the number of bytes it handled, which equals the width.
    EXPECT_EQ(put(at, value), static_cast<int32_t>(sizeof(T)));
    T back{};
    EXPECT_EQ(get(&back, at), static_cast<int32_t>(sizeof(T)));
    EXPECT_EQ(back, value);
    // The bytes on both sides of the value must stay zero, so the call writes exactly `sizeof(T)`
    // bytes.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1 + sizeof(T)], 0);
    return Bytes(at, at + sizeof(T));
}

Bytes store_unsigned(int width, bool big, uint64_t v) {
    switch (width) {
        case 2:
            // The cast keeps the low 16 bits of `v`.
            return big ? round_trip(ZV_PutBe16, ZV_GetBe16, static_cast<uint16_t>(v))
                       : round_trip(ZV_PutLe16, ZV_GetLe16, static_cast<uint16_t>(v));
        case 4:
            return big ? round_trip(ZV_PutBe32, ZV_GetBe32, static_cast<uint32_t>(v))
                       : round_trip(ZV_PutLe32, ZV_GetLe32, static_cast<uint32_t>(v));
        // Any width other than 2 or 4 is treated as 8.
        default:
            return big ? round_trip(ZV_PutBe64, ZV_GetBe64, v)
                       : round_trip(ZV_PutLe64, ZV_GetLe64, v);
    }
}

Bytes store_signed(int width, bool big, int64_t v) {
    switch (width) {
        case 2:
            return big ? round_trip(ZV_PutBeInt16, ZV_GetBeInt16, static_cast<int16_t>(v))
                       : round_trip(ZV_PutLeInt16, ZV_GetLeInt16, static_cast<int16_t>(v));
        case 4:
            return big ? round_trip(ZV_PutBeInt32, ZV_GetBeInt32, static_cast<int32_t>(v))
                       : round_trip(ZV_PutLeInt32, ZV_GetLeInt32, static_cast<int32_t>(v));
        default:
            return big ? round_trip(ZV_PutBeInt64, ZV_GetBeInt64, v)
                       : round_trip(ZV_PutLeInt64, ZV_GetLeInt64, v);
    }
}

TEST(ByteOrder, UnsignedGoldenBytes) {
    struct Case {
        int width;
        uint64_t value;
        Bytes big;  // most significant first; little-endian is the reverse
    } cases[] = {
        {2, 0x0102, {0x01, 0x02}},
        {2, 0xFFFE, {0xFF, 0xFE}},
        {4, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {4, 0x80000001, {0x80, 0x00, 0x00, 0x01}},
        {8, 0x0102030405060708, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {8, 0xF0DEBC9A78563412, {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        // Labels any failure in the loop with the value under test.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(store_unsigned(c.width, true, c.value), c.big);
        EXPECT_EQ(store_unsigned(c.width, false, c.value), Bytes(c.big.rbegin(), c.big.rend()));
    }
}

TEST(ByteOrder, SignedGoldenBytes) {
    struct Case {
        int width;
        int64_t value;
        Bytes big;
    } cases[] = {
        {2, -1, {0xFF, 0xFF}},
        {2, INT16_MIN, {0x80, 0x00}},
        {2, 0x1234, {0x12, 0x34}},
        {4, -2, {0xFF, 0xFF, 0xFF, 0xFE}},
        {4, INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
        {8, -256, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {8, INT64_MIN, {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {8, INT64_MAX, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(store_signed(c.width, true, c.value), c.big);
        EXPECT_EQ(store_signed(c.width, false, c.value), Bytes(c.big.rbegin(), c.big.rend()));
    }
}

TEST(ByteOrder, GetLeInt16OfFFFFIsMinusOne) {
    const unsigned char bytes[] = {0xFF, 0xFF};
    int16_t value = 0;
    // Loading FF FF signed gives -1, not 65535.
    EXPECT_EQ(ZV_GetLeInt16(&value, bytes), 2);
    EXPECT_EQ(value, -1);
}

TEST(ByteOrder, PutAndGetBytesCopyTheShorterLength) {
    const unsigned char source[] = {1, 2, 3, 4, 5};
    struct Case {
        size_t destination_size;
        size_t source_length;
        size_t copied;
    } cases[] = {{8, 5, 5}, {3, 5, 3}, {8, 0, 0}, {0, 5, 0}};
    for (const auto& c : cases) {
        // PutBytes and GetBytes share one signature and are held to the same results.
        for (auto copy : {ZV_PutBytes, ZV_GetBytes}) {
            unsigned char destination[8];
            std::memset(destination, 0xEE, sizeof destination);
            EXPECT_EQ(copy(destination, c.destination_size, source, c.source_length), c.copied);
            for (size_t i = 0; i < sizeof destination; ++i)
                EXPECT_EQ(destination[i], i < c.copied ? source[i] : 0xEE) << i;
        }
    }
}

TEST(ByteOrder, GetLeSignMagReadsSignAndMagnitude) {
    struct Case {
        int32_t count;
        Bytes bytes;
        int64_t value;
    } cases[] = {
        {0, {0x12}, 0},
        {-1, {0x12}, 0},
        {1, {0x05}, 5},
        {1, {0x85}, -5},
        {1, {0x80}, 0},
        {1, {0xFF}, -127},
        {2, {0x34, 0x12}, 0x1234},
        {2, {0x34, 0x92}, -0x1234},
        {2, {0xFF, 0x7F}, 32767},
        {2, {0xFF, 0xFF}, -32767},
        {2, {0x00, 0x80}, 0},
        {3, {0x01, 0x00, 0x80}, -1},
        {4, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {4, {0xFF, 0xFF, 0xFF, 0xFF}, -0x7FFFFFFF},
        {8, {1, 0, 0, 0, 0, 0, 0, 0x80}, -1},
        {8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ZV_GetLeSignMag(c.count, c.bytes.data()), c.value);
    }
}

}  // namespace
