// General utilities of the modules: debug output, message fields, card masks, BCD, text, files.
#include "framework/utilities.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/modroutines.h"
#include "framework/pinkeys.h"
#include "util/item_span.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/hexconv.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// Longest amount FormataValorMonetario accepts after leading zeros. At 31 digits the output is 29
// integer digits, 9 dots, a comma, 2 decimals and a NUL, which is 42 bytes.
constexpr size_t kMaxAmountDigits = 31;

// Nonzero enables PrintDebug and DumpHexDebug; only DefineDebug changes it.
int32_t g_debug = 0;

// Shared result of MascaraCartaoEstatico. Each call overwrites it, so a returned pointer holds
// only the latest mask.
char g_masked_card[20];

// Today, local time.
struct tm today() {
    struct tm now {};
    BK_LocalTime64(BK_Time64(), &now);
    return now;
}

}  // namespace

namespace zv {

// Measures the first item of text. "ab;cd" with ";" gives length 2, advance 3 and found true. An
// empty or absent separator gives the whole text for both length and advance, with found false.
ItemSpan item_span(const char* text, const char* separator) {
    const size_t whole = std::strlen(text);
    const char* found = separator[0] != '\0' ? std::strstr(text, separator) : nullptr;
    if (found == nullptr) return ItemSpan{whole, whole, false};
    const auto length = static_cast<size_t>(found - text);
    return ItemSpan{length, length + std::strlen(separator), true};
}

}  // namespace zv

// ---- Debug output -------------------------------------------------------------------------------

void DefineDebug(int32_t on) {
    g_debug = on;
    if (on != 0) std::fprintf(stderr, "DEBUG %s\n", "ON");
}

