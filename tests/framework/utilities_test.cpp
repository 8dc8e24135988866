/*
 * Google Test checks for a set of C utility routines. They cover a debug print switch and hex
 * dump, mandatory-field checks on typed messages, key and tag extraction, bitmap and number
 * conversions, card masking, BCD packing, text padding and trimming, year-relative dates, a
 * path-code check, terminal parameter bits and PIN-block pass-through. The debug switch is global
 * state, so every test that turns it on goes through DebugOn, which clears it again. Date tests
 * pin today's date with zvtest::FixedClock for the life of each case, and the PIN test first
 * clears the session keys with ChavesSenhaTestReset.
 */
#include "framework/utilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "framework/pinkeys.h"
#include "runtime/errors.h"
#include "support/fixed_clock.h"

namespace {

// Switches the debug output on for the life of the object and captures standard error.
class DebugOn {
public:
    // Capture starts before the switch is turned on, so the "DEBUG ON" line that every expected
    // output begins with is caught too.
    DebugOn() {
        testing::internal::CaptureStderr();
        DefineDebug(1);
    }
    // The switch is cleared before the capture ends. A capture left open would clash with the next
    // test's capture, because Google Test allows only one stderr capture at a time. So when
    // output() was never called, the text is read here and dropped.
    ~DebugOn() {
        DefineDebug(0);
        if (!taken_) testing::internal::GetCapturedStderr();
    }
    // Ends the capture and hands back its text. It may be called only once, because taken_ then
    // stops the destructor from ending the capture a second time.
    std::string output() {
        taken_ = true;
        return testing::internal::GetCapturedStderr();
    }
    DebugOn(const DebugOn&) = delete;
    DebugOn& operator=(const DebugOn&) = delete;

private:
    // True once output() has ended the capture.
    bool taken_ = false;
};

// ---- Debug output -------------------------------------------------------------------------------

TEST(Debug, SilentWhileTheSwitchIsOff) {
    // With the switch off, neither the print nor the dump writes anything.
    testing::internal::CaptureStderr();
    PrintDebug("texto %d", 1);
    const uint8_t bytes[3] = {1, 2, 3};
    DumpHexDebug(bytes, sizeof bytes, "titulo");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The dump prints a header of title and byte count, then one 79-column line per 16 bytes. The hex
// pairs start at column 0, with a '-' at column 23 between the 8th and 9th byte, and the text form
// starts at column 60. The last line has only 3 bytes here, yet it is still padded to 79 columns
// and still carries the '-' at column 23.
TEST(Debug, PrintsAndDumpsWhileOn) {
    DebugOn debug;
    PrintDebug("valor %d", 42);
    // Only 19 bytes are dumped, so the string's closing NUL is left out, which matches "tam:19".
    const char data[] = "ABCDEFGHIJKLMNOPQ\x01~";
    DumpHexDebug(data, 19, "msg");
    const std::string out = debug.output();
    std::string expected = "DEBUG ON\nvalor 42\nmsg - tam:19\n";
    std::string line1(79, ' ');
    const char* hex = "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50";
    line1.replace(0, std::strlen(hex), hex);
    line1[23] = '-';
    line1.replace(60, 16, "ABCDEFGHIJKLMNOP");
    std::string line2(79, ' ');
    line2.replace(0, 8, "51 01 7e");
    line2[23] = '-';
    line2.replace(60, 3, "Q..");   // 0x01 and '~' (126) show as '.'
    expected += line1 + "\n" + line2 + "\n";
    EXPECT_EQ(out, expected);
}

// Each entry holds a message type and up to quantidade {field, flag} rules. Entry "0800" has no
// rules.
TEST(VerificaCamposObrigatorios, ReportsMissingFields) {
    RegrasTipoMensagem table[2] = {};
    std::strcpy(table[0].tipo, "0200");
    table[0].quantidade = 3;
    table[0].regras[0] = {2, 1};
    table[0].regras[1] = {3, 0};
    table[0].regras[2] = {70, 1};   // in the second bitmap
    std::strcpy(table[1].tipo, "0800");

    DebugOn debug;
    // Bits 1 (second bitmap present), 2 and 4 set; field 70 set in the second bitmap.
    EXPECT_EQ(VerificaCamposObrigatorios("0200D0000000000000000400000000000000", table, 2), 1);
    // Bit 2 only, with no second bitmap. Field 3 and field 70 are both missing, and each is
    // reported. The expected text shows the two alerts spelled with a different case of the
    // prefix, and that text must match exactly.
    EXPECT_EQ(VerificaCamposObrigatorios("02004000000000000000", table, 2), 1);
    // A type that has no entry in the table returns 0 and prints nothing. Both listed types return
    // 1 even though fields are missing.
    EXPECT_EQ(VerificaCamposObrigatorios("09994000000000000000", table, 2), 0);
    EXPECT_EQ(debug.output(),
              "DEBUG ON\n"
              "ALERTA: Campo 003 inexistente na 0200.\n"
              "ALERTA: Campo 003 inexistente na 0200.\n"
              "Alerta: Campo 070 inexistente na 0200.\n");
}

// ---- Message and field routines -----------------------------------------------------------------

TEST(ExtraiNomeCampo, CopiesTheKey) {
    // The key is copied up to '=', and a leading ';' is skipped. Without an '=' the call returns 0
    // but still copies the text. A control byte ends the key early with 0. Keys are limited to 19
    // characters, so a 20-character key is cut to 19 and the call returns 0.
    struct Case {
        const char* item;
        int32_t expected;
        const char* key;
    };
    const Case cases[] = {
        {"NOME=valor", 1, "NOME"},
        {";CHAVE=1", 1, "CHAVE"},
        {"SEMIGUAL", 0, "SEMIGUAL"},
        {"A\x04=1", 0, "A"},
        {"1234567890123456789=x", 1, "1234567890123456789"},
        {"12345678901234567890=x", 0, "1234567890123456789"},
    };
    for (const auto& c : cases) {
        char out[20];
        EXPECT_EQ(ExtraiNomeCampo(c.item, out), c.expected) << c.item;
        EXPECT_STREQ(out, c.key) << c.item;
    }
}

// After "DEDEDO:" the items follow as a 2-character tag, a 3-digit length and the value, with an
// optional ';' between them. The result is the number of bytes copied, capped both by maximum and
// by the end of the text. For example, EF claims 10 bytes but only "abc" remains, so the call
// returns 3.
TEST(BuscaTagDededo, FindsTheTagsValue) {
    const char* text = "X:1 DEDEDO:AB003xyz;CD002pqEF010abc";
    struct Case {
        const char* tag;
        int32_t maximum;
        int32_t expected;
        const char* value;
    };
    const Case cases[] = {
        {"CD", 10, 2, "pq"},
        {"CD", 1, 1, "p"},
        {"AB", 10, 3, "xyz"},
        {"EF", 20, 3, "abc"},   // never beyond the end of the text
        {"GH", 10, 0, ""},
    };
    for (const auto& c : cases) {
        char out[32] = {};
        EXPECT_EQ(BuscaTagDededo(text, c.tag, out, c.maximum), c.expected) << c.tag;
        EXPECT_STREQ(out, c.value) << c.tag;
    }
    char out[8] = {};
    // The call returns 0 when there is no "DEDEDO:" marker, when nothing follows the marker, or
    // when the length is not numeric.
    EXPECT_EQ(BuscaTagDededo("sem item", "AB", out, 8), 0);
    EXPECT_EQ(BuscaTagDededo("DEDEDO:", "AB", out, 8), 0);
    EXPECT_EQ(BuscaTagDededo("DEDEDO:ABxx1", "AB", out, 8), 0);
}

TEST(FieldRoutines, SmallConversions) {
    // Bit 1 is the high bit of the first byte (0x80) and bit 16 is the low bit of the second byte
    // (0x01). Bit 0 and bits past the given byte count read as 0.
    uint8_t bitmap[2] = {0x80, 0x01};
    EXPECT_EQ(BitLigado(bitmap, 1, 2), 1);
    EXPECT_EQ(BitLigado(bitmap, 2, 2), 0);
    EXPECT_EQ(BitLigado(bitmap, 16, 2), 1);
    EXPECT_EQ(BitLigado(bitmap, 17, 2), 0);
    EXPECT_EQ(BitLigado(bitmap, 0, 2), 0);

    // Only the first n characters are read. With 12 digits, just the first 10 reach the result.
    EXPECT_EQ(ConverteCampoInt("00123xyz", 5), 123);
    EXPECT_EQ(ConverteCampoInt("123456789012", 12), 1234567890);
    // A length of 0 reads hex digits of either case up to the first non-hex character, taking at
    // most 8 of them. An explicit length that covers a non-hex character gives 0, while a length
    // of 2 stops before the 'G'.
    EXPECT_EQ(ConverteHexa8("1aF0", 0), 0x1AF0u);
    EXPECT_EQ(ConverteHexa8("FFFFFFFF12", 0), 0xFFFFFFFFu);
    EXPECT_EQ(ConverteHexa8("12G4", 4), 0u);
    EXPECT_EQ(ConverteHexa8("12G4", 2), 0x12u);

    EXPECT_EQ(TodosIguais("0000", 4, '0'), 1);
    EXPECT_EQ(TodosIguais("0010", 4, '0'), 0);
    // Zero characters count as all equal.
    EXPECT_EQ(TodosIguais("", 0, '0'), 1);

    const char data[] = "abcabd";
    EXPECT_EQ(BuscaBytes(data, "abd", 6, 3), data + 3);
    // When the haystack length is 5, a match at offset 3 would need bytes 3 to 5, so nothing is
    // found.
    EXPECT_EQ(BuscaBytes(data, "abd", 5, 3), nullptr);
}

// ---- Card masking -------------------------------------------------------------------------------

TEST(MascaraCartao, MasksByLength) {
    // At 16 and 19 digits the first 6 and the last 4 stay visible. At 12 and 10 digits only the
    // last 4 stay. At 9 or fewer digits everything is masked. An output size of 8 truncates the
    // result to 7 characters plus the NUL.
    struct Case {
        const char* card;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"4111111111111111", 32, "411111******1111"},
        {"5555666677778888999", 32, "555566*********8999"},
        {"411111111111", 32, "********1111"},
        {"4111111111", 32, "******1111"},
        {"411111111", 32, "*********"},
        {"4111111111111111", 8, "411111*"},
        {"1", 32, "*"},
    };
    for (const auto& c : cases) {
        char out[32];
        EXPECT_EQ(MascaraCartao(out, c.size, c.card), 0) << c.card;
        EXPECT_STREQ(out, c.expected) << c.card;
    }
    // A card longer than the stack copy takes an allocated one.
    const std::string longer(100, '9');
    char out[128];
    EXPECT_EQ(MascaraCartao(out, sizeof out, longer.c_str()), 0);
    // 100 digits give 6 kept, 90 masked and 4 kept.
    EXPECT_EQ(std::string(out), "999999" + std::string(90, '*') + "9999");

    char small[4];
    // An empty or null card, a null output, or a zero size are all refused with ZV_EINVAL.
    EXPECT_EQ(MascaraCartao(small, sizeof small, ""), ZV_EINVAL);
    EXPECT_EQ(MascaraCartao(small, sizeof small, nullptr), ZV_EINVAL);
    EXPECT_EQ(MascaraCartao(nullptr, 4, "123"), ZV_EINVAL);
    EXPECT_EQ(MascaraCartao(small, 0, "123"), ZV_EINVAL);
    EXPECT_STREQ(MascaraCartaoEstatico("4111111111111111"), "411111******1111");
}

// ---- BCD ----------------------------------------------------------------------------------------

TEST(Bcd, PackAndExpand) {
    uint8_t packed[4] = {};
    // Two digits go into each byte, high nibble first. An odd count pads the last low nibble with
    // F, so 5 digits take 3 bytes: 0x12 0x34 0x5F.
    EXPECT_EQ(CompactaBcd("12345", 5, packed), 3);
    EXPECT_EQ(packed[0], 0x12);
    EXPECT_EQ(packed[1], 0x34);
    EXPECT_EQ(packed[2], 0x5F);
    EXPECT_EQ(CompactaBcd("1:;?", 4, packed), 2);   // ':' to '?' are 10 to 15
    EXPECT_EQ(packed[0], 0x1A);
    EXPECT_EQ(packed[1], 0xBF);

    // Each nibble becomes an uppercase hex digit and the result ends with a NUL. Only a final F in
    // the last byte's low nibble is dropped, so 0xAB 0xFF gives "ABF", 3 digits. An empty input
    // gives "" and 0.
    struct Case {
        std::basic_string<uint8_t> bytes;
        int32_t digits;
        const char* text;
    };
    const Case cases[] = {
        {{0x12, 0x34, 0x5F}, 5, "12345"},
        {{0x12, 0x34}, 4, "1234"},
        {{0xAB, 0xFF}, 3, "ABF"},
        {{}, 0, ""},
    };
    for (const auto& c : cases) {
        char out[16];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(ExpandeBcdSemF(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), out),
                  c.digits);
        EXPECT_STREQ(out, c.text);
    }
    char out[8];
    std::memset(out, 'X', sizeof out);
    const uint8_t bytes[2] = {0x0A, 0xF1};
    // Two digits are written per byte and no terminator follows them, so the fifth 'X' survives.
    ExpandeBcd(bytes, 2, out);
    EXPECT_EQ(std::string(out, 5), "0AF1X");   // no NUL
}

