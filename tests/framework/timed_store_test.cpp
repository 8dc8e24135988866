/*
 * Tests the timed store's C interface, where messages put with a delay in milliseconds come out of
 * gets in due order. It also checks that every get keeps its own time limit and that close, lock
 * and name matching behave as the assertions expect. The fixture creates one store per test in
 * SetUp and destroys it in TearDown. Its put and get helpers wrap the C calls, and get turns the
 * returned data into a string and frees it. Getters run on std::async threads bounded by wait_for,
 * so a lost wakeup fails the test instead of hanging it. The last two tests check ZV_MsUntilTime
 * against times taken from the local clock.
 */
#include "framework/timed_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <thread>

#include "runtime/errors.h"
#include "support/time_of_day.h"

namespace {

using namespace std::chrono_literals;
using fwtest::time_of_day;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, which never jumps with wall-clock changes, so the lower bounds on waiting
// times stay meaningful.
int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class TimedStore : public testing::Test {
protected:
    // An ASSERT failing here ends the test with store_ still null, and TearDown then skips the
    // destroy.
    void SetUp() override { ASSERT_EQ(ZV_TimedStoreCreate(&store_), ZV_OK); }
    // Destroy is checked only when a handle exists, so a test may close or drop the store without
    // a second, failing destroy.
    void TearDown() override {
        if (store_ != nullptr) {
            EXPECT_EQ(ZV_TimedStoreDestroy(&store_), ZV_OK);
        }
    }
    // Sends data.size() bytes. The tests build strings such as std::string("late", 5) so the
    // trailing NUL travels with the message and get can read it back as a C string.
    int32_t put(const char* name, const std::string& data, int64_t delay_ms) {
        return ZV_TimedStorePut(&store_, name, data.data(), static_cast<uint32_t>(data.size()),
                                delay_ms);
    }
    // Data of the next due message as text ("" on failure); result in *result.
    std::string get(int64_t limit_ms, int32_t* result = nullptr) {
        // Stays null when the call hands out nothing, so a timeout or refusal reads as "".
        void* data = nullptr;
        const int32_t code = ZV_TimedStoreGet(&store_, &data, limit_ms);
        if (result != nullptr) *result = code;
        if (data == nullptr) return "";
        // Copies up to the first NUL, which is why the stored messages carry their own terminator.
        std::string text(static_cast<const char*>(data));
        // The data belongs to the store's allocation and is given back with ZV_TimedStoreItemFree
        // once copied into text.
        ZV_TimedStoreItemFree(data);
        return text;
    }
    ZV_TimedStore* store_ = nullptr;
};

// "late" is put first but is due 300 ms later, so get order follows due time and not put order.
// The second get has no limit (-1) and must block until about 300 ms, checked with a 10 ms margin.
TEST_F(TimedStore, MessagesComeOutInDueOrderAndNotBeforeTheirTime) {
    const auto start = Clock::now();
    ASSERT_EQ(put(nullptr, std::string("late", 5), 300), ZV_OK);
    ASSERT_EQ(put(nullptr, std::string("now", 4), 0), ZV_OK);
    EXPECT_EQ(get(-1), "now");
    EXPECT_EQ(get(-1), "late");
    EXPECT_GE(ms_since(start), 290);
}

TEST_F(TimedStore, TimeLimits) {
    int32_t result = 0;
    auto start = Clock::now();
    // A limit of 0 on an empty store returns at once with ZV_ETIMEDOUT; the 250 ms bound leaves
    // room for slow scheduling.
    EXPECT_EQ(get(0, &result), "");
    EXPECT_EQ(result, ZV_ETIMEDOUT);
    EXPECT_LT(ms_since(start), 250);

    start = Clock::now();
    // A 120 ms limit must really wait, allowing 5 ms of timer slack below it.
    EXPECT_EQ(get(120, &result), "");
    EXPECT_EQ(result, ZV_ETIMEDOUT);
    EXPECT_GE(ms_since(start), 115);

    // Due in 3 ms counts as due: handed out at once, even to a get that may not wait.
    ASSERT_EQ(put(nullptr, std::string("soon", 5), 3), ZV_OK);
    EXPECT_EQ(get(0, &result), "soon");
    EXPECT_EQ(result, ZV_OK);

    // Without a limit the get waits for a put.
    auto getter = std::async(std::launch::async, [this] { return get(-1); });
    // After 100 ms the getter must still be blocked, since nothing has been put.
    EXPECT_EQ(getter.wait_for(100ms), std::future_status::timeout);
    ASSERT_EQ(put(nullptr, std::string("came", 5), 0), ZV_OK);
    // The 5 s bound turns a getter that never wakes into a failure rather than a hung test.
    ASSERT_EQ(getter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(getter.get(), "came");
}

// Two getters wait on one empty store with limits of 100 and 300 ms. Each must time out near its
// own limit, so one getter's wait neither cuts short nor stretches the other's.
TEST_F(TimedStore, EveryGetterKeepsItsOwnLimit) {
    const auto start = Clock::now();
    auto short_wait = std::async(std::launch::async, [this, start] {
        int32_t result = 0;
        get(100, &result);
        return std::make_pair(result, ms_since(start));
    });
    auto long_wait = std::async(std::launch::async, [this, start] {
        int32_t result = 0;
        get(300, &result);
        return std::make_pair(result, ms_since(start));
    });
    // Both futures already run, so the order of these waits does not affect the timings they
    // return.
    ASSERT_EQ(long_wait.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(short_wait.wait_for(5s), std::future_status::ready);
    const auto [long_result, long_ms] = long_wait.get();
    const auto [short_result, short_ms] = short_wait.get();
    EXPECT_EQ(short_result, ZV_ETIMEDOUT);
    EXPECT_GE(short_ms, 95);
    // The short getter must finish first, not be held until the long one wakes.
    EXPECT_LT(short_ms, long_ms);
    EXPECT_EQ(long_result, ZV_ETIMEDOUT);
    EXPECT_GE(long_ms, 295);
    EXPECT_LT(long_ms, 2000);
}

// At about 20 ms a message due at 400 ms is put. The 50 ms getter must still time out because
// nothing is due before its limit, while the getter without a limit receives the message once it
// falls due.
TEST_F(TimedStore, APutReachesTheGetterWithoutLimitWhileOthersTimeOut) {
    auto patient = std::async(std::launch::async, [this] { return get(-1); });
    auto hasty = std::async(std::launch::async, [this] {
        int32_t result = 0;
        get(50, &result);
        return result;
    });
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(put(nullptr, std::string("later", 6), 400), ZV_OK);
    EXPECT_EQ(hasty.get(), ZV_ETIMEDOUT);
    ASSERT_EQ(patient.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(patient.get(), "later");
}

// Close with flag 0 refuses new puts with ZV_EINTR, yet gets keep handing out what was queued, in
// due order. Once the store is empty, a get returns ZV_EINTR.
TEST_F(TimedStore, CloseHandsOutTheRestThenRefuses) {
    ASSERT_EQ(put("a", std::string("first", 6), 0), ZV_OK);
    ASSERT_EQ(put("b", std::string("future", 7), 60000), ZV_OK);
    EXPECT_EQ(ZV_TimedStoreClose(&store_, 0), ZV_OK);
    EXPECT_EQ(put("c", "x", 0), ZV_EINTR);
    int32_t result = 0;
    EXPECT_EQ(get(-1, &result), "first");
    // "future" is due in 60 s but comes out at once, because after close a get no longer waits for
    // due times.
    EXPECT_EQ(get(-1, &result), "future");
    EXPECT_EQ(get(-1, &result), "");
    EXPECT_EQ(result, ZV_EINTR);
}

TEST_F(TimedStore, CloseWakesAWaitingGetter) {
    auto getter = std::async(std::launch::async, [this] {
        int32_t result = 0;
        get(-1, &result);
        return result;
    });
    // The sleep gives the getter time to start waiting before close, so the test exercises waking
    // a blocked get.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ZV_TimedStoreClose(&store_, 0), ZV_OK);
    ASSERT_EQ(getter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(getter.get(), ZV_EINTR);
}

// Close with flag 1 returns only after the message due at 100 ms has been taken by the getter, so
// at least 95 ms must have passed.
TEST_F(TimedStore, DrainingCloseWaitsUntilTheMessagesAreTaken) {
    const auto start = Clock::now();
    ASSERT_EQ(put(nullptr, "x", 100), ZV_OK);
    auto getter = std::async(std::launch::async, [this] { return get(-1); });
    EXPECT_EQ(ZV_TimedStoreClose(&store_, 1), ZV_OK);
    EXPECT_GE(ms_since(start), 95);
    EXPECT_EQ(getter.get(), "x");
}

TEST_F(TimedStore, NameMatchingModes) {
    // The name holds backslashes and upper case so the cases below can tell case-sensitive from
    // case-insensitive matching.
    ASSERT_EQ(put("2-C:\\LOG\\A.LOG", "x", 60000), ZV_OK);
    struct Case {
        const char* name;
        int32_t mode;
        int32_t has;
    };
    // Traced through the cases: modes 1 and 3 match "2-*.log" regardless of case, while mode 2
    // needs the case to agree. Mode 0 matches the literal name only with the same case, "?"
    // matches one character, and a null name matches nothing.
    const Case cases[] = {
        {"2-*.log", 1, 1}, {"2-*.log", 3, 1}, {"2-*.log", 2, 0}, {"2-*.LOG", 2, 1},
        {"2-C:\\LOG\\A.LOG", 0, 1}, {"2-c:\\log\\a.log", 0, 0}, {"2-?:*", 2, 1},
        {nullptr, 1, 0},
    };
    for (const auto& c : cases) {
        // A null name is printed as "(null)" because streaming a null char pointer is undefined.
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "(null)") << " mode " << c.mode);
        EXPECT_EQ(ZV_TimedStoreHas(&store_, c.name, c.mode), c.has);
    }
}

TEST_F(TimedStore, TakeRemoveAndCopyByName) {
    ASSERT_EQ(put("T-one", std::string("1111", 4), 60000), ZV_OK);
    ASSERT_EQ(put("T-two", std::string("22", 2), 50000), ZV_OK);
    ASSERT_EQ(put("X-three", std::string("3", 1), 40000), ZV_OK);

    char buffer[6];
    std::memset(buffer, 'z', sizeof(buffer));
    // T-two is due at 50 s, before T-one at 60 s, so it is taken. Its two bytes are copied and the
    // rest of the 3-byte buffer is zeroed.
    EXPECT_EQ(ZV_TimedStoreTakeCopy(&store_, "T-*", buffer, 3, 2), ZV_OK);  // the oldest T-
    EXPECT_EQ(std::string(buffer, 3), std::string("22\0", 3));
    // T-two was removed by the take, so the lookup fails with ZV_ENOENT and the buffer is still
    // cleared.
    EXPECT_EQ(ZV_TimedStoreTakeCopy(&store_, "T-two", buffer, 3, 0), ZV_ENOENT);
    EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));

    // Take returns the message data itself, which the caller must give back with
    // ZV_TimedStoreItemFree; a null pointer there is refused with ZV_EINVAL.
    void* data = ZV_TimedStoreTake(&store_, "T-one", 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(data), 4), "1111");
    EXPECT_EQ(ZV_TimedStoreItemFree(data), ZV_OK);
    EXPECT_EQ(ZV_TimedStoreItemFree(nullptr), ZV_EINVAL);

