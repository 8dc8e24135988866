// INI lexer and parser.
//
// The buffer holds at most 4,088 data bytes followed by a NUL sentinel. While a line is
// scanned every position is kept as an offset from the line's start, because a refill may
// move the line to the front of the buffer; the span pointers of a line are made only once the
// whole line and its break are in the buffer. The names of the current section and subsection
// outlive their lines: a refill copies them out of the buffer, into storage of their own,
// before it moves the current line, so every line has the whole buffer (kIniLineCapacity)
// whatever the names before it.
#include "runtime/ini_lexer.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include "ini/ini_internal.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/inifile.h"

namespace {

constexpr uint32_t kBufferSize = 4096;
constexpr uint32_t kDataCapacity = kIniLineCapacity;
static_assert(kDataCapacity < kBufferSize, "the sentinel lies past the data");

class Lexer {
public:
    Lexer(ZV_INI_READER* reader, uint32_t flags) : reader_(reader), flags_(flags) {
        std::memset(buffer_ + kDataCapacity, 0, kBufferSize - kDataCapacity);
        buffer_[0] = '\0';
        section_ = unset();
        subsection_ = unset();
    }
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    int32_t run(ZV_INI_CALLBACK* callback, const char* path);

private:
    enum class Scan { kLine, kEnd, kFailed };

    ZV_INI_SPAN unset() const { return {0, buffer_ + kDataCapacity}; }
    bool is_unset(const ZV_INI_SPAN& span) const { return span.text == buffer_ + kDataCapacity; }

    int peek(uint32_t offset);
    int32_t refill();
    void keep(ZV_INI_SPAN* span, char* store) const;
    void compact();
    Scan scan_line(ZV_INI_LINE* record);

