// Integers stored in and loaded from little- and big-endian byte order, for file and wire
// formats. Buffers need no alignment; bytes are moved one at a time. Every store and load
// returns its width in bytes (2, 4 or 8). Signed forms write the two's complement bytes of the
// unsigned forms.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t ZV_PutLe16(void* buffer, uint16_t value);
int32_t ZV_PutLe32(void* buffer, uint32_t value);
int32_t ZV_PutLe64(void* buffer, uint64_t value);
int32_t ZV_PutBe16(void* buffer, uint16_t value);
int32_t ZV_PutBe32(void* buffer, uint32_t value);
int32_t ZV_PutBe64(void* buffer, uint64_t value);

int32_t ZV_GetLe16(uint16_t* value, const void* buffer);
int32_t ZV_GetLe32(uint32_t* value, const void* buffer);
int32_t ZV_GetLe64(uint64_t* value, const void* buffer);
int32_t ZV_GetBe16(uint16_t* value, const void* buffer);
int32_t ZV_GetBe32(uint32_t* value, const void* buffer);
int32_t ZV_GetBe64(uint64_t* value, const void* buffer);

int32_t ZV_PutLeInt16(void* buffer, int16_t value);
int32_t ZV_PutLeInt32(void* buffer, int32_t value);
int32_t ZV_PutLeInt64(void* buffer, int64_t value);
int32_t ZV_PutBeInt16(void* buffer, int16_t value);
int32_t ZV_PutBeInt32(void* buffer, int32_t value);
int32_t ZV_PutBeInt64(void* buffer, int64_t value);

int32_t ZV_GetLeInt16(int16_t* value, const void* buffer);
int32_t ZV_GetLeInt32(int32_t* value, const void* buffer);
int32_t ZV_GetLeInt64(int64_t* value, const void* buffer);
int32_t ZV_GetBeInt16(int16_t* value, const void* buffer);
int32_t ZV_GetBeInt32(int32_t* value, const void* buffer);
int32_t ZV_GetBeInt64(int64_t* value, const void* buffer);

// Sign-and-magnitude integer of count little-endian bytes: the top bit of the last (most
// significant) byte is the sign, every other bit the magnitude. A count of 0 or less gives 0;
// count is at most 8.
int64_t ZV_GetLeSignMag(int32_t count, const void* bytes);

// Copy min(destination_size, source_length) bytes; return that count.
size_t ZV_PutBytes(void* destination, size_t destination_size, const void* source,
                   size_t source_length);
size_t ZV_GetBytes(void* destination, size_t destination_size, const void* source,
                   size_t source_length);
