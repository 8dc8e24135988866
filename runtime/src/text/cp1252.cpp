/*
 * Converts text among Windows-1252 bytes, UTF-16 and UTF-8 names, using the table lookups
 * cp1252::ParaUtf16 from byte to unit and cp1252::DeCodigo from code point to byte, which reports
 * when it has none. UTF-8 input is decoded strictly by codigo_utf8; malformed bytes and code
 * points without a byte become '?', and NomeSistemaParaCp1252 refuses such names instead. The box
 * form keeps each representable code point as its byte and carries any other as the byte 0x81
 * followed by its UTF-8; TextoCaixaParaUtf16 reads that form back and masks controls and direction
 * marks.
 */
#include "runtime/cp1252.h"

#include <utility>

std::u16string Cp1252ParaUtf16(std::string_view bytes) {
    std::u16string saida;
    saida.reserve(bytes.size());
    for (const char c : bytes) saida.push_back(cp1252::ParaUtf16(static_cast<uint8_t>(c)));
    return saida;
}

std::string Utf16ParaCp1252(std::u16string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    // Works per UTF-16 unit, so a character outside the BMP comes out as two '?'.
    for (const char16_t unidade : texto) {
        uint8_t byte = '?';
        // Surrogates fall outside the table and come out as '?'.
        if (!cp1252::DeCodigo(unidade, &byte)) byte = '?';
        saida.push_back(static_cast<char>(byte));
    }
    return saida;
}

namespace {

// The code point of the UTF-8 sequence at the start of bytes and its length; length 0 when the
// bytes there are not a well-formed, shortest sequence of a code point (surrogates refused).
std::pair<char32_t, size_t> codigo_utf8(std::string_view bytes) {
    // bytes must not be empty. Example: C3 A9 gives 0xE9 with length 2, while C0 80 decodes to 0,
    // below minimo 0x80, and is refused as overlong.
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80) return {b, 1};
    size_t seguintes = 0;
    char32_t codigo = 0;
    char32_t minimo = 0;
    if ((b & 0xE0) == 0xC0) {
        seguintes = 1, codigo = b & 0x1F, minimo = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        seguintes = 2, codigo = b & 0x0F, minimo = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        seguintes = 3, codigo = b & 0x07, minimo = 0x10000;
    } else {
        // Continuation bytes 80 to BF and the bytes F8 to FF cannot start a sequence.
        return {0, 0};
    }
    // A sequence cut off by the end of bytes is refused.
    if (bytes.size() <= seguintes) return {0, 0};
    for (size_t i = 1; i <= seguintes; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c & 0xC0) != 0x80) return {0, 0};
        codigo = (codigo << 6) | (c & 0x3F);
    }
    // Leads F5 to F7 pass the first test but decode above 0x10FFFF and are refused here.
    if (codigo < minimo || codigo > 0x10FFFF || (codigo >= 0xD800 && codigo <= 0xDFFF))
        return {0, 0};
    return {codigo, seguintes + 1};
}

// The name in Windows-1252, '?' for what the code page cannot hold; *inteiro false when any.
std::string para_cp1252(std::string_view nome, bool* inteiro) {
    std::string saida;
    saida.reserve(nome.size());
    *inteiro = true;
    while (!nome.empty()) {
        const auto [codigo, tamanho] = codigo_utf8(nome);
        uint8_t byte = '?';
        if (tamanho == 0 || !cp1252::DeCodigo(codigo, &byte)) {
            byte = '?';
            *inteiro = false;
        }
        saida.push_back(static_cast<char>(byte));
        // A malformed position advances one byte, so "a\xFFb" gives "a?b" with *inteiro false.
        nome.remove_prefix(tamanho == 0 ? 1 : tamanho);
    }
    return saida;
}

}  // namespace

bool NomeSistemaParaCp1252(std::string_view nome, std::string* texto) {
    bool inteiro = true;
    std::string convertido = para_cp1252(nome, &inteiro);
    // *texto is left untouched when any character was lost.
    if (!inteiro) return false;
    *texto = std::move(convertido);
    return true;
}