void PrintDebug(const char* format, ...) {
    if (g_debug == 0) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

// Prints 16 bytes per line: hex pairs at columns 3*i, a '-' between the two groups of eight, and
// the characters from column 60. Bytes outside 32..125 print as '.'.
void DumpHexDebug(const void* data, uint32_t length, const char* title) {
    if (g_debug == 0 || data == nullptr || length == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (title != nullptr) std::fprintf(stderr, "%s - tam:%u\n", title, length);
    static const char kDigits[] = "0123456789abcdef";
    for (uint32_t start = 0; start < length; start += 16) {
        char line[80];
        // Prefilled with spaces so that a short last line keeps its columns aligned.
        std::memset(line, ' ', 79);
        line[79] = '\0';
        line[23] = '-';
        for (uint32_t i = 0; i < 16 && start + i < length; ++i) {
            const uint8_t b = bytes[start + i];
            line[3 * i] = kDigits[b >> 4];
            line[3 * i + 1] = kDigits[b & 0x0F];
            line[60 + i] = (b >= 32 && b <= 125) ? static_cast<char>(b) : '.';
        }
        std::fprintf(stderr, "%s\n", line);
    }
}

// ---- Message and field routines -----------------------------------------------------------------

int32_t ExtraiNomeCampo(const char* item, char* out) {
    // Skips one leading ';', then copies at most 19 name characters, so out needs 20 bytes.
    // Returns 1 only when the copy stopped at '='; a NUL, 0x04 or a name longer than 19 gives 0.
    if (*item == ';') ++item;
    int32_t n = 0;
    while (n < 19 && item[n] != '=' && item[n] != '\0' && item[n] != '\x04') {
        out[n] = item[n];
        ++n;
    }
    out[n] = '\0';
    return item[n] == '=' ? 1 : 0;
}

int32_t BitLigado(const uint8_t* bitmap, int32_t campo, int32_t bytes) {
    if (campo < 1 || campo > 8 * bytes) return 0;
    const int32_t bit = campo - 1;
    // Fields are numbered from 1, most significant bit first. Field 1 is 0x80 of byte 0; field 10
    // is bit 9, which is byte 1 shifted right by 6.
    return (bitmap[bit / 8] >> (7 - bit % 8)) & 1;
}

int32_t BuscaTipoMsg(const RegrasTipoMensagem* tabela, const char* tipo, int32_t* indice,
                     int32_t quantidade) {
    for (int32_t i = 0; i < quantidade; ++i) {
        // Compares at most the size of the tipo member, and the first matching entry wins. On a
        // miss *indice is left unchanged.
        if (std::strncmp(tabela[i].tipo, tipo, sizeof tabela[i].tipo) == 0) {
            *indice = i;
            return 1;
        }
    }
    return 0;
}

int32_t VerificaCamposObrigatorios(const char* mensagem, const RegrasTipoMensagem* tabela,
                                   int32_t quantidade) {
    // Type (4), first bitmap (16 hex digits) and, when announced, the second (16 more).
    const size_t length = ZV_StrLenN(mensagem, 36);
    char tipo[5] = {};
    std::memcpy(tipo, mensagem, length < 4 ? length : 4);
    uint8_t bitmap[16] = {};
    int32_t bytes = 8;
    // With fewer than 20 characters the bitmap stays all zero, so every rule of the type is
    // reported as missing.
    if (length >= 20) {
        CompactaBcd(mensagem + 4, 16, bitmap);
        // The top bit of the first bitmap announces a second one. It is read only when 36
        // characters are present.
        if ((bitmap[0] & 0x80) != 0 && length >= 36) {
            CompactaBcd(mensagem + 20, 16, bitmap + 8);
            bytes = 16;
        }
    }
    int32_t indice = 0;
    if (BuscaTipoMsg(tabela, tipo, &indice, quantidade) == 0) return 0;
    const RegrasTipoMensagem& entrada = tabela[indice];
    // The rule count is clamped to 0..32.
    const int32_t regras = entrada.quantidade < 0 ? 0 : entrada.quantidade > 32 ? 32 : entrada.quantidade;
    for (int32_t i = 0; i < regras; ++i) {
        const RegraCampo& regra = entrada.regras[i];
        // A missing field is only logged, and only while debug is on. The result is 0 only for an
        // unknown type, otherwise 1. Alerta and ALERTA tell the rule's alerta flag apart.
        if (BitLigado(bitmap, regra.campo, bytes) == 0)
            PrintDebug("%s: Campo %.3d inexistente na %.4s.",
                       regra.alerta != 0 ? "Alerta" : "ALERTA", regra.campo, tipo);
    }
    return 1;
}

// After "DEDEDO:", entries are a 2-character tag, 3 decimal length digits, the data and an
// optional ';'. For "DEDEDO:AB003xyz;CD002hi" and tag "CD", "AB" is skipped past "xyz;" and "hi"
// is copied, returning 2. out is not NUL-terminated.
int32_t BuscaTagDededo(const char* texto, const char* tag, char* out, int32_t maximo) {
    const char* valor = std::strstr(texto, "DEDEDO:");
    if (valor == nullptr) return 0;
    valor += 7;
    const char* end = valor + std::strlen(valor);
    const char* cursor = valor;
    while (end - cursor >= 5) {
        uint32_t length = 0;
        if (ZV_StrToULong(&length, cursor + 2, 3, 10) != ZV_OK) return 0;
        const char* data = cursor + 5;
        const auto available = static_cast<uint32_t>(end - data);
        if (cursor[0] == tag[0] && cursor[1] == tag[1]) {
            // The copy is clipped to the data left in the text and to maximo, with a negative
            // maximo treated as zero.
            uint32_t count = length < available ? length : available;
            if (maximo < 0) maximo = 0;
            if (count > static_cast<uint32_t>(maximo)) count = static_cast<uint32_t>(maximo);
            std::memcpy(out, data, count);
            return static_cast<int32_t>(count);
        }
        // A non-matching entry that reaches the end of the text leaves no room for another entry.
        if (length >= available) return 0;
        cursor = data + length;
        if (*cursor == ';') ++cursor;
    }
    return 0;
}

const void* BuscaBytes(const void* dados, const void* padrao, size_t tamanho_dados,
                       size_t tamanho_padrao) {
    return ZV_MemFind(dados, tamanho_dados, padrao, tamanho_padrao);
}

int32_t TodosIguais(const void* dados, size_t quantidade, char caractere) {
    const auto* bytes = static_cast<const char*>(dados);
    for (size_t i = 0; i < quantidade; ++i)
        if (bytes[i] != caractere) return 0;
    return 1;
}

int32_t ConverteCampoInt(const char* campo, int32_t tamanho) {
    char copia[11] = {};
    // Reads at most 10 characters, stopping at a NUL, so the copy is always terminated before
    // ZV_StrToInt.
    const size_t n = tamanho <= 0 ? 0 : ZV_StrLenN(campo, tamanho < 10 ? tamanho : 10);
    std::memcpy(copia, campo, n);
    return ZV_StrToInt(copia);
}

uint32_t ConverteHexa8(const char* texto, int32_t tamanho) {
    size_t n = tamanho <= 0 ? std::strlen(texto) : ZV_StrLenN(texto, static_cast<size_t>(tamanho));
    if (n > 8) n = 8;
    uint32_t valor = 0;
    // Reads at most 8 hex digits, the whole string when tamanho is not positive. A parse failure
    // also yields 0.
    return ZV_StrToULong(&valor, texto, n, 16) == ZV_OK ? valor : 0;
}

// ---- Card masking -------------------------------------------------------------------------------

int32_t MascaraCartao(char* out, size_t tamanho, const char* cartao) {
    if (out == nullptr || tamanho == 0 || cartao == nullptr || cartao[0] == '\0') return ZV_EINVAL;
    const size_t n = std::strlen(cartao);
    char local[64];
    char* copia = local;
    // The local buffer holds up to 63 characters plus the NUL; longer input goes to the heap.
    if (n >= sizeof local) {
        copia = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(n + 1)));
        if (copia == nullptr) return ZV_ENOMEM;
    }
    std::memcpy(copia, cartao, n + 1);
    // Inputs of 16 or more characters keep the first 6 and last 4 digits. Inputs of 10 to 15 keep
    // only the last 4. Shorter inputs are masked entirely. For a 16-digit card, positions 6..11
    // become '*'.
    size_t first = 0, last = n;  // the masked range [first, last)
    if (n >= 16) {
        first = 6;
        last = n - 4;
    } else if (n >= 10) {
        last = n - 4;
    }
    std::memset(copia + first, '*', last - first);
    ZV_StrCopy(out, tamanho, copia);
    // Wipes the unmasked digits from the temporary copy before it is released.
    ZV_MemZero(copia, n + 1);
    if (copia != local) ZV_MemFree(copia);
    return ZV_OK;
}

