/*
 * Tests reading, copying, setting and unsetting environment variables through the runtime, and its
 * environment lock. Each test changes one variable through ScopedEnv, which sets it (or unsets it
 * for std::nullopt) for a scope and restores it afterwards. The last test holds zv_env_lock() on
 * the main thread. It then checks that a ScopedEnv change and a local time conversion on another
 * thread both sleep on that lock until it is released.
 */
#include "runtime/env.h"

#include "../../runtime/src/core/env_internal.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using zvtest::ScopedEnv;

// The one variable every test here sets, clears or reads.
constexpr const char* kName = "KORVO_ENV_TEST_VALUE";

TEST(Env, GetCopiesCutsAndReportsMissing) {
    // value std::nullopt leaves the variable unset. size is the buffer size handed to ZV_EnvGet,
    // and buffer is the expected string afterwards. For "123456789" with size 9 only 8 characters
    // and the terminator fit, so the result is ZV_ERANGE with "12345678". For "/opt/korvo/root"
    // with size 5 the result is "/opt".
    struct Case {
        std::optional<std::string> value;
        size_t size;
        int32_t result;
        std::string buffer;
    } cases[] = {
        {"ON", 9, ZV_OK, "ON"},
        {"", 9, ZV_OK, ""},
        {"12345678", 9, ZV_OK, "12345678"},
        {"123456789", 9, ZV_ERANGE, "12345678"},
        {"/opt/korvo/root", 5, ZV_ERANGE, "/opt"},
        {std::nullopt, 9, ZV_NOTFOUND, ""},
        {std::nullopt, 1, ZV_NOTFOUND, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv env(kName, c.value);
        char buffer[16];
        // The 'x' fill makes buffer[c.size] show any write past the given size. The expected ""
        // for an unset variable shows that a terminator is written even on ZV_NOTFOUND.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(ZV_EnvGet(buffer, c.size, kName), c.result);
        EXPECT_EQ(std::string(buffer), c.buffer);
        EXPECT_EQ(buffer[c.size], 'x');  // nothing written past the buffer
    }
}

// A zero-sized buffer still reports a missing variable as ZV_NOTFOUND, but a present one as
// ZV_EINVAL; in both cases nothing is written.
TEST(Env, GetWithEmptyBuffer) {
    char buffer[2] = {'x', 'x'};
    {
        ScopedEnv env(kName, std::nullopt);
        EXPECT_EQ(ZV_EnvGet(buffer, 0, kName), ZV_NOTFOUND);
    }
    {
        ScopedEnv env(kName, "value");
        EXPECT_EQ(ZV_EnvGet(buffer, 0, kName), ZV_EINVAL);
    }
    EXPECT_EQ(buffer[0], 'x');
}

TEST(Env, GetDupAllocatesACopy) {
    {
        ScopedEnv env(kName, "/Korvo");
        char* value = nullptr;
        ASSERT_EQ(ZV_EnvGetDup(&value, kName), ZV_OK);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "/Korvo");
        // The copy comes from the runtime's allocator, so it is released with ZV_MemFree.
        ZV_MemFree(value);
    }
    ScopedEnv env(kName, std::nullopt);
    // value starts as a non-null pointer so the test can show that ZV_EnvGetDup sets it to nullptr
    // when the variable is missing.
    char* value = reinterpret_cast<char*>(&env);
    EXPECT_EQ(ZV_EnvGetDup(&value, kName), ZV_NOTFOUND);
    EXPECT_EQ(value, nullptr);
}

// Reads from many threads at once go through the one lock and all see the value.
TEST(Env, ConcurrentReads) {
    ScopedEnv env(kName, "shared-value");
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same int.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 2000; ++i) {
                char buffer[32];
                char* copy = nullptr;
                if (ZV_EnvGet(buffer, sizeof buffer, kName) != ZV_OK ||
                    std::strcmp(buffer, "shared-value") != 0)
                    ++failures[t];
                if (ZV_EnvGetDup(&copy, kName) != ZV_OK || std::strcmp(copy, "shared-value") != 0)
                    ++failures[t];
                ZV_MemFree(copy);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : failures) EXPECT_EQ(count, 0);
}

TEST(Env, SetAndUnset) {
    EXPECT_EQ(ZV_EnvSet(kName, "um"), ZV_OK);
    char buffer[8];
    EXPECT_EQ(ZV_EnvGet(buffer, sizeof buffer, kName), ZV_OK);
    EXPECT_STREQ(buffer, "um");
    // A null value removes the variable.
    EXPECT_EQ(ZV_EnvSet(kName, nullptr), ZV_OK);
    EXPECT_EQ(ZV_EnvGet(buffer, sizeof buffer, kName), ZV_NOTFOUND);
    // A name containing '=' is refused with ZV_EINVAL.
    EXPECT_EQ(ZV_EnvSet("A=B", "x"), ZV_EINVAL);
}

// Whether thread tid is asleep in a futex wait (on a lock) now.
bool asleep_on_a_lock(pid_t tid) {
    // On Linux, this procfs file starts with the number of the system call the thread is blocked
    // in. A running thread, or a file that can't be read, does not yield SYS_futex.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_futex;
}

// A test fixture's change of the environment (ScopedEnv) and the runtime's look at TZ before a
// local time conversion (which the file pool's threads make) both wait while another thread
// holds the environment lock: neither meets the environment half changed by the other.
TEST(Env, AChangeAndTheTimeZoneLookWaitForTheEnvironmentLock) {
    // The fixture outlives the loop, so the first case's ScopedEnv is still in effect during the
    // second case; that is why the second case expects "fixture" while the lock is held.
    std::optional<ScopedEnv> fixture;
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* value_while_held;  // of kName, "" when unset
    } cases[] = {
        {"a fixture's ScopedEnv", [&] { fixture.emplace(kName, "fixture"); }, ""},
        {"a local time conversion",
         [] {
             // A local breakdown of the current time is the path that looks at TZ.
             struct tm broken {};
             ZV_TimeBreakDown(&broken, static_cast<int64_t>(std::time(nullptr)), ZV_TIME_LOCAL);
         },
         "fixture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        std::thread other;
        {
            // With the lock held here, the other thread's body must block until this scope ends.
            ZV_MutexHold hold(zv_env_lock());
            other = std::thread([&] {
                tid = gettid();
                c.body();
                done = true;
            });
            bool asleep = false;
            // This polls for up to 30000 rounds of 1 ms each. It stops early if the thread
            // finishes, which means it did not wait, or if it is seen sleeping in a futex.
            for (int i = 0; i < 30000 && !done && !asleep; ++i) {
                // tid != 0 ensures the thread has recorded its id before procfs is read.
                asleep = tid != 0 && asleep_on_a_lock(tid);
                if (!asleep) usleep(1000);
            }
            EXPECT_FALSE(done) << "it went on while this thread held the environment lock";
            EXPECT_TRUE(asleep);
            // std::getenv reads without the lock. For the first case it still sees the variable
            // unset, proving ScopedEnv had not changed it yet.
            const char* value = std::getenv(kName);
            EXPECT_STREQ(value != nullptr ? value : "", c.value_while_held);
        }
        // The join comes only after the hold's scope has released the lock; joining inside would
        // never return.
        other.join();
        EXPECT_TRUE(done);
    }
    // The first case's ScopedEnv is still in force; resetting it must bring back the earlier unset
    // state.
    ASSERT_TRUE(fixture.has_value());
    EXPECT_STREQ(std::getenv(kName), "fixture");
    fixture.reset();
    EXPECT_EQ(std::getenv(kName), nullptr);
}

}  // namespace
