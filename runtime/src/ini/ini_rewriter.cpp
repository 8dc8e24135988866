// INI rewriter and file identity.
#include "runtime/ini_rewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <array>
#include <atomic>
#include <type_traits>

#include "files/filesys_internal.h"
#include "ini/ini_internal.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/path.h"

namespace {

constexpr uint32_t kRewriteParseFlags =
    ZV_INIPARSE_COMMENTS | ZV_INIPARSE_KEEP_QUOTES | ZV_INIPARSE_BAD_LINES;
constexpr uint32_t kTempBufferSize = 4096;
constexpr size_t kTempNameSize = 4096;
constexpr uint32_t kPlainDelete = 1;

// ---- style texts ----------------------------------------------------------------------------

const char* text_data(const ZV_INI_TEXT* text) {
    return text->heap != nullptr ? text->heap : text->inline_text;
}

void text_init(ZV_INI_TEXT* text) {
    text->length = 0;
    text->capacity = sizeof text->inline_text;
    text->heap = nullptr;
}

void text_release(ZV_INI_TEXT* text) {
    ZV_MemFree(text->heap);
    text_init(text);
}

int32_t text_set(ZV_INI_TEXT* text, const char* bytes, uint32_t length) {
    if (length > text->capacity) {
        uint32_t capacity = (length + 7u) & ~7u;
        auto* heap = static_cast<char*>(ZV_MemMalloc(capacity));
        if (heap == nullptr) return ZV_ENOMEM;
        ZV_MemFree(text->heap);
        text->heap = heap;
        text->capacity = capacity;
    }
    if (length > 0) std::memcpy(text->heap != nullptr ? text->heap : text->inline_text, bytes, length);
    text->length = length;
    return ZV_OK;
}

int32_t text_set(ZV_INI_TEXT* text, const char* from, const char* to) {
    return text_set(text, from, static_cast<uint32_t>(to - from));
}

int32_t text_set(ZV_INI_TEXT* text, const char* nul_terminated) {
    return text_set(text, nul_terminated, static_cast<uint32_t>(std::strlen(nul_terminated)));
}

const char* span_end(const ZV_INI_SPAN& span) { return span.text + span.length; }

bool is_quote(char c) { return c == '"' || c == '\''; }

// ---- writer operations ----------------------------------------------------------------------

int32_t put(ZV_INI_WRITER* writer, const char* bytes, uint32_t length) {
    if (length == 0) return ZV_OK;
    size_t written = 0;
    int32_t rc = ZV_FileWriteObj(writer->file, &written, bytes, length);
    if (rc != ZV_OK) return rc;
    return written == length ? ZV_OK : ZV_EIO;
}

int32_t put(ZV_INI_WRITER* writer, const ZV_INI_TEXT& text) {
    return put(writer, text_data(&text), text.length);
}

int32_t writer_finish(ZV_INI_WRITER* writer) {
    if (writer->file == nullptr) return ZV_OK;
    return ZV_FileFlushObj(writer->file, ZV_FLUSH_LAYER);
}

int32_t writer_reset(ZV_INI_WRITER* writer) {
    if (writer->file == nullptr) return ZV_OK;
    // The defaults fit inline, so these cannot fail.
    text_set(&writer->section_prefix, "[");
    text_set(&writer->section_suffix, "]");
    text_set(&writer->key_prefix, "  ");
    text_set(&writer->separator, "=");
    text_set(&writer->value_suffix, "");
    text_set(&writer->line_break, "\r\n");
    writer->quote = '"';
    return ZV_OK;
}

int32_t writer_write_section(ZV_INI_WRITER* writer, uint32_t length, const char* name) {
    if (writer->file == nullptr) return ZV_OK;
    assert(writer->section_prefix.length + length + writer->section_suffix.length +
               writer->line_break.length <= kIniLineCapacity);
    int32_t rc = put(writer, writer->section_prefix);
    if (rc == ZV_OK) rc = put(writer, name, length);
    if (rc == ZV_OK) rc = put(writer, writer->section_suffix);
    if (rc == ZV_OK) rc = put(writer, writer->line_break);
    return rc;
}

// A value is quoted when reading it back unquoted would change it: the lexer drops blanks at
// its ends (a value of one blank included) and one pair of enclosing quotes.
bool needs_quotes(const char* value, uint32_t length) {
    if (length == 0) return false;
    char first = value[0];
    char last = value[length - 1];
    return zv_ini_is_blank(first) || zv_ini_is_blank(last) ||
           (length >= 2 && first == last && is_quote(first));
}

// The bytes a line takes with its break.
[[maybe_unused]] uint32_t line_bytes(const ZV_INI_WRITER* writer, uint32_t texts) {
    return writer->key_prefix.length + writer->separator.length + writer->value_suffix.length +
           writer->line_break.length + texts;
}

int32_t writer_write_key(ZV_INI_WRITER* writer, uint32_t key_length, const char* key,
                         uint32_t value_length, const char* value) {
    if (writer->file == nullptr || value == nullptr) return ZV_OK;
    bool quoted = needs_quotes(value, value_length);
    // ZV_InifileCheckEntry keeps every entry it accepts within the lexer's line with the
    // largest style the writer learns.
    assert(line_bytes(writer, key_length + value_length + (quoted ? 2u : 0u)) <= kIniLineCapacity);
    int32_t rc = put(writer, writer->key_prefix);
    if (rc == ZV_OK) rc = put(writer, key, key_length);
    if (rc == ZV_OK) rc = put(writer, writer->separator);
    if (rc == ZV_OK && quoted) rc = put(writer, &writer->quote, 1);
    if (rc == ZV_OK) rc = put(writer, value, value_length);
    if (rc == ZV_OK && quoted) rc = put(writer, &writer->quote, 1);
    if (rc == ZV_OK) rc = put(writer, writer->value_suffix);
    if (rc == ZV_OK) rc = put(writer, writer->line_break);
    return rc;
}

// A style is learned from a line only when it is short (kIniLearnedStyleMax): a new line
// written in it then still fits the lexer's line.
bool style_short(const char* from, const char* to, const char* from2, const char* to2,
                 const char* from3 = nullptr, const char* to3 = nullptr) {
    return static_cast<size_t>((to - from) + (to2 - from2) + (to3 - from3)) <= kIniLearnedStyleMax;
}

// The end of a section line's style: its closing bracket (where the name ends) and the blanks
// after it when nothing else follows; a comment after the header, and the blanks before it,
// belong to that line alone and are never copied to a new header.
const char* section_style_end(const ZV_INI_LINE* line) {
    const char* close = span_end(line->section);
    const char* end = span_end(line->line);
    if (close == end) return end;
    for (const char* p = close + 1; p != end; ++p)
        if (!zv_ini_is_blank(*p)) return close + 1;
    return end;
}

int32_t writer_learn_section(ZV_INI_WRITER* writer, const ZV_INI_LINE* line) {
    if (writer->file == nullptr) return ZV_OK;
    const char* style_end = section_style_end(line);
    if (!style_short(line->line.text, line->section.text, span_end(line->section), style_end))
        return ZV_OK;
    int32_t rc = text_set(&writer->section_prefix, line->line.text, line->section.text);
    if (rc == ZV_OK) rc = text_set(&writer->section_suffix, span_end(line->section), style_end);
    return rc;
}

int32_t writer_learn_key(ZV_INI_WRITER* writer, const ZV_INI_LINE* line) {
    if (writer->file == nullptr) return ZV_OK;
    if (!style_short(line->line.text, line->key.text, span_end(line->key), line->value.text,
                     span_end(line->value), span_end(line->line)))
        return ZV_OK;
    int32_t rc = text_set(&writer->key_prefix, line->line.text, line->key.text);
    if (rc == ZV_OK) rc = text_set(&writer->separator, span_end(line->key), line->value.text);
    if (rc == ZV_OK) rc = text_set(&writer->value_suffix, span_end(line->value), span_end(line->line));
    const ZV_INI_SPAN& value = line->value;
    if (rc == ZV_OK && value.length >= 2 && value.text[0] == value.text[value.length - 1] &&
        is_quote(value.text[0])) {
        writer->quote = value.text[0];
    }
    return rc;
}

int32_t writer_learn_break(ZV_INI_WRITER* writer, const ZV_INI_LINE* line) {
    if (writer->file == nullptr) return ZV_OK;
    return text_set(&writer->line_break, line->break_text, line->break_length);
}

int32_t writer_copy_line(ZV_INI_WRITER* writer, const ZV_INI_LINE* line) {
    if (writer->file == nullptr) return ZV_OK;
    int32_t rc = put(writer, line->line.text, line->line.length);
    if (rc == ZV_OK) rc = put(writer, writer->line_break);
    return rc;
}

const ZV_INI_WRITER_OPS kWriterOps = {
    writer_finish,        writer_reset,     writer_write_section, writer_write_key,
    writer_learn_section, writer_learn_key, writer_learn_break,   writer_copy_line,
};

// A writer set up with its output file and the default style, released at scope end.
class Writer {
public:
    explicit Writer(ZV_FILE* output) {
        writer_.ops = &kWriterOps;
        writer_.file = output;
        for (ZV_INI_TEXT* text : texts()) text_init(text);
        writer_.quote = '"';
        writer_reset(&writer_);
    }
    ~Writer() {
        for (ZV_INI_TEXT* text : texts()) text_release(text);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    ZV_INI_WRITER* get() { return &writer_; }

private:
    std::array<ZV_INI_TEXT*, 6> texts() {
        return {&writer_.section_prefix, &writer_.section_suffix, &writer_.key_prefix,
                &writer_.separator,      &writer_.value_suffix,   &writer_.line_break};
    }

    ZV_INI_WRITER writer_;
};

// ---- passes ---------------------------------------------------------------------------------

struct EditCallback {
    ZV_INI_CALLBACK base;
    ZV_INI_WRITER* writer;
    ZV_IniEditFn edit;
    void* context;

