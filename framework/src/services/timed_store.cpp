// Time-keyed store: messages ordered by the local time at which each becomes due.
#include "framework/timed_store.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "services/counted_lock.h"
#include "runtime/clock.h"
#include "runtime/condition.h"
#include "runtime/critbit.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/thread.h"

// Every field below is read and written only under lock; only ZV_TimedStoreDestroy touches the
// store without it.
struct ZV_TimedStore {
    CountedLock lock;
    ZV_COND* cond;             // getters wait here; every put and the close wake them
    ZV_CRITBIT* tree;          // messages by key, so in due order
    // Set to 1 by ZV_TimedStoreClose. From then on Put fails with ZV_EINTR, and Get hands out the
    // remaining messages whatever their due time, then returns ZV_EINTR once the tree is empty.
    int32_t closed;
    // Raised and lowered around each wait in ZV_TimedStoreGet, so Put broadcasts only when some
    // getter is actually waiting.
    int32_t waiting_getters;
    // Added as nanoseconds to each new key and reset after the 1 ms pause in make_key, so it stays
    // below 1000.
    int32_t keys_since_pause;
};

namespace {

// Fourteen date-time digits (YYYYMMDDhhmmss) plus nine nanosecond digits. The tree compares
// exactly these bytes, so text order equals time order.
constexpr uint32_t kKeyLength = 23;
constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMs = 1000000;
// A message due within 5 ms counts as due now, so a getter does not wait a few milliseconds only
// to wake and take it.
constexpr int64_t kDueAllowanceMs = 5;
constexpr int32_t kKeysPerPause = 1000;
// On a key clash the insert is retried up to 50 times, 5 ms apart, so about 250 ms pass before Put
// gives up with ZV_EEXIST.
constexpr int32_t kPutAttempts = 50;
constexpr int32_t kClashSleepMs = 5;
constexpr int32_t kDrainPollMs = 50;
// The largest wait that still fits the int32_t taken by counted_lock_wait.
constexpr int64_t kMaxWaitMs = 2147483647;
// Delays are cut to 100 years, which keeps the arithmetic in 64 bits and the year in 4 digits.
constexpr int64_t kMaxDelayMs = 100LL * 365 * 86400 * 1000;

// An instant of the wall clock.
struct Instant {
    int64_t seconds;
    int64_t nanoseconds;  // 0 to 10^9 - 1
};

// The header in front of every message's data; the name follows the data.
struct alignas(16) Message {
    // The 23 digit characters plus a NUL, so the key can also serve as the name of a message put
    // without one.
    char key[kKeyLength + 1];
    const char* name;      // the name behind the data, or the key
    // Lets ZV_TimedStoreUnlock find the lock from the data pointer alone.
    ZV_TimedStore* store;
    Instant due;           // the instant the key was made from
    // Zero marks a message without data. Get and Take free such a message and return NULL, and
    // Lock skips it.
    uint32_t length;
};

// Valid only on pointers from data_of: each allocation is the header, then the data, then the
// name. With alignas(16), sizeof(Message) is a multiple of 16, so the data keeps the allocation's
// 16-byte alignment.
Message* message_of(void* data) {
    return reinterpret_cast<Message*>(static_cast<char*>(data) - sizeof(Message));
}

void* data_of(Message* m) { return reinterpret_cast<char*>(m) + sizeof(Message); }

// The tree reads each item's key through this callback: always the 23 key bytes, never the NUL.
void key_of(ZV_CRITBIT_KEY* out, const void* item, void*) {
    out->key = static_cast<const Message*>(item)->key;
    out->length = kKeyLength;
}

// The real-time clock is used because keys spell out wall time. A change of the system clock
// shifts due messages relative to now.
Instant wall_now() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
}

// Milliseconds from a to b (negative when b is earlier).
int64_t ms_between(const Instant& a, const Instant& b) {
    // The nanosecond difference is truncated to whole milliseconds. Example: a = {10 s, 900000000
    // ns} and b = {12 s, 100000000 ns} give 2000 + (-800) = 1200 ms.
    return (b.seconds - a.seconds) * 1000 + (b.nanoseconds - a.nanoseconds) / kNsPerMs;
}

