// The ZUR buffer: a data window inside one block, with slack in front and free room behind.
#include "framework/zur_buffer.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"

// The data window is [start, end), the free room behind it is [end, size), and [0, start) is slack
// in front.
#define ZUR_BUFFER_CHECK(b) assert((b)->start <= (b)->end && (b)->end <= (b)->size)

namespace {

// Returned for an empty window or an empty free area, so callers always get a non-null pointer.
// The const is cast away on return, but nothing may be written through it.
const uint8_t kEmpty[1] = {0};

// A buffer is secure unless it is marked plain, so a newly initialised buffer is secure.
bool IsSecure(const ZUR_Buffer* b) { return (b->flags & ZUR_BUFFER_PLAIN) == 0; }

// Zeroes [from, to) of the block when the buffer is secure.
void ZeroRange(const ZUR_Buffer* b, uint32_t from, uint32_t to) {
    if (IsSecure(b) && from < to) ZV_MemZero(b->data + from, to - from);
}

// Values above INT32_MAX are treated as negative. ZUR_BufferReserve refuses them with ZV_ENOMEM
// before allocating, which also covers the UINT32_MAX cap from ZUR_BufferGrowth.
bool Negative(uint32_t v) { return v > static_cast<uint32_t>(INT32_MAX); }

}  // namespace

int32_t ZUR_BufferInit(ZUR_Buffer* b) {
    *b = ZUR_Buffer{};
    return ZV_OK;
}

// Wraps caller memory without copying. The external mark keeps ZUR_BufferRelease from freeing it,
// and makes a Reserve that outgrows it move the data to a new block. With null memory the buffer
// starts empty and allocates on demand.
int32_t ZUR_BufferWrap(ZUR_Buffer* b, void* memory, uint32_t size, uint32_t end,
                       uint32_t wrap_flags) {
    assert(end <= size);
    *b = ZUR_Buffer{};
    if (wrap_flags & ZUR_WRAP_PLAIN) b->flags |= ZUR_BUFFER_PLAIN;
    if (wrap_flags & ZUR_WRAP_FIXED) b->flags |= ZUR_BUFFER_FIXED;
    if (memory != nullptr) {
        b->data = static_cast<uint8_t*>(memory);
        b->size = size;
        b->end = end;
        b->flags |= ZUR_BUFFER_EXTERNAL;
    }
    return ZV_OK;
}

uint8_t* ZUR_BufferData(const ZUR_Buffer* b) {
    ZUR_BUFFER_CHECK(b);
    if (b->end == b->start) return const_cast<uint8_t*>(kEmpty);
    return b->data + b->start;
}

uintptr_t ZUR_BufferDataAddr(const ZUR_Buffer* b) {
    return reinterpret_cast<uintptr_t>(ZUR_BufferData(b));
}

uint32_t ZUR_BufferDataLen(const ZUR_Buffer* b) {
    ZUR_BUFFER_CHECK(b);
    return b->end - b->start;
}

uint8_t* ZUR_BufferFreePtr(const ZUR_Buffer* b) {
    ZUR_BUFFER_CHECK(b);
    if (b->size == b->end) return const_cast<uint8_t*>(kEmpty);
    return b->data + b->end;
}

uint32_t ZUR_BufferFreeLen(const ZUR_Buffer* b) {
    ZUR_BUFFER_CHECK(b);
    return b->size - b->end;
}

int32_t ZUR_BufferCommit(ZUR_Buffer* b, uint32_t n) {
    ZUR_BUFFER_CHECK(b);
    // Commits bytes already written at ZUR_BufferFreePtr. A count beyond the free room is refused
    // and nothing changes.
    if (n > b->size - b->end) return ZV_ENOBUFS;
    b->end += n;
    return ZV_OK;
}