    static int32_t on_line(ZV_INI_CALLBACK* self, ZV_INI_LINE* line) {
        auto* callback = reinterpret_cast<EditCallback*>(self);
        return callback->edit(line, callback->writer, callback->context);
    }
};
static_assert(std::is_standard_layout_v<EditCallback> && offsetof(EditCallback, base) == 0,
              "the lexer hands back the callback record it was given");

void set_missing(ZV_INIFILE_ID* identity) {
    std::memset(identity, 0, sizeof *identity);
    identity->size = -1;
    identity->state = 2;
}

// The answer of an identity look that failed with rc: a missing file is an identity that says
// so (ZV_OK); any other failure leaves the identity zeroed and is answered.
int32_t identity_of_failed_look(ZV_INIFILE_ID* identity, int32_t rc) {
    if (rc == ZV_ENOENT) {
        set_missing(identity);
        return ZV_OK;
    }
    std::memset(identity, 0, sizeof *identity);
    return rc;
}

// Runs edit over every line of path with the writer's output going to output (null: none).
// In a read pass (no output) identity, when given, receives the identity of the file read.
int32_t edit_pass(ZV_INIFILE_ID* identity, const char* path, ZV_FILE* output, ZV_IniEditFn edit,
                  void* context) {
    Writer writer(output);
    EditCallback callback{{EditCallback::on_line}, writer.get(), edit, context};
    ZV_FILE file;
    int32_t rc = zv_ini_open_for_read(&file, path);
    if (rc == ZV_ENOENT) {
        if (identity != nullptr) set_missing(identity);
        return ZV_IniParseFile(nullptr, &callback.base, path, kRewriteParseFlags);
    }
    if (rc != ZV_OK) return rc;
    // The identity is taken before the lines are read: a write that lands during the read
    // then changes the identity the cache keeps, and the file is read again at the next check.
    if (output == nullptr && identity != nullptr) ZV_InifileIdentityOfFile(identity, &file);
    rc = zv_ini_parse_open_file(&file, &callback.base, path, kRewriteParseFlags);
    int32_t close_rc = ZV_FileCloseObj(&file);
    return rc != ZV_OK ? rc : close_rc;
}

std::atomic<ZV_InifileWriteRouteFn> g_write_route{nullptr};

// A rewrite made beneath the folder a write route reached.
struct RewriteBeneath {
    const char* path;
    ZV_IniEditFn edit;
    void* context;
    ZV_FILE old;
    bool has_old = false;
    ZV_INIFILE_ID written{};

