// ZV_Array: a growable array of fixed-size elements, copied in and out by value.
//
// The storage comes from the runtime's allocator (runtime/memory.h). A push into a full array
// grows the capacity by exactly one element, so filling an array of n elements one push at a
// time costs O(n²) copying; arrays here stay small (the nodes and edges of a parameter graph).
// An array is used by one thread at a time.
#pragma once

#include <cstdint>

struct ZV_Array {
    void* items;           // the storage, NULL until allocated (or after ZV_ArrayFree)
    int32_t capacity;      // in elements
    int32_t count;         // elements in use
    int32_t element_size;  // bytes of one element
};

// Allocates capacity × element_size bytes of storage and sets the count to 0. 0, or ZV_ENOMEM
// (the storage stays NULL; the first push tries again); ZV_EINVAL for a NULL array, a negative
// capacity or an element size below 1.
int32_t ZV_ArrayInit(ZV_Array* array, int32_t capacity, int32_t element_size);

// Copies one element in at the end and returns the new count. Missing storage is first
// allocated at the capacity; a full array grows by one element. When the storage cannot be
// had, nothing is added and the old count comes back.
int32_t ZV_ArrayPush(ZV_Array* array, const void* element);

// Copies the element at index out. Nothing is copied when the array has no storage or the index
// is not below the count.
void ZV_ArrayGet(const ZV_Array* array, int32_t index, void* out);

// Copies the last element out and removes it. Nothing happens on an empty array.
void ZV_ArrayPop(ZV_Array* array, void* out);

// Pushes every element of source, in order, onto target (of the same element size).
void ZV_ArrayAppend(const ZV_Array* source, ZV_Array* target);

// The count (0 for NULL).
int32_t ZV_ArrayCount(const ZV_Array* array);

// Releases the storage; the count becomes 0 (the capacity and element size stay, so the array
// can be pushed onto again).
void ZV_ArrayFree(ZV_Array* array);