    ASSERT_EQ(put("T-four", "4", 60000), ZV_OK);
    // Mode 1 lets the lower-case pattern "t-*" match T-four, while X-three is untouched.
    EXPECT_EQ(ZV_TimedStoreRemove(&store_, "t-*", 1), ZV_OK);
    EXPECT_EQ(ZV_TimedStoreHas(&store_, "T-four", 0), 0);
    EXPECT_EQ(ZV_TimedStoreHas(&store_, "X-three", 0), 1);
    // A null name matches nothing: remove still reports ZV_OK and take gives null.
    EXPECT_EQ(ZV_TimedStoreRemove(&store_, nullptr, 0), ZV_OK);
    EXPECT_EQ(ZV_TimedStoreTake(&store_, nullptr, 0), nullptr);
}

TEST_F(TimedStore, GetCopyCutsAndZeroesAndAMessageWithoutDataGivesNull) {
    // A message with null data and size 0 is accepted.
    ASSERT_EQ(ZV_TimedStorePut(&store_, "empty", nullptr, 0, 0), ZV_OK);
    // The sentinel 1 shows that get overwrites the pointer with null rather than leaving it alone.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(ZV_TimedStoreGet(&store_, &data, 0), ZV_OK);
    EXPECT_EQ(data, nullptr);

    ASSERT_EQ(put(nullptr, std::string("abcdef", 6), 0), ZV_OK);
    char buffer[4] = {'z', 'z', 'z', 'z'};
    // Only 3 of the 6 bytes fit, so "abc" is copied and the fourth buffer byte keeps its 'z'.
    EXPECT_EQ(ZV_TimedStoreGetCopy(&store_, buffer, 3, 0), ZV_OK);
    EXPECT_EQ(std::string(buffer, 4), "abcz");
    ASSERT_EQ(put(nullptr, std::string("ab", 2), 0), ZV_OK);
    // "ab" is shorter than the 4-byte buffer, and the remaining two bytes are zeroed.
    EXPECT_EQ(ZV_TimedStoreGetCopy(&store_, buffer, 4, 0), ZV_OK);
    EXPECT_EQ(std::string(buffer, 4), std::string("ab\0\0", 4));
    std::memset(buffer, 'z', 4);
    // On timeout the whole buffer is zeroed, so stale bytes never look like a message.
    EXPECT_EQ(ZV_TimedStoreGetCopy(&store_, buffer, 4, 0), ZV_ETIMEDOUT);
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
}

