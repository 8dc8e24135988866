// Keyed database files through a file-system shim over the unix VFS (see runtime/dbcodec.h).
//
// SQLite hands the shim whole pages at page boundaries for the database file, page records
// (4-byte page number, page, checksum) for the rollback journal and frames (24-byte header,
// page) for the write-ahead log, and reads them back the same way, plus a few short reads of
// the database header. Each write of a whole page is enciphered on its way down; each read is
// deciphered on its way up, a read of part of a page through a copy of the whole page.
// SQLite's own checksums of journal records and log frames are computed over the plain pages,
// so they hold after the round trip.
#include "runtime/dbcodec.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/hexconv.h"
#include "runtime/memory.h"
#include "runtime/pagecodec.h"
#include "dbcodec/sqlcodec_internal.h"

namespace {

constexpr sqlite3_int64 kWalHeader = 32;
constexpr sqlite3_int64 kFrameHeader = 24;
constexpr sqlite3_int64 kLockByte = 0x40000000;  // the page holding it is never stored
constexpr int kHeaderBytes = 21;                 // enough of page 1 for bytes 16, 17 and 20

enum class Kind : uint8_t { kOther, kMain, kJournal, kWal };

// The shim's record of one open file; the unix VFS's own record follows it in the same block.
struct ShimFile {
    sqlite3_file base;    // pMethods: &kMethods, NULL when the open failed
    sqlite3_file* real;   // the unix VFS's file
    Kind kind;
    BK_SQLCODEC* codec;   // main database: owned; NULL for a plain database
    ShimFile* owner;      // the main database's record (itself for the main database); NULL
                          // for files that pass through
    int reserve;          // main database: the reserve it is being given while new (0: the
                          // codec's own)
    bool assumed;         // main database: the geometry was assumed for pages written before
                          // page 1
};
static_assert(std::is_standard_layout_v<ShimFile> && offsetof(ShimFile, base) == 0,
              "SQLite hands back the file record the shim opened");

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs{};
size_t g_real_offset = 0;

// The codec's code of the last failure of this thread's file operation, for xGetLastError.
thread_local int32_t tl_codec_error = 0;

// The key of the copy that a re-key is writing: the shim attaches it to the database file of
// that path when this thread opens it.
struct PendingKey {
    std::string path;
    BK_SQLCODEC_CHAVE key;
    int reserve;  // the reserve the copy is written with
    bool used;
};
thread_local PendingKey* tl_pending = nullptr;

extern const sqlite3_io_methods kMethods;

ShimFile* shim(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file); }

int real_read(ShimFile* f, void* buffer, int n, sqlite3_int64 offset) {
    return f->real->pMethods->xRead(f->real, buffer, n, offset);
}

int real_write(ShimFile* f, const void* buffer, int n, sqlite3_int64 offset) {
    return f->real->pMethods->xWrite(f->real, buffer, n, offset);
}

// Records the codec's code for xGetLastError and returns SQLite's code of the failure.
int codec_failed(int32_t code, int sqlite_code) {
    tl_codec_error = code;
    return sqlite_code;
}

bool slot_has_key(BK_SQLCODEC* codec, int32_t slot) {
    return codec != nullptr && BK_SqlCodecChave(codec, slot)->presente != 0;
}

// The page size that the plain bytes 16 and 17 of a page 1 give (1 there stands for 65536).
int32_t header_page_size(const uint8_t* page1) { return page1[16] << 8 | page1[17] << 16; }

// Sets the codec's geometry from the plain bytes 16, 17 and 20 of a page 1; 0 or the codec's
// code.
int32_t take_geometry(BK_SQLCODEC* codec, const uint8_t* page1) {
    const int32_t page_size = header_page_size(page1);
    const int32_t reserve = page1[20];
    int32_t current_size = 0;
    int32_t current_reserve = 0;
    BK_SqlCodecGeometria(codec, &current_size, &current_reserve);
    if (current_size == page_size && current_reserve == reserve) return 0;
    return BK_SqlCodecTamanho(codec, page_size, reserve);
}

