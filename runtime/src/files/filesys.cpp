// The system-call table of the file layers, their failure tracing, the case-blind name resolver
// and the status record filler.
#include "runtime/filesys.h"

#include <dirent.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/filesys_internal.h"
#include "runtime/dirfd.h"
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
int sys_rename_at(int from_folder, const char* from, int to_folder, const char* to,
                  unsigned int flags) {
    return ::renameat2(from_folder, from, to_folder, to, flags);
}
int sys_unlink_at(int folder, const char* name, int flags) { return ::unlinkat(folder, name, flags); }
long sys_open_beneath(int folder, const char* path, const struct open_how* how, size_t size) {
    return ::syscall(SYS_openat2, folder, path, how, size);
}

constexpr ZV_FILE_SYSCALLS kDefault = {
    sys_open, sys_read,   sys_write, sys_fsync, sys_ftruncate, sys_rename, sys_unlink,
    sys_mkdir, sys_rmdir, sys_flock, sys_lock,  sys_sleep_ms,  sys_pread,  sys_pwrite,
    sys_fdatasync, sys_status, sys_rename_at, sys_unlink_at, sys_open_beneath,
};
ZV_FILE_SYSCALLS g_syscalls = kDefault;

bool exists_exactly(const std::string& path) {
    struct stat status;
    return lstat(path.empty() ? "." : path.c_str(), &status) == 0;
}

// ---- Case-blind look-ups --------------------------------------------------------------------
//
// A name not found as given is looked for in its folder's listing. The listings of the folders
// looked in are kept, each with the folder's identity and change times when it was read, and
// used again while a status query of the folder shows the same: every entry made, removed or
// renamed in a folder sets its change and modification times to the clock at that moment (the
// kernel's coarse clock, or a finer reading). A listing is kept only when the folder's times
// were older than the moment its read began by more than the time stamps' granularity, so that
// a change that came during the read, or within the same tick of the clock or of the stamp as
// the times seen, cannot leave them as they were. A look-up in a kept listing costs one status
// query instead of the folder's read.

struct Listing {
    dev_t device_major = 0;
    dev_t device_minor = 0;
    uint64_t inode = 0;
    statx_timestamp changed{};
    statx_timestamp modified{};
    std::vector<std::string> names;
    uint64_t used = 0;  // when last used, by the kept listings' clock
};

constexpr size_t kMaxListings = 64;
constexpr unsigned int kListingMask = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME;

// The kept listings, by folder as named. Made on first use: a look-up may come from a library's
// load-time constructor, before this file's own initialisation.
struct Listings {
    std::mutex lock;
    std::unordered_map<std::string, Listing> by_folder;
    uint64_t clock = 0;
};
Listings& listings() {
    static Listings kept;
    return kept;
}
std::atomic<uint64_t> g_listing_reads{0};