// Lock returns a message's data while holding the store: another thread's Has blocks, and the
// holder's own blocking get and draining close fail with ZV_EDEADLK instead of waiting on
// themselves. ZV_TimedStoreUnlock with that data pointer releases the store.
TEST_F(TimedStore, LockKeepsTheStoreAndRefusesANestedWait) {
    ASSERT_EQ(ZV_TimedStorePut(&store_, "T-x", nullptr, 0, 60000), ZV_OK);
    EXPECT_EQ(ZV_TimedStoreLock(&store_, "T-x", 0), nullptr);  // only messages with data
    // A second message named T-x, now with data, is the one that lock finds.
    ASSERT_EQ(put("T-x", std::string("payload", 8), 60000), ZV_OK);
    char* data = static_cast<char*>(ZV_TimedStoreLock(&store_, "T-*", 2));
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "payload");

    // Has from another thread must block for as long as the lock is held.
    auto other = std::async(std::launch::async, [this] { return ZV_TimedStoreHas(&store_, "T-x", 0); });
    EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout);

    void* got = nullptr;
    EXPECT_EQ(ZV_TimedStoreGet(&store_, &got, -1), ZV_EDEADLK);
    EXPECT_EQ(ZV_TimedStoreClose(&store_, 1), ZV_EDEADLK);
    EXPECT_EQ(ZV_TimedStoreUnlock(data), ZV_OK);
    EXPECT_EQ(ZV_TimedStoreUnlock(nullptr), ZV_EINVAL);
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(other.get(), 1);
}