// The codec's page size, taken from the database file's header when the codec has none yet or
// when want (a size the caller sees, 0 for none) differs from it. SQLITE_OK with *size (0 while
// the file holds no header: it is shorter than one, or page 1 was never written), or
// failure_code after the codec refused the header's geometry.
int geometry(ShimFile* owner, int want, int failure_code, int32_t* size) {
    int32_t current = 0;
    BK_SqlCodecGeometria(owner->codec, &current, nullptr);
    *size = current;
    if (current != 0 && (want == 0 || want == current)) return SQLITE_OK;
    uint8_t header[kHeaderBytes];
    int rc = real_read(owner, header, sizeof header, 0);
    if (rc == SQLITE_IOERR_SHORT_READ) return SQLITE_OK;
    if (rc != SQLITE_OK) return rc;
    if (header[16] == 0 && header[17] == 0) return SQLITE_OK;
    int32_t code = take_geometry(owner->codec, header);
    if (code != 0) return codec_failed(code, failure_code);
    owner->assumed = false;
    BK_SqlCodecGeometria(owner->codec, size, nullptr);
    return SQLITE_OK;
}

// The geometry of a new database file whose pages come down before its page 1 (a transaction
// too large for the page cache): the page size of the write and the reserve the database is
// being given. Page 1 must confirm it when it comes.
int32_t assume_geometry(ShimFile* owner, int page_size) {
    const int32_t reserve = owner->reserve != 0 ? owner->reserve : BK_SqlCodecReserva(owner->codec);
    int32_t code = BK_SqlCodecTamanho(owner->codec, page_size, reserve);
    owner->assumed = code == 0;
    return code;
}

// A page 1 on its way to the database file sets the geometry; after pages were written under an
// assumed one, it must be the same.
int32_t page1_geometry(ShimFile* owner, const uint8_t* page1) {
    if (!owner->assumed) return take_geometry(owner->codec, page1);
    int32_t page_size = 0;
    int32_t reserve = 0;
    BK_SqlCodecGeometria(owner->codec, &page_size, &reserve);
    if (header_page_size(page1) != page_size || page1[20] != reserve) {
        return BK_SQLCODEC_FAIL("xWrite", BK_SQLCODEC_ERESERVA);
    }
    owner->assumed = false;
    return 0;
}

