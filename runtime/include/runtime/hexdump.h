// Hex dump: a buffer rendered as lines of an address, up to 16 hex bytes and their printable
// characters, handed line by line to a caller's writer.
#pragma once

#include <cstdint>

// Dump flags.
enum : uint32_t {
    ZV_HEXDUMP_ADDRESS = 0x01,    // address column: absolute address of the bytes (8 hex digits)
    ZV_HEXDUMP_ALIGN = 0x02,      // first line aligned to the 16-byte boundary of the address
    ZV_HEXDUMP_OFFSET = 0x04,     // address column: offset in the data
    ZV_HEXDUMP_PRINTABLE = 0x08,  // printable-character column
    ZV_HEXDUMP_TEXT = 0x10,       // with length 0: dump the text and its NUL
};

// Characters of a dump line in ZV_HexDump's buffer; the buffer has two spare bytes after them.
constexpr uint32_t ZV_HEXDUMP_LINE = 79;

// A line writer: gets the line (not NUL-terminated; text[length] and text[length + 1] are
// spare bytes the writer may use for a line end and a NUL), its length and the user data.
typedef int32_t (*ZV_HexDumpWriter)(char* text, uint32_t length, void* user);

// Formats the line of data that starts at *cursor into buffer (at most size bytes, no NUL
// written) and advances *cursor past the bytes shown. When *cursor has reached length the line
// is "0x" and the end address (with an address column) or empty. A buffer too small for the
// flags' layout is filled with size - 1 '*' and the cursor stays. Returns the line length.
uint32_t ZV_HexDumpLine(char* buffer, uint32_t size, uint32_t* cursor, const void* data,
                        uint32_t length, uint32_t flags);

// Dumps data line by line through writer, then one final line (the end address alone, or
// empty). With length 0 and ZV_HEXDUMP_TEXT the length is that of the text plus its NUL.
// Returns the writer's result for the final line; the other lines' results are not used.
int32_t ZV_HexDump(ZV_HexDumpWriter writer, void* user, const void* data, uint32_t length,
                   uint32_t flags);

// Writes title (cut to 79 characters) as a line on standard error when it is not empty, then
// the dump with one line feed after each line. Returns ZV_HexDump's result.
int32_t ZV_HexDumpStderr(const char* title, const void* data, uint32_t length, uint32_t flags);
