// The file object and its four operation tables: raw descriptor, C-library descriptor,
// C-library stream and buffered stream.
#include "runtime/fsidentity.h"
#include "runtime/file.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "files/filesys_internal.h"
#include "runtime/bstream.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/path.h"

struct ZV_FILE_OPS {
    int32_t (*close)(ZV_FILE* file);
    int32_t (*flush)(ZV_FILE* file, uint32_t mode);
    int32_t (*read)(ZV_FILE* file, size_t* count, void* buffer, size_t size);
    int32_t (*pread)(ZV_FILE* file, size_t* count, void* buffer, size_t size, int64_t offset);
    int32_t (*seek)(ZV_FILE* file, int64_t* position, int64_t offset, int32_t whence);
    int32_t (*size)(ZV_FILE* file, int64_t* size);
    int32_t (*truncate)(ZV_FILE* file, int64_t size);
    int32_t (*write)(ZV_FILE* file, size_t* count, const void* data, size_t size);
    int32_t (*pwrite)(ZV_FILE* file, size_t* count, const void* data, size_t size,
                      int64_t offset);
    int32_t (*gets)(ZV_FILE* file, char* buffer, size_t size);
    int32_t (*dup)(ZV_FILE* file, ZV_FILE* copy);
};

namespace {

// ---- Operations shared by the tables --------------------------------------------------------

constexpr size_t kZeroPiece = 4096;
constexpr int64_t kLargestDescriptorSize = 0x7FFFFFFE;

// Writes count zero bytes through ops: at the current position, or at offset when it is >= 0.
int32_t write_zeros(ZV_FILE* file, const ZV_FILE_OPS* ops, int64_t count, int64_t offset) {
    static const unsigned char kZeros[kZeroPiece] = {};
    while (count > 0) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(count, kZeroPiece));
        size_t written = 0;
        const int32_t rc = offset >= 0 ? ops->pwrite(file, &written, kZeros, piece, offset)
                                       : ops->write(file, &written, kZeros, piece);
        if (rc != ZV_OK) return rc;
        count -= static_cast<int64_t>(piece);
        if (offset >= 0) offset += static_cast<int64_t>(piece);
    }
    return ZV_OK;
}

// Size through a table's own seek: current position, end, back.
int32_t size_by_seek(ZV_FILE* file, int64_t* size) {
    const ZV_FILE_OPS* ops = file->operations;
    int64_t here = 0;
    int32_t rc = ops->seek(file, &here, 0, SEEK_CUR);
    if (rc == ZV_OK) rc = ops->seek(file, size, 0, SEEK_END);
    if (rc == ZV_OK) rc = ops->seek(file, nullptr, here, SEEK_SET);
    return rc;
}

// Type, size and link count of an open descriptor, and nothing else: a status query that asks
// for a file's times makes its next write take a fine-grained time stamp (the kernel's
// multigrain time stamps), so a file asked for its size before every write would pay for an
// inode update at every write. 0 or the error number.
int size_status(int fd, struct statx* status) {
    return statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_NLINK, status) == 0
               ? 0
               : errno;
}

// Size of a plain descriptor: one status query for a regular file; other kinds (devices) by
// seeking.
int32_t descriptor_size(ZV_FILE* file, int64_t* size) {
    struct statx status;
    const int error = size_status(file->handle, &status);
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    if (!S_ISREG(status.stx_mode)) return size_by_seek(file, size);
    *size = static_cast<int64_t>(status.stx_size);
    return ZV_OK;
}

// Positioned read and write through a table's own seek.
int32_t pread_by_seek(ZV_FILE* file, size_t* count, void* buffer, size_t size, int64_t offset) {
    *count = 0;
    const int32_t rc = file->operations->seek(file, nullptr, offset, SEEK_SET);
    return rc != ZV_OK ? rc : file->operations->read(file, count, buffer, size);
}

int32_t pwrite_by_seek(ZV_FILE* file, size_t* count, const void* data, size_t size,
                       int64_t offset) {
    *count = 0;
    const int32_t rc = file->operations->seek(file, nullptr, offset, SEEK_SET);
    return rc != ZV_OK ? rc : file->operations->write(file, count, data, size);
}

int32_t dup_unsupported(ZV_FILE*, ZV_FILE* copy) {
    std::memset(copy, 0, sizeof *copy);
    return ZV_ENOSYS;
}

// ---- Raw descriptor -------------------------------------------------------------------------
// Positioned reads and writes use pread/pwrite and leave the position they promise (after the
// bytes moved) in the object; the descriptor is moved there only when an operation that uses
// the position comes next. Objects that share their descriptor's position with a duplicate
// seek and transfer instead, so that each sees the position the other leaves.

extern const ZV_FILE_OPS kRawOps;
extern const ZV_FILE_OPS kRawSharedOps;

// Moves the descriptor to the position a positioned transfer left, if any.
int32_t raw_settle(ZV_FILE* file) {
    if (file->position < 0) return ZV_OK;
    if (lseek(file->handle, static_cast<off_t>(file->position), SEEK_SET) < 0)
        return ZV_FILE_FAIL("lseek", errno);
    file->position = -1;
    return ZV_OK;
}

int32_t raw_close(ZV_FILE* file) {
    if (close(file->handle) != 0) return ZV_FILE_FAIL("close", errno);
    return ZV_OK;
}

int32_t raw_flush(ZV_FILE* file, uint32_t mode) {
    if (mode != 0 && (mode & (ZV_FLUSH_LAYER | ZV_FLUSH_SYSTEM)) == 0) return ZV_OK;
    if (ZV_FileSyscalls()->fsync(file->handle) != 0) return ZV_FILE_FAIL("fsync", errno);
    return ZV_OK;
}

int32_t raw_read(ZV_FILE* file, size_t* count, void* buffer, size_t size) {
    *count = 0;
    if (const int32_t rc = raw_settle(file); rc != ZV_OK) return rc;
    const ssize_t n =
        zv_retry_eintr([&] { return ZV_FileSyscalls()->read(file->handle, buffer, size); });
    if (n < 0) return ZV_FILE_FAIL("read", errno);
    *count = static_cast<size_t>(n);
    return ZV_OK;
}

int32_t raw_seek(ZV_FILE* file, int64_t* position, int64_t offset, int32_t whence) {
    if (whence < SEEK_SET || whence > SEEK_END) return ZV_EINVAL;
    if (whence == SEEK_CUR && file->position >= 0) {
        offset += file->position;
        whence = SEEK_SET;
    }
    const off_t at = lseek(file->handle, static_cast<off_t>(offset), whence);
    if (at < 0) return ZV_FILE_FAIL("lseek", errno);
    file->position = -1;
    if (position != nullptr) *position = at;
    return ZV_OK;
}

