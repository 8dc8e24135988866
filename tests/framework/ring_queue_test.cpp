#include "framework/ring_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/errors.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A queue of int32_t items, freed at the end of the test.
struct Queue {
    explicit Queue(uint32_t capacity, uint32_t flags = 0) {
        EXPECT_EQ(ZV_RingQueueCreate(&q, sizeof(int32_t), capacity, flags), ZV_OK);
    }
    ~Queue() { ZV_RingQueueFree(&q); }
    int32_t put(int32_t v, int32_t timeout = 0) { return ZV_RingQueuePut(&q, &v, timeout); }
    int32_t get(int32_t* v, int32_t timeout = 0) { return ZV_RingQueueGet(&q, v, timeout); }
    // A waiting counter, read under the queue's lock as the queue itself reads it.
    int32_t waiting(int32_t ZV_RingQueue::*counter) {
        ZV_MutexLock(q->mutex);
        const int32_t n = q->*counter;
        ZV_MutexUnlock(q->mutex);
        return n;
    }
    ZV_RingQueue* q = nullptr;
};

TEST(RingQueue, CreateChecksItsArguments) {
    struct Case {
        int32_t size;
        uint32_t capacity;
        int32_t result;
    } cases[] = {{0, 4, ZV_EINVAL}, {4, 0, ZV_EINVAL}, {-1, 4, ZV_EINVAL},
                 {0x7FFFFFFF, 0x7FFFFFFF, ZV_ENOMEM}, {4, 4, ZV_OK}};
    for (const auto& c : cases) {
        ZV_RingQueue dummy{};
        ZV_RingQueue* q = &dummy;  // must be cleared on failure
        EXPECT_EQ(ZV_RingQueueCreate(&q, c.size, c.capacity, 0), c.result);
        EXPECT_EQ(q == nullptr, c.result != ZV_OK);
        ZV_RingQueueFree(&q);
        EXPECT_EQ(q, nullptr);
    }
}

TEST(RingQueue, FirstInFirstOutAcrossTheWrap) {
    Queue queue(3);
    int32_t v = 0;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(queue.put(round * 10 + 1), ZV_OK);
        ASSERT_EQ(queue.put(round * 10 + 2), ZV_OK);
        ASSERT_EQ(queue.get(&v), ZV_OK);
        EXPECT_EQ(v, round * 10 + 1);
        ASSERT_EQ(queue.get(&v), ZV_OK);
        EXPECT_EQ(v, round * 10 + 2);
    }
    EXPECT_EQ(queue.q->count, 0u);
}

TEST(RingQueue, FullAndEmptyWithTimeLimits) {
    Queue queue(1);
    EXPECT_EQ(queue.put(1, 0), ZV_OK);
    auto start = Clock::now();
    EXPECT_EQ(queue.put(2, 0), ZV_ENOBUFS);
    EXPECT_LT(elapsed_ms(start), 500);  // no wait; the bound leaves room for a loaded machine

    int32_t v = 0;
    EXPECT_EQ(queue.get(&v), ZV_OK);
    start = Clock::now();
    EXPECT_EQ(queue.get(&v, 100), ZV_ENOENT);
    const int64_t waited = elapsed_ms(start);
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 1000);
}

