#include "framework/registry.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"

namespace {

using namespace std::chrono_literals;

// Names of the entries whose release callback ran, in order.
std::vector<std::string> released;

void record_release(void* entry) { released.emplace_back(static_cast<const char*>(entry)); }

// A registry of 16-byte entries that records its releases; destroyed with the test.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        released.clear();
        ASSERT_EQ(ZV_RegistryCreate(&registry_, 16, record_release), ZV_OK);
    }
    void TearDown() override {
        if (registry_ != nullptr) {
            EXPECT_EQ(ZV_RegistryDestroy(&registry_), ZV_OK);
        }
        ZV_RegistrySetTimeSource(nullptr);
    }
    ZV_Registry* registry_ = nullptr;
};

// Starts call on another thread; the future is ready when it returned.
template <typename Call>
auto on_thread(Call call) {
    return std::async(std::launch::async, call);
}

TEST_F(Registry, SecondThreadWaitsForTheHolderAndSeesItsData) {
    char* entry = static_cast<char*>(ZV_RegistryGetOrCreate(&registry_, "company1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry, "company1");
    auto other = on_thread([this] {
        char* seen = static_cast<char*>(ZV_RegistryGetOrCreate(&registry_, "company1"));
        std::string data = seen != nullptr ? std::string(seen + 9) : "null";
        ZV_RegistryRelease(seen);
        return std::make_pair(seen, data);
    });
    EXPECT_EQ(other.wait_for(150ms), std::future_status::timeout);
    std::strcpy(entry + 9, "data");
    EXPECT_EQ(ZV_RegistryRelease(entry), ZV_OK);
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
    const auto [seen, data] = other.get();
    EXPECT_EQ(seen, entry);
    EXPECT_EQ(data, "data");
}

TEST_F(Registry, TheHolderGetsItAgainAndReleasesAsOften) {
    void* first = ZV_RegistryGetOrCreate(&registry_, "a");
    EXPECT_EQ(ZV_RegistryGet(&registry_, "a"), first);
    auto other = on_thread([this] {
        void* seen = ZV_RegistryGet(&registry_, "a");
        ZV_RegistryRelease(seen);
        return seen;
    });
    EXPECT_EQ(ZV_RegistryRelease(first), ZV_OK);
    EXPECT_EQ(other.wait_for(150ms), std::future_status::timeout);
    EXPECT_EQ(ZV_RegistryRelease(first), ZV_OK);
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(other.get(), first);
}

// A release wakes one waiter of the entry: every waiter must still get it in turn, also when
// the entry is marked to go meanwhile, and waiters of another entry are not held up.
TEST_F(Registry, EveryWaiterOfAnEntryGetsItInTurn) {
    void* entry = ZV_RegistryGetOrCreate(&registry_, "shared");
    ASSERT_NE(entry, nullptr);
    void* other = ZV_RegistryGetOrCreate(&registry_, "other");
    ASSERT_NE(other, nullptr);
    constexpr int kWaiters = 4;
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.push_back(on_thread([this] {
            void* held = ZV_RegistryGet(&registry_, "shared");
            if (held == nullptr) return false;
            std::this_thread::sleep_for(2ms);
            return ZV_RegistryRelease(held) == ZV_OK;
        }));
    }
    auto of_other = on_thread([this] {
        void* held = ZV_RegistryGet(&registry_, "other");
        return held != nullptr && ZV_RegistryRelease(held) == ZV_OK;
    });
    for (auto& w : waiters) EXPECT_EQ(w.wait_for(150ms), std::future_status::timeout);
    EXPECT_EQ(ZV_RegistryRelease(other), ZV_OK);
    ASSERT_EQ(of_other.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(of_other.get());
    EXPECT_EQ(ZV_RegistryRemove(&registry_, "shared"), ZV_OK);
    ASSERT_EQ(ZV_RegistryRelease(entry), ZV_OK);
    for (auto& w : waiters) {
        ASSERT_EQ(w.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(w.get());
    }
    // The last release removed the entry marked to go; every waiter held it before that.
    EXPECT_EQ(released, std::vector<std::string>{"shared"});
    EXPECT_EQ(ZV_RegistryGet(&registry_, "shared"), nullptr);
}

// Many threads taking one entry, or two entries in turn: each entry has one holder at a time
// and no thread is left asleep (or spinning) on an entry that became free. Holds without a
// pause hand the entry over within a waiter's spin; the yields let some spins end in a sleep.
TEST_F(Registry, ManyThreadsTakingEntriesNeverShareOneAndAllFinish) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    for (const int entries : {1, 2}) {
        SCOPED_TRACE(entries);
        std::atomic<int> inside[2] = {0, 0};
        std::atomic<bool> shared{false};
        std::vector<std::future<int>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(on_thread([&, t] {
                int taken = 0;
                for (int i = 0; i < kRounds; ++i) {
                    const int which = (i + t) % entries;
                    void* held =
                        ZV_RegistryGetOrCreate(&registry_, which == 0 ? "even" : "odd");
                    if (held == nullptr) continue;
                    if (inside[which].fetch_add(1) != 0) shared = true;
                    if (i % 16 == 0) std::this_thread::yield();
                    inside[which].fetch_sub(1);
                    if (ZV_RegistryRelease(held) == ZV_OK) ++taken;
                }
                return taken;
            }));
        }
        for (auto& t : threads) {
            ASSERT_EQ(t.wait_for(60s), std::future_status::ready);
            EXPECT_EQ(t.get(), kRounds);
        }
        EXPECT_FALSE(shared);
    }
}

// Threads taking one name that each holder marks to go: each entry of the name lives for a few
// hand-overs, and the next one waits on the condition its predecessor used, which may still get
// that one's late wake-ups. No wake-up is lost on the way (every thread finishes).
TEST_F(Registry, HandOversOfEntriesRemovedAtTheirLastReleaseAllFinish) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    std::vector<std::future<int>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(on_thread([this] {
            int taken = 0;
            for (int i = 0; i < kRounds; ++i) {
                void* held = ZV_RegistryGetOrCreate(&registry_, "churn");
                if (held == nullptr) continue;
                ZV_RegistryRemove(&registry_, "churn");
                if (ZV_RegistryRelease(held) == ZV_OK) ++taken;
            }
            return taken;
        }));
    }
    for (auto& t : threads) {
        ASSERT_EQ(t.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(t.get(), kRounds);
    }
    EXPECT_EQ(ZV_RegistryIsEmpty(&registry_), 1);
}