bool all_zero(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// One stretch of a read or write that lies in one region of the file: a page, or plain bytes
// (the log's header and frame headers).
struct Segment {
    sqlite3_int64 start;
    sqlite3_int64 end;
    sqlite3_int64 page_start;   // where the whole page starts; -1 for plain bytes
    sqlite3_int64 frame_start;  // log pages: where the frame header starts
};

Segment segment_at(Kind kind, int32_t page_size, sqlite3_int64 position, sqlite3_int64 end) {
    Segment s{position, end, -1, -1};
    if (kind == Kind::kMain) {
        s.page_start = position / page_size * page_size;
        s.end = std::min(end, s.page_start + page_size);
        return s;
    }
    if (position < kWalHeader) {
        s.end = std::min(end, kWalHeader);
        return s;
    }
    const sqlite3_int64 frame = kFrameHeader + page_size;
    s.frame_start = position - (position - kWalHeader) % frame;
    if (position < s.frame_start + kFrameHeader) {
        s.end = std::min(end, s.frame_start + kFrameHeader);
        return s;
    }
    s.page_start = s.frame_start + kFrameHeader;
    s.end = std::min(end, s.frame_start + frame);
    return s;
}

// The page number stored in the file as 4 big-endian bytes at offset (the prefix of a journal
// record, the start of a log frame header).
int stored_page_number(ShimFile* f, sqlite3_int64 offset, uint32_t* page) {
    uint8_t raw[4];
    int rc = real_read(f, raw, sizeof raw, offset);
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc;
    ZV_GetBe32(page, raw);
    return SQLITE_OK;
}

uint32_t lock_byte_page(int32_t page_size) {
    return static_cast<uint32_t>(kLockByte / page_size) + 1;
}

// Reads of the database file and of the log. Pages that lie wholly in the request are
// deciphered in place; a page the request covers only in part is read whole and deciphered
// aside. A page the file does not hold whole (a read past its end) comes back as zeros.
int range_read(ShimFile* f, uint8_t* buffer, int n, sqlite3_int64 offset) {
    ShimFile* owner = f->owner;
    int want = 0;
    if (f->kind == Kind::kMain && n >= 512 && (n & (n - 1)) == 0 && offset % n == 0) want = n;
    int32_t page_size = 0;
    int rc = geometry(owner, want, SQLITE_IOERR_DATA, &page_size);
    if (rc != SQLITE_OK) {
        std::memset(buffer, 0, static_cast<size_t>(n));
        return rc;
    }
    rc = real_read(f, buffer, n, offset);
    const bool short_read = rc == SQLITE_IOERR_SHORT_READ;
    if (rc != SQLITE_OK && !short_read) return rc;
    if (page_size == 0) {
        // The database file has no header yet: what it holds can only be the zeros of a page 1
        // that was never written (or of the end of a short file).
        if (short_read || all_zero(buffer, static_cast<size_t>(n))) return rc;
        std::memset(buffer, 0, static_cast<size_t>(n));
        BK_SQLCODEC_FAIL("xRead", BK_SQLCODEC_ESEMBUFFER);
        return codec_failed(BK_SQLCODEC_ESEMBUFFER, SQLITE_IOERR_DATA);
    }
    sqlite3_int64 file_size = -1;
    if (short_read && f->real->pMethods->xFileSize(f->real, &file_size) != SQLITE_OK) {
        file_size = 0;
    }
    const sqlite3_int64 end = offset + n;
    int32_t failure = 0;
    for (sqlite3_int64 position = offset; position < end && failure == 0;) {
        const Segment s = segment_at(f->kind, page_size, position, end);
        position = s.end;
        if (s.page_start < 0) continue;
        uint8_t* target = buffer + (s.start - offset);
        const size_t length = static_cast<size_t>(s.end - s.start);
        if (short_read && s.page_start + page_size > file_size) {
            std::memset(target, 0, length);
            continue;
        }
        const uint32_t page = f->kind == Kind::kMain
                                  ? static_cast<uint32_t>(s.page_start / page_size) + 1
                                  : 0;
        if (s.start == s.page_start && length == static_cast<size_t>(page_size)) {
            failure = BK_SqlCodecDecifraPagina(owner->codec, target, page);
            continue;
        }
        std::vector<uint8_t> whole(static_cast<size_t>(page_size));
        rc = real_read(f, whole.data(), page_size, s.page_start);
        if (rc == SQLITE_OK) {
            failure = BK_SqlCodecDecifraPagina(owner->codec, whole.data(), page);
            if (failure == 0) std::memcpy(target, whole.data() + (s.start - s.page_start), length);
        } else if (rc == SQLITE_IOERR_SHORT_READ) {
            std::memset(target, 0, length);
        } else {
            ZV_MemZero(whole.data(), whole.size());
            std::memset(buffer, 0, static_cast<size_t>(n));
            return rc;
        }
        ZV_MemZero(whole.data(), whole.size());
    }
    if (failure != 0) {
        std::memset(buffer, 0, static_cast<size_t>(n));
        return codec_failed(failure, SQLITE_IOERR_DATA);
    }
    return short_read ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

// Writes of the database file and of the log: plain bytes go down as they are, pages go down
// enciphered under slot A. Only whole pages can be enciphered.
int range_write(ShimFile* f, const uint8_t* buffer, int n, sqlite3_int64 offset) {
    ShimFile* owner = f->owner;
    BK_SQLCODEC* codec = owner->codec;
    if (f->kind == Kind::kMain && offset == 0 && n >= kHeaderBytes) {
        int32_t code = page1_geometry(owner, buffer);
        if (code != 0) return codec_failed(code, SQLITE_IOERR_WRITE);
    }
    int32_t page_size = 0;
    int rc = geometry(owner, 0, SQLITE_IOERR_WRITE, &page_size);
    if (rc != SQLITE_OK) return rc;
    if (page_size == 0 && f->kind == Kind::kMain && n >= 512 && n <= 65536 &&
        (n & (n - 1)) == 0 && offset % n == 0) {
        int32_t code = assume_geometry(owner, n);
        if (code != 0) return codec_failed(code, SQLITE_IOERR_WRITE);
        page_size = n;
    }
    if (page_size == 0) {
        BK_SQLCODEC_FAIL("xWrite", BK_SQLCODEC_ESEMBUFFER);
        return codec_failed(BK_SQLCODEC_ESEMBUFFER, SQLITE_IOERR_WRITE);
    }
    const sqlite3_int64 end = offset + n;
    for (sqlite3_int64 position = offset; position < end;) {
        const Segment s = segment_at(f->kind, page_size, position, end);
        position = s.end;
        const uint8_t* source = buffer + (s.start - offset);
        const int length = static_cast<int>(s.end - s.start);
        if (s.page_start < 0) {
            rc = real_write(f, source, length, s.start);
            if (rc != SQLITE_OK) return rc;
            continue;
        }
        if (s.start != s.page_start || length != page_size) {
            BK_SQLCODEC_FAIL("xWrite", ZV_EINVAL);  // part of a page cannot be enciphered
            return codec_failed(ZV_EINVAL, SQLITE_IOERR_WRITE);
        }
        uint32_t page = static_cast<uint32_t>(s.page_start / page_size) + 1;
        if (f->kind == Kind::kWal) {
            rc = stored_page_number(f, s.frame_start, &page);
            if (rc != SQLITE_OK) return rc;
        }
        const uint8_t* enciphered = nullptr;
        int32_t code = BK_SqlCodecCifraPagina(codec, source, page, BK_SQLCODEC_SLOT_A, &enciphered);
        if (code != 0) return codec_failed(code, SQLITE_IOERR_WRITE);
        rc = real_write(f, enciphered, length, s.start);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// A journal page record's page sits after its 4-byte page number, so at an offset of 4 modulo
// 8 (record and header offsets are multiples of 8); everything else in the journal is plain.
// The super-journal name is written behind the page number of the lock-byte page, which no
// page record carries.
int journal_page(ShimFile* f, int n, sqlite3_int64 offset, int failure_code, uint32_t* page) {
    *page = 0;
    int32_t page_size = 0;
    int rc = geometry(f->owner, 0, failure_code, &page_size);
    if (rc != SQLITE_OK) return rc;
    if (page_size == 0 || n != page_size || offset % 8 != 4) return SQLITE_OK;
    uint32_t number = 0;
    rc = stored_page_number(f, offset - 4, &number);
    if (rc != SQLITE_OK) return rc;
    if (number != lock_byte_page(page_size)) *page = number;
    return SQLITE_OK;
}

int journal_read(ShimFile* f, uint8_t* buffer, int n, sqlite3_int64 offset) {
    int rc = real_read(f, buffer, n, offset);
    if (rc != SQLITE_OK) {
        if (rc == SQLITE_IOERR_SHORT_READ) std::memset(buffer, 0, static_cast<size_t>(n));
        return rc;
    }
    uint32_t page = 0;
    rc = journal_page(f, n, offset, SQLITE_IOERR_DATA, &page);
    if (rc == SQLITE_OK && page != 0) {
        int32_t code = BK_SqlCodecDecifraPagina(f->owner->codec, buffer, page);
        if (code != 0) rc = codec_failed(code, SQLITE_IOERR_DATA);
    }
    if (rc != SQLITE_OK) std::memset(buffer, 0, static_cast<size_t>(n));
    return rc;
}

int journal_write(ShimFile* f, const uint8_t* buffer, int n, sqlite3_int64 offset) {
    uint32_t page = 0;
    int rc = journal_page(f, n, offset, SQLITE_IOERR_WRITE, &page);
    if (rc != SQLITE_OK) return rc;
    if (page == 0) return real_write(f, buffer, n, offset);
    const uint8_t* enciphered = nullptr;
    int32_t code = BK_SqlCodecCifraPagina(f->owner->codec, buffer, page, BK_SQLCODEC_SLOT_B,
                                          &enciphered);
    if (code != 0) return codec_failed(code, SQLITE_IOERR_WRITE);
    return real_write(f, enciphered, n, offset);
}

// Codec of a key slot: both slots hold it.
int32_t keyed_codec(const BK_SQLCODEC_CHAVE& key, BK_SQLCODEC** codec) {
    int32_t code = BK_SqlCodecCria(codec, BK_SQLCODEC_CBC);
    if (code != 0) return code;
    *BK_SqlCodecChave(*codec, BK_SQLCODEC_SLOT_A) = key;
    *BK_SqlCodecChave(*codec, BK_SQLCODEC_SLOT_B) = key;
    return 0;
}

// Codec of a pass phrase of n bytes.
int32_t phrase_codec(const void* phrase, int n, BK_SQLCODEC** codec) {
    BK_SQLCODEC_CHAVE key{};
    int32_t code = BK_SqlCodecDerivaChave(phrase, n, &key);
    if (code == 0) code = keyed_codec(key, codec);
    ZV_MemZero(&key, sizeof key);
    return code;
}

// The codec that the open of a main database file asks for: the key of a re-key's copy (with
// the reserve the copy gets), or the URI's "hexkey" or "key". 0 with *codec NULL when there is
// no key.
int32_t codec_from_open(const char* name, BK_SQLCODEC** codec, int* reserve) {
    *codec = nullptr;
    if (name == nullptr) return 0;
    if (tl_pending != nullptr && tl_pending->path == name) {
        tl_pending->used = true;
        *reserve = tl_pending->reserve;
        return keyed_codec(tl_pending->key, codec);
    }
    const char* hex = sqlite3_uri_parameter(name, "hexkey");
    if (hex != nullptr && hex[0] != '\0') {
        const size_t digits = std::strlen(hex);
        if (digits % 2 != 0) return BK_SQLCODEC_FAIL("hexkey", ZV_EINVAL);
        std::vector<uint8_t> key(digits / 2);
        int32_t code = ZV_HexToBinN(key.data(), key.size(), hex, digits, 0);
        if (code == 0) code = phrase_codec(key.data(), static_cast<int>(key.size()), codec);
        else BK_SQLCODEC_FAIL("hexkey", code);
        ZV_MemZero(key.data(), key.size());
        return code;
    }
    const char* text = sqlite3_uri_parameter(name, "key");
    if (text != nullptr && text[0] != '\0') {
        return phrase_codec(text, static_cast<int>(std::strlen(text)), codec);
    }
    return 0;
}

// ---- File methods ----

int shim_close(sqlite3_file* file) {
    ShimFile* f = shim(file);
    int rc = SQLITE_OK;
    if (f->real->pMethods != nullptr) rc = f->real->pMethods->xClose(f->real);
    BK_SqlCodecLibera(f->codec);
    f->codec = nullptr;
    return rc;
}

int shim_read(sqlite3_file* file, void* buffer, int n, sqlite3_int64 offset) {
    tl_codec_error = 0;
    ShimFile* f = shim(file);
    if (f->owner == nullptr || !slot_has_key(f->owner->codec, BK_SQLCODEC_SLOT_B)) {
        return real_read(f, buffer, n, offset);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    return f->kind == Kind::kJournal ? journal_read(f, bytes, n, offset)
                                     : range_read(f, bytes, n, offset);
}

int shim_write(sqlite3_file* file, const void* buffer, int n, sqlite3_int64 offset) {
    tl_codec_error = 0;
    ShimFile* f = shim(file);
    const int32_t slot = f->kind == Kind::kJournal ? BK_SQLCODEC_SLOT_B : BK_SQLCODEC_SLOT_A;
    if (f->owner == nullptr || !slot_has_key(f->owner->codec, slot)) {
        return real_write(f, buffer, n, offset);
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return f->kind == Kind::kJournal ? journal_write(f, bytes, n, offset)
                                     : range_write(f, bytes, n, offset);
}

int shim_truncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xTruncate(real, size);
}

int shim_sync(sqlite3_file* file, int flags) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xSync(real, flags);
}

int shim_file_size(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xFileSize(real, size);
}

int shim_lock(sqlite3_file* file, int level) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xLock(real, level);
}

int shim_unlock(sqlite3_file* file, int level) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xUnlock(real, level);
}

int shim_check_reserved_lock(sqlite3_file* file, int* result) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xCheckReservedLock(real, result);
}

// The key pragmas would be silently ignored by the library, leaving a database the caller
// believes keyed in plain text: they fail instead.
bool is_key_pragma(const char* name) {
    static const char* const kNames[] = {"key", "hexkey", "rekey", "hexrekey"};
    if (name == nullptr) return false;
    for (const char* k : kNames) {
        if (sqlite3_stricmp(name, k) == 0) return true;
    }
    return false;
}

int shim_file_control(sqlite3_file* file, int op, void* argument) {
    if (op == SQLITE_FCNTL_PRAGMA) {
        auto** words = static_cast<char**>(argument);
        if (is_key_pragma(words[1])) {
            words[0] = sqlite3_mprintf(
                "PRAGMA %s is not available: key the database with the key or hexkey URI "
                "parameter, BK_SqlKey or BK_SqlRekey",
                words[1]);
            return SQLITE_ERROR;
        }
    }
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xFileControl(real, op, argument);
}

int shim_sector_size(sqlite3_file* file) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xSectorSize(real);
}

