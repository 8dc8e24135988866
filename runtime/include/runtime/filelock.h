// Byte-range locks on an open file.
//
// Locks belong to the open file (the ZV_FILE and its duplicates), not to the process: another
// open of the same file, in this process or another, is refused while a region is held, and
// closing some other descriptor of the file keeps the lock (Linux open-file-description locks).
// No call but ZV_FileLockWait waits: a region held by another lock fails at once with ZV_EACCES.
// A region is a 64-bit offset and a 64-bit length; a negative offset or length is ZV_EINVAL, and a length of
// 0 locks nothing (and succeeds).
#pragma once

#include <cstddef>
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

// ---- The service's own lock on a file that other users may read ------------------------------
//
// A lock on a file itself can be held off by anyone who may open it: a read lock that a
// read-only descriptor allows blocks every write lock on the same byte. The switch's processes
// that write a file of a folder of the service (the journal and mirror-log days, which the
// group reads) therefore exclude each other on the folder's lock file ".trava" instead: a file
// of the service's user with no bits for group or others, which no other user can open, so
// no other user can lock it. A file's lock is byte <inode of the file> (length 1) of that lock
// file: files of one folder lie on one file system, so two live files never share a byte.

// The lock file of the folder of path ("<folder>/.trava"; "./.trava" for a path without
// folder) into buffer. 0; ZV_EINVAL for a NULL argument; ZV_ENAMETOOLONG when it does not fit.
int32_t ZV_FileServiceLockPath(char* buffer, size_t size, const char* path);

// Opens the lock file of the folder of path for the service's locks, checked: an existing one
// is opened without following a link; a missing one is made with mode 0600 in the create call,
// and one that a process of root makes is given to the folder's owner at once (the lock file
// belongs to the owner of the folder it guards, whoever came first), so a later process of the
// service's user can open it. Only a regular file closed to group and others, of this user, of
// root, or (for a process of root) of the folder's owner is kept. 0 with *descriptor the lock
// file's own open file description, owned by the caller (ZV_FileServiceUnlock, or close);
// ZV_EPERM for a lock file the service cannot use: one this user may not open (another user's
// or root's) or one another user could open (traced: a lock another user could hold is never
// used); ZV_ELOOP for a link under its name; ZV_EINVAL; or the open's failure. *descriptor is
// -1 on failure. The descriptor may be kept and used for every later lock: it stays the file
// that was checked.
int32_t ZV_FileServiceLockOpen(int* descriptor, const char* path);
// The same for the lock file ".trava" of the folder open at folder, opened relative to that
// descriptor (its name as it stands, never through a link); the folder's owner is taken from the
// descriptor's status, never looked up by a path. ZV_EINVAL for -1; else as above.
int32_t ZV_FileServiceLockOpenAt(int* descriptor, int folder);

// Takes the service's exclusive lock of the file of inode inode on descriptor (a lock file
// opened by ZV_FileServiceLockOpen): an open-file-description write lock on byte inode of it, so
// it excludes every other holder, other open file descriptions of this process included; the
// same descriptor taking it again keeps it. While another holder has the byte it waits as
// ZV_FileLockWait does, up to timeout_ms (0: one try). 0; ZV_EACCES when another holder still
// has the byte at the end (*holder, when not NULL, then the holding process as
// ZV_FileLockHolder names it, 0 when the system names none); ZV_EINVAL for -1; or the lock
// call's failure.
int32_t ZV_FileServiceLockTake(int descriptor, uint64_t inode, int64_t timeout_ms,
                               int32_t* holder);

// Lets go every lock that descriptor's open file description holds; the descriptor stays open.
// 0; ZV_EINVAL for -1; or the lock call's failure (traced).
int32_t ZV_FileServiceLockRelease(int descriptor);

// ZV_FileServiceLockOpen and ZV_FileServiceLockTake on a lock file opened anew for this one
// lock: 0 with *descriptor the lock file's descriptor that holds the lock, owned by the caller
// until ZV_FileServiceUnlock; otherwise the failure of either, *descriptor -1 (and the lock
// file closed again).
int32_t ZV_FileServiceLock(int* descriptor, const char* path, uint64_t inode,
                           int64_t timeout_ms, int32_t* holder);

// Whether one of the service's processes holds a lock in the lock file of the folder of path
// now (any byte), as /proc/locks tells; for a reader that cannot open the lock file (a member
// of the group) and checks that no writer was at work while it read. 0 with *busy 1 or 0 (0
// when the folder has no lock file); the look-up's failure (traced; *busy 0) when /proc/locks
// or the lock file's status cannot be had.
int32_t ZV_FileServiceLockBusy(const char* path, int32_t* busy);

// Reads up to size bytes at offset of file, the file at path in a folder of the service, into
// buffer (with read, ZV_FilePRead when NULL) so that no record is torn, for a reader that takes
// no lock (a member of the group may not, and its lock could hold the service off). A write in
// progress can leave a record half old, half new for as long as the writer is held up inside
// it. So the bytes are read twice, and taken only when the two reads agree and no writer held
// the lock of the file's folder (ZV_FileServiceLockBusy) before either read began: a write that
// met the first read then either still holds the lock before the second or has ended, and the
// second read differs. Otherwise both are read again after a pause of 2 ms, at most
// ZV_STEADY_READ_ROUNDS times (where the system cannot tell of the lock, two reads that agree
// suffice). Nothing is made or locked. *count gets the bytes both reads have (fewer than size at
// the end of the file, or before a read that failed). 0 when every round's reads went whole; the
// read's failure when one failed (*count then the bytes confirmed before it); ZV_EBUSY when no
// round was confirmed (*count 0).
inline constexpr int32_t ZV_STEADY_READ_ROUNDS = 250;
int32_t ZV_FileReadSteady(ZV_FILE** file, const char* path, void* buffer, size_t size,
                          int64_t offset, size_t* count,
                          int32_t (*read)(ZV_FILE** file, size_t* count, void* buffer,
                                          size_t size, int64_t offset));

// Releases a lock of ZV_FileServiceLock (ZV_FileServiceLockRelease) and closes its descriptor
// (*descriptor becomes -1). The first failure of the two; 0 for -1.
int32_t ZV_FileServiceUnlock(int* descriptor);
