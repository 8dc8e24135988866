#include "runtime/criptorandom.h"

#include "support/child_process.h"
#include "support/test_hex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testhex::AllZero;
using testhex::Text;

ZV_CRIPTORANDOM* StartedPool() {
    ZV_CriptoRandom(nullptr, 0);
    return ZV_CriptoRandomInstance();
}

// Restores the real system sources when a test ends.
struct ReaderGuard {
    ~ReaderGuard() { ZV_CriptoRandomSetReaders(nullptr, nullptr); }
};

int32_t Fails(uint8_t*, uint32_t) { return -1; }
int32_t Gives10(uint8_t* buffer, uint32_t) { std::memset(buffer, 0x5A, 10); return 10; }
int32_t Gives20(uint8_t* buffer, uint32_t) { std::memset(buffer, 0x5A, 20); return 20; }
int32_t GivesAll(uint8_t* buffer, uint32_t length) {
    std::memset(buffer, 0x5A, length);
    return static_cast<int32_t>(length);
}

// Key 00..1f, nonce 000000000000004a00000000 (RFC 8439, 2.4.2) behind the counter word.
std::vector<uint8_t> ChaChaInput(uint32_t counter, uint32_t length) {
    std::vector<uint8_t> buffer(length, 0xEE);
    for (int i = 0; i < 32; ++i) buffer[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 4; ++i) buffer[32 + i] = static_cast<uint8_t>(counter >> (8 * i));
    const uint8_t nonce[12] = {0, 0, 0, 0, 0, 0, 0, 0x4a, 0, 0, 0, 0};
    std::memcpy(buffer.data() + 36, nonce, 12);
    return buffer;
}

TEST(ChaCha20Keystream, Rfc8439KeystreamAndCounterMask) {
    // 114 bytes are 2 blocks: the counter keeps its low bit only, so 1 stays 1 and 7 becomes 1.
    const std::string rfc =
        "224f51f3401bd9e12fde276fb8631ded8c131f823d2c06e27e4fcaec9ef3cf788a3b0aa372600a92b57974"
        "cded2b9334794cba40c63e34cdea212c4cf07d41b769a6749f3f630f4122cafe28ec4dc47e26d4346d70b98c"
        "73f3e9c53ac40c5945398b6eda1a832c89c167eacd901d7e2bf363";
    for (uint32_t counter : {1u, 7u}) {
        std::vector<uint8_t> buffer = ChaChaInput(counter, 114);
        ZV_ChaCha20Keystream(buffer.data(), 114);
        EXPECT_EQ(Text(buffer), rfc) << counter;
    }
    // 1024 bytes are 16 blocks: the counter is masked with 15, 0x12345678 becomes 8.
    std::vector<uint8_t> buffer = ChaChaInput(0x12345678, 1024);
    ZV_ChaCha20Keystream(buffer.data(), 1024);
    EXPECT_EQ(Text(buffer.data(), 16), "b88c9a9421e3a7bce16b7f8c7b0a2d7c");
    EXPECT_EQ(Text(buffer.data() + 960, 16), "ce2e19248ae76e688cd13b5074392d32");
    EXPECT_EQ(Text(buffer.data() + 1008, 16), "e8e3fa51c3f3193454d8b6695a0ed888");
}