// ---- Text ---------------------------------------------------------------------------------------

TEST(Text, ItemsAndMasks) {
    char out[8];
    // The result is the offset just past the separator: 3 characters plus 1 for ";" gives 4. With
    // a size of 4 only "abc" fits, and the call returns 10 + 3 = 13 for the 3-byte separator.
    EXPECT_EQ(ExtraiItem("abc;def", out, sizeof out, ";"), 4);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(ExtraiItem("abcdefghij<#>x", out, 4, "<#>"), 13);
    EXPECT_STREQ(out, "abc");
    // With no separator, the call returns the whole length and copies as much as fits: 7
    // characters and the NUL.
    EXPECT_EQ(ExtraiItem("semseparador", out, sizeof out, ";"), 12);
    EXPECT_STREQ(out, "semsepa");
    std::strcpy(out, "zz");
    // A size of 0 leaves out untouched but still returns the offset.
    EXPECT_EQ(ExtraiItem("a;b", out, 0, ";"), 2);
    EXPECT_STREQ(out, "zz");

    char mask[] = "99/99/9999";
    // Each '9' in the mask takes the next digit, other characters stay, and the result is the mask
    // length.
    EXPECT_EQ(AplicaMascaraTexto(mask, "25122024"), 10);
    EXPECT_STREQ(mask, "25/12/2024");

    char zeros[8];
    int32_t count = 6;
    // count is both the input and the output length. The result has no NUL, which is why it is
    // read by length. An all-zero input leaves 0 characters, not a single "0".
    RemoveZerosEsquerdaN("000120", zeros, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(zeros, 3), "120");
    count = 4;
    RemoveZerosEsquerdaN("0000", zeros, &count);
    EXPECT_EQ(count, 0);

    char number[16];
    EXPECT_EQ(FormataIntZeros(42, 6, number), 6);
    EXPECT_STREQ(number, "000042");
    // A number wider than the width is not cut, and its full digit count is returned.
    EXPECT_EQ(FormataIntZeros(123456, 3, number), 6);
}