    static int32_t fill(ZV_FILE* out, void* self) {
        auto* r = static_cast<RewriteBeneath*>(self);
        Writer writer(out);
        EditCallback callback{{EditCallback::on_line}, writer.get(), r->edit, r->context};
        if (!r->has_old) return ZV_IniParseFile(nullptr, &callback.base, r->path, kRewriteParseFlags);
        return zv_ini_parse_open_file(&r->old, &callback.base, r->path, kRewriteParseFlags);
    }
    static int32_t done(ZV_FILE* out, void* self) {
        return ZV_InifileIdentityOfFile(&static_cast<RewriteBeneath*>(self)->written, out);
    }
    // The work a route runs in the folder it reached (ZV_InifileRewriteAt).
    static int32_t work(int folder, const char* name, void* self) {
        auto* r = static_cast<RewriteBeneath*>(self);
        ZV_FILE_ATTR attributes{};
        attributes.mode = ZV_FILE_LAYER_NONE;
        int32_t rc = ZV_FileOpenBeneathObj(&r->old, folder, name,
                                           ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_REGULAR,
                                           &attributes);
        if (rc != ZV_OK && rc != ZV_ENOENT) return rc;
        r->has_old = rc == ZV_OK;
        const ZV_FILE_FILLER filler{fill, done, r};
        rc = ZV_FileReplaceAt(folder, name, &filler, "ini", ZV_FILE_MODE_NEW, 0);
        if (r->has_old) ZV_FileCloseObj(&r->old);
        r->has_old = false;
        return rc;
    }
};

}  // namespace

void ZV_InifileSetWriteRoute(ZV_InifileWriteRouteFn route) { g_write_route.store(route); }

namespace {

// Creates name empty with *permissions in the folder open at folder (nothing that is there is
// opened: O_CREAT | O_EXCL beneath it); EEXIST is no failure.
int32_t create_beneath(int folder, const char* name, void* permissions) {
    const uint32_t mode = *static_cast<const uint32_t*>(permissions);
    // A file of the name in another case is the file, as every open finds it.
    ZV_STAT status{};
    const int32_t seen = ZV_PathStatAt(&status, folder, name, ZV_STAT_TYPE);
    if (seen != ZV_ENOENT) return seen == ZV_OK ? ZV_OK : seen;
    int fd = -1;
    const int32_t rc = ZV_OpenBeneathAny(folder, name, O_WRONLY | O_CREAT | O_EXCL, mode, &fd);
    if (rc == ZV_EEXIST) return ZV_OK;
    if (rc != ZV_OK) return rc;
    const int32_t changed = fchmod(fd, mode) == 0 ? ZV_OK : ZV_ErrorFromErrno(errno);
    close(fd);
    return changed;
}

}  // namespace

int32_t ZV_InifileCreate(const char* path, uint32_t permissions) {
    if (path == nullptr || permissions == 0 || permissions > 07777) return ZV_EINVAL;
    if (const ZV_InifileWriteRouteFn route = g_write_route.load(); route != nullptr)
        return route(path, create_beneath, &permissions);
    ZV_FILE_ATTR attributes{};
    attributes.permissions = permissions;
    ZV_FILE file{};
    const int32_t rc = ZV_FileOpenObj(&file, path,
                                      ZV_OPEN_CREATE_NEW | ZV_OPEN_WRITE | ZV_OPEN_GUARDED,
                                      &attributes);
    if (rc == ZV_EEXIST) return ZV_OK;
    return rc == ZV_OK ? ZV_FileCloseObj(&file) : rc;
}

int32_t ZV_InifileRewriteAt(ZV_INIFILE_ID* identity, int folder, const char* name,
                            ZV_IniEditFn edit, void* context) {
    if (name == nullptr || edit == nullptr) return ZV_EINVAL;
    RewriteBeneath rewrite{name, edit, context, {}};
    const int32_t rc = RewriteBeneath::work(folder, name, &rewrite);
    if (rc == ZV_OK && identity != nullptr) *identity = rewrite.written;
    return rc;
}

int32_t ZV_InifileRewrite(ZV_INIFILE_ID* identity, const char* path, int32_t write_flag,
                          ZV_IniEditFn edit, void* context) {
    if (write_flag == 0) return edit_pass(identity, path, nullptr, edit, context);
    if (const ZV_InifileWriteRouteFn route = g_write_route.load(); route != nullptr) {
        if (path == nullptr) return ZV_EINVAL;
        RewriteBeneath rewrite{path, edit, context, {}};
        const int32_t rc = route(path, RewriteBeneath::work, &rewrite);
        if (rc == ZV_OK && identity != nullptr) *identity = rewrite.written;
        return rc;
    }

    ZV_FILE_ATTR attributes{};
    attributes.buffer_size = kTempBufferSize;
    attributes.mode = ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR;
    // The file is written through a private temporary file (0600) that takes its owner, group
    // and mode only when whole (the old file's, or for a new file its folder's owner and group
    // and ZV_FILE_MODE_NEW, whatever the umask): nobody whom that mode keeps out can open the new
    // text for writing while it is being written, a new file is never writable by another user,
    // and a rewrite by root leaves the file to the user it was for.
    attributes.permissions = 0600;
    char temp_name[kTempNameSize];
    ZV_FILE* temp = nullptr;
    int32_t rc = ZV_FileCreateTemp(&temp, &attributes, temp_name, sizeof temp_name, nullptr, path,
                                   "ini", 6, ".tmp");
    if (rc != ZV_OK) return rc;

    ZV_INIFILE_ID written{};
    rc = edit_pass(nullptr, path, temp, edit, context);
    // The new file takes the old one's owner, group and permissions, and reaches the disk
    // before it replaces the old one, so that a crash leaves one whole file or the other.
    if (rc == ZV_OK) rc = ZV_FileTakeOwnerAndMode(temp, path, ZV_FILE_MODE_NEW);
    if (rc == ZV_OK) rc = ZV_FileFlushObj(temp, ZV_FLUSH_LAYER | ZV_FLUSH_SYSTEM);
    if (rc == ZV_OK) rc = ZV_InifileIdentityOfFile(&written, temp);
    if (rc == ZV_OK) rc = ZV_PathRename(temp_name, path, ZV_RENAME_REPLACE);
    int32_t close_rc = ZV_FileClose(&temp);
    if (rc == ZV_OK) rc = close_rc;
    if (rc != ZV_OK) {
        ZV_PathUnlinkEx(temp_name, kPlainDelete);
        return rc;
    }
    if (identity != nullptr) *identity = written;
    // The rename reaches the disk too: a crash does not bring the old text back.
    return ZV_FileSyncFolder(path);
}

// ---- identity -------------------------------------------------------------------------------

namespace {

constexpr uint32_t kIdentityFields = ZV_STAT_MTIME | ZV_STAT_BTIME | ZV_STAT_SIZE | ZV_STAT_UTC;

// The tick of the clock the file system stamps writes with (the coarse real-time clock), in
// UTC to the nanosecond as the file times are; read before the file's status is taken.
ZV_DATETIME stamp_tick() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    ZV_SYSTEMTIME system{};
    ZV_DATETIME tick{};
    if (ZV_SystemTimeFromUnix(&system, now.tv_sec, static_cast<int32_t>(now.tv_nsec),
                              ZV_TIME_UTC) == ZV_OK &&
        ZV_TimeFromSystemTime(&tick, &system) == ZV_OK)
        tick.nanoseconds = static_cast<int32_t>(now.tv_nsec);
    return tick;
}

// A write after the status was taken is stamped with the tick of that moment or a later one,
// so it changes last_write unless last_write is that tick already (or a later one: a file
// stamped ahead of the clock). Such an identity is unsettled.
void identity_from_stat(ZV_INIFILE_ID* identity, const ZV_STAT& status, const ZV_DATETIME& tick) {
    std::memset(identity, 0, sizeof *identity);
    if (status.valid & ZV_STAT_BTIME) identity->creation = status.creation_time;
    if (status.valid & ZV_STAT_MTIME) identity->last_write = status.write_time;
    identity->size = (status.valid & ZV_STAT_SIZE) ? static_cast<int64_t>(status.size) : 0;
    if (status.valid & ZV_STAT_INDEX) {
        identity->index = status.index;
        identity->has_index = 1;
    }
    identity->unsettled =
        !(status.valid & ZV_STAT_MTIME) || ZV_TimeCompare(&identity->last_write, &tick) >= 0;
    identity->state = 2;
}

}  // namespace

