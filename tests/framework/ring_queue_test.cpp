#include "framework/ring_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "support/queue_close.h"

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
    // Without the put's wake-up the getter would wait out its limit and answer ZV_ENOENT.
    std::thread getter([&] { result = queue.get(&got, 60000); });
    while (queue.waiting(&ZV_RingQueue::waiting_getters) < 1) std::this_thread::yield();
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

// The close's contract, with and without the drain flag, with getters blocked on an empty
// queue or taking from one that holds items. Without drain the queue closes at once: every later
// put and get answers ZV_EINTR, also for the items still queued, which stay untaken. With drain
// the close first waits until the getters took every item, in order, then closes. Getters that
// find items start only once the close is under way (paused in its drain, or returned), so that
// no getter can take an item before the close begins whatever the threads' pace.
TEST(RingQueue, CloseWithAndWithoutDrainAsTheContractSays) {
    struct Case {
        const char* name;
        int32_t drain;
        int32_t held;     // items put before the close (1, 2, ...)
        int32_t getters;  // blocked on the empty queue when held is 0
        int32_t taken;    // items the getters take
    };
    const Case cases[] = {
        {"without drain, nothing held, no getter", 0, 0, 0, 0},
        {"without drain, getters blocked", 0, 0, 3, 0},
        {"without drain, items held", 0, 5, 2, 0},
        {"with drain, nothing held, no getter", 1, 0, 0, 0},
        {"with drain, getters blocked", 1, 0, 3, 0},
        {"with drain, items held, one getter", 1, 5, 1, 5},
        {"with drain, many items, many getters", 1, 1000, 4, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue(static_cast<uint32_t>(c.held > 0 ? c.held : 4));
        for (int32_t i = 1; i <= c.held; ++i) ASSERT_EQ(queue.put(i), ZV_OK);
        std::atomic<bool> go{c.held == 0};
        std::atomic<int32_t> taken{0};
        std::atomic<int32_t> interrupted{0};
        std::atomic<int64_t> sum{0};
        std::vector<std::vector<int32_t>> seen(size_t(c.getters));
        std::vector<std::thread> getters;
        for (int32_t g = 0; g < c.getters; ++g)
            getters.emplace_back([&, g] {
                while (!go.load()) std::this_thread::yield();
                int32_t v = 0;
                int32_t rc;
                while ((rc = queue.get(&v, -1)) == ZV_OK) {
                    seen[size_t(g)].push_back(v);
                    sum += v;
                    ++taken;
                }
                if (rc == ZV_EINTR) ++interrupted;
            });
        if (c.held == 0)
            while (queue.waiting(&ZV_RingQueue::waiting_getters) < c.getters)
                std::this_thread::yield();
        zvtest::CloseOnThread close(&queue.q, c.drain);
        // A drain pauses while items are held; a close without drain returns at once.
        if (c.held > 0) {
            EXPECT_EQ(close.paused_or_done(), c.drain != 0);
        }
        go = true;
        EXPECT_EQ(close.join(), ZV_OK);
        for (auto& t : getters) t.join();
        EXPECT_EQ(taken.load(), c.taken);
        EXPECT_EQ(sum.load(), int64_t{c.taken} * (c.taken + 1) / 2);
        EXPECT_EQ(interrupted.load(), c.getters);
        for (const auto& one : seen) EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
        EXPECT_EQ(queue.q->count, uint32_t(c.held - c.taken));
        int32_t v = 0;
        EXPECT_EQ(queue.put(99), ZV_EINTR);
        EXPECT_EQ(queue.put(99, 50), ZV_EINTR);
        EXPECT_EQ(queue.get(&v), ZV_EINTR);
        EXPECT_EQ(queue.get(&v, -1), ZV_EINTR);  // no wait on a closed queue
    }
}

// Without drain, a close refuses the items it still holds whatever their place in the slots:
// a wrapped queue as well.
TEST(RingQueue, ACloseWithoutDrainRefusesWhatItStillHolds) {
    Queue queue(4);
    int32_t v = 0;
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(queue.put(i), ZV_OK);
    for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(queue.get(&v), ZV_OK);
    for (int32_t i = 3; i < 6; ++i) ASSERT_EQ(queue.put(i), ZV_OK);  // wrapped round the slots
    ASSERT_EQ(queue.q->count, 4u);
    EXPECT_EQ(ZV_RingQueueClose(&queue.q, 0), ZV_OK);
    EXPECT_EQ(queue.get(&v), ZV_EINTR);
    EXPECT_EQ(queue.get(&v, 50), ZV_EINTR);
    EXPECT_EQ(queue.q->count, 4u);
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
    std::vector<std::thread> consumers;
    for (int c = 0; c < 3; ++c)
        consumers.emplace_back([&] {
            int32_t v;
            while (queue.get(&v, -1) == ZV_OK) seen[size_t(v)]++;
        });
    for (auto& t : threads) t.join();
    // The consumers end at the close, once they took every item (the drain flag).
    EXPECT_EQ(ZV_RingQueueClose(&queue.q, 1), ZV_OK);
    for (auto& t : consumers) t.join();
    for (auto& s : seen) ASSERT_EQ(s.load(), 1);
}

}  // namespace
