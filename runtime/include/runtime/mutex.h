// Mutexes of the runtime.
//
// One record, five kinds behind one interface: a statically initialised mutex that sets itself
// up as a recursive mutex on its first lock (ZV_MUTEX_INITIALIZER), a spinning light lock, a
// recursive mutex (the default), an error-checking mutex that refuses a second lock by its
// owner, and a robust mutex that reports when its holder ended while holding it.
//
// Every operation exists in a record form (*Obj, the caller owns the storage) and a handle form
// (the runtime allocates the record). Failures of platform calls are traced (context
// "zvpr/process", level 30) and returned as result codes of runtime/errors.h.
#pragma once

#include <pthread.h>

#include <cstdint>

// Kinds, in ZV_MUTEX::kind.
enum : int32_t {
    ZV_MUTEX_LAZY = 160,        // static mutex not set up yet, or a free light lock
    ZV_MUTEX_RECURSIVE = 161,   // recursive: the owner may lock again and unlocks as often
    ZV_MUTEX_ERRORCHECK = 162,  // a second lock by the owner gives ZV_EDEADLK
    ZV_MUTEX_ROBUST = 163,      // recursive; a lock inherited from an ended holder: ZV_ABANDONED
    ZV_MUTEX_TRANSIENT = 164,   // being set up, or a light lock that is held
};

// Creation flags of ZV_MutexInit (other bits are ignored).
enum : uint32_t {
    ZV_MUTEX_FLAG_ROBUST = 0x04,      // kind 163
    ZV_MUTEX_FLAG_LIGHT = 0x08,       // light lock: spins on the kind word, not recursive
    ZV_MUTEX_FLAG_ERRORCHECK = 0x10,  // kind 162; with 0x04 or 0x08: ZV_ENOSYS
};

struct ZV_MUTEX {
    pthread_mutex_t cs;  // the platform mutex (recursive; robust as well for kind 163)
    int32_t kind;        // read and changed only atomically
    uint8_t flags;       // creation flags
    uint8_t light;       // 1 for a light lock
    uint8_t locked;      // 1 while an error-checking mutex is held
};

// A mutex with static storage: set up as a recursive mutex on its first lock or try-lock.
#define ZV_MUTEX_INITIALIZER {PTHREAD_MUTEX_INITIALIZER, ZV_MUTEX_LAZY, 0, 0, 0}

// Sets up *mutex by flags (see the flag list). 0; ZV_ENOSYS for 0x10 with 0x04 or 0x08; the
// platform's failure to create a robust mutex, traced and mapped; ZV_EINVAL for NULL.
int32_t ZV_MutexInit(ZV_MUTEX* mutex, uint32_t flags);
// Allocates a mutex and sets it up; *handle receives it, or NULL on failure (ZV_ENOMEM when the
// record cannot be had, else as ZV_MutexInit).
int32_t ZV_MutexCreate(ZV_MUTEX** handle, uint32_t flags);

// Releases the platform mutex. 0; ZV_EINVAL for a transient or unknown kind; a platform
// failure (such as a mutex still held) traced and mapped.
int32_t ZV_MutexDestroyObj(ZV_MUTEX* mutex);
// As ZV_MutexDestroyObj, then frees the record and sets *handle to NULL (on success only).
int32_t ZV_MutexDestroy(ZV_MUTEX** handle);

// Locks, waiting without limit. 0; ZV_EDEADLK (error-checking mutex already held by the caller,
// which keeps holding it once); ZV_ABANDONED (robust mutex whose holder ended: the caller now
// holds it and it is usable again); ZV_EINVAL for any other kind.
int32_t ZV_MutexLockObj(ZV_MUTEX* mutex);
int32_t ZV_MutexLock(ZV_MUTEX* handle);

// Locks without waiting: as lock, plus ZV_EBUSY when another thread holds it (or it is being
// set up, or it is a held light lock).
int32_t ZV_MutexTryLockObj(ZV_MUTEX* mutex);
int32_t ZV_MutexTryLock(ZV_MUTEX* handle);

// Unlocks. 0; ZV_EINVAL when a static mutex or a light lock is not locked (it stays usable) or
// the kind is unknown; a platform refusal (not the owner) traced and mapped.
int32_t ZV_MutexUnlockObj(ZV_MUTEX* mutex);
int32_t ZV_MutexUnlock(ZV_MUTEX* handle);

// Holds a mutex for the life of the object, for locks that cannot fail unless memory is
// corrupt: a set-up recursive mutex, a static mutex (ZV_MUTEX_INITIALIZER) or a plain platform
// mutex. A lock or unlock that fails anyway aborts the process after a line on stderr naming the
// call, as the runtime's other must-succeed platform calls do. Every result but ZV_OK is such a
// failure, ZV_EDEADLK and ZV_ABANDONED included: a caller that expects those locks with
// ZV_MutexLockObj itself.
//
// The adopt form (ZV_MUTEX_ADOPT) locks nothing: it takes over one hold the caller already has,
// from a successful ZV_MutexTryLock(Obj), or from a ZV_MutexLock(Obj) whose result the caller
// returns on failure, and gives that hold up once at its end (a NULL mutex aborts). Unlock gives
// the hold up before the end of the scope, for a routine that must release the caller's lock
// partway; the end then gives up nothing, and a second Unlock aborts.
struct ZV_MutexAdoptTag {
    explicit ZV_MutexAdoptTag() = default;
};
inline constexpr ZV_MutexAdoptTag ZV_MUTEX_ADOPT{};

class ZV_MutexHold {
public:
    explicit ZV_MutexHold(ZV_MUTEX* mutex);
    explicit ZV_MutexHold(pthread_mutex_t* mutex);
    ZV_MutexHold(ZV_MUTEX* mutex, ZV_MutexAdoptTag);
    ~ZV_MutexHold();
    ZV_MutexHold(const ZV_MutexHold&) = delete;
    ZV_MutexHold& operator=(const ZV_MutexHold&) = delete;

    // Gives the hold up now; once only.
    void Unlock();

private:
    ZV_MUTEX* mutex_ = nullptr;            // the runtime mutex held, or
    pthread_mutex_t* platform_ = nullptr;  // the platform mutex held
    bool held_ = true;                     // false once Unlock gave the hold up
};

// The reverse of ZV_MutexHold: gives up a runtime mutex that the caller holds once for the life
// of the object, and takes it back at its end, for a pause or a slow call made without the lock.
// A failing unlock or lock aborts the process as ZV_MutexHold does.
class ZV_MutexRelease {
public:
    explicit ZV_MutexRelease(ZV_MUTEX* mutex);
    ~ZV_MutexRelease();
    ZV_MutexRelease(const ZV_MutexRelease&) = delete;
    ZV_MutexRelease& operator=(const ZV_MutexRelease&) = delete;

private:
    ZV_MUTEX* mutex_;
};
