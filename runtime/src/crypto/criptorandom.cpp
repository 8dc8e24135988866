// The process-wide pool of key-quality random bytes.
#include "runtime/criptorandom.h"

#include "runtime/byteorder.h"
#include "runtime/memory.h"
#include "runtime/thread.h"

#include "threads/process_internal.h"

#include <mbedtls/chacha20.h>
#include <mbedtls/entropy_poll.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr uint32_t kOnceIdle = 0;
constexpr uint32_t kOnceStarting = 1;
constexpr uint32_t kOnceReady = 2;

constexpr uint32_t kSpongeWidth = 800;
constexpr uint32_t kSpongeCapacity = 398;
constexpr char kPersonalisation[] = "zv_criptorandom";  // fed with its NUL: 16 bytes

constexpr uint32_t kChaChaBlock = 64;

ZV_CRIPTORANDOM g_pool;

// The fork epoch: moved on in every child (see the header). Buckets and generator remember the
// epoch they were filled or polled in, under their own locks.
std::atomic<uint64_t> g_epoch{0};

// A word on a page of its own that the kernel wipes in a child (MADV_WIPEONFORK): 1 in the
// process that set it, 0 in a child however made. nullptr until the pool starts, or where the
// page could not be had; then g_pid stands in (a getpid() on every draw).
std::atomic<uint32_t>* g_inherited = nullptr;
std::atomic<pid_t> g_pid{0};

// Set in the thread that runs fork() when its prepare handler took the pool's locks.
thread_local bool t_fork_holds = false;

ZV_ENTROPY_READER g_getrandom_reader = nullptr;
ZV_ENTROPY_READER g_urandom_reader = nullptr;
int g_urandom_fd = -1;   // kept open once opened; used under the generator lock

// A failure that the pool cannot survive: its generator or its locks are broken.
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "zv_criptorandom: %s\n", what);
    std::abort();
}

// A bucket is taken (take_bucket, often by a try-lock) in one routine and given back by a
// holder of its caller that adopts the hold.
void lock(ZV_MUTEX* mutex) {
    if (ZV_MutexLockObj(mutex) != ZV_OK) fatal("lock failed");
}

void init_lock(ZV_MUTEX* mutex) {
    if (ZV_MutexInit(mutex, 0) != ZV_OK) fatal("lock set-up failed");
}

void unlock(ZV_MUTEX* mutex) {
    if (ZV_MutexUnlockObj(mutex) != ZV_OK) fatal("unlock failed");
}

// Feeds an integer as little-endian bytes.
void feed_u64(ZV_CRIPTORANDOM_GENERATOR* pool, uint64_t value) {
    uint8_t bytes[8];
    ZV_PutLe64(bytes, value);
    ZV_CriptoRandomFeed(pool, bytes, sizeof bytes);
}

void feed_u32(ZV_CRIPTORANDOM_GENERATOR* pool, uint32_t value) {
    uint8_t bytes[4];
    ZV_PutLe32(bytes, value);
    ZV_CriptoRandomFeed(pool, bytes, sizeof bytes);
}

