// The runtime's buffered stream: one caller-supplied buffer that serves reads and writes over
// two callbacks. It is the buffered layer of the file object (runtime/file.h) and allocates
// nothing.
//
// States (size is fixed):
//   empty    position == size, count == 0;
//   reading  the unread bytes are the last count bytes of the buffer (position + count == size);
//   writing  position == size and the pending bytes are the first count bytes of the buffer.
// A callback result of ZV_EINTR repeats the same call at once; any other non-zero result is a
// failure and is returned as it is. A write that fails keeps the bytes it could not write
// pending (the stream stays in the writing state), so a later flush or write tries them again
// and no accepted byte is lost. Callbacks must make progress or fail: a write callback that
// reports success with 0 bytes written would make writing out loop.
#pragma once

#include <cstddef>
#include <cstdint>

// (owner, out count, buffer, size) -> result code. A read of 0 bytes means the end of the data.
typedef int32_t (*ZV_BStreamReadFn)(void* owner, size_t* count, void* buffer, size_t size);
// (owner, out count, data, size) -> result code; count is how many bytes were taken.
typedef int32_t (*ZV_BStreamWriteFn)(void* owner, size_t* count, const void* data, size_t size);

struct ZV_BSTREAM {
    void* owner;               // handed to both callbacks
    ZV_BStreamReadFn read;
    ZV_BStreamWriteFn write;
    unsigned char* buffer;     // caller's memory
    size_t size;               // its capacity
    size_t count;              // unread bytes (reading) or pending bytes (writing)
    size_t position;           // index in the buffer
};

// Sets the stream up in the empty state over buffer[0..size). Returns 0.
int32_t ZV_BStreamInit(ZV_BSTREAM* stream, void* buffer, size_t size, ZV_BStreamReadFn read,
                       ZV_BStreamWriteFn write, void* owner);

// One step of reading into data[0..size): pending bytes are written out first; a request of at
// least the buffer size on an empty stream is read directly (one callback call); otherwise the
// buffer is filled when it holds nothing and up to size bytes are copied. *count gets the bytes
// delivered (0 at the end of the data). Returns 0 or the callback's failure.
int32_t ZV_BStreamRead(ZV_BSTREAM* stream, size_t* count, void* data, size_t size);

// Reads one line into data: at most size - 1 bytes, up to and including the first line feed, or
// a carriage return with the line feed that follows it. The line break stays in the text, which
// is NUL-terminated. *count gets the bytes taken (0 at the end of the data). ZV_EINVAL for size
// 0; else 0 or the read callback's failure.
int32_t ZV_BStreamReadLine(ZV_BSTREAM* stream, size_t* count, char* data, size_t size);

// Writes size bytes: they are buffered after the pending bytes when they fit; otherwise the
// pending bytes are written out and the rest goes directly in pieces of max(buffer size, 8192)
// bytes while it is larger than the buffer, the remainder being buffered. *count gets the bytes
// taken. ZV_ERROR_BUFFER_POSITION when the stream holds read-ahead: the owner moves its
// position back by count, discards and writes again. Else 0 or the write callback's failure.
int32_t ZV_BStreamWrite(ZV_BSTREAM* stream, size_t* count, const void* data, size_t size);

// Writes the pending bytes out (writing state only). 0 or the write callback's failure; the
// bytes not written stay pending.
int32_t ZV_BStreamFlush(ZV_BSTREAM* stream);

// Back to the empty state without writing anything: read-ahead and pending bytes are dropped.
// Both return 0.
int32_t ZV_BStreamDiscard(ZV_BSTREAM* stream);
int32_t ZV_BStreamReset(ZV_BSTREAM* stream);
