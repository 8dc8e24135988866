// The runtime's allocator over the C library heap.
#include "runtime/memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/trace.h"

namespace {

// Trace level carried by every allocation-failure record built in fail.
constexpr int32_t kAllocLevel = 20;
constexpr const char kContext[] = "zvpr/memory";

// The one address handed out for every request of 0 bytes; never given to the heap.
alignas(16) unsigned char g_zero_size_marker[16];

size_t heap_usable_size(void* block) { return malloc_usable_size(block); }
void heap_free(void* block) { std::free(block); }

// Both hooks start on the C library heap and are replaced only through ZV_MemSetHeapSeam. The size
// hook gives the wipe length in release and the result of ZV_MemSize.
ZV_MemHeapSizeFn g_heap_size = &heap_usable_size;
ZV_MemHeapReleaseFn g_heap_release = &heap_free;

// Call site reported in a failure record; the non-At entry points pass kNoLocation.
struct Location {
    const char* file;
    int32_t line;
};

constexpr Location kNoLocation{"", 0};

bool is_marker(const void* block) { return block == g_zero_size_marker; }

// ZV_MEM_NOWIPE overrides ZV_MEM_WIPE when both bits are set.
bool wipes(uint32_t flags) { return (flags & ZV_MEM_WIPE) && !(flags & ZV_MEM_NOWIPE); }

// One allocation trace record, then the abort that the caller may have asked for.
void fail(uint32_t size, void* old, uint32_t flags, Location at) {
    // The three records live on this stack and are only valid during the dispatch below.
    // ZV_TraceBuild links them to the calling thread's context stack.
    ZV_TRACEMSG head{};
    ZV_TRACEMSG_ALLOC sub{};
    ZV_TRACEMSG_SRC call_site{};
    const char* file = at.file != nullptr ? at.file : "";
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZV_TraceTagAlloc(), &call_site,
                  kAllocLevel, kContext, file, at.line);
    // The head message and the call site's context and function are left empty; kContext stays on
    // the head.
    head.message = "";
    call_site.context = "";
    call_site.function = "";
    sub.size = size;
    sub.old = old;
    sub.flags = flags;
    ZV_TraceDispatch(&head);
    // The abort comes after the dispatch, so every handler has already seen the record.
    if (flags & ZV_MEM_ABORT) std::abort();
}

// The checks run in a fixed order. A nonzero reserved returns NULL with no trace. An oversized
// request is traced. Size 0 returns the shared marker without touching the heap. ZV_MEM_FAIL takes
// the failure path without calling the heap. ZV_MEMMALLOC_0 asks for zeroed memory through calloc.
void* allocate(uint32_t size, uint32_t flags, uint32_t reserved, Location at) {
    if (reserved != 0) return nullptr;
    if (size > ZV_MEM_MAX_SIZE) {
        fail(size, nullptr, flags, at);
        return nullptr;
    }
    if (size == 0) return g_zero_size_marker;
    void* block = nullptr;
    if (!(flags & ZV_MEM_FAIL))
        block = (flags & ZV_MEMMALLOC_0) ? std::calloc(1, size) : std::malloc(size);
    if (block == nullptr) fail(size, nullptr, flags, at);
    return block;
}

// NULL and the zero-size marker are ignored. The wipe covers the heap's usable size, which can be
// larger than the size requested.
void release(void* block, uint32_t flags, uint32_t reserved) {
    if (reserved != 0 || block == nullptr || is_marker(block)) return;
    if (wipes(flags)) ZV_MemZero(block, g_heap_size(block));
    g_heap_release(block);
}

// Next multiple of 4, saturating so that sizes near the top stay oversized instead of
// wrapping to 0.
uint32_t round_up_4(uint32_t size) {
    // For example, 5 becomes 8 and 8 stays 8.
    return size > UINT32_MAX - 3 ? UINT32_MAX : (size + 3) & ~uint32_t{3};
}

