// Atomic operations on 32-bit and 64-bit words.
//
// Every operation is a full barrier (sequentially consistent). The 64-bit operations are native
// here too: a 64-bit word needs natural (8-byte) alignment, which every int64_t field and
// variable has.
#pragma once

#include <cstdint>

// Adds value to *address; returns the old value.
int32_t ZV_AtomicAdd(volatile int32_t* address, int32_t value);
// Subtracts value from *address; returns the old value.
int32_t ZV_AtomicSub(volatile int32_t* address, int32_t value);
// Stores value; returns the old value.
int32_t ZV_AtomicExchange(volatile int32_t* address, int32_t value);
// Stores value; returns the stored value.
int32_t ZV_AtomicStore(volatile int32_t* address, int32_t value);
// Stores value when *address equals comparand; returns the old value in every case.
int32_t ZV_AtomicCompareExchange(volatile int32_t* address, int32_t value, int32_t comparand);
// Current value; the word is never written.
int32_t ZV_AtomicLoad(volatile int32_t* address);

// The same six operations on 64-bit words.
int64_t ZV_AtomicAdd64(volatile int64_t* address, int64_t value);
int64_t ZV_AtomicSub64(volatile int64_t* address, int64_t value);
int64_t ZV_AtomicExchange64(volatile int64_t* address, int64_t value);
int64_t ZV_AtomicStore64(volatile int64_t* address, int64_t value);
int64_t ZV_AtomicCompareExchange64(volatile int64_t* address, int64_t value, int64_t comparand);
int64_t ZV_AtomicLoad64(volatile int64_t* address);
