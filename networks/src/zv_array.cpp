// Growable array of fixed-size elements.
#include "networks/zv_array.h"

#include <cassert>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Bytes of n elements, or 0 when that does not fit the allocator's size (n and the size are
// never negative here).
uint32_t bytes_of(const ZV_Array& array, int64_t n) {
    const int64_t bytes = n * array.element_size;
    return bytes <= int64_t{ZV_MEM_MAX_SIZE} ? static_cast<uint32_t>(bytes) : 0;
}

char* element_at(const ZV_Array& array, int32_t index) {
    return static_cast<char*>(array.items) + static_cast<size_t>(index) * array.element_size;
}

}  // namespace

int32_t ZV_ArrayInit(ZV_Array* array, int32_t capacity, int32_t element_size) {
    if (array == nullptr || capacity < 0 || element_size < 1) return ZV_EINVAL;
    array->items = nullptr;
    array->capacity = capacity;
    array->count = 0;
    array->element_size = element_size;
    const uint32_t bytes = bytes_of(*array, capacity);
    if (bytes == 0 && capacity > 0) return ZV_ENOMEM;
    array->items = ZV_MemMalloc(bytes);
    return array->items != nullptr ? ZV_OK : ZV_ENOMEM;
}

int32_t ZV_ArrayPush(ZV_Array* array, const void* element) {
    if (array == nullptr) return 0;
    assert(array->element_size > 0 && array->count <= array->capacity);
    if (array->items == nullptr) {
        const uint32_t bytes = bytes_of(*array, array->capacity);
        if (bytes == 0 && array->capacity > 0) return array->count;
        array->items = ZV_MemMalloc(bytes);
        if (array->items == nullptr) return array->count;
    }
    if (array->count < array->capacity) {
        std::memcpy(element_at(*array, array->count), element, array->element_size);
        return ++array->count;
    }
    // Full: one element more. The element is copied before the old storage goes, since it may
    // lie in it (an array appended to itself).
    const uint32_t bytes = bytes_of(*array, int64_t{array->capacity} + 1);
    void* grown = bytes != 0 ? ZV_MemMalloc(bytes) : nullptr;
    if (grown == nullptr) return array->count;
    const size_t used = static_cast<size_t>(array->count) * array->element_size;
    if (used > 0) std::memcpy(grown, array->items, used);
    std::memcpy(static_cast<char*>(grown) + used, element, array->element_size);
    ZV_MemFree(array->items);
    array->items = grown;
    ++array->capacity;
    return ++array->count;
}

void ZV_ArrayGet(const ZV_Array* array, int32_t index, void* out) {
    if (array == nullptr || array->items == nullptr || index < 0 || index >= array->count) return;
    std::memcpy(out, element_at(*array, index), array->element_size);
}

void ZV_ArrayPop(ZV_Array* array, void* out) {
    if (array == nullptr || array->items == nullptr || array->count == 0) return;
    --array->count;
    std::memcpy(out, element_at(*array, array->count), array->element_size);
}

void ZV_ArrayAppend(const ZV_Array* source, ZV_Array* target) {
    if (source == nullptr || target == nullptr || source->items == nullptr) return;
    assert(source->element_size == target->element_size);
    // Counted first, so that appending an array to itself doubles it once.
    const int32_t count = source->count;
    for (int32_t i = 0; i < count; ++i) ZV_ArrayPush(target, element_at(*source, i));
}

int32_t ZV_ArrayCount(const ZV_Array* array) {
    return array != nullptr ? array->count : 0;
}

void ZV_ArrayFree(ZV_Array* array) {
    if (array == nullptr) return;
    ZV_MemFree(array->items);
    array->items = nullptr;
    array->count = 0;
}