// Size 0 frees the block and hands back the marker. A NULL or marker block is treated as a fresh
// allocation.
void* resize(void* block, uint32_t size, uint32_t flags, uint32_t reserved, Location at) {
    // Checked first, so a misuse never releases the block while reporting a result.
    if (reserved != 0) return nullptr;
    if (size == 0) {
        release(block, flags, reserved);
        return g_zero_size_marker;
    }
    if (block == nullptr || is_marker(block)) return allocate(size, flags, reserved, at);

    void* result = nullptr;
    // The realloc path is used only without wiping. When realloc is skipped for an oversized
    // request or ZV_MEM_FAIL, the block is left untouched.
    if (!wipes(flags)) {
        if (size <= ZV_MEM_MAX_SIZE && !(flags & ZV_MEM_FAIL)) result = std::realloc(block, size);
    } else {
        // The wiping path moves the block by hand, so the old copy goes through release and is
        // wiped; realloc would free it unwiped.
        uint32_t rounded = round_up_4(size);
        size_t old_size = g_heap_size(block);
        // When the usable size already matches, the same block comes back. For example, a usable
        // size of 24 and a request of 21 round to 24, so nothing moves. Any other rounded size,
        // smaller or larger, takes a new block.
        if (old_size == rounded) return block;
        result = allocate(rounded, flags, reserved, at);
        if (result != nullptr) {
            std::memcpy(result, block, std::min<size_t>(old_size, rounded));
            release(block, flags, reserved);
        }
    }
    // On failure the caller still owns the old block, which is passed to the trace record.
    if (result == nullptr) fail(size, block, flags, at);
    return result;
}

}  // namespace

void* ZV_MemMallocEx(uint32_t size, uint32_t flags, uint32_t reserved) {
    return allocate(size, flags, reserved, kNoLocation);
}

void* ZV_MemMalloc(uint32_t size) { return allocate(size, ZV_MEM_DEFAULT, 0, kNoLocation); }

void* ZV_MemMallocExAt(uint32_t size, uint32_t flags, uint32_t reserved, const char*,
                       const char* file, int32_t line) {
    return allocate(size, flags, reserved, Location{file, line});
}

void* ZV_MemMallocAt(uint32_t size, const char*, const char* file, int32_t line) {
    return allocate(size, ZV_MEM_DEFAULT, 0, Location{file, line});
}

void* ZV_MemReallocEx(void* block, uint32_t size, uint32_t flags, uint32_t reserved) {
    return resize(block, size, flags, reserved, kNoLocation);
}

void* ZV_MemRealloc(void* block, uint32_t size) {
    return resize(block, size, ZV_MEM_DEFAULT, 0, kNoLocation);
}

void* ZV_MemReallocExAt(void* block, uint32_t size, uint32_t flags, uint32_t reserved,
                        const char*, const char* file, int32_t line) {
    return resize(block, size, flags, reserved, Location{file, line});
}

void* ZV_MemReallocAt(void* block, uint32_t size, const char*, const char* file, int32_t line) {
    return resize(block, size, ZV_MEM_DEFAULT, 0, Location{file, line});
}

void ZV_MemFreeEx(void* block, uint32_t flags, uint32_t reserved) {
    release(block, flags, reserved);
}

void ZV_MemFree(void* block) { release(block, ZV_MEM_DEFAULT, 0); }

void ZV_MemFreeExAt(void* block, uint32_t flags, uint32_t reserved, const char*, const char*,
                    int32_t) {
    release(block, flags, reserved);
}

void ZV_MemFreeAt(void* block, const char*, const char*, int32_t) {
    release(block, ZV_MEM_DEFAULT, 0);
}

// Reports the heap's usable size, which may exceed the requested size; NULL and the zero-size
// marker report 0.
uint32_t ZV_MemSize(const void* block) {
    if (block == nullptr || is_marker(block)) return 0;
    return static_cast<uint32_t>(g_heap_size(const_cast<void*>(block)));
}

// The default bits are added before the removal, so remove can strip them too.
uint32_t ZV_MemFlags(uint32_t add, uint32_t remove) { return (add | ZV_MEM_DEFAULT) & ~remove; }

void* ZV_MemZero(void* pointer, size_t length) {
    // explicit_bzero is not optimised away, even when the memory is never read again.
    explicit_bzero(pointer, length);
    return pointer;
}

void ZV_MemSetHeapSeam(ZV_MemHeapSizeFn size, ZV_MemHeapReleaseFn release_fn) {
    // A NULL argument restores the matching C library default.
    g_heap_size = size != nullptr ? size : &heap_usable_size;
    g_heap_release = release_fn != nullptr ? release_fn : &heap_free;
}
