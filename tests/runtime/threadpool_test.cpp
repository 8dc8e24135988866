/*
 * Tests the thread pool by routing detached ZV_ThreadInit starts to it through attributes whose
 * pool hook is the pool. Each test then checks which thread ran each item, the order of runs and
 * the pool's statistics counters. The Pool wrapper owns one pool and the attributes pointing at
 * it. Work supplies a routine that records its thread id and name, then blocks on a semaphore
 * until the test releases it, so tests can keep threads busy and fill the queue on purpose. Many
 * checks poll with eventually, because pool threads take work and go idle asynchronously.
 */
#include "runtime/threadpool.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "runtime/errors.h"
#include "runtime/semaphore.h"
#include "support/runtime_thread.h"

namespace {

using zvtest::eventually;
using zvtest::RuntimeThread;

// True when the thread tid of this process is blocked in a wait (state 'S' in its stat line).
bool sleeping(pid_t tid) {
    // Reads the kernel's stat line for that thread of this process.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name field sits in parentheses and may itself contain spaces or ')', so the state letter
    // is taken two characters after the last ')'. For example, "123 (a b) S 1" yields 'S'.
    const size_t end_of_name = line.rfind(')');
    // A missing or short line counts as not sleeping.
    return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
           line[end_of_name + 2] == 'S';
}

// A pool with attributes that route detached starts to it. Tests use small numbers and short
// idle times; the module itself runs one with (N, N, 2N, 15000), N at least 100.
class Pool {
public:
    // Creates the pool and attributes whose hook is the pool's handle. Failures are reported with
    // EXPECT, so the test carries on rather than stopping here.
    Pool(int32_t max_idle, int32_t max_threads, uint32_t capacity, int32_t idle_ms) {
        EXPECT_EQ(ZV_ThreadPoolCreate(&pool_, max_idle, max_threads, capacity, idle_ms), ZV_OK);
        EXPECT_EQ(ZV_ThreadAttrCreate(&attr_), ZV_OK);
        EXPECT_EQ(ZV_ThreadAttrSetPool(&attr_, ZV_ThreadPoolHandle(&pool_)), ZV_OK);
    }
    ~Pool() {
        // pool_ is already null when a test destroyed the pool itself, as the destroy test does.
        if (pool_ != nullptr) {
            EXPECT_EQ(ZV_ThreadPoolDestroy(&pool_), ZV_OK);
        }
        ZV_ThreadAttrDestroy(&attr_);
    }

    // Without a handle the start is detached and goes to the pool's queue. Passing a handle makes
    // it joinable.
    int32_t start(ZV_ThreadRoutine routine, void* argument, ZV_THREAD** handle = nullptr) {
        return ZV_ThreadInit(handle, routine, argument, &attr_);
    }
    // Copies size bytes of data along with the start. It is always detached.
    int32_t start_ex(ZV_ThreadRoutine routine, void* data, uint32_t size) {
        return ZV_ThreadInitEx(nullptr, routine, data, size, &attr_);
    }
    // With reset set, the counters are returned first and then zeroed, as the reset test shows.
    ZV_THREADPOOL_STATS stats(bool reset = false) {
        ZV_THREADPOOL_STATS s;
        ZV_ThreadPoolStats(&s, &pool_, reset ? 1 : 0);
        return s;
    }

    // Public so tests can pass &pool_ straight to destroy and drain.
    ZV_THREADPOOL* pool_ = nullptr;
    ZV_THREAD_ATTR* attr_ = nullptr;
};

// Work that blocks until released, recording which thread ran it.
struct Work {
    // release gates each run, one post per run. done is posted once each run finishes.
    ZV_SEM release;
    ZV_SEM done;
    std::atomic<int> started{0};
    std::mutex mutex;
    // A multiset, so distinct_threads can show that a thread was reused.
    std::multiset<uint32_t> threads;
    std::string order;

