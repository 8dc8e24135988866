// Private to the INI components: what the lexer, the rewriter, the backends and the interface
// share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/file.h"
#include "runtime/ini_lexer.h"
#include "runtime/inifile.h"
#include "runtime/trace.h"
#include "runtime/trace_scope.h"

// The blanks the lexer drops around a key and a value.
inline bool zv_ini_is_blank(int c) { return c == ' ' || c == '\t'; }
// The bytes the lexer skips before a line's first byte: blanks and the end-of-file mark.
inline bool zv_ini_skipped_at_start(int c) { return zv_ini_is_blank(c) || c == 0x1A; }

// The one rule of case for names, sections and keys on both backends (and the cache's paths):
// the ASCII letters A to Z fold to a to z; every other byte, Windows-1252 letters included, is
// itself, so '\xC9' and '\xE9' are two names.
inline char zv_ini_fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string zv_ini_folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = zv_ini_fold(c);
    return out;
}
inline bool zv_ini_same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (zv_ini_fold(a[i]) != zv_ini_fold(b[i])) return false;
    return true;
}

// The longest line the lexer reads, its line break included: its buffer's data capacity.
constexpr uint32_t kIniLineCapacity = 4088;
// The most bytes the writer puts around the texts of a line it writes: a key line's prefix,
// separator and suffix (a section line's prefix and suffix) as learned from the file, the
// enclosing quotes and the line break. A style learned from a line with more is not taken.
constexpr uint32_t kIniStyleCapacity = 40;
constexpr uint32_t kIniLearnedStyleMax = kIniStyleCapacity - 2 - 2;

// Opens path the way every INI read does: an existing file, for reading, without a layer.
// Returns the open result (ZV_ENOENT for a missing file).
int32_t zv_ini_open_for_read(ZV_FILE* file, const char* path);

// Whether a program set its own open (ZV_InifileSetReadOpen): every look at a settings file,
// the cache's check of its identity included, then goes through that open, never by path.
bool zv_ini_read_open_set();

// Parses the open file object from its current position with ZV_IniParseFile.
int32_t zv_ini_parse_open_file(ZV_FILE* file, ZV_INI_CALLBACK* callback, const char* path,
                               uint32_t flags);

// A span of a lexed line as a string view.
inline std::string_view zv_ini_view(const ZV_INI_SPAN& span) { return {span.text, span.length}; }

// A double-NUL list being filled in a caller's buffer of size bytes (size >= 2): each item with
// its NUL, the buffer's last byte kept for the final NUL.
class IniListOut {
public:
    IniListOut(char* buffer, uint32_t size) : buffer_(buffer), size_(size) {}
    // Appends the pieces as one item with its NUL; false (and nothing appended) when the item
    // would not leave room for the final NUL.
    bool add(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        const size_t n = a.size() + b.size() + c.size();
        if (used_ + n + 1 > size_ - 1) return false;
        for (auto part : {a, b, c}) {
            if (part.empty()) continue;
            std::memcpy(buffer_ + used_, part.data(), part.size());
            used_ += part.size();
        }
        buffer_[used_++] = '\0';
        return true;
    }
    // Ends the list; the bytes used, the final NUL included.
    uint32_t finish() {
        buffer_[used_] = '\0';
        return static_cast<uint32_t>(used_ + 1);
    }

private:
    char* buffer_;
    size_t size_;
    size_t used_ = 0;
};

// The backends. The cache backend is referenced weakly: the interface serves every file
// through the direct backend while no cache backend is linked into the program.
extern const ZV_INIFILE_OPS zv_inifile_direct_backend;
extern const ZV_INIFILE_OPS zv_inifile_cache_backend __attribute__((weak));

// Pushes a trace context "zvpr/inifile" naming one operation for the life of the scope, so
// that failures traced by the file layer below carry it.
class IniTraceScope : public ZV_TraceScope {
public:
    explicit IniTraceScope(const char* function, const char* file = __builtin_FILE(),
                           int32_t line = __builtin_LINE())
        : ZV_TraceScope("zvpr/inifile", function, file, line) {}
};