int shim_device_characteristics(sqlite3_file* file) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xDeviceCharacteristics(real);
}

int shim_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xShmMap(real, region, size, extend, memory);
}

int shim_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void shim_shm_barrier(sqlite3_file* file) {
    sqlite3_file* real = shim(file)->real;
    real->pMethods->xShmBarrier(real);
}

int shim_shm_unmap(sqlite3_file* file, int delete_flag) {
    sqlite3_file* real = shim(file)->real;
    return real->pMethods->xShmUnmap(real, delete_flag);
}

// Version 2: no memory-mapped pages (xFetch), which would hand the library enciphered bytes.
const sqlite3_io_methods kMethods = {
    2,
    shim_close,
    shim_read,
    shim_write,
    shim_truncate,
    shim_sync,
    shim_file_size,
    shim_lock,
    shim_unlock,
    shim_check_reserved_lock,
    shim_file_control,
    shim_sector_size,
    shim_device_characteristics,
    shim_shm_map,
    shim_shm_lock,
    shim_shm_barrier,
    shim_shm_unmap,
    nullptr,
    nullptr,
};

// ---- VFS methods ----

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
              int* out_flags) {
    tl_codec_error = 0;
    ShimFile* f = shim(file);
    std::memset(f, 0, sizeof *f);
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + g_real_offset);
    f->real->pMethods = nullptr;
    int rc = g_base->xOpen(g_base, name, f->real, flags, out_flags);
    if (rc != SQLITE_OK) {
        if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
        return rc;
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        f->kind = Kind::kMain;
        int32_t code = codec_from_open(name, &f->codec, &f->reserve);
        if (code != 0) {
            f->real->pMethods->xClose(f->real);
            return codec_failed(code, SQLITE_CANTOPEN);
        }
        f->owner = f;
    } else if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0) {
        f->kind = (flags & SQLITE_OPEN_WAL) != 0 ? Kind::kWal : Kind::kJournal;
        sqlite3_file* database = name != nullptr ? sqlite3_database_file_object(name) : nullptr;
        if (database != nullptr && database->pMethods == &kMethods) f->owner = shim(database);
    }
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
}

