// The file object: every file of the system is read and written through ZV_FILE, a small record
// that holds the file's descriptor and a table of eleven operations. Four tables exist: the
// plain descriptor (raw), the C-library descriptor layer, a C-library stream (FILE) over the
// descriptor, and the runtime's buffered stream (runtime/bstream.h) over either of the first
// two; the open attributes choose. The system uses the raw table for almost every file and the
// buffered stream for the INI rewriter's temporary files.
//
// Each operation exists in an object form (*Obj: a ZV_FILE the caller owns) and a handle form
// (the address of the caller's ZV_FILE* from ZV_FileOpen). Every failure of a system call is
// traced at level 30 under "zvpr/file" and returned as a result code. A short read is not an
// error; the end of the file is 0 bytes with result 0 (line reads: ZV_FINISHED). An object is
// used by one thread at a time.
//
// Linux form: descriptors are opened close-on-exec; paths are found case-blind (runtime/path.h);
// the deny words of the attributes are advisory (see ZV_FILE_ATTR::deny).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/path.h"

// Operation table of a file object (one per layer; opaque).
struct ZV_FILE_OPS;

struct ZV_FILE {
    uint32_t magic;                  // ZV_FILE_MAGIC while open, 0 after close
    int descriptor;                  // descriptor of the C-library layer, -1 when none
    void* layer;                     // the stream or buffered layer, NULL when none
    const ZV_FILE_OPS* operations;   // the table in use
    int handle;                      // the file descriptor
    int64_t position;                // raw table: the file position a positioned transfer left
                                     // and the descriptor does not have yet; -1 when in step
    uint64_t device;                 // the open file's device and inode, learnt at a guarded
    uint64_t inode;                  // open or the first ZV_FileIdentity (both 0 until then)
};

constexpr uint32_t ZV_FILE_MAGIC = 0x0AEF00FE;

// Open attributes.
struct ZV_FILE_ATTR {
    uint32_t buffer_size;   // layer buffer size when the mode's size bits are 0x200
    uint32_t access_hint;   // 0x08000000 sequential, 0x10000000 random access, else none
    // 0x1 write-through; layer bits 0xF0: 0x10 none, 0x20 C-library stream, 0x40 buffered
    // stream, 0 the stream when a descriptor exists, else none; size bits 0xF00: 0 512 bytes,
    // 0x100 the file's size, 0x200 buffer_size, else ZV_EINVAL; sizes at most 256 KiB.
    uint32_t mode;
    // 0 or 8 share everything; 2 deny reading, 4 deny writing, 6 both; else ZV_EINVAL. On Linux
    // an open for writing with a deny value holds an open-file-description write lock on one
    // byte far past any data (which only a descriptor open for writing can take) that makes
    // opens for writing by other holders of this runtime wait and fail with
    // ZV_ERROR_SHARING_VIOLATION; programs that do not use this runtime are not held off,
    // readers are never refused, and an open for reading holds nothing (a user who may only
    // read the file can stop no writer).
    uint32_t deny;
    uint32_t descriptor;    // non-zero: use the C-library descriptor table
    // Permission bits of a file the open creates; 0 leaves them to the system (0666 less the
    // umask). Else the open creates the file with these bits in the create call itself (a
    // secret is never readable by others, not even for a moment) and then sets them exactly on
    // the descriptor, whatever the umask; a file that already existed keeps its mode.
    uint32_t permissions;
};