TEST(RingQueue, BlockedGetterTakesTheNextItem) {
    Queue queue(2);
    int32_t got = 0, result = -1;
    std::thread getter([&] { result = queue.get(&got, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(queue.put(42), ZV_OK);
    getter.join();
    EXPECT_EQ(result, ZV_OK);
    EXPECT_EQ(got, 42);
}

TEST(RingQueue, CloseWakesBlockedGettersAndPutters) {
    Queue empty(1);
    std::vector<std::thread> getters;
    std::atomic<int> interrupted{0};
    for (int i = 0; i < 3; ++i)
        getters.emplace_back([&] {
            int32_t v;
            if (empty.get(&v, -1) == ZV_EINTR) interrupted++;
        });
    Queue full(1);
    ASSERT_EQ(full.put(1), ZV_OK);
    std::thread putter([&] {
        if (full.put(2, -1) == ZV_EINTR) interrupted++;
    });
    while (empty.waiting(&ZV_RingQueue::waiting_getters) < 3) std::this_thread::yield();
    while (full.waiting(&ZV_RingQueue::waiting_putters) < 1) std::this_thread::yield();
    EXPECT_EQ(ZV_RingQueueClose(&empty.q, 0), ZV_OK);
    EXPECT_EQ(ZV_RingQueueClose(&full.q, 0), ZV_OK);
    for (auto& t : getters) t.join();
    putter.join();
    EXPECT_EQ(interrupted, 4);
}

// A close without drain shuts the queue to puts at once; gets still take, in order, what it
// held at the close, and answer ZV_EINTR only once it is empty.
TEST(RingQueue, ClosedQueueRefusesPutsAndGivesWhatItHoldsUntilEmpty) {
    struct Case {
        const char* name;
        std::vector<int32_t> held;  // put before the close
        uint32_t capacity;
        uint32_t takes_before;  // gets before the close
    };
    const Case cases[] = {
        {"empty", {}, 4, 0},
        {"one held", {7}, 4, 0},
        {"full", {1, 2, 3, 4}, 4, 0},
        {"wrapped round the slots", {1, 2, 3, 4, 5, 6}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue(c.capacity);
        std::vector<int32_t> got;
        int32_t v = 0;
        size_t put = 0;
        for (; put < c.held.size() && put < c.capacity; ++put)
            ASSERT_EQ(queue.put(c.held[put]), ZV_OK);
        for (uint32_t i = 0; i < c.takes_before; ++i) {
            ASSERT_EQ(queue.get(&v), ZV_OK);
            got.push_back(v);
        }
        for (; put < c.held.size(); ++put) ASSERT_EQ(queue.put(c.held[put]), ZV_OK);
        EXPECT_EQ(ZV_RingQueueClose(&queue.q, 0), ZV_OK);
        EXPECT_EQ(queue.put(99), ZV_EINTR);
        EXPECT_EQ(queue.put(99, 50), ZV_EINTR);
        while (queue.get(&v) == ZV_OK) got.push_back(v);
        EXPECT_EQ(got, c.held);
        EXPECT_EQ(queue.get(&v), ZV_EINTR);
        EXPECT_EQ(queue.get(&v, -1), ZV_EINTR);  // no wait on a closed and empty queue
    }
}

// Getters blocked on an empty queue and a close with items put just before it: every item put
// before the close is taken by some getter, and each getter then ends with ZV_EINTR.
TEST(RingQueue, GettersDrainAClosedQueueBeforeTheyEnd) {
    constexpr int32_t kItems = 1000;
    Queue queue(kItems);
    std::atomic<int64_t> sum{0};
    std::atomic<int32_t> taken{0};
    std::atomic<int32_t> ended{0};
    std::vector<std::thread> getters;
    for (int i = 0; i < 4; ++i)
        getters.emplace_back([&] {
            int32_t v = 0;
            int32_t rc;
            while ((rc = queue.get(&v, -1)) == ZV_OK) {
                sum += v;
                ++taken;
            }
            if (rc == ZV_EINTR) ++ended;
        });
    int64_t expected = 0;
    for (int32_t i = 1; i <= kItems; ++i) {
        ASSERT_EQ(queue.put(i), ZV_OK);
        expected += i;
    }
    EXPECT_EQ(ZV_RingQueueClose(&queue.q, 0), ZV_OK);
    for (auto& t : getters) t.join();
    EXPECT_EQ(taken.load(), kItems);
    EXPECT_EQ(sum.load(), expected);
    EXPECT_EQ(ended.load(), 4);
}

TEST(RingQueue, CloseWithDrainWaitsUntilEmpty) {
    Queue queue(4);
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(queue.put(i), ZV_OK);
    std::vector<int32_t> got;
    std::thread consumer([&] {
        int32_t v;
        while (queue.get(&v, -1) == ZV_OK) got.push_back(v);
    });
    EXPECT_EQ(ZV_RingQueueClose(&queue.q, 1), ZV_OK);
    consumer.join();
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2}));
}

TEST(RingQueue, ZeroOnGetClearsTheSlot) {
    for (uint32_t flags : {0u, uint32_t{ZV_RINGQUEUE_ZERO_ON_GET}}) {
        Queue queue(2, flags);
        ASSERT_EQ(queue.put(0x11223344), ZV_OK);
        int32_t v = 0;
        ASSERT_EQ(queue.get(&v), ZV_OK);
        EXPECT_EQ(v, 0x11223344);
        int32_t slot0;
        std::memcpy(&slot0, queue.q + 1, sizeof slot0);
        EXPECT_EQ(slot0, flags != 0 ? 0 : 0x11223344);
    }
}

TEST(RingQueue, ResizeKeepsTheOrderOfAWrappedQueue) {
    Queue queue(4);
    int32_t v = 0;
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(queue.put(i), ZV_OK);
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(queue.get(&v), ZV_OK);
    for (int32_t i = 10; i < 14; ++i) ASSERT_EQ(queue.put(i), ZV_OK);  // head at 3, wrapped
    EXPECT_EQ(queue.q->head, 3u);

    EXPECT_EQ(ZV_RingQueueResize(&queue.q, 3), ZV_EINVAL);
    EXPECT_EQ(ZV_RingQueueResize(&queue.q, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_RingQueueResize(&queue.q, 6), ZV_OK);
    EXPECT_EQ(queue.q->capacity, 6u);
    EXPECT_EQ(queue.q->head, 0u);
    EXPECT_EQ(queue.put(14), ZV_OK);
    EXPECT_EQ(queue.put(15), ZV_OK);
    EXPECT_EQ(queue.put(16), ZV_ENOBUFS);
    for (int32_t i = 10; i < 16; ++i) {
        ASSERT_EQ(queue.get(&v), ZV_OK);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(ZV_RingQueueResize(&queue.q, 1), ZV_OK);  // shrink an empty queue
    EXPECT_EQ(queue.put(7), ZV_OK);
    EXPECT_EQ(queue.put(8), ZV_ENOBUFS);
}

TEST(RingQueue, ProducersAndConsumersPassEveryItemOnce) {
    Queue queue(8);
    constexpr int kPerProducer = 2000;
    std::vector<std::atomic<int>> seen(4 * kPerProducer);
    std::vector<std::thread> threads;
    for (int p = 0; p < 4; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                ASSERT_EQ(queue.put(p * kPerProducer + i, -1), ZV_OK);
        });
    for (int c = 0; c < 3; ++c)
        threads.emplace_back([&] {
            int32_t v;
            while (queue.get(&v, 200) == ZV_OK) seen[size_t(v)]++;
        });
    for (auto& t : threads) t.join();
    for (auto& s : seen) ASSERT_EQ(s.load(), 1);
}

}  // namespace
