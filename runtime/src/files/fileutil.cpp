// Whole-file copy, whole-file read and unique temporary files.
#include "runtime/fileutil.h"
#include "runtime/fsidentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "files/filesys_internal.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Names tried by the temporary-file loop: 62 to the power 3.
constexpr uint32_t kUniqueAttempts = 238328;
constexpr uint32_t kDefaultRandomCount = 5;
constexpr size_t kCopyChunk = 16384;
// Write for the file's group and for others: what a file put in place here never keeps.
constexpr uint32_t kWriteByOthers = S_IWGRP | S_IWOTH;

// Copies every byte of in to out. 0 or the failing call's code.
int32_t copy_bytes(int in, int out) {
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    char chunk[kCopyChunk];
    for (;;) {
        const ssize_t got = zv_retry_eintr([&] { return sys->read(in, chunk, sizeof chunk); });
        if (got < 0) return ZV_FILE_FAIL("read", errno);
        if (got == 0) return ZV_OK;
        for (ssize_t done = 0; done < got;) {
            const ssize_t n =
                zv_retry_eintr([&] { return sys->write(out, chunk + done, got - done); });
            if (n < 0) return ZV_FILE_FAIL("write", errno);
            if (n == 0) return ZV_FILE_FAIL("write", EIO);
            done += n;
        }
    }
}

}  // namespace

int32_t ZV_FileCopy(const char* source, const char* destination, uint32_t flags) {
    const int32_t rc =
        ZV_FileCopyRaw(source, destination, (flags & ZV_COPY_FAIL_IF_EXISTS) ? 1 : 0);
    if (rc == ZV_OK && (flags & ZV_COPY_MOVE)) ZV_PathUnlink(source);
    return rc;
}

int32_t ZV_FileCopyRaw(const char* source, const char* destination, int32_t fail_if_exists) {
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    const std::string from = zv_path_resolve(source);
    const std::string to = zv_path_resolve(destination);
    const int in = zv_retry_eintr([&] { return sys->open(from.c_str(), O_RDONLY | O_CLOEXEC, 0); });
    if (in < 0) return ZV_FILE_FAIL("open", errno);
    struct stat in_status;
    if (fstat(in, &in_status) != 0) {
        const int error = errno;
        close(in);
        return ZV_FILE_FAIL("fstat", error);
    }
    const int out_flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0);
    // A copy is never writable by another user, whatever the source allowed.
    const mode_t out_mode = in_status.st_mode & 07777 & ~static_cast<mode_t>(kWriteByOthers);
    const int out = zv_retry_eintr([&] { return sys->open(to.c_str(), out_flags, out_mode); });
    if (out < 0) {
        const int error = errno;
        close(in);
        return ZV_FILE_FAIL("open", error);
    }
    // Copying a file onto itself would empty it before reading it.
    struct stat out_status;
    if (fstat(out, &out_status) == 0 && out_status.st_dev == in_status.st_dev &&
        out_status.st_ino == in_status.st_ino) {
        close(out);
        close(in);
        return ZV_ERROR_SHARING_VIOLATION;
    }
    int32_t rc = ZV_OK;
    if (sys->ftruncate(out, 0) != 0) rc = ZV_FILE_FAIL("ftruncate", errno);
    if (rc == ZV_OK) rc = copy_bytes(in, out);
    if (rc == ZV_OK) {
        const timespec times[2] = {in_status.st_atim, in_status.st_mtim};
        futimens(out, times);
    }
    close(in);
    if (close(out) != 0 && rc == ZV_OK) rc = ZV_FILE_FAIL("close", errno);
    if (rc != ZV_OK) sys->unlink(to.c_str());
    return rc;
}

