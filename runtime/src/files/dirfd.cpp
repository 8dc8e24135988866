// Folders reached from a folder's descriptor without following links.
#include "runtime/dirfd.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filesys_internal.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Opens one component below at as ZV_OpenBeneath opens a name: a link answers ELOOP, a mount
// point EXDEV, and nothing on the mount is asked, whether or not the system has openat2
// (zv_open_beneath). The descriptor, or -1 with errno set.
int open_step(int at, const std::string& name) {
    return zv_open_beneath(at, name.c_str(), kFolderFlags, 0);
}

// Whether the system refuses the openat2 call itself, whatever its arguments: a filter of a
// container written before the call existed answers EPERM for it (a newer one ENOSYS), where
// the kernel answers EPERM only for an open it refuses (a sealed or immutable file). Asked with
// a call the kernel refuses before it looks at anything (a size below the first version of
// struct open_how: EINVAL), which only a filter answers with EPERM or ENOSYS.
bool openat2_recusado() {
    open_how how{};
    const long opened = ZV_FileSyscalls()->open_beneath(AT_FDCWD, ".", &how, 0);
    if (opened >= 0) {
        close(static_cast<int>(opened));
        return false;
    }
    return errno == EPERM || errno == ENOSYS;
}

// The user_id= of the mount whose id is given (its super options in /proc/self/mountinfo):
// true with *owner when that mount names one.
bool mount_owner(long id, uint32_t* owner) {
    std::FILE* info = std::fopen("/proc/self/mountinfo", "re");
    if (info == nullptr) return false;
    bool found = false;
    std::string line;
    for (int c; (c = std::fgetc(info)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (std::strtol(line.c_str(), nullptr, 10) == id) {
            // "... - fstype source superoptions": the user_id of the super options.
            const size_t dash = line.find(" - ");
            const size_t last = line.rfind(' ');
            if (dash != std::string::npos && last != std::string::npos && last > dash) {
                const std::string options = "," + line.substr(last + 1);
                const size_t at = options.find(",user_id=");
                if (at != std::string::npos) {
                    *owner = static_cast<uint32_t>(
                        std::strtoul(options.c_str() + at + 9, nullptr, 10));
                    found = true;
                }
            }
            break;
        }
        line.clear();
    }
    std::fclose(info);
    return found;
}

// The result code of an errno of the walk beneath a folder: the expected answers (a name
// missing or already there, a link, a mount point) untraced, anything else traced.
int32_t beneath_code(int error, const char* function) {
    if (error == ENOENT) return ZV_ENOENT;
    if (error == EEXIST) return ZV_EEXIST;
    if (error == ELOOP) return ZV_ELOOP;
    if (error == EXDEV) return ZV_EXDEV;
    return ZV_FILE_FAIL(function, error);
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
            if (zv_name_beneath(current, name, &found) == 0 && found != name) {
                name = std::move(found);
                next = open_step(current, name);
                error = errno;
            }
        }
        // With O_DIRECTORY some kernels answer a link with ENOTDIR rather than ELOOP: the entry
        // itself, looked at beneath the folder (a mount put there since is not entered), tells
        // which it is.
        struct statx entry;
        if (next < 0 && (error == ENOTDIR || error == ELOOP)) {
            const int looked = zv_statx_beneath(current, name.c_str(), &entry);
            if (looked == 0) error = S_ISLNK(entry.stx_mode) ? ELOOP : ENOTDIR;
            if (looked == EXDEV) error = EXDEV;
        }
        close(current);
        // ENOENT is an expected end, and a link or a mount point an answer, none traced.
        if (next < 0) return beneath_code(error, "openat");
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
        [&] { return ZV_FileSyscalls()->open_beneath(folder, path.c_str(), &how, sizeof how); });
    if (opened < 0) {
        const int error = errno;
        // A filter that refuses the call is a system without it: the caller's fallback. Said
        // once a process (the first refusal), not at every look of every listing.
        if (error == ENOSYS || (error == EPERM && openat2_recusado())) {
            static std::atomic<bool> said{false};
            if (!said.exchange(true)) ZV_FILE_FAIL("openat2", error);
            return ZV_ENOSYS;
        }
        // Expected answers, not failures: a name missing or already there, and a link or a
        // mount that another user may put in a folder it writes. The caller says what it
        // refused, once; a trace record per look would repeat it at every listing.
        return beneath_code(error, "openat2");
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

int32_t ZV_HolderBeneath(int folder, std::string_view name, uint32_t* owner, int* mount) {
    if (mount != nullptr) *mount = 0;
    if (owner == nullptr || name.empty() || name.find('/') != std::string_view::npos)
        return ZV_EINVAL;
    const std::string entry_name(name);
    // One component, not followed: the walk ends on the entry or on the root of what is mounted
    // over it, and O_PATH opens nothing there.
    const int fd = zv_retry_eintr([&] {
        return openat(folder, entry_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) return errno == ENOENT ? ZV_ENOENT : ZV_FILE_FAIL("openat", errno);
    // What the descriptor holds, told as the look without openat2 tells it: the root of a
    // mount (its id from the same answer) or an entry of the folder's own mount.
    struct statx seen{};
    const int error = zv_statx_nomount(fd, "", &seen);
    int32_t rc = ZV_EOPNOTSUPP;
    if (error == 0) {
        *owner = seen.stx_uid;
        rc = ZV_OK;
    } else if (error == EXDEV) {
        if (mount != nullptr) *mount = 1;
        if ((seen.stx_mask & STATX_MNT_ID) != 0 &&
            mount_owner(static_cast<long>(seen.stx_mnt_id), owner))
            rc = ZV_OK;
    } else {
        rc = ZV_FILE_FAIL("statx", error);
    }
    close(fd);
    return rc;
}

int32_t ZV_StatNoOpenat2(int folder, std::string_view name, struct stat* entry) {
    if (entry == nullptr || name.empty() || is_separator(name.front())) return ZV_EINVAL;
    // Each folder of a name of several components is looked at as its last name is, and
    // crossed only once known to be neither a link nor a mount point.
    const std::string path(name);
    int at = folder;
    int held = -1;
    const size_t slash = path.find_last_of('/');
    std::string last = path;
    if (slash != std::string::npos) {
        held = zv_open_beneath(folder, path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY, 0);
        if (held < 0) return beneath_code(errno, "openat");
        at = held;
        last = path.substr(slash + 1);
    }
    struct statx seen{};
    const int error = zv_statx_nomount(at, last.c_str(), &seen);
    if (held >= 0) close(held);
    if (error != 0) return beneath_code(error, "statx");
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

int32_t ZV_OpenBeneathAny(int folder, std::string_view name, int oflags, unsigned mode, int* fd) {
    if (fd == nullptr) return ZV_EINVAL;
    *fd = -1;
    if (name.empty() || name.front() == '/') return ZV_EINVAL;
    const std::string path(name);
    const int opened = zv_open_beneath(folder, path.c_str(), oflags, mode);
    if (opened < 0) return beneath_code(errno, "openat");
    *fd = opened;
    return ZV_OK;
}

int zv_statx_nomount(int folder, const char* name, struct statx* out) {
    // No attribute refreshed (AT_STATX_DONT_SYNC): a FUSE server is asked nothing. One that
    // lets only its own user in refuses a request for attributes (EACCES); asked for none, it
    // still lets the kernel tell the root of its mount (the rest left empty).
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC |
                      (*name == '\0' ? AT_EMPTY_PATH : 0);
    constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
    if (ZV_FileSyscalls()->status(folder, name, flags, kMask, out) != 0) {
        const int error = errno;
        if (error != EACCES || ZV_FileSyscalls()->status(folder, name, flags, 0, out) != 0)
            return error;
        if ((out->stx_attributes & out->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
            return EXDEV;
        return error;
    }
    if ((out->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        if ((out->stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) return EXDEV;
        return 0;
    }
    // A kernel that cannot tell the root of a mount: another file system than the folder's is
    // told by its device (a bind mount of the same one is not).
    if (*name == '\0') return 0;
    struct statx home{};
    if (ZV_FileSyscalls()->status(folder, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &home) != 0)
        return errno;
    return home.stx_dev_major != out->stx_dev_major || home.stx_dev_minor != out->stx_dev_minor
               ? EXDEV
               : 0;
}

namespace {

// Tries of an open that may create when the name comes and goes between the look and the open.
constexpr int kCreateTries = 8;

// One component of folder opened without openat2 (see zv_open_beneath). fd or -1 with errno.
int open_entry_nomount(int folder, const char* name, int oflags, unsigned mode) {
    if (std::strcmp(name, "..") == 0) {
        errno = EXDEV;  // never above the start, as openat2 with RESOLVE_BENEATH refuses it
        return -1;
    }
    // A create that refuses whatever has the name opens nothing that is there: a mount point
    // answers EEXIST before its file system is asked anything.
    if ((oflags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
        return zv_retry_eintr(
            [&] { return openat(folder, name, oflags | O_NOFOLLOW | O_CLOEXEC, mode); });
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
        struct statx seen{};
        int error = zv_statx_nomount(folder, name, &seen);
        if (error == ENOENT && (oflags & O_CREAT) != 0) {
            const int made = zv_retry_eintr([&] {
                return openat(folder, name, oflags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            });
            if (made >= 0 || errno != EEXIST) return made;
            continue;  // made meanwhile by another: looked at again
        }
        if (error == 0 && S_ISLNK(seen.stx_mode)) error = ELOOP;
        if (error != 0) {
            errno = error;
            return -1;
        }
        // Neither a link nor a mount: the entry itself is taken with O_PATH (nothing of it
        // opened) and looked at again through that descriptor, so that a mount put over the
        // name since the look is refused before anything is opened on it.
        const int held = zv_retry_eintr(
            [&] { return openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        if (held < 0) return -1;
        error = zv_statx_nomount(held, "", &seen);
        if (error == 0 && S_ISLNK(seen.stx_mode)) error = ELOOP;
        if (error == 0 && (oflags & O_DIRECTORY) != 0 && !S_ISDIR(seen.stx_mode)) error = ENOTDIR;
        if (error != 0 || (oflags & O_PATH) != 0) {
            if (error == 0) return held;
            close(held);
            errno = error;
            return -1;
        }
        // Opened through the descriptor held (/proc/self/fd): the very entry looked at, never
        // what a mount may have covered it with since. Where /proc is not there, the name is
        // opened again, no link followed, and must be the entry held.
        char proc[48];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", held);
        const int reopen = (oflags & ~(O_NOFOLLOW | O_CREAT | O_EXCL)) | O_CLOEXEC;
        int fd = zv_retry_eintr([&] { return open(proc, reopen); });
        if (fd < 0 && errno == ENOENT) {
            fd = zv_retry_eintr([&] { return openat(folder, name, reopen | O_NOFOLLOW); });
            struct stat opened{};
            if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_ino != seen.stx_ino ||
                            major(opened.st_dev) != seen.stx_dev_major ||
                            minor(opened.st_dev) != seen.stx_dev_minor)) {
                close(fd);
                fd = -1;
                errno = EXDEV;
            }
        }
        error = errno;
        close(held);
        errno = error;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int zv_open_beneath(int folder, const char* name, int oflags, unsigned mode) {
    int fd = -1;
    const int32_t rc = ZV_OpenBeneath(folder, name, oflags, mode, &fd);
    if (rc == ZV_OK) return fd;
    if (rc != ZV_ENOSYS) {
        errno = zv_errno_of(rc);
        return -1;
    }
    // No openat2 here: one component at a time, each folder taken as the last name is.
    const std::string path(name);
    int at = folder;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        const bool last =
            end == std::string::npos || path.find_first_not_of('/', end) == std::string::npos;
        const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
        if ((part.empty() || part == ".") && !last) {
            start = path.find_first_not_of('/', end);
            continue;
        }
        // "." is the folder reached itself (AT_FDCWD too), never what is mounted over it.
        const int next =
            part.empty() || part == "."
                ? zv_retry_eintr([&] {
                      return openat(at, ".", (oflags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
                  })
            : last ? open_entry_nomount(at, part.c_str(), oflags, mode)
                   : open_entry_nomount(at, part.c_str(), O_PATH | O_DIRECTORY, 0);
        const int error = errno;
        if (at != folder) close(at);
        if (next < 0 || last) {
            errno = error;
            return next;
        }
        at = next;
        start = path.find_first_not_of('/', end);
    }
}
