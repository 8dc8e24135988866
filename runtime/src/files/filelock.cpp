// Byte-range locks as Linux open-file-description locks.
#include "runtime/fsidentity.h"
#include "runtime/filelock.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/filesys_internal.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/sysfuncs.h"
#include "runtime/thread.h"
#include "runtime/waittimer.h"
#include "core/startup.h"

namespace {

struct flock region_of(int64_t offset, int64_t length, short type) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    return region;
}

// The result of a failed lock command whose errno is error.
int32_t lock_failure(int error) {
    const int32_t code = ZV_FILE_FAIL("fcntl", error);
    // A region held elsewhere is the lock violation of the result-code set.
    return (error == EAGAIN || error == EACCES) ? ZV_EACCES : code;
}

// One lock command on a region, without waiting.
int32_t lock_region(ZV_FILE* file, int64_t offset, int64_t length, short type) {
    if (offset < 0 || length < 0) return ZV_EINVAL;
    // An empty region locks nothing; Linux would read a length of 0 as "to the end and beyond".
    if (length == 0) return ZV_OK;
    struct flock region = region_of(offset, length, type);
    if (ZV_FileSyscalls()->lock(file->handle, F_OFD_SETLK, &region) == 0) return ZV_OK;
    return lock_failure(errno);
}

uint64_t monotonic_ns() {
    uint64_t ns = 0;
    ZV_ClockNow64(&ns);
    return ns;
}

// The process /proc/locks names for a lock on the file of status over [offset, offset+length):
// its pid, or 0 when no line names one (open-file-description locks show -1). With any_holder,
// a lock whose holder is not named counts too (-1 for it). -2 when /proc/locks cannot be read.
int32_t holder_in_proc_locks(const struct stat& status, int64_t offset, int64_t length,
                             bool any_holder = false) {
    FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return -2;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%ju", major(status.st_dev), minor(status.st_dev),
                  static_cast<uintmax_t>(status.st_ino));
    int32_t found = 0;
    char line[256];
    while (found == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        if (std::strstr(line, "->") != nullptr) continue;   // a waiter, not a holder
        char kind[16], mode[16], type[16], file[64], end[32];
        long pid = 0;
        long long start = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %63s %lld %31s", kind, mode, type, &pid,
                        file, &start, end) != 7 ||
            std::strcmp(file, id) != 0 || (pid <= 0 && !any_holder))
            continue;
        const bool to_eof = std::strcmp(end, "EOF") == 0;
        const long long last = to_eof ? INT64_MAX : std::atoll(end);
        if (start <= offset + length - 1 && last >= offset)
            found = pid > 0 ? static_cast<int32_t>(pid) : -1;
    }
    std::fclose(locks);
    return found;
}

}  // namespace

int32_t ZV_FileLockHolder(int descriptor, int64_t offset, int64_t length, int32_t* pid) {
    if (pid == nullptr || offset < 0 || length <= 0) return ZV_EINVAL;
    *pid = 0;
    struct flock region = region_of(offset, length, F_WRLCK);
    if (ZV_FileSyscalls()->lock(descriptor, F_OFD_GETLK, &region) != 0)
        return ZV_FILE_FAIL("fcntl", errno);
    if (region.l_type == F_UNLCK) return ZV_ENOENT;
    if (region.l_pid > 0) {
        *pid = static_cast<int32_t>(region.l_pid);
        return ZV_OK;
    }
    struct stat status{};
    if (fstat(descriptor, &status) == 0)
        *pid = std::max<int32_t>(holder_in_proc_locks(status, offset, length), 0);
    return ZV_OK;
}