// Open flags: access in bits 0xF, creation in bits 0xF0.
enum : uint32_t {
    ZV_OPEN_READ = 0x2,
    ZV_OPEN_WRITE = 0x4,
    ZV_OPEN_READWRITE = 0x6,
    ZV_OPEN_CREATE_NEW = 0x30,      // fail when it exists
    ZV_OPEN_CREATE_ALWAYS = 0x50,   // create or truncate
    ZV_OPEN_EXISTING = 0x60,
    ZV_OPEN_ALWAYS = 0x90,          // open or create
    // A predictable name in a folder that others can write: a symbolic link in the last place
    // is not followed (ZV_ELOOP); the file opened must be a regular file of the effective user
    // with a single link, or with more when its folder is writable by nobody but its owner (the
    // effective user or root: no one else can have planted the name, and a link made elsewhere
    // changes nothing written through it) (else ZV_EACCES, nothing written, the mode
    // unchanged); an open that may create first tries to create the file new, so that the
    // permissions of the attributes go only to a file this open made. In a folder that only
    // its owner writes such a name is the owner's (the service's): a file a process of root
    // makes under it goes at once (on its descriptor) to the owner and group of the folder, and
    // for a process of root a file of that owner passes as its own.
    ZV_OPEN_GUARDED = 0x100,
    // A file of a folder another account writes, read (or written) as it stands there: a
    // symbolic link in the last place is not followed (ZV_ELOOP), the open never waits (a FIFO
    // or a device planted under the name does not hold it) and anything but a regular file is
    // refused (ZV_EACCES); the descriptor then reads and writes as usual. Unlike
    // ZV_OPEN_GUARDED, the owner and the links are not looked at: the file need not be ours.
    ZV_OPEN_REGULAR = 0x200,
};

// Values of the attribute words.
enum : uint32_t {
    ZV_FILE_HINT_SEQUENTIAL = 0x08000000,
    ZV_FILE_HINT_RANDOM = 0x10000000,
    ZV_FILE_WRITE_THROUGH = 0x1,
    ZV_FILE_LAYER_NONE = 0x10,
    ZV_FILE_LAYER_STREAM = 0x20,
    ZV_FILE_LAYER_BUFFERED = 0x40,
    ZV_FILE_SIZE_OF_FILE = 0x100,
    ZV_FILE_SIZE_OF_ATTR = 0x200,
    ZV_FILE_DENY_READ = 2,
    ZV_FILE_DENY_WRITE = 4,
};

// Flush modes: bit 0 the layer's buffer, bit 1 the system's buffers (fsync); 0 both.
enum : uint32_t {
    ZV_FLUSH_LAYER = 1,
    ZV_FLUSH_SYSTEM = 2,
};

// Largest layer buffer.
constexpr uint32_t ZV_FILE_MAX_BUFFER = 0x40000;

// ---- Attributes -----------------------------------------------------------------------------

// A new attributes record initialised from the process defaults (free with ZV_FileAttrDestroy).
// 0 or ZV_ENOMEM (*attr NULL).
int32_t ZV_FileAttrCreate(ZV_FILE_ATTR** attr);
// Frees the record and sets *attr to NULL. 0.
int32_t ZV_FileAttrDestroy(ZV_FILE_ATTR** attr);
// Copies *attr into the process defaults; a NULL attr zeroes them; ZV_EINVAL when *attr is NULL.
int32_t ZV_FileAttrSetDefault(ZV_FILE_ATTR* const* attr);
// Each writes one word and returns 0 (ZV_FileAttrSetDescriptor stores 1 for any non-zero).
int32_t ZV_FileAttrSetBufferSize(ZV_FILE_ATTR* attr, uint32_t size);
int32_t ZV_FileAttrSetShare(ZV_FILE_ATTR* attr, uint32_t access_hint);
int32_t ZV_FileAttrSetMode(ZV_FILE_ATTR* attr, uint32_t mode);
int32_t ZV_FileAttrSetDeny(ZV_FILE_ATTR* attr, uint32_t deny);
int32_t ZV_FileAttrSetDescriptor(ZV_FILE_ATTR* attr, uint32_t descriptor);
int32_t ZV_FileAttrSetPermissions(ZV_FILE_ATTR* attr, uint32_t permissions);

// ---- Open and close -------------------------------------------------------------------------

