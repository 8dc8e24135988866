// Whole-file operations on top of the file object and the path layer: copy, read a whole file
// into memory, unique temporary files. Failures are traced under "zvpr/file" and returned as
// result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/file.h"

// Flags of ZV_FileCopy.
enum : uint32_t {
    ZV_COPY_FAIL_IF_EXISTS = 1,   // an existing destination is ZV_EEXIST
    ZV_COPY_MOVE = 2,             // remove the source after a successful copy
};

// Copies source to destination (ZV_FileCopyRaw with fail-if-exists = flag 1); after a successful
// copy with ZV_COPY_MOVE the source is removed (that removal's result is not used). Returns the
// copy's result.
int32_t ZV_FileCopy(const char* source, const char* destination, uint32_t flags);

// Copies the bytes, the permissions (less write for group and others) and the last-write time
// of source to destination, which is created or, unless fail_if_exists, replaced. ZV_EEXIST for
// an existing destination with fail_if_exists; ZV_ERROR_SHARING_VIOLATION when both name the
// same file; else 0 or the failing call's code. A destination left incomplete by a failure is
// removed.
int32_t ZV_FileCopyRaw(const char* source, const char* destination, int32_t fail_if_exists);

// Reads the whole file at path into new memory (free with ZV_MemFree) with a NUL after its
// bytes; *bytes_read (may be NULL) gets the bytes read. Returns NULL on failure, with the code
// in *result: ZV_ERANGE for a file larger than limit (0xFFFFFFFF counts as 0xFFFFFFFE),
// ZV_ENOMEM, or the open, size or read failure. *result is 0 on success.
void* ZV_FileReadAll(int32_t* result, uint32_t* bytes_read, const char* path, uint32_t limit);

// Reads the file name in the folder open at folder (AT_FDCWD: name is a path) whole into *bytes,
// through the one descriptor it opens: read-only, close-on-exec and without blocking (a FIFO
// under the name cannot hold the open), a symbolic link refused unless follow_links, and read
// only when that descriptor shows a regular file of at most limit bytes. ZV_OK; ZV_EINVAL
// without name or bytes; ZV_ELOOP for a link not followed; ZV_EISDIR for a folder; ZV_ENXIO for
// any other file that is not regular (a device, a FIFO, a socket); ZV_EFBIG when larger than
// limit (or grown past it while read); ZV_ENOMEM; else the open, status or read failure. *bytes
// is empty on failure.
int32_t ZV_FileReadAt(int folder, const char* name, int32_t follow_links, size_t limit,
                      std::string* bytes);

// Mode of a file that the whole-file writers (ZV_FileReplaceContents, the INI rewriter) make
// where none stood and the caller names none: its owner writes, its group reads, nobody else.
inline constexpr uint32_t ZV_FILE_MODE_NEW = 0640;

// Gives the open file (one this process made to replace the file at path) the owner, group and
// permission bits of the file at path, whoever runs it, so that a rewrite by root leaves the
// file to the user it was for; a missing path gives new_permissions (07777 bits) and, where only
// its owner adds names to the folder, the folder's owner and group (as a file made for the
// service is the service's), else the writer's. A process of another user than root gives only
// what the system lets it: the file is its own, keeps its group where the process belongs to
// that group, and else gets its group with no more rights than others had. The owner goes
// before the mode (fchown, then fchmod, on the descriptor). 0; ZV_EINVAL for new_permissions
// past 07777; or the status, fchown or fchmod failure.
int32_t ZV_FileTakeOwnerAndMode(ZV_FILE* file, const char* path, uint32_t new_permissions);

// The same for a file or folder open in descriptor (one this process made for path), with
// exactly permissions (07777 bits, the group's narrowed as above) whether or not path exists:
// for a copy whose mode comes from elsewhere, and for a folder that replaces the one at path.
int32_t ZV_DescriptorTakeOwner(int descriptor, const char* path, uint32_t permissions);

// The same with the owner, group and permission bits of the file open in model: for a copy made
// beside a file reached by descriptor, whose path is not to be trusted. 0 or the failure.
int32_t ZV_DescriptorTakeOwnerOf(int descriptor, int model);

// The same for a file open in descriptor, made beside the entry name (one component, found
// case-blind) of the folder open at folder, all looked at beneath that descriptor (no link
// followed, no mount point crossed): the regular file there gives its owner, group and mode; a
// missing name gives permissions and, where only its owner adds names, the folder's owner and
// group (else the writer's). 0; ZV_EINVAL for a bad name or permissions past 07777;
// ZV_ELOOP for a link under the name, ZV_EXDEV for a mount point, ZV_EACCES for another entry
// that is no regular file; or the failing call's code.
int32_t ZV_DescriptorTakeOwnerAt(int descriptor, int folder, const char* name,
                                 uint32_t permissions);

// Replaces the contents of the file at path with the length bytes of data: they go to a new
// temporary file beside it (prefix, 6 random characters, ".tmp"; made 0600, so nobody else
// opens it while it is written), which then takes the old file's owner, group and permissions
// as ZV_FileTakeOwnerAndMode gives them (ZV_FILE_MODE_NEW for a missing path), reaches the disk
// (fsync) and is renamed over path; the folder is flushed after the rename. A reader, a crash or
// a failure at any step sees the old file whole or the new one; on a failure before the rename
// the temporary file is removed and the old file is untouched; once 0 is returned a crash leaves
// the new one. 0 or the failing call's code.
int32_t ZV_FileReplaceContents(const char* path, const void* data, size_t length,
                               const char* prefix);

