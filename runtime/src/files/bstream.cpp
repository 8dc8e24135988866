// The buffered stream: one buffer for reads and writes over two callbacks.
#include "runtime/bstream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "runtime/errors.h"

namespace {

// Pieces of a direct write are at least this large.
constexpr size_t kDirectPiece = 8192;

// Pending writes sit at buffer[0..count) with position held at size, so this state is told apart
// from read-ahead by position alone.
bool writing(const ZV_BSTREAM* s) { return s->count > 0 && s->position == s->size; }
// Read-ahead always ends at the buffer's end, so unread bytes are buffer[position..size) and
// position < size.
bool reading(const ZV_BSTREAM* s) { return s->count > 0 && s->position < s->size; }

// Hands data[0..size) to the write callback until all of it is taken, repeating a call that
// reports ZV_EINTR. *written gets the bytes taken, also on failure.
int32_t write_out(ZV_BSTREAM* s, const unsigned char* data, size_t size, size_t* written) {
    size_t done = 0;
    int32_t rc = ZV_OK;
    while (done < size) {
        size_t taken = 0;
        rc = s->write(s->owner, &taken, data + done, size - done);
        // The bytes an interrupted call reports are ignored, and the same remainder is offered
        // again.
        if (rc == ZV_EINTR) continue;
        if (rc != ZV_OK) break;
        // The clamp keeps done from passing size when the callback claims more than it was asked
        // for.
        done += std::min(taken, size - done);
    }
    *written = done;
    return rc;
}

// One read callback call, repeated while it reports ZV_EINTR.
int32_t read_once(ZV_BSTREAM* s, void* data, size_t size, size_t* got) {
    int32_t rc;
    do {
        *got = 0;
        rc = s->read(s->owner, got, data, size);
    } while (rc == ZV_EINTR);
    // A callback that reports more than size bytes is cut to size, so take never copies past the
    // read.
    if (rc == ZV_OK) *got = std::min(*got, size);
    return rc;
}

// When the buffer holds nothing, reads into its start and moves what came to its end.
int32_t fill(ZV_BSTREAM* s) {
    if (s->count != 0) return ZV_OK;
    size_t got = 0;
    // Runs only when count is 0; position is then size after a reset, a drained take or a complete
    // flush, so the whole buffer is offered.
    int32_t rc = read_once(s, s->buffer, s->position, &got);
    if (rc != ZV_OK) return rc;
    // With size 512 and 100 bytes read, they move to [412,512): position 412, count 100, keeping
    // the reading state's layout.
    if (got > 0) std::memmove(s->buffer + s->size - got, s->buffer, got);
    s->position = s->size - got;
    s->count = got;
    return ZV_OK;
}

// Takes up to n unread bytes into out.
size_t take(ZV_BSTREAM* s, unsigned char* out, size_t n) {
    const size_t copied = std::min(n, s->count);
    std::memcpy(out, s->buffer + s->position, copied);
    s->position += copied;
    s->count -= copied;
    return copied;
}

}  // namespace

int32_t ZV_BStreamInit(ZV_BSTREAM* stream, void* buffer, size_t size, ZV_BStreamReadFn read,
                       ZV_BStreamWriteFn write, void* owner) {
    stream->owner = owner;
    stream->read = read;
    stream->write = write;
    stream->buffer = static_cast<unsigned char*>(buffer);
    stream->size = size;
    return ZV_BStreamReset(stream);
}

int32_t ZV_BStreamFlush(ZV_BSTREAM* s) {
    // Read-ahead is left in place; only pending writes are handed down.
    if (!writing(s)) return ZV_OK;
    size_t written = 0;
    int32_t rc = write_out(s, s->buffer, s->count, &written);
    // What could not be written stays pending at the buffer's start.
    if (written > 0 && written < s->count)
        std::memmove(s->buffer, s->buffer + written, s->count - written);
    s->count -= written;
    return rc;
}

int32_t ZV_BStreamRead(ZV_BSTREAM* s, size_t* count, void* data, size_t size) {
    *count = 0;
    if (size == 0) return ZV_OK;
    int32_t rc = ZV_BStreamFlush(s);
    if (rc != ZV_OK) return rc;
    // When the buffer is empty and the request is at least a buffer's size, it is read directly,
    // with no copy.
    if (s->count == 0 && size >= s->size) return read_once(s, data, size, count);
    rc = fill(s);
    if (rc != ZV_OK) return rc;
    *count = take(s, static_cast<unsigned char*>(data), size);
    return ZV_OK;
}

int32_t ZV_BStreamReadLine(ZV_BSTREAM* s, size_t* count, char* data, size_t size) {
    *count = 0;
    if (size == 0) return ZV_EINVAL;
    int32_t rc = ZV_BStreamFlush(s);
    // One byte is kept for the terminating NUL.
    const size_t room = size - 1;
    size_t taken = 0;
    auto* out = reinterpret_cast<unsigned char*>(data);
    while (rc == ZV_OK && taken < room) {
        rc = fill(s);
        if (rc != ZV_OK || s->count == 0) break;
        const unsigned char* avail = s->buffer + s->position;
        size_t n = std::min(s->count, room - taken);
        size_t end = 0;
        while (end < n && avail[end] != '\n' && avail[end] != '\r') ++end;
        const bool has_break = end < n;
        const unsigned char brk = has_break ? avail[end] : 0;
        taken += take(s, out + taken, has_break ? end + 1 : n);
        if (!has_break) continue;
        // A CR may be followed by an LF that is not yet read, so fill may read more; the LF is
        // taken only if room remains.
        if (brk == '\r') {
            rc = fill(s);
            if (rc == ZV_OK && s->count > 0 && s->buffer[s->position] == '\n' && taken < room)
                taken += take(s, out + taken, 1);
        }
        break;
    }
    out[taken] = 0;
    *count = taken;
    return rc;
}

int32_t ZV_BStreamWrite(ZV_BSTREAM* s, size_t* count, const void* data, size_t size) {
    *count = 0;
    // Read-ahead would be overwritten; buffered_write seeks back over it, discards it and retries.
    if (reading(s)) return ZV_ERROR_BUFFER_POSITION;
    auto* in = static_cast<const unsigned char*>(data);
    size_t rest = size;
    // With size 512, count 100 and 500 bytes to write, 500 > 412, so the buffer is flushed and the
    // 500 bytes are then buffered; only more than 512 remaining goes out directly, in pieces of
    // max(size, 8192).
    if (rest > s->size - s->count) {
        int32_t rc = ZV_BStreamFlush(s);
        if (rc != ZV_OK) return rc;
        const size_t piece = std::max(s->size, kDirectPiece);
        while (rest > s->size) {
            size_t written = 0;
            rc = write_out(s, in, std::min(rest, piece), &written);
            *count += written;
            in += written;
            // On failure count already includes the bytes taken, so the caller can tell how far
            // the write got.
            rest -= written;
            if (rc != ZV_OK) return rc;
        }
    }
    if (rest > 0) {
        std::memcpy(s->buffer + s->count, in, rest);
        s->count += rest;
        // Setting position to size marks the buffer as holding pending writes.
        s->position = s->size;
        *count += rest;
    }
    assert(s->position == s->size);
    return ZV_OK;
}

int32_t ZV_BStreamDiscard(ZV_BSTREAM* stream) {
    return ZV_BStreamReset(stream);
}

int32_t ZV_BStreamReset(ZV_BSTREAM* stream) {
    // Pending writes and read-ahead are both dropped without being handed to either callback.
    stream->position = stream->size;
    stream->count = 0;
    return ZV_OK;
}