char* MascaraCartaoEstatico(const char* cartao) {
    MascaraCartao(g_masked_card, sizeof g_masked_card, cartao);
    return g_masked_card;
}

// ---- BCD and hex --------------------------------------------------------------------------------

namespace {

// Packs quantidade digits two to a byte, an odd count padded with F; flags are the hex
// reader's (ZV_HEX_LOW_BITS also takes ':' to '?').
int32_t compacta_bcd(const char* digitos, int32_t quantidade, uint8_t* out, uint32_t flags) {
    // Two digits per byte, so 5 digits take 3 bytes. A count of zero or less writes nothing and
    // returns 0.
    const int32_t bytes = quantidade <= 0 ? 0 : (quantidade + 1) / 2;
    ZV_HexToBin(out, static_cast<size_t>(bytes), digitos, static_cast<size_t>(bytes ? quantidade : 0),
                flags, 0x0F);
    return bytes;
}

}  // namespace

int32_t CompactaBcd(const char* digitos, int32_t quantidade, uint8_t* out) {
    return compacta_bcd(digitos, quantidade, out, ZV_HEX_LEFT | ZV_HEX_LOW_BITS);
}

int32_t CompactaBcdEstrito(const char* digitos, int32_t quantidade, uint8_t* out) {
    return compacta_bcd(digitos, quantidade, out, ZV_HEX_LEFT);
}

void ExpandeBcd(const uint8_t* bytes, int32_t quantidade, char* out) {
    if (quantidade <= 0) return;
    // Writes two uppercase hex characters per byte, so out needs 2 * quantidade characters.
    ZV_BinToHexUpper(out, bytes, 2 * static_cast<size_t>(quantidade));
}

