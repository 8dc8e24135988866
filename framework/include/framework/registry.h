// Named-entry registry: a process-wide table of named records of one fixed size, created on
// first use and looked up by name, in which each record is also a lock.
//
// A thread that gets an entry holds it alone (recursively, counted) until it releases it as
// often as it got it; other threads that ask for the same name wait. Released entries stay in
// the table, remembering when they were last released, until they are removed explicitly,
// swept as idle or the table is destroyed; the release callback runs as an entry leaves.
// Callers see only the entry's caller part, whose first bytes are its NUL-terminated name.
// Names compare as bytes (case-sensitive).
//
// One recursive mutex serialises every operation, the for-each callbacks and the release
// callback included. A thread never waits while it holds the registry more than once: code
// that runs inside a for-each or release callback and asks for an entry that another thread
// holds (or for room) gets a null result at once instead of hanging.
#pragma once

#include <cstdint>

struct ZV_Registry;  // opaque

// Called with an entry's caller part as the entry leaves the registry (under its mutex).
typedef void (*ZV_RegistryReleaseFn)(void* entry);

// For-each callback: (address of a variable holding the registry handle, so the callback may
// call the registry functions; the walk's user data; the registry's user value; the entry's
// caller part). A nonzero result stops the walk and becomes its result.
typedef int32_t (*ZV_RegistryForEachFn)(ZV_Registry** registry, void* user, int32_t user_value,
                                        void* entry);

// Flags of ZV_RegistrySetLimits.
enum : uint32_t {
    ZV_REGISTRY_WAIT_ROOM = 0x1,   // a full registry makes the creator wait for room
    ZV_REGISTRY_EMPTY_FULL = 0x2,  // a full registry removes every entry nobody holds
};

// Creates an empty registry of entries of entry_size bytes (name included); release (may be
// NULL) runs for each entry that leaves. 0; ZV_EINVAL for a NULL handle or entry size 0;
// ZV_ENOMEM; the mutex, condition or tree creation's code. *handle is NULL after a failure.
int32_t ZV_RegistryCreate(ZV_Registry** handle, uint32_t entry_size,
                          ZV_RegistryReleaseFn release);

// Removes every entry (release callback for each), frees the registry and sets *handle to
// NULL. No other thread may use it meanwhile. The first nonzero code of the condition, mutex
// and tree destruction, else 0; ZV_EINVAL for a NULL handle.
int32_t ZV_RegistryDestroy(ZV_Registry** handle);

// Sets the most entries allowed (0: no limit), the value handed to every for-each callback and
// the ZV_REGISTRY_* flags. 0; ZV_EINVAL for a NULL handle; a lock failure.
int32_t ZV_RegistrySetLimits(ZV_Registry** handle, uint32_t maximum, int32_t user_value,
                             uint32_t flags);

// The caller part of the entry of name, held by the caller; created (zero-filled, beginning
// with the name) when absent. Waits while another thread holds the entry. When the registry is
// full: with ZV_REGISTRY_EMPTY_FULL every entry that nobody holds or waits for is removed and
// held ones are marked to go at their last release (the new entry is created even when they
// still fill the registry); else with ZV_REGISTRY_WAIT_ROOM the caller waits until an entry
// leaves; else NULL. NULL also when the name does not fit (length + 1 > entry size), on a
// memory or tree failure, for a NULL handle or name, or when a wait would be made with a
// nested hold of the registry.
void* ZV_RegistryGetOrCreate(ZV_Registry** handle, const char* name);

// The caller part of the entry of name, held by the caller (waiting as above); NULL when
// absent.
void* ZV_RegistryGet(ZV_Registry** handle, const char* name);

// The caller part of the entry of name, held by the caller, when no other thread holds it; NULL
// at once when it is absent or another thread holds it (no wait).
void* ZV_RegistryTryGet(ZV_Registry** handle, const char* name);

// Gives one hold of an entry back; the last one records the time of release, hands the entry
// to a waiting thread or, when it is marked for removal and nobody waits, removes it.
// 0; ZV_EINVAL for NULL.
int32_t ZV_RegistryRelease(void* entry);

// Removes the entry of name now, or, while it is held or waited for, marks it to go at its
// last release. 0; ZV_ENOENT when absent; ZV_EINVAL for a NULL handle or name.
int32_t ZV_RegistryRemove(ZV_Registry** handle, const char* name);

// Removes every entry that nobody holds or waits for and whose last release lies idle_seconds
// or more in the past. 0; ZV_EINVAL for a NULL handle.
int32_t ZV_RegistryExpire(ZV_Registry** handle, int64_t idle_seconds);

// Calls callback for each entry whose name begins with prefix (NULL: all), in ascending name
// order (ascending nonzero) or descending, holding the entry (waiting for it when another thread
// holds it) during the call; the release afterwards does not record a time. Entries removed
// by an earlier callback of the walk are passed over. 0, or the first nonzero callback result;
// ZV_EINVAL for a NULL handle or callback; ZV_ENOMEM; ZV_EDEADLK when a walk made inside another
// callback meets an entry that another thread holds.
int32_t ZV_RegistryForEach(ZV_Registry** handle, const char* prefix,
                           ZV_RegistryForEachFn callback, int32_t ascending, void* user);

// 1 when the registry holds no entry or cannot be locked (also for a NULL handle), else 0.
int32_t ZV_RegistryIsEmpty(ZV_Registry** handle);

// Test seam: the clock of release times and expiry sweeps, in seconds since the epoch (NULL:
// the system clock). Returns the previous source. Not for production code.
typedef int64_t (*ZV_RegistryTimeFn)();
ZV_RegistryTimeFn ZV_RegistrySetTimeSource(ZV_RegistryTimeFn source);

// Test seam: called by a releasing thread after it gave the registry up and before it wakes the
// waiter that is to hold the entry next (NULL: nothing). Returns the previous hook. Not for
// production code.
typedef void (*ZV_RegistryWakeHook)();
ZV_RegistryWakeHook ZV_RegistrySetWakeHook(ZV_RegistryWakeHook hook);
