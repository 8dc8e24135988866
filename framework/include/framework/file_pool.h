// Shared file pool: keeps files open between uses and gives each thread exclusive use of a file
// while it works on it.
//
// A caller opens a file through the pool, works on it with the pool's file operations and gives
// it back with ZV_FilePoolClose. The pool leaves the file open, flushes it 5 s after it was
// given back (one pending flush per file; a failure goes to ZV_FilePoolSetFlushFailed's routine)
// and closes it once nobody has opened it again for the idle time the caller asked for. Another
// thread that opens the same file (same path, same low four bits of the open flags) waits until the
// holder gives it back. Two background threads do the deferred work: the command worker (fed by a
// ring of commands) and the timer worker (fed by a time-keyed store of scheduled closes and
// flushes).
//
// Opens and give-backs stay off the workers in the usual case: each pooled file remembers the
// time of its last open, whether a close is scheduled and whether a flush is pending. An open
// asks for a close only when none is scheduled or when its own idle time ends sooner; a
// give-back asks for a flush only when none is pending. A close that comes due for a file
// opened since is moved to the idle time after that open instead; a flush that comes due
// clears the mark, so the next give-back asks for another.
//
// The pool is one process-wide instance, started once by ZV_FilePoolStart. Pool keys are the
// path as given (case-sensitive); a file that was deleted or replaced since it was pooled is
// opened again instead of reusing the stale descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/file.h"
#include "runtime/path.h"

// A pooled file: the caller holds its address between open and close.
struct ZV_POOLFILE;

// Longest path the pool takes: the entry name holds two hex digits and the path in 259 bytes.
constexpr size_t ZV_FILEPOOL_MAX_PATH = 257;

// Starts the pool once per process (later calls return 0 at once): a registry of at most
// maximum open files (0: 12000; when full, every file nobody holds is closed), the command ring,
// the store of scheduled work and the two workers. 0 or the first failing step's code, every
// step already done undone.
int32_t ZV_FilePoolStart(uint32_t maximum);

// Stops the pool (when started): scheduled closes and flushes are dropped, the commands still in
// the ring are worked off, every pooled file is closed. No thread may hold a pooled file. 0 or
// the first nonzero code of the stop steps.
int32_t ZV_FilePoolStop();

// Opens path through the pool: flags and access_hint as ZV_FileOpen and its attributes'
// access-hint word (the pool opens the plain descriptor, without layer); idle_ms is the time
// after this open at which the file is closed unless opened again; a file that a guarded open
// (ZV_OPEN_GUARDED: the service's data files) creates gets mode KORVO_ARQUIVO_PRIVADO (0640,
// whatever the umask). Waits while another thread
// holds the same file. *entry receives the pooled file, held by the caller until
// ZV_FilePoolClose. 0; ZV_EINVAL when the path is longer than ZV_FILEPOOL_MAX_PATH or an
// argument is NULL; ZV_ENOMEM when no pool entry can be had (also before the start); the
// open's failure (*entry NULL).
int32_t ZV_FilePoolOpen(ZV_POOLFILE** entry, const char* path, uint32_t flags,
                        uint32_t access_hint, int32_t idle_ms);

// ZV_FilePoolOpen, except that a file the pool keeps open is checked against its path (still
// the file the path names: not deleted, renamed or replaced) only when check_ms or more have
// passed since its last check; check_ms 0 or less checks at every open, as ZV_FilePoolOpen.
// Until the next check, a file replaced behind the pool's back is still written through the
// descriptor of the old one; a caller picks a window its files can bear.
int32_t ZV_FilePoolOpenChecked(ZV_POOLFILE** entry, const char* path, uint32_t flags,
                               uint32_t access_hint, int32_t idle_ms, int32_t check_ms);

// Gives the file back to the pool (a flush is scheduled unless one is pending; when the command
// ring is full that request is dropped) and sets *entry to NULL. The result of releasing the
// pool entry; ZV_EINVAL for NULL.
int32_t ZV_FilePoolClose(ZV_POOLFILE** entry);

// Asks for a flush of the file 5 s from now, waiting for room in the command ring; the file
// stays held. The post's result; ZV_EINVAL for NULL.
int32_t ZV_FilePoolFlushLater(ZV_POOLFILE** entry);

// True when entry, the pooled file and its open file are all there.
bool ZV_FilePoolIsValid(ZV_POOLFILE* const* entry);

// The file operations of runtime/file.h on the pooled file, arguments and results unchanged;
// ZV_EINVAL when the pooled file or its open file is missing.
int32_t ZV_FilePoolRead(ZV_POOLFILE** entry, size_t* count, void* buffer, size_t size);
int32_t ZV_FilePoolPRead(ZV_POOLFILE** entry, size_t* count, void* buffer, size_t size,
                         int64_t offset);
int32_t ZV_FilePoolWrite(ZV_POOLFILE** entry, size_t* count, const void* data, size_t size);
int32_t ZV_FilePoolPWrite(ZV_POOLFILE** entry, size_t* count, const void* data, size_t size,
                          int64_t offset);
int32_t ZV_FilePoolSeek(ZV_POOLFILE** entry, int64_t* position, int64_t offset, int32_t whence);
int32_t ZV_FilePoolTell(ZV_POOLFILE** entry, int64_t* position);
int32_t ZV_FilePoolSize(ZV_POOLFILE** entry, int64_t* size);
int32_t ZV_FilePoolSizeLinked(ZV_POOLFILE** entry, int64_t* size, int32_t* linked);
int32_t ZV_FilePoolLock(ZV_POOLFILE** entry, int64_t offset, int64_t length);
// ZV_FileLockWait on the pooled file: waits up to timeout_ms for a region held elsewhere.
int32_t ZV_FilePoolLockWait(ZV_POOLFILE** entry, int64_t offset, int64_t length,
                            int64_t timeout_ms);