namespace {

// An exclusive lock of the region of descriptor, tried once, then waited for in a blocking call
// for up to timeout_ms (ZV_FileLockWait's contract).
int32_t lock_waiting(int descriptor, int64_t offset, int64_t length, int64_t timeout_ms) {
    if (offset < 0 || length < 0) return ZV_EINVAL;
    if (length == 0) return ZV_OK;
    struct flock region = region_of(offset, length, F_WRLCK);
    if (ZV_FileSyscalls()->lock(descriptor, F_OFD_SETLK, &region) == 0) return ZV_OK;
    const int32_t result = lock_failure(errno);
    if (result != ZV_EACCES || timeout_ms <= 0) return result;
    const uint64_t deadline = monotonic_ns() + static_cast<uint64_t>(timeout_ms) * 1000000;
    ZV_WaitTimer timer(timeout_ms * 1000000);
    if (!timer.armed()) return result;
    for (;;) {
        region = region_of(offset, length, F_WRLCK);
        if (ZV_FileSyscalls()->lock(descriptor, F_OFD_SETLKW, &region) == 0) return ZV_OK;
        const int error = errno;
        if (error != EINTR) return lock_failure(error);
        // Another signal wakes the wait too: it goes on until the deadline.
        if (monotonic_ns() >= deadline) return ZV_EACCES;
    }
}

// The name of the lock file in a folder of the service.
constexpr char kServiceLockName[] = ".trava";

// The byte of the lock file that stands for the file of inode: below the largest offset a
// lock may start at.
int64_t service_lock_byte(uint64_t inode) {
    return static_cast<int64_t>(inode & static_cast<uint64_t>(INT64_MAX));
}

// Whether a lock file of owner may be trusted by this process: root's, or its own (for a
// process of root, the owner's of a folder only that owner writes too: the service's file,
// which only it and root can open).
bool service_lock_owner(uid_t owner, const char* lock_path) {
    return owner == 0 || zv_owner_is_own(owner, lock_path);
}

// The same for the lock file of the folder whose status (fstat of its descriptor) is folder.
bool service_lock_owner_in(uid_t owner, const struct stat& folder) {
    return owner == 0 || zv_owner_is_own_in(owner, folder);
}

}  // namespace

int32_t ZV_FileLockWait(ZV_FILE* file, int64_t offset, int64_t length, int64_t timeout_ms) {
    return lock_waiting(file->handle, offset, length, timeout_ms);
}

int32_t ZV_FileServiceLockPath(char* buffer, size_t size, const char* path) {
    if (buffer == nullptr || path == nullptr || size == 0) return ZV_EINVAL;
    std::string folder = zv_path_folder_of(path);
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += kServiceLockName;
    if (folder.size() >= size) {
        buffer[0] = '\0';
        return ZV_ENAMETOOLONG;
    }
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return ZV_OK;
}