// Opens path by flags and attributes (NULL: the process defaults). ZV_EINVAL for an access or
// creation value outside the list, permissions outside 07777 or a bad attribute, before
// anything is opened; ZV_EEXIST for ZV_OPEN_CREATE_NEW on an existing file;
// ZV_ERROR_SHARING_VIOLATION (untraced) when a holder denies the access through six attempts
// 64, 128, ... 2048 ms apart; else 0 or the open's or the layer's failure (the file is closed
// again then).
int32_t ZV_FileOpenObj(ZV_FILE* file, const char* path, uint32_t flags, const ZV_FILE_ATTR* attr);
// The same into a new object (*file NULL on failure; ZV_ENOMEM).
int32_t ZV_FileOpen(ZV_FILE** file, const char* path, uint32_t flags, const ZV_FILE_ATTR* attr);
// The same for the file at relative beneath the folder open at base: its folders are walked
// from base one at a time without following a link nor crossing a mount (ZV_DirOpenBeneath,
// names found case-blind), and its last name, found case-blind in the folder reached, is looked
// at and opened beneath that folder as ZV_OpenBeneathAny opens a name (never through a link,
// never across a mount point: nothing on another file system mounted there is asked, whether or
// not the system has openat2) by flags and
// attributes as above (ZV_OPEN_GUARDED: the folder it checks is the one reached, by its
// descriptor). What a caller opens this way lies inside base whatever the folders' owner swaps
// meanwhile. ZV_EINVAL for a null file, an empty last name, "." or ".."; the walk's failure
// (ZV_ELOOP for a folder that is a link, ZV_EXDEV for one that is a mount point); ZV_ELOOP for
// a link and ZV_EXDEV for a mount point under the last name (none of these traced); else as
// ZV_FileOpen.
int32_t ZV_FileOpenBeneath(ZV_FILE** file, int base, std::string_view relative, uint32_t flags,
                           const ZV_FILE_ATTR* attr);
// The same into the object file (as ZV_FileOpenObj to ZV_FileOpen): its magic is 0 on failure.
int32_t ZV_FileOpenBeneathObj(ZV_FILE* file, int base, std::string_view relative, uint32_t flags,
                              const ZV_FILE_ATTR* attr);

// A new object over the descriptor fd, which the object then owns (closed by ZV_FileClose, and
// at once when this fails): a file opened elsewhere, such as one made beneath a folder's
// descriptor (runtime/dirfd.h), read and written through the object's table and the layer the
// attributes choose (NULL: the process defaults) as an open of flags' access would. Nothing is
// opened, created, checked or locked. ZV_EINVAL for a negative fd, an access value outside the
// list or a bad attribute; ZV_ENOMEM; the layer's failure.
int32_t ZV_FileOpenDescriptor(ZV_FILE** file, int fd, uint32_t flags, const ZV_FILE_ATTR* attr);

// 1 when *file is an open object, else 0.
int32_t ZV_FileIsValid(ZV_FILE* const* file);

// Closes (a buffered layer writes out first; its failure wins); the magic becomes 0.
int32_t ZV_FileCloseObj(ZV_FILE* file);
// Closes, frees the object and sets *file to NULL.
int32_t ZV_FileClose(ZV_FILE** file);

// ---- Operations -----------------------------------------------------------------------------

int32_t ZV_FileFlushObj(ZV_FILE* file, uint32_t mode);
int32_t ZV_FileFlushMode(ZV_FILE** file, uint32_t mode);
int32_t ZV_FileFlush(ZV_FILE** file);

// Reads at most size bytes at the current position; *count gets the bytes read (0 at the end).
int32_t ZV_FileReadObj(ZV_FILE* file, size_t* count, void* buffer, size_t size);
int32_t ZV_FileRead(ZV_FILE** file, size_t* count, void* buffer, size_t size);

// Reads at offset; the position ends after the bytes read.
int32_t ZV_FilePReadObj(ZV_FILE* file, size_t* count, void* buffer, size_t size, int64_t offset);
int32_t ZV_FilePRead(ZV_FILE** file, size_t* count, void* buffer, size_t size, int64_t offset);

// Writes all size bytes at the current position; *count gets the bytes written.
int32_t ZV_FileWriteObj(ZV_FILE* file, size_t* count, const void* data, size_t size);
int32_t ZV_FileWrite(ZV_FILE** file, size_t* count, const void* data, size_t size);

// Writes at offset; the position ends after the bytes written.
int32_t ZV_FilePWriteObj(ZV_FILE* file, size_t* count, const void* data, size_t size,
                         int64_t offset);