int32_t ExpandeBcdSemF(const uint8_t* bytes, int32_t quantidade, char* out) {
    if (quantidade <= 0) {
        out[0] = '\0';
        return 0;
    }
    size_t digits = 2 * static_cast<size_t>(quantidade);
    // A final F nibble is the padding of an odd digit count and is dropped. Bytes 12 34 5F give
    // "12345" and return 5, so out needs digits + 1 bytes.
    if ((bytes[quantidade - 1] & 0x0F) == 0x0F) --digits;
    ZV_BinToHex(out, digits + 1, bytes, digits, ZV_HEX_UPPER | ZV_HEX_NUL | ZV_HEX_LEFT);
    return static_cast<int32_t>(digits);
}

// ---- Text ---------------------------------------------------------------------------------------

char* TiraBrancos(char* texto) { return ZV_StrTrim(texto, " ", nullptr); }

char* TiraBrancosDireita(char* texto) { return ZV_StrTrim(texto, nullptr, " "); }

// Copies at most tamanho - 1 characters plus a NUL, and returns the advance so the caller can step
// to the next item. "ab;cd" with ";" gives "ab" and returns 3. Truncation does not change the
// returned advance.
int32_t ExtraiItem(const char* texto, char* out, int32_t tamanho, const char* separador) {
    const zv::ItemSpan item = zv::item_span(texto, separador);
    if (tamanho > 0) {
        const size_t copied = item.length < static_cast<size_t>(tamanho - 1)
                                  ? item.length
                                  : static_cast<size_t>(tamanho - 1);
        std::memcpy(out, texto, copied);
        out[copied] = '\0';
    }
    return static_cast<int32_t>(item.advance);
}

// Fills every mask position except ". / - :" and space with the next character, in order. "##/##"
// with "1234" becomes "12/34". Once the characters run out, the remaining mask characters stay as
// they are. Returns the mask length.
int32_t AplicaMascaraTexto(char* mascara, const char* caracteres) {
    int32_t i = 0;
    for (; mascara[i] != '\0'; ++i) {
        if (std::strchr("./-: ", mascara[i]) != nullptr) continue;
        if (*caracteres == '\0') continue;
        mascara[i] = *caracteres++;
    }
    return i;
}

void RemoveZerosEsquerdaN(const char* texto, char* out, int32_t* quantidade) {
    int32_t n = *quantidade < 0 ? 0 : *quantidade;
    int32_t skip = 0;
    while (skip < n && texto[skip] == '0') ++skip;
    // out is not NUL-terminated. When all n characters are '0', nothing is copied and *quantidade
    // becomes 0.
    std::memcpy(out, texto + skip, static_cast<size_t>(n - skip));
    *quantidade = n - skip;
}

uint16_t ContaZerosEsquerda(const char* text, uint16_t n) {
    uint16_t count = 0;
    while (count < n && text[count] == '0') ++count;
    return count;
}

uint16_t ContaBrancosDireita(const char* text, uint16_t n) {
    uint16_t count = 0;
    while (count < n && text[n - 1 - count] == ' ') ++count;
    return count;
}

void RemoveZerosEsquerda(const char* text, char* out, uint16_t n) {
    const uint16_t zeros = ContaZerosEsquerda(text, n);
    // "00123" gives "123"; an all-zero text gives an empty copy.
    ZV_StrCopyLen(out, text + zeros, n - zeros);
}

int32_t FormataIntZeros(int32_t valor, int32_t largura, char* out) {
    if (largura < 0) largura = 0;
    // A negative width is treated as zero. sprintf is unbounded, so out must fit the widest
    // number.
    return std::sprintf(out, "%0*d", largura, valor);
}