int shim_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    return g_base->xDelete(g_base, name, sync_dir);
}

int shim_access(sqlite3_vfs*, const char* name, int flags, int* result) {
    return g_base->xAccess(g_base, name, flags, result);
}

int shim_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_base->xFullPathname(g_base, name, size, out);
}

void* shim_dl_open(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }

void shim_dl_error(sqlite3_vfs*, int size, char* message) {
    g_base->xDlError(g_base, size, message);
}

void (*shim_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_base->xDlSym(g_base, handle, symbol);
}

void shim_dl_close(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }

int shim_randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }

int shim_sleep(sqlite3_vfs*, int microseconds) { return g_base->xSleep(g_base, microseconds); }

int shim_current_time(sqlite3_vfs*, double* now) { return g_base->xCurrentTime(g_base, now); }

// The library asks this after a failed file operation (sqlite3_system_errno): the codec's code
// when the codec failed it, else the unix VFS's errno.
int shim_get_last_error(sqlite3_vfs*, int size, char* text) {
    if (tl_codec_error != 0) {
        if (size > 0 && text != nullptr) {
            sqlite3_snprintf(size, text, "encryption error: %d", static_cast<int>(tl_codec_error));
        }
        return tl_codec_error;
    }
    return g_base->xGetLastError(g_base, size, text);
}