int32_t raw_write(ZV_FILE* file, size_t* count, const void* data, size_t size) {
    *count = 0;
    if (const int32_t rc = raw_settle(file); rc != ZV_OK) return rc;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (*count < size) {
        const ssize_t n = zv_retry_eintr([&] {
            return ZV_FileSyscalls()->write(file->handle, bytes + *count, size - *count);
        });
        if (n < 0) return ZV_FILE_FAIL("write", errno);
        if (n == 0) return ZV_FILE_FAIL("write", EIO);
        *count += static_cast<size_t>(n);
    }
    return ZV_OK;
}

// Positioned read and write of the raw table: the position ends after the bytes moved (at
// the offset when nothing moved); a negative offset fails as the seek to it would, leaving the
// position alone.
int32_t raw_pread(ZV_FILE* file, size_t* count, void* buffer, size_t size, int64_t offset) {
    *count = 0;
    if (offset < 0) return ZV_FILE_FAIL("lseek", EINVAL);
    const ssize_t n = zv_retry_eintr([&] {
        return ZV_FileSyscalls()->pread(file->handle, buffer, size, static_cast<off_t>(offset));
    });
    file->position = offset;
    if (n < 0) return ZV_FILE_FAIL("read", errno);
    *count = static_cast<size_t>(n);
    file->position += n;
    return ZV_OK;
}

int32_t raw_pwrite(ZV_FILE* file, size_t* count, const void* data, size_t size,
                   int64_t offset) {
    *count = 0;
    if (offset < 0) return ZV_FILE_FAIL("lseek", EINVAL);
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (*count < size) {
        const auto at = static_cast<off_t>(offset + static_cast<int64_t>(*count));
        const ssize_t n = zv_retry_eintr([&] {
            return ZV_FileSyscalls()->pwrite(file->handle, bytes + *count, size - *count, at);
        });
        if (n <= 0) {
            file->position = at;
            return ZV_FILE_FAIL("write", n < 0 ? errno : EIO);
        }
        *count += static_cast<size_t>(n);
    }
    file->position = offset + static_cast<int64_t>(*count);
    return ZV_OK;
}

// Sets the size by writing zeros at the end or cutting there; the position ends at the end.
int32_t raw_truncate(ZV_FILE* file, int64_t size) {
    if (size < 0) return ZV_EINVAL;
    int64_t end = 0;
    int32_t rc = raw_seek(file, &end, 0, SEEK_END);
    if (rc != ZV_OK) return rc;
    if (size > end) return write_zeros(file, &kRawOps, size - end, -1);
    rc = raw_seek(file, nullptr, size, SEEK_SET);
    if (rc != ZV_OK) return rc;
    if (ZV_FileSyscalls()->ftruncate(file->handle, static_cast<off_t>(size)) != 0)
        return ZV_FILE_FAIL("ftruncate", errno);
    return ZV_OK;
}

// Line read over a table's read and seek: reads a chunk, keeps it up to the first line break
// and moves the position back over the rest.
int32_t gets_by_chunk(ZV_FILE* file, char* buffer, size_t size) {
    if (size < 2) return ZV_EINVAL;
    const ZV_FILE_OPS* ops = file->operations;
    size_t got = 0;
    buffer[0] = '\0';
    int32_t rc = ops->read(file, &got, buffer, size - 1);
    if (rc != ZV_OK) return rc;
    buffer[got] = '\0';
    if (got == 0) return ZV_FINISHED;
    size_t end = 0;
    while (end < got && buffer[end] != '\r' && buffer[end] != '\n') ++end;
    if (end == got) return ZV_OK;
    while (end < got && buffer[end] == '\r') ++end;
    if (end < got && buffer[end] == '\n') ++end;
    const size_t excess = got - end;
    if (excess == 0) return ZV_OK;
    std::memset(buffer + end, 0, excess);
    return ops->seek(file, nullptr, -static_cast<int64_t>(excess), SEEK_CUR);
}

int32_t raw_dup(ZV_FILE* file, ZV_FILE* copy) {
    if (file->layer != nullptr) return dup_unsupported(file, copy);
    if (const int32_t rc = raw_settle(file); rc != ZV_OK) {
        std::memset(copy, 0, sizeof *copy);
        return rc;
    }
    const int fd = fcntl(file->handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        std::memset(copy, 0, sizeof *copy);
        return ZV_FILE_FAIL("dup", errno);
    }
    copy->handle = fd;
    copy->descriptor = file->descriptor >= 0 ? fd : -1;
    copy->layer = nullptr;
    copy->position = -1;
    copy->device = file->device;
    copy->inode = file->inode;
    // The two now share one position: neither may keep it to itself any more.
    if (file->operations == &kRawOps) file->operations = &kRawSharedOps;
    copy->operations = file->operations;
    copy->magic = ZV_FILE_MAGIC;
    return ZV_OK;
}

const ZV_FILE_OPS kRawOps = {
    raw_close,    raw_flush, raw_read,   raw_pread,     raw_seek, descriptor_size,
    raw_truncate, raw_write, raw_pwrite, gets_by_chunk, raw_dup,
};

const ZV_FILE_OPS kRawSharedOps = {
    raw_close,    raw_flush, raw_read,       pread_by_seek, raw_seek, descriptor_size,
    raw_truncate, raw_write, pwrite_by_seek, gets_by_chunk, raw_dup,
};

// ---- C-library descriptor -------------------------------------------------------------------
// On Linux the descriptor is the file's own; the table differs from the raw one in how it sets
// the size (ftruncate extends with zeros as well).

int32_t descriptor_truncate(ZV_FILE* file, int64_t size) {
    if (size < 0) return ZV_EINVAL;
    if (size > kLargestDescriptorSize) return raw_truncate(file, size);
    if (ZV_FileSyscalls()->ftruncate(file->handle, static_cast<off_t>(size)) != 0)
        return ZV_FILE_LIBC_FAIL("ftruncate", errno);
    return raw_seek(file, nullptr, 0, SEEK_END);
}

const ZV_FILE_OPS kDescriptorOps = {
    raw_close, raw_flush,    raw_read,            pread_by_seek, raw_seek,     descriptor_size,
    descriptor_truncate,     raw_write,           pwrite_by_seek, gets_by_chunk, raw_dup,
};

// ---- C-library stream -----------------------------------------------------------------------

enum class LastOp { none, read, write };

struct StreamLayer {
    const ZV_FILE_OPS* below;
    FILE* stream;
    LastOp last;
};

StreamLayer* stream_of(ZV_FILE* file) { return static_cast<StreamLayer*>(file->layer); }

