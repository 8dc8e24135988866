// Shared file pool: open files kept between uses, each used by one thread at a time.
#include "framework/file_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "framework/korvo_path.h"
#include "framework/once_guard.h"
#include "framework/registry.h"
#include "framework/ring_queue.h"
#include "framework/timed_store.h"
#include "runtime/atomic.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/filelock.h"
#include "runtime/fileutil.h"
#include "runtime/filesys.h"
#include "runtime/thread.h"

// The caller part of a registry entry; callers hold its address as their pooled file. The
// schedule fields are read and written only by the thread that holds the entry, so the opens
// and give-backs of the usual case touch neither the command ring nor the store.
struct ZV_POOLFILE {
    char name[ZV_FILEPOOL_MAX_PATH + 3];  // "%02x%s" of (open flags AND 0xF) and the path
    ZV_FILE* file;                        // the open file, or NULL
    int32_t idle_ms;                      // close this long after the last open
    int32_t close_pending;                // a close is scheduled (or on its way to the store)
    int32_t flush_pending;                // a flush is scheduled (or on its way to the store)
    int64_t last_open_ms;                 // monotonic time of the last open
    int64_t close_at_ms;                  // monotonic time at which the scheduled close is due
    int64_t checked_ms;                   // path-check clock at the last check of the path
    // The service's lock of the file (ZV_FilePoolServiceLock), held by the holder of the entry.
    int32_t lock_open;                    // lock_file is open: the folder's lock file, checked
    int lock_file;                        // its descriptor, an open file description of its own
    int32_t locked;                       // the lock of locked_inode is held through lock_file
    uint64_t locked_inode;
};

