// Named-entry registry: a process-wide table of named records, each also a lock.
#include "framework/registry.h"

#include <sched.h>

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "services/counted_lock.h"
#include "runtime/condition.h"
#include "runtime/critbit.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/thread.h"

struct ZV_Registry {
    ZV_CRITBIT* tree;              // entries by name; the items are the caller parts
    CountedLock lock;              // guards the registry and every entry header
    ZV_COND* cond;                 // the condition of the threads waiting for room
    uint32_t entry_size;
    uint32_t count;
    uint32_t maximum;              // 0: no limit
    int32_t room_waiters;
    int32_t user_value;
    uint32_t flags;
    ZV_RegistryReleaseFn release;
    // The conditions of removed entries, kept for the next entry that needs one. A release wakes
    // an entry's waiter after it gave the lock up, when the entry may be gone already, so an
    // entry's condition is never destroyed before the registry: a wake-up that reaches it
    // after it passed to another entry is a spurious one, which every waiter allows for.
    ZV_COND** spare_conds;
    uint32_t spare_count;
    uint32_t conds_made;   // spare or in use; spare_conds has room for all of them
    int32_t wakes_pending; // releases between giving the lock up and their wake-up (atomic)
};

namespace {

// The header in front of every caller part.
struct alignas(16) EntryHeader {
    int64_t last_release;   // seconds since the epoch, 0 until the first recorded release
    int32_t holds;
    int32_t remove_pending;
    int32_t waiters;        // threads waiting to hold it
    int32_t waking;         // a waiter was woken and has not looked at the entry again yet
    uint32_t holder;        // thread id while holds > 0
    ZV_Registry* registry;
    ZV_COND* cond;          // the waiters' condition, made by the first thread that waits
};

ZV_RegistryTimeFn time_source = nullptr;
ZV_RegistryWakeHook wake_hook = nullptr;

int64_t now_seconds() {
    return time_source != nullptr ? time_source() : static_cast<int64_t>(std::time(nullptr));
}

EntryHeader* header_of(void* part) {
    return reinterpret_cast<EntryHeader*>(static_cast<char*>(part) - sizeof(EntryHeader));
}

void* part_of(EntryHeader* header) { return reinterpret_cast<char*>(header) + sizeof(EntryHeader); }

const char* name_of(EntryHeader* header) { return static_cast<const char*>(part_of(header)); }

// Takes the entry out of the tree, runs the release callback and frees it (lock held).
void remove_entry(ZV_Registry* r, EntryHeader* e) {
    ZV_StrMapRemove(&r->tree, name_of(e));
    --r->count;
    if (r->release != nullptr) r->release(part_of(e));
    if (r->room_waiters > 0) ZV_CondBroadcast(r->cond);
    if (e->cond != nullptr) r->spare_conds[r->spare_count++] = e->cond;
    ZV_MemFree(e);
}

// Gives the entry a condition to wait on (lock held): a spare one, else a new one, for which
// the spare list makes room first so that the entry's removal can always keep it. 0, ZV_ENOMEM
// or the creation's code.
int32_t provide_cond(ZV_Registry* r, EntryHeader* e) {
    if (r->spare_count > 0) {
        e->cond = r->spare_conds[--r->spare_count];
        return ZV_OK;
    }
    if (r->conds_made >= (ZV_MEM_MAX_SIZE / sizeof(ZV_COND*)) - 1) return ZV_ENOMEM;
    auto* room = static_cast<ZV_COND**>(ZV_MemRealloc(
        r->spare_conds, static_cast<uint32_t>((r->conds_made + 1) * sizeof(ZV_COND*))));
    if (room == nullptr) return ZV_ENOMEM;
    r->spare_conds = room;
    if (const int32_t made = ZV_CondCreate(&e->cond, 0); made != ZV_OK) return made;
    // An entry is usually held for a few system calls: its next holder watches for its turn
    // before it sleeps.
    ZV_CondSetSpin(e->cond, ZV_COND_HANDOFF_SPIN_US);
    ++r->conds_made;
    return ZV_OK;
}

// Claims the wake-up of a free entry for one of its waiters (lock held) and returns the
// condition to signal, else NULL. Every waiter of an entry waits for the same change, so one
// wake-up is enough, and none is claimed while a woken waiter has yet to look: a woken thread
// that finds the entry taken again waits again and is woken by that holder's release.
ZV_COND* claim_wake(EntryHeader* e) {
    if (e->holds == 0 && e->waiters > 0 && e->waking == 0) {
        e->waking = 1;
        return e->cond;
    }
    return nullptr;
}

void signal_if(ZV_COND* cond) {
    if (cond != nullptr) ZV_CondSignal(cond);
}

// Holds the entry for the calling thread, waiting while another thread holds it (lock held).
// 0, or the wait's refusal (ZV_EDEADLK with a nested hold).
int32_t hold_entry(ZV_Registry* r, EntryHeader* e) {
    const uint32_t self = ZV_ThreadGetId(nullptr);
    while (e->holds > 0 && e->holder != self) {
        if (e->cond == nullptr) {
            if (const int32_t made = provide_cond(r, e); made != ZV_OK) return made;
        }
        ++e->waiters;
        const int32_t result = counted_lock_wait(&r->lock, e->cond, -1);
        --e->waiters;
        e->waking = 0;
        if (result != ZV_OK) {
            // Nobody may be left waiting on an entry marked to go, nor on a free entry whose
            // wake-up this thread took.
            if (e->holds == 0 && e->waiters == 0 && e->remove_pending) {
                remove_entry(r, e);
            } else {
                signal_if(claim_wake(e));
            }
            return result;
        }
    }
    if (e->holds++ == 0) e->holder = self;
    return ZV_OK;
}

// Gives one hold back (lock held); record_time as ZV_RegistryRelease does. Returns the
// condition to signal for a waiter that is to have the entry next, else NULL.
ZV_COND* release_entry(ZV_Registry* r, EntryHeader* e, bool record_time) {
    if (--e->holds > 0) return nullptr;
    if (record_time) e->last_release = now_seconds();
    if (e->waiters > 0) return claim_wake(e);
    if (e->remove_pending) remove_entry(r, e);
    return nullptr;
}

bool removable_now(const EntryHeader* e) { return e->holds == 0 && e->waiters == 0; }

// Every entry whose name begins with prefix, in the walk's order (the walk must not change the
// tree, so callers act on the list afterwards).
int32_t collect(ZV_Registry* r, const char* prefix, uint32_t order,
                std::vector<EntryHeader*>* out) {
    try {
        return ZV_StrMapWalkPrefix(
            &r->tree, prefix, order,
            [](void* item, void* user) -> int32_t {
                static_cast<std::vector<EntryHeader*>*>(user)->push_back(header_of(item));
                return ZV_OK;
            },
            out);
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
}

// Makes room in a full registry by its flags (lock held). 0 when the caller may create now,
// ZV_CONTINUE when it waited and must look again, else the refusal.
int32_t make_room(ZV_Registry* r) {
    if (r->flags & ZV_REGISTRY_EMPTY_FULL) {
        // Entries that a thread holds or waits for are never freed under it: they go at their
        // last release, and the new entry is created meanwhile.
        std::vector<EntryHeader*> all;
        const int32_t result = collect(r, nullptr, ZV_CRITBIT_ASCENDING, &all);
        if (result != ZV_OK) return result;
        for (EntryHeader* e : all) {
            if (removable_now(e)) {
                remove_entry(r, e);
            } else {
                e->remove_pending = 1;
            }
        }
        return ZV_OK;
    }
    if (r->flags & ZV_REGISTRY_WAIT_ROOM) {
        ++r->room_waiters;
        const int32_t result = counted_lock_wait(&r->lock, r->cond, -1);
        --r->room_waiters;
        return result == ZV_OK ? ZV_CONTINUE : result;
    }
    return ZV_ENOSPC;
}

// The entry of name held by the caller: created when absent and create is set; with wait unset,
// NULL at once when another thread holds it.
void* get_entry(ZV_Registry** handle, const char* name, bool create, bool wait = true) {
    if (handle == nullptr || *handle == nullptr || name == nullptr) return nullptr;
    ZV_Registry* r = *handle;
    CountedGuard guard(&r->lock);
    if (guard.result() != ZV_OK) return nullptr;
    const size_t length = std::strlen(name);
    for (;;) {
        if (void* part = ZV_StrMapFind(&r->tree, name)) {
            EntryHeader* e = header_of(part);
            if (!wait && e->holds > 0 && e->holder != ZV_ThreadGetId(nullptr)) return nullptr;
            return hold_entry(r, e) == ZV_OK ? part : nullptr;
        }
        if (!create || length + 1 > r->entry_size) return nullptr;
        if (r->maximum == 0 || r->count < r->maximum) break;
        const int32_t room = make_room(r);
        if (room == ZV_OK) break;
        if (room != ZV_CONTINUE) return nullptr;
    }
    auto* e = static_cast<EntryHeader*>(
        ZV_MemMalloc(static_cast<uint32_t>(sizeof(EntryHeader) + r->entry_size)));
    if (e == nullptr) return nullptr;
    std::memcpy(part_of(e), name, length);
    e->registry = r;
    e->cond = nullptr;
    e->waking = 0;
    if (ZV_StrMapInsert(&r->tree, part_of(e)) != ZV_OK) {
        ZV_MemFree(e);
        return nullptr;
    }
    ++r->count;
    e->holds = 1;
    e->holder = ZV_ThreadGetId(nullptr);
    return part_of(e);
}

}  // namespace

int32_t ZV_RegistryCreate(ZV_Registry** handle, uint32_t entry_size,
                          ZV_RegistryReleaseFn release) {
    if (handle == nullptr) return ZV_EINVAL;
    *handle = nullptr;
    if (entry_size == 0 || entry_size > ZV_MEM_MAX_SIZE - sizeof(EntryHeader)) return ZV_EINVAL;
    auto* r = static_cast<ZV_Registry*>(ZV_MemMalloc(sizeof(ZV_Registry)));
    if (r == nullptr) return ZV_ENOMEM;
    int32_t result = counted_lock_create_with(&r->lock, &r->cond);
    if (result == ZV_OK) {
        result = ZV_StrMapInit(&r->tree);
        if (result == ZV_OK) {
            r->entry_size = entry_size;
            r->release = release;
            *handle = r;
            return ZV_OK;
        }
        counted_lock_destroy_with(&r->lock, &r->cond);
    }
    ZV_MemFree(r);
    return result;
}

int32_t ZV_RegistryDestroy(ZV_Registry** handle) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_Registry* r = *handle;
    {
        CountedGuard guard(&r->lock);
        std::vector<EntryHeader*> all;
        if (collect(r, nullptr, ZV_CRITBIT_ASCENDING, &all) == ZV_OK) {
            for (EntryHeader* e : all) remove_entry(r, e);
        }
    }
    // A release that handed its entry over may not have signalled yet.
    while (__atomic_load_n(&r->wakes_pending, __ATOMIC_ACQUIRE) != 0) sched_yield();
    int32_t result = counted_lock_destroy_with(&r->lock, &r->cond);
    for (uint32_t i = 0; i < r->spare_count; ++i) {
        if (const int32_t destroyed = ZV_CondDestroy(&r->spare_conds[i]);
            destroyed != ZV_OK && result == ZV_OK) {
            result = destroyed;
        }
    }
    ZV_MemFree(r->spare_conds);
    const int32_t tree_result = ZV_CritbitDestroy(&r->tree);
    if (result == ZV_OK) result = tree_result;
    ZV_MemFree(r);
    *handle = nullptr;
    return result;
}