// A stream that switches between reading and writing must seek in between.
int32_t stream_switch(StreamLayer* layer, LastOp next) {
    if (layer->last != LastOp::none && layer->last != next &&
        fseeko(layer->stream, 0, SEEK_CUR) != 0)
        return ZV_FILE_LIBC_FAIL("fseeko", errno);
    layer->last = next;
    return ZV_OK;
}

int32_t stream_close(ZV_FILE* file) {
    StreamLayer* layer = stream_of(file);
    int32_t rc = ZV_OK;
    if (fclose(layer->stream) != 0) rc = ZV_FILE_LIBC_FAIL("fclose", errno);
    ZV_MemFree(layer);
    file->layer = nullptr;
    return rc;
}

int32_t stream_flush(ZV_FILE* file, uint32_t mode) {
    StreamLayer* layer = stream_of(file);
    if (mode == 0) mode = ZV_FLUSH_LAYER | ZV_FLUSH_SYSTEM;
    if ((mode & ZV_FLUSH_LAYER) && fflush(layer->stream) != 0)
        return ZV_FILE_LIBC_FAIL("fflush", errno);
    if (mode & ~ZV_FLUSH_LAYER) return layer->below->flush(file, mode & ~ZV_FLUSH_LAYER);
    return ZV_OK;
}

int32_t stream_read(ZV_FILE* file, size_t* count, void* buffer, size_t size) {
    StreamLayer* layer = stream_of(file);
    *count = 0;
    int32_t rc = stream_switch(layer, LastOp::read);
    if (rc != ZV_OK) return rc;
    *count = fread(buffer, 1, size, layer->stream);
    if (*count < size && ferror(layer->stream)) {
        clearerr(layer->stream);
        return ZV_FILE_LIBC_FAIL("fread", errno);
    }
    return ZV_OK;
}

int32_t stream_seek(ZV_FILE* file, int64_t* position, int64_t offset, int32_t whence) {
    StreamLayer* layer = stream_of(file);
    if (fseeko(layer->stream, static_cast<off_t>(offset), whence) != 0)
        return ZV_FILE_LIBC_FAIL("fseeko", errno);
    layer->last = LastOp::none;
    const off_t at = ftello(layer->stream);
    if (at < 0) return ZV_FILE_LIBC_FAIL("ftello", errno);
    if (position != nullptr) *position = at;
    return ZV_OK;
}

int32_t stream_truncate(ZV_FILE* file, int64_t size) {
    StreamLayer* layer = stream_of(file);
    if (fflush(layer->stream) != 0) return ZV_FILE_LIBC_FAIL("fflush", errno);
    const int32_t rc = layer->below->truncate(file, size);
    if (rc != ZV_OK) return rc;
    return stream_seek(file, nullptr, 0, SEEK_END);
}

int32_t stream_write(ZV_FILE* file, size_t* count, const void* data, size_t size) {
    StreamLayer* layer = stream_of(file);
    *count = 0;
    int32_t rc = stream_switch(layer, LastOp::write);
    if (rc != ZV_OK) return rc;
    *count = fwrite(data, 1, size, layer->stream);
    if (*count < size) return ZV_FILE_LIBC_FAIL("fwrite", errno);
    return ZV_OK;
}

int32_t stream_gets(ZV_FILE* file, char* buffer, size_t size) {
    StreamLayer* layer = stream_of(file);
    if (size < 2) return ZV_EINVAL;
    buffer[0] = '\0';
    int32_t rc = stream_switch(layer, LastOp::read);
    if (rc != ZV_OK) return rc;
    if (fgets(buffer, static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF)), layer->stream) ==
        nullptr) {
        buffer[0] = '\0';
        if (ferror(layer->stream)) {
            clearerr(layer->stream);
            return ZV_FILE_LIBC_FAIL("fgets", errno);
        }
        return ZV_FINISHED;
    }
    return ZV_OK;
}

const ZV_FILE_OPS kStreamOps = {
    stream_close,    stream_flush, stream_read,  pread_by_seek,  stream_seek,     size_by_seek,
    stream_truncate, stream_write, pwrite_by_seek, stream_gets,  dup_unsupported,
};

// ---- Buffered stream ------------------------------------------------------------------------

struct BufferedLayer {
    const ZV_FILE_OPS* below;
    ZV_BSTREAM stream;
    int64_t position;   // logical position of the caller
};

BufferedLayer* buffered_of(ZV_FILE* file) { return static_cast<BufferedLayer*>(file->layer); }

int32_t buffered_read_below(void* owner, size_t* count, void* buffer, size_t size) {
    auto* file = static_cast<ZV_FILE*>(owner);
    return buffered_of(file)->below->read(file, count, buffer, size);
}

int32_t buffered_write_below(void* owner, size_t* count, const void* data, size_t size) {
    auto* file = static_cast<ZV_FILE*>(owner);
    return buffered_of(file)->below->write(file, count, data, size);
}

// Hands the buffered bytes down and drops the read-ahead, so that the position below is the
// logical one.
int32_t buffered_sync(ZV_FILE* file) {
    BufferedLayer* layer = buffered_of(file);
    const int32_t rc = ZV_BStreamFlush(&layer->stream);
    if (rc != ZV_OK) return rc;
    ZV_BStreamDiscard(&layer->stream);
    return ZV_OK;
}

int32_t buffered_close(ZV_FILE* file) {
    BufferedLayer* layer = buffered_of(file);
    const int32_t flushed = ZV_BStreamFlush(&layer->stream);
    const int32_t closed = layer->below->close(file);
    ZV_MemFree(layer);
    file->layer = nullptr;
    return flushed != ZV_OK ? flushed : closed;
}

int32_t buffered_flush(ZV_FILE* file, uint32_t mode) {
    BufferedLayer* layer = buffered_of(file);
    if (mode == 0) mode = ZV_FLUSH_LAYER | ZV_FLUSH_SYSTEM;
    if (mode & ZV_FLUSH_LAYER) {
        const int32_t rc = ZV_BStreamFlush(&layer->stream);
        if (rc != ZV_OK) return rc;
    }
    if (mode & ~ZV_FLUSH_LAYER) return layer->below->flush(file, mode & ~ZV_FLUSH_LAYER);
    return ZV_OK;
}

int32_t buffered_read(ZV_FILE* file, size_t* count, void* buffer, size_t size) {
    BufferedLayer* layer = buffered_of(file);
    *count = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (*count < size) {
        size_t got = 0;
        const int32_t rc = ZV_BStreamRead(&layer->stream, &got, out + *count, size - *count);
        *count += got;
        layer->position += static_cast<int64_t>(got);
        if (rc != ZV_OK) return rc;
        if (got == 0) break;
    }
    return ZV_OK;
}