namespace {

constexpr uint32_t kDefaultMaximum = 12000;
constexpr uint32_t kRingCapacity = 100000;
constexpr int32_t kDefaultFlushDelayMs = 5000;
// The store hands out a message due within 5 ms; a close that is less than that early is done.
constexpr int64_t kDueSlackMs = 5;

// Commands: 0 and 1 pass through the ring, 2 and 3 are scheduled in the store.
enum : int32_t {
    kOpened = 0,
    kGivenBack = 1,
    kCloseDue = 2,
    kFlushDue = 3,
};

struct Command {
    ZV_POOLFILE entry;  // a copy of the entry as it was when the command was made
    int32_t code;
};

struct Pool {
    volatile ZV_OnceState once;
    ZV_Registry* registry;
    ZV_RingQueue* ring;
    ZV_TimedStore* store;
    ZV_THREAD* command_worker;
    ZV_THREAD* timer_worker;
    volatile int32_t flush_delay_ms;
    ZV_FilePoolClock check_clock;         // NULL: now_ms
    ZV_FilePoolFlushFailed flush_failed;  // told of each failed background flush (NULL: none)
};

Pool pool = {ZV_ONCE_STOPPED,      nullptr, nullptr, nullptr, nullptr, nullptr,
             kDefaultFlushDelayMs, nullptr, nullptr};

// The path-check clock: the test clock when one is set, else now (the monotonic clock's reading
// the caller already has).
int64_t check_now_ms(int64_t now) {
    const ZV_FilePoolClock clock = __atomic_load_n(&pool.check_clock, __ATOMIC_ACQUIRE);
    return clock != nullptr ? clock() : now;
}

// The hex digits of the open flags in an entry name.
constexpr char kFlagDigits[] = "0123456789abcdef";

// The entry name: two hex digits of (flags AND 0xF), then the path. false when it does not fit.
bool entry_name(char (&name)[sizeof(ZV_POOLFILE::name)], uint32_t flags, const char* path) {
    const size_t length = std::strlen(path);
    if (length + 3 > sizeof(name)) return false;
    name[0] = '0';
    name[1] = kFlagDigits[flags & 0xF];
    std::memcpy(name + 2, path, length + 1);
    return true;
}

// Closes the lock file kept with the entry's file (its lock, if any, goes with it).
void close_lock_file(ZV_POOLFILE* entry) {
    if (entry->lock_open != 0) close(entry->lock_file);
    entry->lock_open = 0;
    entry->locked = 0;
}

// The release callback of the registry: the file closes as its entry leaves, and its lock file.
void close_entry_file(void* part) {
    auto* entry = static_cast<ZV_POOLFILE*>(part);
    if (entry->file != nullptr) ZV_FileClose(&entry->file);
    close_lock_file(entry);
}

// The store name of a scheduled command: its code and the entry name, so that every entry
// (path and access bits) has a close and a flush of its own.
void schedule_name(char (&out)[sizeof(ZV_POOLFILE::name) + 16], int32_t code,
                   const ZV_POOLFILE& entry) {
    std::snprintf(out, sizeof(out), "%d-%s", code, entry.name);
}

int32_t post(ZV_POOLFILE* entry, int32_t code, int32_t timeout_ms) {
    Command command;
    std::memset(&command, 0, sizeof(command));
    command.entry = *entry;
    command.code = code;
    return ZV_RingQueuePut(&pool.ring, &command, timeout_ms);
}

int32_t schedule(const Command& command, int32_t code, int64_t delay_ms) {
    Command scheduled = command;
    scheduled.code = code;
    char name[sizeof(ZV_POOLFILE::name) + 16];
    schedule_name(name, code, command.entry);
    return ZV_TimedStorePut(&pool.store, name, &scheduled, sizeof(scheduled), delay_ms);
}

// Schedules the close of command's entry after delay_ms, replacing a close already scheduled
// under its name. When that fails the entry is removed at once (the file closes when nobody
// holds it), so that no entry is left believing a close is on its way.
void schedule_close(const Command& command, int64_t delay_ms) {
    char name[sizeof(ZV_POOLFILE::name) + 16];
    schedule_name(name, kCloseDue, command.entry);
    ZV_TimedStoreRemove(&pool.store, name, ZV_TIMEDSTORE_EXACT);
    if (schedule(command, kCloseDue, delay_ms) != ZV_OK) {
        ZV_RegistryRemove(&pool.registry, command.entry.name);
    }
}

// Takes the requests of the callers: an open whose close is not yet scheduled (or comes due
// earlier than the scheduled one) and a give-back without a pending flush.
int32_t command_worker(void*) {
    Command command;
    for (;;) {
        const int32_t result = ZV_RingQueueGet(&pool.ring, &command, -1);
        if (result == ZV_EINTR) return ZV_OK;
        if (result != ZV_OK) continue;
        if (command.code == kOpened) {
            schedule_close(command, command.entry.idle_ms);
        } else if (command.code == kGivenBack) {
            char name[sizeof(ZV_POOLFILE::name) + 16];
            schedule_name(name, kFlushDue, command.entry);
            if (!ZV_TimedStoreHas(&pool.store, name, ZV_TIMEDSTORE_EXACT)) {
                schedule(command, kFlushDue, ZV_AtomicLoad(&pool.flush_delay_ms));
            }
        }
    }
}

// A close came due: the file closes when it was not opened since the close was scheduled;
// an open made meanwhile moves the close to idle time after that open.
void close_due(const Command& command) {
    char name[sizeof(ZV_POOLFILE::name) + 16];
    schedule_name(name, kCloseDue, command.entry);
    // Another close scheduled under the name takes over.
    if (ZV_TimedStoreHas(&pool.store, name, ZV_TIMEDSTORE_EXACT)) return;
    auto* entry = static_cast<ZV_POOLFILE*>(ZV_RegistryGet(&pool.registry, command.entry.name));
    if (entry == nullptr) return;  // gone already
    const int64_t remaining = entry->last_open_ms + entry->idle_ms - ZV_ClockNowMs();
    if (remaining > kDueSlackMs) {
        entry->close_at_ms = entry->last_open_ms + entry->idle_ms;
        Command later = command;
        later.entry = *entry;
        schedule_close(later, remaining);
    } else {
        entry->close_pending = 0;
        ZV_RegistryRemove(&pool.registry, entry->name);  // goes at the release just below
    }
    ZV_RegistryRelease(entry);
}

// The background flush of a given-back file: its failure goes to the flush-failure routine,
// since the system reports a lost write once and its owner must not take a later flush's
// success for its records. The entry is held, so the routine hears of it (with a copy of the
// descriptor) before the pool closes or reopens the file.
void flush_due(ZV_POOLFILE* entry) {
    if (entry->file == nullptr) return;
    const int32_t result = ZV_FileFlush(&entry->file);
    if (result == ZV_OK) return;
    const ZV_FilePoolFlushFailed told = __atomic_load_n(&pool.flush_failed, __ATOMIC_ACQUIRE);
    uint64_t device = 0;
    uint64_t inode = 0;
    if (told == nullptr || ZV_FileIdentity(&entry->file, &device, &inode) != ZV_OK) return;
    told(entry->name + 2, device, inode, result, fcntl(entry->file->handle, F_DUPFD_CLOEXEC, 0));
}

int32_t timer_worker(void*) {
    Command command;
    for (;;) {
        const int32_t result =
            ZV_TimedStoreGetCopy(&pool.store, &command, sizeof(command), -1);
        if (result == ZV_EINTR) return ZV_OK;
        if (result != ZV_OK) continue;
        if (command.code == kCloseDue) {
            close_due(command);
        } else if (command.code == kFlushDue) {
            auto* entry =
                static_cast<ZV_POOLFILE*>(ZV_RegistryGet(&pool.registry, command.entry.name));
            if (entry == nullptr) continue;
            entry->flush_pending = 0;  // a give-back from now on asks for another flush
            flush_due(entry);
            ZV_RegistryRelease(entry);
        }
    }
}

int32_t start_pool(void* argument) {
    const uint32_t maximum = *static_cast<const uint32_t*>(argument);
    int32_t result = ZV_RegistryCreate(&pool.registry, sizeof(ZV_POOLFILE), close_entry_file);
    if (result != ZV_OK) return result;
    result = ZV_RingQueueCreate(&pool.ring, sizeof(Command), kRingCapacity, 0);
    if (result == ZV_OK) {
        result = ZV_TimedStoreCreate(&pool.store);
        if (result == ZV_OK) {
            ZV_RegistrySetLimits(&pool.registry, maximum != 0 ? maximum : kDefaultMaximum, 0,
                                 ZV_REGISTRY_EMPTY_FULL);
            result = ZV_ThreadInit(&pool.command_worker, command_worker, nullptr, nullptr);
            if (result == ZV_OK) {
                result = ZV_ThreadInit(&pool.timer_worker, timer_worker, nullptr, nullptr);
                if (result == ZV_OK) return ZV_OK;
                ZV_RingQueueClose(&pool.ring, 1);
                ZV_ThreadJoin(&pool.command_worker, nullptr);
            }
            ZV_TimedStoreDestroy(&pool.store);
        }
        ZV_RingQueueFree(&pool.ring);
    }
    ZV_RegistryDestroy(&pool.registry);
    return result;
}

int32_t stop_pool(void*) {
    int32_t result = ZV_OK;
    auto keep_first = [&result](int32_t code) {
        if (result == ZV_OK) result = code;
    };
    keep_first(ZV_TimedStoreClose(&pool.store, 0));
    keep_first(ZV_ThreadJoin(&pool.timer_worker, nullptr));
    keep_first(ZV_RingQueueClose(&pool.ring, 1));
    keep_first(ZV_ThreadJoin(&pool.command_worker, nullptr));
    keep_first(ZV_RegistryDestroy(&pool.registry));
    keep_first(ZV_TimedStoreDestroy(&pool.store));
    keep_first(ZV_RingQueueFree(&pool.ring));
    return result;
}

// The open file of a pooled file, or NULL.
ZV_FILE** file_of(ZV_POOLFILE** entry) {
    if (entry == nullptr || *entry == nullptr || (*entry)->file == nullptr) return nullptr;
    return &(*entry)->file;
}

// Forwards a file operation to the pooled file's open file.
template <typename Operation, typename... Arguments>
int32_t forward(ZV_POOLFILE** entry, Operation operation, Arguments... arguments) {
    ZV_FILE** file = file_of(entry);
    return file != nullptr ? operation(file, arguments...) : ZV_EINVAL;
}

// Runs open, an open of a descriptor for a pooled file; out of descriptors before the pool is
// full (the process's limit is lower than the pool's maximum), the files nobody holds are
// closed, as a full pool does, and the open is tried once more. The open's result.
template <typename Open>
int32_t open_making_room(Open open) {
    int32_t result = open();
    if (result == ZV_EMFILE || result == ZV_ENFILE) {
        ZV_RegistryExpire(&pool.registry, 0);
        result = open();
    }
    return result;
}

}  // namespace

