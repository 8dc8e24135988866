// Byte-range locks as Linux open-file-description locks.
#include "runtime/filelock.h"

#include <fcntl.h>

#include <cerrno>

#include "files/filesys_internal.h"
#include "runtime/errors.h"
#include "runtime/sysfuncs.h"
#include "core/startup.h"

namespace {

// One lock command on a region, without waiting.
int32_t lock_region(ZV_FILE* file, int64_t offset, int64_t length, short type) {
    if (offset < 0 || length < 0) return ZV_EINVAL;
    // An empty region locks nothing; Linux would read a length of 0 as "to the end and beyond".
    if (length == 0) return ZV_OK;
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    if (ZV_FileSyscalls()->lock(file->handle, F_OFD_SETLK, &region) == 0) return ZV_OK;
    const int error = errno;
    const int32_t code = ZV_FILE_FAIL("fcntl", error);
    // A region held elsewhere is the lock violation of the result-code set.
    return (error == EAGAIN || error == EACCES) ? ZV_EACCES : code;
}

}  // namespace

void ZV_FileLockInitializer() {
    ZV_KernelImportsEnsure();
}

int32_t ZV_FileLockRange(ZV_FILE* file, int64_t offset, int64_t length, uint32_t flags) {
    const bool shared =
        (flags & ZV_LOCK_SHARED) != 0 && ZV_SysFuncAvailable(ZV_SYSFUNC_FILELOCK) != 0;
    return lock_region(file, offset, length, shared ? F_RDLCK : F_WRLCK);
}

int32_t ZV_FileLockEx(ZV_FILE** file, int64_t offset, int64_t length, uint32_t flags) {
    return ZV_FileLockRange(*file, offset, length, flags);
}

int32_t ZV_FileLockObj(ZV_FILE* file, int64_t offset, int64_t length) {
    return ZV_FileLockRange(file, offset, length, 0);
}

int32_t ZV_FileLock(ZV_FILE** file, int64_t offset, int64_t length) {
    return ZV_FileLockRange(*file, offset, length, 0);
}

int32_t ZV_FileUnlockObj(ZV_FILE* file, int64_t offset, int64_t length) {
    return lock_region(file, offset, length, F_UNLCK);
}

int32_t ZV_FileUnlock(ZV_FILE** file, int64_t offset, int64_t length) {
    return ZV_FileUnlockObj(*file, offset, length);
}