int32_t buffered_seek(ZV_FILE* file, int64_t* position, int64_t offset, int32_t whence) {
    BufferedLayer* layer = buffered_of(file);
    int32_t rc = buffered_sync(file);
    if (rc != ZV_OK) return rc;
    if (whence == SEEK_CUR) {
        offset += layer->position;
        whence = SEEK_SET;
    }
    int64_t at = 0;
    rc = layer->below->seek(file, &at, offset, whence);
    if (rc != ZV_OK) return rc;
    layer->position = at;
    if (position != nullptr) *position = at;
    return ZV_OK;
}

int32_t buffered_truncate(ZV_FILE* file, int64_t size) {
    BufferedLayer* layer = buffered_of(file);
    int32_t rc = buffered_seek(file, nullptr, 0, SEEK_CUR);
    if (rc == ZV_OK) rc = layer->below->truncate(file, size);
    if (rc == ZV_OK) rc = layer->below->seek(file, &layer->position, 0, SEEK_CUR);
    return rc;
}

int32_t buffered_write(ZV_FILE* file, size_t* count, const void* data, size_t size) {
    BufferedLayer* layer = buffered_of(file);
    int32_t rc = ZV_BStreamWrite(&layer->stream, count, data, size);
    if (rc == ZV_ERROR_BUFFER_POSITION) {
        // Read-ahead is held: move the position below back over it, then write.
        rc = layer->below->seek(file, nullptr, -static_cast<int64_t>(layer->stream.count),
                                SEEK_CUR);
        if (rc != ZV_OK) return rc;
        ZV_BStreamDiscard(&layer->stream);
        rc = ZV_BStreamWrite(&layer->stream, count, data, size);
    }
    layer->position += static_cast<int64_t>(*count);
    return rc;
}

int32_t buffered_gets(ZV_FILE* file, char* buffer, size_t size) {
    if (size < 2) return ZV_EINVAL;
    BufferedLayer* layer = buffered_of(file);
    size_t got = 0;
    const int32_t rc = ZV_BStreamReadLine(&layer->stream, &got, buffer, size);
    layer->position += static_cast<int64_t>(got);
    if (rc != ZV_OK) return rc;
    return got == 0 ? ZV_FINISHED : ZV_OK;
}

const ZV_FILE_OPS kBufferedOps = {
    buffered_close,    buffered_flush, buffered_read,  pread_by_seek,  buffered_seek,
    size_by_seek,      buffered_truncate, buffered_write, pwrite_by_seek, buffered_gets,
    dup_unsupported,
};

// ---- Open -----------------------------------------------------------------------------------

ZV_FILE_ATTR g_default_attr{};

// Attempts of an open that a share lock refuses, and the first sleep (doubled each time).
constexpr int kShareAttempts = 6;
constexpr uint32_t kShareFirstSleepMs = 64;

// The byte of the share lock: far past any record a program locks (the journal's byte 0), so
// the share modes and the programs' own byte-range locks never meet.
constexpr off_t kShareByte = std::numeric_limits<off_t>::max() - 1;

struct flock share_region(short type) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = kShareByte;
    region.l_len = 1;
    return region;
}

// Whether another open description holds a write lock over the share byte: 0 when none,
// EWOULDBLOCK when one does, or the lock call's error number.
int share_held(int fd) {
    struct flock region = share_region(F_RDLCK);
    if (ZV_FileSyscalls()->lock(fd, F_OFD_GETLK, &region) != 0) return errno;
    return region.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
}

// The share lock of an open, an open-file-description write lock on the share byte, which only
// a descriptor open for writing can take: a deny-opener that writes holds it, and a writer
// checks that no other open description holds it. A user who may only read the file can take
// no lock that refuses or delays these opens: a read lock on the byte does not conflict with
// the check, and when it alone keeps a deny-opener from the byte, that opener goes on without
// holding it; flock is not looked at; a deny-opener that only reads holds nothing either. 0,
// EWOULDBLOCK when refused, or another error number.
int share_check(int fd, uint32_t deny, bool writes) {
    if (!writes) return 0;
    if (deny == 0 || deny == 8) return share_held(fd);
    struct flock region = share_region(F_WRLCK);
    if (ZV_FileSyscalls()->lock(fd, F_OFD_SETLK, &region) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES) return errno;
    return share_held(fd);
}

// Tries of a create-first open whose name went away between the refused create and the open.
constexpr int kCreateRaceAttempts = 8;