int shim_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
    return g_base->xCurrentTimeInt64(g_base, now);
}

int shim_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return g_base->xSetSystemCall(g_base, name, call);
}

sqlite3_syscall_ptr shim_get_system_call(sqlite3_vfs*, const char* name) {
    return g_base->xGetSystemCall(g_base, name);
}

const char* shim_next_system_call(sqlite3_vfs*, const char* name) {
    return g_base->xNextSystemCall(g_base, name);
}

// ---- Connections ----

// The shim's record of the file of database name of a connection; NULL when there is no such
// database or it was not opened through the shim.
ShimFile* shim_file_of(sqlite3* db, const char* name) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, name, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) {
        return nullptr;
    }
    if (file == nullptr || file->pMethods != &kMethods) return nullptr;
    return shim(file);
}

// Gives a keyed database the codec's reserve (a new database takes it with its first write;
// an existing one keeps the reserve it was written with) and keeps the connection's temporary
// files in memory, so that no page of it reaches an unkeyed temporary file.
void prepare_keyed(sqlite3* db, const char* name) {
    ShimFile* f = shim_file_of(db, name);
    if (f == nullptr || !slot_has_key(f->codec, BK_SQLCODEC_SLOT_A)) return;
    const int wanted = BK_SqlCodecReserva(f->codec);
    int current = -1;
    sqlite3_file_control(db, name, SQLITE_FCNTL_RESERVE_BYTES, &current);
    if (current < wanted) {
        int reserve = wanted;
        sqlite3_file_control(db, name, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
        current = -1;
        sqlite3_file_control(db, name, SQLITE_FCNTL_RESERVE_BYTES, &current);
    }
    f->reserve = current;
    sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
}

int keyed_open_extension(sqlite3* db, char**, const sqlite3_api_routines*) {
    prepare_keyed(db, "main");
    return SQLITE_OK;
}

// Writes a copy of database name into target: "VACUUM name INTO target".
int vacuum_into(sqlite3* db, const char* name, const std::string& target) {
    char* sql = sqlite3_mprintf("VACUUM \"%w\" INTO ?1", name);
    if (sql == nullptr) return SQLITE_NOMEM;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    sqlite3_free(sql);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement, 1, target.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return rc;
}

void remove_copy(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        ::unlink((path + suffix).c_str());
    }
}

