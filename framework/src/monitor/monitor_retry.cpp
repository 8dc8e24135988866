// Monitor retry files: a module's pending work kept in files and run as monitor events.
#include "framework/monitor_retry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/dataprotect.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "monitor/monitor_internal.h"
#include "runtime/atomic.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/inifile.h"
#include "runtime/md5.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/path.h"

namespace {

// File layout.
constexpr uint32_t kHeaderSize = 77;
constexpr uint32_t kDigestSize = ZV_MD5_DIGEST_SIZE;
// Each retry file is the 77-byte header, the ciphered data, then a 16-byte MD5 digest of
// everything before it; a file with 100 bytes of data is 193 bytes long.
constexpr uint32_t kOverhead = kHeaderSize + kDigestSize;  // 93
constexpr uint32_t kMaxFileSize = 1024 * 1024;
// 1048576 - 93 = 1048483 bytes of data at most, so that no file add writes is bigger than the
// limit read_file passes when reading one back.
constexpr uint32_t kMaxData = kMaxFileSize - kOverhead;
// Byte offsets in the header: the key parts are copied with their NUL slots (9, 7 and 5 bytes),
// then the counters follow in little-endian order.
enum : uint32_t {
    kOffCompany = 0,
    kOffCode = 9,
    kOffThird = 16,
    kOffShort = 21,
    kOffCycle = 23,
    kOffPerCycle = 25,
    kOffRemaining = 27,
    kOffReserved = 29,
    kOffLength = 33,
    kOffDigestFlag = 37,
    kOffTag = 19,  // the fourth character of the third part: the cipher's tag byte
};

constexpr const char* kConfigFile = "/korvo/./config/rudozovu.ini";
// Matches the names file_path builds, "<company>_<code>_<third>.mr"; the ".tmp" files write_file
// creates while writing never match it.
constexpr const char* kFilePattern = "*_*_*.mr";
// The factor seconds_ms scales every interval by; MonitRetryDefineMsPorSegundo changes it, and a
// value of zero or below restores this one.
constexpr int32_t kDefaultMsPerSecond = 1000;

// Short interval and cycle interval in seconds, attempts per cycle and number of cycles.
struct Params {
    int32_t short_s;
    int32_t cycle_s;
    int32_t per_cycle;
    int32_t cycles;
};

constexpr Params kDefaults = {30, 3600, 3, 2};
// Given by configured when the lock cannot be taken; it differs from kDefaults only in its cycle
// count.
constexpr Params kLockFailureDefaults = {30, 3600, 3, 3};

// A retry in memory, followed by its plain data. Allocated zero-filled, wiped when freed.
struct Record {
    char company[9];
    char code[7];
    char third[5];
    uint16_t short_s;
    uint16_t cycle_s;
    uint16_t per_cycle;
    uint16_t remaining;
    uint32_t reserved;
    uint32_t length;
    uint8_t digest_flag;
};

// The data starts right after the struct, which is why each allocation is sizeof(Record) plus the
// data length.
uint8_t* data_of(Record* record) { return reinterpret_cast<uint8_t*>(record + 1); }
const uint8_t* data_of(const Record* record) {
    return reinterpret_cast<const uint8_t*>(record + 1);
}

struct RecordFree {
    void operator()(Record* record) const { ZV_MemFree(record); }
};
using RecordPtr = std::unique_ptr<Record, RecordFree>;

RecordPtr new_record(uint32_t length) {
    return RecordPtr(static_cast<Record*>(ZV_MemMalloc(sizeof(Record) + length)));
}

// The single service state. add, MonitAtivaRetryEm and MonitCancelaRetry check ready, and
// MonitIniciaRetry sets it only after it has built the folders, the mutex and the parameters. The
// mutex guards params only.
struct Service {
    MonitTrataRetry handler;
    void* user;
    char folder[48];    // built-in paths
    char pending[56];
    ZV_MUTEX* mutex;
    Params params;
    volatile int32_t ready;
    volatile int32_t ms_per_second;
};

// Until MonitIniciaRetry runs, ready is 0, so adding, activating and cancelling all return
// ZV_EINVAL.
Service service = {nullptr, nullptr, "", "", nullptr, kDefaults, 0, kDefaultMsPerSecond};

// Clamps in 64 bits before narrowing, so an out-of-range value saturates instead of wrapping.
int32_t clamp32(int64_t value, int64_t low, int64_t high) {
    return static_cast<int32_t>(std::clamp(value, low, high));
}

// cycle_s is clamped before it divides 259200, so the divisor is at least 60. With 3600 s, cycles
// is capped at 72, and with 60 s at 4320. Since per_cycle is at most 10, per_cycle * cycles stays
// at or below 43200, which fits the uint16_t remaining count.
Params clamped(Params p) {
    p.per_cycle = p.per_cycle < 2 ? 1 : std::min(p.per_cycle, 10);
    p.cycle_s = clamp32(p.cycle_s, 60, 14400);
    p.cycles = clamp32(p.cycles, 1, 259200 / p.cycle_s);
    p.short_s = clamp32(p.short_s, 30, 60);
    return p;
}

// The section is the module number in decimal. short_s is not read here and keeps its default of
// 30.
void read_parameters(int32_t module) {
    char section[16];
    std::snprintf(section, sizeof(section), "%d", module);
    const char* file = BK_KorvoPath(kConfigFile);
    Params p = kDefaults;
    p.per_cycle = ZV_InifileGetInt(section, "NumTentativas", kDefaults.per_cycle, file);
    // The value is in minutes and is multiplied in 64 bits before clamping; the default of 60
    // minutes gives 3600 seconds.
    p.cycle_s = clamp32(int64_t(ZV_InifileGetInt(section, "NumMin", 60, file)) * 60, 60, 14400);
    p.cycles = ZV_InifileGetInt(section, "NumCiclos", kDefaults.cycles, file);
    // Only the store of the result is locked, so the ini reads happen outside the lock.
    ZV_MutexHold hold(service.mutex);
    service.params = clamped(p);
}

Params configured() {
    if (service.mutex == nullptr || ZV_MutexLock(service.mutex) != ZV_OK) {
        return kLockFailureDefaults;
    }
    // The hold adopts the lock already taken and releases it when the function returns, after
    // params has been copied.
    ZV_MutexHold hold(service.mutex, ZV_MUTEX_ADOPT);
    return service.params;
}

// ---- Keys and names ---------------------------------------------------------------------

bool key_part_ok(const char* part) {
    // NULL passes because set_key and file_path treat it as empty. A '/' or '\\' is refused so a
    // key part cannot add a directory to a path.
    return part == nullptr || std::strpbrk(part, "/\\") == nullptr;
}

// Parts are cut to 8, 6 and 4 characters, so keys that agree in those leading characters share one
// file and one event name.
void set_key(Record* record, const char* company, const char* code, const char* third) {
    std::snprintf(record->company, sizeof(record->company), "%.8s", company ? company : "");
    std::snprintf(record->code, sizeof(record->code), "%.6s", code ? code : "");
    std::snprintf(record->third, sizeof(record->third), "%.4s", third ? third : "");
}

// "R-" and the key parts padded with '?' to 8, 6 and 4 characters.
struct RetryName {
    char text[2 + 8 + 6 + 4 + 1];
};

RetryName retry_name(const char* company, const char* code, const char* third) {
    RetryName name;
    name.text[0] = 'R';
    name.text[1] = '-';
    monit_pad(name.text + 2, company, 8, 8, '?');
    monit_pad(name.text + 10, code, 6, 6, '?');
    monit_pad(name.text + 16, third, 4, 4, '?');
    // monit_pad writes no NUL, so the terminator is set here.
    name.text[20] = '\0';
    return name;
}

RetryName retry_name(const Record* record) {
    return retry_name(record->company, record->code, record->third);
}

// The retry file of a key in folder (a built-in path), resolved for opening.
struct FilePath {
    char text[320];
    // The path is resolved again on each call.
    const char* get() const { return BK_KorvoPath(text); }
};

FilePath file_path(const char* folder, const char* company, const char* code,
                   const char* third) {
    FilePath path;
    // Parts are not padded here: folder "/korvo/./tmp/007/retry" and key "AB", "X1", NULL give
    // "/korvo/./tmp/007/retry/AB_X1_.mr".
    std::snprintf(path.text, sizeof(path.text), "%s/%.8s_%.6s_%.4s.mr", folder,
                  company ? company : "", code ? code : "", third ? third : "");
    return path;
}

FilePath file_path(const char* folder, const Record* record) {
    return file_path(folder, record->company, record->code, record->third);
}

// ---- File image ---------------------------------------------------------------------------

// The field cipher's inputs: the company (8 bytes) and "%.6s%.2s" of code and third part.
struct CipherInputs {
    char first[9];
    char second[9];
};

CipherInputs cipher_inputs(const Record* record) {
    CipherInputs inputs = {};
    // All 9 bytes of the company are copied, NUL included. For second, code "X1" and third "ABCD"
    // give "X1AB".
    std::memcpy(inputs.first, record->company, sizeof(inputs.first));
    std::snprintf(inputs.second, sizeof(inputs.second), "%.6s%.2s", record->code,
                  record->third);
    return inputs;
}

// A byte block wiped when it goes.
struct Image {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    ~Image() { ZV_MemFree(bytes); }
};

// The data is ciphered in place after the header, and only then is the digest taken over the
// header and the ciphered data, so it covers the bytes as stored. On failure the Image destructor
// frees the buffer.
int32_t build_image(const Record* record, int32_t module, Image* image) {
    image->size = kOverhead + record->length;
    image->bytes = static_cast<uint8_t*>(ZV_MemMalloc(image->size));
    if (image->bytes == nullptr) return ZV_ENOMEM;
    uint8_t* b = image->bytes;
    std::memcpy(b + kOffCompany, record->company, sizeof(record->company));
    std::memcpy(b + kOffCode, record->code, sizeof(record->code));
    std::memcpy(b + kOffThird, record->third, sizeof(record->third));
    ZV_PutLe16(b + kOffShort, record->short_s);
    ZV_PutLe16(b + kOffCycle, record->cycle_s);
    ZV_PutLe16(b + kOffPerCycle, record->per_cycle);
    ZV_PutLe16(b + kOffRemaining, record->remaining);
    ZV_PutLe32(b + kOffReserved, record->reserved);
    ZV_PutLe32(b + kOffLength, record->length);
    b[kOffDigestFlag] = record->digest_flag;
    std::memcpy(b + kHeaderSize, data_of(record), record->length);
    const CipherInputs inputs = cipher_inputs(record);
    // The tag byte comes from the third key part as copied into the header, so parse_image passes
    // the same tag when it deciphers.
    if (ZVCripDadosCifraCampo(b + kHeaderSize, b + kHeaderSize, record->length, inputs.first,
                              inputs.second, static_cast<uint32_t>(module),
                              b[kOffTag]) != 0) {
        return ZV_EINVAL;
    }
    ZV_Md5(b + kHeaderSize + record->length, b, kHeaderSize + record->length);
    return ZV_OK;
}

// The record of a file image. A file shorter than its header and stated data is refused
// before anything else is read from it.
int32_t parse_image(const uint8_t* b, uint32_t size, int32_t module, RecordPtr* out) {
    if (size < kOverhead) return ZV_EINTEGRITY;
    uint32_t length = 0;
    ZV_GetLe32(&length, b + kOffLength);
    // Comparing against size - kOverhead, which cannot underflow after the check above, avoids
    // overflowing length + kOverhead. A 93-byte file therefore must state length 0, and any bytes
    // past the digest are ignored.
    if (length > size - kOverhead) return ZV_EINTEGRITY;
    // The digest is checked only when the flag is 1, the value add always writes.
    if (b[kOffDigestFlag] == 1) {
        uint8_t digest[kDigestSize];
        ZV_Md5(digest, b, kHeaderSize + length);
        if (std::memcmp(digest, b + kHeaderSize + length, kDigestSize) != 0) {
            return ZV_EINTEGRITY;
        }
    }
    RecordPtr record = new_record(length);
    if (!record) return ZV_ENOMEM;
    Record* r = record.get();
    std::memcpy(r->company, b + kOffCompany, sizeof(r->company));
    std::memcpy(r->code, b + kOffCode, sizeof(r->code));
    std::memcpy(r->third, b + kOffThird, sizeof(r->third));
    // The file's bytes need not end in NUL, so every part is terminated here before it is used as
    // a string.
    r->company[8] = r->code[6] = r->third[4] = '\0';
    // The key parts build the paths of the file's rewrite and delete: they pass the check of an
    // added retry, so a planted file cannot reach outside the retry folder.
    if (!key_part_ok(r->company) || !key_part_ok(r->code) || !key_part_ok(r->third)) {
        return ZV_EINTEGRITY;
    }
    // The counters are taken as stored, without passing through clamped again.
    ZV_GetLe16(&r->short_s, b + kOffShort);
    ZV_GetLe16(&r->cycle_s, b + kOffCycle);
    ZV_GetLe16(&r->per_cycle, b + kOffPerCycle);
    ZV_GetLe16(&r->remaining, b + kOffRemaining);
    ZV_GetLe32(&r->reserved, b + kOffReserved);
    r->length = length;
    r->digest_flag = b[kOffDigestFlag];
    const CipherInputs inputs = cipher_inputs(r);
    if (ZVCripDadosDecifraCampo(data_of(r), b + kHeaderSize, length, inputs.first,
                                inputs.second, static_cast<uint32_t>(module),
                                b[kOffTag]) != 0) {
        return ZV_EINVAL;
    }
    *out = std::move(record);
    return ZV_OK;
}

// Deletes a file by overwriting it; a missing file counts as deleted.
int32_t delete_file(const char* path) {
    if (!ZV_PathExists(path)) return ZV_OK;
    return ApagaArquivoSeguro(path);
}

// Writes the record's file whole to a new temporary file beside path and renames it into
// place, so a failed write never leaves a cut file where a good one was.
int32_t write_file(const FilePath& path, const Record* record) {
    // The module number is an input of the cipher, so without one nothing is written.
    int32_t module = 0;
    int32_t result = monit_module(&module);
    if (result != ZV_OK) return result;
    Image image;
    result = build_image(record, module, &image);
    if (result != ZV_OK) return result;
    char temporary[sizeof(path.text) + 32];
    ZV_FILE* file = nullptr;
    // Pending work of the service: only the service reads or writes it, whatever the umask.
    ZV_FILE_ATTR attributes{};
    attributes.permissions = 0600;
    result = ZV_FileCreateTemp(&file, &attributes, temporary, sizeof(temporary), nullptr,
                               path.get(), "mr_", 6, ".tmp");
    if (result != ZV_OK) return result;
    size_t written = 0;
    result = ZV_FileWrite(&file, &written, image.bytes, image.size);
    // A short write counts as a failure, so an incomplete image is never renamed into place.
    if (result == ZV_OK && written != image.size) result = ZV_EINTEGRITY;
    if (result == ZV_OK) result = ZV_FileFlush(&file);
    // Closing always runs, but its error is reported only when no earlier step failed.
    const int32_t closed = ZV_FileClose(&file);
    if (result == ZV_OK) result = closed;
    if (result == ZV_OK) result = ZV_PathRename(temporary, path.get(), ZV_RENAME_REPLACE);
    // After any failure the temporary file is removed, and the file already at path stays
    // untouched.
    if (result != ZV_OK) ApagaArquivoSeguro(temporary);
    return result;
}

int32_t read_file(const char* path, RecordPtr* out) {
    int32_t module = 0;
    int32_t result = monit_module(&module);
    if (result != ZV_OK) return result;
    uint32_t size = 0;
    void* bytes = ZV_FileReadAll(&result, &size, path, kMaxFileSize);
    if (bytes == nullptr) return result;
    result = parse_image(static_cast<const uint8_t*>(bytes), size, module, out);
    // The buffer is wiped before it is freed, like the other buffers that hold file bytes.
    ZV_MemZero(bytes, size);
    ZV_MemFree(bytes);
    return result;
}

// ---- Schedule -----------------------------------------------------------------------------

int64_t seconds_ms(int64_t seconds) { return seconds * ZV_AtomicLoad(&service.ms_per_second); }

// The default rule: the short interval within a cycle, the cycle interval between cycles.
int64_t default_delay_ms(const Record* record) {
    // With per_cycle 3 and cycles 2, remaining starts at 6: 6 % 3 == 0 gives the cycle interval,
    // then 5 and 4 give the short one, 3 the cycle one, 2 and 1 the short one. A per_cycle of 0 or
    // 1 always gives the cycle interval, and checking for 0 also avoids a modulo by zero on a file
    // holding 0.
    const bool within_cycle =
        record->per_cycle != 1 && record->per_cycle != 0 &&
        record->remaining % record->per_cycle != 0;
    return seconds_ms(within_cycle ? record->short_s : record->cycle_s);
}

int32_t put_event(const Record* record, int64_t delay_ms) {
    // The body is the Record and its data, so monit_run_retry gets back the full record.
    return monit_put(retry_name(record).text, kMonitRetry, record,
                     static_cast<uint32_t>(sizeof(Record) + record->length), delay_ms);
}

// Schedules the record after delay_ms (negative: by the default rule); with no attempts left
// the retry file is deleted instead.
int32_t schedule(const Record* record, int64_t delay_ms) {
    if (record->remaining == 0) {
        return delete_file(file_path(service.folder, record).get());
    }
    // An event already scheduled under the name is left alone and ZV_EEXIST is returned, so a key
    // is never put twice.
    if (ZV_TimedStoreHas(monit_store(), retry_name(record).text, ZV_TIMEDSTORE_EXACT)) {
        return ZV_EEXIST;
    }
    return put_event(record, delay_ms < 0 ? default_delay_ms(record) : delay_ms);
}

// The scheduled event of a key taken out of the store (NULL when none); free with
// ZV_TimedStoreItemFree.
void* take_event(const char* company, const char* code, const char* third) {
    return ZV_TimedStoreTake(monit_store(), retry_name(company, code, third).text,
                             ZV_TIMEDSTORE_EXACT);
}

// At start each matching file in the retry folder is read and scheduled by the default rule. Files
// that fail to read are skipped and left in place, and the pend subfolder is skipped because it is
// not a regular file.
void restore_files() {
    ZV_DIR* listing = nullptr;
    if (ZV_DirOpenPattern(&listing, BK_KorvoPath(service.folder), ZV_DIR_WILDCARD,
                          kFilePattern) != ZV_OK) {
        return;
    }
    ZV_STAT entry;
    while (ZV_DirReadNext(listing, &entry, ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK) {
        if (entry.type != ZV_STAT_TYPE_FILE) continue;
        FilePath path;
        std::snprintf(path.text, sizeof(path.text), "%s/%s", service.folder, entry.name);
        RecordPtr record;
        if (read_file(path.get(), &record) == ZV_OK) schedule(record.get(), -1);
    }
    ZV_DirClose(&listing);
}

int32_t add(const char* company, const char* code, const char* third, const void* data,
            uint32_t length, int32_t short_s, int32_t pending, int32_t attempts,
            int32_t cycles) {
    if (!ZV_AtomicLoad(&service.ready) || !key_part_ok(company) || !key_part_ok(code) ||
        !key_part_ok(third) || length > kMaxData || (data == nullptr && length != 0)) {
        return ZV_EINVAL;
    }
    // The caller's short_s always replaces the configured one, while attempts and cycles override
    // only when above 0. The result is clamped again, so a short_s of 5 becomes 30.
    Params p = configured();
    p.short_s = short_s;
    if (attempts > 0) p.per_cycle = attempts;
    if (cycles > 0) p.cycles = cycles;
    p = clamped(p);

    RecordPtr record = new_record(length);
    if (!record) return ZV_ENOMEM;
    Record* r = record.get();
    set_key(r, company, code, third);
    r->short_s = static_cast<uint16_t>(p.short_s);
    r->cycle_s = static_cast<uint16_t>(p.cycle_s);
    r->per_cycle = static_cast<uint16_t>(p.per_cycle);
    // At most 10 * 4320 = 43200, so the cast cannot truncate.
    r->remaining = static_cast<uint16_t>(p.per_cycle * p.cycles);
    r->length = length;
    r->digest_flag = 1;
    if (length != 0) std::memcpy(data_of(r), data, length);

    // Removing the key's earlier event first keeps schedule from returning ZV_EEXIST, so the new
    // data takes its place.
    if (void* earlier = take_event(r->company, r->code, r->third)) {
        ZV_TimedStoreItemFree(earlier);
    }
    const int32_t result =
        write_file(file_path(pending ? service.pending : service.folder, r), r);
    if (result != ZV_OK || pending) return result;
    return schedule(r, -1);
}

// Puts a copy of a scheduled event's retry after delay_ms.
int32_t put_copy(void* event, int64_t delay_ms) {
    // The length comes from the event header, and the name is rebuilt from the record in the body,
    // so the copy goes under the same name.
    const auto* header = static_cast<MonitEvent*>(event);
    return monit_put(retry_name(static_cast<const Record*>(monit_body(event))).text,
                     kMonitRetry, monit_body(event), header->length, delay_ms);
}

}  // namespace

void monit_run_retry(void* body, uint32_t length) {
    auto* record = static_cast<Record*>(body);
    // An event whose body is shorter than its record's stated data is dropped without calling the
    // handler.
    if (length < sizeof(Record) || length - sizeof(Record) < record->length) return;
    const MonitTrataRetry handler = service.handler;
    if (handler == nullptr) return;
    const int32_t result = handler(data_of(record), record->length, record->company,
                                   record->code, record->third, record->remaining,
                                   service.user);
    if (result == ZV_OK) {
        // ZV_OK uses up one attempt, and the file is rewritten so a restart resumes with the
        // lowered count. Once the count reaches 0, schedule deletes the file instead.
        if (record->remaining > 0) --record->remaining;
        if (record->remaining > 0) write_file(file_path(service.folder, record), record);
        schedule(record, -1);
    } else if (result == ZV_CONTINUE) {
        schedule(record, -1);
    } else {
        // Any other result ends the retry: its file is deleted and nothing is scheduled.
        delete_file(file_path(service.folder, record).get());
    }
}

int32_t MonitIniciaRetry(MonitTrataRetry handler, uint32_t user_size) {
    int32_t module = 0;
    if (monit_module(&module) != ZV_OK || handler == nullptr) return ZV_EINVAL;
    // The monitor has to run before the retry folder can be listed, because restore_files
    // schedules events in its store.
    int32_t result = monit_register(&service.user, user_size);
    if (result != ZV_OK) return result;
    service.handler = handler;
    // Module 7 gives "/korvo/./tmp/007/retry", and its pending folder is ".../retry/pend".
    std::snprintf(service.folder, sizeof(service.folder), "/korvo/./tmp/%03d/retry", module);
    std::snprintf(service.pending, sizeof(service.pending), "%s/pend", service.folder);
    result = ZV_DirCreateMode(BK_KorvoPath(service.pending), 1, KORVO_PASTA_PRIVADA);
    if (result != ZV_OK) return result;
    // The mutex is created once and kept across repeated calls.
    if (service.mutex == nullptr) {
        result = ZV_MutexCreate(&service.mutex, 0);
        if (result != ZV_OK) return result;
    }
    read_parameters(module);
    // ready is set only after the folders, mutex and parameters exist.
    ZV_AtomicStore(&service.ready, 1);
    restore_files();
    return ZV_OK;
}

int32_t MonitAdicionaRetry(const char* company, const char* code, const char* third,
                           const void* data, uint32_t length, int32_t short_s, int32_t pending) {
    // Attempts and cycles of 0 keep the configured values.
    return add(company, code, third, data, length, short_s, pending, 0, 0);
}

int32_t MonitAdicionaRetryUnico(const char* company, const char* code, const char* third,
                                const void* data, uint32_t length, int32_t short_s,
                                int32_t pending) {
    // Makes exactly one attempt, since remaining starts at 1 * 1.
    return add(company, code, third, data, length, short_s, pending, 1, 1);
}

int32_t MonitAdicionaRetryCiclo(const char* company, const char* code, const char* third,
                                const void* data, uint32_t length, int32_t short_s,
                                int32_t pending) {
    // Makes one cycle of the configured attempts per cycle.
    return add(company, code, third, data, length, short_s, pending, 0, 1);
}

int32_t MonitAtivaRetry(const char* company, const char* code, const char* third) {
    // A delay of 0 makes the retry due at once.
    return MonitAtivaRetryEm(company, code, third, 0);
}

int32_t MonitAtivaRetryEm(const char* company, const char* code, const char* third,
                          int64_t delay_ms) {
    if (!ZV_AtomicLoad(&service.ready) || !key_part_ok(company) || !key_part_ok(code) ||
        !key_part_ok(third)) {
        return ZV_EINVAL;
    }
    const FilePath parked = file_path(service.pending, company, code, third);
    const FilePath active = file_path(service.folder, company, code, third);
    // The pending file never replaces a retry file already in place: that retry's data would
    // be lost under its scheduled event.
    int32_t result = ZV_PathRename(parked.get(), active.get(), ZV_RENAME_NOREPLACE);
    // The rename fails when no parked file exists or when a file is already in place.
    if (result != ZV_OK) return result;
    RecordPtr record;
    result = read_file(active.get(), &record);
    if (result != ZV_OK) return result;
    // The delay is raised to at least 0, because a negative one would make schedule use the
    // default rule.
    return schedule(record.get(), std::max<int64_t>(delay_ms, 0));
}

int32_t MonitCancelaRetry(const char* company, const char* code, const char* third) {
    if (!ZV_AtomicLoad(&service.ready) || !key_part_ok(company) || !key_part_ok(code) ||
        !key_part_ok(third)) {
        return ZV_EINVAL;
    }
    void* event = take_event(company, code, third);
    // A key without a scheduled event is taken to be parked, so its pending file is the one
    // deleted.
    const char* folder = event != nullptr ? service.folder : service.pending;
    if (event != nullptr) ZV_TimedStoreItemFree(event);
    return delete_file(file_path(folder, company, code, third).get());
}

// Counts only scheduled events: a parked retry is not reported, and ready is not checked.
int32_t MonitExisteRetry(const char* company, const char* code, const char* third) {
    return ZV_TimedStoreHas(monit_store(), retry_name(company, code, third).text,
                            ZV_TIMEDSTORE_EXACT);
}

int32_t MonitAntecipaRetry(const char* company, const char* code, const char* third) {
    // Takes the event out and puts a copy that is due at once.
    return MonitReagendaRetry(company, code, third, 0, 1);
}

int32_t MonitReagendaRetry(const char* company, const char* code, const char* third,
                           int64_t delay_ms, int32_t take) {
    // A negative delay becomes 0 and is never passed on as one.
    delay_ms = std::max<int64_t>(delay_ms, 0);
    if (take) {
        void* event = take_event(company, code, third);
        // With take set the event is removed, and its copy is put with the new delay.
        if (event == nullptr) return ZV_ENOENT;
        const int32_t result = put_copy(event, delay_ms);
        ZV_TimedStoreItemFree(event);
        return result;
    }
    void* event = ZV_TimedStoreLock(monit_store(), retry_name(company, code, third).text,
                                    ZV_TIMEDSTORE_EXACT);
    if (event == nullptr) return ZV_ENOENT;
    // With take clear the event stays in the store while locked, and the hold releases it when the
    // function returns.
    const ZV_TimedStoreHold hold(event);
    // A put from the thread that holds the store does not wait, so it may run under the lock.
    return put_copy(event, delay_ms);
}

int32_t MonitRetryDefineMsPorSegundo(int32_t milliseconds) {
    // Returns the previous factor. A value of 10 makes a 30-second short interval last 300 ms.
    return ZV_AtomicExchange(&service.ms_per_second,
                             milliseconds > 0 ? milliseconds : kDefaultMsPerSecond);
}
