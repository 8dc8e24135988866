// The system-call table of the file layers, their failure tracing, the case-blind name resolver
// and the status record filler.
#include "runtime/filesys.h"

#include <dirent.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "files/filesys_internal.h"
#include "runtime/errors.h"
#include "runtime/thread.h"

namespace {

int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t sys_read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t sys_write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int sys_rename(const char* from, const char* to, unsigned int flags) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int sys_unlink(const char* path) { return ::unlink(path); }
int sys_mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int sys_rmdir(const char* path) { return ::rmdir(path); }
int sys_flock(int fd, int operation) { return ::flock(fd, operation); }
int sys_lock(int fd, int command, struct flock* region) { return ::fcntl(fd, command, region); }
void sys_sleep_ms(uint32_t milliseconds) { ZV_Sleep(static_cast<int32_t>(milliseconds)); }
ssize_t sys_pread(int fd, void* buffer, size_t size, off_t offset) {
    return ::pread(fd, buffer, size, offset);
}
ssize_t sys_pwrite(int fd, const void* data, size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}
int sys_fdatasync(int fd) { return ::fdatasync(fd); }
int sys_status(int directory_fd, const char* path, int flags, unsigned int mask,
               struct statx* out) {
    return ::statx(directory_fd, path, flags, mask, out);
}

constexpr ZV_FILE_SYSCALLS kDefault = {
    sys_open, sys_read,   sys_write, sys_fsync, sys_ftruncate, sys_rename, sys_unlink,
    sys_mkdir, sys_rmdir, sys_flock, sys_lock,  sys_sleep_ms,  sys_pread,  sys_pwrite,
    sys_fdatasync, sys_status,
};
ZV_FILE_SYSCALLS g_syscalls = kDefault;

bool exists_exactly(const std::string& path) {
    struct stat status;
    return lstat(path.empty() ? "." : path.c_str(), &status) == 0;
}

// The name of an entry of directory that equals name case-insensitively, or "" when none does.
std::string find_case_blind(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return {};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The date-time record of a status time, local or UTC; false when it cannot be converted.
bool time_of(ZV_DATETIME* out, const statx_timestamp& t, bool utc) {
    ZV_SYSTEMTIME system{};
    if (ZV_SystemTimeFromUnix(&system, t.tv_sec, static_cast<int32_t>(t.tv_nsec),
                              utc ? ZV_TIME_UTC : ZV_TIME_LOCAL) != ZV_OK ||
        ZV_TimeFromSystemTime(out, &system) != ZV_OK)
        return false;
    // The file system's own resolution, not the millisecond of the broken-down form: a file's
    // identity tells apart two writes a millisecond apart only so.
    out->nanoseconds = static_cast<int32_t>(t.tv_nsec);
    return true;
}

constexpr uint32_t kTimeBits = ZV_STAT_MTIME | ZV_STAT_BTIME | ZV_STAT_ATIME;
constexpr unsigned int kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

ZV_FILE_SYSCALLS* ZV_FileSyscalls() { return &g_syscalls; }

const ZV_FILE_SYSCALLS* ZV_FileSyscallsDefault() { return &kDefault; }

std::string zv_path_folder_of(const char* path) {
    const std::string_view whole(path);
    const size_t slash = whole.find_last_of("/\\");
    if (slash == std::string_view::npos) return zv_path_resolve(".");
    if (slash == 0) return "/";
    return zv_path_resolve(std::string(whole.substr(0, slash)).c_str());
}

std::string zv_path_resolve(const char* path) {
    std::string given(path);
    for (char& c : given)
        if (c == '\\') c = '/';
    if (given.empty() || exists_exactly(given)) return given;

    std::string resolved;
    size_t at = 0;
    if (given[0] == '/') {
        resolved = "/";
        while (at < given.size() && given[at] == '/') ++at;
    }
    bool matching = true;
    while (at < given.size()) {
        size_t end = given.find('/', at);
        if (end == std::string::npos) end = given.size();
        const std::string name = given.substr(at, end - at);
        if (!resolved.empty() && resolved.back() != '/') resolved += '/';
        if (matching && name != "." && name != ".." && !exists_exactly(resolved + name)) {
            const std::string directory =
                resolved.size() > 1 ? resolved.substr(0, resolved.size() - 1) : resolved;
            const std::string match = find_case_blind(directory, name);
            if (!match.empty()) {
                resolved += match;
            } else {
                resolved += name;
                matching = false;  // nothing below a missing component can exist
            }
        } else {
            resolved += name;
        }
        at = end;
        while (at < given.size() && given[at] == '/') ++at;
    }
    if (given.back() == '/' && resolved.back() != '/') resolved += '/';
    return resolved;
}

int zv_statx_path(const char* path, struct statx* out) {
    const std::string resolved = zv_path_resolve(path);
    if (resolved.empty()) return ENOENT;
    return zv_statx_at(AT_FDCWD, resolved.c_str(), out);
}

int zv_statx_fd(int fd, struct statx* out) {
    return ZV_FileSyscalls()->status(fd, "", AT_EMPTY_PATH, kStatxMask, out) == 0 ? 0 : errno;
}

int zv_statx_at(int directory_fd, const char* name, struct statx* out) {
    return ZV_FileSyscalls()->status(directory_fd, name, 0, kStatxMask, out) == 0 ? 0 : errno;
}

uint32_t zv_stat_prepare(ZV_STAT* record, uint32_t mask) {
    const bool keep = (mask & ZV_STAT_KEEP) != 0 && (mask & ZV_STAT_NOKEEP) == 0;
    if (!keep) {
        std::memset(record, 0, sizeof *record);
    } else if ((record->valid ^ mask) & ZV_STAT_UTC) {
        record->valid &= ~(kTimeBits | ZV_STAT_UTC);
    }
    record->valid = (record->valid & ~ZV_STAT_UTC) | (mask & ZV_STAT_UTC);
    uint32_t wanted = mask & ZV_STAT_ALL & ~record->valid;
    if (wanted & ZV_STAT_ALLOCATED) wanted |= ZV_STAT_SIZE;
    if (wanted & ZV_STAT_SIZE) wanted |= ZV_STAT_ALLOCATED;
    return wanted;
}

void zv_stat_fill(ZV_STAT* record, uint32_t wanted, uint32_t mask, const struct statx& status,
                  const char* name) {
    const bool utc = (mask & ZV_STAT_UTC) != 0;
    if (wanted & ZV_STAT_INDEX) {
        record->index = status.stx_ino;
        record->valid |= ZV_STAT_INDEX;
    }
    if (wanted & ZV_STAT_SIZE) {
        record->size = status.stx_size;
        record->allocated = (status.stx_size + 511) / 512 * 512;
        record->valid |= ZV_STAT_SIZE | ZV_STAT_ALLOCATED;
    }
    if (wanted & ZV_STAT_TYPE) {
        record->type = S_ISDIR(status.stx_mode)   ? ZV_STAT_TYPE_DIRECTORY
                       : S_ISREG(status.stx_mode) ? ZV_STAT_TYPE_FILE
                                                  : ZV_STAT_TYPE_OTHER;
        record->valid |= ZV_STAT_TYPE;
    }
    if ((wanted & ZV_STAT_MTIME) && time_of(&record->write_time, status.stx_mtime, utc))
        record->valid |= ZV_STAT_MTIME;
    if (wanted & ZV_STAT_BTIME) {
        const statx_timestamp& born =
            (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_ctime;
        if (time_of(&record->creation_time, born, utc)) record->valid |= ZV_STAT_BTIME;
    }
    if ((wanted & ZV_STAT_ATIME) && time_of(&record->access_time, status.stx_atime, utc))
        record->valid |= ZV_STAT_ATIME;
    if ((wanted & ZV_STAT_NAME) && name != nullptr) {
        std::snprintf(record->name, sizeof record->name, "%s", name);
        record->valid |= ZV_STAT_NAME;
    }
}
