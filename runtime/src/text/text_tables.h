// Byte tables shared by the text and hex conversions of the runtime.
//
// Texts are Windows-1252 bytes. Case folding of the letters above 0x7F follows that code page's
// upper/lower pairs from a fixed table, so no result depends on the process locale.
#pragma once

#include <array>
#include <cstdint>

namespace zv::text {

// Value of a byte as a digit: '0'-'9' are 0-9, 'A'-'Z' and 'a'-'z' are 10-35, every other
// byte is 36 (a digit of no base).
inline constexpr std::array<uint8_t, 256> kDigitValue = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = 36;
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<uint8_t>(10 + i);
        t['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return t;
}();

namespace detail {

// Identity table with the upper/lower pairs of Windows-1252 folded one way.
constexpr std::array<uint8_t, 256> MakeCaseTable(bool to_upper) {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    auto pair = [&](int upper, int lower) {
        if (to_upper) {
            t[lower] = static_cast<uint8_t>(upper);
        } else {
            t[upper] = static_cast<uint8_t>(lower);
        }
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 0x20);
    pair(0x8A, 0x9A);  // S with caron
    pair(0x8C, 0x9C);  // ligature OE
    pair(0x8E, 0x9E);  // Z with caron
    pair(0x9F, 0xFF);  // Y with diaeresis
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7) pair(c, c + 0x20);  // 0xD7/0xF7 are the multiplication and division signs
    }
    return t;
}

}  // namespace detail

inline constexpr std::array<uint8_t, 256> kUpper = detail::MakeCaseTable(true);
inline constexpr std::array<uint8_t, 256> kLower = detail::MakeCaseTable(false);

inline uint8_t ToUpper(uint8_t c) {
    return kUpper[c];
}
inline uint8_t ToLower(uint8_t c) {
    return kLower[c];
}

}  // namespace zv::text
