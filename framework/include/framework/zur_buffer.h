// The growable byte buffer of the ZUR framing engine and of the message queues.
//
// A buffer is a window of data [start, end) inside one memory block of `size` bytes: bytes are
// appended behind the window and consumed from its front without copying on every step. A
// buffer owns its block (allocated zero-filled and wiped on release through the runtime's
// allocator) or wraps memory of its caller; a wrapped buffer moves into an owned block when it
// must grow. A secure buffer (the default) zeroes the bytes it vacates when it moves or removes
// data; a plain one leaves them. Buffers are values embedded in other records; one thread uses a
// buffer at a time.
#pragma once

#include <cstdint>

struct ZUR_Buffer {
    uint8_t* data;    // the memory block, NULL while nothing is allocated
    uint32_t size;    // capacity of the block
    uint32_t start;   // offset of the first data byte
    uint32_t end;     // offset just past the last data byte
    uint32_t flags;   // ZUR_BUFFER_PLAIN | ZUR_BUFFER_EXTERNAL | ZUR_BUFFER_FIXED
};

// Buffer flags.
enum : uint32_t {
    ZUR_BUFFER_PLAIN = 0x1,      // clear: secure (vacated bytes are zeroed)
    ZUR_BUFFER_EXTERNAL = 0x2,   // the block belongs to the caller: never freed or resized
    ZUR_BUFFER_FIXED = 0x4,      // the buffer must not grow
};

// Flags of ZUR_BufferWrap.
enum : uint32_t {
    ZUR_WRAP_FIXED = 0x2,
    ZUR_WRAP_PLAIN = 0x4,
};

// One (pointer, length) piece for ZUR_BufferAppendItems and ZUR_QueueRaw.
struct ZUR_BufferItem {
    const void* data;
    uint32_t length;
};

// Empty, owned, secure, growable buffer. Returns 0.
int32_t ZUR_BufferInit(ZUR_Buffer* b);

// Describes caller memory of `size` bytes holding `end` data bytes (end <= size). External when
// memory is not NULL; plain with ZUR_WRAP_PLAIN; fixed with ZUR_WRAP_FIXED. With NULL memory the
// buffer is an empty owned buffer with those modes. Returns 0.
int32_t ZUR_BufferWrap(ZUR_Buffer* b, void* memory, uint32_t size, uint32_t end,
                       uint32_t wrap_flags);

// First data byte; a constant empty text (never NULL) when the buffer holds no data.
uint8_t* ZUR_BufferData(const ZUR_Buffer* b);
// The same address as an integer.
uintptr_t ZUR_BufferDataAddr(const ZUR_Buffer* b);
uint32_t ZUR_BufferDataLen(const ZUR_Buffer* b);

// First free byte behind the data; a constant empty text when there is no free room.
uint8_t* ZUR_BufferFreePtr(const ZUR_Buffer* b);
uint32_t ZUR_BufferFreeLen(const ZUR_Buffer* b);

// Adds n bytes already written into the free room to the data. ZV_ENOBUFS (nothing changes)
// when n exceeds the free length.
int32_t ZUR_BufferCommit(ZUR_Buffer* b, uint32_t n);

// Makes at least `need` bytes free behind the data and `slack` bytes in front of it: compacts
// inside the block when it is big enough, otherwise moves the data to offset `new_start` of a
// block of new_start + data length + `extra` bytes (or resizes an owned block in place when
// new_start equals start). ZV_ENOMEM when an argument is negative as a signed 32-bit number or
// memory runs out; ZV_ENOBUFS when a fixed buffer would have to grow. A failure leaves the buffer
// as it was.
int32_t ZUR_BufferReserve(ZUR_Buffer* b, uint32_t slack, uint32_t new_start, uint32_t need,
                          uint32_t extra);

// ZUR_BufferReserve with the amounts chosen by the growth rule.
int32_t ZUR_BufferEnsure(ZUR_Buffer* b, uint32_t slack, uint32_t need);

// The growth rule: max(current + current / 8, needed) rounded up to a multiple of 8.
uint32_t ZUR_BufferGrowth(uint32_t current, uint32_t needed);

// Appends n bytes behind the data (nothing for n 0); the failure of the ensure otherwise.
int32_t ZUR_BufferAppend(ZUR_Buffer* b, const void* bytes, uint32_t n);
// Appends the items in order after one ensure for all of them.
int32_t ZUR_BufferAppendItems(ZUR_Buffer* b, const ZUR_BufferItem* items, uint32_t count);
int32_t ZUR_BufferAppend2(ZUR_Buffer* b, const void* p1, uint32_t n1, const void* p2,
                          uint32_t n2);

// Removes n data bytes from `offset` bytes after the start of the data. ZV_EINVAL when
// offset + n exceeds the data length; n 0 does nothing.
int32_t ZUR_BufferErase(ZUR_Buffer* b, uint32_t offset, uint32_t n);

// Removes all data; the block stays.
int32_t ZUR_BufferReset(ZUR_Buffer* b);

// Copies min(n, data length) bytes from the front of the data; the count goes to *length when
// length is not NULL. ZUR_BufferTake also removes them (length is required: ZV_EINVAL without).
int32_t ZUR_BufferPeek(const ZUR_Buffer* b, uint32_t* length, void* destination, uint32_t n);
int32_t ZUR_BufferTake(ZUR_Buffer* b, uint32_t* length, void* destination, uint32_t n);

// Exchanges the two buffers' fields.
int32_t ZUR_BufferSwap(ZUR_Buffer* a, ZUR_Buffer* b);

// Owned buffer: frees the block and empties the buffer, keeping its flags. External buffer:
// nothing changes.
int32_t ZUR_BufferRelease(ZUR_Buffer* b);

// Switches between secure (1) and plain (0). An owned buffer holding a block and changing mode
// moves into a new block of the same size with its data at the same offset. ZV_ENOMEM when that
// block cannot be had (nothing changes).
int32_t ZUR_BufferSetSecure(ZUR_Buffer* b, int32_t secure);