// The waiter of the late wake-up test and what its wake hook saw.
struct LateWake {
    pthread_t waiter{};
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;         // the waiter took the entry and let it go
    bool done_before_wake = false;
};
LateWake* late_wake = nullptr;

void ignore_signal(int) {}

// Runs in the releasing thread with the registry free and the wake-up still to come: interrupts
// the waiter's sleep (a spurious wake-up) until it has taken the entry and let it go.
void interrupt_waiter_before_wake() {
    std::unique_lock<std::mutex> lock(late_wake->mutex);
    for (int tries = 0; tries < 10000 && !late_wake->done; ++tries) {
        pthread_kill(late_wake->waiter, SIGUSR1);
        late_wake->changed.wait_for(lock, 1ms, [] { return late_wake->done; });
    }
    late_wake->done_before_wake = late_wake->done;
}

// 1 when the thread tid of this process is asleep.
bool thread_sleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// A release wakes its entry's waiter after it gave the registry up. A waiter woken spuriously
// before that may take the entry, let it go and so remove it (it was marked to go): the late
// wake-up then reaches a condition the registry still keeps (ASan shows a freed one).
TEST_F(Registry, AWakeUpSentAfterTheWaiterRemovedTheEntryIsHarmless) {
    struct sigaction action {}, previous {};
    action.sa_handler = ignore_signal;  // no SA_RESTART: the waiter's sleep ends
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    LateWake state;
    late_wake = &state;
    const ZV_RegistryWakeHook previous_hook = ZV_RegistrySetWakeHook(interrupt_waiter_before_wake);
    // A round shows the case only when the waiter waits before the release: else it finds no
    // entry, and the round is made again.
    for (int round = 0; round < 50 && !state.done_before_wake; ++round) {
        void* entry = ZV_RegistryGetOrCreate(&registry_, "late");
        ASSERT_NE(entry, nullptr);
        std::atomic<pid_t> tid{0};
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.done = false;
        }
        std::thread waiter([&] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            void* held = ZV_RegistryGet(&registry_, "late");
            if (held != nullptr) ZV_RegistryRelease(held);
            std::lock_guard<std::mutex> lock(state.mutex);
            state.done = true;
            state.changed.notify_all();
        });
        state.waiter = waiter.native_handle();
        while (tid == 0 || !thread_sleeps(tid)) std::this_thread::yield();
        EXPECT_EQ(ZV_RegistryRemove(&registry_, "late"), ZV_OK);
        EXPECT_EQ(ZV_RegistryRelease(entry), ZV_OK);
        waiter.join();
        EXPECT_EQ(ZV_RegistryIsEmpty(&registry_), 1);
    }
    ZV_RegistrySetWakeHook(previous_hook);
    late_wake = nullptr;
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(state.done_before_wake);
}

