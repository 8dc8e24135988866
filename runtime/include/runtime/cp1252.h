// Windows-1252 <-> UTF-16 codec, by table, independent of the process locale.
//
// The system's texts are Windows-1252 bytes; a display toolkit speaks UTF-16. Every byte maps
// to one UTF-16 unit: 0x00-0x7F and 0xA0-0xFF to the same code point, 0x80-0x9F to the code
// page's letters and signs (the euro sign, typographic quotes, ...), and the five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 control of the same number, so
// every byte string survives a round trip. The way back maps each of those 256 units to its
// byte; any other unit (each unit of a surrogate pair too) becomes '?'.
//
// Texts of the system (captions, messages, file contents) are written in UTF-8 in the sources; the literal operator _w1252 turns
// them into Windows-1252 bytes at compile time ("Relatórios"_w1252 is a std::string_view of the
// code-page bytes). A character the code page cannot hold, or malformed UTF-8, stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp1252 {

// The UTF-16 units of the bytes 0x80 to 0x9F.
inline constexpr std::array<char16_t, 32> kAltos = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The UTF-16 unit of one byte.
constexpr char16_t ParaUtf16(uint8_t byte) {
    return (byte >= 0x80 && byte <= 0x9F) ? kAltos[byte - 0x80] : static_cast<char16_t>(byte);
}

// The byte of one code point; false when the code page has none.
constexpr bool DeCodigo(char32_t codigo, uint8_t* byte) {
    if (codigo < 0x80 || (codigo >= 0xA0 && codigo <= 0xFF)) {
        *byte = static_cast<uint8_t>(codigo);
        return true;
    }
    for (size_t i = 0; i < kAltos.size(); ++i) {
        if (kAltos[i] == codigo) {
            *byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace cp1252

// Windows-1252 bytes -> UTF-16 (one unit a byte).
std::u16string Cp1252ParaUtf16(std::string_view bytes);
// UTF-16 -> Windows-1252 bytes (one byte a unit; '?' for a unit the code page lacks).
std::string Utf16ParaCp1252(std::u16string_view texto);

// File names: the file system holds a name's own bytes, which the toolkit reads and writes as
// UTF-8 (a chooser's path); the system's texts and stored settings are Windows-1252. A name is
// opened with its own bytes, shown and stored through these conversions.
//
// The name in Windows-1252 into *texto; false (texto untouched) when the name is not UTF-8 or
// holds a character the code page lacks: such a name cannot be written in a Windows-1252 text.
bool NomeSistemaParaCp1252(std::string_view nome, std::string* texto);
// A Windows-1252 text (a stored path) as the file system's name of it (UTF-8).
std::string Cp1252ParaNomeSistema(std::string_view texto);
// The name as a Windows-1252 text to store in a message (a log line): NomeSistemaParaCp1252,
// each character the code page lacks (and each byte that is not UTF-8) as '?'.
std::string NomeSistemaParaExibir(std::string_view nome);

// Names in a box's text (a Windows-1252 text a dialog shows, never stores), shown as the file
// system has them, so that two names the code page cannot write are told apart.
// NomeSistemaParaCaixa gives NomeSistemaParaCp1252's text, except that each character the code
// page lacks (and U+0081 itself) is carried as the byte 0x81 (which Windows-1252 leaves
// undefined) followed by the character in UTF-8, and each byte that is not UTF-8 as 0x81 and
// U+FFFD. TextoCaixaParaUtf16 is Cp1252ParaUtf16 for a box's display: a character so carried
// shows as itself (a control or a direction mark as U+FFFD); a 0x81 followed by no UTF-8
// sequence shows as Cp1252ParaUtf16 shows it.
std::string NomeSistemaParaCaixa(std::string_view nome);
std::u16string TextoCaixaParaUtf16(std::string_view texto);

// A UTF-8 string literal converted to Windows-1252 while compiling (see _w1252).
template <size_t N>
struct LiteralCp1252 {
    char bytes[N]{};
    size_t tamanho = 0;

    consteval LiteralCp1252(const char (&utf8)[N]) {
        size_t i = 0;
        while (i + 1 < N) {
            const auto b = static_cast<unsigned char>(utf8[i]);
            char32_t codigo = 0;
            size_t seguintes = 0;
            if (b < 0x80) {
                codigo = b;
            } else if ((b & 0xE0) == 0xC0) {
                codigo = b & 0x1F;
                seguintes = 1;
            } else if ((b & 0xF0) == 0xE0) {
                codigo = b & 0x0F;
                seguintes = 2;
            } else {
                throw "UTF-8 malformado ou fora do plano básico";
            }
            ++i;
            for (size_t k = 0; k < seguintes; ++k, ++i) {
                const auto c = static_cast<unsigned char>(utf8[i]);
                if (i + 1 >= N || (c & 0xC0) != 0x80) throw "UTF-8 malformado";
                codigo = (codigo << 6) | (c & 0x3F);
            }
            uint8_t byte = 0;
            if (!cp1252::DeCodigo(codigo, &byte)) throw "caractere fora de Windows-1252";
            bytes[tamanho++] = static_cast<char>(byte);
        }
    }
};

template <LiteralCp1252 L>
constexpr std::string_view operator""_w1252() {
    return {L.bytes, L.tamanho};
}