TEST(Text, AlignersRefuseWhatDoesNotFit) {
    char text[40] = "  123 ";
    char out[40];
    // Spaces around the code are dropped before it is padded with zeros to the width.
    EXPECT_EQ(PreencheZerosEsquerda(text, 6, out), 6);
    EXPECT_STREQ(out, "000123");
    std::strcpy(text, "1234567");
    EXPECT_EQ(PreencheZerosEsquerda(text, 6, out), 0);
    EXPECT_STREQ(out, "");
    std::strcpy(text, "1");
    // A width of 99 is capped at 32.
    EXPECT_EQ(PreencheZerosEsquerda(text, 99, out), 32);
    EXPECT_EQ(std::string(out), std::string(31, '0') + "1");
    // A 32-character code fits the widest field; 33 characters are refused.
    std::strcpy(text, std::string(32, '7').c_str());
    EXPECT_EQ(PreencheZerosEsquerda(text, 32, out), 32);
    EXPECT_EQ(std::string(out), std::string(32, '7'));
    std::strcpy(text, std::string(33, '7').c_str());
    EXPECT_EQ(PreencheZerosEsquerda(text, 32, out), 0);
    EXPECT_STREQ(out, "");

    struct Case {
        const char* text;
        int32_t width;
        char fill;
        int32_t right;
        int32_t result;
        const char* expected;
    };
    const Case cases[] = {
        {"ab", 5, '*', 1, 5, "***ab"},
        {"ab", 5, '*', 0, 5, "ab***"},
        {"ab", 4, 0, 1, 4, "  ab"},
        {"ab", 4, '\xE9', 0, 4, "ab  "},
        {"abcdef", 4, '*', 1, 0, "abcdef"},   // longer than the width: left as it was
        {"ab", 2, '*', 1, 2, "ab"},
    };
    for (const auto& c : cases) {
        char buffer[300];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(AlinhaPreenche(buffer, c.width, c.fill, c.right), c.result) << c.text;
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
    char wide[300] = "x";
    // The width is capped at 257 characters.
    EXPECT_EQ(AlinhaPreenche(wide, 400, '.', 0), 257);
    EXPECT_EQ(std::strlen(wide), 257u);
}

TEST(Text, TrimCentreCopyAndAccents) {
    char text[] = "  meio  ";
    // Both calls trim in place. The first removes trailing blanks only, and the second removes
    // blanks at both ends.
    EXPECT_STREQ(TiraBrancosDireita(text), "  meio");
    EXPECT_STREQ(TiraBrancos(text), "meio");

    char out[16];
    // The text is centred after it is trimmed, and an odd leftover space goes to the right: "abc"
    // in 6 gives 1 space left and 2 right. Text longer than the width is cut to the width.
    CentralizaTexto(out, "  ab  ", 6);
    EXPECT_STREQ(out, "  ab  ");
    CentralizaTexto(out, "abc", 6);
    EXPECT_STREQ(out, " abc  ");
    CentralizaTexto(out, "abcdefgh", 4);
    EXPECT_STREQ(out, "abcd");
    CentralizaTexto(out, "abc", 0);
    EXPECT_STREQ(out, "");

    // Copying stops at the first non-printable byte or after n characters, whichever comes first.
    CopiaImprimivel("abc\x01" "def", out, 10);
    EXPECT_STREQ(out, "abc");
    CopiaImprimivel("abcdef", out, 4);
    EXPECT_STREQ(out, "abcd");

    // Windows-1252: "Ação É ñ ü ç" with a tab, DEL and a non-breaking space.
    char accents[] = "A\xE7\xE3o \xC9 \xF1 \xFC \xE7\t\x7F\xA0\xC5\xFF";
    // Accented letters that have a plain form become that letter. The tab, DEL, non-breaking
    // space, Å and ÿ each become a space, which gives the 5 trailing spaces.
    RemoveAcentos(accents);
    EXPECT_EQ(std::string(accents), "Acao E n u c" + std::string(5, ' '));
}

TEST(Text, CentsAndBase36Codes) {
    // The amount is in cents and is rounded to whole units, with exactly half rounding down: 1050
    // gives 10, 1051 gives 11, 99 gives 1. A single digit or 14 digits give -1.
    struct Case {
        const char* amount;
        int64_t units;
    };
    const Case cases[] = {
        {"1050", 10}, {"1051", 11}, {"99", 1}, {"50", 0}, {"0000000000199", 2},
        {"9999999999999", 100000000000}, {"5", -1}, {"12345678901234", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ArredondaCentavos(c.amount), c.units) << c.amount;

    struct Code {
        int32_t number;
        int32_t result;
        const char* text;
    };
    // 1 to 35 become 'M' plus a base-36 digit (1 to 9, then A to Z). Anything outside that range
    // writes "99" and returns 0.
    const Code codes[] = {{0, 0, "99"}, {36, 0, "99"}, {-1, 0, "99"}, {1, 1, "M1"},
                          {9, 1, "M9"}, {10, 1, "MA"}, {35, 1, "MZ"}};
    for (const auto& c : codes) {
        char out[3] = {'x', 'x', 'x'};
        EXPECT_EQ(FormataCodigoM36(c.number, out), c.result) << c.number;
        EXPECT_EQ(std::string(out, 2), c.text) << c.number;
        // Exactly two bytes are written, with no terminator.
        EXPECT_EQ(out[2], 'x');
    }
}

// ---- Dates --------------------------------------------------------------------------------------

TEST(Dates, DayOfTheYearInLeapAndCommonYears) {
    // The year comes from the clock. Day 60 is 29 February only in leap years, 2100 is not a leap
    // year and 2000 is. Day 366 of a common year rolls into 1 January of the next year.
    struct Case {
        int year;
        int32_t day;
        const char* expected;
    };
    const Case cases[] = {
        {2024, 1, "01/01/2024"},   {2024, 60, "29/02/2024"}, {2023, 60, "01/03/2023"},
        {2023, 1, "01/01/2023"},   {2024, 366, "31/12/2024"}, {2023, 366, "01/01/2024"},
        {2000, 60, "29/02/2000"},  {2100, 60, "01/03/2100"},
    };
    for (const auto& c : cases) {
        zvtest::FixedClock today(c.year, 7, 1);
        char out[16];
        // 10 is the length of DD/MM/YYYY.
        EXPECT_EQ(ConverteDiaDoAno(c.day, out), 10);
        EXPECT_STREQ(out, c.expected) << c.year << " day " << c.day;
    }
}

TEST(Dates, NextOccurrenceOfAMonthAndDay) {
    // The current year is used unless the month and day have already passed, in which case the
    // next year is used. The result is YYYYMMDD, 8 characters.
    zvtest::FixedClock today(2024, 12, 15);
    char out[16];
    EXPECT_EQ(MontaDataProximaMMDD("1215", out), 8);
    EXPECT_STREQ(out, "20241215");   // today is not after today
    EXPECT_EQ(MontaDataProximaMMDD("1231", out), 8);
    EXPECT_STREQ(out, "20241231");
    EXPECT_EQ(MontaDataProximaMMDD("0105", out), 8);
    EXPECT_STREQ(out, "20250105");
}

// ---- Path-safety check and terminal bits --------------------------------------------------------

TEST(CodigoSeguroParaCaminho, RefusesWhatCouldLeaveItsFolder) {
    // Only the first maximum characters are checked: "ABCDEFGH/../x" passes with 8, and "../x"
    // becomes ".." with 2. "." and ".." are refused while "..." passes. Slashes, backslashes,
    // control bytes, bytes above ASCII, empty and null are refused. Spaces are allowed.
    struct Case {
        const char* code;
        size_t maximum;
        int32_t expected;
    };
    const Case cases[] = {
        {"EMPRESA1", 8, 1}, {"EMP 01", 8, 1}, {"..", 8, 0}, {".", 8, 0}, {"...", 8, 1},
        {"../../x", 8, 0}, {"A/B", 8, 0}, {"A\\B", 8, 0}, {"", 8, 0}, {"AB\x01" "C", 8, 0},
        {"ABC\xC9", 8, 0}, {"ABCDEFGH/../x", 8, 1},   // only the first 8 characters are used
        {"../x", 2, 0}, {nullptr, 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodigoSeguroParaCaminho(c.code, c.maximum), c.expected)
            << (c.code ? c.code : "(null)");
}

TEST(TerminalBits, ReadsTheParameterValue) {
    // Characters 19 to 26: the hex digits of 0x03A5C12F.
    const std::string text = std::string(18, 'x') + "03A5C12Fyy";
    // With bits counted from 1 at the low end, bits 9 to 16 are (v >> 8) & 0xFF, which is 0xC1
    // here. Bits 19 to 25 are (v >> 18) & 0x7F, which is 233 & 127 = 105.
    EXPECT_EQ(LeBits9a16Terminal(text.c_str()), 0xC1);
    EXPECT_EQ(LeBits19a25Terminal(text.c_str()), (0x03A5C12F >> 18) & 0x7F);
    // Digits that are not hex, or a text that is too short, give each function its own fixed
    // fallback value, 39 and 16 here.
    EXPECT_EQ(LeBits9a16Terminal((std::string(18, 'x') + "03A5C1ZZ").c_str()), 39);
    EXPECT_EQ(LeBits19a25Terminal("curto"), 16);
}

// ---- PIN block ----------------------------------------------------------------------------------

TEST(TraduzBlocoSenhaCompat, PassesTheBlockForOneQVersions) {
    // Matching version strings get the block copied unchanged with 0. Every other string, null
    // included, gets exactly what TraduzBlocoSenha returns. With no session key that is a non-zero
    // code, and out stays zeroed.
    ChavesSenhaTestReset();   // no session key: every translation fails
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t key[32] = {};
    struct Case {
        const char* version;
        bool passed;
    };
    const Case cases[] = {
        {"1.2.3.4/RQ1", true},   {"1.2.3.4/rq", true},    {"10.20.30.40/RqX", true},
        {"1.2.3.4/RQQ", false},  {"1.2.3.4/RqQ1", false}, {"1.2.3/RQ1", false},
        {"1.2.3.4/RX", false},   {"1.2.3.4/R", false},    {nullptr, false},
    };
    for (const auto& c : cases) {
        uint8_t out[8] = {};
        const int32_t rc = TraduzBlocoSenhaCompat(key, block, out, c.version);
        const char* name = c.version != nullptr ? c.version : "(null)";
        if (c.passed) {
            EXPECT_EQ(rc, 0) << name;
            EXPECT_EQ(std::memcmp(out, block, 8), 0) << name;
        } else {
            EXPECT_EQ(rc, TraduzBlocoSenha(key, block, out)) << name;
            EXPECT_NE(rc, 0) << name;
            EXPECT_EQ(std::memcmp(out, std::string(8, '\0').data(), 8), 0) << name;
        }
    }
}

}  // namespace