void* ZV_FileReadAll(int32_t* result, uint32_t* bytes_read, const char* path, uint32_t limit) {
    if (bytes_read != nullptr) *bytes_read = 0;
    ZV_FILE_ATTR attr{};
    attr.mode = ZV_FILE_LAYER_NONE;
    ZV_FILE file;
    *result = ZV_FileOpenObj(&file, path, ZV_OPEN_EXISTING | ZV_OPEN_READ, &attr);
    if (*result != ZV_OK) return nullptr;
    unsigned char* memory = nullptr;
    int64_t size = 0;
    *result = ZV_FileSizeObj(&file, &size);
    if (limit == 0xFFFFFFFF) limit = 0xFFFFFFFE;
    if (*result == ZV_OK && size > static_cast<int64_t>(limit)) *result = ZV_ERANGE;
    if (*result == ZV_OK) {
        memory = static_cast<unsigned char*>(ZV_MemMallocEx(
            static_cast<uint32_t>(size) + 1, ZV_MemFlags(0, ZV_MEMMALLOC_0), 0));
        if (memory == nullptr) *result = ZV_ENOMEM;
    }
    if (*result == ZV_OK) {
        size_t got = 0;
        *result = ZV_FileReadObj(&file, &got, memory, static_cast<size_t>(size));
        if (*result == ZV_OK) {
            std::memset(memory + got, 0, static_cast<size_t>(size) + 1 - got);
            if (bytes_read != nullptr) *bytes_read = static_cast<uint32_t>(got);
        } else {
            ZV_MemFree(memory);
            memory = nullptr;
        }
    }
    ZV_FileCloseObj(&file);
    return memory;
}

int32_t ZV_FileCreateTemp(ZV_FILE** file, const ZV_FILE_ATTR* attr, char* name, size_t name_size,
                          const char* directory, const char* near_path, const char* prefix,
                          uint32_t random_count, const char* suffix) {
    if (file != nullptr) *file = nullptr;
    if (prefix == nullptr) prefix = "";
    if (suffix == nullptr) suffix = "";
    if (random_count == 0) random_count = kDefaultRandomCount;
    const std::string template_name =
        std::string(prefix) + std::string(random_count, 'X') + suffix;
    if (name_size < template_name.size() + 3) return ZV_ENAMETOOLONG;

    if (directory != nullptr) {
        if (ZV_PathJoin(name, name_size, directory, template_name.c_str()) == 1)
            return ZV_ENAMETOOLONG;
    } else if (near_path != nullptr) {
        char folder[4096];
        if (ZV_PathSplit(folder, sizeof folder, nullptr, 0, near_path) != ZV_OK)
            return ZV_ENAMETOOLONG;
        const std::string joined = std::string(folder) + "/" + template_name;
        if (joined.size() + 1 > name_size) return ZV_ENAMETOOLONG;
        std::memcpy(name, joined.c_str(), joined.size() + 1);
    } else if (ZV_PathJoin(name, name_size, ".", template_name.c_str()) == 1) {
        return ZV_ENAMETOOLONG;
    }
    char* end = name + std::strlen(name) - std::strlen(suffix);
    char* start = end - random_count;

    ZV_FILE local;
    ZV_FILE* object = &local;
    if (file != nullptr) {
        object = static_cast<ZV_FILE*>(ZV_MemMalloc(sizeof(ZV_FILE)));
        if (object == nullptr) return ZV_ENOMEM;
    }
    const int32_t rc = ZV_FileCreateUnique(object, name, start, end, attr);
    if (rc != ZV_OK) {
        if (file != nullptr) ZV_MemFree(object);
        return rc;
    }
    if (file == nullptr) return ZV_FileCloseObj(object);
    *file = object;
    return ZV_OK;
}