int32_t ZV_RegistrySetLimits(ZV_Registry** handle, uint32_t maximum, int32_t user_value,
                             uint32_t flags) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_Registry* r = *handle;
    CountedGuard guard(&r->lock);
    if (guard.result() != ZV_OK) return guard.result();
    r->maximum = maximum;
    r->user_value = user_value;
    r->flags = flags;
    // Threads waiting for room look again under the new maximum.
    if (r->room_waiters > 0) ZV_CondBroadcast(r->cond);
    return ZV_OK;
}

void* ZV_RegistryGetOrCreate(ZV_Registry** handle, const char* name) {
    return get_entry(handle, name, true);
}

void* ZV_RegistryGet(ZV_Registry** handle, const char* name) {
    return get_entry(handle, name, false);
}

void* ZV_RegistryTryGet(ZV_Registry** handle, const char* name) {
    return get_entry(handle, name, false, false);
}

int32_t ZV_RegistryRelease(void* entry) {
    if (entry == nullptr) return ZV_EINVAL;
    EntryHeader* e = header_of(entry);
    ZV_Registry* r = e->registry;
    ZV_COND* wake = nullptr;
    {
        CountedGuard guard(&r->lock);
        if (guard.result() != ZV_OK) return guard.result();
        wake = release_entry(r, e, true);
        if (wake != nullptr) __atomic_add_fetch(&r->wakes_pending, 1, __ATOMIC_RELAXED);
    }
    // The waiter is woken once the lock is free, so that it does not wake only to wait for it.
    // The entry may be gone by now (the waiter may have woken spuriously, taken it and let it
    // go); its condition lives until the registry is destroyed, which waits for this wake-up.
    if (wake != nullptr) {
        if (wake_hook != nullptr) wake_hook();
        ZV_CondSignal(wake);
        __atomic_sub_fetch(&r->wakes_pending, 1, __ATOMIC_RELEASE);
    }
    return ZV_OK;
}