int32_t ZUR_BufferReserve(ZUR_Buffer* b, uint32_t slack, uint32_t new_start, uint32_t need,
                          uint32_t extra) {
    ZUR_BUFFER_CHECK(b);
    const uint32_t len = b->end - b->start;
    // Nothing moves when there are already `need` free bytes behind and `slack` bytes in front.
    if (b->size - b->end >= need && b->start >= slack) return ZV_OK;

    // Compaction when the block is big enough. With size 100, data at 40..60, slack 0 and need 50,
    // the free room of 40 is too small but 80 free bytes in total suffice: the data moves to 0..20
    // and 20..60 is zeroed.
    if (static_cast<uint64_t>(b->size) - len >= static_cast<uint64_t>(slack) + need) {
        // Compact inside the block: the data moves to offset `slack`.
        const uint32_t old_start = b->start;
        const uint32_t old_end = b->end;
        if (len != 0) std::memmove(b->data + slack, b->data + old_start, len);
        b->start = slack;
        b->end = slack + len;
        // Only the vacated bytes that the moved data did not cover are zeroed: those before the
        // new start when the data moved up, or the old tail when it moved down.
        if (slack > old_start) ZeroRange(b, old_start, std::min(old_end, slack));
        if (slack + len < old_end) ZeroRange(b, std::max(old_start, slack + len), old_end);
        return ZV_OK;
    }

    if (Negative(slack) || Negative(new_start) || Negative(need) || Negative(extra)) {
        return ZV_ENOMEM;
    }
    // A fixed buffer never gets a new block.
    if (b->flags & ZUR_BUFFER_FIXED) return ZV_ENOBUFS;

    // The new block holds the new start offset, the data, and `extra` free bytes behind it.
    const uint64_t wanted = static_cast<uint64_t>(new_start) + len + extra;
    if (wanted > UINT32_MAX) return ZV_ENOMEM;
    const auto new_size = static_cast<uint32_t>(wanted);

    // A new block is needed when the memory is external or the start must move; otherwise realloc
    // keeps the data at the same offset. When leaving external memory, its data window is zeroed
    // if secure, since the caller keeps that memory.
    if ((b->flags & ZUR_BUFFER_EXTERNAL) || new_start != b->start) {
        auto* block = static_cast<uint8_t*>(ZV_MemMalloc(new_size));
        if (block == nullptr) return ZV_ENOMEM;
        if (len != 0) std::memcpy(block + new_start, b->data + b->start, len);
        if (b->flags & ZUR_BUFFER_EXTERNAL) {
            ZeroRange(b, b->start, b->end);
            b->flags &= ~ZUR_BUFFER_EXTERNAL;
        } else {
            ZV_MemFree(b->data);
        }
        b->data = block;
        b->size = new_size;
        b->start = new_start;
        b->end = new_start + len;
        return ZV_OK;
    }

    auto* block = static_cast<uint8_t*>(ZV_MemRealloc(b->data, new_size));
    if (block == nullptr) return ZV_ENOMEM;
    b->data = block;
    b->size = new_size;
    return ZV_OK;
}

// Grows by an eighth or to `needed`, whichever is larger, rounded up to a multiple of 8: current
// 10 and needed 30 give 32, current 100 and needed 20 give 112.
uint32_t ZUR_BufferGrowth(uint32_t current, uint32_t needed) {
    const uint64_t grown = std::max<uint64_t>(current + static_cast<uint64_t>(current / 8), needed);
    const uint64_t rounded = (grown + 7) & ~static_cast<uint64_t>(7);
    // Amounts beyond 32 bits are refused by the reserve as negative.
    return rounded > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rounded);
}

int32_t ZUR_BufferEnsure(ZUR_Buffer* b, uint32_t slack, uint32_t need) {
    ZUR_BUFFER_CHECK(b);
    const uint32_t free_len = b->size - b->end;
    if (free_len >= need && b->start >= slack) return ZV_OK;
    // Slack and free room grow through ZUR_BufferGrowth only where they fall short. Otherwise the
    // exact slack and need are passed on as they are.
    const uint32_t new_start = b->start < slack ? ZUR_BufferGrowth(b->start, slack) : slack;
    const uint32_t extra = free_len < need ? ZUR_BufferGrowth(free_len, need) : need;
    return ZUR_BufferReserve(b, slack, new_start, need, extra);
}

int32_t ZUR_BufferAppend(ZUR_Buffer* b, const void* bytes, uint32_t n) {
    // A zero-length append is a no-op, even with a null pointer.
    if (n == 0) return ZV_OK;
    const int32_t rc = ZUR_BufferEnsure(b, 0, n);
    if (rc != ZV_OK) return rc;
    std::memcpy(b->data + b->end, bytes, n);
    b->end += n;
    return ZV_OK;
}

int32_t ZUR_BufferAppendItems(ZUR_Buffer* b, const ZUR_BufferItem* items, uint32_t count) {
    uint64_t total = 0;
    // The total is summed in 64 bits and room is made once, so either all items are appended or
    // none.
    for (uint32_t i = 0; i < count; ++i) total += items[i].length;
    if (total > UINT32_MAX) return ZV_ENOMEM;
    if (total == 0) return ZV_OK;
    const int32_t rc = ZUR_BufferEnsure(b, 0, static_cast<uint32_t>(total));
    if (rc != ZV_OK) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i].length == 0) continue;
        std::memcpy(b->data + b->end, items[i].data, items[i].length);
        b->end += items[i].length;
    }
    return ZV_OK;
}

