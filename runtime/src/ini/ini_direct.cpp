// INI direct backend: keeps nothing in memory. Every read parses the file from the start and
// stops at the first match; every write rewrites the file at once through the rewriter, but a
// removal that finds nothing to remove, which leaves the file as it was.
//
// Section and key names compare by the INI names' one rule of case (the ASCII letters only) and
// must have equal lengths. The lines before the first section header belong to the section with
// the empty name.
#include <cstring>
#include <string_view>

#include "ini/ini_internal.h"
#include "runtime/errors.h"
#include "runtime/ini_rewriter.h"

namespace {

// A caller's NUL-terminated name as a counted text; null counts as empty.
ZV_INI_SPAN counted(const char* text) {
    if (text == nullptr) return {0, ""};
    return {static_cast<uint32_t>(std::strlen(text)), text};
}

bool same_name(const ZV_INI_SPAN& a, const ZV_INI_SPAN& b) {
    return zv_ini_same_name(zv_ini_view(a), zv_ini_view(b));
}

// ---- get value ------------------------------------------------------------------------------

struct ValueQuery {
    ZV_INI_SPAN section;
    ZV_INI_SPAN key;
    char* buffer;
    uint32_t size;
    uint32_t used;
    bool found;
    bool cut;
};

int32_t find_value(ZV_INI_LINE* line, void* user) {
    auto* query = static_cast<ValueQuery*>(user);
    if (line->kind != ZV_INILINE_KEY || !same_name(line->section, query->section) ||
        !same_name(line->key, query->key)) {
        return ZV_OK;
    }
    uint32_t length = line->value.length;
    if (length > query->size - 1) {
        length = query->size - 1;
        query->cut = true;
    }
    std::memcpy(query->buffer, line->value.text, length);
    query->buffer[length] = '\0';
    query->used = length + 1;
    query->found = true;
    return ZV_FINISHED;
}

int32_t direct_get_value(const char* path, const char* section, int32_t, const char* key,
                         char* buffer, uint32_t* used, uint32_t size) {
    IniTraceScope trace("ZV_InifileCacheGetValue");
    if (size == 0) return ZV_ERANGE;
    ValueQuery query{counted(section), counted(key), buffer, size, 0, false, false};
    ZV_InifileParse(find_value, &query, path, 0);
    if (!query.found) return ZV_ENOENT;
    if (used != nullptr) *used = query.used;
    return query.cut ? ZV_ERANGE : ZV_OK;
}

// ---- lists ----------------------------------------------------------------------------------

// A double-NUL list of the lines that match section. Once an item does not fit, the list
// takes no more.
struct ListQuery {
    ZV_INI_SPAN section;
    IniListOut out;
    bool overflow;
    bool past_empty_key;

    // Appends the pieces as one item; false (and nothing appended) when it does not fit.
    bool append(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        if (overflow || !out.add(a, b, c)) {
            overflow = true;
            return false;
        }
        return true;
    }
};

int32_t list_sections(ZV_INI_LINE* line, void* user) {
    auto* query = static_cast<ListQuery*>(user);
    if (line->kind != ZV_INILINE_SECTION) return ZV_OK;
    return query->append(zv_ini_view(line->section)) ? ZV_OK : ZV_FINISHED;
}

// Key lines of the asked section, for the key and the pair lists. After a key line of the
// section with an empty key, the listing ends at the first key line of another section.
int32_t list_section_keys(ZV_INI_LINE* line, void* user, bool pairs) {
    auto* query = static_cast<ListQuery*>(user);
    if (line->kind != ZV_INILINE_KEY) return ZV_OK;
    if (!same_name(line->section, query->section)) {
        return query->past_empty_key ? ZV_FINISHED : ZV_OK;
    }
    if (line->key.length == 0) {
        query->past_empty_key = true;
        return ZV_OK;
    }
    bool fits = pairs ? query->append(zv_ini_view(line->key), "=", zv_ini_view(line->value))
                      : query->append(zv_ini_view(line->key));
    return fits ? ZV_OK : ZV_FINISHED;
}

int32_t list_keys(ZV_INI_LINE* line, void* user) { return list_section_keys(line, user, false); }

int32_t list_pairs(ZV_INI_LINE* line, void* user) { return list_section_keys(line, user, true); }

int32_t get_list(const char* path, const char* section, char* buffer, uint32_t* used,
                 uint32_t size, ZV_InifileParseFn callback) {
    IniTraceScope trace("ZV_InifileCacheGetList");
    if (size < 2) return ZV_ENOSPC;
    buffer[0] = '\0';
    buffer[1] = '\0';
    ListQuery query{counted(section), IniListOut(buffer, size), false, false};
    // A missing or unreadable file lists as empty.
    ZV_InifileParse(callback, &query, path, 0);
    const uint32_t filled = query.out.finish();
    if (query.overflow) return ZV_ERANGE;
    if (used != nullptr) *used = filled;
    return ZV_OK;
}

int32_t direct_get_sections(const char* path, char* buffer, uint32_t* used, uint32_t size) {
    return get_list(path, nullptr, buffer, used, size, list_sections);
}

int32_t direct_get_keys(const char* path, const char* section, char* buffer, uint32_t* used,
                        uint32_t size) {
    return get_list(path, section, buffer, used, size, list_keys);
}

int32_t direct_get_key_values(const char* path, const char* section, char* buffer,
                              uint32_t* used, uint32_t size) {
    return get_list(path, section, buffer, used, size, list_pairs);
}

// ---- write ----------------------------------------------------------------------------------

struct WriteEdit {
    ZV_INI_SPAN section;
    const char* key;  // null: remove the section
    ZV_INI_SPAN key_text;
    const char* value;  // null: remove the key
    bool in_section;
    bool done;
    uint32_t dropped = 0;  // lines left out

