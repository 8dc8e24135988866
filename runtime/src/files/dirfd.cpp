// Folders reached from a folder's descriptor without following links.
#include "runtime/dirfd.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "filesys_internal.h"
#include "runtime/errors.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// openat of one component below at; a link answers ELOOP (O_NOFOLLOW), which stays ELOOP.
int open_step(int at, const std::string& name) {
    return zv_retry_eintr([&] { return openat(at, name.c_str(), kFolderFlags); });
}

}  // namespace

int32_t ZV_DirOpenBeneath(int base, std::string_view relative, int* folder, uint32_t flags) {
    if (folder == nullptr) return ZV_EINVAL;
    *folder = -1;
    if (!relative.empty() && is_separator(relative.front())) return ZV_EINVAL;
    int current = zv_retry_eintr([&] { return fcntl(base, F_DUPFD_CLOEXEC, 0); });
    if (current < 0) return ZV_FILE_FAIL("fcntl", errno);
    size_t at = 0;
    while (at < relative.size()) {
        size_t end = at;
        while (end < relative.size() && !is_separator(relative[end])) ++end;
        std::string name(relative.substr(at, end - at));
        at = end + 1;
        if (name.empty()) continue;
        if (name == "." || name == "..") {
            close(current);
            return ZV_EINVAL;
        }
        int next = open_step(current, name);
        int error = errno;
        if (next < 0 && error == ENOENT && (flags & ZV_BENEATH_NOCASE) != 0) {
            std::string found;
            if (zv_name_at(current, name, &found) == 0 && found != name) {
                name = std::move(found);
                next = open_step(current, name);
                error = errno;
            }
        }
        // With O_DIRECTORY some kernels answer a link with ENOTDIR rather than ELOOP: the entry
        // itself, not followed, tells which it is.
        struct stat entry;
        if (next < 0 && (error == ENOTDIR || error == ELOOP) &&
            fstatat(current, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
            error = S_ISLNK(entry.st_mode) ? ELOOP : ENOTDIR;
        close(current);
        if (next < 0) {
            // ENOENT is an expected end, not traced.
            if (error == ENOENT) return ZV_ENOENT;
            return ZV_FILE_FAIL("openat", error);
        }
        current = next;
    }
    *folder = current;
    return ZV_OK;
}

int32_t ZV_DirOpenStart(const char* path, int* folder) {
    if (folder == nullptr) return ZV_EINVAL;
    *folder = -1;
    if (path == nullptr || *path == '\0') return ZV_EINVAL;
    // Its names are found as every path of this layer finds them (case-blind where not exact).
    const std::string resolved = zv_path_resolve(path);
    const int fd = zv_retry_eintr(
        [&] { return open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno == ENOENT ? ZV_ENOENT : ZV_FILE_FAIL("open", errno);
    *folder = fd;
    return ZV_OK;
}

int32_t ZV_OpenBeneath(int folder, std::string_view name, int oflags, unsigned mode, int* fd) {
    if (fd == nullptr) return ZV_EINVAL;
    *fd = -1;
    if (name.empty() || name.front() == '/') return ZV_EINVAL;
    const std::string path(name);
    open_how how{};
    how.flags = static_cast<uint64_t>(oflags | O_CLOEXEC);
    how.mode = (oflags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const long opened = zv_retry_eintr(
        [&] { return syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how); });
    if (opened < 0) {
        const int error = errno;
        // Expected answers, not failures: a name missing or already there, and a link or a
        // mount that another user may put in a folder it writes. The caller says what it
        // refused, once; a trace record per look would repeat it at every listing.
        if (error == ENOENT) return ZV_ENOENT;
        if (error == EEXIST) return ZV_EEXIST;
        if (error == ELOOP) return ZV_ELOOP;
        if (error == EXDEV) return ZV_EXDEV;
        return ZV_FILE_FAIL("openat2", error);
    }
    *fd = static_cast<int>(opened);
    return ZV_OK;
}

int32_t ZV_StatBeneath(int folder, std::string_view name, struct stat* entry) {
    if (entry == nullptr) return ZV_EINVAL;
    int fd = -1;
    const int32_t rc = ZV_OpenBeneath(folder, name, O_PATH | O_NOFOLLOW, 0, &fd);
    if (rc != ZV_OK) return rc;
    const int got = fstat(fd, entry);
    const int error = errno;
    close(fd);
    return got == 0 ? ZV_OK : ZV_FILE_FAIL("fstat", error);
}

int32_t ZV_StatNoOpenat2(int folder, std::string_view name, struct stat* entry) {
    if (entry == nullptr || name.empty() || is_separator(name.front())) return ZV_EINVAL;
    const std::string path(name);
    struct statx seen{};
    if (statx(folder, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
              STATX_BASIC_STATS, &seen) != 0) {
        const int error = errno;
        return error == ENOENT ? ZV_ENOENT : ZV_FILE_FAIL("statx", error);
    }
    if ((seen.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (seen.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return ZV_EXDEV;
    *entry = {};
    entry->st_dev = makedev(seen.stx_dev_major, seen.stx_dev_minor);
    entry->st_ino = seen.stx_ino;
    entry->st_mode = seen.stx_mode;
    entry->st_nlink = seen.stx_nlink;
    entry->st_uid = seen.stx_uid;
    entry->st_gid = seen.stx_gid;
    entry->st_rdev = makedev(seen.stx_rdev_major, seen.stx_rdev_minor);
    entry->st_size = static_cast<off_t>(seen.stx_size);
    entry->st_blksize = seen.stx_blksize;
    entry->st_blocks = static_cast<blkcnt_t>(seen.stx_blocks);
    entry->st_atim = {seen.stx_atime.tv_sec, seen.stx_atime.tv_nsec};
    entry->st_mtim = {seen.stx_mtime.tv_sec, seen.stx_mtime.tv_nsec};
    entry->st_ctim = {seen.stx_ctime.tv_sec, seen.stx_ctime.tv_nsec};
    return ZV_OK;
}