std::string Cp1252ParaNomeSistema(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (const char c : texto) {
        // A UTF-16 unit is at most 0xFFFF, so three bytes suffice: 0x20AC becomes E2 82 AC.
        const char16_t u = cp1252::ParaUtf16(static_cast<uint8_t>(c));
        if (u < 0x80) {
            saida.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            saida.push_back(static_cast<char>(0xC0 | (u >> 6)));
            saida.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            saida.push_back(static_cast<char>(0xE0 | (u >> 12)));
            saida.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            saida.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return saida;
}

std::string NomeSistemaParaExibir(std::string_view nome) {
    bool inteiro = true;
    // The lossy flag is ignored; the '?' form is shown as it is.
    return para_cp1252(nome, &inteiro);
}

namespace {

constexpr char kCarregado = '\x81';
constexpr char32_t kSubstituto = 0xFFFD;

void poe_utf8(char32_t codigo, std::string& saida) {
    // Encodes one code point in one to four bytes; callers pass only values codigo_utf8 accepted
    // or U+FFFD.
    if (codigo < 0x80) {
        saida.push_back(static_cast<char>(codigo));
    } else if (codigo < 0x800) {
        saida.push_back(static_cast<char>(0xC0 | (codigo >> 6)));
        saida.push_back(static_cast<char>(0x80 | (codigo & 0x3F)));
    } else if (codigo < 0x10000) {
        saida.push_back(static_cast<char>(0xE0 | (codigo >> 12)));
        saida.push_back(static_cast<char>(0x80 | ((codigo >> 6) & 0x3F)));
        saida.push_back(static_cast<char>(0x80 | (codigo & 0x3F)));
    } else {
        saida.push_back(static_cast<char>(0xF0 | (codigo >> 18)));
        saida.push_back(static_cast<char>(0x80 | ((codigo >> 12) & 0x3F)));
        saida.push_back(static_cast<char>(0x80 | ((codigo >> 6) & 0x3F)));
        saida.push_back(static_cast<char>(0x80 | (codigo & 0x3F)));
    }
}

// A character a box shows in place of one carried: controls and the marks that turn the
// direction of the text around it are shown as U+FFFD, so a name cannot disguise the text.
bool mostravel(char32_t codigo) {
    // Everything below U+00A0 is refused, covering the C0 and C1 controls; the spans are the
    // zero-width characters with LRM and RLM, the embedding and override marks, the isolates, and
    // U+FEFF.
    return codigo >= 0xA0 && !(codigo >= 0x200B && codigo <= 0x200F) &&
           !(codigo >= 0x202A && codigo <= 0x202E) && !(codigo >= 0x2066 && codigo <= 0x2069) &&
           codigo != 0xFEFF;
}

}  // namespace

std::string NomeSistemaParaCaixa(std::string_view nome) {
    std::string saida;
    saida.reserve(nome.size());
    while (!nome.empty()) {
        const auto [codigo, tamanho] = codigo_utf8(nome);
        uint8_t byte = 0;
        // U+0081 is carried even if the table has a byte for it, so it never comes out as a bare
        // 0x81 that would read as the marker.
        if (tamanho != 0 && codigo != 0x81 && cp1252::DeCodigo(codigo, &byte)) {
            saida.push_back(static_cast<char>(byte));
        } else {
            saida.push_back(kCarregado);
            // A code point without a byte is written as 0x81 and its UTF-8, e.g. U+4E2D as 81 E4
            // B8 AD; a malformed byte is carried as U+FFFD.
            poe_utf8(tamanho == 0 ? kSubstituto : codigo, saida);
        }
        nome.remove_prefix(tamanho == 0 ? 1 : tamanho);
    }
    return saida;
}

std::u16string TextoCaixaParaUtf16(std::string_view texto) {
    std::u16string saida;
    saida.reserve(texto.size());
    while (!texto.empty()) {
        // A marker counts only when a sequence of two or more bytes follows it; otherwise the 0x81
        // byte goes through the table like any other.
        if (texto.front() == kCarregado && texto.size() > 1) {
            const auto [codigo, tamanho] = codigo_utf8(texto.substr(1));
            if (tamanho > 1) {
                const char32_t mostrado = mostravel(codigo) ? codigo : kSubstituto;
                if (mostrado >= 0x10000) {
                    // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
                    saida.push_back(static_cast<char16_t>(0xD800 + ((mostrado - 0x10000) >> 10)));
                    saida.push_back(static_cast<char16_t>(0xDC00 + ((mostrado - 0x10000) & 0x3FF)));
                } else {
                    saida.push_back(static_cast<char16_t>(mostrado));
                }
                texto.remove_prefix(1 + tamanho);
                continue;
            }
        }
        saida.push_back(cp1252::ParaUtf16(static_cast<uint8_t>(texto.front())));
        texto.remove_prefix(1);
    }
    return saida;
}
