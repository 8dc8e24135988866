// Test support: PDV messages built from their data strings, in heap blocks of exactly their size
// so that AddressSanitizer reports any read past the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace zvtest {

struct PdvMessage {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    const char* data() const { return bytes.get(); }
    // Start of the data behind the 30-byte header.
    const char* body() const { return bytes.get() + 30; }
};

// A PDV message: a 30-byte header ('H' bytes, the data length little-endian at offset 28) and
// the given strings, each followed by its NUL unless terminate_last is false for the last one.
// declared, when not negative, replaces the header's data length.
inline PdvMessage pdv_message(std::initializer_list<std::string> strings, int32_t declared = -1,
                              bool terminate_last = true) {
    std::string raw(30, 'H');
    size_t i = 0;
    for (const auto& s : strings) {
        raw += s;
        ++i;
        if (terminate_last || i < strings.size()) raw.push_back('\0');
    }
    const auto length = static_cast<uint16_t>(declared >= 0 ? declared : raw.size() - 30);
    raw[28] = static_cast<char>(length & 0xFF);
    raw[29] = static_cast<char>(length >> 8);
    PdvMessage message{std::make_unique<char[]>(raw.size()), raw.size()};
    std::memcpy(message.bytes.get(), raw.data(), raw.size());
    return message;
}

}  // namespace zvtest