TEST_F(Registry, RemovalOfAHeldEntryWaitsForItsRelease) {
    void* entry = ZV_RegistryGetOrCreate(&registry_, "held");
    EXPECT_EQ(ZV_RegistryRemove(&registry_, "held"), ZV_OK);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(ZV_RegistryIsEmpty(&registry_), 0);
    EXPECT_EQ(ZV_RegistryRelease(entry), ZV_OK);
    EXPECT_EQ(released, std::vector<std::string>{"held"});
    EXPECT_EQ(ZV_RegistryIsEmpty(&registry_), 1);
    EXPECT_EQ(ZV_RegistryRemove(&registry_, "held"), ZV_ENOENT);
    EXPECT_EQ(ZV_RegistryGet(&registry_, "held"), nullptr);
}

// A try never waits: an entry another thread holds gives NULL at once; a free one, or one the
// caller holds already, is held (once more); an absent name is not created.
TEST_F(Registry, ATryGivesNullAtOnceForAnEntryAnotherThreadHolds) {
    void* mine = ZV_RegistryGetOrCreate(&registry_, "mine");
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "free"));
    std::promise<void> held;
    std::promise<void> let_go;
    std::thread other([&] {
        void* theirs = ZV_RegistryGetOrCreate(&registry_, "theirs");
        held.set_value();
        let_go.get_future().wait();
        ZV_RegistryRelease(theirs);
    });
    held.get_future().wait();
    auto tried = on_thread([this] { return ZV_RegistryTryGet(&registry_, "theirs"); });
    const bool at_once = tried.wait_for(5s) == std::future_status::ready;
    let_go.set_value();
    other.join();
    ASSERT_TRUE(at_once);
    EXPECT_EQ(tried.get(), nullptr);
    EXPECT_EQ(ZV_RegistryTryGet(&registry_, "mine"), mine);
    EXPECT_EQ(ZV_RegistryRelease(mine), ZV_OK);
    EXPECT_EQ(ZV_RegistryRelease(mine), ZV_OK);
    void* free = ZV_RegistryTryGet(&registry_, "free");
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(on_thread([this] { return ZV_RegistryTryGet(&registry_, "free"); }).get(),
              nullptr);
    ZV_RegistryRelease(free);
    EXPECT_EQ(ZV_RegistryTryGet(&registry_, "absent"), nullptr);
    EXPECT_EQ(ZV_RegistryGet(&registry_, "absent"), nullptr);
}

int64_t fake_now = 0;

TEST_F(Registry, ExpirySweepsIdleEntriesAtTheLimitButNeverHeldOnes) {
    ZV_RegistrySetTimeSource([] { return fake_now; });
    fake_now = 1000;
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "idle"));
    void* held = ZV_RegistryGetOrCreate(&registry_, "held");
    fake_now = 1010;
    EXPECT_EQ(ZV_RegistryExpire(&registry_, 11), ZV_OK);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(ZV_RegistryExpire(&registry_, 10), ZV_OK);
    EXPECT_EQ(released, std::vector<std::string>{"idle"});
    EXPECT_EQ(ZV_RegistryExpire(&registry_, 0), ZV_OK);
    EXPECT_EQ(released.size(), 1u);
    ZV_RegistryRelease(held);
}