int32_t ZV_FilePWrite(ZV_FILE** file, size_t* count, const void* data, size_t size,
                      int64_t offset);

// Moves the position (whence 0 start, 1 current, 2 end); *position (may be NULL) gets it.
int32_t ZV_FileSeekObj(ZV_FILE* file, int64_t* position, int64_t offset, int32_t whence);
int32_t ZV_FileSeek(ZV_FILE** file, int64_t* position, int64_t offset, int32_t whence);
int32_t ZV_FileTellObj(ZV_FILE* file, int64_t* position);
int32_t ZV_FileTell(ZV_FILE** file, int64_t* position);

// The file's size (the position is kept).
int32_t ZV_FileSizeObj(ZV_FILE* file, int64_t* size);
int32_t ZV_FileSize(ZV_FILE** file, int64_t* size);

// Sets the file's size: a larger size appends zero bytes, a smaller one cuts; the position ends
// at the end of the file. ZV_EINVAL for a negative size.
int32_t ZV_FileTruncateObj(ZV_FILE* file, int64_t size);
int32_t ZV_FileTruncate(ZV_FILE** file, int64_t size);

// Reads one line into buffer (at most size - 1 bytes, NUL-terminated): up to the first carriage
// return or line feed, with the run of carriage returns there and one line feed after it; the
// line break stays in the text, a longer line comes in pieces. ZV_FINISHED at the end of the
// file (buffer empty); ZV_EINVAL for a size below 2.
int32_t ZV_FileGetsObj(ZV_FILE* file, char* buffer, size_t size);
int32_t ZV_FileGets(ZV_FILE** file, char* buffer, size_t size);

// A second object over the same open file (same position, same locks). ZV_EINVAL for an object
// that is not open; ZV_ENOSYS for a file with a layer (the new object zeroed).
int32_t ZV_FileDupObj(ZV_FILE* file, ZV_FILE* copy);
int32_t ZV_FileDup(ZV_FILE** file, ZV_FILE** copy);

// Writes count zero bytes in pieces of at most 4096: mode 1 at the current position, mode 0 at
// offset (ZV_EINVAL when negative); another mode or a negative count is ZV_EINVAL.
int32_t ZV_FileWriteZerosObj(ZV_FILE* file, int64_t count, int64_t offset, int32_t mode);
int32_t ZV_FileWriteZeros(ZV_FILE** file, int64_t count, int64_t offset, int32_t mode);

// Size of the file at path (ZV_PathStat).
int32_t ZV_FileSizeByPath(const char* path, int64_t* size);

// Creates the file when it is missing; never changes its content.
int32_t ZV_FileTouch(const char* path);

// The device and inode of the file *file has open into *device and *inode. A guarded open
// learnt them from its own check; another open asks the descriptor once, at the first call.
// 0, ZV_EINVAL when *file is not open or an argument is NULL, or the status call's failure
// (traced).
int32_t ZV_FileIdentity(ZV_FILE* const* file, uint64_t* device, uint64_t* inode);

// 1 when path (found as every open finds it) names the very file that *file has open: the
// same device and the same inode. 0 when it names another file (one deleted or replaced behind
// the open object's back), does not exist, or *file is not open. Only a failed status query of
// the descriptor is traced.
int32_t ZV_FileIsAtPath(ZV_FILE* const* file, const char* path);

// The size of the open file (as ZV_FileSize) and whether it still has a name: *linked 0 once
// every path of the file was removed. One fstat for a plain descriptor; no path is looked up.
// 0, ZV_EINVAL when *file is not open, or the failure of the status call.
int32_t ZV_FileSizeLinked(ZV_FILE** file, int64_t* size, int32_t* linked);

// Status of an open file (fields by mask as ZV_PathStat, without the name); a layered file
// first hands its buffered bytes down.
int32_t ZV_FileStatObj(ZV_FILE* file, ZV_STAT* record, uint32_t mask);
int32_t ZV_FileStat(ZV_FILE** file, ZV_STAT* record, uint32_t mask);