    Work() {
        ZV_SemInit(&release, 0, 100);
        ZV_SemInit(&done, 0, 100);
    }
    ~Work() {
        ZV_SemDestroyObj(&release);
        ZV_SemDestroyObj(&done);
    }
    // Routine argument: a Task naming its work and itself.
    struct Task {
        Work* work;
        char name;
    };
    // Records the thread and name under the mutex, counts the start, blocks until a release post,
    // then posts done.
    static int32_t run(void* argument) {
        auto* task = static_cast<Task*>(argument);
        Work* w = task->work;
        {
            std::lock_guard<std::mutex> hold(w->mutex);
            w->threads.insert(ZV_ThreadGetId(nullptr));
            w->order += task->name;
        }
        ++w->started;
        ZV_SemWaitObj(&w->release, -1);
        ZV_SemPostObj(&w->done);
        return 0;
    }
    std::string ran() {
        std::lock_guard<std::mutex> hold(mutex);
        return order;
    }
    size_t distinct_threads() {
        std::lock_guard<std::mutex> hold(mutex);
        return std::set<uint32_t>(threads.begin(), threads.end()).size();
    }
};

TEST(ThreadPool, CreateRefusesAnEmptyQueueForQueuedStarts) {
    ZV_THREADPOOL* pool = reinterpret_cast<ZV_THREADPOOL*>(1);
    // One thread with a queue capacity of 0 is refused, and the sentinel out pointer is cleared.
    EXPECT_EQ(ZV_ThreadPoolCreate(&pool, 1, 1, 0, 10), ZV_EINVAL);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(ZV_ThreadPoolCreate(&pool, 1, 0, 0, 10), ZV_OK);  // no queue waiting at all
    EXPECT_EQ(ZV_ThreadPoolDestroy(&pool), ZV_OK);
    EXPECT_EQ(pool, nullptr);
}

TEST(ThreadPool, ThirdStartWaitsForAFreedWorker) {
    // At most 2 idle threads and 2 threads overall, a queue of 4, and an idle time of 1000.
    Pool p(2, 2, 4, 1000);
    Work w;
    Work::Task tasks[] = {{&w, 'a'}, {&w, 'b'}, {&w, 'c'}};
    for (auto& t : tasks) ASSERT_EQ(p.start(Work::run, &t), ZV_OK);
    ASSERT_TRUE(eventually([&] { return w.started == 2; }));
    ZV_Sleep(20);
    EXPECT_EQ(w.started, 2);  // the third is queued
    auto s = p.stats();
    EXPECT_EQ(s.threads_started, 2u);
    // All three detached starts pass through the queue, including the two taken at once.
    EXPECT_EQ(s.items_queued, 3u);
    EXPECT_EQ(s.threads_now, 2u);

    ZV_SemPostObj(&w.release);  // one of the first two finishes
    ASSERT_TRUE(eventually([&] { return w.started == 3; }));
    EXPECT_EQ(w.ran().back(), 'c');
    // The three runs used only two distinct ids, so 'c' ran on a thread that had already finished
    // 'a' or 'b'.
    EXPECT_EQ(w.distinct_threads(), 2u);  // 'c' ran on a recycled thread
    // Releases the remaining two runs, so all three done posts arrive.
    ZV_SemReleaseObj(&w.release, 2);
    for (int i = 0; i < 3; ++i) ZV_SemWaitObj(&w.done, -1);
    s = p.stats();
    EXPECT_EQ(s.threads_started, 2u);
    EXPECT_EQ(s.items_run, 3u);
    EXPECT_EQ(s.threads_peak, 2u);
}

TEST(ThreadPool, ArgumentBlocksAreCopied) {
    struct Seen {
        std::mutex mutex;
        std::string text;
        ZV_SEM done;
    };
    // Static so the capture-less routine can reach it.
    static Seen seen;
    ZV_SemInit(&seen.done, 0, 10);
    auto record = [](void* block) {
        {
            std::lock_guard<std::mutex> hold(seen.mutex);
            seen.text += static_cast<const char*>(block);
            seen.text += ";";
        }
        return ZV_SemPostObj(&seen.done);
    };
    Pool p(1, 1, 4, 1000);
    // A 40-byte block goes to its own allocation (freed after the routine: the leak check
    // watches it); a 12-byte one travels in the queue slot.
    char large[40] = "forty bytes travel in a heap block";
    char small[12] = "twelve byte";
    ASSERT_EQ(p.start_ex(record, large, sizeof large), ZV_OK);
    ASSERT_EQ(p.start_ex(record, small, sizeof small), ZV_OK);
    // Wiping the caller's buffers right after the starts shows that the runs read copies.
    std::memset(large, 0, sizeof large);
    std::memset(small, 0, sizeof small);
    ZV_SemWaitObj(&seen.done, -1);
    ZV_SemWaitObj(&seen.done, -1);
    // The single pool thread runs the two items in the order they were started.
    EXPECT_EQ(seen.text, "forty bytes travel in a heap block;twelve byte;");
    ZV_SemDestroyObj(&seen.done);
}

TEST(ThreadPool, IdleThreadsEndAfterTheIdleTime) {
    // An idle time of 30, so the one thread ends quickly.
    Pool p(2, 2, 4, 30);
    Work w;
    Work::Task task{&w, 'a'};
    // Released in advance, so the run returns at once.
    ZV_SemPostObj(&w.release);
    ASSERT_EQ(p.start(Work::run, &task), ZV_OK);
    ZV_SemWaitObj(&w.done, -1);
    // threads_now drops to 0 once the idle thread times out.
    ASSERT_TRUE(eventually([&] { return p.stats().threads_now == 0; }));
    auto s = p.stats();
    EXPECT_EQ(s.idle_timeouts, 1u);
    EXPECT_GE(s.idle_waits, 1u);
    EXPECT_EQ(s.threads_started, 1u);
}

TEST(ThreadPool, AFullQueueMakesStartersWait) {
    // One thread and one queue slot.
    Pool p(1, 1, 1, 1000);
    Work w;
    Work::Task a{&w, 'a'}, b{&w, 'b'}, c{&w, 'c'};
    ASSERT_EQ(p.start(Work::run, &a), ZV_OK);
    ASSERT_TRUE(eventually([&] { return w.started == 1; }));
    ASSERT_EQ(p.start(Work::run, &b), ZV_OK);  // fills the one slot
    std::atomic<bool> submitted{false};
    RuntimeThread starter([&] {
        EXPECT_EQ(p.start(Work::run, &c), ZV_OK);
        submitted = true;
    });
    // The starter is blocked waiting for space, which shows in the space_waits counter.
    ASSERT_TRUE(eventually([&] { return p.stats().space_waits == 1; }));
    EXPECT_FALSE(submitted);
    ZV_SemReleaseObj(&w.release, 3);  // 'a' ends, 'b' leaves the slot, 'c' gets in
    starter.join();
    EXPECT_TRUE(submitted);
    for (int i = 0; i < 3; ++i) ZV_SemWaitObj(&w.done, -1);
    // The run order matches the start order, even for the start that had to wait.
    EXPECT_EQ(w.ran(), "abc");
    EXPECT_EQ(p.stats().space_waits, 1u);
}

TEST(ThreadPool, JoinableStartsGetAThreadOfTheirOwn) {
    Pool p(2, 2, 4, 1000);
    ZV_THREAD* handle = nullptr;
    ASSERT_EQ(p.start([](void* a) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(a)); },
                      reinterpret_cast<void*>(9), &handle),
              ZV_OK);
    EXPECT_EQ(ZV_ThreadState(&handle), ZV_THREAD_POOLED);
    int32_t code = 0;
    ASSERT_EQ(ZV_ThreadJoin(&handle, &code), ZV_OK);
    EXPECT_EQ(code, 9);
    auto s = p.stats();
    EXPECT_EQ(s.threads_started, 1u);
    EXPECT_EQ(s.threads_now, 0u);  // it ended after its routine
    // A joinable start never goes through the queue.
    EXPECT_EQ(s.items_queued, 0u);
}

