// Private to the components that read INI text held in memory (the secure INI files and the
// provisioning file): the text is parsed once by the INI lexer into a small table, which then
// answers look-ups the way the INI interface does. The table owns copies of the texts and
// wipes them when it is cleared or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ini_lexer.h"

class ZvIniTable {
  public:
    ZvIniTable() = default;
    ~ZvIniTable() { clear(); }
    ZvIniTable(const ZvIniTable&) = delete;
    ZvIniTable& operator=(const ZvIniTable&) = delete;

    // Parses length bytes of INI text (a NUL ends the text early) and replaces the table with
    // its key lines and section names. Returns the parse result (0 or ZV_EILSEQ for a line too
    // long for the lexer; the lines before it are kept).
    int32_t parse_text(const char* text, size_t length);

    // Parses the file at path the same way. Returns the open failure unchanged (ZV_ENOENT for a
    // missing file) or the parse result.
    int32_t parse_file(const char* path);

    // The value of key in section (ASCII case ignored, first occurrence), or NULL.
    const std::string* find(const char* section, const char* key) const;

    // Fills buffer with the section names as a double-NUL list, in file order, the way the INI
    // interface lists them: whole names while they fit, the buffer always a valid list (size
    // 1: one NUL; size 0: untouched). Returns the list's bytes without the final NUL, or size -
    // 2 when names were left out.
    uint32_t list_sections(char* buffer, uint32_t size) const;

    // Wipes and drops everything.
    void clear();

  private:
    struct Item {
        std::string section;
        std::string key;
        std::string value;
    };
    static int32_t collect(ZV_INI_LINE* line, void* user);

    std::vector<Item> items_;
    std::vector<std::string> sections_;
};

// Overwrites a string's bytes with zeros before it is released or reused.
void zv_wipe_string(std::string& text);