// The key text of an instant in local time.
void format_key(char* key, const Instant& due) {
    struct tm broken;
    // If the breakdown fails, the zeroed fields format as year 1900, month 01, day 00, so such a
    // key sorts before every real one.
    if (ZV_TimeBreakDown(&broken, due.seconds, ZV_TIME_LOCAL) == nullptr) {
        std::memset(&broken, 0, sizeof(broken));
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d%09d", broken.tm_year + 1900,
                  broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min,
                  broken.tm_sec, static_cast<int>(due.nanoseconds));
    // Only the first 23 characters are kept. kMaxDelayMs keeps the year at four digits and
    // nanoseconds stay below 10^9, so the digits never shift.
    std::memcpy(key, text, kKeyLength);
    key[kKeyLength] = '\0';
}

// Makes the key of a message due delay_ms from now (lock held). The count of keys made since
// the last pause goes into the nanoseconds (carried into the seconds), so keys of one instant
// stay distinct and in order; after 1000 keys the store pauses 1 ms.
void make_key(ZV_TimedStore* s, Message* m, int64_t delay_ms) {
    // Each offset stays below 1000 ns, and after the 1 ms sleep the clock has moved past every
    // offset already handed out. Later keys therefore still sort after earlier ones.
    if (s->keys_since_pause >= kKeysPerPause) {
        ZV_Sleep(1);
        s->keys_since_pause = 0;
    }
    const Instant now = wall_now();
    // A negative delay means due now.
    delay_ms = std::clamp<int64_t>(delay_ms, 0, kMaxDelayMs);
    // Example: delay 2500 ms, now {100 s, 999999500 ns}, counter 7. total_ns = 500000000 +
    // 999999500 + 7 = 1499999507, so due = {103 s, 499999507 ns}.
    const int64_t total_ns =
        (delay_ms % 1000) * kNsPerMs + now.nanoseconds + s->keys_since_pause;
    m->due.seconds = now.seconds + delay_ms / 1000 + total_ns / kNsPerSecond;
    m->due.nanoseconds = total_ns % kNsPerSecond;
    // Also counts keys whose insert clashed, so a retried key differs from the one that clashed.
    ++s->keys_since_pause;
    format_key(m->key, m->due);
}

void free_message(Message* m) { ZV_MemFree(m); }

bool name_matches(const Message* m, const char* name, int32_t mode) {
    // A NULL name matches every message. A message put without a name is compared by its key.
    if (name == nullptr) return true;
    if (mode == ZV_TIMEDSTORE_EXACT) return std::strcmp(m->name, name) == 0;
    // Modes other than exact go to ZV_StrMatch with the pattern first; bit 0 of mode chooses its
    // last argument.
    return ZV_StrMatch(name, m->name, (mode & 1) ? 0 : 1) != 0;
}

// Carries the criteria and the result through the walk's untyped user pointer, since the callback
// captures nothing.
struct Search {
    const char* name;
    int32_t mode;
    bool with_data_only;
    Message* found;
};

// The oldest message matching the search, or NULL (lock held).
Message* find_first(ZV_TimedStore* s, const char* name, int32_t mode, bool with_data_only) {
    Search search{name, mode, with_data_only, nullptr};
    // An empty prefix walks the whole tree in ascending key order, so the first match is the one
    // due earliest.
    ZV_CritbitWalkPrefix(
        &s->tree, nullptr, 0, ZV_CRITBIT_ASCENDING,
        [](void* item, void* user, void*) -> int32_t {
            auto* search = static_cast<Search*>(user);
            auto* m = static_cast<Message*>(item);
            if (search->with_data_only && m->length == 0) return ZV_OK;
            if (!name_matches(m, search->name, search->mode)) return ZV_OK;
            search->found = m;
            // ZV_FINISHED stops the walk at the first match.
            return ZV_FINISHED;
        },
        &search);
    return search.found;
}

// The earliest-due message of any name, with or without data.
Message* oldest(ZV_TimedStore* s) { return find_first(s, nullptr, 0, false); }

void unlink_message(ZV_TimedStore* s, Message* m) {
    // Only removes the message from the tree; the caller still owns its memory and must free it or
    // hand it out.
    ZV_CritbitRemove(&s->tree, m->key, kKeyLength, nullptr);
}

// Hands a taken message to the caller: its data address, or NULL for a message without data,
// which is freed.
void* hand_out(Message* m) {
    // A message without data is freed here, so the caller gets ZV_OK or a match with nothing to
    // free.
    if (m->length == 0) {
        free_message(m);
        return nullptr;
    }
    return data_of(m);
}