TEST(ThreadPool, ExitInAnItemReturnsTheThreadToItsLoop) {
    struct Record {
        std::atomic<uint32_t> first{0};
        std::atomic<uint32_t> second{0};
        ZV_SEM done;
    };
    // Static so the capture-less routines can reach it.
    static Record r;
    ZV_SemInit(&r.done, 0, 10);
    Pool p(1, 1, 4, 1000);
    ASSERT_EQ(p.start(
                  [](void*) -> int32_t {
                      r.first = ZV_ThreadGetId(nullptr);
                      ZV_SemPostObj(&r.done);
                      // Ends only the item. The same pool thread then runs the next item, as the
                      // equal ids and the single thread start show.
                      ZV_ThreadExit(3);
                  },
                  nullptr),
              ZV_OK);
    ZV_SemWaitObj(&r.done, -1);
    ASSERT_EQ(p.start(
                  [](void*) {
                      r.second = ZV_ThreadGetId(nullptr);
                      return ZV_SemPostObj(&r.done);
                  },
                  nullptr),
              ZV_OK);
    ZV_SemWaitObj(&r.done, -1);
    EXPECT_EQ(r.first, r.second);
    EXPECT_EQ(p.stats().threads_started, 1u);
    ZV_SemDestroyObj(&r.done);
}