int32_t ZV_FilePoolStart(uint32_t maximum) { return ZV_OnceStart(&pool.once, start_pool, &maximum); }

int32_t ZV_FilePoolStop() { return ZV_OnceStop(&pool.once, stop_pool, nullptr); }

int32_t ZV_FilePoolOpen(ZV_POOLFILE** entry, const char* path, uint32_t flags,
                        uint32_t access_hint, int32_t idle_ms) {
    return ZV_FilePoolOpenChecked(entry, path, flags, access_hint, idle_ms, 0);
}

int32_t ZV_FilePoolOpenChecked(ZV_POOLFILE** entry, const char* path, uint32_t flags,
                               uint32_t access_hint, int32_t idle_ms, int32_t check_ms) {
    if (entry == nullptr || path == nullptr) return ZV_EINVAL;
    *entry = nullptr;
    char name[sizeof(ZV_POOLFILE::name)];
    if (!entry_name(name, flags, path)) return ZV_EINVAL;

    auto* pooled = static_cast<ZV_POOLFILE*>(ZV_RegistryGetOrCreate(&pool.registry, name));
    if (pooled == nullptr) return ZV_ENOMEM;
    const int64_t now = ZV_ClockNowMs();
    pooled->idle_ms = idle_ms;
    pooled->last_open_ms = now;
    // A descriptor is reused only while the path still names the file it has open: a file
    // deleted or replaced behind the pool's back is opened again. The check looks the path up,
    // so a caller may ask for it at most every check_ms.
    if (pooled->file != nullptr) {
        const int64_t checked = check_now_ms(now);
        if (check_ms <= 0 || checked - pooled->checked_ms >= check_ms) {
            if (!ZV_FileIsAtPath(&pooled->file, path)) {
                ZV_FileClose(&pooled->file);
                close_lock_file(pooled);   // opened and checked again with the new file
            }
            pooled->checked_ms = checked;
        }
    }
    if (pooled->file == nullptr) {
        pooled->checked_ms = check_now_ms(now);
        ZV_FILE_ATTR* attributes = nullptr;
        int32_t result = ZV_FileAttrCreate(&attributes);
        if (result == ZV_OK) {
            ZV_FileAttrSetMode(attributes, ZV_FILE_LAYER_NONE);
            ZV_FileAttrSetShare(attributes, access_hint);
            // A guarded open is one of the service's data files (journal, mirror log): a file
            // it creates is read by the group and written by the service alone.
            if ((flags & ZV_OPEN_GUARDED) != 0)
                ZV_FileAttrSetPermissions(attributes, KORVO_ARQUIVO_PRIVADO);
            result = open_making_room(
                [&] { return ZV_FileOpen(&pooled->file, path, flags, attributes); });
            ZV_FileAttrDestroy(&attributes);
        }
        if (result != ZV_OK) {
            ZV_RegistryRemove(&pool.registry, name);
            ZV_RegistryRelease(pooled);
            return result;
        }
    }
    *entry = pooled;
    // A close already scheduled for the same time or later is moved on when it comes due;
    // only an entry without one, or one that must now close sooner, asks for a schedule.
    const int64_t close_at = now + idle_ms;
    if (pooled->close_pending == 0 || close_at < pooled->close_at_ms) {
        pooled->close_pending = 1;
        pooled->close_at_ms = close_at;
        post(pooled, kOpened, -1);
    }
    return ZV_OK;
}