// Copies a message's data into buffer (cut, rest zeroed) and frees it; NULL copies nothing.
void copy_out(void* data, void* buffer, uint32_t size) {
    // Without a buffer the message is still freed, so nothing leaks.
    if (buffer == nullptr || size == 0) {
        if (data != nullptr) free_message(message_of(data));
        return;
    }
    std::memset(buffer, 0, size);
    if (data == nullptr) return;
    Message* m = message_of(data);
    // Example: size 8 and length 5 copy 5 bytes and leave 3 zeros; length 12 copies only 8.
    std::memcpy(buffer, data, std::min(size, m->length));
    free_message(m);
}

int32_t to_wait_ms(int64_t ms) { return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, kMaxWaitMs)); }

}  // namespace

int32_t ZV_TimedStoreCreate(ZV_TimedStore** handle) {
    if (handle == nullptr) return ZV_EINVAL;
    *handle = nullptr;
    // The store and its lock and condition are built in order, and each failure undoes only what
    // was already made before it returns that step's error.
    auto* s = static_cast<ZV_TimedStore*>(ZV_MemMalloc(sizeof(ZV_TimedStore)));
    if (s == nullptr) return ZV_ENOMEM;
    int32_t result = counted_lock_create_with(&s->lock, &s->cond);
    if (result == ZV_OK) {
        result = ZV_CritbitInit(&s->tree, key_of, nullptr);
        if (result == ZV_OK) {
            *handle = s;
            return ZV_OK;
        }
        counted_lock_destroy_with(&s->lock, &s->cond);
    }
    ZV_MemFree(s);
    return result;
}

int32_t ZV_TimedStorePut(ZV_TimedStore** handle, const char* name, const void* data,
                         uint32_t length, int64_t delay_ms) {
    if (handle == nullptr || *handle == nullptr || (data == nullptr && length != 0)) {
        return ZV_EINVAL;
    }
    ZV_TimedStore* s = *handle;
    // An empty name counts as none, and the key then serves as the name.
    const size_t name_length = (name != nullptr && name[0] != '\0') ? std::strlen(name) : 0;
    // Summed in 64 bits and checked against ZV_MEM_MAX_SIZE before the cast to 32 bits, so a huge
    // length cannot wrap to a small allocation.
    const uint64_t size = sizeof(Message) + uint64_t(length) + name_length + 1;
    if (size > ZV_MEM_MAX_SIZE) return ZV_ENOMEM;
    CountedGuard guard(&s->lock);
    if (guard.result() != ZV_OK) return guard.result();
    // A closed store refuses new messages.
    if (s->closed) return ZV_EINTR;
    auto* m = static_cast<Message*>(ZV_MemMalloc(static_cast<uint32_t>(size)));
    if (m == nullptr) return ZV_ENOMEM;
    for (int32_t attempt = 0; attempt < kPutAttempts; ++attempt) {
        make_key(s, m, delay_ms);
        const int32_t inserted = ZV_CritbitInsert(&s->tree, m);
        // The key is already in the tree. After the sleep, make_key builds a newer one from the
        // clock.
        if (inserted == ZV_EEXIST) {
            ZV_Sleep(kClashSleepMs);
            continue;
        }
        // Any other insert failure also ends in ZV_EEXIST below.
        if (inserted != ZV_OK) break;
        // Data and name are filled only after the insert succeeds, and under the lock, so no other
        // call sees the message half-built.
        char* stored = static_cast<char*>(data_of(m));
        if (length != 0) std::memcpy(stored, data, length);
        if (name_length != 0) {
            std::memcpy(stored + length, name, name_length);
            m->name = stored + length;
        } else {
            m->name = m->key;
        }
        m->store = s;
        m->length = length;
        // Every getter looks again: each one waits for its own limit, so a single wake-up could
        // go to a getter that is about to leave.
        return s->waiting_getters > 0 ? ZV_CondBroadcast(s->cond) : ZV_OK;
    }
    free_message(m);
    return ZV_EEXIST;
}

