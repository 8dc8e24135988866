// The system calls through which the path and file layers reach the file system, gathered in
// one process-wide table. Production code never changes it; tests swap single entries to
// inject failures (a full disk, a refused rename, a held share lock) and put them back.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>

struct open_how;
struct statx;

struct ZV_FILE_SYSCALLS {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t size);
    // renameat2 on the working directory: flags 0 replaces, RENAME_NOREPLACE does not.
    int (*rename)(const char* from, const char* to, unsigned int flags);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*flock)(int fd, int operation);
    // fcntl with a struct flock argument (the byte-range lock commands).
    int (*lock)(int fd, int command, struct flock* region);
    void (*sleep_ms)(uint32_t milliseconds);
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
    // fdatasync: the file's data and what reading it back needs (its size) reach the disk.
    int (*fdatasync)(int fd);
    // statx: the status of a name under a folder descriptor (or, with AT_EMPTY_PATH, of the
    // descriptor itself), its times included.
    int (*status)(int directory_fd, const char* path, int flags, unsigned int mask,
                  struct statx* out);
    // renameat2 between names under two folder descriptors (flags 0 replaces; RENAME_NOREPLACE,
    // RENAME_EXCHANGE as the kernel takes them): a rename relative to a folder a caller checked.
    int (*rename_at)(int from_folder, const char* from, int to_folder, const char* to,
                     unsigned int flags);
    // unlinkat: removes a name under a folder descriptor (AT_REMOVEDIR: an empty folder).
    int (*unlink_at)(int folder, const char* name, int flags);
    // openat2: a name under a folder descriptor opened as how (struct open_how, of size bytes)
    // says, its resolution restricted (the beneath routines of runtime/dirfd.h). The new
    // descriptor, or -1 with errno.
    long (*open_beneath)(int folder, const char* path, const struct open_how* how, size_t size);
};

// The table in use. Tests that change an entry restore it before they end.
ZV_FILE_SYSCALLS* ZV_FileSyscalls();

// The table of the real system calls, for restoring entries.
const ZV_FILE_SYSCALLS* ZV_FileSyscallsDefault();