int32_t ZV_InifileIdentityOfFile(ZV_INIFILE_ID* identity, ZV_FILE* file) {
    const ZV_DATETIME tick = stamp_tick();
    ZV_STAT status{};
    int32_t rc = ZV_FileStatObj(file, &status, kIdentityFields | ZV_STAT_INDEX);
    if (rc != ZV_OK) {
        std::memset(identity, 0, sizeof *identity);
        return rc;
    }
    identity_from_stat(identity, status, tick);
    return ZV_OK;
}

int32_t ZV_InifileIdentityOfPath(ZV_INIFILE_ID* identity, const char* path, bool with_index) {
    if (zv_ini_read_open_set()) {
        // Looked at as the program's open reaches the file (beneath its folder: no link
        // followed, no mount point crossed), not with a status call by path that would enter
        // a mount another account made at the name.
        ZV_FILE file;
        int32_t rc = zv_ini_open_for_read(&file, path);
        if (rc != ZV_OK) return identity_of_failed_look(identity, rc);
        rc = ZV_InifileIdentityOfFile(identity, &file);
        ZV_FileCloseObj(&file);
        if (rc == ZV_OK && !with_index) {
            identity->has_index = 0;
            identity->index = 0;
        }
        return rc;
    }
    const ZV_DATETIME tick = stamp_tick();
    ZV_STAT status{};
    const int32_t rc =
        ZV_PathStat(&status, path, kIdentityFields | (with_index ? ZV_STAT_INDEX : 0u));
    if (rc != ZV_OK) return identity_of_failed_look(identity, rc);
    identity_from_stat(identity, status, tick);
    return ZV_OK;
}

bool ZV_InifileIdentitySame(const ZV_INIFILE_ID* stored, const ZV_INIFILE_ID* current) {
    if (stored->size != current->size) return false;
    if (ZV_TimeCompare(&stored->creation, &current->creation) != 0) return false;
    if (ZV_TimeCompare(&stored->last_write, &current->last_write) != 0) return false;
    if (stored->has_index && current->has_index && stored->index != current->index) return false;
    return true;
}