// Each holder gives back the one hold its lock kept, at the end of its scope: an outer hold
// outlives an inner one, and after both another thread gets in.
TEST_F(TimedStore, AHolderGivesBackTheHoldItsLockKept) {
    ASSERT_EQ(put("T-x", std::string("payload", 8), 60000), ZV_OK);
    void* got = nullptr;
    {
        const ZV_TimedStoreHold outer(ZV_TimedStoreLock(&store_, "T-x", 0));
        {
            const ZV_TimedStoreHold inner(ZV_TimedStoreLock(&store_, "T-x", 0));
            EXPECT_EQ(ZV_TimedStoreGet(&store_, &got, -1), ZV_EDEADLK);
            // A lock that matched nothing yields null, and the hold built from it must leave the
            // store's holds unchanged.
            const ZV_TimedStoreHold none(ZV_TimedStoreLock(&store_, "T-y", 0));  // matched nothing
        }
        EXPECT_EQ(ZV_TimedStoreGet(&store_, &got, -1), ZV_EDEADLK);  // the outer hold remains
    }
    // Once both holds have ended, another thread's Has must complete.
    auto other =
        std::async(std::launch::async, [this] { return ZV_TimedStoreHas(&store_, "T-x", 0); });
    EXPECT_EQ(other.get(), 1);
}