    int32_t write_new_key(ZV_INI_WRITER* writer) const {
        if (key == nullptr || value == nullptr) return ZV_OK;
        ZV_INI_SPAN v = counted(value);
        return writer->ops->write_key(writer, key_text.length, key_text.text, v.length, v.text);
    }
};

int32_t edit_line(ZV_INI_LINE* line, ZV_INI_WRITER* writer, void* context) {
    auto* edit = static_cast<WriteEdit*>(context);
    const ZV_INI_WRITER_OPS* ops = writer->ops;
    int32_t rc = ops->learn_break(writer, line);
    if (rc != ZV_OK) return rc;

    switch (line->kind) {
        case ZV_INILINE_SECTION: {
            rc = ops->learn_section(writer, line);
            if (rc == ZV_OK && edit->in_section && !edit->done) {
                rc = edit->write_new_key(writer);
                edit->done = true;
            }
            if (rc != ZV_OK) return rc;
            edit->in_section = same_name(line->section, edit->section);
            // The header of a section being removed is dropped. A repeated header of the
            // asked section stays, so that the key lines under it stay in their section.
            if (edit->in_section && edit->key == nullptr) {
                ++edit->dropped;
                return ZV_OK;
            }
            // A header that stays keeps its own bytes, whatever the style learned.
            return ops->copy_line(writer, line);
        }
        case ZV_INILINE_KEY:
            if (edit->in_section) {
                if (edit->key == nullptr) {
                    ++edit->dropped;
                    return ZV_OK;
                }
                if (same_name(line->key, edit->key_text)) {
                    if (edit->value == nullptr || edit->done) {
                        ++edit->dropped;
                        return ZV_OK;
                    }
                    rc = ops->learn_key(writer, line);
                    if (rc == ZV_OK) rc = edit->write_new_key(writer);
                    edit->done = true;
                    return rc;
                }
            }
            rc = ops->learn_key(writer, line);
            return rc == ZV_OK ? ops->copy_line(writer, line) : rc;
        case ZV_INILINE_END:
            if (!edit->done && edit->key != nullptr && edit->value != nullptr) {
                if (!edit->in_section && edit->section.length > 0) {
                    rc = ops->write_section(writer, edit->section.length, edit->section.text);
                }
                if (rc == ZV_OK) rc = edit->write_new_key(writer);
                edit->done = true;
            }
            return rc == ZV_OK ? ops->finish(writer) : rc;
        default:
            // Comments, blank and bad lines stay, also inside a section being removed.
            return ops->copy_line(writer, line);
    }
}

int32_t direct_write(const char* path, const char* section, const char*, const char* key,
                     const char* value) {
    IniTraceScope trace("ZV_InifileCacheWrite");
    WriteEdit edit{counted(section), key, counted(key), value, false, false};
    edit.in_section = edit.section.length == 0;
    if (key == nullptr || value == nullptr) {
        // A removal that finds no line to remove leaves the file as it was (a missing file
        // stays missing): the same edit in a read pass counts the lines it would drop.
        WriteEdit probe = edit;
        const int32_t rc = ZV_InifileRewrite(nullptr, path, 0, edit_line, &probe);
        if (rc != ZV_OK || probe.dropped == 0) return rc;
    }
    return ZV_InifileRewrite(nullptr, path, 1, edit_line, &edit);
}

// ---- policy ---------------------------------------------------------------------------------

int32_t direct_clear() { return ZV_OK; }

int32_t direct_flush(const char*, int32_t) { return ZV_OK; }

// Accepts only what matches the fixed behaviour: immediate writes, nothing cached.
int32_t direct_configure(const char* path, int32_t option, int32_t value) {
    if (path != nullptr && path[0] != '\0') return ZV_EINVAL;
    if (option == ZV_INIFILE_OPT_WRITE && (value == 1 || value == ZV_INIFILE_VALUE_DEFAULT)) {
        return ZV_OK;
    }
    if (option == ZV_INIFILE_OPT_READ && value == ZV_INIFILE_VALUE_DEFAULT) return ZV_OK;
    return ZV_EINVAL;
}

int32_t direct_get_configuration(int32_t* value, const char*, int32_t option) {
    if (option == ZV_INIFILE_OPT_WRITE) {
        *value = 1;
        return ZV_OK;
    }
    *value = 0;
    return ZV_EINVAL;
}

}  // namespace

const ZV_INIFILE_OPS zv_inifile_direct_backend = {
    direct_get_sections, direct_get_keys,  direct_get_key_values,
    direct_get_value,    direct_write,     direct_clear,
    direct_flush,        direct_configure, direct_get_configuration,
    ZV_INIFILE_BACKEND_DIRECT,
};