// The first start of a process's pool, seen in a process of its own (the test binary run again
// for this test alone, as a "threadsafe" death test runs it): an earlier test of this process
// may have started the pool, in any order of the tests.
TEST(CriptoRandomPool, StartPollsStrongSourcesOnce) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZV_CRIPTORANDOM* pool = ZV_CriptoRandomInstance();
            if (pool->once != 0) {
                std::fputs("the pool was started before the test\n", stderr);
                std::exit(1);
            }
            StartedPool();
            bool empty = true;
            for (const auto& bucket : pool->buckets) empty = empty && bucket.unread == 0u;
            std::fprintf(stderr, "once %u, countdown %u, mode %u, rate %u, buckets empty %d\n",
                         static_cast<unsigned>(pool->once),
                         static_cast<unsigned>(pool->generator.countdown),
                         static_cast<unsigned>(pool->generator.prg.mode),
                         static_cast<unsigned>(pool->generator.prg.rate), empty ? 1 : 0);
            std::exit(pool->once == 2u && pool->generator.countdown == 10000u &&
                              pool->generator.prg.mode == uint32_t{ZV_SPONGEPRG_WIPE} &&
                              pool->generator.prg.rate == 402u && empty
                          ? 0
                          : 2);
        },
        testing::ExitedWithCode(0),
        "once 2, countdown 10000, mode [0-9]+, rate 402, buckets empty 1");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(CriptoRandomPool, RefillRuleAndHandedOutBytesAreCleared) {
    ZV_CRIPTORANDOM* pool = StartedPool();
    alignas(16) uint8_t out[2048];
    ZV_CRIPTORANDOM_BUCKET* bucket = &pool->buckets[ZV_CriptoRandomStartBucket(out)];
    ZV_CriptoRandom(out, static_cast<int32_t>(bucket->unread));  // empty the bucket
    ASSERT_EQ(bucket->unread, 0u);
    const uint32_t countdown = pool->generator.countdown;
    ASSERT_GT(countdown, 10u);

    ZV_CriptoRandom(out, 0);
    EXPECT_EQ(pool->generator.countdown, countdown) << "0 bytes must not refill";

    std::memset(out, 0, sizeof out);
    ZV_CriptoRandom(out, 1024);
    EXPECT_EQ(pool->generator.countdown, countdown - 1) << "1024 bytes: exactly one refill";
    EXPECT_EQ(bucket->unread, 0u);
    EXPECT_FALSE(AllZero(out, 1024));
    EXPECT_TRUE(AllZero(bucket->buffer, 1024));

    ZV_CriptoRandom(out, 1025);
    EXPECT_EQ(pool->generator.countdown, countdown - 3) << "1025 bytes: two refills";
    EXPECT_EQ(bucket->unread, 1023u);
    EXPECT_EQ(bucket->buffer[0], 0);
    uint8_t expected[10];
    std::memcpy(expected, bucket->buffer + 1, 10);
    ZV_CriptoRandom(out, 10);
    EXPECT_EQ(Text(out, 10), Text(expected, 10)) << "the next bytes are offsets 1 to 10";
    EXPECT_EQ(bucket->unread, 1013u);
    EXPECT_TRUE(AllZero(bucket->buffer, 11));
    EXPECT_EQ(pool->generator.countdown, countdown - 3);

    // Every byte the generator handed out since its last permutation is zero in its state.
    const ZV_SPONGEPRG& prg = pool->generator.prg;
    EXPECT_GT(prg.output_pos, 0u);
    EXPECT_EQ(prg.wiped, prg.output_pos);
    EXPECT_TRUE(AllZero(prg.state, prg.output_pos));
}

TEST(CriptoRandomPool, NullBufferAndNegativeLengthDoNothing) {
    StartedPool();
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    ZV_CriptoRandom(out, -1);
    EXPECT_EQ(Text(out, 8), "eeeeeeeeeeeeeeee");
    EXPECT_EQ(ZV_CriptoRandomCallback(nullptr, nullptr, 16), 0);
    EXPECT_EQ(ZV_CriptoRandomCallback(reinterpret_cast<void*>(1), out, sizeof out), 0);
    EXPECT_NE(Text(out, 8), "eeeeeeeeeeeeeeee");
}