int32_t ZV_TimedStoreGet(ZV_TimedStore** handle, void** data, int64_t limit_ms) {
    if (handle == nullptr || *handle == nullptr || data == nullptr) return ZV_EINVAL;
    *data = nullptr;
    ZV_TimedStore* s = *handle;
    // A negative limit waits with no deadline. The deadline uses ZV_ClockNowMs, while due times
    // use the wall clock.
    const bool limited = limit_ms >= 0;
    const int64_t deadline_ms = limited ? ZV_ClockNowMs() + std::min(limit_ms, kMaxDelayMs) : 0;
    CountedGuard guard(&s->lock);
    if (guard.result() != ZV_OK) return guard.result();
    for (;;) {
        // Always the earliest-due message, whatever its name: a getter takes nothing ahead of its
        // turn.
        Message* m = oldest(s);
        int64_t wait_ms = -1;
        if (m != nullptr) {
            const int64_t until_due = ms_between(wall_now(), m->due);
            if (s->closed || until_due <= kDueAllowanceMs) {
                unlink_message(s, m);
                *data = hand_out(m);
                return ZV_OK;
            }
            // Sleeps until the head is due. A Put of an earlier message broadcasts, and the loop
            // reads the head again.
            wait_ms = until_due;
        } else if (s->closed) {
            return ZV_EINTR;
        }
        if (limited) {
            const int64_t left = deadline_ms - ZV_ClockNowMs();
            if (left <= 0) return ZV_ETIMEDOUT;
            // Example: head due in 3000 ms with 1200 ms left, so it waits 1200 ms. The next pass
            // finds no time left and returns ZV_ETIMEDOUT.
            wait_ms = wait_ms < 0 ? left : std::min(wait_ms, left);
        }
        ++s->waiting_getters;
        const int32_t waited =
            counted_lock_wait(&s->lock, s->cond, wait_ms < 0 ? -1 : to_wait_ms(wait_ms));
        --s->waiting_getters;
        // A wake-up or a timeout just loops to look again; any other wait error is returned.
        if (waited != ZV_OK && waited != ZV_ETIMEDOUT) return waited;
    }
}

int32_t ZV_TimedStoreGetCopy(ZV_TimedStore** handle, void* buffer, uint32_t size,
                             int64_t limit_ms) {
    void* data = nullptr;
    const int32_t result = ZV_TimedStoreGet(handle, &data, limit_ms);
    // On failure the buffer is still zeroed. On success the heap copy is freed, so the caller owns
    // nothing.
    copy_out(result == ZV_OK ? data : nullptr, buffer, size);
    return result;
}

// For pointers returned by Get or Take; frees the header together with the data.
int32_t ZV_TimedStoreItemFree(void* data) {
    if (data == nullptr) return ZV_EINVAL;
    free_message(message_of(data));
    return ZV_OK;
}

int32_t ZV_TimedStoreHas(ZV_TimedStore** handle, const char* name, int32_t mode) {
    // Returns 0 both when nothing matches and on any error. A NULL name here gives 0, not
    // match-all.
    if (handle == nullptr || *handle == nullptr || name == nullptr) return 0;
    ZV_TimedStore* s = *handle;
    CountedGuard guard(&s->lock);
    if (guard.result() != ZV_OK) return 0;
    return find_first(s, name, mode, false) != nullptr ? 1 : 0;
}

int32_t ZV_TimedStoreRemove(ZV_TimedStore** handle, const char* name, int32_t mode) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_TimedStore* s = *handle;
    CountedGuard guard(&s->lock);
    if (guard.result() != ZV_OK) return guard.result();
    // The matches are listed first: the tree must not change during a walk.
    struct Matches {
        const char* name;
        int32_t mode;
        std::vector<Message*> found;
    } matches{name, mode, {}};
    // If the list cannot grow, ZV_ENOMEM is returned before anything is removed. A NULL name
    // removes every message.
    try {
        const int32_t walked = ZV_CritbitWalkPrefix(
            &s->tree, nullptr, 0, ZV_CRITBIT_ASCENDING,
            [](void* item, void* user, void*) -> int32_t {
                auto* matches = static_cast<Matches*>(user);
                auto* m = static_cast<Message*>(item);
                if (name_matches(m, matches->name, matches->mode)) matches->found.push_back(m);
                return ZV_OK;
            },
            &matches);
        if (walked != ZV_OK) return walked;
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
    for (Message* m : matches.found) {
        unlink_message(s, m);
        free_message(m);
    }
    return ZV_OK;
}