bool same_stamp(const statx_timestamp& a, const statx_timestamp& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_folder(const Listing& listing, const struct statx& status) {
    return listing.device_major == status.stx_dev_major &&
           listing.device_minor == status.stx_dev_minor && listing.inode == status.stx_ino &&
           same_stamp(listing.changed, status.stx_ctime) &&
           same_stamp(listing.modified, status.stx_mtime);
}

// The coarsest granularity of the file system that wrote a time stamp, as far as the stamp
// tells, in nanoseconds: whole seconds may come from one that keeps seconds or two (FAT's);
// else the largest power of ten its nanoseconds are a multiple of.
int64_t granularity_of(const statx_timestamp& stamp) {
    if (stamp.tv_nsec == 0) return 2'000'000'000;
    int64_t granularity = 1;
    for (uint32_t n = stamp.tv_nsec; n % 10 == 0; n /= 10) granularity *= 10;
    return granularity;
}

// Whether a time stamp lies before the moment at by more than its granularity.
bool settled_before(const statx_timestamp& stamp, const timespec& at) {
    const int64_t stamp_ns = stamp.tv_sec * 1'000'000'000 + stamp.tv_nsec;
    const int64_t at_ns = int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
    return stamp_ns + granularity_of(stamp) < at_ns;
}

// What the listing of a folder says of a name.
struct Lookup {
    bool folder = false;    // the folder exists (as given) and is a folder
    bool answered = false;  // a listing was there to answer
    bool exact = false;     // it holds an entry of exactly that name
    std::string other;      // else the entry of that name in another case, or ""
};

void answer_from(const std::vector<std::string>& names, const std::string& name, Lookup* out) {
    out->answered = true;
    for (const std::string& entry : names) {
        if (entry == name) {
            out->exact = true;
            out->other.clear();
            return;
        }
        if (out->other.empty() && strcasecmp(entry.c_str(), name.c_str()) == 0) out->other = entry;
    }
}

// Whether a listing of folder (as given) is kept, whatever it is worth now.
bool listing_kept(const std::string& folder) {
    Listings& kept = listings();
    std::lock_guard<std::mutex> hold(kept.lock);
    return kept.by_folder.find(folder.empty() ? "." : folder) != kept.by_folder.end();
}

// Looks name up in the listing of folder: the kept one while the folder's status matches it,
// else, with read, the folder read now (and kept when its times have settled).
Lookup look_up(const std::string& directory, const std::string& name, bool read) {
    Lookup out;
    const std::string folder = directory.empty() ? "." : directory;
    timespec began{};
    clock_gettime(CLOCK_REALTIME_COARSE, &began);
    struct statx status {};
    if (ZV_FileSyscalls()->status(AT_FDCWD, folder.c_str(), 0, kListingMask, &status) != 0 ||
        !S_ISDIR(status.stx_mode))
        return out;
    out.folder = true;
    Listings& kept = listings();
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        const auto found = kept.by_folder.find(folder);
        if (found != kept.by_folder.end() && same_folder(found->second, status)) {
            found->second.used = ++kept.clock;
            answer_from(found->second.names, name, &out);
            return out;
        }
    }
    if (!read) return out;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return out;
    g_listing_reads.fetch_add(1, std::memory_order_relaxed);
    Listing listing;
    while (const dirent* entry = readdir(dir)) listing.names.emplace_back(entry->d_name);
    closedir(dir);
    answer_from(listing.names, name, &out);
    if (settled_before(status.stx_ctime, began) && settled_before(status.stx_mtime, began)) {
        listing.device_major = status.stx_dev_major;
        listing.device_minor = status.stx_dev_minor;
        listing.inode = status.stx_ino;
        listing.changed = status.stx_ctime;
        listing.modified = status.stx_mtime;
        std::lock_guard<std::mutex> hold(kept.lock);
        listing.used = ++kept.clock;
        if (kept.by_folder.size() >= kMaxListings &&
            kept.by_folder.find(folder) == kept.by_folder.end()) {
            auto oldest = kept.by_folder.begin();
            for (auto it = kept.by_folder.begin(); it != kept.by_folder.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            kept.by_folder.erase(oldest);
        }
        kept.by_folder[folder] = std::move(listing);
    }
    return out;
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

uint64_t zv_path_listing_reads() {
    return g_listing_reads.load(std::memory_order_relaxed);
}

std::string zv_path_resolve(const char* path, bool* missing) {
    if (missing != nullptr) *missing = false;
    std::string given(path);
    for (char& c : given)
        if (c == '\\') c = '/';
    if (given.empty()) return given;

    // A plain last name in a folder named without repeated separators (the walk below writes
    // each separator once) is answered from its folder's listing where one is kept and still
    // good, else looked for as given, and only where it is not found so, in the folder's
    // listing.
    const size_t slash = given.find_last_of('/');
    const std::string last = slash == std::string::npos ? given : given.substr(slash + 1);
    const bool plain =
        !last.empty() && last != "." && last != ".." && given.find("//") == std::string::npos;
    const std::string folder = slash == std::string::npos ? std::string()
                               : slash == 0               ? std::string("/")
                                                          : given.substr(0, slash);
    const auto answer = [&](const Lookup& found) {
        if (found.exact) return given;
        if (!found.other.empty())
            return given.substr(0, slash == std::string::npos ? 0 : slash + 1) + found.other;
        if (missing != nullptr) *missing = true;
        return given;
    };
    if (plain && listing_kept(folder)) {
        const Lookup found = look_up(folder, last, /*read=*/false);
        if (found.answered) return answer(found);
    }
    if (exists_exactly(given)) return given;
    if (errno == ENOENT && plain) {  // errno of exists_exactly's lstat
        const Lookup found = look_up(folder, last, /*read=*/true);
        if (found.answered) return answer(found);
    }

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
            const Lookup found = look_up(directory, name, /*read=*/true);
            const std::string match = found.exact ? name : found.other;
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
    bool missing = false;
    const std::string resolved = zv_path_resolve(path, &missing);
    if (resolved.empty() || missing) return ENOENT;
    return zv_statx_at(AT_FDCWD, resolved.c_str(), out);
}

int zv_statx_fd(int fd, struct statx* out) {
    return ZV_FileSyscalls()->status(fd, "", AT_EMPTY_PATH, kStatxMask, out) == 0 ? 0 : errno;
}

int zv_statx_at(int directory_fd, const char* name, struct statx* out) {
    return ZV_FileSyscalls()->status(directory_fd, name, 0, kStatxMask, out) == 0 ? 0 : errno;
}

int zv_statx_entry(int directory_fd, const char* name, struct statx* out) {
    return ZV_FileSyscalls()->status(directory_fd, name, AT_SYMLINK_NOFOLLOW, kStatxMask, out) ==
                   0
               ? 0
               : errno;
}

int zv_statx_beneath(int folder, const char* name, struct statx* out) {
    int fd = -1;
    const int32_t rc = ZV_OpenBeneath(folder, name, O_PATH | O_NOFOLLOW, 0, &fd);
    // No openat2 here: the entry itself, a link not followed, a mount point told without
    // asking it anything.
    if (rc == ZV_ENOSYS) return zv_statx_nomount(folder, name, out);
    if (rc != ZV_OK) return zv_errno_of(rc);
    const int error = zv_statx_fd(fd, out);
    close(fd);
    return error;
}

namespace {

// The entry of folder that name stands for, the exact name looked at by look (0, ENOENT or the
// error number): exactly, else the entry of another case read from the folder's listing.
int name_in(int folder, const std::string& name, std::string* found,
            int (*look)(int, const char*, struct statx*)) {
    *found = name;
    struct statx status;
    const int error = look(folder, name.c_str(), &status);
    if (error != ENOENT) return error;
    // Not there as given: the folder's own listing, read from the descriptor (a fresh open of
    // ".", so that the caller's descriptor keeps its offset), tells the name in another case.
    const int listing_fd =
        zv_retry_eintr([&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (listing_fd < 0) return errno;
    DIR* dir = fdopendir(listing_fd);
    if (dir == nullptr) {
        const int failed = errno;
        close(listing_fd);
        return failed;
    }
    g_listing_reads.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    Lookup out;
    answer_from(names, name, &out);
    if (out.exact) return 0;
    if (out.other.empty()) return ENOENT;
    *found = out.other;
    return 0;
}

}  // namespace

int zv_name_at(int folder, const std::string& name, std::string* found) {
    return name_in(folder, name, found, zv_statx_entry);
}

int zv_name_beneath(int folder, const std::string& name, std::string* found) {
    return name_in(folder, name, found, zv_statx_beneath);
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
