// Byte-range locks on an open file.
//
// Locks belong to the open file (the ZV_FILE and its duplicates), not to the process: another
// open of the same file, in this process or another, is refused while a region is held, and
// closing some other descriptor of the file keeps the lock (Linux open-file-description locks).
// No call but ZV_FileLockWait waits: a region held by another lock fails at once with ZV_EACCES.
// A region is a 64-bit offset and a 64-bit length; a negative offset or length is ZV_EINVAL, and a length of
// 0 locks nothing (and succeeds).
#pragma once

#include <cstdint>

#include "runtime/file.h"

// Flags of ZV_FileLockRange.
enum : uint32_t {
    ZV_LOCK_SHARED = 1,   // shared with other shared locks; otherwise exclusive
};

// Locks a region, shared (ZV_LOCK_SHARED) or exclusive. Without shared byte-range locks on the
// system a shared request is taken exclusive. 0, ZV_EACCES when held elsewhere, ZV_EINVAL, or
// another failure of the lock call.
int32_t ZV_FileLockRange(ZV_FILE* file, int64_t offset, int64_t length, uint32_t flags);
int32_t ZV_FileLockEx(ZV_FILE** file, int64_t offset, int64_t length, uint32_t flags);

// Exclusive locks.
int32_t ZV_FileLockObj(ZV_FILE* file, int64_t offset, int64_t length);
int32_t ZV_FileLock(ZV_FILE** file, int64_t offset, int64_t length);

// An exclusive lock that waits up to timeout_ms for a region held elsewhere: tried once without
// waiting, then (timeout_ms above 0) with a blocking F_OFD_SETLKW, so the waiter takes the
// region as soon as it is released. The wait is bounded by a timer of the calling thread that
// signals it (SIGRTMIN + 5, unblocked for the thread during the wait; its handler, installed
// on first use unless the program handles that signal, does nothing). 0; ZV_EACCES when the
// region is still held at the deadline (or no timer could be had); ZV_EINVAL; or another
// failure of the lock call.
int32_t ZV_FileLockWait(ZV_FILE* file, int64_t offset, int64_t length, int64_t timeout_ms);

// Releases the region.
int32_t ZV_FileUnlockObj(ZV_FILE* file, int64_t offset, int64_t length);
int32_t ZV_FileUnlock(ZV_FILE** file, int64_t offset, int64_t length);

// Who keeps an exclusive lock of the region from the open file description of descriptor: 0
// with *pid the holding process (0 when the system does not tell: an open-file-description lock
// names none, and /proc/locks is searched for a lock on the file over the region that does);
// ZV_ENOENT when nothing holds it now; ZV_EINVAL; or the failure of the lock call.
int32_t ZV_FileLockHolder(int descriptor, int64_t offset, int64_t length, int32_t* pid);
