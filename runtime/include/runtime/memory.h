// The runtime's allocator over the C library heap.
//
// Blocks are zero-filled when allocated and wiped with zeros before release unless the flags say
// otherwise; a request of 0 bytes returns one fixed non-NULL marker; failures return NULL after
// one allocation trace record (context "zvpr/memory", level 20). The allocator keeps no header:
// release a block with the same wipe choice (0x2 / 0x4) it was allocated with.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ZV_MEMMALLOC_0 = 0x00000001,       // zero-fill the new block
    ZV_MEM_WIPE = 0x00000002,          // wipe the whole block before release
    ZV_MEM_NOWIPE = 0x00000004,        // overrides ZV_MEM_WIPE: plain release, resize in place
    ZV_MEM_DEFAULT_BIT = 0x00000008,   // part of the default set, tested by nothing
    ZV_MEM_ABORT = 0x20000000,         // abort the process after the failure trace
    ZV_MEM_FAIL = 0x40000000,          // fail without asking the heap (tests of failure paths)
    ZV_MEM_DEFAULT = 0x0000000B,
    ZV_MEM_RECORD = ZV_MEM_NOWIPE,     // flags of the runtime's own handle records
};

// Largest size a request may have.
constexpr uint32_t ZV_MEM_MAX_SIZE = 0xFFFF8000u;

// Allocation. Returns a new block of size bytes from the C library heap, zero-filled when flags
// has ZV_MEMMALLOC_0; the zero-size marker for size 0. NULL, after one ZV_TRACEMSG_ALLOC record
// (or an abort with ZV_MEM_ABORT), when size exceeds ZV_MEM_MAX_SIZE, with ZV_MEM_FAIL or when
// the heap refuses; NULL without a trace when reserved is not 0. The caller owns the block and
// releases it with ZV_MemFreeEx and the same wipe choice. The default forms use ZV_MEM_DEFAULT;
// the At forms report file and line in the failure trace (function is not used).
void* ZV_MemMallocEx(uint32_t size, uint32_t flags, uint32_t reserved);
void* ZV_MemMalloc(uint32_t size);
void* ZV_MemMallocExAt(uint32_t size, uint32_t flags, uint32_t reserved, const char* function,
                       const char* file, int32_t line);
void* ZV_MemMallocAt(uint32_t size, const char* function, const char* file, int32_t line);

// Resize. Size 0 releases the block and returns the zero-size marker; a NULL block or the
// marker is a plain allocation. With ZV_MEM_NOWIPE, or without ZV_MEM_WIPE, the heap resizes
// the block (grown bytes are not zeroed). With ZV_MEM_WIPE alone the size is rounded up to a
// multiple of 4: a block whose heap size already equals that is returned unchanged, otherwise
// the contents move to a new block and the old one is wiped and released, so no copy of them
// stays behind in freed memory. On failure: NULL after the allocation trace (or an abort with
// ZV_MEM_ABORT), and the old block stays valid and owned by the caller. NULL without a trace
// when reserved is not 0.
void* ZV_MemReallocEx(void* block, uint32_t size, uint32_t flags, uint32_t reserved);
void* ZV_MemRealloc(void* block, uint32_t size);
void* ZV_MemReallocExAt(void* block, uint32_t size, uint32_t flags, uint32_t reserved,
                        const char* function, const char* file, int32_t line);
void* ZV_MemReallocAt(void* block, uint32_t size, const char* function, const char* file,
                      int32_t line);

// Release. With ZV_MEM_WIPE (and not ZV_MEM_NOWIPE) the whole heap size of the block is zeroed
// first. NULL, the zero-size marker and a non-zero reserved do nothing. The location forms
// behave exactly as the plain ones.
void ZV_MemFreeEx(void* block, uint32_t flags, uint32_t reserved);
void ZV_MemFree(void* block);
void ZV_MemFreeExAt(void* block, uint32_t flags, uint32_t reserved, const char* function,
                    const char* file, int32_t line);
void ZV_MemFreeAt(void* block, const char* function, const char* file, int32_t line);

// Heap size of a block (at least its requested size); 0 for NULL and for the zero-size marker.
uint32_t ZV_MemSize(const void* block);

// Effective flags of a configurable site: (add | ZV_MEM_DEFAULT) & ~remove.
uint32_t ZV_MemFlags(uint32_t add, uint32_t remove);

// Overwrites length bytes with zeros through explicit_bzero, which the compiler cannot drop
// (keys, PINs, clear texts). Returns pointer.
void* ZV_MemZero(void* pointer, size_t length);

// Test seam: replaces the heap's size query and its final release (after any wipe), so tests
// can give a block another heap size or look at a block as it is released. NULL restores the
// C library's malloc_usable_size or free. Not for production code; not thread-safe.
typedef size_t (*ZV_MemHeapSizeFn)(void* block);
typedef void (*ZV_MemHeapReleaseFn)(void* block);
void ZV_MemSetHeapSeam(ZV_MemHeapSizeFn size, ZV_MemHeapReleaseFn release);
