// Atomic operations on 32-bit and 64-bit words.
#include "runtime/atomic.h"

// The compiler's atomic builtins wrap on overflow (two's complement), as the interface needs.
namespace {

// Every operation uses sequential consistency, and a compare-exchange uses it for both success and
// failure.
constexpr int kOrder = __ATOMIC_SEQ_CST;

template <typename T>
T compare_exchange(volatile T* address, T value, T comparand) {
    // The strong form (weak is false) fails only when the word differs from comparand, never
    // spuriously, so callers need no retry loop for false failures.
    __atomic_compare_exchange_n(address, &comparand, value, false, kOrder, kOrder);
    return comparand;  // holds the old value whether or not the store happened
}

}  // namespace

// Returns the value before the addition: a word of 5 with value 3 returns 5 and leaves 8.
int32_t ZV_AtomicAdd(volatile int32_t* address, int32_t value) {
    return __atomic_fetch_add(address, value, kOrder);
}
int32_t ZV_AtomicSub(volatile int32_t* address, int32_t value) {
    return __atomic_fetch_sub(address, value, kOrder);
}
int32_t ZV_AtomicExchange(volatile int32_t* address, int32_t value) {
    return __atomic_exchange_n(address, value, kOrder);
}
// The store goes through an exchange and returns the value stored, not the old one: a word of 5
// stored with 9 returns 9.
int32_t ZV_AtomicStore(volatile int32_t* address, int32_t value) {
    __atomic_exchange_n(address, value, kOrder);
    return value;
}
// The caller learns the store happened when the result equals comparand: word 4, comparand 4,
// value 7 returns 4 and leaves 7; word 5 returns 5 unchanged.
int32_t ZV_AtomicCompareExchange(volatile int32_t* address, int32_t value, int32_t comparand) {
    return compare_exchange(address, value, comparand);
}
int32_t ZV_AtomicLoad(volatile int32_t* address) { return __atomic_load_n(address, kOrder); }

int64_t ZV_AtomicAdd64(volatile int64_t* address, int64_t value) {
    return __atomic_fetch_add(address, value, kOrder);
}
int64_t ZV_AtomicSub64(volatile int64_t* address, int64_t value) {
    return __atomic_fetch_sub(address, value, kOrder);
}
int64_t ZV_AtomicExchange64(volatile int64_t* address, int64_t value) {
    return __atomic_exchange_n(address, value, kOrder);
}
int64_t ZV_AtomicStore64(volatile int64_t* address, int64_t value) {
    __atomic_exchange_n(address, value, kOrder);
    return value;
}
int64_t ZV_AtomicCompareExchange64(volatile int64_t* address, int64_t value, int64_t comparand) {
    return compare_exchange(address, value, comparand);
}
int64_t ZV_AtomicLoad64(volatile int64_t* address) { return __atomic_load_n(address, kOrder); }