int32_t PreencheZerosEsquerda(char* texto, int32_t largura, char* out) {
    // Leading spaces are trimmed in the caller's buffer first. Then "42" with width 5 gives
    // "00042".
    TiraBrancos(texto);
    const int32_t width = largura < 0 ? 0 : largura > 32 ? 32 : largura;
    const auto length = static_cast<int32_t>(std::strlen(texto));
    // Text longer than the clamped width (at most 32) yields an empty out and 0.
    if (length > width) {
        out[0] = '\0';
        return 0;
    }
    std::memset(out, '0', static_cast<size_t>(width - length));
    std::memcpy(out + (width - length), texto, static_cast<size_t>(length) + 1);
    return width;
}

int32_t AlinhaPreenche(char* texto, int32_t largura, char preenchimento, int32_t direita) {
    const int32_t width = largura < 0 ? 0 : largura > 257 ? 257 : largura;
    const auto length = static_cast<int32_t>(std::strlen(texto));
    if (length > width) return 0;
    const auto fill_byte = static_cast<unsigned char>(preenchimento);
    // A NUL fill or a byte of 128 or more becomes a space. "ab" with width 5, fill '0' and direita
    // 1 becomes "000ab", so the buffer needs width + 1 bytes.
    const char fill = (fill_byte == 0 || fill_byte >= 128) ? ' ' : preenchimento;
    const int32_t pad = width - length;
    if (direita == 1) {
        std::memmove(texto + pad, texto, static_cast<size_t>(length));
        std::memset(texto, fill, static_cast<size_t>(pad));
    } else {
        std::memset(texto + length, fill, static_cast<size_t>(pad));
    }
    texto[width] = '\0';
    return width;
}

void CopiaImprimivel(const char* texto, char* out, int32_t maximo) {
    int32_t n = 0;
    while (n < maximo) {
        const auto c = static_cast<unsigned char>(texto[n]);
        // Stops at the first byte outside 32..127, including the NUL, or at maximo. out therefore
        // needs maximo + 1 bytes.
        if (c < 32 || c > 127) break;
        out[n] = texto[n];
        ++n;
    }
    out[n] = '\0';
}

void CentralizaTexto(char* out, const char* texto, int32_t largura) {
    if (largura <= 0) {
        out[0] = '\0';
        return;
    }
    std::string copia(texto);
    ZV_StrTrim(copia.data(), " ", nullptr);
    // The size is reset to the NUL position left by the in-place trim.
    copia.resize(std::strlen(copia.c_str()));
    if (copia.size() > static_cast<size_t>(largura)) copia.resize(static_cast<size_t>(largura));
    std::memset(out, ' ', static_cast<size_t>(largura));
    // Odd space falls on the right: "abc" in 8 columns starts at 2, giving "  abc   ". Trailing
    // spaces of the input are not trimmed and count as text.
    const size_t start = (static_cast<size_t>(largura) - copia.size()) / 2;
    std::memcpy(out + start, copia.data(), copia.size());
    out[largura] = '\0';
}

void RemoveAcentos(char* texto) {
    // Built once, on the first call. Bytes outside 32..126 map to a space, unless a range below
    // gives them a plain letter.
    static const auto kTable = [] {
        struct Table {
            char map[256];
        } t{};
        for (int c = 0; c < 256; ++c) t.map[c] = (c >= 32 && c <= 126) ? static_cast<char>(c) : ' ';
        auto range = [&t](int from, int to, char plain) {
            for (int c = from; c <= to; ++c) t.map[c] = plain;
        };
        range(192, 196, 'A');
        range(199, 199, 'C');
        range(200, 203, 'E');
        range(204, 207, 'I');
        range(209, 209, 'N');
        range(210, 214, 'O');
        range(217, 220, 'U');
        range(224, 228, 'a');
        range(231, 231, 'c');
        range(232, 235, 'e');
        range(236, 239, 'i');
        range(241, 241, 'n');
        range(242, 246, 'o');
        range(249, 252, 'u');
        return t;
    }();
    for (; *texto != '\0'; ++texto) *texto = kTable.map[static_cast<unsigned char>(*texto)];
}