TEST(ThreadPool, WithoutAThreadLimitOnlyIdleThreadsTakeQueuedWork) {
    // max_threads of 0 means no thread limit.
    Pool p(4, 0, 4, 1000);
    Work w;
    Work::Task a{&w, 'a'}, b{&w, 'b'};
    ZV_SemReleaseObj(&w.release, 2);
    ASSERT_EQ(p.start(Work::run, &a), ZV_OK);  // nobody idle: a thread of its own
    ZV_SemWaitObj(&w.done, -1);
    // Waits until the thread is idle, so the next start finds it waiting.
    ASSERT_TRUE(eventually([&] {
        ZV_THREADPOOL_STATS s = p.stats();
        return s.idle_waits >= 1;
    }));
    ASSERT_EQ(p.start(Work::run, &b), ZV_OK);  // the idle thread takes it from the queue
    ZV_SemWaitObj(&w.done, -1);
    auto s = p.stats();
    EXPECT_EQ(s.threads_started, 1u);
    // Only 'b' went through the queue and was run from it; 'a' counts in neither.
    EXPECT_EQ(s.items_queued, 1u);
    EXPECT_EQ(s.items_run, 1u);
}

TEST(ThreadPool, StatsResetZeroesEveryCounter) {
    Pool p(2, 2, 4, 1000);
    Work w;
    Work::Task a{&w, 'a'};
    ZV_SemPostObj(&w.release);
    ASSERT_EQ(p.start(Work::run, &a), ZV_OK);
    ZV_SemWaitObj(&w.done, -1);
    ASSERT_TRUE(eventually([&] { return p.stats().items_run == 1; }));
    // Returns the counters as they were before the reset zeroed them.
    ZV_THREADPOOL_STATS before = p.stats(true);
    EXPECT_EQ(before.items_queued, 1u);
    EXPECT_EQ(before.threads_started, 1u);
    EXPECT_EQ(before.threads_peak, 1u);
    ZV_THREADPOOL_STATS after = p.stats();
    EXPECT_EQ(after.space_waits, 0u);
    EXPECT_EQ(after.items_run, 0u);
    EXPECT_EQ(after.items_queued, 0u);
    EXPECT_EQ(after.idle_timeouts, 0u);
    EXPECT_EQ(after.threads_started, 0u);
    EXPECT_EQ(after.threads_peak, 0u);
    EXPECT_EQ(after.threads_now, 1u);  // taken fresh, not a counter
}

TEST(ThreadPool, DestroyDropsQueuedItemsAndWaitsForRunningOnes) {
    Pool p(1, 1, 4, 1000);
    Work w;
    Work::Task a{&w, 'a'}, b{&w, 'b'}, c{&w, 'c'};
    // Queued behind 'b' and 'c', so it is dropped without being run.
    char large[40] = "a queued block that is never run";
    ASSERT_EQ(p.start(Work::run, &a), ZV_OK);
    ASSERT_TRUE(eventually([&] { return w.started == 1; }));
    ASSERT_EQ(p.start(Work::run, &b), ZV_OK);
    ASSERT_EQ(p.start(Work::run, &c), ZV_OK);
    ASSERT_EQ(p.start_ex([](void*) { return 0; }, large, sizeof large), ZV_OK);

    std::atomic<bool> destroyed{false};
    std::atomic<pid_t> destroyer_id{0};
    RuntimeThread destroyer([&] {
        // The kernel thread id, so sleeping() can watch this thread.
        destroyer_id = static_cast<pid_t>(syscall(SYS_gettid));
        EXPECT_EQ(ZV_ThreadPoolDestroy(&p.pool_), ZV_OK);
        destroyed = true;
    });
    // 'a' may be released only once the destroy has dropped the queue and waits for 'a': a
    // destroyer slow to start would otherwise let the one pool thread take 'b' next, which then
    // waits for a release that never comes.
    ASSERT_TRUE(eventually([&] { return destroyer_id != 0 && sleeping(destroyer_id); }, 10000));
    // Leaves an extra margin before checking that the destroy is still waiting.
    ZV_Sleep(20);
    EXPECT_FALSE(destroyed);  // 'a' still runs
    ZV_SemPostObj(&w.release);
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(p.pool_, nullptr);
    // Only 'a' ran; 'b', 'c' and the block were dropped.
    EXPECT_EQ(w.ran(), "a");
}

TEST(ThreadPool, DrainWithoutDiscardRunsWhatIsQueued) {
    Pool p(1, 1, 4, 1000);
    Work w;
    Work::Task a{&w, 'a'}, b{&w, 'b'};
    // Both runs are released in advance, so neither blocks.
    ZV_SemReleaseObj(&w.release, 2);
    ASSERT_EQ(p.start(Work::run, &a), ZV_OK);
    ASSERT_EQ(p.start(Work::run, &b), ZV_OK);
    // Drain with 0 returns only after both queued runs have finished and the thread has ended.
    EXPECT_EQ(ZV_ThreadPoolDrain(&p.pool_, 0), ZV_OK);
    EXPECT_EQ(w.ran(), "ab");
    EXPECT_EQ(p.stats().threads_now, 0u);
}

}  // namespace