int32_t ZV_FilePoolClose(ZV_POOLFILE** entry) {
    if (entry == nullptr || *entry == nullptr) return ZV_EINVAL;
    // One pending flush per file: the flush that is due clears the mark.
    if ((*entry)->flush_pending == 0 && post(*entry, kGivenBack, 0) == ZV_OK) {
        (*entry)->flush_pending = 1;
    }
    const int32_t result = ZV_RegistryRelease(*entry);
    *entry = nullptr;
    return result;
}

int32_t ZV_FilePoolFlushLater(ZV_POOLFILE** entry) {
    if (entry == nullptr || *entry == nullptr) return ZV_EINVAL;
    const int32_t result = post(*entry, kGivenBack, -1);
    if (result == ZV_OK) (*entry)->flush_pending = 1;
    return result;
}

bool ZV_FilePoolIsValid(ZV_POOLFILE* const* entry) {
    return entry != nullptr && *entry != nullptr && ZV_FileIsValid(&(*entry)->file) != 0;
}

int32_t ZV_FilePoolRead(ZV_POOLFILE** entry, size_t* count, void* buffer, size_t size) {
    return forward(entry, ZV_FileRead, count, buffer, size);
}

int32_t ZV_FilePoolPRead(ZV_POOLFILE** entry, size_t* count, void* buffer, size_t size,
                         int64_t offset) {
    return forward(entry, ZV_FilePRead, count, buffer, size, offset);
}

