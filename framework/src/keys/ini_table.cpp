// INI text parsed once into a table of key lines and section names.
#include "keys/ini_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace {

// Hands out the bytes of one text in pieces as large as the lexer asks for.
struct MemoryReader {
    // base must stay the first member, because the lexer gets &base and read casts it back to the
    // whole reader.
    ZV_INI_READER base;
    const char* next;
    size_t left;

    static int32_t read(ZV_INI_READER* self, uint32_t* count, char* buffer, uint32_t size) {
        auto* reader = reinterpret_cast<MemoryReader*>(self);
        const auto n = static_cast<uint32_t>(std::min<size_t>(reader->left, size));
        std::memcpy(buffer, reader->next, n);
        reader->next += n;
        reader->left -= n;
        *count = n;
        // ZV_FINISHED comes with the last piece, not after it, so a nonzero count can come with
        // it.
        return reader->left == 0 ? ZV_FINISHED : ZV_OK;
    }
};
static_assert(std::is_standard_layout_v<MemoryReader> && offsetof(MemoryReader, base) == 0,
              "the lexer hands back the reader record it was given");

bool same_name(const std::string& name, const char* wanted) {
    // A NULL name is compared as empty text, and ASCII case is ignored.
    const char* text = wanted != nullptr ? wanted : "";
    return ZV_MemCaseCompareN(name.data(), name.size(), text, std::strlen(text)) == 0;
}

std::string text_of(const ZV_INI_SPAN& span) {
    return std::string(span.text, span.length);
}

}  // namespace

void zv_wipe_string(std::string& text) {
    if (!text.empty()) ZV_MemZero(text.data(), text.size());
}

int32_t ZvIniTable::collect(ZV_INI_LINE* line, void* user) {
    auto* table = static_cast<ZvIniTable*>(user);
    // Section lines go to sections_, key lines keep the section they fall under, and every other
    // kind of line is dropped.
    if (line->kind == ZV_INILINE_SECTION) {
        table->sections_.push_back(text_of(line->section));
    } else if (line->kind == ZV_INILINE_KEY) {
        table->items_.push_back(
            Item{text_of(line->section), text_of(line->key), text_of(line->value)});
    }
    return ZV_OK;
}

int32_t ZvIniTable::parse_text(const char* text, size_t length) {
    // Clearing comes first, so after a failed parse the table holds only the lines read before the
    // failure.
    clear();
    MemoryReader reader{{&MemoryReader::read}, text, length};
    struct Callback {
        ZV_INI_CALLBACK base;
        ZvIniTable* table;
        static int32_t call(ZV_INI_CALLBACK* self, ZV_INI_LINE* line) {
            return collect(line, reinterpret_cast<Callback*>(self)->table);
        }
    } callback{{&Callback::call}, this};
    static_assert(std::is_standard_layout_v<Callback> && offsetof(Callback, base) == 0,
                  "the lexer hands back the callback record it was given");
    return ZV_IniParseFile(&reader.base, &callback.base, "", 0);
}

int32_t ZvIniTable::parse_file(const char* path) {
    clear();
    return ZV_InifileParse(&ZvIniTable::collect, this, path, 0);
}

const std::string* ZvIniTable::find(const char* section, const char* key) const {
    // Linear scan in file order, so a key repeated later in the same section is never returned.
    for (const Item& item : items_) {
        if (same_name(item.section, section) && same_name(item.key, key)) return &item.value;
    }
    return nullptr;
}

uint32_t ZvIniTable::list_sections(char* buffer, uint32_t size) const {
    if (size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    // The last byte is kept for the list's final NUL.
    uint32_t fill = 0;
    for (const std::string& name : sections_) {
        const auto length = static_cast<uint32_t>(name.size());
        // A name needs its length plus its NUL within size - 1 - fill. Names ab and cde with size
        // 10 give ab\0cde\0\0 and return 7. With size 7 only ab fits: the list ends at buffer[3]
        // and 5 is returned.
        if (length + 1 > size - 1 - fill) {
            buffer[fill] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + fill, name.data(), length);
        fill += length;
        buffer[fill++] = '\0';
    }
    buffer[fill] = '\0';
    // An empty list still needs two NULs, and size is at least 2 by this point.
    if (fill == 0) buffer[1] = '\0';
    return fill;
}

void ZvIniTable::clear() {
    // Texts are wiped before the vectors release their storage.
    for (Item& item : items_) {
        zv_wipe_string(item.section);
        zv_wipe_string(item.key);
        zv_wipe_string(item.value);
    }
    for (std::string& name : sections_) zv_wipe_string(name);
    items_.clear();
    sections_.clear();
}