TEST(CriptoRandomPool, CountdownFollowsTheBestSourceAndFallsBack) {
    ZV_CRIPTORANDOM* pool = StartedPool();
    ReaderGuard guard;
    struct Case {
        const char* name;
        ZV_ENTROPY_READER getrandom_reader;
        ZV_ENTROPY_READER urandom_reader;
        uint32_t countdown;
    } cases[] = {
        {"both strong", GivesAll, GivesAll, 10000},
        {"getrandom fails, /dev/urandom works", Fails, GivesAll, 10000},
        {"getrandom gives 20 bytes, /dev/urandom fails", Gives20, Fails, 5000},
        {"getrandom gives 10 bytes, /dev/urandom fails", Gives10, Fails, 100},
        {"both fail", Fails, Fails, 100},
        {"real sources", nullptr, nullptr, 10000},
    };
    ZV_CRIPTORANDOM_GENERATOR* generator = &pool->generator;
    ASSERT_EQ(ZV_MutexLockObj(&generator->lock), 0);
    const uint32_t saved = generator->countdown;
    for (const auto& c : cases) {
        ZV_CriptoRandomSetReaders(c.getrandom_reader, c.urandom_reader);
        generator->countdown = 0;
        ZV_CriptoRandomPoll(generator, 0);
        EXPECT_EQ(generator->countdown, c.countdown) << c.name;
        EXPECT_TRUE(AllZero(generator->scratch, sizeof generator->scratch)) << c.name;
        // A first poll clears the countdown and so always runs the sources too.
        generator->countdown = 77;
        ZV_CriptoRandomPoll(generator, 1);
        EXPECT_EQ(generator->countdown, c.countdown) << c.name << " (first poll)";
    }
    // With a countdown left, a poll only counts down.
    ZV_CriptoRandomSetReaders(Fails, Fails);
    generator->countdown = 5;
    ZV_CriptoRandomPoll(generator, 0);
    EXPECT_EQ(generator->countdown, 4u);
    generator->countdown = saved;
    ASSERT_EQ(ZV_MutexUnlockObj(&generator->lock), 0);
}

TEST(CriptoRandomPool, StartBucketFromTheAddress) {
    struct Case {
        uintptr_t address;
        uint32_t bucket;
    } cases[] = {
        {0, 0}, {0x7ffd12345678, 2}, {0x7ffd12345680, 0}, {0x7ffd12345601, 3}, {0x7ffd12345604, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZV_CriptoRandomStartBucket(reinterpret_cast<const void*>(c.address)), c.bucket)
            << std::hex << c.address;
    }
    // Buffers at neighbouring addresses start at different buckets.
    const uint32_t expected[16] = {0, 3, 3, 2, 1, 2, 0, 1, 2, 1, 1, 0, 3, 0, 2, 3};
    for (uintptr_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ZV_CriptoRandomStartBucket(reinterpret_cast<const void*>(0x7ffd12345600 + i)),
                  expected[i])
            << i;
    }
}