int64_t ArredondaCentavos(const char* valor) {
    const size_t length = ZV_StrLenN(valor, 14);
    // Up to 14 characters are measured, so texts over 13 characters are rejected with -1.
    if (length < 2 || length > 13) return -1;
    int64_t units = ZV_StrToInt64N(valor, length - 2);
    const int32_t cents = (valor[length - 2] - '0') * 10 + (valor[length - 1] - '0');
    // Rounds up only above 50 cents: "12351" gives 124, and "12350" gives 123. The digits are not
    // checked.
    if (cents > 50) ++units;
    return units;
}

char* FormataValorMonetario(const char* digits, char* out) {
    while (*digits == '0') ++digits;
    const size_t significant = std::strlen(digits);
    if (significant > kMaxAmountDigits) {
        out[0] = '\0';
        return out;
    }
    // Formats a cents amount with '.' thousands and ',' decimals. "" or all zeros become "0,00",
    // "42" becomes "0,42", and "123456" becomes "1.234,56".
    const char* rest = significant == 0 ? "0" : digits;
    int n = static_cast<int>(std::strlen(rest)) - 2;  // integer digits, -1 for a single digit
    char* at = out;
    while (n > 3) {
        // The first group takes n % 3 digits, or 3 when that is zero, so every later group has
        // three. For n = 4 the group is 1.
        const int group = n % 3 == 1 ? 1 : (n % 3 == 0 ? 3 : 2);
        std::memcpy(at, rest, group);
        at += group;
        *at++ = '.';
        rest += group;
        n -= group;
    }
    if (n == -1) {
        std::memcpy(at, "0,0", 3);
        at += 3;
        *at++ = rest[0];
    } else if (n == 0) {
        std::memcpy(at, "0,", 2);
        at += 2;
        std::memcpy(at, rest, 2);
        at += 2;
    } else {
        std::memcpy(at, rest, n);
        at += n;
        *at++ = ',';
        std::memcpy(at, rest + n, 2);
        at += 2;
    }
    *at = '\0';
    return out;
}

int32_t FormataCodigoM36(int32_t numero, char* out) {
    if (numero >= 1 && numero <= 35) {
        out[0] = 'M';
        // Numbers 1..9 give "M1".."M9" and 10..35 give "MA".."MZ". Anything else writes "99" and
        // returns 0. Two characters are written, with no NUL.
        out[1] = numero <= 9 ? static_cast<char>('0' + numero) : static_cast<char>('A' + numero - 10);
        return 1;
    }
    out[0] = '9';
    out[1] = '9';
    return 0;
}

// ---- Dates --------------------------------------------------------------------------------------

int32_t MontaDataProximaMMDD(const char* mmdd, char* out) {
    const struct tm now = today();
    char hoje[5];
    // The % 100 keeps each part at two digits, so the text fits hoje.
    std::snprintf(hoje, sizeof hoje, "%02u%02u", static_cast<unsigned>(now.tm_mon + 1) % 100u,
                  static_cast<unsigned>(now.tm_mday) % 100u);
    unsigned year = static_cast<unsigned>(now.tm_year + 1900);
    // A month and day earlier in the year than today move to next year. With today "1215" and mmdd
    // "0105", the result is January of next year. Today's own date keeps this year.
    if (std::strncmp(hoje, mmdd, 4) > 0) ++year;
    return std::snprintf(out, 9, "%04u%.4s", year, mmdd);
}

int32_t ConverteDiaDoAno(int32_t dia, char* out) {
    const struct tm now = today();
    const int64_t y = now.tm_year;
    // Day number of day dia of the current year, where dia 1 is 1 January. The steps below turn
    // that day number back into day, month and year with integer arithmetic. In 2024, dia 60 gives
    // 29/02/2024, and a dia past the year's end rolls into the next year.
    const int64_t julian = (y + 6699) * 1461 / 4 - (y + 6799) / 100 * 3 / 4 - 31739 + dia;
    int64_t l = julian + 68569;
    const int64_t n = 4 * l / 146097;
    l -= (146097 * n + 3) / 4;
    const int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const int64_t j = 80 * l / 2447;
    const int64_t day = l - 2447 * j / 80;
    const int64_t k = j / 11;
    const int64_t month = j + 2 - 12 * k;
    const int64_t year = 100 * (n - 49) + i + k;
    return std::snprintf(out, 11, "%02d/%02d/%04d", static_cast<int>(day), static_cast<int>(month),
                         static_cast<int>(year));
}

