// Private to the path and file components: failure tracing, the case-blind name resolver and
// the status record filler they share.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "runtime/failure.h"
#include "runtime/filesys.h"
#include "runtime/path.h"

// Context name of every trace record of the path and file layers.
inline constexpr const char* kZvFileContext = "zvpr/file";

// Traces a failed system call (level 30, context "zvpr/file") with its error number and
// returns the matching code (ZV_ERROR_GENERIC when the number has none).
#define ZV_FILE_FAIL(function, error) zv_failure(kZvFileContext, function, error, __FILE__, __LINE__)

// The same for a C library stream function (a C-library record).
#define ZV_FILE_LIBC_FAIL(function, error) \
    zv_failure_libc(kZvFileContext, function, error, __FILE__, __LINE__)

// The path to hand to the system: every '\' as '/', and each component that does not exist by
// that exact name replaced by the name of an entry of its directory that matches it
// case-insensitively. From the first component that has no match on, the rest stays as given,
// so the result also names a file still to be created. A trailing separator is kept. *missing
// (when given) is set when the path's folder exists and holds no entry of its last name in any
// case: nothing is there now. Where a name is not found as given, its folder is read, or its
// listing kept from an earlier read is used while the folder's status shows no change since.
std::string zv_path_resolve(const char* path, bool* missing = nullptr);

// The folder reads the look-ups above made so far (for tests).
uint64_t zv_path_listing_reads();

// The folder that holds path (its last name ends at a slash or a backslash), resolved as above:
// "." for a bare name, "/" for a name at the top.
std::string zv_path_folder_of(const char* path);

// Status of a path (resolved first), of an open descriptor, or of a name in a directory (with
// AT_FDCWD: a path already resolved, taken as it is). 0 or the error number.
int zv_statx_path(const char* path, struct statx* out);
int zv_statx_fd(int fd, struct statx* out);
int zv_statx_at(int directory_fd, const char* name, struct statx* out);
// The status of the entry name of the folder open at directory_fd itself, a link not followed.
int zv_statx_entry(int directory_fd, const char* name, struct statx* out);

// The entry of the folder open at folder that name (one component) stands for, found as the
// resolver above finds a name: *found is name when an entry has it exactly, else the name of an
// entry that matches it case-insensitively (the folder's listing read from the descriptor).
// 0; ENOENT when there is none (*found then name as given); else the error number.
int zv_name_at(int folder, const std::string& name, std::string* found);

// The same, the exact name looked at beneath the folder (zv_statx_beneath): a mount point under
// it answers EXDEV, and nothing on it is looked at. A name found in another case is only named.
int zv_name_beneath(int folder, const std::string& name, std::string* found);

// The status of the entry name of the folder open at folder, found as ZV_OpenBeneath finds it:
// no link followed (a link is described), no mount crossed (EXDEV, nothing on the mount asked).
// Where the system refuses openat2 (ZV_ENOSYS), the entry as zv_statx_nomount looks at it.
// 0 or the error number.
int zv_statx_beneath(int folder, const char* name, struct statx* out);

// Where the system refuses openat2, the look that stands in for it: the status of the entry name
// (one component; "" for folder itself) of the folder open at folder, no link followed, and
// nothing asked of any file system (AT_STATX_DONT_SYNC, no attribute requested), so that a
// FUSE server that never answers is not waited on. EXDEV for the root of a mount (nothing of it
// described), else 0 or the error number.
int zv_statx_nomount(int folder, const char* name, struct statx* out);

// ZV_OpenBeneath as a descriptor (or -1 with errno: ENOENT, EEXIST, ELOOP, EXDEV as answers),
// and, where the system refuses openat2, the same found without it: each component looked at
// with zv_statx_nomount before anything is opened (a link ELOOP, a mount point EXDEV), then
// taken O_PATH | O_NOFOLLOW, looked at again through that descriptor, and only then opened,
// through it. Nothing on a mount is asked either way. Nothing traced.
int zv_open_beneath(int folder, const char* name, int oflags, unsigned mode);

