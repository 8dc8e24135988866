// New files written whole: temporary file, flush to disk, rename without replacing.
#include "keys/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "runtime/trace.h"

namespace {

// Writes and flushes the temporary file.
int32_t fill_temporary(ZV_FILE** file, const void* data, size_t length) {
    size_t written = 0;
    int32_t result = ZV_FileWrite(file, &written, data, length);
    // A short write with no error is reported as ZV_ENOSPC, so an incomplete file is never renamed
    // into place.
    if (result == ZV_OK && written != length) result = ZV_ENOSPC;
    // The flush comes before the rename, so the final name can only point at complete contents.
    if (result == ZV_OK) result = ZV_FileFlushMode(file, ZV_FLUSH_SYSTEM);
    return result;
}

}  // namespace

int32_t zv_system_failure(const char* context, const char* function, int error, const char* file,
                          int32_t line) {
    return zv_failure(context, function, error, file, line);
}

int32_t zv_file_write_new(const char* path, const void* data, size_t length, uint32_t mode) {
    std::string prefix(path);
    // The temporary name starts with the target's own name and a dot: /r/etc/K1.007.bin gives
    // K1.007.bin. as prefix.
    const size_t slash = prefix.find_last_of('/');
    if (slash != std::string::npos) prefix.erase(0, slash + 1);
    prefix += '.';

    // The mode goes into the create itself: a secret is never readable by others in between.
    ZV_FILE_ATTR* attributes = nullptr;
    int32_t result = ZV_FileAttrCreate(&attributes);
    if (result != ZV_OK) return result;
    ZV_FileAttrSetPermissions(attributes, mode);
    char temporary[4096];
    ZV_FILE* file = nullptr;
    result = ZV_FileCreateTemp(&file, attributes, temporary, sizeof temporary, nullptr, path,
                               prefix.c_str(), 6, ".tmp");
    ZV_FileAttrDestroy(&attributes);
    if (result != ZV_OK) return result;
    result = fill_temporary(&file, data, length);
    const int32_t closed = ZV_FileClose(&file);
    // A close failure counts only when every earlier step succeeded, so the first error is the one
    // returned.
    if (result == ZV_OK) result = closed;
    // A rename without replace gives ZV_EEXIST when path appeared in the meantime; the temporary
    // file is then removed below.
    if (result == ZV_OK) result = ZV_PathRename(temporary, path, ZV_RENAME_NOREPLACE);
    if (result != ZV_OK) {
        ZV_PathUnlink(temporary);
        return result;
    }
    // The folder is synced so that the new name itself survives a crash.
    return ZV_FileSyncFolder(path);
}
