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

void* ZV_MemMallocEx(uint32_t size, uint32_t flags, uint32_t reserved);
void* ZV_MemMalloc(uint32_t size);
void* ZV_MemMallocExAt(uint32_t size, uint32_t flags, uint32_t reserved, const char* function,
                       const char* file, int32_t line);
void* ZV_MemMallocAt(uint32_t size, const char* function, const char* file, int32_t line);

void* ZV_MemReallocEx(void* block, uint32_t size, uint32_t flags, uint32_t reserved);
void* ZV_MemRealloc(void* block, uint32_t size);
void* ZV_MemReallocExAt(void* block, uint32_t size, uint32_t flags, uint32_t reserved,
                        const char* function, const char* file, int32_t line);
void* ZV_MemReallocAt(void* block, uint32_t size, const char* function, const char* file,
                      int32_t line);

void ZV_MemFreeEx(void* block, uint32_t flags, uint32_t reserved);
void ZV_MemFree(void* block);
void ZV_MemFreeExAt(void* block, uint32_t flags, uint32_t reserved, const char* function,
                    const char* file, int32_t line);
void ZV_MemFreeAt(void* block, const char* function, const char* file, int32_t line);

// Heap size of a block; 0 for NULL and for the zero-size marker.
uint32_t ZV_MemSize(const void* block);

// Effective flags of a configurable site: (add | ZV_MEM_DEFAULT) & ~remove.
uint32_t ZV_MemFlags(uint32_t add, uint32_t remove);

// Overwrites length bytes with zeros in a way the compiler cannot drop; returns pointer.
void* ZV_MemZero(void* pointer, size_t length);