uint64_t clock_ns(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Reads up to length bytes of getrandom(); -1 when the call fails.
int32_t system_getrandom(uint8_t* buffer, uint32_t length) {
    ssize_t got;
    do {
        got = getrandom(buffer, length, 0);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

// Reads length bytes of /dev/urandom, opened once and kept; -1 when it cannot be opened or
// read (a failed read closes it, so the next poll opens it again).
int32_t system_urandom(uint8_t* buffer, uint32_t length) {
    if (g_urandom_fd < 0) {
        g_urandom_fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (g_urandom_fd < 0) return -1;
    }
    uint32_t done = 0;
    while (done < length) {
        const ssize_t got = read(g_urandom_fd, buffer + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(g_urandom_fd);
            g_urandom_fd = -1;
            return -1;
        }
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

constexpr ZV_ENTROPY_SOURCE kRegularSources[] = {
    ZV_EntropyTime, ZV_EntropyGetrandom, ZV_EntropyHardclock, ZV_EntropyUrandom,
    ZV_EntropyIds,  ZV_EntropyProcess,   ZV_EntropyTime,      ZV_EntropyNone,
};

constexpr ZV_ENTROPY_SOURCE kFirstPollSources[] = {ZV_EntropyAddresses, ZV_EntropyNone};

// Sets up the watch for children made without the fork handlers: the wiped-on-fork word, else
// the process id. A pool started again in a child (see fork_child) keeps the page it has.
void watch_forks() {
    if (g_inherited == nullptr) {
        const long page = sysconf(_SC_PAGESIZE);
        void* mapped = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            if (madvise(mapped, static_cast<size_t>(page), MADV_WIPEONFORK) == 0) {
                g_inherited = new (mapped) std::atomic<uint32_t>(0);
            } else {
                munmap(mapped, static_cast<size_t>(page));
            }
        }
    }
    if (g_inherited != nullptr) g_inherited->store(1, std::memory_order_release);
    g_pid.store(getpid(), std::memory_order_release);
}

// The epoch a draw works in. A child that no fork handler reached is noticed here and moves the
// epoch on (two threads that notice it at once move it twice: one more poll, nothing worse).
uint64_t current_epoch() {
    if (g_inherited != nullptr) {
        if (g_inherited->load(std::memory_order_acquire) == 0) {
            g_epoch.fetch_add(1, std::memory_order_acq_rel);
            g_inherited->store(1, std::memory_order_release);
        }
    } else {
        const pid_t now = getpid();
        if (g_pid.load(std::memory_order_acquire) != now) {
            g_epoch.fetch_add(1, std::memory_order_acq_rel);
            g_pid.store(now, std::memory_order_release);
        }
    }
    return g_epoch.load(std::memory_order_acquire);
}

void start_pool() {
    ZV_CRIPTORANDOM_GENERATOR* generator = &g_pool.generator;
    init_lock(&generator->lock);
    if (ZV_SpongePrgInit(&generator->prg, kSpongeWidth, kSpongeCapacity, 0) != 0) {
        fatal("generator set-up failed");
    }
    ZV_SpongePrgSetMode(&generator->prg, ZV_SPONGEPRG_WIPE);
    if (ZV_SpongePrgFeed(&generator->prg, kPersonalisation, sizeof kPersonalisation) != 0) {
        fatal("generator personalisation failed");
    }
    ZV_CriptoRandomPoll(generator, 1);
    for (auto& bucket : g_pool.buckets) {
        init_lock(&bucket.lock);
        bucket.unread = 0;
    }
    watch_forks();
    const uint64_t epoch = g_epoch.load(std::memory_order_acquire);
    generator->epoch = epoch;
    for (auto& bucket : g_pool.buckets) bucket.epoch = epoch;
}

void ensure_started() {
    std::atomic_ref<uint32_t> once(g_pool.once);
    uint32_t expected = kOnceIdle;
    if (once.compare_exchange_strong(expected, kOnceStarting, std::memory_order_acquire)) {
        start_pool();
        once.store(kOnceReady, std::memory_order_release);
        return;
    }
    for (uint32_t waits = 0; once.load(std::memory_order_acquire) != kOnceReady;) {
        zv_backoff(waits);
    }
}

// Draws 48 bytes from the generator into the bucket and expands them into a full buffer. A
// generator of an older epoch than the bucket's polls its regular sources first.
void refill(ZV_CRIPTORANDOM_BUCKET* bucket) {
    ZV_CRIPTORANDOM_GENERATOR* generator = &g_pool.generator;
    {
        ZV_MutexHold hold(&generator->lock);
        if (generator->epoch < bucket->epoch) {
            generator->countdown = 0;
            generator->epoch = bucket->epoch;
        }
        ZV_CriptoRandomPoll(generator, 0);
        if (ZV_SpongePrgFetch(&generator->prg, bucket->buffer, ZV_CRIPTORANDOM_DRAW) != 0) {
            fatal("generator fetch failed");
        }
    }
    ZV_ChaCha20Keystream(bucket->buffer, ZV_CRIPTORANDOM_BUCKET_SIZE);
}

// Hands out count bytes of the bucket starting at offset and clears them there.
void hand_out(ZV_CRIPTORANDOM_BUCKET* bucket, uint32_t offset, uint8_t* out, uint32_t count) {
    std::memcpy(out, bucket->buffer + offset, count);
    ZV_MemZero(bucket->buffer + offset, count);
}

// Fills out from the bucket, refilling it as often as needed. Under the bucket's lock.
void fill(ZV_CRIPTORANDOM_BUCKET* bucket, uint8_t* out, uint32_t length) {
    const uint32_t available = bucket->unread;
    if (length <= available) {
        hand_out(bucket, ZV_CRIPTORANDOM_BUCKET_SIZE - available, out, length);
        bucket->unread -= length;
        return;
    }
    hand_out(bucket, ZV_CRIPTORANDOM_BUCKET_SIZE - available, out, available);
    bucket->unread = 0;
    out += available;
    length -= available;
    for (;;) {
        refill(bucket);
        if (length <= ZV_CRIPTORANDOM_BUCKET_SIZE) {
            hand_out(bucket, 0, out, length);
            bucket->unread = ZV_CRIPTORANDOM_BUCKET_SIZE - length;
            return;
        }
        hand_out(bucket, 0, out, ZV_CRIPTORANDOM_BUCKET_SIZE);
        out += ZV_CRIPTORANDOM_BUCKET_SIZE;
        length -= ZV_CRIPTORANDOM_BUCKET_SIZE;
    }
}

// Takes the first free bucket from the start bucket on, or waits for the start bucket when all
// four are busy.
ZV_CRIPTORANDOM_BUCKET* take_bucket(const void* destination) {
    const uint32_t start = ZV_CriptoRandomStartBucket(destination);
    for (uint32_t i = 0; i < ZV_CRIPTORANDOM_BUCKETS; ++i) {
        ZV_CRIPTORANDOM_BUCKET* bucket = &g_pool.buckets[(start + i) % ZV_CRIPTORANDOM_BUCKETS];
        const int32_t result = ZV_MutexTryLockObj(&bucket->lock);
        if (result == ZV_OK) return bucket;
        if (result != ZV_EBUSY) fatal("lock failed");
    }
    ZV_CRIPTORANDOM_BUCKET* bucket = &g_pool.buckets[start];
    lock(&bucket->lock);
    return bucket;
}

// Before fork(): a pool being started is waited for, and a started one is held whole (every
// bucket, then the generator: the pool's lock order) so that no other thread is halfway through
// a draw when the child's copy is made.
void fork_prepare() {
    std::atomic_ref<uint32_t> once(g_pool.once);
    if (once.load(std::memory_order_acquire) == kOnceIdle) return;
    for (uint32_t waits = 0; once.load(std::memory_order_acquire) != kOnceReady;) {
        zv_backoff(waits);
    }
    for (auto& bucket : g_pool.buckets) lock(&bucket.lock);
    lock(&g_pool.generator.lock);
    t_fork_holds = true;
}

void fork_parent() {
    if (!t_fork_holds) return;
    t_fork_holds = false;
    unlock(&g_pool.generator.lock);
    for (auto& bucket : g_pool.buckets) unlock(&bucket.lock);
}

// In the child, whose only thread is the one that forked: the locks are set up afresh (their
// holder, the parent's thread, is not here), and the epoch moves on. A pool another thread was
// starting when prepare found it idle is started again from the beginning on its next use.
void fork_child() {
    std::atomic_ref<uint32_t> once(g_pool.once);
    if (t_fork_holds) {
        t_fork_holds = false;
        init_lock(&g_pool.generator.lock);
        for (auto& bucket : g_pool.buckets) init_lock(&bucket.lock);
    } else if (once.load(std::memory_order_acquire) != kOnceIdle) {
        once.store(kOnceIdle, std::memory_order_release);
    }
    g_epoch.fetch_add(1, std::memory_order_acq_rel);
    if (g_inherited != nullptr) g_inherited->store(1, std::memory_order_release);
    g_pid.store(getpid(), std::memory_order_release);
}

// Registered when the library is loaded, so that no fork can fall between a first draw and the
// registration (a shared object that is unloaded takes its handlers with it).
[[maybe_unused]] const int g_fork_handlers = [] {
    if (pthread_atfork(fork_prepare, fork_parent, fork_child) != 0) fatal("fork handlers");
    return 0;
}();

}  // namespace

void ZV_CriptoRandom(void* buffer, int32_t length) {
    ensure_started();
    if (buffer == nullptr || length < 0) return;
    const uint64_t epoch = current_epoch();
    ZV_CRIPTORANDOM_BUCKET* bucket = take_bucket(buffer);
    ZV_MutexHold hold(&bucket->lock, ZV_MUTEX_ADOPT);
    if (bucket->epoch < epoch) {
        // Made before a fork: the parent or a sibling may hand out the same bytes.
        ZV_MemZero(bucket->buffer, sizeof bucket->buffer);
        bucket->unread = 0;
        bucket->epoch = epoch;
    }
    fill(bucket, static_cast<uint8_t*>(buffer), static_cast<uint32_t>(length));
}

int ZV_CriptoRandomCallback(void* /*context*/, unsigned char* buffer, size_t length) {
    ensure_started();
    if (buffer == nullptr) return 0;
    constexpr size_t kLargest = 0x7FFFFFFF;
    while (length > 0) {
        const size_t piece = std::min(length, kLargest);
        ZV_CriptoRandom(buffer, static_cast<int32_t>(piece));
        buffer += piece;
        length -= piece;
    }
    return 0;
}

void ZV_CriptoRandomPoll(ZV_CRIPTORANDOM_GENERATOR* pool, int32_t initial) {
    int32_t strength = ZV_ENTROPY_NOTHING;
    if (initial != 0) {
        pool->countdown = 0;
        strength = ZV_CriptoRandomPollSources(pool, kFirstPollSources, std::size(kFirstPollSources));
    }
    if (pool->countdown != 0) {
        --pool->countdown;
        return;
    }
    strength |= ZV_CriptoRandomPollSources(pool, kRegularSources, std::size(kRegularSources));
    if (strength & ZV_ENTROPY_STRONG) {
        pool->countdown = ZV_CRIPTORANDOM_COUNTDOWN_STRONG;
    } else if (strength & ZV_ENTROPY_MEDIUM) {
        pool->countdown = ZV_CRIPTORANDOM_COUNTDOWN_MEDIUM;
    } else if (strength & ZV_ENTROPY_WEAK) {
        pool->countdown = ZV_CRIPTORANDOM_COUNTDOWN_WEAK;
    } else {
        fatal("no entropy source contributed");
    }
}

int32_t ZV_CriptoRandomPollSources(ZV_CRIPTORANDOM_GENERATOR* pool, const ZV_ENTROPY_SOURCE* table,
                                   uint32_t count) {
    int32_t strength = ZV_ENTROPY_NOTHING;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t result = table[i](pool);
        if (result > 0) strength |= result;
    }
    ZV_MemZero(pool->scratch, sizeof pool->scratch);
    return strength;
}

int32_t ZV_CriptoRandomFeed(ZV_CRIPTORANDOM_GENERATOR* pool, const void* bytes, int32_t length) {
    if (length >= 1) ZV_SpongePrgFeed(&pool->prg, bytes, static_cast<uint32_t>(length));
    return length;
}

void ZV_ChaCha20Keystream(uint8_t* buffer, uint32_t length) {
    const uint32_t blocks = (length + kChaChaBlock - 1) / kChaChaBlock;
    uint32_t span = 1;
    while (span < blocks) span <<= 1;
    uint32_t counter;
    ZV_GetLe32(&counter, buffer + 32);
    counter &= span - 1;

    mbedtls_chacha20_context ctx;
    mbedtls_chacha20_init(&ctx);
    mbedtls_chacha20_setkey(&ctx, buffer);
    mbedtls_chacha20_starts(&ctx, buffer + 36, counter);
    // Keystream is the encipherment of zeros; the key material in the buffer goes with it.
    ZV_MemZero(buffer, length);
    mbedtls_chacha20_update(&ctx, length, buffer, buffer);
    mbedtls_chacha20_free(&ctx);
}

int32_t ZV_EntropyTime(ZV_CRIPTORANDOM_GENERATOR* pool) {
    feed_u64(pool, clock_ns(CLOCK_REALTIME) / 100);  // wall clock in 100-ns ticks
    ZV_Sleep(1);
    feed_u64(pool, clock_ns(CLOCK_MONOTONIC));       // high-resolution counter
    ZV_Sleep(1);
    feed_u32(pool, static_cast<uint32_t>(clock_ns(CLOCK_MONOTONIC) / 1000000));  // tick count
    ZV_Sleep(1);
    return ZV_ENTROPY_WEAK;
}

int32_t ZV_EntropyGetrandom(ZV_CRIPTORANDOM_GENERATOR* pool) {
    ZV_ENTROPY_READER reader = g_getrandom_reader ? g_getrandom_reader : system_getrandom;
    const int32_t got = reader(pool->scratch, ZV_CRIPTORANDOM_SCRATCH);
    if (got <= 0) return ZV_ENTROPY_NOTHING;
    ZV_CriptoRandomFeed(pool, pool->scratch, got);
    if (got >= 32) return ZV_ENTROPY_STRONG;
    return got >= 16 ? ZV_ENTROPY_MEDIUM : ZV_ENTROPY_WEAK;
}

int32_t ZV_EntropyHardclock(ZV_CRIPTORANDOM_GENERATOR* pool) {
    unsigned char counter[sizeof(unsigned long)] = {};
    size_t written = 0;
    mbedtls_hardclock_poll(nullptr, counter, sizeof counter, &written);
    uint64_t value = 0;
    std::memcpy(&value, counter, std::min(written, sizeof value));
    feed_u32(pool, static_cast<uint32_t>(value));
    return ZV_ENTROPY_WEAK;
}

int32_t ZV_EntropyUrandom(ZV_CRIPTORANDOM_GENERATOR* pool) {
    ZV_ENTROPY_READER reader = g_urandom_reader ? g_urandom_reader : system_urandom;
    if (reader(pool->scratch, ZV_CRIPTORANDOM_SCRATCH) != static_cast<int32_t>(ZV_CRIPTORANDOM_SCRATCH)) {
        return ZV_ENTROPY_NOTHING;
    }
    ZV_CriptoRandomFeed(pool, pool->scratch, ZV_CRIPTORANDOM_SCRATCH);
    return ZV_ENTROPY_STRONG;
}

int32_t ZV_EntropyIds(ZV_CRIPTORANDOM_GENERATOR* pool) {
    feed_u32(pool, static_cast<uint32_t>(getpid()));
    feed_u32(pool, static_cast<uint32_t>(gettid()));
    return ZV_ENTROPY_WEAK;
}

int32_t ZV_EntropyProcess(ZV_CRIPTORANDOM_GENERATOR* pool) {
    auto feed_usage = [pool](int who) {
        rusage usage{};
        if (getrusage(who, &usage) != 0) return;
        feed_u64(pool, static_cast<uint64_t>(usage.ru_utime.tv_sec) * 1000000u +
                           static_cast<uint64_t>(usage.ru_utime.tv_usec));
        feed_u64(pool, static_cast<uint64_t>(usage.ru_stime.tv_sec) * 1000000u +
                           static_cast<uint64_t>(usage.ru_stime.tv_usec));
        feed_u64(pool, static_cast<uint64_t>(usage.ru_minflt));
        feed_u64(pool, static_cast<uint64_t>(usage.ru_nvcsw + usage.ru_nivcsw));
    };
    feed_usage(RUSAGE_THREAD);
    feed_usage(RUSAGE_SELF);
    struct sysinfo memory {};
    if (sysinfo(&memory) == 0) {
        feed_u64(pool, memory.uptime);
        feed_u64(pool, memory.freeram);
        feed_u64(pool, memory.bufferram);
        feed_u64(pool, memory.freeswap);
    }
    return ZV_ENTROPY_WEAK;
}

int32_t ZV_EntropyNone(ZV_CRIPTORANDOM_GENERATOR* /*pool*/) { return ZV_ENTROPY_NOTHING; }

int32_t ZV_EntropyAddresses(ZV_CRIPTORANDOM_GENERATOR* pool) {
    int on_stack = 0;
    feed_u64(pool, reinterpret_cast<uintptr_t>(&on_stack));
    feed_u64(pool, reinterpret_cast<uintptr_t>(&::getpid));
    feed_u64(pool, reinterpret_cast<uintptr_t>(&ZV_EntropyAddresses));
    return ZV_ENTROPY_WEAK;
}

ZV_CRIPTORANDOM* ZV_CriptoRandomInstance() { return &g_pool; }

uint32_t ZV_CriptoRandomStartBucket(const void* buffer) {
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < sizeof address; ++i) {
        h ^= static_cast<uint8_t>(address >> (8 * i));
        h *= 16777619u;
    }
    return (h ^ (h >> 2)) & (ZV_CRIPTORANDOM_BUCKETS - 1);
}

void ZV_CriptoRandomSetReaders(ZV_ENTROPY_READER getrandom_reader, ZV_ENTROPY_READER urandom_reader) {
    g_getrandom_reader = getrandom_reader;
    g_urandom_reader = urandom_reader;
}