// The error number of a result code of the errno range (1..122), EIO for any other failure.
inline int zv_errno_of(int32_t code) { return code > 0 && code <= 122 ? code : EIO; }

// Prepares record for a request by mask (clears it, or keeps what stays valid) and returns the
// fields still to be filled.
uint32_t zv_stat_prepare(ZV_STAT* record, uint32_t mask);

// Fills the fields of `wanted` from a status; name (may be NULL) for ZV_STAT_NAME.
void zv_stat_fill(ZV_STAT* record, uint32_t wanted, uint32_t mask, const struct statx& status,
                  const char* name);

// Flags and check of an open of a predictable name in a folder others can write: open with
// kZvGuardedOpenFlags added, then zv_guarded_check gives 0 when fd is a regular file of the
// effective user with one link (and clears O_NONBLOCK), else the error number to refuse it
// with. With path (the name opened), a file of more links is taken too when the folder holding
// the name is private (zv_folder_private): nobody else can have planted the name there, and a
// link another user made to the file elsewhere changes nothing that is written through it.
// Safe in a signal handler without path. status (when not NULL) receives the status the check
// asked of fd.
inline constexpr int kZvGuardedOpenFlags = O_NOFOLLOW | O_NONBLOCK;
int zv_guarded_check(int fd, const char* path = nullptr, struct stat* status = nullptr);
// zv_guarded_check of a name opened in a folder whose status (fstat of its descriptor) is
// folder: the folder's owner and privacy are taken from it, never looked up by a path.
int zv_guarded_check_in(int fd, const struct stat& folder, struct stat* status = nullptr);
// The first half of zv_guarded_check, for a file that need not be ours (ZV_OPEN_REGULAR): 0
// when fd (opened with kZvGuardedOpenFlags) is a regular file, O_NONBLOCK then cleared; else
// the error number to refuse it with (EACCES for another kind of file). Safe in a signal
// handler. status (when not NULL) receives the status asked of fd.
int zv_regular_check(int fd, struct stat* status = nullptr);

// ZV_PathFolderPrivate's rule on a folder's status: a folder of root, of this process's user or
// of also_trusted that neither the group nor others write.
bool zv_folder_private(const struct stat& folder, uint32_t also_trusted);

// The user every name in the folder of status folder is made for: its owner when nobody else
// may add names to it (neither the group nor others write it), else 0 (a shared folder: each
// name is its maker's, and the folder's owner need not be the service).
uid_t zv_sole_owner(const struct stat& folder);

// A file or folder made for the service belongs to the service whoever made it first: a process
// of root gives what it has just made to the owner and group of the folder that holds it, when
// that owner alone may add names there (a folder the group or others may write is shared: each
// name in it is its maker's, and its owner need not be the service). fd is the descriptor of a
// file this process created (O_CREAT|O_EXCL) at path, or, with path NULL, of a folder it made
// (its holder is its ".."). Only what this process made itself is given: a file found under the
// name may be anything a rename put there. Nothing changes for a process of another user, in a
// folder of root or in a shared folder. 0 or the error number.
int zv_give_to_folder_owner(int fd, const char* path);
// The same for a file made in the folder whose status (fstat of its descriptor) is folder.
int zv_give_to_folder_owner_in(int fd, const struct stat& folder);

// Whether a file of owner at path is this process's own: its effective user's, or, for a
// process of root, that of the sole owner of the folder holding it, as above (what
// zv_give_to_folder_owner gave away stays usable by the process that made it). Without path,
// the effective user's only.
bool zv_owner_is_own(uid_t owner, const char* path);
// The same for a file of the folder whose status (fstat of its descriptor) is folder.
bool zv_owner_is_own_in(uid_t owner, const struct stat& folder);

// One system call retried while it fails with EINTR.
template <typename Call>
auto zv_retry_eintr(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}