// Opens path. With split, an open that may create first creates the file new (O_EXCL) and,
// when something already has the name, opens it as it is, so that *created tells whether this
// call made the file; a file removed in between is created again.
// With folder other than AT_FDCWD, path is a name in the folder open at folder.
int open_descriptor(int folder, const char* path, int flags, mode_t mode, bool split,
                    bool* created) {
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    auto open_once = [&](int how) {
        if (folder == AT_FDCWD) return zv_retry_eintr([&] { return sys->open(path, how, mode); });
        // A name in a folder: never through a link nor across a mount point, whether or not
        // the system has openat2.
        return zv_open_beneath(folder, path, how, mode);
    };
    *created = false;
    if (!split || (flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) {
        const int fd = open_once(flags);
        *created = fd >= 0 && (flags & O_EXCL) != 0;
        return fd;
    }
    for (int attempt = 0; attempt < kCreateRaceAttempts; ++attempt) {
        int fd = open_once(flags | O_EXCL);
        if (fd >= 0) {
            *created = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = open_once(flags & ~O_CREAT);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int zv_regular_check(int fd, struct stat* checked) {
    struct stat own;
    struct stat& status = checked != nullptr ? *checked : own;
    if (fstat(fd, &status) != 0) return errno;
    if (!S_ISREG(status.st_mode)) return EACCES;
    // Opened without blocking, so that a planted FIFO cannot hold the open; a file reads and
    // writes as usual again.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    return 0;
}

int zv_guarded_check(int fd, const char* path, struct stat* checked) {
    struct stat own;
    struct stat& status = checked != nullptr ? *checked : own;
    if (const int error = zv_regular_check(fd, &status); error != 0) return error;
    if (!zv_owner_is_own(status.st_uid, path)) return EACCES;
    if (status.st_nlink != 1 && (path == nullptr || !ZV_PathFolderPrivate(path, ZV_FsIdentityUid()))) return EACCES;
    return 0;
}

int zv_guarded_check_in(int fd, const struct stat& folder, struct stat* checked) {
    struct stat own;
    struct stat& status = checked != nullptr ? *checked : own;
    if (const int error = zv_regular_check(fd, &status); error != 0) return error;
    if (!zv_owner_is_own_in(status.st_uid, folder)) return EACCES;
    if (status.st_nlink != 1 && !zv_folder_private(folder, ZV_FsIdentityUid())) return EACCES;
    return 0;
}

uid_t zv_sole_owner(const struct stat& folder) {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? folder.st_uid : 0;
}

int zv_give_to_folder_owner(int fd, const char* path) {
    if (ZV_FsIdentityUid() != 0) return 0;
    struct stat folder {};
    const int found = path != nullptr ? stat(zv_path_folder_of(path).c_str(), &folder)
                                      : fstatat(fd, "..", &folder, 0);
    if (found != 0) return errno;
    return zv_give_to_folder_owner_in(fd, folder);
}

int zv_give_to_folder_owner_in(int fd, const struct stat& folder) {
    if (ZV_FsIdentityUid() != 0 || zv_sole_owner(folder) == 0) return 0;
    return fchown(fd, folder.st_uid, folder.st_gid) == 0 ? 0 : errno;
}

bool zv_owner_is_own(uid_t owner, const char* path) {
    const uid_t self = ZV_FsIdentityUid();
    if (owner == self) return true;
    if (self != 0 || path == nullptr) return false;
    struct stat folder {};
    return stat(zv_path_folder_of(path).c_str(), &folder) == 0 && zv_owner_is_own_in(owner, folder);
}

bool zv_owner_is_own_in(uid_t owner, const struct stat& folder) {
    const uid_t self = ZV_FsIdentityUid();
    return owner == self || (self == 0 && zv_sole_owner(folder) == owner);
}

namespace {

// Sets up the layer the mode word asks for; the object is open and raw (or descriptor) here.
int32_t add_layer(ZV_FILE* file, const ZV_FILE_ATTR& attr, uint32_t access) {
    uint32_t layer = attr.mode & 0xF0;
    if (layer == 0) layer = file->descriptor >= 0 ? ZV_FILE_LAYER_STREAM : ZV_FILE_LAYER_NONE;
    if (layer == ZV_FILE_LAYER_STREAM && file->descriptor < 0) layer = ZV_FILE_LAYER_NONE;
    if (layer == ZV_FILE_LAYER_NONE) return ZV_OK;
    int64_t size = 512;
    if ((attr.mode & 0xF00) == ZV_FILE_SIZE_OF_FILE) {
        ZV_STAT status;
        size = ZV_FileStatObj(file, &status, ZV_STAT_SIZE) == ZV_OK
                   ? static_cast<int64_t>(status.size)
                   : 512;
    } else if ((attr.mode & 0xF00) == ZV_FILE_SIZE_OF_ATTR) {
        size = attr.buffer_size;
    }
    size = std::min<int64_t>(size, ZV_FILE_MAX_BUFFER);
    if (size <= 0) return ZV_OK;
    const auto buffer_size = static_cast<size_t>(size);

    if (layer == ZV_FILE_LAYER_STREAM) {
        auto* record = static_cast<StreamLayer*>(
            ZV_MemMalloc(static_cast<uint32_t>(sizeof(StreamLayer) + buffer_size)));
        if (record == nullptr) return ZV_ENOMEM;
        const char* text = access == ZV_OPEN_READ ? "rb" : access == ZV_OPEN_WRITE ? "wb" : "r+b";
        FILE* stream = fdopen(file->descriptor, text);
        if (stream == nullptr) {
            ZV_MemFree(record);
            return ZV_FILE_LIBC_FAIL("fdopen", errno);
        }
        if (setvbuf(stream, reinterpret_cast<char*>(record + 1), _IOFBF, buffer_size) != 0)
            ZV_FILE_LIBC_FAIL("setvbuf", errno);
        *record = StreamLayer{file->operations, stream, LastOp::none};
        file->layer = record;
        file->operations = &kStreamOps;
        return ZV_OK;
    }
    auto* record = static_cast<BufferedLayer*>(
        ZV_MemMalloc(static_cast<uint32_t>(sizeof(BufferedLayer) + buffer_size)));
    if (record == nullptr) return ZV_ENOMEM;
    record->below = file->operations;
    record->position = 0;
    ZV_BStreamInit(&record->stream, record + 1, buffer_size, buffered_read_below,
                   buffered_write_below, file);
    file->layer = record;
    file->operations = &kBufferedOps;
    return ZV_OK;
}

}  // namespace

// ---- Attributes -----------------------------------------------------------------------------

int32_t ZV_FileAttrCreate(ZV_FILE_ATTR** attr) {
    *attr = static_cast<ZV_FILE_ATTR*>(ZV_MemMalloc(sizeof(ZV_FILE_ATTR)));
    if (*attr == nullptr) return ZV_ENOMEM;
    **attr = g_default_attr;
    return ZV_OK;
}

int32_t ZV_FileAttrDestroy(ZV_FILE_ATTR** attr) {
    if (attr != nullptr) {
        ZV_MemFree(*attr);
        *attr = nullptr;
    }
    return ZV_OK;
}

int32_t ZV_FileAttrSetDefault(ZV_FILE_ATTR* const* attr) {
    if (attr == nullptr) {
        g_default_attr = ZV_FILE_ATTR{};
        return ZV_OK;
    }
    if (*attr == nullptr) return ZV_EINVAL;
    g_default_attr = **attr;
    return ZV_OK;
}

int32_t ZV_FileAttrSetBufferSize(ZV_FILE_ATTR* attr, uint32_t size) {
    attr->buffer_size = size;
    return ZV_OK;
}

int32_t ZV_FileAttrSetShare(ZV_FILE_ATTR* attr, uint32_t access_hint) {
    attr->access_hint = access_hint;
    return ZV_OK;
}

int32_t ZV_FileAttrSetMode(ZV_FILE_ATTR* attr, uint32_t mode) {
    attr->mode = mode;
    return ZV_OK;
}

int32_t ZV_FileAttrSetDeny(ZV_FILE_ATTR* attr, uint32_t deny) {
    attr->deny = deny;
    return ZV_OK;
}

int32_t ZV_FileAttrSetDescriptor(ZV_FILE_ATTR* attr, uint32_t descriptor) {
    attr->descriptor = descriptor != 0 ? 1 : 0;
    return ZV_OK;
}

int32_t ZV_FileAttrSetPermissions(ZV_FILE_ATTR* attr, uint32_t permissions) {
    attr->permissions = permissions;
    return ZV_OK;
}

// ---- Open and close -------------------------------------------------------------------------

namespace {

// Whether the attributes' buffer size is one of the choices: none, the file's, or their own
// within the maximum.
bool valid_size(const ZV_FILE_ATTR& a) {
    const uint32_t size_bits = a.mode & 0xF00;
    if (size_bits != 0 && size_bits != ZV_FILE_SIZE_OF_FILE && size_bits != ZV_FILE_SIZE_OF_ATTR)
        return false;
    return size_bits != ZV_FILE_SIZE_OF_ATTR || a.buffer_size <= ZV_FILE_MAX_BUFFER;
}

// Makes file an open object over fd, read and written through the table and the layer a
// chooses for access. On the layer's failure the object is closed, fd with it.
int32_t attach_descriptor(ZV_FILE* file, int fd, const ZV_FILE_ATTR& a, uint32_t access) {
    file->handle = fd;
    file->operations = &kRawOps;
    if (a.descriptor != 0) {
        file->descriptor = fd;
        file->operations = &kDescriptorOps;
    }
    file->magic = ZV_FILE_MAGIC;
    if (a.mode == 0) return ZV_OK;
    const int32_t rc = add_layer(file, a, access);
    if (rc != ZV_OK) ZV_FileCloseObj(file);
    return rc;
}

// ZV_FileOpenObj of path, or (folder other than AT_FDCWD) of the name path of the folder open at
// folder, taken as it is (ZV_FileOpenBeneath found it).
int32_t open_object(ZV_FILE* file, int folder, const char* path, uint32_t flags,
                    const ZV_FILE_ATTR* attr) {
    file->magic = 0;
    file->layer = nullptr;
    file->descriptor = -1;
    file->operations = nullptr;
    file->handle = -1;
    file->position = -1;
    file->device = 0;
    file->inode = 0;
    const ZV_FILE_ATTR& a = attr != nullptr ? *attr : g_default_attr;

    const uint32_t access = flags & 0xF;
    int open_flags = O_CLOEXEC;
    switch (access) {
        case ZV_OPEN_READ: open_flags |= O_RDONLY; break;
        case ZV_OPEN_WRITE: open_flags |= O_WRONLY; break;
        case ZV_OPEN_READWRITE: open_flags |= O_RDWR; break;
        default: return ZV_EINVAL;
    }
    const uint32_t creation = flags & 0xF0;
    switch (creation) {
        case ZV_OPEN_CREATE_NEW: open_flags |= O_CREAT | O_EXCL; break;
        case ZV_OPEN_CREATE_ALWAYS: open_flags |= O_CREAT; break;   // emptied after the share check
        case ZV_OPEN_EXISTING: break;
        case ZV_OPEN_ALWAYS: open_flags |= O_CREAT; break;
        default: return ZV_EINVAL;
    }
    if (a.deny != 0 && a.deny != 2 && a.deny != 4 && a.deny != 6 && a.deny != 8) return ZV_EINVAL;
    if (!valid_size(a)) return ZV_EINVAL;
    if (a.mode & ZV_FILE_WRITE_THROUGH) open_flags |= O_DSYNC;
    if (a.permissions > 07777) return ZV_EINVAL;
    const bool guarded = (flags & ZV_OPEN_GUARDED) != 0;
    const bool regular = !guarded && (flags & ZV_OPEN_REGULAR) != 0;
    if (guarded || regular) open_flags |= kZvGuardedOpenFlags;
    const mode_t create_mode = a.permissions != 0 ? static_cast<mode_t>(a.permissions) : 0666;

    // A guarded open looks at the folder of the name: by its path, or by the descriptor of the
    // folder it is opened in.
    struct stat folder_status {};
    if (guarded && folder != AT_FDCWD && fstat(folder, &folder_status) != 0)
        return ZV_FILE_FAIL("fstat", errno);
    const std::string resolved = folder == AT_FDCWD ? zv_path_resolve(path) : std::string(path);
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    bool writes = access != ZV_OPEN_READ;
    // A reader that denies others opens for writing as well where it may, since only a
    // descriptor open for writing can hold the share lock; one that may only read holds none.
    bool widened = false;
    if (!writes && a.deny != 0 && a.deny != 8) {
        open_flags = (open_flags & ~O_ACCMODE) | O_RDWR;
        writes = widened = true;
    }
    uint32_t sleep_ms = kShareFirstSleepMs;
    int fd = -1;
    bool created = false;
    struct stat checked {};  // a guarded open's status of the descriptor kept
    for (int attempt = 0;; ++attempt) {
        bool made = false;
        fd = open_descriptor(folder, resolved.c_str(), open_flags, create_mode,
                             guarded || a.permissions != 0, &made);
        if (fd < 0 && widened &&
            (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY ||
             errno == EISDIR)) {
            open_flags = (open_flags & ~O_ACCMODE) | O_RDONLY;
            writes = widened = false;
            fd = open_descriptor(folder, resolved.c_str(), open_flags, create_mode,
                                 guarded || a.permissions != 0, &made);
        }
        // A mount point or a link under a name beneath a folder is an answer (nothing on the
        // other side was asked), not traced: the caller says once what it refused.
        if (fd < 0 && errno == EXDEV && folder != AT_FDCWD) return ZV_EXDEV;
        if (fd < 0 && errno == ELOOP && folder != AT_FDCWD) return ZV_ELOOP;
        if (fd < 0) return ZV_FILE_FAIL("open", errno);
        created = created || made;
        // A guarded name is one of the service's: what a process of root makes under it is the
        // folder owner's before anything is checked or written.
        if (guarded && made) {
            const int error = folder == AT_FDCWD ? zv_give_to_folder_owner(fd, resolved.c_str())
                                                 : zv_give_to_folder_owner_in(fd, folder_status);
            if (error != 0) {
                close(fd);
                return ZV_FILE_FAIL("fchown", error);
            }
        }
        if (guarded || regular) {
            const int error = !guarded               ? zv_regular_check(fd, &checked)
                              : folder == AT_FDCWD ? zv_guarded_check(fd, resolved.c_str(), &checked)
                                                   : zv_guarded_check_in(fd, folder_status, &checked);
            if (error != 0) {
                close(fd);
                return ZV_FILE_FAIL("open", error);
            }
        }
        const int refused = share_check(fd, a.deny, writes);
        if (refused == 0) break;
        close(fd);
        if (refused != EWOULDBLOCK) return ZV_FILE_FAIL("fcntl", refused);
        sys->sleep_ms(sleep_ms);
        sleep_ms *= 2;
        if (attempt + 1 == kShareAttempts) return ZV_ERROR_SHARING_VIOLATION;
        open_flags &= ~O_EXCL;   // a file this loop created is opened again as it is
    }
    // The umask may have narrowed the bits the create asked for; a file that existed keeps its.
    if (created && a.permissions != 0 && fchmod(fd, create_mode) != 0) {
        const int error = errno;
        close(fd);
        return ZV_FILE_FAIL("fchmod", error);
    }
    if (creation == ZV_OPEN_CREATE_ALWAYS && sys->ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        return ZV_FILE_FAIL("ftruncate", error);
    }
    if (a.access_hint == ZV_FILE_HINT_SEQUENTIAL) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (a.access_hint == ZV_FILE_HINT_RANDOM) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    if (guarded || regular) {
        // The check asked the descriptor for its status: its identity costs no other call.
        file->device = static_cast<uint64_t>(checked.st_dev);
        file->inode = static_cast<uint64_t>(checked.st_ino);
    }
    return attach_descriptor(file, fd, a, access);
}

}  // namespace

int32_t ZV_FileOpenObj(ZV_FILE* file, const char* path, uint32_t flags,
                       const ZV_FILE_ATTR* attr) {
    return open_object(file, AT_FDCWD, path, flags, attr);
}

int32_t ZV_FileOpenBeneathObj(ZV_FILE* file, int base, std::string_view relative, uint32_t flags,
                              const ZV_FILE_ATTR* attr) {
    if (file == nullptr) return ZV_EINVAL;
    file->magic = 0;
    const size_t slash = relative.find_last_of("/\\");
    const std::string_view folder_part =
        slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const std::string name(slash == std::string_view::npos ? relative
                                                           : relative.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return ZV_EINVAL;
    int folder = -1;
    int32_t rc = ZV_DirOpenBeneath(base, folder_part, &folder, ZV_BENEATH_NOCASE);
    if (rc != ZV_OK) return rc;
    std::string found;
    const int error = zv_name_beneath(folder, name, &found);
    if (error != 0 && error != ENOENT) {
        close(folder);
        return error == EXDEV ? ZV_EXDEV : ZV_FILE_FAIL("statx", error);
    }
    rc = open_object(file, folder, found.c_str(), flags, attr);
    close(folder);
    return rc;
}

int32_t ZV_FileOpenBeneath(ZV_FILE** file, int base, std::string_view relative, uint32_t flags,
                           const ZV_FILE_ATTR* attr) {
    if (file == nullptr) return ZV_EINVAL;
    *file = static_cast<ZV_FILE*>(ZV_MemMalloc(sizeof(ZV_FILE)));
    if (*file == nullptr) return ZV_ENOMEM;
    const int32_t rc = ZV_FileOpenBeneathObj(*file, base, relative, flags, attr);
    if (rc != ZV_OK) {
        ZV_MemFree(*file);
        *file = nullptr;
    }
    return rc;
}

int32_t ZV_FileOpen(ZV_FILE** file, const char* path, uint32_t flags, const ZV_FILE_ATTR* attr) {
    *file = static_cast<ZV_FILE*>(ZV_MemMalloc(sizeof(ZV_FILE)));
    if (*file == nullptr) return ZV_ENOMEM;
    const int32_t rc = ZV_FileOpenObj(*file, path, flags, attr);
    if (rc != ZV_OK) {
        ZV_MemFree(*file);
        *file = nullptr;
    }
    return rc;
}

int32_t ZV_FileOpenDescriptor(ZV_FILE** file, int fd, uint32_t flags, const ZV_FILE_ATTR* attr) {
    if (file == nullptr) {
        if (fd >= 0) close(fd);
        return ZV_EINVAL;
    }
    *file = nullptr;
    const ZV_FILE_ATTR& a = attr != nullptr ? *attr : g_default_attr;
    const uint32_t access = flags & 0xF;
    const bool valid_access =
        access == ZV_OPEN_READ || access == ZV_OPEN_WRITE || access == ZV_OPEN_READWRITE;
    if (fd < 0 || !valid_access || !valid_size(a)) {
        if (fd >= 0) close(fd);
        return ZV_EINVAL;
    }
    auto* object = static_cast<ZV_FILE*>(ZV_MemMalloc(sizeof(ZV_FILE)));
    if (object == nullptr) {
        close(fd);
        return ZV_ENOMEM;
    }
    *object = ZV_FILE{};
    object->descriptor = -1;
    object->position = -1;
    const int32_t rc = attach_descriptor(object, fd, a, access);
    if (rc != ZV_OK) {
        ZV_MemFree(object);
        return rc;
    }
    *file = object;
    return ZV_OK;
}

int32_t ZV_FileIsValid(ZV_FILE* const* file) {
    return file != nullptr && *file != nullptr && (*file)->magic == ZV_FILE_MAGIC ? 1 : 0;
}

int32_t ZV_FileCloseObj(ZV_FILE* file) {
    const int32_t rc = file->operations->close(file);
    file->magic = 0;
    return rc;
}

int32_t ZV_FileClose(ZV_FILE** file) {
    const int32_t rc = ZV_FileCloseObj(*file);
    ZV_MemFree(*file);
    *file = nullptr;
    return rc;
}

// ---- Operations -----------------------------------------------------------------------------

int32_t ZV_FileFlushObj(ZV_FILE* file, uint32_t mode) { return file->operations->flush(file, mode); }
int32_t ZV_FileFlushMode(ZV_FILE** file, uint32_t mode) { return ZV_FileFlushObj(*file, mode); }
int32_t ZV_FileFlush(ZV_FILE** file) { return ZV_FileFlushObj(*file, 0); }

int32_t ZV_FileReadObj(ZV_FILE* file, size_t* count, void* buffer, size_t size) {
    return file->operations->read(file, count, buffer, size);
}
int32_t ZV_FileRead(ZV_FILE** file, size_t* count, void* buffer, size_t size) {
    return ZV_FileReadObj(*file, count, buffer, size);
}

int32_t ZV_FilePReadObj(ZV_FILE* file, size_t* count, void* buffer, size_t size, int64_t offset) {
    return file->operations->pread(file, count, buffer, size, offset);
}
int32_t ZV_FilePRead(ZV_FILE** file, size_t* count, void* buffer, size_t size, int64_t offset) {
    return ZV_FilePReadObj(*file, count, buffer, size, offset);
}

int32_t ZV_FileWriteObj(ZV_FILE* file, size_t* count, const void* data, size_t size) {
    return file->operations->write(file, count, data, size);
}
int32_t ZV_FileWrite(ZV_FILE** file, size_t* count, const void* data, size_t size) {
    return ZV_FileWriteObj(*file, count, data, size);
}

int32_t ZV_FilePWriteObj(ZV_FILE* file, size_t* count, const void* data, size_t size,
                         int64_t offset) {
    return file->operations->pwrite(file, count, data, size, offset);
}
int32_t ZV_FilePWrite(ZV_FILE** file, size_t* count, const void* data, size_t size,
                      int64_t offset) {
    return ZV_FilePWriteObj(*file, count, data, size, offset);
}

int32_t ZV_FileSeekObj(ZV_FILE* file, int64_t* position, int64_t offset, int32_t whence) {
    return file->operations->seek(file, position, offset, whence);
}
int32_t ZV_FileSeek(ZV_FILE** file, int64_t* position, int64_t offset, int32_t whence) {
    return ZV_FileSeekObj(*file, position, offset, whence);
}
int32_t ZV_FileTellObj(ZV_FILE* file, int64_t* position) {
    return file->operations->seek(file, position, 0, SEEK_CUR);
}
int32_t ZV_FileTell(ZV_FILE** file, int64_t* position) { return ZV_FileTellObj(*file, position); }

int32_t ZV_FileSizeObj(ZV_FILE* file, int64_t* size) { return file->operations->size(file, size); }
int32_t ZV_FileSize(ZV_FILE** file, int64_t* size) { return ZV_FileSizeObj(*file, size); }

int32_t ZV_FileTruncateObj(ZV_FILE* file, int64_t size) {
    return file->operations->truncate(file, size);
}
int32_t ZV_FileTruncate(ZV_FILE** file, int64_t size) { return ZV_FileTruncateObj(*file, size); }

int32_t ZV_FileGetsObj(ZV_FILE* file, char* buffer, size_t size) {
    return file->operations->gets(file, buffer, size);
}
int32_t ZV_FileGets(ZV_FILE** file, char* buffer, size_t size) {
    return ZV_FileGetsObj(*file, buffer, size);
}

int32_t ZV_FileDupObj(ZV_FILE* file, ZV_FILE* copy) {
    if (file == nullptr || file->magic != ZV_FILE_MAGIC) return ZV_EINVAL;
    return file->operations->dup(file, copy);
}

int32_t ZV_FileDup(ZV_FILE** file, ZV_FILE** copy) {
    *copy = static_cast<ZV_FILE*>(ZV_MemMalloc(sizeof(ZV_FILE)));
    if (*copy == nullptr) return ZV_ENOMEM;
    const int32_t rc = ZV_FileDupObj(*file, *copy);
    if (rc != ZV_OK) {
        ZV_MemFree(*copy);
        *copy = nullptr;
    }
    return rc;
}

int32_t ZV_FileWriteZerosObj(ZV_FILE* file, int64_t count, int64_t offset, int32_t mode) {
    if (count < 0 || (mode != 0 && mode != 1)) return ZV_EINVAL;
    if (mode == 0 && offset < 0) return ZV_EINVAL;
    return write_zeros(file, file->operations, count, mode == 0 ? offset : -1);
}

int32_t ZV_FileWriteZeros(ZV_FILE** file, int64_t count, int64_t offset, int32_t mode) {
    return ZV_FileWriteZerosObj(*file, count, offset, mode);
}

int32_t ZV_FileSizeByPath(const char* path, int64_t* size) {
    ZV_STAT status;
    const int32_t rc = ZV_PathStat(&status, path, ZV_STAT_SIZE);
    if (rc == ZV_OK) *size = static_cast<int64_t>(status.size);
    return rc;
}

int32_t ZV_FileTouch(const char* path) {
    ZV_FILE file;
    int32_t rc = ZV_FileOpenObj(&file, path, ZV_OPEN_ALWAYS | ZV_OPEN_WRITE, nullptr);
    if (rc != ZV_OK) return rc;
    return ZV_FileCloseObj(&file);
}

int32_t ZV_FileStatObj(ZV_FILE* file, ZV_STAT* record, uint32_t mask) {
    if (file->layer != nullptr) {
        const int32_t rc = file->operations->seek(file, nullptr, 0, SEEK_CUR);
        if (rc != ZV_OK) return rc;
    }
    const uint32_t wanted = zv_stat_prepare(record, mask) & ~ZV_STAT_NAME;
    if (wanted == 0) return ZV_OK;
    struct statx status;
    const int error = zv_statx_fd(file->handle, &status);
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    zv_stat_fill(record, wanted, mask, status, nullptr);
    return ZV_OK;
}

int32_t ZV_FileStat(ZV_FILE** file, ZV_STAT* record, uint32_t mask) {
    return ZV_FileStatObj(*file, record, mask);
}

int32_t ZV_FileSizeLinked(ZV_FILE** file, int64_t* size, int32_t* linked) {
    if (file == nullptr || *file == nullptr || (*file)->magic != ZV_FILE_MAGIC ||
        size == nullptr || linked == nullptr) {
        return ZV_EINVAL;
    }
    ZV_FILE* open_file = *file;
    struct statx status;
    const int error = size_status(open_file->handle, &status);
    if (error != 0) return ZV_FILE_FAIL("statx", error);
    *linked = status.stx_nlink > 0 ? 1 : 0;
    if (open_file->layer == nullptr && S_ISREG(status.stx_mode)) {
        *size = static_cast<int64_t>(status.stx_size);
        return ZV_OK;
    }
    return ZV_FileSizeObj(open_file, size);
}

int32_t ZV_FileIdentity(ZV_FILE* const* file, uint64_t* device, uint64_t* inode) {
    if (file == nullptr || *file == nullptr || (*file)->magic != ZV_FILE_MAGIC ||
        device == nullptr || inode == nullptr) {
        return ZV_EINVAL;
    }
    // An open descriptor's file never changes: its identity is asked of the system once.
    ZV_FILE* open_file = *file;
    if (open_file->device == 0 && open_file->inode == 0) {
        struct stat open_status;
        if (fstat(open_file->handle, &open_status) != 0) return ZV_FILE_FAIL("fstat", errno);
        open_file->device = static_cast<uint64_t>(open_status.st_dev);
        open_file->inode = static_cast<uint64_t>(open_status.st_ino);
    }
    *device = open_file->device;
    *inode = open_file->inode;
    return ZV_OK;
}

int32_t ZV_FileIsAtPath(ZV_FILE* const* file, const char* path) {
    uint64_t open_device = 0;
    uint64_t open_inode = 0;
    if (path == nullptr || ZV_FileIdentity(file, &open_device, &open_inode) != ZV_OK) return 0;
    const auto is_open_file = [&](dev_t device, uint64_t inode) {
        return open_device == static_cast<uint64_t>(device) && open_inode == inode ? 1 : 0;
    };
    // The exact name first: one stat answers for every path the system takes as given. The
    // case-blind look-up runs only for a name that does not exist as given (or uses '\').
    struct stat path_status;
    if (std::strchr(path, '\\') == nullptr && stat(path, &path_status) == 0) {
        return is_open_file(path_status.st_dev, path_status.st_ino);
    }
    struct statx resolved;
    if (zv_statx_path(path, &resolved) != 0) return 0;
    return is_open_file(makedev(resolved.stx_dev_major, resolved.stx_dev_minor), resolved.stx_ino);
}