int32_t ZUR_BufferAppend2(ZUR_Buffer* b, const void* p1, uint32_t n1, const void* p2,
                          uint32_t n2) {
    const ZUR_BufferItem items[2] = {{p1, n1}, {p2, n2}};
    return ZUR_BufferAppendItems(b, items, 2);
}

int32_t ZUR_BufferErase(ZUR_Buffer* b, uint32_t offset, uint32_t n) {
    ZUR_BUFFER_CHECK(b);
    const uint32_t len = b->end - b->start;
    if (n > len || offset > len - n) return ZV_EINVAL;
    if (n == 0) return ZV_OK;
    const uint32_t front = offset;
    const uint32_t behind = len - offset - n;
    // The shorter side of the gap is moved. With 100 bytes, erasing 2 at offset 80 leaves 18
    // behind: 18 > 16 and 80/2 > 18, so the front 80 bytes move up by 2 and start advances.
    if (behind > 16 && front / 2 > behind) {
        // Fewer bytes behind the gap: the front part moves up instead.
        std::memmove(b->data + b->start + n, b->data + b->start, front);
        ZeroRange(b, b->start, b->start + n);
        b->start += n;
    } else {
        std::memmove(b->data + b->start + offset, b->data + b->start + offset + n, behind);
        ZeroRange(b, b->end - n, b->end);
        b->end -= n;
    }
    return ZV_OK;
}

int32_t ZUR_BufferReset(ZUR_Buffer* b) {
    ZUR_BUFFER_CHECK(b);
    ZeroRange(b, b->start, b->end);
    b->start = 0;
    b->end = 0;
    return ZV_OK;
}

int32_t ZUR_BufferPeek(const ZUR_Buffer* b, uint32_t* length, void* destination, uint32_t n) {
    ZUR_BUFFER_CHECK(b);
    // Copies at most n bytes from the front and removes nothing.
    const uint32_t count = std::min(n, b->end - b->start);
    if (count != 0) std::memcpy(destination, b->data + b->start, count);
    if (length != nullptr) *length = count;
    return ZV_OK;
}

int32_t ZUR_BufferTake(ZUR_Buffer* b, uint32_t* length, void* destination, uint32_t n) {
    if (length == nullptr) return ZV_EINVAL;
    // The erase covers only what was copied from the front, so it cannot fail on length.
    ZUR_BufferPeek(b, length, destination, n);
    return ZUR_BufferErase(b, 0, *length);
}

int32_t ZUR_BufferSwap(ZUR_Buffer* a, ZUR_Buffer* b) {
    // The whole struct is exchanged, including block ownership and flags.
    std::swap(*a, *b);
    return ZV_OK;
}

int32_t ZUR_BufferRelease(ZUR_Buffer* b) {
    // External memory is left to its owner. For an owned block, only the pointers are reset, and
    // the flags survive.
    if (b->flags & ZUR_BUFFER_EXTERNAL) return ZV_OK;
    ZV_MemFree(b->data);
    b->data = nullptr;
    b->size = 0;
    b->start = 0;
    b->end = 0;
    return ZV_OK;
}

int32_t ZUR_BufferSetSecure(ZUR_Buffer* b, int32_t secure) {
    ZUR_BUFFER_CHECK(b);
    const bool want_secure = secure != 0;
    if (want_secure == IsSecure(b)) return ZV_OK;
    // Switching modes moves an owned block to a new one of the same size, copying only the data
    // window at its offsets. External memory is kept and only the flag changes.
    if (b->data != nullptr && b->size != 0 && !(b->flags & ZUR_BUFFER_EXTERNAL)) {
        auto* block = static_cast<uint8_t*>(ZV_MemMalloc(b->size));
        if (block == nullptr) return ZV_ENOMEM;
        if (b->end != b->start) {
            std::memcpy(block + b->start, b->data + b->start, b->end - b->start);
        }
        ZV_MemFree(b->data);
        b->data = block;
    }
    if (want_secure) {
        b->flags &= ~ZUR_BUFFER_PLAIN;
    } else {
        b->flags |= ZUR_BUFFER_PLAIN;
    }
    return ZV_OK;
}