    char buffer_[kBufferSize];
    char kept_[2][kDataCapacity];  // the section's and the subsection's names, out of the buffer
    uint32_t valid_ = 0;       // data bytes in the buffer
    uint32_t line_start_ = 0;  // index of the current line's first byte
    ZV_INI_SPAN section_;
    ZV_INI_SPAN subsection_;
    const char* break_text_ = "\r\n";
    uint32_t break_length_ = 2;
    bool break_fixed_ = false;
    bool stop_ = false;
    bool exhausted_ = false;
    int32_t failure_ = ZV_OK;
    ZV_INI_READER* reader_;
    uint32_t flags_;
};

// Byte at offset from the current line's start, reading more input when the scan reaches the
// end of the data: 0 for the end of input (or a NUL in the data), -1 for a failure.
int Lexer::peek(uint32_t offset) {
    if (line_start_ + offset < valid_) {
        return static_cast<unsigned char>(buffer_[line_start_ + offset]);
    }
    int32_t rc = refill();
    if (rc == ZV_ENODATA) return 0;
    if (rc != ZV_OK) {
        failure_ = rc;
        return -1;
    }
    uint32_t position = line_start_ + offset;
    return position < valid_ ? static_cast<unsigned char>(buffer_[position]) : 0;
}

// Copies a name that lies in the buffer before the current line into store (which holds any
// name: a name came from one line of the buffer), and points the span there.
void Lexer::keep(ZV_INI_SPAN* span, char* store) const {
    const std::less<const char*> before;
    if (is_unset(*span) || before(span->text, buffer_) ||
        !before(span->text, buffer_ + line_start_))
        return;
    std::memmove(store, span->text, span->length);
    span->text = store;
}

// Copies the kept section names out of the buffer and moves the unfinished line to its front.
void Lexer::compact() {
    keep(&section_, kept_[0]);
    keep(&subsection_, kept_[1]);
    const uint32_t line_bytes = valid_ - line_start_;
    std::memmove(buffer_, buffer_ + line_start_, line_bytes);
    line_start_ = 0;
    valid_ = line_bytes;
    buffer_[valid_] = '\0';
}

int32_t Lexer::refill() {
    if (stop_ || exhausted_) return ZV_ENODATA;
    if (valid_ == kDataCapacity) {
        compact();
        if (valid_ >= kDataCapacity) return ZV_EILSEQ;
    }
    uint32_t room = kDataCapacity - valid_;
    uint32_t count = 0;
    int32_t rc = reader_->read(reader_, &count, buffer_ + valid_, room);
    if (rc != ZV_OK && rc != ZV_FINISHED) return rc;
    if (count > room) count = room;
    if (rc == ZV_FINISHED || count == 0) exhausted_ = true;
    valid_ += count;
    buffer_[valid_] = '\0';
    return count == 0 ? ZV_ENODATA : ZV_OK;
}

// Scans one line, its spans and its line break into record, and moves past it.
Lexer::Scan Lexer::scan_line(ZV_INI_LINE* record) {
    uint32_t offset = 0;
    int c = peek(0);
    while (zv_ini_skipped_at_start(c)) c = peek(++offset);
    if (c < 0) return Scan::kFailed;
    if (c == 0) return Scan::kEnd;

    const uint32_t start = offset;
    int32_t kind;
    int close = -1;
    if (c == '\n' || c == '\r' || c == ';') {
        kind = ZV_INILINE_COMMENT;
    } else if (c == '[') {
        kind = ZV_INILINE_SECTION;
        close = ']';
    } else if (c == '{' && (flags_ & ZV_INIPARSE_BRACES) != 0) {
        kind = ZV_INILINE_SECTION;
        close = '}';
    } else {
        kind = ZV_INILINE_KEY;
    }

    constexpr uint32_t kNone = UINT32_MAX;
    uint32_t last_close = kNone;
    uint32_t first_equal = kNone;
    uint32_t end = start;
    for (;; ++end) {
        c = peek(end);
        if (c < 0) return Scan::kFailed;
        if (c == 0 || c == '\n' || c == '\r') break;
        if (c == close && end > start) last_close = end;
        if (c == '=' && first_equal == kNone) first_equal = end;
    }

    uint32_t break_bytes = 0;
    const char* line_break = nullptr;
    if (c == '\n') {
        line_break = "\n";
        break_bytes = 1;
    } else if (c == '\r') {
        int next = peek(end + 1);
        if (next < 0) return Scan::kFailed;
        line_break = next == '\n' ? "\r\n" : "\r";
        break_bytes = next == '\n' ? 2 : 1;
    }
    if (line_break != nullptr && !break_fixed_) {
        break_text_ = line_break;
        break_length_ = break_bytes;
        break_fixed_ = true;
    }

    // The whole line is in the buffer now: make the spans.
    const char* base = buffer_ + line_start_;
    record->key = unset();
    record->value = unset();
    record->line = {end, base};
    if (kind == ZV_INILINE_SECTION) {
        if (last_close == kNone || last_close == start + 1) {
            kind = ZV_INILINE_BAD;
        } else {
            ZV_INI_SPAN name{last_close - start - 1, base + start + 1};
            if (close == ']') {
                section_ = name;
                subsection_ = unset();
            } else {
                subsection_ = name;
            }
        }
    } else if (kind == ZV_INILINE_KEY) {
        if (first_equal == kNone) {
            kind = ZV_INILINE_BAD;
        } else {
            uint32_t key_end = first_equal;
            while (key_end > start && zv_ini_is_blank(base[key_end - 1])) --key_end;
            uint32_t value_start = first_equal + 1;
            while (value_start < end && zv_ini_is_blank(base[value_start])) ++value_start;
            uint32_t value_end = end;
            while (value_end > value_start && zv_ini_is_blank(base[value_end - 1])) --value_end;
            uint32_t length = value_end - value_start;
            if ((flags_ & ZV_INIPARSE_KEEP_QUOTES) == 0 && length >= 2 &&
                base[value_start] == base[value_end - 1] &&
                (base[value_start] == '"' || base[value_start] == '\'')) {
                ++value_start;
                length -= 2;
            }
            record->key = {key_end - start, base + start};
            record->value = {length, base + value_start};
        }
    }
    record->kind = kind;
    record->section = section_;
    record->subsection = subsection_;
    record->break_text = break_text_;
    record->break_length = break_length_;
    line_start_ += end + break_bytes;
    return Scan::kLine;
}

int32_t Lexer::run(ZV_INI_CALLBACK* callback, const char* path) {
    ZV_INI_LINE record{};
    record.path = path;
    for (;;) {
        Scan scan = scan_line(&record);
        if (scan == Scan::kFailed) return failure_;
        if (scan == Scan::kEnd) break;

        if (record.kind == ZV_INILINE_COMMENT || record.kind == ZV_INILINE_BAD) {
            uint32_t wanted =
                record.kind == ZV_INILINE_COMMENT ? ZV_INIPARSE_COMMENTS : ZV_INIPARSE_BAD_LINES;
            if ((flags_ & wanted) == 0) continue;
            record.section.length = 0;
            record.subsection.length = 0;
        }
        int32_t rc = callback->function(callback, &record);
        if (rc == ZV_OK || rc == ZV_ENODATA || rc == ZV_EILSEQ) continue;
        if (rc != ZV_FINISHED) return rc;
        if ((flags_ & ZV_INIPARSE_IGNORE_FINISHED) != 0) continue;
        stop_ = true;
        if ((flags_ & ZV_INIPARSE_FINISH_BUFFER) == 0) break;
    }

    record.section = {0, section_.text};
    record.subsection = {0, subsection_.text};
    record.key = unset();
    record.value = unset();
    record.line = unset();
    record.break_text = break_text_;
    record.break_length = break_length_;
    record.kind = ZV_INILINE_END;
    return callback->function(callback, &record);
}

ZV_INI_READER empty_reader{ZV_IniReaderEmpty};

}  // namespace

