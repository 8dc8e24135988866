// Paths, directory listings, directory trees, rename and removal, the working directory.
#include "runtime/fsidentity.h"
#include "runtime/path.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "files/filesys_internal.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/criptorandom.h"
#include "runtime/dirfd.h"
#include "runtime/random.h"
#include "runtime/text.h"
#include "core/startup.h"

struct ZV_DIR {
    std::string path;        // the directory as found on disk
    std::string pattern;     // filter, when flags is not 0
    uint32_t flags = 0;
    DIR* dir = nullptr;
    bool before_first = true;
    bool finished = false;
    std::string entry;       // name of the current entry
    int folder = -1;         // ZV_DirOpenAt: the folder's own descriptor, read in place of path
    bool at = false;         // ZV_DirOpenAt's listing: entries told as they stand
};

namespace {

// The working directory is process-wide, and so are relative paths resolved against it.
ZV_MUTEX g_cwd_lock = ZV_MUTEX_INITIALIZER;

bool is_separator(char c) { return c == '/' || c == '\\'; }

constexpr char kRandomAlphabet[] =
    "_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kRandomAlphabetSize = sizeof kRandomAlphabet - 1;  // 63

// Copies text into buffer when it fits with its NUL; false (buffer untouched) otherwise.
bool put_text(char* buffer, size_t size, const char* text, size_t length) {
    if (buffer == nullptr) return true;
    if (length + 1 > size) return false;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

// The absolute form of path in text: relative to cwd, "." and ".." and repeated separators
// resolved, every separator a '/', no trailing separator (except the root itself).
std::string absolute_of(const char* path, const std::string& cwd) {
    std::string whole = is_separator(path[0]) ? std::string(path) : cwd + "/" + path;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < whole.size()) {
        size_t end = at;
        while (end < whole.size() && !is_separator(whole[end])) ++end;
        const std::string name = whole.substr(at, end - at);
        if (name == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!name.empty() && name != ".") {
            parts.push_back(name);
        }
        at = end + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

// Whether a path names ".." anywhere (its text and the system's walk may then differ).
bool climbs(const char* path) {
    const std::string_view text(path);
    for (size_t at = text.find(".."); at != std::string_view::npos; at = text.find("..", at + 1)) {
        const bool starts = at == 0 || is_separator(text[at - 1]);
        const bool ends = at + 2 == text.size() || is_separator(text[at + 2]);
        if (starts && ends) return true;
    }
    return false;
}

// The last component of a path (for the name field of a status).
std::string base_of(const std::string& path) {
    char base[261];
    if (ZV_PathSplit(nullptr, 0, base, sizeof base, path.c_str()) != ZV_OK) return {};
    return base;
}

int32_t rename_once(const std::string& from, const std::string& to, bool replace) {
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    if (sys->rename(from.c_str(), to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (!replace && error == EINVAL) {
        // A file system without no-replace renames: a hard link never replaces either, so link
        // the new name and drop the old one; where hard links are missing too, test and rename.
        if (link(from.c_str(), to.c_str()) == 0) {
            sys->unlink(from.c_str());
            return 0;
        }
        error = errno;
        if (error != EPERM && error != EOPNOTSUPP && error != EXDEV) return error;
        struct stat status;
        if (lstat(to.c_str(), &status) == 0) return EEXIST;
        if (sys->rename(from.c_str(), to.c_str(), 0) == 0) return 0;
        error = errno;
    }
    return error;
}

// Sleeps of the retries of a refused rename: 16 ms doubling up to 1024 ms.
constexpr uint32_t kRenameRetries = 7;
constexpr uint32_t kRenameFirstSleepMs = 16;

bool refused(int error) {
    const int32_t code = zv_failure_code(error);
    return code == ZV_EACCES || code == ZV_ERROR_SHARING_VIOLATION;
}

}  // namespace

void ZV_PathInitializer() {
    ZV_MutexInit(&g_cwd_lock, 0);
}

// ---- Working directory ----------------------------------------------------------------------

int32_t ZV_PathChdir(const char* path) {
    ZV_MutexHold lock(&g_cwd_lock);
    const std::string resolved = zv_path_resolve(path);
    if (chdir(resolved.c_str()) != 0) return ZV_FILE_LIBC_FAIL("chdir", errno);
    return ZV_OK;
}

int32_t ZV_PathGetCwd(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return ZV_EINVAL;
    ZV_MutexHold lock(&g_cwd_lock);
    if (getcwd(buffer, size) != nullptr) return ZV_OK;
    const int error = errno;
    buffer[0] = '\0';
    if (error == ERANGE) return ZV_ENAMETOOLONG;
    return ZV_FILE_FAIL("getcwd", error);
}

int32_t ZV_PathFull(char* buffer, size_t size, const char* path) {
    if (buffer == nullptr || size == 0) return ZV_EINVAL;
    std::string full;
    bool missing = false;
    {
        ZV_MutexHold lock(&g_cwd_lock);
        // A relative path whose last name is missing where it stands is answered from the look-up
        // alone: the working directory's name is asked only to write the path of what exists.
        if (!is_separator(path[0]) && !climbs(path)) {
            zv_path_resolve(path, &missing);
            if (missing) {
                buffer[0] = '\0';
                return ZV_FILE_FAIL("statx", ENOENT);
            }
        }
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) return ZV_FILE_FAIL("getcwd", errno);
        full = zv_path_resolve(absolute_of(path, cwd).c_str(), &missing);
    }
    if (full.size() + 1 > size) {
        std::memcpy(buffer, full.data(), size - 1);
        buffer[size - 1] = '\0';
        return ZV_ENAMETOOLONG;
    }
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (missing) return ZV_FILE_FAIL("statx", ENOENT);
    struct statx status;
    const int error = zv_statx_at(AT_FDCWD, full.c_str(), &status);
    return error == 0 ? ZV_OK : ZV_FILE_FAIL("statx", error);
}

int32_t ZV_PathFullDup(char** out, const char* path) {
    *out = nullptr;
    char full[4096];
    const int32_t rc = ZV_PathFull(full, sizeof full, path);
    if (rc != ZV_OK) return rc;
    *out = ZV_StrDup(full);
    return *out != nullptr ? ZV_OK : ZV_ENOMEM;
}

// ---- Status ---------------------------------------------------------------------------------

int32_t ZV_PathExists(const char* path) {
    struct statx status;
    return zv_statx_path(path, &status) == 0 ? 1 : 0;
}

int32_t ZV_PathStat(ZV_STAT* record, const char* path, uint32_t mask) {
    const uint32_t wanted = zv_stat_prepare(record, mask);
    if (wanted == 0) return ZV_OK;
    const std::string resolved = zv_path_resolve(path);
    struct statx status;
    const int error = zv_statx_at(AT_FDCWD, resolved.c_str(), &status);
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    zv_stat_fill(record, wanted, mask, status, base_of(resolved).c_str());
    return ZV_OK;
}

int32_t ZV_PathStatAt(ZV_STAT* record, int folder, const char* name, uint32_t mask) {
    if (record == nullptr || name == nullptr || *name == '\0' || std::strpbrk(name, "/\\") ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return ZV_EINVAL;
    const uint32_t wanted = zv_stat_prepare(record, mask);
    std::string found;
    int error = zv_name_beneath(folder, name, &found);
    if (error == ENOENT) return ZV_ENOENT;
    if (error == EXDEV) return ZV_EXDEV;
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    if (wanted == 0) return ZV_OK;
    struct statx status;
    error = zv_statx_beneath(folder, found.c_str(), &status);
    if (error == ENOENT) return ZV_ENOENT;
    if (error == EXDEV) return ZV_EXDEV;
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    zv_stat_fill(record, wanted, mask, status, found.c_str());
    return ZV_OK;
}

// ---- Directories ----------------------------------------------------------------------------

int32_t ZV_DirOpen(ZV_DIR** listing, const char* path) {
    *listing = nullptr;
    const std::string resolved = zv_path_resolve(path);
    struct statx status;
    const int error = zv_statx_at(AT_FDCWD, resolved.c_str(), &status);
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    if (!S_ISDIR(status.stx_mode)) return ZV_ENOTDIR;
    void* memory = ZV_MemMalloc(sizeof(ZV_DIR));
    if (memory == nullptr) return ZV_ENOMEM;
    ZV_DIR* created = new (memory) ZV_DIR{};
    try {
        created->path = resolved;
    } catch (const std::bad_alloc&) {
        ZV_DirClose(&created);
        return ZV_ENOMEM;
    }
    *listing = created;
    return ZV_OK;
}

int32_t ZV_DirOpenAt(ZV_DIR** listing, int folder) {
    if (listing == nullptr) return ZV_EINVAL;
    *listing = nullptr;
    // A descriptor of its own, at the folder's start: the caller's keeps its offset.
    const int own =
        zv_retry_eintr([&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (own < 0) return ZV_FILE_FAIL("openat", errno);
    void* memory = ZV_MemMalloc(sizeof(ZV_DIR));
    if (memory == nullptr) {
        close(own);
        return ZV_ENOMEM;
    }
    ZV_DIR* created = new (memory) ZV_DIR{};
    created->folder = own;
    created->at = true;
    *listing = created;
    return ZV_OK;
}

int32_t ZV_DirSetFilter(ZV_DIR* listing, uint32_t flags, const char* pattern) {
    if (!listing->before_first) return ZV_EINVAL;
    if (flags == 0) {
        if (pattern != nullptr && pattern[0] != '\0') return ZV_EINVAL;
        listing->flags = 0;
        listing->pattern.clear();
        return ZV_OK;
    }
    if ((flags & ZV_DIR_WILDCARD) == 0 || pattern == nullptr) return ZV_EINVAL;
    if (std::strpbrk(pattern, "/\\") != nullptr) return ZV_EINVAL;
    try {
        listing->pattern = pattern;
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
    listing->flags = flags;
    return ZV_OK;
}

int32_t ZV_DirNext(ZV_DIR* listing) {
    if (listing->finished) return ZV_FINISHED;
    if (listing->before_first) {
        listing->before_first = false;
        if (listing->folder >= 0) {
            listing->dir = fdopendir(listing->folder);
            if (listing->dir != nullptr) listing->folder = -1;  // the stream's now
        } else {
            listing->dir = opendir(listing->path.c_str());
        }
        if (listing->dir == nullptr) {
            listing->finished = true;
            if (errno == ENOENT) return ZV_FINISHED;
            return ZV_FILE_FAIL("opendir", errno);
        }
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing->dir);
        if (entry == nullptr) {
            listing->finished = true;
            listing->entry.clear();
            return errno == 0 ? ZV_FINISHED : ZV_FILE_FAIL("readdir", errno);
        }
        // Names are matched case-blind, as every look-up of this layer is.
        if (listing->flags != 0 && !ZV_StrMatch(listing->pattern.c_str(), entry->d_name, 0))
            continue;
        listing->entry = entry->d_name;
        return ZV_OK;
    }
}

int32_t ZV_DirEntryStat(ZV_DIR* listing, ZV_STAT* record, uint32_t mask) {
    if (listing->before_first || listing->finished) return ZV_ENOENT;
    const uint32_t wanted = zv_stat_prepare(record, mask);
    if (wanted == 0) return ZV_OK;
    struct statx status {};
    // A listing of a descriptor tells each entry as it stands, a link as a link, looked at
    // beneath the folder: a mount point there (another user's file system, whose server may
    // never answer) is told by its name as an entry of another kind, nothing on it asked.
    const int folder = dirfd(listing->dir);
    const char* name = listing->entry.c_str();
    const bool beneath = listing->at && listing->entry != "." && listing->entry != "..";
    const int error = beneath       ? zv_statx_beneath(folder, name, &status)
                      : listing->at ? zv_statx_entry(folder, name, &status)
                                    : zv_statx_at(folder, name, &status);
    if (error == EXDEV && beneath) {
        if ((wanted & ZV_STAT_TYPE) != 0) {
            record->type = ZV_STAT_TYPE_OTHER;
            record->valid |= ZV_STAT_TYPE;
        }
        zv_stat_fill(record, wanted & ZV_STAT_NAME, mask, status, name);
        return ZV_OK;
    }
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    zv_stat_fill(record, wanted, mask, status, name);
    return ZV_OK;
}

int32_t ZV_DirClose(ZV_DIR** listing) {
    if (listing == nullptr || *listing == nullptr) return ZV_EINVAL;
    ZV_DIR* l = *listing;
    int32_t rc = ZV_OK;
    if (l->dir != nullptr && closedir(l->dir) != 0) rc = ZV_FILE_FAIL("closedir", errno);
    if (l->folder >= 0) close(l->folder);
    l->~ZV_DIR();
    ZV_MemFree(l);
    *listing = nullptr;
    return rc;
}

int32_t ZV_DirOpenPattern(ZV_DIR** listing, const char* path, uint32_t flags,
                          const char* pattern) {
    int32_t rc = ZV_DirOpen(listing, path);
    if (rc != ZV_OK) return rc;
    rc = ZV_DirSetFilter(*listing, flags, pattern);
    if (rc != ZV_OK) ZV_DirClose(listing);
    return rc;
}

int32_t ZV_DirReadNext(ZV_DIR* listing, ZV_STAT* record, uint32_t mask) {
    const int32_t rc = ZV_DirNext(listing);
    if (rc != ZV_OK) return rc;
    return ZV_DirEntryStat(listing, record, mask);
}

namespace {

// Mode of a folder left to the system: 0777 less the umask.
constexpr uint32_t kSystemFolderMode = 0;

// A folder a process of root has just made at resolved goes to the owner and group of the
// folder above it where that owner alone writes it (zv_give_to_folder_owner): opened without
// following a link, it must still be a folder of root, the one made (a name swapped since for
// another user's entry is refused).
int32_t give_folder_made(const std::string& resolved) {
    if (ZV_FsIdentityUid() != 0) return ZV_OK;
    const int fd = zv_retry_eintr([&] {
        return ZV_FileSyscalls()->open(resolved.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    });
    if (fd < 0) return ZV_FILE_FAIL("open", errno);
    struct stat status;
    int32_t rc = ZV_OK;
    if (fstat(fd, &status) != 0) {
        rc = ZV_FILE_FAIL("fstat", errno);
    } else if (!S_ISDIR(status.st_mode) || status.st_uid != 0) {
        rc = ZV_FILE_FAIL("fstat", EACCES);
    } else if (const int error = zv_give_to_folder_owner(fd, nullptr); error != 0) {
        rc = ZV_FILE_FAIL("fchown", error);
    }
    close(fd);
    return rc;
}

// One mkdir; with an explicit mode the bits are then set exactly on the folder made, which a
// process of root then gives to the owner of a private folder above it.
int32_t create_one(const char* path, uint32_t mode) {
    const std::string resolved = zv_path_resolve(path);
    const mode_t asked = mode == kSystemFolderMode ? 0777 : static_cast<mode_t>(mode & 01777);
    if (ZV_FileSyscalls()->mkdir(resolved.c_str(), asked) != 0) return ZV_FILE_FAIL("mkdir", errno);
    if (mode != kSystemFolderMode) {
        if (const int32_t rc = ZV_PathChmodOwn(path, S_IFDIR, mode); rc != ZV_OK) return rc;
    }
    return give_folder_made(resolved);
}

int32_t create_folders(const char* path, int32_t recursive, uint32_t mode);

}  // namespace

int32_t ZV_DirCreateOne(const char* path) { return create_one(path, kSystemFolderMode); }

bool ZV_PathOwnerIsOwn(uint32_t owner, const char* path) {
    return zv_owner_is_own(static_cast<uid_t>(owner), path);
}

int32_t ZV_PathChmodOwn(const char* path, uint32_t type, uint32_t mode) {
    const std::string resolved = zv_path_resolve(path);
    const int fd = zv_retry_eintr([&] {
        return ZV_FileSyscalls()->open(resolved.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    });
    if (fd < 0) return ZV_FILE_FAIL("open", errno);
    struct stat status;
    int32_t rc = ZV_OK;
    if (fstat(fd, &status) != 0) {
        rc = ZV_FILE_FAIL("fstat", errno);
    } else if ((status.st_mode & S_IFMT) != type || status.st_uid != ZV_FsIdentityUid()) {
        rc = ZV_FILE_FAIL("fstat", EACCES);
    } else {
        const std::string inode = "/proc/self/fd/" + std::to_string(fd);
        if (chmod(inode.c_str(), static_cast<mode_t>(mode)) != 0) rc = ZV_FILE_FAIL("chmod", errno);
    }
    close(fd);
    return rc;
}

bool zv_folder_private(const struct stat& status, uint32_t also_trusted) {
    return S_ISDIR(status.st_mode) &&
           (status.st_uid == 0 || status.st_uid == ZV_FsIdentityUid() || status.st_uid == also_trusted) &&
           (status.st_mode & 022) == 0;
}

int32_t ZV_PathFolderPrivate(const char* path, uint32_t also_trusted) {
    const std::string folder = zv_path_folder_of(path);
    struct stat status;
    return stat(folder.c_str(), &status) == 0 && zv_folder_private(status, also_trusted);
}

int32_t ZV_DirRemoveOne(const char* path) {
    const std::string resolved = zv_path_resolve(path);
    if (ZV_FileSyscalls()->rmdir(resolved.c_str()) != 0) return ZV_FILE_FAIL("rmdir", errno);
    return ZV_OK;
}

int32_t ZV_DirCreate(const char* path, int32_t recursive) {
    return create_folders(path, recursive, kSystemFolderMode);
}

int32_t ZV_DirEnsureSticky(const char* path) {
    struct statx status;
    if (const int error = zv_statx_path(path, &status); error != 0)
        return ZV_FILE_FAIL("statx", error);
    if (!S_ISDIR(status.stx_mode)) return ZV_ENOTDIR;
    if ((status.stx_mode & S_ISVTX) != 0 || status.stx_uid != ZV_FsIdentityUid()) return ZV_OK;
    return ZV_PathChmodOwn(path, S_IFDIR, (status.stx_mode & 07777) | S_ISVTX);
}

int32_t ZV_DirEnsureOwn(const char* path, uint32_t mode) {
    if (mode == kSystemFolderMode || mode > 07777 || (mode & (S_IWGRP | S_IWOTH)) != 0)
        return ZV_EINVAL;
    const std::string resolved = zv_path_resolve(path);
    struct stat status;
    if (lstat(resolved.c_str(), &status) != 0) {
        if (errno != ENOENT) return ZV_FILE_FAIL("lstat", errno);
        const int32_t rc = create_one(path, mode);
        // Made by another process since the look: that folder passes the checks below.
        if (rc != ZV_EEXIST) return rc;
        if (lstat(resolved.c_str(), &status) != 0) return ZV_FILE_FAIL("lstat", errno);
    }
    if (S_ISLNK(status.st_mode)) return ZV_FILE_FAIL("lstat", EACCES);
    if (!S_ISDIR(status.st_mode)) return ZV_ENOTDIR;
    const mode_t shared = status.st_mode & (S_IWGRP | S_IWOTH);
    if (status.st_uid == ZV_FsIdentityUid()) {
        if (shared == 0) return ZV_OK;
        return ZV_PathChmodOwn(path, S_IFDIR, (status.st_mode & 07777) & ~shared);
    }
    if (status.st_uid != 0 || shared != 0) return ZV_FILE_FAIL("lstat", EACCES);
    return ZV_OK;
}

int32_t ZV_DirEnsureOwnAt(int folder, const char* name, uint32_t mode) {
    if (mode == kSystemFolderMode || mode > 07777 || (mode & (S_IWGRP | S_IWOTH)) != 0)
        return ZV_EINVAL;
    const std::string_view entry = name != nullptr ? name : "";
    if (entry.empty() || entry == "." || entry == ".." ||
        entry.find_first_of("/\\") != std::string_view::npos)
        return ZV_EINVAL;
    // mkdirat makes the name in this folder and nowhere else: it follows no link standing there.
    const bool made = ::mkdirat(folder, name, static_cast<mode_t>(mode & 01777)) == 0;
    if (!made && errno != EEXIST) return ZV_FILE_FAIL("mkdirat", errno);
    int fd = -1;
    const int32_t opened = ZV_DirOpenBeneath(folder, entry, &fd);
    if (opened == ZV_ELOOP) return ZV_FILE_FAIL("openat", EACCES);
    if (opened != ZV_OK) return opened;
    struct stat status {};
    int32_t rc = ZV_OK;
    if (fstat(fd, &status) != 0) {
        rc = ZV_FILE_FAIL("fstat", errno);
    } else if (status.st_uid == ZV_FsIdentityUid()) {
        const mode_t shared = status.st_mode & (S_IWGRP | S_IWOTH);
        const mode_t wanted = made ? static_cast<mode_t>(mode) : (status.st_mode & 07777) & ~shared;
        if ((status.st_mode & 07777) != wanted && fchmod(fd, wanted) != 0)
            rc = ZV_FILE_FAIL("fchmod", errno);
        // A folder root made for a root-owned tree's other owner is that owner's.
        if (rc == ZV_OK && made && ZV_FsIdentityUid() == 0) {
            struct stat holder {};
            if (fstat(folder, &holder) != 0) rc = ZV_FILE_FAIL("fstat", errno);
            else if (const int error = zv_give_to_folder_owner_in(fd, holder); error != 0)
                rc = ZV_FILE_FAIL("fchown", error);
        }
    } else if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        rc = ZV_FILE_FAIL("fstat", EACCES);
    }
    close(fd);
    return rc;
}

int32_t ZV_DirCreateMode(const char* path, int32_t recursive, uint32_t mode) {
    if (mode > 07777 || mode == kSystemFolderMode) return ZV_EINVAL;
    return create_folders(path, recursive, mode);
}

namespace {

int32_t create_folders(const char* path, int32_t recursive, uint32_t mode) {
    if (!recursive) return create_one(path, mode);
    // Separators as '/', repeated ones collapsed.
    std::string normal;
    for (const char* p = path; *p != '\0'; ++p) {
        const char c = is_separator(*p) ? '/' : *p;
        if (c == '/' && !normal.empty() && normal.back() == '/') continue;
        normal += c;
    }
    std::vector<std::string> prefixes;
    for (size_t i = 1; i < normal.size(); ++i)
        if (normal[i] == '/') prefixes.push_back(normal.substr(0, i));
    if (!normal.empty() && normal.back() != '/') prefixes.push_back(normal);
    for (const auto& prefix : prefixes) {
        struct statx status;
        const int error = zv_statx_path(prefix.c_str(), &status);
        if (error == 0) {
            if (!S_ISDIR(status.stx_mode)) return ZV_ENOTDIR;
            if (&prefix == &prefixes.back() && (mode & S_ISVTX) != 0) {
                if (const int32_t rc = ZV_DirEnsureSticky(prefix.c_str()); rc != ZV_OK) return rc;
            }
            continue;
        }
        if (error != ENOENT) return ZV_FILE_FAIL("statx", error);
        const int32_t rc = create_one(prefix.c_str(), mode);
        // Another thread or process may have made it between the look and the creation.
        if (rc == ZV_EEXIST && zv_statx_path(prefix.c_str(), &status) == 0 &&
            S_ISDIR(status.stx_mode)) {
            continue;
        }
        if (rc != ZV_OK) return rc;
    }
    return ZV_OK;
}

}  // namespace

int32_t ZV_DirRemove(const char* path, int32_t recursive) {
    int32_t rc = ZV_DirRemoveOne(path);
    if (rc != ZV_OK || !recursive) return rc;
    std::string current = path;
    for (;;) {
        char parent[4096];
        if (ZV_PathSplit(parent, sizeof parent, nullptr, 0, current.c_str()) != ZV_OK)
            return ZV_ENAMETOOLONG;
        if (parent[0] == '\0' || std::strcmp(parent, ".") == 0 ||
            (is_separator(parent[0]) && parent[1] == '\0'))
            return ZV_OK;
        rc = ZV_DirRemoveOne(parent);
        // A parent that still holds something, or is in use, ends the walk.
        if (rc == ZV_EACCES || rc == ZV_EEXIST || rc == ZV_ENOTEMPTY || rc == ZV_EBUSY ||
            rc == ZV_ERROR_SHARING_VIOLATION)
            return ZV_OK;
        if (rc != ZV_OK) return rc;
        current = parent;
    }
}

int32_t ZV_DirCopyTree(const char* source, const char* destination) {
    std::string from = source, to = destination;
    if (from.empty() || !is_separator(from.back())) from += '/';
    if (to.empty() || !is_separator(to.back())) to += '/';
    ZV_DIR* listing = nullptr;
    if (ZV_DirOpen(&listing, from.c_str()) != ZV_OK) return 0;
    bool ok = ZV_DirCreate(to.c_str(), 1) == ZV_OK;
    while (ok && ZV_DirNext(listing) == ZV_OK) {
        const std::string name = listing->entry;
        if (name == "." || name == "..") continue;
        ZV_STAT status;
        if (ZV_DirEntryStat(listing, &status, ZV_STAT_TYPE) != ZV_OK) continue;
        if (status.type == ZV_STAT_TYPE_DIRECTORY)
            ok = ZV_DirCopyTree((from + name).c_str(), (to + name).c_str()) != 0;
        else
            ok = ZV_FileCopy((from + name).c_str(), (to + name).c_str(), ZV_COPY_FAIL_IF_EXISTS) ==
                 ZV_OK;
    }
    ZV_DirClose(&listing);
    return ok ? 1 : 0;
}

// ---- Rename and removal ---------------------------------------------------------------------

int32_t ZV_PathRename(const char* old_path, const char* new_path, uint32_t flags) {
    if ((flags & ZV_RENAME_REPLACE) && (flags & ZV_RENAME_NOREPLACE)) return ZV_EINVAL;
    const bool replace = (flags & ZV_RENAME_REPLACE) != 0;
    const std::string from = zv_path_resolve(old_path);
    const std::string to = zv_path_resolve(new_path);
    int error = rename_once(from, to, replace);
    if (error == ENOENT && replace) error = rename_once(from, to, false);
    uint32_t sleep_ms = kRenameFirstSleepMs;
    for (uint32_t retry = 0; error != 0 && refused(error) && retry < kRenameRetries; ++retry) {
        ZV_FileSyscalls()->sleep_ms(sleep_ms);
        sleep_ms *= 2;
        error = rename_once(from, to, replace);
    }
    return error == 0 ? ZV_OK : ZV_FILE_FAIL("rename", error);
}

int32_t ZV_PathRenameReplace(const char* old_path, const char* new_path) {
    return ZV_PathRename(old_path, new_path, ZV_RENAME_REPLACE);
}

namespace {

// The folder of path as every open finds it, joined with its last name taken exactly.
std::string exact_last_name(const char* path) {
    const std::string_view whole(path);
    const size_t slash = whole.find_last_of("/\\");
    if (slash == std::string_view::npos) return std::string(whole);
    return zv_path_folder_of(path) + "/" + std::string(whole.substr(slash + 1));
}

// The status of the entry path itself (a link not followed): 0 or the error number.
int entry_status(const std::string& path, struct statx* out) {
    return ZV_FileSyscalls()->status(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                                     STATX_TYPE | STATX_UID | STATX_NLINK, out) == 0
               ? 0
               : errno;
}

// The folder of a name others may make entries under, open for looking at them beneath it
// (O_PATH: nothing is read), with the name's last component.
struct NameBeneath {
    int folder = -1;
    std::string last;

    explicit NameBeneath(const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string(".")
                                : slash == 0               ? std::string("/")
                                                           : path.substr(0, slash);
        last = slash == std::string::npos ? path : path.substr(slash + 1);
        folder = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    NameBeneath(const NameBeneath&) = delete;
    NameBeneath& operator=(const NameBeneath&) = delete;
    ~NameBeneath() {
        if (folder >= 0) close(folder);
    }
};

// The status of the entry name of the folder open at folder, found beneath it (ZV_StatBeneath:
// no link followed, no mount crossed, so a mount another user made there is never asked
// anything; where the system refuses openat2, ZV_StatNoOpenat2's look, which asks no file
// system either and still tells a mount point): ZV_OK, ZV_ENOENT, ZV_EXDEV for a mount point,
// or the failure.
int32_t entry_status_beneath(int folder, const std::string& name, struct statx* out) {
    struct stat entry {};
    int32_t rc = ZV_StatBeneath(folder, name, &entry);
    if (rc == ZV_ENOSYS) rc = ZV_StatNoOpenat2(folder, name, &entry);
    if (rc != ZV_OK) return rc;
    *out = {};
    out->stx_mode = static_cast<uint16_t>(entry.st_mode);
    out->stx_uid = entry.st_uid;
    out->stx_nlink = static_cast<uint32_t>(entry.st_nlink);
    return ZV_OK;
}

// An entry of the service's own of the kind of the one being placed (type: its S_IFMT bits):
// of the effective user or root, and, for a regular file, with one link.
bool own_entry(const struct statx& status, uint32_t type) {
    return (status.stx_mode & S_IFMT) == type &&
           (status.stx_uid == 0 || status.stx_uid == ZV_FsIdentityUid()) &&
           (!S_ISREG(status.stx_mode) || status.stx_nlink == 1);
}

// Names of an entry set aside: "<name>.recusada.<seconds>.<12 random characters>" drawn from the
// key-quality pool, so that no other user can make one of them first; a name found taken all
// the same is drawn again, up to kAsideTries times.
constexpr int kAsideTries = 16;
constexpr size_t kAsideRandom = 12;

std::string aside_name(const std::string& name) {
    std::string side =
        name + ".recusada." + std::to_string(static_cast<long long>(time(nullptr))) + ".";
    char random[kAsideRandom];
    ZV_PathUnforeseenName(random, random + kAsideRandom);
    return side.append(random, kAsideRandom);
}

// Renames the entry at path (resolved) to a fresh aside name of name (the path's wanted
// spelling), never replacing: 0 (the new name in aside) or the error number.
int set_aside(const std::string& path, const std::string& name, char* aside, size_t aside_size) {
    int error = EEXIST;
    for (int attempt = 0; attempt < kAsideTries && error == EEXIST; ++attempt) {
        const std::string side = aside_name(name);
        error = rename_once(path, side, false);
        if (error == 0 && aside != nullptr && aside_size > 0)
            ZV_StrCopy(aside, aside_size, side.c_str());
    }
    return error;
}

// Rounds of ZV_PathPlaceOwn: each one finds the name free, or held, and acts in one step; an
// entry that vanishes or comes back between two steps costs a round.
constexpr int kPlaceTries = 8;

// Where the file system refuses exchanges: the entry found under to is moved aside first (to a
// name nobody can foresee) and the name taken by the next round, so the name is free for a
// moment but nothing of another user is ever used or replaced. 0, kOursCameBack when the entry
// moved turned out to be one of ours (put back), or the error number (ENOENT: it went first).
constexpr int kOursCameBack = -1;
int move_aside_first(const std::string& to, const NameBeneath& at, uint32_t type, char* aside,
                     size_t aside_size, uint32_t* owner) {
    char side[4096];
    if (const int error = set_aside(to, to, side, sizeof side); error != 0) return error;
    struct statx moved{};
    const std::string_view moved_name = std::string_view(side).substr(to.size() - at.last.size());
    if (entry_status_beneath(at.folder, std::string(moved_name), &moved) == ZV_OK &&
        own_entry(moved, type)) {
        // One of ours took the name in between: it goes back, and the name stays its.
        rename_once(side, to, false);
        return kOursCameBack;
    }
    if (aside != nullptr && aside_size > 0) ZV_StrCopy(aside, aside_size, side);
    if (owner != nullptr) *owner = moved.stx_uid;
    return 0;
}

}  // namespace

int32_t ZV_PathSetAside(const char* path, char* aside, size_t aside_size) {
    if (aside != nullptr && aside_size > 0) aside[0] = '\0';
    const std::string resolved = zv_path_resolve(path);
    if (const int error = set_aside(resolved, resolved, aside, aside_size); error != 0)
        return ZV_FILE_FAIL("rename", error);
    return ZV_OK;
}

int32_t ZV_PathSetAsideAt(int folder, const char* name, char* aside, size_t aside_size) {
    if (aside != nullptr && aside_size > 0) aside[0] = '\0';
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return ZV_EINVAL;
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    int error = EEXIST;
    for (int attempt = 0; attempt < kAsideTries && error == EEXIST; ++attempt) {
        const std::string side = aside_name(name);
        error = sys->rename_at(folder, name, folder, side.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                          : errno;
        if (error == 0 && aside != nullptr && aside_size > 0)
            ZV_StrCopy(aside, aside_size, side.c_str());
    }
    // ENOENT and a mount point's EBUSY are answers, not faults.
    if (error == ENOENT) return ZV_ENOENT;
    if (error == EBUSY) return ZV_EBUSY;
    return error == 0 ? ZV_OK : ZV_FILE_FAIL("renameat2", error);
}

int32_t ZV_PathSetAsideInto(int folder, const char* name, int into, char* aside,
                            size_t aside_size) {
    if (aside != nullptr && aside_size > 0) aside[0] = '\0';
    if (folder < 0 || into < 0 || name == nullptr || name[0] == '\0' ||
        std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return ZV_EINVAL;
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    // The entry's own name first; a taken one gets a suffix nobody can foresee.
    constexpr size_t kLongest = 255;
    const std::string whole(name);
    int error = EEXIST;
    for (int attempt = 0; attempt <= kAsideTries && (error == EEXIST || error == ENAMETOOLONG);
         ++attempt) {
        std::string side = whole;
        if (attempt > 0) {
            side.resize(std::min(side.size(), kLongest - 1 - kAsideRandom));
            char random[kAsideRandom];
            ZV_PathUnforeseenName(random, random + kAsideRandom);
            side.append(1, '.').append(random, kAsideRandom);
        }
        error = sys->rename_at(folder, name, into, side.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                       : errno;
        if (error == 0 && aside != nullptr && aside_size > 0)
            ZV_StrCopy(aside, aside_size, side.c_str());
    }
    // ENOENT, a mount point's EBUSY and a refusal to move the entry are answers, not faults.
    if (error == ENOENT) return ZV_ENOENT;
    if (error == EBUSY) return ZV_EBUSY;
    if (error == EACCES) return ZV_EACCES;
    if (error == EPERM) return ZV_EPERM;
    return error == 0 ? ZV_OK : ZV_FILE_FAIL("renameat2", error);
}

int32_t ZV_PathPlaceOwn(const char* own_path, const char* path, char* aside, size_t aside_size,
                        uint32_t* owner) {
    if (aside != nullptr && aside_size > 0) aside[0] = '\0';
    const std::string from = exact_last_name(own_path);
    const std::string to = exact_last_name(path);
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    struct statx placed{};
    if (const int error = entry_status(from, &placed); error != 0)
        return ZV_FILE_FAIL("statx", error);
    const uint32_t type = placed.stx_mode & S_IFMT;
    // What holds the name is looked at beneath its folder only: a mount point there (another
    // user's FUSE server that may never answer) is left untouched, ZV_EXDEV.
    const NameBeneath at(to);
    if (at.folder < 0) return ZV_FILE_FAIL("open", errno);
    bool exchanges = true;
    for (int attempt = 0; attempt < kPlaceTries; ++attempt) {
        int error = rename_once(from, to, false);
        if (error == 0) return ZV_OK;
        if (error != EEXIST) return ZV_FILE_FAIL("rename", error);
        struct statx found{};
        if (const int32_t rc = entry_status_beneath(at.folder, at.last, &found); rc != ZV_OK) {
            if (rc == ZV_ENOENT) continue;  // removed meanwhile: the name is free again
            return rc;
        }
        if (own_entry(found, type)) return ZV_EEXIST;
        if (exchanges) {
            // One step: the name is never free for another user to take.
            if (sys->rename(from.c_str(), to.c_str(), RENAME_EXCHANGE) == 0) {
                struct statx swapped = found;
                if (entry_status(from, &swapped) == 0 && own_entry(swapped, type)) {
                    // The foreign entry went and one of ours took the name before the
                    // exchange: put both back.
                    if (sys->rename(from.c_str(), to.c_str(), RENAME_EXCHANGE) != 0)
                        return ZV_FILE_FAIL("rename", errno);
                    return ZV_EEXIST;
                }
                if (set_aside(from, to, aside, aside_size) != 0 && aside != nullptr &&
                    aside_size > 0)
                    ZV_StrCopy(aside, aside_size, from.c_str());
                if (owner != nullptr) *owner = swapped.stx_uid;
                return ZV_OK;
            }
            error = errno;
            if (error == ENOENT) continue;
            if (error != EINVAL) return ZV_FILE_FAIL("rename", error);
            exchanges = false;   // flags refused here (as on NFS): the fallback from now on
        }
        error = move_aside_first(to, at, type, aside, aside_size, owner);
        if (error == kOursCameBack) return ZV_EEXIST;
        if (error != 0 && error != ENOENT) return ZV_FILE_FAIL("rename", error);
    }
    return ZV_EBUSY;
}

int32_t ZV_DirPlaceOwn(const char* path, uint32_t mode, char* aside, size_t aside_size,
                       uint32_t* owner) {
    if (aside != nullptr && aside_size > 0) aside[0] = '\0';
    const std::string to = exact_last_name(path);
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
    constexpr size_t kChars = 16;
    int32_t rc = ZV_EEXIST;
    std::string fresh;
    for (int attempt = 0; attempt < kAsideTries && rc == ZV_EEXIST; ++attempt) {
        char random[kChars];
        ZV_PathUnforeseenName(random, random + kChars);
        fresh = folder + "." + std::string(random, kChars) + ".nova";
        rc = ZV_DirCreateMode(fresh.c_str(), 0, mode);
    }
    if (rc != ZV_OK) return rc;
    rc = ZV_PathPlaceOwn(fresh.c_str(), to.c_str(), aside, aside_size, owner);
    if (rc != ZV_OK) ZV_FileSyscalls()->rmdir(fresh.c_str());
    return rc;
}

char* ZV_PathOwnerText(uint32_t owner, char* text, size_t size) {
    if (text == nullptr || size == 0) return text;
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> area(1024);
    int error = 0;
    while ((error = getpwuid_r(owner, &account, area.data(), area.size(), &found)) == ERANGE &&
           area.size() < 65536)
        area.resize(area.size() * 2);
    if (error == 0 && found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
        ZV_StrPrintf(text, size, "usuario %u (%s)", owner, found->pw_name);
    else
        ZV_StrPrintf(text, size, "usuario %u", owner);
    return text;
}

int32_t ZV_PathUnlink(const char* path) {
    return ZV_PathUnlinkEx(path, 0);
}

int32_t ZV_PathUnlinkEx(const char* path, uint32_t /*flags*/) {
    // Removing a name never waits for its holders here: open descriptors keep the data, and the
    // name is free for a new file at once.
    const std::string resolved = zv_path_resolve(path);
    if (ZV_FileSyscalls()->unlink(resolved.c_str()) != 0) return ZV_FILE_FAIL("unlink", errno);
    return ZV_OK;
}

char* ZV_PathRandomName(char* start, char* end) {
    ZV_RANDOM rng;
    ZV_RandomSeed(&rng, ZV_RandomEntropySeed());
    for (char* p = start; p < end; ++p)
        *p = kRandomAlphabet[ZV_RandomBounded(&rng, kRandomAlphabetSize)];
    return end;
}

char* ZV_PathUnforeseenName(char* start, char* end) {
    uint8_t bytes[32];
    char* p = start;
    while (p < end) {
        ZV_CriptoRandom(bytes, static_cast<int32_t>(sizeof bytes));
        // Bytes of 252 and above are dropped so that each of the 63 characters is as likely.
        for (size_t i = 0; i < sizeof bytes && p < end; ++i) {
            if (bytes[i] >= 4 * kRandomAlphabetSize) continue;
            *p++ = kRandomAlphabet[bytes[i] % kRandomAlphabetSize];
        }
    }
    return end;
}

// ---- Path text ------------------------------------------------------------------------------

char* ZV_PathNormSeparators(char* destination, const char* source, char separator) {
    if (separator == '\0') separator = '/';
    size_t i = 0;
    for (; source[i] != '\0'; ++i) destination[i] = is_separator(source[i]) ? separator : source[i];
    destination[i] = '\0';
    return destination;
}

char* ZV_PathNormDup(const char* path, char separator) {
    auto* copy = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(std::strlen(path) + 1)));
    return copy != nullptr ? ZV_PathNormSeparators(copy, path, separator) : nullptr;
}

size_t ZV_PathJoin(char* buffer, size_t size, const char* first, const char* second) {
    if (size == 0) return 0;
    const size_t first_whole = std::strlen(first);
    size_t first_length = first_whole;
    if (first_length > 0 && is_separator(first[first_length - 1])) --first_length;
    if (is_separator(second[0])) ++second;
    const size_t second_length = std::strlen(second);
    if (size < first_length + second_length + 2) {
        buffer[size - 1] = '\0';
        return 1;
    }
    size_t at = 0;
    std::memmove(buffer, first, first_length);
    at += first_length;
    if (first_whole > 0) buffer[at++] = '/';
    std::memmove(buffer + at, second, second_length);
    at += second_length;
    buffer[at] = '\0';
    return at + 1;
}

char* ZV_PathJoinDup(const char* first, const char* second) {
    const size_t size = std::strlen(first) + std::strlen(second) + 2;
    auto* joined = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(size)));
    if (joined != nullptr) ZV_PathJoin(joined, size, first, second);
    return joined;
}

int32_t ZV_PathSplit(char* directory, size_t directory_size, char* base, size_t base_size,
                     const char* path) {
    const size_t whole = std::strlen(path);
    size_t end = whole;
    while (end > 0 && is_separator(path[end - 1])) --end;
    const char* dir_text = ".";
    size_t dir_length = 1;
    const char* base_text = path;
    size_t base_length = 0;
    if (whole > 0 && end == 0) {
        dir_text = base_text = "/";
        dir_length = base_length = 1;
    } else if (whole > 0) {
        size_t start = end;
        while (start > 0 && !is_separator(path[start - 1])) --start;
        base_text = path + start;
        base_length = end - start;
        if (start > 0) {
            size_t stop = start;
            while (stop > 0 && is_separator(path[stop - 1])) --stop;
            if (stop == 0) {
                dir_text = "/";
                dir_length = 1;
            } else {
                dir_text = path;
                dir_length = stop;
            }
        }
    }
    if (!put_text(base, base_size, base_text, base_length)) return ZV_ENAMETOOLONG;
    if (!put_text(directory, directory_size, dir_text, dir_length)) return ZV_ENAMETOOLONG;
    return ZV_OK;
}

int32_t ZV_FileClearReadOnly(const char* path) {
    const std::string resolved = zv_path_resolve(path);
    struct stat status;
    if (stat(resolved.c_str(), &status) != 0) {
        ZV_FILE_FAIL("stat", errno);
        return 0;
    }
    if (chmod(resolved.c_str(), (status.st_mode & 07777) | S_IWUSR) != 0) {
        ZV_FILE_FAIL("chmod", errno);
        return 0;
    }
    return 1;
}