// Copies the database file of copy over database name of db in one transaction of db.
// On failure the codec's slot A is put back (restore_a) before the transaction is rolled
// back, so the pages that the rollback writes go down under the old key.
int write_back(sqlite3* db, const char* name, sqlite3* copy, ShimFile* f,
               const BK_SQLCODEC_CHAVE& restore_a) {
    sqlite3_backup* backup = sqlite3_backup_init(db, name, copy, "main");
    if (backup == nullptr) return sqlite3_errcode(db);
    int rc = sqlite3_backup_step(backup, -1);
    if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    } else {
        BK_SqlMutexHold lock(sqlite3_db_mutex(db));
        *BK_SqlCodecChave(f->codec, BK_SQLCODEC_SLOT_A) = restore_a;
    }
    int finish = sqlite3_backup_finish(backup);
    return rc != SQLITE_OK ? rc : finish;
}

// Writes a copy of database name beside it, under the pending key (none when with_key is
// false), and opens it in *copy (to be closed by the caller, also on failure).
int make_copy(sqlite3* db, const char* name, bool with_key, PendingKey* pending, sqlite3** copy) {
    remove_copy(pending->path);
    if (with_key) {
        int reserve = BK_SQLCODEC_RESERVA_MIN;
        sqlite3_file_control(db, name, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
        pending->reserve = -1;  // the copy's reserve: the larger of the current and the asked
        sqlite3_file_control(db, name, SQLITE_FCNTL_RESERVE_BYTES, &pending->reserve);
    }
    tl_pending = with_key ? pending : nullptr;
    int rc = vacuum_into(db, name, pending->path);
    const bool written_keyed = pending->used;
    pending->used = false;
    if (rc == SQLITE_OK) {
        rc = sqlite3_open_v2(pending->path.c_str(), copy, SQLITE_OPEN_READONLY, BK_SQLCODEC_VFS);
    }
    tl_pending = nullptr;
    if (rc == SQLITE_OK && (written_keyed != with_key || pending->used != with_key)) {
        BK_SQLCODEC_FAIL("BK_SqlRekey", ZV_EINVAL);  // the copy did not go through the shim
        rc = SQLITE_ERROR;
    }
    return rc;
}

// Puts the new key into slot A (database writes); slot B keeps the old one for reads and for
// the journal. A plain database gets a codec (*created) whose slot B stays empty and whose
// geometry is the copy's. The slot A it had goes to *old_a.
int install_new_key(sqlite3* db, ShimFile* f, sqlite3* copy, const BK_SQLCODEC_CHAVE& key,
                    bool* created, BK_SQLCODEC_CHAVE* old_a) {
    // The copy's file is looked up before db is locked: the write-back's backup locks the copy
    // and then db, and the two connections are always locked in that order.
    ShimFile* copy_file = shim_file_of(copy, "main");
    BK_SqlMutexHold lock(sqlite3_db_mutex(db));
    if (f->codec == nullptr) {
        if (copy_file == nullptr || copy_file->codec == nullptr) return SQLITE_ERROR;
        int32_t page_size = 0;
        int32_t reserve = 0;
        BK_SqlCodecGeometria(copy_file->codec, &page_size, &reserve);
        BK_SQLCODEC* codec = nullptr;
        if (BK_SqlCodecCria(&codec, BK_SQLCODEC_CBC) != 0 ||
            BK_SqlCodecTamanho(codec, page_size, reserve) != 0) {
            BK_SqlCodecLibera(codec);
            return SQLITE_ERROR;
        }
        f->codec = codec;
        *created = true;
    }
    BK_SQLCODEC_CHAVE* slot_a = BK_SqlCodecChave(f->codec, BK_SQLCODEC_SLOT_A);
    *old_a = *slot_a;
    *slot_a = key;
    return SQLITE_OK;
}

// After the write-back: on success slot B takes the new key (or, without one, the codec goes
// and the file is plain); on failure slot A takes the old key back again, and a codec made
// for the re-key of a plain database goes.
void settle_keys(sqlite3* db, ShimFile* f, bool success, bool with_key, bool created) {
    BK_SqlMutexHold lock(sqlite3_db_mutex(db));
    if (f->codec == nullptr) return;
    BK_SQLCODEC_CHAVE* slot_a = BK_SqlCodecChave(f->codec, BK_SQLCODEC_SLOT_A);
    BK_SQLCODEC_CHAVE* slot_b = BK_SqlCodecChave(f->codec, BK_SQLCODEC_SLOT_B);
    if (success && with_key) {
        *slot_b = *slot_a;
    } else if (success || created) {
        BK_SqlCodecLibera(f->codec);
        f->codec = nullptr;
    } else {
        *slot_a = *slot_b;
    }
}

}  // namespace

