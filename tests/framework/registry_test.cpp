#include "framework/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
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

// Many threads taking two entries in turn: each entry has one holder at a time and no thread
// is left asleep on an entry that became free.
TEST_F(Registry, ManyThreadsTakingTwoEntriesNeverShareOneAndAllFinish) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    std::atomic<int> inside[2] = {0, 0};
    std::atomic<bool> shared{false};
    std::vector<std::future<int>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(on_thread([&, t] {
            int taken = 0;
            for (int i = 0; i < kRounds; ++i) {
                const int which = (i + t) % 2;
                void* held = ZV_RegistryGetOrCreate(&registry_, which == 0 ? "even" : "odd");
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