void* ZV_TimedStoreTake(ZV_TimedStore** handle, const char* name, int32_t mode) {
    if (handle == nullptr || *handle == nullptr) return nullptr;
    ZV_TimedStore* s = *handle;
    CountedGuard guard(&s->lock);
    if (guard.result() != ZV_OK) return nullptr;
    // The earliest-due match, taken at once whatever its due time. NULL means no match, or a match
    // without data, which is freed.
    Message* m = find_first(s, name, mode, false);
    if (m == nullptr) return nullptr;
    unlink_message(s, m);
    return hand_out(m);
}

int32_t ZV_TimedStoreTakeCopy(ZV_TimedStore** handle, const char* name, void* buffer,
                              uint32_t size, int32_t mode) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_TimedStore* s = *handle;
    Message* m = nullptr;
    {
        CountedGuard guard(&s->lock);
        if (guard.result() != ZV_OK) return guard.result();
        m = find_first(s, name, mode, false);
        if (m != nullptr) unlink_message(s, m);
    }
    // The copy runs after the lock is released. The message is already out of the tree, so it
    // belongs to this caller. A match without data still gives ZV_OK with a zeroed buffer.
    copy_out(m != nullptr ? hand_out(m) : nullptr, buffer, size);
    return m != nullptr ? ZV_OK : ZV_ENOENT;
}

void* ZV_TimedStoreLock(ZV_TimedStore** handle, const char* name, int32_t mode) {
    if (handle == nullptr || *handle == nullptr) return nullptr;
    ZV_TimedStore* s = *handle;
    // On success the lock stays held until ZV_TimedStoreUnlock is called with the returned
    // pointer. The data cannot be taken or freed meanwhile. Only messages with data are found.
    if (counted_lock_take(&s->lock) != ZV_OK) return nullptr;
    Message* m = find_first(s, name, mode, true);
    if (m == nullptr) {
        counted_lock_give(&s->lock);
        return nullptr;
    }
    return data_of(m);
}

int32_t ZV_TimedStoreUnlock(void* data) {
    if (data == nullptr) return ZV_EINVAL;
    // One call for each successful ZV_TimedStoreLock.
    counted_lock_give(&message_of(data)->store->lock);
    return ZV_OK;
}

int32_t ZV_TimedStoreClose(ZV_TimedStore** handle, int32_t drain) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_TimedStore* s = *handle;
    for (;;) {
        {
            CountedGuard guard(&s->lock);
            if (guard.result() != ZV_OK) return guard.result();
            // With drain set, closing waits until the tree is empty. The lock is let go between
            // polls so getters can empty it.
            if (!drain || ZV_CritbitIsEmpty(&s->tree)) {
                s->closed = 1;
                return ZV_CondBroadcast(s->cond);
            }
            // The guard adds one level, so a depth above 1 means the lock was already held beneath
            // it. The sleep would not release that hold, and the tree could never drain.
            if (s->lock.depth > 1) return ZV_EDEADLK;
        }
        ZV_Sleep(kDrainPollMs);
    }
}

int32_t ZV_TimedStoreDestroy(ZV_TimedStore** handle) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_TimedStore* s = *handle;
    // Takes no lock, so no other call may run on the store meanwhile. Every message is freed
    // before the tree, the lock and the store itself.
    while (Message* m = oldest(s)) {
        unlink_message(s, m);
        free_message(m);
    }
    ZV_CritbitDestroy(&s->tree);
    counted_lock_destroy_with(&s->lock, &s->cond);
    ZV_MemFree(s);
    *handle = nullptr;
    return ZV_OK;
}

int64_t ZV_MsUntilTime(const char* text, const char* format, int32_t next_day) {
    if (text == nullptr || format == nullptr) return 0;
    const Instant now = wall_now();
    struct tm broken;
    // Today's local date and time fill the fields first, so any field the format does not parse
    // keeps today's value.
    if (ZV_TimeBreakDown(&broken, now.seconds, ZV_TIME_LOCAL) == nullptr) return 0;
    if (ZV_TimeParse(text, format, &broken) == nullptr) return 0;
    // -1 lets mktime decide whether summer time applies.
    broken.tm_isdst = -1;
    const time_t when = mktime(&broken);
    if (when <= 0) return 0;
    int64_t result = ms_between(now, Instant{static_cast<int64_t>(when), 0});
    // Example: at 23:00 the text "22:00" gives -3600000 ms, and next_day turns it into 82800000
    // ms. Failures return 0.
    if (result <= 0 && next_day) result += 86400000;
    return result;
}