int BK_SqlCodecRegistra(int padrao) {
    static std::once_flag once;
    static int result = SQLITE_OK;
    std::call_once(once, [] {
        result = sqlite3_initialize();
        if (result != SQLITE_OK) return;
        g_base = sqlite3_vfs_find(nullptr);
        if (g_base == nullptr) {
            result = SQLITE_ERROR;
            return;
        }
        g_real_offset = (sizeof(ShimFile) + 15) / 16 * 16;
        g_vfs.iVersion = std::min(g_base->iVersion, 3);
        g_vfs.szOsFile = static_cast<int>(g_real_offset) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = BK_SQLCODEC_VFS;
        g_vfs.xOpen = shim_open;
        g_vfs.xDelete = shim_delete;
        g_vfs.xAccess = shim_access;
        g_vfs.xFullPathname = shim_full_pathname;
        g_vfs.xDlOpen = shim_dl_open;
        g_vfs.xDlError = shim_dl_error;
        g_vfs.xDlSym = shim_dl_sym;
        g_vfs.xDlClose = shim_dl_close;
        g_vfs.xRandomness = shim_randomness;
        g_vfs.xSleep = shim_sleep;
        g_vfs.xCurrentTime = shim_current_time;
        g_vfs.xGetLastError = shim_get_last_error;
        g_vfs.xCurrentTimeInt64 = shim_current_time_int64;
        g_vfs.xSetSystemCall = shim_set_system_call;
        g_vfs.xGetSystemCall = shim_get_system_call;
        g_vfs.xNextSystemCall = shim_next_system_call;
        result = sqlite3_vfs_register(&g_vfs, 0);
        if (result == SQLITE_OK) {
            result = sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(keyed_open_extension));
        }
    });
    if (result == SQLITE_OK && padrao != 0) return sqlite3_vfs_register(&g_vfs, 1);
    return result;
}

int BK_SqlKey(sqlite3* db, const char* banco, const void* chave, int n) {
    if (db == nullptr) return SQLITE_MISUSE;
    const char* name = banco != nullptr ? banco : "main";
    BK_SqlMutexHold lock(sqlite3_db_mutex(db));
    ShimFile* f = shim_file_of(db, name);
    if (f == nullptr) {
        BK_SQLCODEC_FAIL("BK_SqlKey", ZV_ENOENT);
        return SQLITE_ERROR;
    }
    BK_SQLCODEC* codec = nullptr;
    if (n > 0 && chave != nullptr && phrase_codec(chave, n, &codec) != 0) return SQLITE_ERROR;
    BK_SqlCodecLibera(f->codec);
    f->codec = codec;
    if (codec != nullptr) prepare_keyed(db, name);
    return SQLITE_OK;
}

int BK_SqlRekey(sqlite3* db, const char* banco, const void* chave, int n) {
    if (db == nullptr) return SQLITE_MISUSE;
    const char* name = banco != nullptr ? banco : "main";
    ShimFile* f = shim_file_of(db, name);
    const char* path = sqlite3_db_filename(db, name);
    if (f == nullptr || path == nullptr || path[0] == '\0') {
        BK_SQLCODEC_FAIL("BK_SqlRekey", ZV_ENOENT);
        return SQLITE_ERROR;
    }
    const bool with_key = n > 0 && chave != nullptr;
    if (f->codec == nullptr && !with_key) return SQLITE_OK;

    PendingKey pending{std::string(path) + "-rekey", {}, 0, false};
    if (with_key && BK_SqlCodecDerivaChave(chave, n, &pending.key) != 0) return SQLITE_ERROR;

    // Pages of the log may be under the old key: fold them into the database file first, so
    // that the log holds only pages of the new key from here on.
    int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3* copy = nullptr;
    if (rc == SQLITE_OK) rc = make_copy(db, name, with_key, &pending, &copy);
    bool created = false;
    BK_SQLCODEC_CHAVE old_a{};
    if (rc == SQLITE_OK) rc = install_new_key(db, f, copy, pending.key, &created, &old_a);
    if (rc == SQLITE_OK) rc = write_back(db, name, copy, f, old_a);
    settle_keys(db, f, rc == SQLITE_OK, with_key, created);
    sqlite3_close(copy);
    remove_copy(pending.path);
    ZV_MemZero(&pending.key, sizeof pending.key);
    ZV_MemZero(&old_a, sizeof old_a);
    if (rc != SQLITE_OK) return BK_SQLCODEC_FAIL("BK_SqlRekey", rc);
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return SQLITE_OK;
}