int32_t ZV_FilePoolWrite(ZV_POOLFILE** entry, size_t* count, const void* data, size_t size) {
    return forward(entry, ZV_FileWrite, count, data, size);
}

int32_t ZV_FilePoolPWrite(ZV_POOLFILE** entry, size_t* count, const void* data, size_t size,
                          int64_t offset) {
    return forward(entry, ZV_FilePWrite, count, data, size, offset);
}

int32_t ZV_FilePoolSeek(ZV_POOLFILE** entry, int64_t* position, int64_t offset,
                        int32_t whence) {
    return forward(entry, ZV_FileSeek, position, offset, whence);
}

int32_t ZV_FilePoolTell(ZV_POOLFILE** entry, int64_t* position) {
    return forward(entry, ZV_FileTell, position);
}

int32_t ZV_FilePoolSize(ZV_POOLFILE** entry, int64_t* size) {
    return forward(entry, ZV_FileSize, size);
}

int32_t ZV_FilePoolSizeLinked(ZV_POOLFILE** entry, int64_t* size, int32_t* linked) {
    return forward(entry, ZV_FileSizeLinked, size, linked);
}

int32_t ZV_FilePoolLock(ZV_POOLFILE** entry, int64_t offset, int64_t length) {
    return forward(entry, ZV_FileLock, offset, length);
}

int32_t ZV_FilePoolLockWait(ZV_POOLFILE** entry, int64_t offset, int64_t length,
                            int64_t timeout_ms) {
    ZV_FILE** file = file_of(entry);
    return file != nullptr ? ZV_FileLockWait(*file, offset, length, timeout_ms) : ZV_EINVAL;
}

int32_t ZV_FilePoolUnlock(ZV_POOLFILE** entry, int64_t offset, int64_t length) {
    return forward(entry, ZV_FileUnlock, offset, length);
}

int32_t ZV_FilePoolGets(ZV_POOLFILE** entry, char* buffer, size_t size) {
    return forward(entry, ZV_FileGets, buffer, size);
}

int32_t ZV_FilePoolStat(ZV_POOLFILE** entry, ZV_STAT* record, uint32_t mask) {
    return forward(entry, ZV_FileStat, record, mask);
}

int32_t ZV_FilePoolIdentity(ZV_POOLFILE** entry, uint64_t* device, uint64_t* inode) {
    return forward(entry, ZV_FileIdentity, device, inode);
}

int32_t ZV_FilePoolTruncate(ZV_POOLFILE** entry, int64_t size) {
    return forward(entry, ZV_FileTruncate, size);
}

int32_t ZV_FilePoolReopenDescriptor(ZV_POOLFILE** entry, int* descriptor) {
    *descriptor = -1;
    ZV_FILE** file = file_of(entry);
    if (file == nullptr) return ZV_EINVAL;
    uint64_t device = 0;
    uint64_t inode = 0;
    const int32_t result = ZV_FileIdentity(file, &device, &inode);
    if (result != ZV_OK) return result;
    return ZV_FileOpenSame((*entry)->name + 2, device, inode, descriptor);
}