int32_t ZV_FilePoolUnlock(ZV_POOLFILE** entry, int64_t offset, int64_t length);
int32_t ZV_FilePoolGets(ZV_POOLFILE** entry, char* buffer, size_t size);
int32_t ZV_FilePoolStat(ZV_POOLFILE** entry, ZV_STAT* record, uint32_t mask);
// The device and inode of the pooled file's open file (ZV_FileIdentity), asked of the system at
// most once per open file, so a caller may key what it keeps per file on them at every use.
// They are those of the file the path named at the pool's last check of it: once a check finds
// the file removed or replaced, the pool opens the path again and they are the new file's.
int32_t ZV_FilePoolIdentity(ZV_POOLFILE** entry, uint64_t* device, uint64_t* inode);
int32_t ZV_FilePoolTruncate(ZV_POOLFILE** entry, int64_t size);

// The service's lock of the pooled file (runtime/filelock.h): the byte of the file's inode in the
// lock file of its folder. The lock file is opened and checked (ZV_FileServiceLockOpen) at the
// first lock after the pool opened the file and kept with it, an open file description of this
// pooled file's own, until the pool closes the file or opens its path again; each lock and
// release is then one lock call. Pooled files of one file (one path opened with other flags)
// and every other holder exclude each other; a file already locked through this pooled file
// stays locked (a lock left for another file it had open goes first). The lock stays held
// until ZV_FilePoolServiceUnlock, also across a give-back (the holder's charge), and goes at
// the latest when the pool closes the file. While another holder has it, waits as
// ZV_FileLockWait does up to timeout_ms. 0; ZV_EINVAL when the pooled file is missing; otherwise
// as ZV_FileServiceLockOpen and ZV_FileServiceLockTake (ZV_EACCES while held elsewhere, with
// *holder, when not NULL, the holding process or 0; ZV_EPERM for a lock file the service
// cannot use).
int32_t ZV_FilePoolServiceLock(ZV_POOLFILE** entry, int64_t timeout_ms, int32_t* holder);

// Lets go of the lock of ZV_FilePoolServiceLock; the lock file stays open with the file. 0 also
// when none is held; ZV_EINVAL for NULL; the release's failure (the lock file is then closed,
// which drops the lock).
int32_t ZV_FilePoolServiceUnlock(ZV_POOLFILE** entry);

// A descriptor (close-on-exec, read only) of the pooled file's file into *descriptor, owned by
// the caller (close it), for a flush of the file once it is given back (so that the flush keeps
// no other holder out). The path is opened again, so the descriptor has an open file
// description of its own: a write error the system reports once per open file description is
// reported to the caller's flush whatever the pool's own flushes took. 0; ZV_EINVAL when the
// pooled file is missing; ZV_ESTALE when the path no longer names the pooled file (device and
// inode differ); the identity query's or open's failure (traced); *descriptor -1 on failure.
int32_t ZV_FilePoolReopenDescriptor(ZV_POOLFILE** entry, int* descriptor);

// Takes from every open file description the pool has of the held pooled file's file the
// write-back errors the system still has to report to it, and drops them: the held file and the
// entries of its path under other open flags that no other thread holds (one held elsewhere is
// passed over, never waited for) are flushed (fsync) and their results discarded. The system
// reports a write-back error once to each description that was open when it happened: an owner
// that has just taken a failed flush of the file into account and checked the file again (the
// journal) calls it so that the pool's own later flush does not report that old failure a
// second time; a write-back error that happens after this call is reported to the pool's next
// flush as before. 0; ZV_EINVAL when the pooled file is missing.
int32_t ZV_FilePoolTakeWriteErrors(ZV_POOLFILE** entry);

// The routine told of each background flush (the one 5 s after a give-back) that failed: the
// pooled file's path, device and inode, the flush's code and a descriptor of the file (a copy
// of the pool's, close-on-exec, owned by the routine, which closes it; -1 when none could be
// made). It runs on the pool's timer thread while the file is held, before the pool can close
// or reopen it, so the failure is recorded against that very file (the descriptor keeps its
// inode from going to another file); it must not open the file through the pool. A failed
// background flush may have taken the only report of a lost write to the pool's open file
// description: an owner that promises durability (the journal) takes it as a failure of its
// own flushes. NULL: nobody is told. Returns the previous routine.
typedef void (*ZV_FilePoolFlushFailed)(const char* path, uint64_t device, uint64_t inode,
                                       int32_t code, int descriptor);
ZV_FilePoolFlushFailed ZV_FilePoolSetFlushFailed(ZV_FilePoolFlushFailed routine);

// Test seam: the millisecond clock of the path checks of ZV_FilePoolOpenChecked (NULL: the
// monotonic clock). Returns the previous one. Not for production code.
typedef int64_t (*ZV_FilePoolClock)();
ZV_FilePoolClock ZV_FilePoolSetCheckClock(ZV_FilePoolClock clock);

// Test seam: the delay of the flush after a give-back (5000 ms by default; a value of 0 or
// less restores it). Returns the previous delay. Not for production code.
int32_t ZV_FilePoolSetFlushDelay(int32_t delay_ms);