int32_t ZV_RegistryRemove(ZV_Registry** handle, const char* name) {
    if (handle == nullptr || *handle == nullptr || name == nullptr) return ZV_EINVAL;
    ZV_Registry* r = *handle;
    CountedGuard guard(&r->lock);
    if (guard.result() != ZV_OK) return guard.result();
    void* part = ZV_StrMapFind(&r->tree, name);
    if (part == nullptr) return ZV_ENOENT;
    EntryHeader* e = header_of(part);
    if (removable_now(e)) {
        remove_entry(r, e);
    } else {
        e->remove_pending = 1;
    }
    return ZV_OK;
}

int32_t ZV_RegistryExpire(ZV_Registry** handle, int64_t idle_seconds) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_Registry* r = *handle;
    const int64_t now = now_seconds();
    CountedGuard guard(&r->lock);
    if (guard.result() != ZV_OK) return guard.result();
    std::vector<EntryHeader*> all;
    const int32_t result = collect(r, nullptr, ZV_CRITBIT_ASCENDING, &all);
    if (result != ZV_OK) return result;
    for (EntryHeader* e : all) {
        if (removable_now(e) && e->last_release + idle_seconds <= now) remove_entry(r, e);
    }
    return ZV_OK;
}

int32_t ZV_RegistryForEach(ZV_Registry** handle, const char* prefix,
                           ZV_RegistryForEachFn callback, int32_t ascending, void* user) {
    if (handle == nullptr || *handle == nullptr || callback == nullptr) return ZV_EINVAL;
    ZV_Registry* r = *handle;
    CountedGuard guard(&r->lock);
    if (guard.result() != ZV_OK) return guard.result();
    // The callbacks may change the registry, so the walk goes over a list of names taken first
    // and looks each one up again.
    std::vector<std::string> names;
    {
        std::vector<EntryHeader*> entries;
        int32_t result = collect(r, prefix,
                                 ascending ? ZV_CRITBIT_ASCENDING : ZV_CRITBIT_DESCENDING,
                                 &entries);
        if (result != ZV_OK) return result;
        try {
            names.reserve(entries.size());
            for (EntryHeader* e : entries) names.emplace_back(name_of(e));
        } catch (const std::bad_alloc&) {
            return ZV_ENOMEM;
        }
    }
    ZV_Registry* variable = r;
    for (const std::string& name : names) {
        void* part = ZV_StrMapFind(&r->tree, name.c_str());
        if (part == nullptr) continue;
        EntryHeader* e = header_of(part);
        int32_t result = hold_entry(r, e);
        if (result != ZV_OK) return result;
        result = callback(&variable, user, r->user_value, part);
        // The walk keeps the lock, so the waiter is woken at once.
        signal_if(release_entry(r, e, false));
        if (result != ZV_OK) return result;
    }
    return ZV_OK;
}

int32_t ZV_RegistryIsEmpty(ZV_Registry** handle) {
    if (handle == nullptr || *handle == nullptr) return 1;
    ZV_Registry* r = *handle;
    CountedGuard guard(&r->lock);
    if (guard.result() != ZV_OK) return 1;
    return r->count == 0 ? 1 : 0;
}

ZV_RegistryTimeFn ZV_RegistrySetTimeSource(ZV_RegistryTimeFn source) {
    const ZV_RegistryTimeFn previous = time_source;
    time_source = source;
    return previous;
}

ZV_RegistryWakeHook ZV_RegistrySetWakeHook(ZV_RegistryWakeHook hook) {
    const ZV_RegistryWakeHook previous = wake_hook;
    wake_hook = hook;
    return previous;
}