// ---- Files --------------------------------------------------------------------------------------

int32_t DiretorioGravavel(const char* pasta) {
    char nome[4096];
    // Succeeds only when a name with prefix "~zv" can be made in the folder; the named file is
    // then removed.
    if (ZV_FileTempName(nome, sizeof nome, pasta, nullptr, "~zv") != ZV_OK) return 0;
    ZV_PathUnlink(nome);
    return 1;
}

int32_t ExisteArquivo(const char* caminho) { return ZV_PathExists(caminho); }

uint32_t TamanhoArquivo(const char* caminho) {
    int64_t size = 0;
    if (ZV_FileSizeByPath(caminho, &size) != ZV_OK) return 0;
    // A failure reads as size 0, and sizes over 4 GiB keep only their low 32 bits.
    return static_cast<uint32_t>(static_cast<uint64_t>(size) & 0xFFFFFFFFu);
}

int32_t ApagaArquivoForcado(const char* caminho) {
    // Read-only is cleared first so that it does not block the unlink. Its result is not checked.
    ZV_FileClearReadOnly(caminho);
    return ZV_PathUnlink(caminho);
}

int32_t CodigoSeguroParaCaminho(const char* codigo, size_t maximo) {
    if (codigo == nullptr) return 0;
    const size_t n = ZV_StrLenN(codigo, maximo);
    if (n == 0) return 0;
    // Returns 1 only for a non-empty code within maximo that is not "." or "..", has only bytes
    // 0x20..0x7E, and has no '/' or '\\'.
    if ((n == 1 && codigo[0] == '.') || (n == 2 && codigo[0] == '.' && codigo[1] == '.')) return 0;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(codigo[i]);
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\') return 0;
    }
    return 1;
}

// ---- Terminal parameter text --------------------------------------------------------------------

namespace {

// The 32-bit value of characters 19 to 26 of a terminal's parameter text; false when they do not
// parse.
bool terminal_value(const char* texto, uint32_t* value) {
    // The text needs at least 26 characters before the 8 hex digits at offset 18 are parsed.
    if (ZV_StrLenN(texto, 26) < 26) return false;
    return ZV_StrToULong(value, texto + 18, 8, 16) == ZV_OK;
}

}  // namespace

int32_t LeBits9a16Terminal(const char* texto) {
    uint32_t value = 0;
    if (!terminal_value(texto, &value)) return 39;
    // Bits 8..15 of the value, counted from 0. Characters "0000AB00" give 0xAB, which is 171. 39
    // is returned when the characters do not parse.
    return static_cast<int32_t>((value >> 8) & 0xFF);
}

int32_t LeBits19a25Terminal(const char* texto) {
    uint32_t value = 0;
    if (!terminal_value(texto, &value)) return 16;
    // Seven bits, 18..24 counted from 0. 16 is returned when the characters do not parse.
    return static_cast<int32_t>((value >> 18) & 0x7F);
}

// ---- PIN block ----------------------------------------------------------------------------------

int32_t TraduzBlocoSenhaCompat(const void* chaves, const uint8_t* bloco, uint8_t* out,
                               const char* versao) {
    const int32_t rc = TraduzBlocoSenha(chaves, bloco, out);
    if (rc == 0 || versao == nullptr || ZV_StrMatch("*.*.*.*/R?*", versao, 0) == 0) return rc;
    const char* after = nullptr;
    // Finds the first "/R" or "/r" in the version.
    for (const char* p = versao; p[0] != '\0' && p[1] != '\0'; ++p) {
        if (p[0] == '/' && (p[1] == 'R' || p[1] == 'r')) {
            after = p + 2;
            break;
        }
    }
    auto is_q = [](char c) { return c == 'Q' || c == 'q'; };
    if (after == nullptr || !is_q(after[0]) || is_q(after[1])) return rc;
    // The input block is passed through unchanged as 8 bytes and reported as success.
    std::memcpy(out, bloco, 8);
    return 0;
}
