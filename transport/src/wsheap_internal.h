// The runtime's allocator in the form the XML and JSON libraries take (sizes as size_t), so
// their memory lives in the same heap as the rest of the web-service library's.
#pragma once

#include <cstddef>

#include "runtime/memory.h"

namespace wsheap {

inline void* malloc(size_t size) {
    return size > ZV_MEM_MAX_SIZE ? nullptr : ZV_MemMalloc(static_cast<uint32_t>(size));
}
inline void* realloc(void* block, size_t size) {
    return size > ZV_MEM_MAX_SIZE ? nullptr : ZV_MemRealloc(block, static_cast<uint32_t>(size));
}
inline void free(void* block) { ZV_MemFree(block); }

}  // namespace wsheap