namespace {

// Gives the file open in fd (whose status is current) owner, group and mode as far as the
// process may (see ZV_FileTakeOwnerAndMode); the owner before the mode.
int32_t give_owner_and_mode(int fd, const struct stat& current, uid_t owner, gid_t group,
                            mode_t mode) {
    const uid_t new_owner = owner != current.st_uid ? owner : static_cast<uid_t>(-1);
    const gid_t new_group = group != current.st_gid ? group : static_cast<gid_t>(-1);
    if (new_owner != static_cast<uid_t>(-1) || new_group != static_cast<gid_t>(-1)) {
        int changed = fchown(fd, new_owner, new_group);
        // A process of another user than root can give a file only to itself and to a group it
        // belongs to: it keeps the group when it may; a group it may not give gets no more than
        // others have, so that nobody reads or writes through the writer's own group what the
        // old one kept from them.
        // (root acting as another account, ZV_FsIdentityScope, is that account here).
        if (changed != 0 && errno == EPERM && ZV_FsIdentityUid() != 0) {
            changed = new_group == static_cast<gid_t>(-1) ? 0 : fchown(fd, -1, new_group);
            if (changed != 0 && errno == EPERM) {
                mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | ((mode & S_IRWXO) << 3);
                changed = 0;
            }
        }
        if (changed != 0) return ZV_FILE_FAIL("fchown", errno);
    }
    // After the owner: a change of owner takes the set-user and set-group bits away.
    if (fchmod(fd, mode) != 0) return ZV_FILE_FAIL("fchmod", errno);
    return ZV_OK;
}

// The core of ZV_FileTakeOwnerAndMode and ZV_DescriptorTakeOwner: the owner and group of the
// file at path (a missing one: its folder's where only that owner adds names) to fd, then the
// mode: the old file's with old_mode, else permissions (a missing path: permissions either way).
int32_t take_owner_and_mode(int fd, const char* path, uint32_t permissions, bool old_mode) {
    if (permissions > 07777) return ZV_EINVAL;
    struct statx old_status {};
    const int error = zv_statx_path(path, &old_status);
    if (error != 0 && error != ENOENT) return ZV_FILE_FAIL("statx", error);
    struct stat current {};
    if (fstat(fd, &current) != 0) return ZV_FILE_FAIL("fstat", errno);
    uid_t owner = current.st_uid;
    gid_t group = current.st_gid;
    mode_t mode = static_cast<mode_t>(permissions);
    if (error == 0) {
        owner = old_status.stx_uid;
        group = old_status.stx_gid;
        if (old_mode) mode = old_status.stx_mode & 07777;
    } else {
        // A new name takes its folder's owner and group where that owner alone adds names.
        struct stat folder {};
        if (stat(zv_path_folder_of(path).c_str(), &folder) != 0)
            return ZV_FILE_FAIL("stat", errno);
        if (zv_sole_owner(folder) != 0) {
            owner = folder.st_uid;
            group = folder.st_gid;
        }
    }
    return give_owner_and_mode(fd, current, owner, group, mode);
}

}  // namespace

int32_t ZV_FileTakeOwnerAndMode(ZV_FILE* file, const char* path, uint32_t new_permissions) {
    return take_owner_and_mode(file->handle, path, new_permissions, true);
}

int32_t ZV_DescriptorTakeOwner(int descriptor, const char* path, uint32_t permissions) {
    return take_owner_and_mode(descriptor, path, permissions, false);
}

int32_t ZV_DescriptorTakeOwnerOf(int descriptor, int model) {
    struct stat source {};
    if (fstat(model, &source) != 0) return ZV_FILE_FAIL("fstat", errno);
    struct stat current {};
    if (fstat(descriptor, &current) != 0) return ZV_FILE_FAIL("fstat", errno);
    return give_owner_and_mode(descriptor, current, source.st_uid, source.st_gid,
                               source.st_mode & 07777);
}

namespace {

// Renames the flushed file temporary over path and flushes the folder, so that a crash after 0
// leaves the new file under the name. *renamed tells whether the rename was made.
int32_t rename_into_place(const char* temporary, const char* path, bool* renamed) {
    const int32_t rc = ZV_PathRenameReplace(temporary, path);
    *renamed = rc == ZV_OK;
    if (rc != ZV_OK) return rc;
    // The new name reaches the disk too: a crash does not bring the old contents back.
    return ZV_FileSyncFolder(path);
}

// The temporary file, the write, fsync, rename and folder fsync of ZV_FileReplaceContents;
// permissions 0: the new file is made private and takes the old one's owner, group and
// permissions (ZV_FileTakeOwnerAndMode); with owned, it keeps permissions and takes the owner
// and group (ZV_DescriptorTakeOwner).
int32_t replace_contents(const char* path, const void* data, size_t length, const char* prefix,
                         uint32_t permissions, bool owned = false) {
    char temporary[4096];
    ZV_FILE* file = nullptr;
    ZV_FILE_ATTR attributes{};
    attributes.permissions = permissions != 0 ? permissions : 0600;
    int32_t rc = ZV_FileCreateTemp(&file, &attributes, temporary, sizeof temporary, nullptr, path,
                                   prefix, 6, ".tmp");
    if (rc != ZV_OK) return rc;
    size_t written = 0;
    if (permissions == 0) rc = ZV_FileTakeOwnerAndMode(file, path, ZV_FILE_MODE_NEW);
    if (owned) rc = ZV_DescriptorTakeOwner(file->handle, path, permissions);
    if (rc == ZV_OK && length > 0) rc = ZV_FileWrite(&file, &written, data, length);
    if (rc == ZV_OK && written != length) rc = ZV_ERROR_GENERIC;
    if (rc == ZV_OK) rc = ZV_FileFlushMode(&file, 0);
    const int32_t closed = ZV_FileClose(&file);
    if (rc == ZV_OK) rc = closed;
    bool renamed = false;
    if (rc == ZV_OK) rc = rename_into_place(temporary, path, &renamed);
    if (!renamed) ZV_PathUnlink(temporary);
    return rc;
}

}  // namespace