namespace {

// Opens the lock file at lock_path without following a link: an existing one as it is; a
// missing one is made with its final mode in the create call, and one that a process of root
// makes goes to the owner of the folder it guards before anyone uses it (the service's user,
// which must be able to open it whoever came first). With folder other than -1, lock_path is
// the lock file's name in the folder open at folder, whose status is folder_status. The
// descriptor, or -1 with errno set.
int open_lock_file(const char* lock_path, int folder = -1,
                   const struct stat* folder_status = nullptr) {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    const auto open_as = [&](int flags) {
        return zv_retry_eintr([&] {
            return folder < 0 ? ZV_FileSyscalls()->open(lock_path, flags, 0600)
                              : openat(folder, lock_path, flags, 0600);
        });
    };
    if (ZV_FsIdentityUid() != 0) return open_as(kFlags | O_CREAT);
    // Only a file this process made itself is given away: an existing root file under the
    // name may be anything a rename put there.
    for (int round = 0; round < 8; ++round) {
        int fd = open_as(kFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open_as(kFlags | O_CREAT | O_EXCL);
        if (fd < 0) {
            if (errno == EEXIST) continue;   // made meanwhile: opened as it is
            return -1;
        }
        const int error = folder < 0 ? zv_give_to_folder_owner(fd, lock_path)
                                     : zv_give_to_folder_owner_in(fd, *folder_status);
        if (error != 0) {
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EBUSY;
    return -1;
}

// The end of a lock file's open: fd (-1 with errno set when the open failed) is kept in
// *descriptor when it is a regular file closed to group and others whose owner trusted(uid)
// takes; else closed and the failure given as ZV_FileServiceLockOpen gives it.
template <typename Trusted>
int32_t keep_lock_file(int* descriptor, int fd, Trusted&& trusted) {
    if (fd < 0) {
        const int error = errno;
        const int32_t result = ZV_FILE_FAIL("open", error);
        // A lock file this user may not open is not the service's: said so, never taken for
        // a lock another process holds.
        return error == EACCES || error == EPERM ? ZV_EPERM : result;
    }
    // Only a file that no other user can open is used.
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int32_t result = ZV_FILE_FAIL("fstat", errno);
        close(fd);
        return result;
    }
    if (!S_ISREG(status.st_mode) || (status.st_mode & 077) != 0 || !trusted(status.st_uid)) {
        close(fd);
        return ZV_FILE_FAIL("fstat", EPERM);
    }
    *descriptor = fd;
    return ZV_OK;
}

}  // namespace

int32_t ZV_FileServiceLockOpen(int* descriptor, const char* path) {
    if (descriptor == nullptr) return ZV_EINVAL;
    *descriptor = -1;
    if (path == nullptr) return ZV_EINVAL;
    // The folder as given first (the usual case, no look-up), else found case-blind.
    char lock_path[4096];
    const std::string_view whole(path);
    const size_t slash = whole.find_last_of('/');
    int fd = -1;
    errno = ENOENT;
    if (slash != std::string_view::npos && slash > 0 &&
        slash + sizeof kServiceLockName < sizeof lock_path &&
        whole.find('\\') == std::string_view::npos) {
        std::memcpy(lock_path, path, slash + 1);
        std::memcpy(lock_path + slash + 1, kServiceLockName, sizeof kServiceLockName);
        fd = open_lock_file(lock_path);
    }
    int32_t result = ZV_OK;
    if (fd < 0 && errno == ENOENT) {
        result = ZV_FileServiceLockPath(lock_path, sizeof lock_path, path);
        if (result != ZV_OK) return result;
        fd = open_lock_file(lock_path);
    }
    return keep_lock_file(descriptor, fd, [&](uid_t owner) {
        return service_lock_owner(owner, lock_path);
    });
}

int32_t ZV_FileServiceLockOpenAt(int* descriptor, int folder) {
    if (descriptor == nullptr) return ZV_EINVAL;
    *descriptor = -1;
    if (folder < 0) return ZV_EINVAL;
    struct stat folder_status {};
    if (fstat(folder, &folder_status) != 0) return ZV_FILE_FAIL("fstat", errno);
    const int fd = open_lock_file(kServiceLockName, folder, &folder_status);
    return keep_lock_file(descriptor, fd, [&](uid_t owner) {
        return service_lock_owner_in(owner, folder_status);
    });
}

int32_t ZV_FileServiceLockTake(int descriptor, uint64_t inode, int64_t timeout_ms,
                               int32_t* holder) {
    if (holder != nullptr) *holder = 0;
    if (descriptor < 0) return ZV_EINVAL;
    const int64_t byte = service_lock_byte(inode);
    const int32_t result = lock_waiting(descriptor, byte, 1, timeout_ms);
    if (result == ZV_EACCES && holder != nullptr) ZV_FileLockHolder(descriptor, byte, 1, holder);
    return result;
}

int32_t ZV_FileServiceLockRelease(int descriptor) {
    if (descriptor < 0) return ZV_EINVAL;
    struct flock region = region_of(0, 0, F_UNLCK);
    return ZV_FileSyscalls()->lock(descriptor, F_OFD_SETLK, &region) == 0
               ? ZV_OK
               : ZV_FILE_FAIL("fcntl", errno);
}

int32_t ZV_FileServiceLock(int* descriptor, const char* path, uint64_t inode,
                           int64_t timeout_ms, int32_t* holder) {
    if (descriptor == nullptr) return ZV_EINVAL;
    *descriptor = -1;
    if (holder != nullptr) *holder = 0;
    int fd = -1;
    int32_t result = ZV_FileServiceLockOpen(&fd, path);
    if (result != ZV_OK) return result;
    result = ZV_FileServiceLockTake(fd, inode, timeout_ms, holder);
    if (result != ZV_OK) {
        close(fd);
        return result;
    }
    *descriptor = fd;
    return ZV_OK;
}

int32_t ZV_FileServiceLockBusy(const char* path, int32_t* busy) {
    if (busy == nullptr) return ZV_EINVAL;
    *busy = 0;
    char lock_path[4096];
    const int32_t result = ZV_FileServiceLockPath(lock_path, sizeof lock_path, path);
    if (result != ZV_OK) return result;
    struct stat status {};
    if (lstat(lock_path, &status) != 0) return errno == ENOENT ? ZV_OK : ZV_FILE_FAIL("lstat", errno);
    const int32_t holder = holder_in_proc_locks(status, 0, INT64_MAX, true);
    if (holder == -2) return ZV_FILE_FAIL("fopen", errno != 0 ? errno : EIO);
    *busy = holder != 0 ? 1 : 0;
    return ZV_OK;
}

namespace {

// The pause after a read that could not be confirmed (ZV_FileReadSteady).
constexpr int32_t kSteadyPauseMs = 2;

// Reads up to size bytes at offset, as many as the file gives before its end: 0, or the
// failure of a read (*count then the bytes read before it).
int32_t read_whole(ZV_FILE** file, uint8_t* buffer, size_t size, int64_t offset, size_t* count,
                   int32_t (*read)(ZV_FILE**, size_t*, void*, size_t, int64_t)) {
    *count = 0;
    while (*count < size) {
        size_t n = 0;
        const int32_t result =
            read(file, &n, buffer + *count, size - *count, offset + static_cast<int64_t>(*count));
        if (result != ZV_OK) return result;
        if (n == 0) break;
        *count += n;
    }
    return ZV_OK;
}

}  // namespace

int32_t ZV_FileReadSteady(ZV_FILE** file, const char* path, void* buffer, size_t size,
                          int64_t offset, size_t* count,
                          int32_t (*read)(ZV_FILE**, size_t*, void*, size_t, int64_t)) {
    if (count == nullptr) return ZV_EINVAL;
    *count = 0;
    if (file == nullptr || path == nullptr || (buffer == nullptr && size > 0)) return ZV_EINVAL;
    if (read == nullptr) read = ZV_FilePRead;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The second read of a record goes to the stack; of more, to the heap, as large as the
    // first read came.
    std::array<uint8_t, 1024> small;
    std::vector<uint8_t> large;
    // A writer holds the lock while it writes: where the system cannot tell, two reads that
    // agree are all the check.
    const auto writer_at_work = [&] {
        int32_t busy = 0;
        return ZV_FileServiceLockBusy(path, &busy) == ZV_OK && busy != 0;
    };
    for (int32_t round = 0; round < ZV_STEADY_READ_ROUNDS; ++round) {
        if (round > 0) ZV_Sleep(kSteadyPauseMs);
        const bool before = writer_at_work();
        size_t first = 0;
        // A read that fails after some bytes still gives those, confirmed, with its failure.
        const int32_t first_result = read_whole(file, bytes, size, offset, &first, read);
        if (first == 0) return first_result;
        const bool between = writer_at_work();
        uint8_t* other = small.data();
        if (first > small.size()) {
            if (large.size() < first) large.resize(first);
            other = large.data();
        }
        size_t second = 0;
        const int32_t second_result = read_whole(file, other, first, offset, &second, read);
        const size_t common = std::min(first, second);
        if (!before && !between && std::memcmp(bytes, other, common) == 0) {
            *count = common;
            return first_result != ZV_OK ? first_result : second_result;
        }
    }
    return ZV_EBUSY;
}

int32_t ZV_FileServiceUnlock(int* descriptor) {
    if (descriptor == nullptr || *descriptor < 0) return ZV_OK;
    const int fd = *descriptor;
    *descriptor = -1;
    // The lock is let go first, so the release is seen where the lock call is (the system-call
    // table); closing the only descriptor of the open file description would drop it as well.
    // The close is not retried after EINTR (Linux has released the descriptor by then).
    const int32_t unlocked = ZV_FileServiceLockRelease(fd);
    const int32_t closed = close(fd) == 0 ? ZV_OK : ZV_FILE_FAIL("close", errno);
    return unlocked != ZV_OK ? unlocked : closed;
}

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