// All 2500 messages share one due instant, and gets must return them in put order, so equal due
// times keep their insertion order.
TEST_F(TimedStore, ManyPutsOfOneInstantKeepTheirOrder) {
    for (int i = 0; i < 2500; ++i) {
        const std::string text = std::to_string(i);
        ASSERT_EQ(put(nullptr, text, 0), ZV_OK);
    }
    for (int i = 0; i < 2500; ++i) ASSERT_EQ(get(0), std::to_string(i));
}

// A pointer to a null handle is refused with ZV_EINVAL by every call that returns a code, and Has
// answers 0.
TEST(TimedStoreArguments, NullHandles) {
    ZV_TimedStore* store = nullptr;
    void* data = nullptr;
    EXPECT_EQ(ZV_TimedStoreCreate(nullptr), ZV_EINVAL);
    EXPECT_EQ(ZV_TimedStorePut(&store, nullptr, "x", 1, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_TimedStoreGet(&store, &data, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_TimedStoreHas(&store, "x", 0), 0);
    EXPECT_EQ(ZV_TimedStoreClose(&store, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_TimedStoreDestroy(&store), ZV_EINVAL);
}

TEST(MsUntilTime, PastTimesAndTheNextDay) {
    // The result must fall between 28 and 30 s, allowing for time spent before the call.
    const int64_t ahead = ZV_MsUntilTime(time_of_day(30).c_str(), "%H%M%S", 0);
    EXPECT_GT(ahead, 28000);
    EXPECT_LE(ahead, 30000);
    // A time of day already past: negative, or tomorrow's with the flag (even right after
    // midnight, when the text names yesterday evening and so today's, still to come).
    const std::string past = time_of_day(-5);
    // With flag 1 a past time counts toward its next occurrence, at most one day (86,400,000 ms)
    // away.
    const int64_t tomorrow = ZV_MsUntilTime(past.c_str(), "%H%M%S", 1);
    EXPECT_GT(tomorrow, 0);
    EXPECT_LE(tomorrow, 86400000);
    const int64_t without_flag = ZV_MsUntilTime(past.c_str(), "%H%M%S", 0);
    // The two calls read the clock apart: allow the time that passed between them.
    const auto close = [](int64_t a, int64_t b) { return b - a >= 0 && b - a < 1000; };
    // The flagless result equals the flagged one or is one day less, within the up to 1 s that
    // passes between the two clock reads.
    EXPECT_TRUE(close(without_flag, tomorrow) || close(without_flag + 86400000, tomorrow))
        << without_flag << " " << tomorrow;
    // Text that does not fit the format, or no text at all, gives 0 here.
    EXPECT_EQ(ZV_MsUntilTime("12:00", "%H%M%S", 1), 0);
    EXPECT_EQ(ZV_MsUntilTime(nullptr, "%H%M%S", 1), 0);
}

TEST(MsUntilTime, FullDateTimes) {
    // Builds an exact local date and time one hour ahead. Its 14 digits and NUL fit the 16-byte
    // buffer.
    const time_t when = time(nullptr) + 3600;
    struct tm broken;
    localtime_r(&when, &broken);
    char text[16];
    strftime(text, sizeof(text), "%Y%m%d%H%M%S", &broken);
    const int64_t ms = ZV_MsUntilTime(text, "%Y%m%d%H%M%S", 0);
    // The result must lie between 3,598,000 and 3,600,000 ms, allowing for the seconds lost to
    // formatting and rounding.
    EXPECT_GT(ms, 3598000);
    EXPECT_LE(ms, 3600000);
    // A date long past gives a negative count when flag 0 is passed.
    EXPECT_LT(ZV_MsUntilTime("20000101000000", "%Y%m%d%H%M%S", 0), 0);
}

}  // namespace