int32_t ZV_IniReaderEmpty(ZV_INI_READER*, uint32_t* count, char*, uint32_t) {
    *count = 0;
    return ZV_FINISHED;
}

int32_t ZV_IniParseFile(ZV_INI_READER* reader, ZV_INI_CALLBACK* callback, const char* path,
                        uint32_t flags) {
    Lexer lexer(reader != nullptr ? reader : &empty_reader, flags);
    return lexer.run(callback, path);
}

// ---- files ----------------------------------------------------------------------------------

namespace {

struct FileReader {
    ZV_INI_READER base;
    ZV_FILE* file;

    static int32_t read(ZV_INI_READER* self, uint32_t* count, char* buffer, uint32_t size) {
        size_t got = 0;
        int32_t rc = ZV_FileReadObj(reinterpret_cast<FileReader*>(self)->file, &got, buffer, size);
        *count = static_cast<uint32_t>(got);
        return rc;
    }
};
static_assert(std::is_standard_layout_v<FileReader> && offsetof(FileReader, base) == 0,
              "the lexer hands back the reader record it was given");

// Adapts a (line, user data) callback to a line callback record.
struct UserCallback {
    ZV_INI_CALLBACK base;
    ZV_InifileParseFn function;
    void* user;

    static int32_t on_line(ZV_INI_CALLBACK* self, ZV_INI_LINE* line) {
        auto* callback = reinterpret_cast<UserCallback*>(self);
        return callback->function(line, callback->user);
    }
};
static_assert(std::is_standard_layout_v<UserCallback> && offsetof(UserCallback, base) == 0,
              "the lexer hands back the callback record it was given");

}  // namespace

namespace {
std::atomic<ZV_InifileReadOpenFn> g_read_open{nullptr};
}  // namespace

void ZV_InifileSetReadOpen(ZV_InifileReadOpenFn open) { g_read_open.store(open); }

bool zv_ini_read_open_set() { return g_read_open.load() != nullptr; }

int32_t zv_ini_open_for_read(ZV_FILE* file, const char* path) {
    if (const ZV_InifileReadOpenFn open = g_read_open.load(); open != nullptr) {
        if (path == nullptr) return ZV_EINVAL;
        return open(file, path);
    }
    ZV_FILE_ATTR attributes{};
    attributes.mode = ZV_FILE_LAYER_NONE;
    return ZV_FileOpenObj(file, path, ZV_OPEN_EXISTING | ZV_OPEN_READ, &attributes);
}

int32_t zv_ini_parse_open_file(ZV_FILE* file, ZV_INI_CALLBACK* callback, const char* path,
                               uint32_t flags) {
    FileReader reader{{FileReader::read}, file};
    return ZV_IniParseFile(&reader.base, callback, path, flags);
}

int32_t ZV_InifileParse(ZV_InifileParseFn callback, void* user, const char* path,
                        uint32_t flags) {
    ZV_FILE file;
    int32_t rc = zv_ini_open_for_read(&file, path);
    if (rc != ZV_OK) return rc;
    UserCallback adapter{{UserCallback::on_line}, callback, user};
    rc = zv_ini_parse_open_file(&file, &adapter.base, path, flags);
    int32_t close_rc = ZV_FileCloseObj(&file);
    return rc != ZV_OK ? rc : close_rc;
}