TEST_F(Registry, NamesMustFitTheEntry) {
    const std::string fits(15, 'n');
    void* entry = ZV_RegistryGetOrCreate(&registry_, fits.c_str());
    ASSERT_NE(entry, nullptr);
    ZV_RegistryRelease(entry);
    EXPECT_EQ(ZV_RegistryGetOrCreate(&registry_, (fits + "x").c_str()), nullptr);
    EXPECT_EQ(ZV_RegistryGetOrCreate(&registry_, nullptr), nullptr);
    EXPECT_EQ(ZV_RegistryGetOrCreate(nullptr, "a"), nullptr);
}

TEST_F(Registry, NamesAreCaseSensitive) {
    void* lower = ZV_RegistryGetOrCreate(&registry_, "file.log");
    void* upper = ZV_RegistryGetOrCreate(&registry_, "FILE.LOG");
    EXPECT_NE(lower, upper);
    ZV_RegistryRelease(lower);
    ZV_RegistryRelease(upper);
}

TEST_F(Registry, AFullRegistryWithoutFlagsRefusesNewNames) {
    ZV_RegistrySetLimits(&registry_, 2, 0, 0);
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "a"));
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "b"));
    EXPECT_EQ(ZV_RegistryGetOrCreate(&registry_, "c"), nullptr);
    void* again = ZV_RegistryGetOrCreate(&registry_, "a");
    EXPECT_NE(again, nullptr);
    ZV_RegistryRelease(again);
}

TEST_F(Registry, AFullRegistryWithWaitFlagWaitsForRoom) {
    ZV_RegistrySetLimits(&registry_, 2, 0, ZV_REGISTRY_WAIT_ROOM);
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "a"));
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "b"));
    auto creator = on_thread([this] {
        void* entry = ZV_RegistryGetOrCreate(&registry_, "c");
        ZV_RegistryRelease(entry);
        return entry != nullptr;
    });
    EXPECT_EQ(creator.wait_for(150ms), std::future_status::timeout);
    EXPECT_EQ(ZV_RegistryRemove(&registry_, "a"), ZV_OK);
    ASSERT_EQ(creator.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(creator.get());
}

TEST_F(Registry, EmptyingAFullRegistryKeepsHeldEntriesUntilTheirRelease) {
    ZV_RegistrySetLimits(&registry_, 2, 0, ZV_REGISTRY_EMPTY_FULL);
    char* held = static_cast<char*>(ZV_RegistryGetOrCreate(&registry_, "held"));
    std::strcpy(held + 5, "alive");
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "free"));
    void* created = ZV_RegistryGetOrCreate(&registry_, "new");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(released, std::vector<std::string>{"free"});
    EXPECT_STREQ(held + 5, "alive");  // still the holder's memory
    ZV_RegistryRelease(held);
    EXPECT_EQ(released, (std::vector<std::string>{"free", "held"}));
    ZV_RegistryRelease(created);
    EXPECT_EQ(ZV_RegistryGet(&registry_, "held"), nullptr);
}

struct Walk {
    std::vector<std::string> names;
    int32_t stop_at = -1;
    int32_t user_value = 0;
};

int32_t walk_names(ZV_Registry**, void* user, int32_t user_value, void* entry) {
    auto* walk = static_cast<Walk*>(user);
    walk->names.emplace_back(static_cast<const char*>(entry));
    walk->user_value = user_value;
    return static_cast<int32_t>(walk->names.size()) == walk->stop_at ? ZV_FINISHED : ZV_OK;
}