namespace {

// The owner, group and mode a file made beside the entry found of folder takes in its place: the
// regular file there gives them (its mode too unless ZV_REPLACE_EXACT_MODE, *mode kept then); a
// missing name, its folder's owner and group where that owner alone adds names (*owner and
// *group left -1 otherwise: the writer's). ZV_ELOOP for a link, ZV_EXDEV for a mount point,
// ZV_EACCES for another entry that is not a regular file, else the look's failure.
int32_t owner_beneath(int folder, const std::string& found, uint32_t flags, uid_t* owner,
                      gid_t* group, mode_t* mode) {
    struct stat holder {};
    if (fstat(folder, &holder) != 0) return ZV_FILE_FAIL("fstat", errno);
    struct statx old {};
    const int error = zv_statx_beneath(folder, found.c_str(), &old);
    if (error == 0) {
        if (S_ISLNK(old.stx_mode)) return ZV_ELOOP;
        if (!S_ISREG(old.stx_mode)) return ZV_EACCES;
        *owner = old.stx_uid;
        *group = old.stx_gid;
        if ((flags & ZV_REPLACE_EXACT_MODE) == 0) *mode = old.stx_mode & 07777;
    } else if (error == EXDEV || error == ELOOP) {
        return error == EXDEV ? ZV_EXDEV : ZV_ELOOP;
    } else if (error != ENOENT) {
        return ZV_FILE_FAIL("statx", error);
    } else if (zv_sole_owner(holder) != 0) {
        *owner = holder.st_uid;
        *group = holder.st_gid;
    }
    return ZV_OK;
}

}  // namespace

int32_t ZV_DescriptorTakeOwnerAt(int descriptor, int folder, const char* name,
                                 uint32_t permissions) {
    if (name == nullptr || permissions > 07777) return ZV_EINVAL;
    const std::string asked(name);
    if (asked.empty() || asked == "." || asked == ".." ||
        asked.find_first_of("/\\") != std::string::npos)
        return ZV_EINVAL;
    std::string found;
    const int error = zv_name_beneath(folder, asked, &found);
    if (error != 0 && error != ENOENT)
        return error == EXDEV ? ZV_EXDEV : ZV_FILE_FAIL("statx", error);
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    mode_t mode = static_cast<mode_t>(permissions);
    if (const int32_t rc = owner_beneath(folder, found, 0, &owner, &group, &mode); rc != ZV_OK)
        return rc;
    struct stat current {};
    if (fstat(descriptor, &current) != 0) return ZV_FILE_FAIL("fstat", errno);
    if (owner == static_cast<uid_t>(-1)) owner = current.st_uid;
    if (group == static_cast<gid_t>(-1)) group = current.st_gid;
    return give_owner_and_mode(descriptor, current, owner, group, mode);
}

