// INI file interface: argument rules, defaults and result shaping over the current backend.
#include "runtime/inifile.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ini/ini_internal.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// Takes the address of the weakly declared cache backend table; that address is null when no
// definition of it is linked into the program, which initial_backend and ZV_InifileConfigurePath
// test for.
const ZV_INIFILE_OPS* cache_backend() { return &zv_inifile_cache_backend; }

// Starts on the cache backend when one is linked and on the direct backend otherwise; later stores
// are also never null, so backend() always has a table.
const ZV_INIFILE_OPS* initial_backend() {
    return cache_backend() != nullptr ? cache_backend() : &zv_inifile_direct_backend;
}

// Written only by the backend selection, meant for start-up.
std::atomic<const ZV_INIFILE_OPS*> current_backend{initial_backend()};

// Each operation reads the table anew, so a switch made by ZV_InifileConfigurePath applies from
// the next call; the acquire load pairs with the release stores there.
const ZV_INIFILE_OPS* backend() { return current_backend.load(std::memory_order_acquire); }

// Lets callers pass a null path or fallback, which then reach the backend or copy_cut as an empty
// string.
const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Copies text cut to size - 1 bytes with a NUL; returns the length copied. size > 0.
uint32_t copy_cut(char* buffer, uint32_t size, const char* text) {
    // Example: size 4 and text "hello" give length 5, cut to 3, so the buffer holds "hel" plus NUL
    // and 3 is returned.
    size_t length = std::strlen(text);
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

// One signature for the three listing calls, so get_list shapes all their results the same way;
// the sections listing ignores section.
typedef int32_t (*ListFn)(const char* path, const char* section, char* buffer, uint32_t* used,
                          uint32_t size);

int32_t backend_sections(const char* path, const char*, char* buffer, uint32_t* used,
                         uint32_t size) {
    return backend()->get_sections(path, buffer, used, size);
}
int32_t backend_keys(const char* path, const char* section, char* buffer, uint32_t* used,
                     uint32_t size) {
    return backend()->get_keys(path, section, buffer, used, size);
}
int32_t backend_key_values(const char* path, const char* section, char* buffer, uint32_t* used,
                           uint32_t size) {
    return backend()->get_key_values(path, section, buffer, used, size);
}

uint32_t get_list(ListFn list, const char* section, char* buffer, uint32_t size,
                  const char* path) {
    if (size == 0) return 0;
    // Both leading bytes are set to NUL before the call, so a backend failure leaves an empty
    // result behind the returned 0; size 1 gets only the first NUL.
    buffer[0] = '\0';
    if (size == 1) return 0;
    buffer[1] = '\0';
    uint32_t used = 0;
    int32_t rc = list(or_empty(path), section, buffer, &used, size);
    // One byte is dropped from the count the backend reports in used; on ZV_ERANGE the result is
    // size - 2, e.g. 8 for a 10-byte buffer, and any other code gives 0.
    if (rc == ZV_OK) return used - 1;
    if (rc == ZV_ERANGE) return size - 2;
    return 0;
}

uint32_t get_string(const char* section, int32_t option, const char* key, const char* fallback,
                    char* buffer, uint32_t size, const char* path) {
    // A null section turns the call into a listing of section names, a null key into a listing of
    // the section's keys, both shaped by get_list.
    if (section == nullptr) return ZV_InifileGetSections(buffer, size, path);
    if (key == nullptr) return ZV_InifileGetKeys(section, buffer, size, path);
    // Size 0 returns before copy_cut, whose size - 1 would wrap.
    if (size == 0) return 0;
    uint32_t used = 0;
    // option reaches the backend unchanged; on ZV_ERANGE the value filled the buffer and size - 1
    // is returned.
    int32_t rc = backend()->get_value(or_empty(path), section, option, key, buffer, &used, size);
    if (rc == ZV_OK) return used - 1;
    if (rc == ZV_ERANGE) return size - 1;
    // Any other result copies the fallback cut to fit: size 8 with fallback "defaultvalue" stores
    // "default" and returns 7.
    return copy_cut(buffer, size, or_empty(fallback));
}

int32_t get_int(const char* section, int32_t option, const char* key, int32_t fallback,
                const char* path) {
    char text[20];
    uint32_t length = get_string(section, option, key, "", text, sizeof text, path);
    int32_t value = 0;
    // The empty fallback above makes a missing or empty value come back as length 0, which yields
    // fallback, as does text ZV_StrToLong rejects in base 10.
    if (length == 0 || ZV_StrToLong(&value, text, length, 10) != ZV_OK) return fallback;
    return value;
}

// A null text has no line break, so absent arguments pass this test.
bool has_line_break(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

// Whether texts of this many bytes, with the largest style the writer puts around them, make a
// line the lexer reads.
bool fits_line(size_t texts) { return texts <= kIniLineCapacity - kIniStyleCapacity; }

// A rejected entry is reported through zv_failure_libc with EINVAL and that call's result is
// returned; null key or value are handed on as they are.
int32_t write_entry(const char* section, const char* key, const char* value, const char* path) {
    const int32_t rc = ZV_InifileCheckEntry(section, key, value);
    if (rc != ZV_OK)
        return zv_failure_libc("zvpr/inifile", "ZV_InifileCheckEntry", EINVAL, __FILE__, __LINE__);
    return backend()->write(or_empty(path), section, "", key, value);
}

bool write(const char* section, const char* key, const char* value, const char* path) {
    return write_entry(section, key, value, path) == ZV_OK;
}

}  // namespace

uint32_t ZV_InifileGetString(const char* section, const char* key, const char* fallback,
                             char* buffer, uint32_t size, const char* path) {
    IniTraceScope trace("ZV_InifileGetString");
    return get_string(section, 0, key, fallback, buffer, size, path);
}

uint32_t ZV_InifileGetAproxString(const char* section, int32_t option, const char* key,
                                  const char* fallback, char* buffer, uint32_t size,
                                  const char* path) {
    IniTraceScope trace("ZV_InifileGetAproxString");
    return get_string(section, option, key, fallback, buffer, size, path);
}

uint32_t ZV_InifileReadParamString(const char* key, const char* fallback, char* buffer,
                                   uint32_t size, const char* path) {
    IniTraceScope trace("ZV_InifileReadParamString");
    return get_string("", 0, key, fallback, buffer, size, path);
}

int32_t ZV_InifileGetInt(const char* section, const char* key, int32_t fallback,
                         const char* path) {
    IniTraceScope trace("ZV_InifileGetString");
    return get_int(section, 0, key, fallback, path);
}

int32_t ZV_InifileGetAproxInt(const char* section, int32_t option, const char* key,
                              int32_t fallback, const char* path) {
    IniTraceScope trace("ZV_InifileGetAproxString");
    return get_int(section, option, key, fallback, path);
}

uint32_t ZV_InifileGetSection(const char* section, char* buffer, uint32_t size,
                              const char* path) {
    return get_list(backend_key_values, section, buffer, size, path);
}

uint32_t ZV_InifileGetSections(char* buffer, uint32_t size, const char* path) {
    return get_list(backend_sections, nullptr, buffer, size, path);
}

uint32_t ZV_InifileGetKeys(const char* section, char* buffer, uint32_t size, const char* path) {
    return get_list(backend_keys, section, buffer, size, path);
}

int32_t ZV_InifileCheckEntry(const char* section, const char* key, const char* value) {
    // CR or LF in any of the three parts makes the entry invalid.
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return ZV_EINVAL;
    if (key != nullptr) {
        const size_t length = std::strlen(key);
        // An empty key passes these tests, because key[0] is then the terminating NUL.
        if (std::strchr(key, '=') != nullptr || key[0] == '[' || key[0] == ';') return ZV_EINVAL;
        // length > 0 keeps key[length - 1] inside the string.
        if (length > 0 && (zv_ini_skipped_at_start(key[0]) || zv_ini_is_blank(key[length - 1])))
            return ZV_EINVAL;
        // Line-length limits apply only when a value is given, so calls with a null value skip
        // them; key and value are measured together, the section alone.
        if (value != nullptr) {
            if (!fits_line(length + std::strlen(value))) return ZV_EINVAL;
            if (section != nullptr && !fits_line(std::strlen(section))) return ZV_EINVAL;
        }
    }
    return ZV_OK;
}

int32_t ZV_InifileWrite(const char* section, const char* key, const char* value,
                        const char* path) {
    IniTraceScope trace("ZV_InifileWriteString");
    // Returns the status code itself; ZV_InifileWriteString reduces the same path to a bool.
    return write_entry(section, key, value, path);
}

bool ZV_InifileWriteString(const char* section, const char* key, const char* value,
                           const char* path) {
    IniTraceScope trace("ZV_InifileWriteString");
    return write(section, key, value, path);
}

bool ZV_InifileWriteInt(const char* section, const char* key, int32_t value, const char* path) {
    IniTraceScope trace("ZV_InifileWriteString");
    // 12 bytes fit the longest int32, "-2147483648": 11 characters plus NUL.
    char text[12];
    if (ZV_StrFromLong(text, sizeof text, value, 10) != ZV_OK) return false;
    return write(section, key, text, path);
}

bool ZV_InifileRemoveKey(const char* section, const char* key, const char* path) {
    IniTraceScope trace("ZV_InifileRemoveKey");
    // With a null value ZV_InifileCheckEntry checks only the line breaks and the key's characters.
    return write(section, key, nullptr, path);
}

bool ZV_InifileRemoveSection(const char* section, const char* path) {
    IniTraceScope trace("ZV_InifileRemoveSection");
    return write(section, nullptr, nullptr, path);
}

bool ZV_InifileWriteParamString(const char* key, const char* value, const char* path) {
    IniTraceScope trace("ZV_InifileWriteParamString");
    return write("", key, value, path);
}

int32_t ZV_InifileConfigurePath(const char* path, int32_t option, int32_t value) {
    IniTraceScope trace("ZV_InifileConfigurePath");
    // Clears the ZV_INIFILE_OPT_PREFIX bit only to classify the option; the backend still receives
    // option with the bit as given.
    int32_t base = option & ~ZV_INIFILE_OPT_PREFIX;
    if (base == ZV_INIFILE_OPT_WRITE || base == ZV_INIFILE_OPT_READ) {
        // Write and read settings accept only 1, 2 or ZV_INIFILE_VALUE_DEFAULT.
        if (value != 1 && value != 2 && value != ZV_INIFILE_VALUE_DEFAULT) return ZV_EINVAL;
        return backend()->configure(path, option, value);
    }
    // The backend choice is process-wide, so it takes only a null or empty path; an option that is
    // none of the three is ZV_EINVAL.
    if (base != ZV_INIFILE_OPT_BACKEND || (path != nullptr && path[0] != '\0')) return ZV_EINVAL;
    if (value == ZV_INIFILE_BACKEND_DIRECT) {
        current_backend.store(&zv_inifile_direct_backend, std::memory_order_release);
        return ZV_OK;
    }
    if (value == ZV_INIFILE_BACKEND_CACHE) {
        // Without a linked cache backend the call fails with ZV_ENOSYS and the current backend
        // stays.
        if (cache_backend() == nullptr) return ZV_ENOSYS;
        current_backend.store(cache_backend(), std::memory_order_release);
        return ZV_OK;
    }
    return ZV_EINVAL;
}

int32_t ZV_InifileConfigureDefault(int32_t option, int32_t value) {
    return ZV_InifileConfigurePath("", option, value);
}

int32_t ZV_InifileGetConfiguration(int32_t* value, const char* path, int32_t option) {
    // The backend choice is answered here from the current table's id; every other option goes to
    // the backend.
    if (option == ZV_INIFILE_OPT_BACKEND) {
        *value = backend()->id;
        return ZV_OK;
    }
    return backend()->get_configuration(value, path, option);
}

int32_t ZV_InifileFlush(const char* path, int32_t mode) {
    // Only modes 0 to 2 reach the backend; ZV_InifileFlushAll uses 1.
    if (mode < 0 || mode > 2) return ZV_EINVAL;
    return backend()->flush(path, mode);
}

int32_t ZV_InifileFlushAll(const char* path) { return ZV_InifileFlush(path, 1); }

int32_t ZV_InifileCacheClear() { return backend()->clear(); }

bool ZV_InifileExists(const char* path) { return ZV_PathExists(path) != 0; }