int32_t ZV_FilePoolServiceLock(ZV_POOLFILE** entry, int64_t timeout_ms, int32_t* holder) {
    if (holder != nullptr) *holder = 0;
    ZV_FILE** file = file_of(entry);
    if (file == nullptr) return ZV_EINVAL;
    ZV_POOLFILE* pooled = *entry;
    uint64_t device = 0;
    uint64_t inode = 0;
    int32_t result = ZV_FileIdentity(file, &device, &inode);
    if (result != ZV_OK) return result;
    if (pooled->locked != 0) {
        // Held already through this entry: a second lock of one holder. A lock left for
        // another file the entry had open goes first.
        if (pooled->locked_inode == inode) return ZV_OK;
        ZV_FilePoolServiceUnlock(entry);
    }
    if (pooled->lock_open == 0) {
        result = open_making_room(
            [&] { return ZV_FileServiceLockOpen(&pooled->lock_file, pooled->name + 2); });
        if (result != ZV_OK) return result;
        pooled->lock_open = 1;
    }
    result = ZV_FileServiceLockTake(pooled->lock_file, inode, timeout_ms, holder);
    if (result != ZV_OK) return result;
    pooled->locked = 1;
    pooled->locked_inode = inode;
    return ZV_OK;
}

int32_t ZV_FilePoolServiceUnlock(ZV_POOLFILE** entry) {
    if (entry == nullptr || *entry == nullptr) return ZV_EINVAL;
    ZV_POOLFILE* pooled = *entry;
    if (pooled->locked == 0) return ZV_OK;
    pooled->locked = 0;
    const int32_t result = ZV_FileServiceLockRelease(pooled->lock_file);
    // A lock that could not be let go is dropped with its open file description.
    if (result != ZV_OK) close_lock_file(pooled);
    return result;
}

int32_t ZV_FilePoolTakeWriteErrors(ZV_POOLFILE** entry) {
    ZV_FILE** file = file_of(entry);
    if (file == nullptr) return ZV_EINVAL;
    uint64_t device = 0;
    uint64_t inode = 0;
    const bool known = ZV_FileIdentity(file, &device, &inode) == ZV_OK;
    // The system-call entry itself: an error taken here belongs to a failure its owner already
    // knows, so it is neither traced nor reported.
    const ZV_FILE_SYSCALLS* system = ZV_FileSyscalls();
    system->fsync((*file)->handle);
    if (!known) return ZV_OK;
    // The entries of the same path under the other open flags (the low four bits name them).
    char name[sizeof(ZV_POOLFILE::name)];
    std::memcpy(name, (*entry)->name, sizeof(name));
    for (const char flags : std::string_view(kFlagDigits, 16)) {
        if (flags == (*entry)->name[1]) continue;
        name[1] = flags;
        auto* other = static_cast<ZV_POOLFILE*>(ZV_RegistryTryGet(&pool.registry, name));
        if (other == nullptr) continue;
        uint64_t other_device = 0;
        uint64_t other_inode = 0;
        if (other->file != nullptr &&
            ZV_FileIdentity(&other->file, &other_device, &other_inode) == ZV_OK &&
            other_device == device && other_inode == inode)
            system->fsync(other->file->handle);
        ZV_RegistryRelease(other);
    }
    return ZV_OK;
}

ZV_FilePoolFlushFailed ZV_FilePoolSetFlushFailed(ZV_FilePoolFlushFailed routine) {
    return __atomic_exchange_n(&pool.flush_failed, routine, __ATOMIC_ACQ_REL);
}

ZV_FilePoolClock ZV_FilePoolSetCheckClock(ZV_FilePoolClock clock) {
    return __atomic_exchange_n(&pool.check_clock, clock, __ATOMIC_ACQ_REL);
}

int32_t ZV_FilePoolSetFlushDelay(int32_t delay_ms) {
    return ZV_AtomicExchange(&pool.flush_delay_ms, delay_ms > 0 ? delay_ms : kDefaultFlushDelayMs);
}