int32_t ZV_FileReplaceAt(int folder, const char* name, const ZV_FILE_FILLER* filler,
                         const char* prefix, uint32_t permissions, uint32_t flags) {
    if (name == nullptr || filler == nullptr || filler->fill == nullptr || permissions == 0 ||
        permissions > 07777)
        return ZV_EINVAL;
    const std::string asked(name);
    if (asked.empty() || asked == "." || asked == ".." ||
        asked.find_first_of("/\\") != std::string::npos)
        return ZV_EINVAL;
    std::string found;
    int error = zv_name_beneath(folder, asked, &found);
    if (error != 0 && error != ENOENT)
        return error == EXDEV ? ZV_EXDEV : ZV_FILE_FAIL("statx", error);
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    mode_t mode = static_cast<mode_t>(permissions);
    if (const int32_t rc = owner_beneath(folder, found, flags, &owner, &group, &mode); rc != ZV_OK)
        return rc;

    // The temporary: a new name of the folder, made there and nowhere else (O_EXCL follows no
    // link and opens nothing that stands under the name).
    std::string temporary = std::string(prefix != nullptr ? prefix : "") + "XXXXXX.tmp";
    char* const end = temporary.data() + temporary.size() - 4;
    int fd = -1;
    for (uint32_t attempt = 0; fd < 0 && attempt < kUniqueAttempts; ++attempt) {
        ZV_PathRandomName(end - 6, end);
        fd = zv_retry_eintr([&] {
            return ::openat(folder, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd < 0 && errno != EEXIST) return ZV_FILE_FAIL("openat", errno);
    }
    if (fd < 0) return ZV_EEXIST;
    ZV_FILE_ATTR attributes{};
    attributes.buffer_size = 4096;
    attributes.mode = ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR;
    ZV_FILE* out = nullptr;
    int32_t rc = ZV_FileOpenDescriptor(&out, fd, ZV_OPEN_WRITE, &attributes);
    if (rc == ZV_OK) rc = filler->fill(out, filler->context);
    if (rc == ZV_OK) rc = ZV_FileFlushObj(out, ZV_FLUSH_LAYER);
    if (rc == ZV_OK) {
        struct stat current {};
        rc = fstat(fd, &current) == 0 ? ZV_OK : ZV_FILE_FAIL("fstat", errno);
        if (owner == static_cast<uid_t>(-1)) owner = current.st_uid;
        if (group == static_cast<gid_t>(-1)) group = current.st_gid;
        if (rc == ZV_OK) rc = give_owner_and_mode(fd, current, owner, group, mode);
    }
    if (rc == ZV_OK) rc = ZV_FileFlushObj(out, ZV_FLUSH_LAYER | ZV_FLUSH_SYSTEM);
    if (rc == ZV_OK && filler->done != nullptr) rc = filler->done(out, filler->context);
    bool renamed = false;
    if (rc == ZV_OK) {
        renamed = ZV_FileSyscalls()->rename_at(folder, temporary.c_str(), folder, found.c_str(),
                                               0) == 0;
        if (!renamed) rc = ZV_FILE_FAIL("renameat2", errno);
    }
    const int32_t closed = out != nullptr ? ZV_FileClose(&out) : ZV_OK;
    if (rc == ZV_OK) rc = closed;
    if (!renamed) {
        ZV_FileSyscalls()->unlink_at(folder, temporary.c_str(), 0);
        return rc;
    }
    // The new name reaches the disk too: a crash does not bring the old contents back.
    if (ZV_FileSyscalls()->fsync(folder) != 0) return ZV_FILE_FAIL("fsync", errno);
    return rc;
}

int32_t ZV_FileInstall(const char* temporary, const char* path) {
    ZV_FILE* file = nullptr;
    // Guarded: a link is refused, and so is a file of another user.
    int32_t rc =
        ZV_FileOpen(&file, temporary, ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED, nullptr);
    if (rc != ZV_OK) return rc;
    struct stat status {};
    if (fstat(file->handle, &status) != 0) {
        rc = ZV_FILE_FAIL("fstat", errno);
    } else if ((status.st_mode & kWriteByOthers) != 0) {
        rc = ZV_EACCES;
    }
    if (rc != ZV_OK) {
        ZV_FileClose(&file);
        return rc;
    }
    rc = ZV_FileFlushMode(&file, 0);
    const int32_t closed = ZV_FileClose(&file);
    if (rc == ZV_OK) rc = closed;
    bool renamed = false;
    return rc == ZV_OK ? rename_into_place(temporary, path, &renamed) : rc;
}

int32_t ZV_FileReplaceContents(const char* path, const void* data, size_t length,
                               const char* prefix) {
    return replace_contents(path, data, length, prefix, 0);
}

int32_t ZV_FileReplaceContentsMode(const char* path, const void* data, size_t length,
                                   const char* prefix, uint32_t permissions) {
    if (permissions == 0 || permissions > 07777) return ZV_EINVAL;
    return replace_contents(path, data, length, prefix, permissions);
}

int32_t ZV_FileReplaceContentsOwned(const char* path, const void* data, size_t length,
                                    const char* prefix, uint32_t permissions) {
    if (permissions == 0 || permissions > 07777) return ZV_EINVAL;
    return replace_contents(path, data, length, prefix, permissions, true);
}

int32_t ZV_FileOpenSame(const char* path, uint64_t device, uint64_t inode, int* descriptor) {
    *descriptor = -1;
    // The name is found as every open finds it (case-blind): the pool's file was opened that
    // way. Read only is enough for a flush; nonblocking so that no special file put at the path
    // holds the open, which the identity check then refuses.
    const std::string resolved = zv_path_resolve(path);
    const int copy = ZV_FileSyscalls()->open(resolved.c_str(),
                                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (copy < 0) return ZV_FILE_FAIL("open", errno);
    struct stat status;
    if (fstat(copy, &status) != 0) {
        const int32_t result = ZV_FILE_FAIL("fstat", errno);
        close(copy);
        return result;
    }
    if (static_cast<uint64_t>(status.st_dev) != device ||
        static_cast<uint64_t>(status.st_ino) != inode) {
        close(copy);
        return ZV_ESTALE;
    }
    *descriptor = copy;
    return ZV_OK;
}

int32_t ZV_FileSyncFolder(const char* path) {
    const std::string folder = zv_path_folder_of(path);
    const int fd = zv_retry_eintr([&] {
        return ZV_FileSyscalls()->open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    });
    if (fd < 0) return ZV_FILE_FAIL("open", errno);
    int32_t rc = ZV_OK;
    if (ZV_FileSyscalls()->fsync(fd) != 0) rc = ZV_FILE_FAIL("fsync", errno);
    close(fd);
    return rc;
}

int32_t ZV_FileTempName(char* name, size_t name_size, const char* directory,
                        const char* near_path, const char* prefix) {
    return ZV_FileCreateTemp(nullptr, nullptr, name, name_size, directory, near_path, prefix, 6,
                             nullptr);
}

int32_t ZV_FileCreateUnique(ZV_FILE* file, char* path, char* start, char* end,
                            const ZV_FILE_ATTR* attr) {
    for (uint32_t attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        ZV_PathRandomName(start, end);
        const int32_t rc =
            ZV_FileOpenObj(file, path, ZV_OPEN_CREATE_NEW | ZV_OPEN_WRITE, attr);
        if (rc != ZV_EEXIST) return rc;
    }
    return ZV_EEXIST;
}

int32_t ZV_FileReadAt(int folder, const char* name, int32_t follow_links, size_t limit,
                      std::string* bytes) {
    if (name == nullptr || bytes == nullptr) return ZV_EINVAL;
    bytes->clear();
    const int descriptor = openat(folder, name,
                                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                      (follow_links != 0 ? 0 : O_NOFOLLOW));
    if (descriptor < 0) return ZV_ErrorFromErrno(errno);
    struct stat status {};
    int32_t rc = fstat(descriptor, &status) == 0 ? ZV_OK : ZV_ErrorFromErrno(errno);
    if (rc == ZV_OK && !S_ISREG(status.st_mode))
        rc = S_ISDIR(status.st_mode) ? ZV_EISDIR : ZV_ENXIO;
    if (rc == ZV_OK && static_cast<uint64_t>(status.st_size) > limit) rc = ZV_EFBIG;
    if (rc == ZV_OK) {
        try {
            // A file that holds more than its status showed (grown since, or one of /proc) is
            // read on up to the limit; a byte past the limit makes it too large.
            bytes->resize(static_cast<size_t>(status.st_size));
            size_t got = 0;
            for (;;) {
                if (got == bytes->size()) {
                    if (got >= limit) {
                        char extra;
                        const ssize_t more = read(descriptor, &extra, 1);
                        if (more < 0 && errno == EINTR) continue;
                        if (more < 0) rc = ZV_ErrorFromErrno(errno);
                        else if (more > 0) rc = ZV_EFBIG;
                        break;
                    }
                    bytes->resize(std::min(limit, got + 4096));
                }
                const ssize_t n = read(descriptor, bytes->data() + got, bytes->size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    rc = ZV_ErrorFromErrno(errno);
                    break;
                }
                if (n == 0) break;
                got += static_cast<size_t>(n);
            }
            bytes->resize(got);
        } catch (const std::bad_alloc&) {
            rc = ZV_ENOMEM;
        }
    }
    close(descriptor);
    if (rc != ZV_OK) bytes->clear();
    return rc;
}