// ZV_FileReplaceContents where the new file gets exactly permissions (07777 bits, in the create
// call itself, whatever the umask), not the old file's: for a file that only its writer may
// change, whatever mode the file it replaces had. A symbolic link at path is replaced, never
// followed. ZV_EINVAL for permissions outside 07777 or 0.
int32_t ZV_FileReplaceContentsMode(const char* path, const void* data, size_t length,
                                   const char* prefix, uint32_t permissions);

// ZV_FileReplaceContentsMode for a file made for the user its folder is for (a settings file):
// the new file gets exactly permissions and the owner and group ZV_DescriptorTakeOwner gives it
// (the old file's; a missing path: its folder's where only that owner adds names), so that a
// file root makes is the service's, as the files it rewrites stay. ZV_EINVAL as above.
int32_t ZV_FileReplaceContentsOwned(const char* path, const void* data, size_t length,
                                    const char* prefix, uint32_t permissions);

// What ZV_FileReplaceAt writes. fill writes the new contents into out (a buffered object over
// the temporary); done (may be NULL) runs once those contents are on the disk with their owner
// and mode, just before the rename (a cache takes the new file's identity there). Each returns
// ZV_OK or the failure that stops the replacement.
struct ZV_FILE_FILLER {
    int32_t (*fill)(ZV_FILE* out, void* context);
    int32_t (*done)(ZV_FILE* out, void* context);
    void* context;
};

// Flags of ZV_FileReplaceAt.
enum : uint32_t {
    // The new file gets exactly permissions, not the old file's (a file only its writer changes).
    ZV_REPLACE_EXACT_MODE = 1,
};

// Replaces the file name (one component, found case-blind as every open finds it) of the folder
// open at folder, all of it beneath that descriptor: nothing is looked at, made, renamed or
// removed by a path, no link is followed and no mount point crossed, so what a caller reached
// through a checked folder is where the file changes, whatever is swapped around it meanwhile.
// The contents go to a new temporary of that folder (prefix, 6 random characters, ".tmp"; made
// O_CREAT | O_EXCL, 0600 in the create call), which then takes the owner, group and permissions
// of the regular file it replaces (ZV_REPLACE_EXACT_MODE: permissions), or, for a missing name,
// permissions and the folder's owner and group where that owner alone adds names (else the
// writer's), as ZV_FileTakeOwnerAndMode gives them; reaches the disk; is renamed over the name
// within the folder; and the folder is flushed. Any failure before the rename removes the
// temporary (beneath the folder) and leaves the old file as it was. The folder descriptor must
// be one that can be flushed (opened for reading, not O_PATH).
// Result codes: ZV_OK; ZV_EINVAL for a bad name, filler or permissions (0 or past 07777);
// ZV_ELOOP for a link under the name and ZV_EXDEV for a mount point (nothing on it asked);
// ZV_EACCES for another entry that is not a regular file; else fill's, done's or the failing
// call's code (a failure of the folder's flush is returned with the new file in place).
int32_t ZV_FileReplaceAt(int folder, const char* name, const ZV_FILE_FILLER* filler,
                         const char* prefix, uint32_t permissions, uint32_t flags);

// Installs the whole file temporary (written beside path) under the name path: its contents
// reach the disk (fsync), it is renamed over path and the folder is flushed, so that once 0 is
// returned a crash leaves the new file, and before that the old one or the new one whole. A
// temporary that is not a regular file of the effective user writable by nobody else (its
// group and others could have changed what it holds) is never put in place: ZV_EACCES, and
// ZV_ELOOP for a link. A refusal or a failed flush or rename leaves both files as they were.
// 0 or the failing call's code.
int32_t ZV_FileInstall(const char* temporary, const char* path);

// The file at path (its name found as every open finds it, case-blind) opened again, read only
// and close-on-exec, into *descriptor (the caller's, to close) when it is still the file of
// device and inode: an open file description of its own. 0; ZV_ESTALE when the path names another file; the open's or status query's failure
// (traced); *descriptor -1 on failure.
int32_t ZV_FileOpenSame(const char* path, uint64_t device, uint64_t inode, int* descriptor);

// Flushes the folder that holds path (its name found as every open finds it) to the disk, so
// that a name just made, renamed or removed in it survives a crash. 0 or the failing call's code
// (the open of the folder, or its fsync).
int32_t ZV_FileSyncFolder(const char* path);

// Makes a new, unique, empty file and writes its name into name: the directory part (directory
// joined with the template; else the directory name of near_path and '/'; else "." joined),
// then prefix, random_count random characters (0 means 5) and suffix (NULL prefix or suffix as
// empty). With file not NULL the file stays open for writing in a new object (*file); with
// NULL it is closed again and only its name is kept. ZV_ENAMETOOLONG when name cannot hold the
// template + 3 bytes or the joined name; ZV_ENOMEM; ZV_EEXIST when every name tried exists;
// else 0 or the open's failure.
int32_t ZV_FileCreateTemp(ZV_FILE** file, const ZV_FILE_ATTR* attr, char* name, size_t name_size,
                          const char* directory, const char* near_path, const char* prefix,
                          uint32_t random_count, const char* suffix);

// ZV_FileCreateTemp with 6 random characters, no suffix, default attributes, file closed.
int32_t ZV_FileTempName(char* name, size_t name_size, const char* directory,
                        const char* near_path, const char* prefix);

// The naming loop: up to 238,328 times fills [start, end) of path with random characters and
// creates the file new for writing (ZV_OPEN_CREATE_NEW | ZV_OPEN_WRITE) into file; stops at the
// first result other than ZV_EEXIST and returns it.
int32_t ZV_FileCreateUnique(ZV_FILE* file, char* path, char* start, char* end,
                            const ZV_FILE_ATTR* attr);
