/*
 * Checks the runtime's 32- and 64-bit atomic helpers on a volatile word. Each table case runs one
 * operation from a start value and checks both the returned value and the word afterwards. Add,
 * sub, exchange and compare-exchange return the old value, store returns the new one, and add
 * wraps at the 32-bit limit. A last test has two runtime threads add to both words and checks that
 * no increment is lost.
 */
#include "runtime/atomic.h"

#include <gtest/gtest.h>

#include "support/runtime_thread.h"

namespace {

// Compare-exchange takes the new value and then the comparand: (a, 9, 5) swaps because the word is
// 5, while (a, 9, 4) leaves it unchanged.
TEST(Atomic32, OperationsReturnTheOldValue) {
    struct Case {
        const char* name;
        int32_t start;
        int32_t (*op)(volatile int32_t*);
        int32_t returned;
        int32_t after;
    } cases[] = {
        {"add", 5, [](volatile int32_t* a) { return ZV_AtomicAdd(a, 3); }, 5, 8},
        {"add wraps", INT32_MAX, [](volatile int32_t* a) { return ZV_AtomicAdd(a, 1); },
         INT32_MAX, INT32_MIN},
        {"sub", 5, [](volatile int32_t* a) { return ZV_AtomicSub(a, 7); }, 5, -2},
        {"exchange", 5, [](volatile int32_t* a) { return ZV_AtomicExchange(a, 9); }, 5, 9},
        {"store returns the new value", 5,
         [](volatile int32_t* a) { return ZV_AtomicStore(a, 9); }, 9, 9},
        {"compare-exchange hit", 5,
         [](volatile int32_t* a) { return ZV_AtomicCompareExchange(a, 9, 5); }, 5, 9},
        {"compare-exchange miss", 5,
         [](volatile int32_t* a) { return ZV_AtomicCompareExchange(a, 9, 4); }, 5, 5},
        {"load of 0x80000000", INT32_MIN, [](volatile int32_t* a) { return ZV_AtomicLoad(a); },
         INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        volatile int32_t word = c.start;
        EXPECT_EQ(c.op(&word), c.returned) << c.name;
        EXPECT_EQ(word, c.after) << c.name;
    }
}

// The cases cross the 32-bit boundary, so the whole 64-bit word must take part; for example,
// 0xFFFFFFFF plus 1 must carry to 0x100000000.
TEST(Atomic64, OperationsReturnTheOldValue) {
    struct Case {
        const char* name;
        int64_t start;
        int64_t (*op)(volatile int64_t*);
        int64_t returned;
        int64_t after;
    } cases[] = {
        {"add carries into the high half", 0x00000000FFFFFFFF,
         [](volatile int64_t* a) { return ZV_AtomicAdd64(a, 1); }, 0x00000000FFFFFFFF,
         0x0000000100000000},
        {"sub of 1 from 0", 0, [](volatile int64_t* a) { return ZV_AtomicSub64(a, 1); }, 0, -1},
        {"exchange", 7, [](volatile int64_t* a) { return ZV_AtomicExchange64(a, 1LL << 40); },
         7, 1LL << 40},
        {"store", 7, [](volatile int64_t* a) { return ZV_AtomicStore64(a, -3); }, -3, -3},
        {"compare-exchange hit", 1LL << 33,
         [](volatile int64_t* a) { return ZV_AtomicCompareExchange64(a, 2, 1LL << 33); },
         1LL << 33, 2},
        {"compare-exchange with a wrong comparand", 1LL << 33,
         [](volatile int64_t* a) { return ZV_AtomicCompareExchange64(a, 2, 1); }, 1LL << 33,
         1LL << 33},
        {"load of the marker value", static_cast<int64_t>(0xFFFFFFFF80000000),
         [](volatile int64_t* a) { return ZV_AtomicLoad64(a); },
         static_cast<int64_t>(0xFFFFFFFF80000000), static_cast<int64_t>(0xFFFFFFFF80000000)},
    };
    for (const auto& c : cases) {
        volatile int64_t word = c.start;
        EXPECT_EQ(c.op(&word), c.returned) << c.name;
        EXPECT_EQ(word, c.after) << c.name;
    }
}

TEST(Atomic, ConcurrentAddsLoseNothing) {
    volatile int32_t word = 0;
    volatile int64_t wide = 0xFFFFFF00;  // the 64-bit sum crosses into the high half
    constexpr int kPerThread = 20000;
    {
        // The checks sit after the block that holds both threads, and the test relies on that to
        // see every add.
        zvtest::RuntimeThread a([&] {
            for (int i = 0; i < kPerThread; ++i) ZV_AtomicAdd(&word, 1), ZV_AtomicAdd64(&wide, 1);
        });
        zvtest::RuntimeThread b([&] {
            // Subtracting -1 adds 1, so each thread raises word by kPerThread and the expected
            // total is 2 * kPerThread.
            for (int i = 0; i < kPerThread; ++i) ZV_AtomicSub(&word, -1), ZV_AtomicAdd64(&wide, 1);
        });
    }
    EXPECT_EQ(ZV_AtomicLoad(&word), 2 * kPerThread);
    EXPECT_EQ(ZV_AtomicLoad64(&wide), int64_t{0xFFFFFF00} + 2 * kPerThread);
}

}  // namespace