TEST(CriptoRandomPool, AllBucketsBusyWaitsForTheStartBucket) {
    ZV_CRIPTORANDOM* pool = StartedPool();
    std::vector<uint8_t> target(16, 0);
    const uint32_t start = ZV_CriptoRandomStartBucket(target.data());
    for (auto& bucket : pool->buckets) ASSERT_EQ(ZV_MutexLockObj(&bucket.lock), 0);

    std::atomic<bool> done{false};
    std::thread drawer([&] {
        ZV_CriptoRandom(target.data(), 16);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    for (uint32_t i = 0; i < ZV_CRIPTORANDOM_BUCKETS; ++i) {
        if (i != start) {
            ASSERT_EQ(ZV_MutexUnlockObj(&pool->buckets[i].lock), 0);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done) << "the caller must wait for its start bucket, not take a freed one";
    ASSERT_EQ(ZV_MutexUnlockObj(&pool->buckets[start].lock), 0);
    drawer.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(AllZero(target.data(), target.size()));
}

TEST(CriptoRandomPool, ConcurrentDrawsGiveDistinctBytes) {
    StartedPool();
    constexpr int kThreads = 8;
    constexpr int kDraws = 200;
    std::vector<std::vector<std::string>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &drawn] {
            for (int i = 0; i < kDraws; ++i) {
                uint8_t out[40];
                ZV_CriptoRandom(out, 16 + (i % 25));
                drawn[t].push_back(Text(out, 16));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> unique;
    for (const auto& list : drawn) unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kDraws));
}

// Runs a child made by make_child (fork or _Fork) that draws 32 bytes into a buffer at the same
// place as every other such child (so the same start bucket) and writes them to a pipe; the
// bytes in hex, or a text starting with '!' when the child failed.
std::string DrawInChild(pid_t (*make_child)()) {
    int ends[2];
    if (pipe(ends) != 0) return "!pipe";
    const pid_t pid = make_child();
    if (pid == 0) {
        close(ends[0]);
        static uint8_t out[32];
        ZV_CriptoRandom(out, sizeof out);
        _exit(write(ends[1], out, sizeof out) == static_cast<ssize_t>(sizeof out) ? 0 : 1);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return "!fork";
    }
    uint8_t got[32];
    size_t have = 0;
    while (have < sizeof got) {
        const ssize_t n = read(ends[0], got + have, sizeof got - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(ends[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "!child failed";
    return have == sizeof got ? Text(got, sizeof got) : "!short";
}

pid_t PlainFork() { return fork(); }
pid_t ForkWithoutHandlers() { return _Fork(); }

// Two children of a process that has drawn (its buckets hold bytes not yet handed out) draw
// bytes neither the other nor the parent draws: with fork(), whose handlers move the child on,
// and with _Fork(), which runs no handler and is noticed by the page wiped in the child.
TEST(CriptoRandomPool, ForkedChildrenDrawBytesOfTheirOwn) {
    StartedPool();
    struct Case {
        const char* name;
        pid_t (*make_child)();
    } cases[] = {{"fork", PlainFork}, {"_Fork", ForkWithoutHandlers}};
    for (const auto& c : cases) {
        static uint8_t primer[32];
        ZV_CriptoRandom(primer, 1);  // the bucket the children start at holds unread bytes
        const std::string first = DrawInChild(c.make_child);
        const std::string second = DrawInChild(c.make_child);
        ASSERT_NE(first[0], '!') << c.name << ": " << first;
        ASSERT_NE(second[0], '!') << c.name << ": " << second;
        EXPECT_NE(first, second) << c.name << ": two children drew the same bytes";
        static uint8_t out[32];
        ZV_CriptoRandom(out, sizeof out);
        EXPECT_NE(Text(out, sizeof out), first) << c.name << ": the parent drew the child's bytes";
        EXPECT_NE(Text(out, sizeof out), second) << c.name;
    }
}

// fork() while other threads draw and refill: the child never inherits a lock that no thread of
// its own will give back (it would wait for good), and draws bytes of its own.
TEST(CriptoRandomPool, ForkWhileOtherThreadsDrawLeavesTheChildAPool) {
    StartedPool();
    std::atomic<bool> stop{false};
    std::vector<std::thread> drawers;
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& drawers;
        ~Joiner() {
            stop = true;
            for (auto& drawer : drawers) drawer.join();
        }
    } joiner{stop, drawers};
    for (int t = 0; t < 6; ++t) {
        drawers.emplace_back([&stop] {
            std::vector<uint8_t> out(1500);
            while (!stop.load()) ZV_CriptoRandom(out.data(), static_cast<int32_t>(out.size()));
        });
    }
    std::set<std::string> seen;
    for (int i = 0; i < 40; ++i) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const int rc = zvtest::run_in_child_within(
            [&] {
                close(ends[0]);
                uint8_t out[2100];  // more than two buckets: the generator lock is taken too
                ZV_CriptoRandom(out, sizeof out);
                return write(ends[1], out, 32) == 32 ? 0 : 1;
            },
            30000);
        close(ends[1]);
        uint8_t got[32] = {};
        const ssize_t n = read(ends[0], got, sizeof got);
        close(ends[0]);
        ASSERT_EQ(rc, 0) << "fork " << i << ": the child's draw " << (rc == -1 ? "hung" : "failed");
        ASSERT_EQ(n, 32);
        seen.insert(Text(got, sizeof got));
    }
    EXPECT_EQ(seen.size(), 40u) << "children drew the same bytes";
}

}  // namespace
