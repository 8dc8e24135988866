// Hex dump lines and the dump loop.
#include "runtime/hexdump.h"

#include "runtime/errors.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kRowBytes = 16;

// Writes one line into a buffer already checked to be large enough for it.
class LineWriter {
  public:
    LineWriter(char* buffer, uint32_t size) : buffer_(buffer), size_(size) {}

    void put(char c) {
        assert(length_ < size_);
        buffer_[length_++] = c;
    }
    void text(const char* s) {
        while (*s != '\0') put(*s++);
    }
    // value as exactly `digits` lower-case hex digits.
    void hex(uint64_t value, uint32_t digits) {
        static const char kDigits[] = "0123456789abcdef";
        for (uint32_t i = digits; i-- > 0;) put(kDigits[(value >> (4 * i)) & 0xF]);
    }
    void pad_to(uint32_t column) {
        while (length_ < column) put(' ');
    }
    uint32_t length() const { return length_; }

  private:
    char* buffer_;
    uint32_t size_;
    uint32_t length_ = 0;
};

// Bytes of the address column: 4 for absolute addresses; for offsets, the significant bytes of
// length + 1 (at least one); 0 without an address column.
uint32_t address_bytes(uint32_t length, uint32_t flags) {
    if (flags & ZV_HEXDUMP_ADDRESS) return 4;
    if (!(flags & ZV_HEXDUMP_OFFSET)) return 0;
    uint64_t value = static_cast<uint64_t>(length) + 1;
    uint32_t bytes = 1;
    while (value > 0xFF) {
        value >>= 8;
        ++bytes;
    }
    return bytes;
}

// Address shown for the byte at offset: the low 32 bits of its address, or the offset itself.
uint64_t address_value(const unsigned char* bytes, uint32_t offset, uint32_t flags) {
    if (flags & ZV_HEXDUMP_ADDRESS)
        return reinterpret_cast<uintptr_t>(bytes + offset) & 0xFFFFFFFFu;
    return offset;
}

int32_t stderr_writer(char* text, uint32_t length, void*) {
    text[length] = '\n';
    return fwrite(text, 1, length + 1, stderr) == length + 1 ? ZV_OK : ZV_EIO;
}

}  // namespace

uint32_t ZV_HexDumpLine(char* buffer, uint32_t size, uint32_t* cursor, const void* data,
                        uint32_t length, uint32_t flags) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const uint32_t a = address_bytes(length, flags);
    uint32_t needed = a != 0 ? 2 * a + 52 : 48;
    if (flags & ZV_HEXDUMP_PRINTABLE) needed += 19;
    if (size == 0) return 0;
    if (size < needed) {
        std::memset(buffer, '*', size - 1);
        return size - 1;
    }

    LineWriter line(buffer, size);
    if (a != 0) {
        line.text("0x");
        line.hex(address_value(bytes, *cursor, flags), 2 * a);
    }
    // Past the end the line is the address alone.
    if (*cursor >= length) return line.length();

    const uint32_t lead_in =
        (flags & ZV_HEXDUMP_ALIGN) ? reinterpret_cast<uintptr_t>(bytes + *cursor) & 0xF : 0;
    if (a != 0) line.text(lead_in != 0 ? "  " : ": ");
    // Byte p of the 16-byte row sits at 3p + p/8 in the hex column and p + p/8 in the
    // printable column: one space between bytes, one more between the two halves.
    const uint32_t hex_start = line.length();
    const uint32_t shown = std::min(kRowBytes - lead_in, length - *cursor);
    for (uint32_t i = 0; i < shown; ++i) {
        const uint32_t p = lead_in + i;
        line.pad_to(hex_start + 3 * p + p / 8);
        line.hex(bytes[*cursor + i], 2);
    }
    if (flags & ZV_HEXDUMP_PRINTABLE) {
        const uint32_t printable_start = a != 0 ? 2 * a + 54 : 50;
        for (uint32_t i = 0; i < shown; ++i) {
            const uint32_t p = lead_in + i;
            const unsigned char b = bytes[*cursor + i];
            line.pad_to(printable_start + p + p / 8);
            line.put(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
        }
    }
    *cursor += shown;
    return line.length();
}

int32_t ZV_HexDump(ZV_HexDumpWriter writer, void* user, const void* data, uint32_t length,
                   uint32_t flags) {
    if (length == 0 && (flags & ZV_HEXDUMP_TEXT)) {
        length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(data)) + 1);
        flags &= ~ZV_HEXDUMP_TEXT;
    }
    char line[ZV_HEXDUMP_LINE + 2];
    uint32_t cursor = 0;
    while (cursor < length) {
        const uint32_t before = cursor;
        writer(line, ZV_HexDumpLine(line, ZV_HEXDUMP_LINE, &cursor, data, length, flags), user);
        // Only an address column wider than the line can hold stops the cursor; end there.
        if (cursor == before) break;
    }
    return writer(line, ZV_HexDumpLine(line, ZV_HEXDUMP_LINE, &cursor, data, length, flags), user);
}

int32_t ZV_HexDumpStderr(const char* title, const void* data, uint32_t length, uint32_t flags) {
    if (title != nullptr && title[0] != '\0') std::fprintf(stderr, "%.79s\n", title);
    return ZV_HexDump(stderr_writer, nullptr, data, length, flags);
}