TEST_F(Registry, ForEachWalksAPrefixInEitherOrderAndStopsOnRequest) {
    for (const char* name : {"ab", "abc", "b", "a"}) {
        ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, name));
    }
    ZV_RegistrySetLimits(&registry_, 0, 77, 0);
    struct Case {
        const char* prefix;
        int32_t ascending;
        int32_t stop_at;
        int32_t result;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {nullptr, 1, -1, ZV_OK, {"a", "ab", "abc", "b"}},
        {"ab", 1, -1, ZV_OK, {"ab", "abc"}},
        {"ab", 0, -1, ZV_OK, {"abc", "ab"}},
        {"abz", 1, -1, ZV_OK, {}},
        {nullptr, 0, 2, ZV_FINISHED, {"b", "abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix != nullptr ? c.prefix : "(all)");
        Walk walk;
        walk.stop_at = c.stop_at;
        EXPECT_EQ(ZV_RegistryForEach(&registry_, c.prefix, walk_names, c.ascending, &walk),
                  c.result);
        EXPECT_EQ(walk.names, c.names);
        if (!walk.names.empty()) {
            EXPECT_EQ(walk.user_value, 77);
        }
    }
}

TEST_F(Registry, ForEachCallbacksMayRemoveEntries) {
    for (const char* name : {"a", "b", "c"}) {
        ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, name));
    }
    Walk walk;
    EXPECT_EQ(ZV_RegistryForEach(
                  &registry_, nullptr,
                  [](ZV_Registry** registry, void* user, int32_t, void* entry) -> int32_t {
                      static_cast<Walk*>(user)->names.emplace_back(
                          static_cast<const char*>(entry));
                      // Removes itself (held: goes at the walk's release) and the next one.
                      ZV_RegistryRemove(registry, static_cast<const char*>(entry));
                      if (std::strcmp(static_cast<const char*>(entry), "a") == 0) {
                          ZV_RegistryRemove(registry, "b");
                      }
                      return ZV_OK;
                  },
                  1, &walk),
              ZV_OK);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ZV_RegistryIsEmpty(&registry_), 1);
}

TEST_F(Registry, ACallbackAskingForAnEntryHeldElsewhereGetsNullInsteadOfHanging) {
    ZV_RegistryRelease(ZV_RegistryGetOrCreate(&registry_, "walked"));
    std::promise<void> holding;
    std::promise<void> done;
    auto holder = on_thread([&] {
        void* entry = ZV_RegistryGetOrCreate(&registry_, "busy");
        holding.set_value();
        done.get_future().wait();
        ZV_RegistryRelease(entry);
    });
    holding.get_future().wait();
    struct Seen {
        ZV_Registry* registry;
        void* busy = reinterpret_cast<void*>(1);
    } seen{registry_};
    auto walker = on_thread([&] {
        return ZV_RegistryForEach(
            &registry_, "walked",
            [](ZV_Registry** registry, void* user, int32_t, void*) -> int32_t {
                static_cast<Seen*>(user)->busy = ZV_RegistryGet(registry, "busy");
                return ZV_OK;
            },
            1, &seen);
    });
    ASSERT_EQ(walker.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(walker.get(), ZV_OK);
    EXPECT_EQ(seen.busy, nullptr);
    done.set_value();
    holder.get();
}

TEST(RegistryArguments, NullHandlesAndCreation) {
    ZV_Registry* registry = reinterpret_cast<ZV_Registry*>(1);
    EXPECT_EQ(ZV_RegistryCreate(&registry, 0, nullptr), ZV_EINVAL);
    EXPECT_EQ(registry, nullptr);
    EXPECT_EQ(ZV_RegistryCreate(nullptr, 8, nullptr), ZV_EINVAL);
    EXPECT_EQ(ZV_RegistryRelease(nullptr), ZV_EINVAL);
    EXPECT_EQ(ZV_RegistryRemove(&registry, "a"), ZV_EINVAL);
    EXPECT_EQ(ZV_RegistryExpire(&registry, 1), ZV_EINVAL);
    EXPECT_EQ(ZV_RegistryIsEmpty(&registry), 1);
    EXPECT_EQ(ZV_RegistryDestroy(&registry), ZV_EINVAL);
    ASSERT_EQ(ZV_RegistryCreate(&registry, 8, nullptr), ZV_OK);
    ZV_RegistryGetOrCreate(&registry, "left");  // held at destruction: freed all the same
    EXPECT_EQ(ZV_RegistryDestroy(&registry), ZV_OK);
    EXPECT_EQ(registry, nullptr);
}

}  // namespace
