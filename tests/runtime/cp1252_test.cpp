#include "runtime/cp1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    const std::u16string utf16 = Cp1252ParaUtf16(bytes);
    ASSERT_EQ(utf16.size(), 256u);
    EXPECT_EQ(Utf16ParaCp1252(utf16), bytes);
    // Each byte has a unit of its own.
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b) ASSERT_NE(utf16[a], utf16[b]) << a << " " << b;
}

TEST(Cp1252, TableUnitsBothWays) {
    struct Caso {
        uint8_t byte;
        char16_t unidade;
    };
    const Caso casos[] = {
        {0x41, u'A'},     {0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x93, u'\u201C'},
        {0x9F, u'\u0178'}, {0x81, u'\u0081'}, {0xA0, u'\u00A0'}, {0xE7, u'\u00E7'},
        {0xFF, u'\u00FF'},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(cp1252::ParaUtf16(c.byte), c.unidade) << int{c.byte};
        EXPECT_EQ(Utf16ParaCp1252(std::u16string(1, c.unidade)),
                  std::string(1, static_cast<char>(c.byte)));
    }
}

TEST(Cp1252, UnitsOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(Utf16ParaCp1252(u"a\u0100b\u4E2D"), "a?b?");
    EXPECT_EQ(Utf16ParaCp1252(u"\U0001F600"), "??");  // a surrogate pair: one mark a unit
    EXPECT_EQ(Utf16ParaCp1252(u"\u0080"), "?");       // the C1 control the euro sign took
}

TEST(Cp1252, Utf8LiteralsBecomeCodePageBytesWhileCompiling) {
    constexpr std::string_view texto = "Relatórios de Transações €"_w1252;
    static_assert(texto.size() == 26);
    EXPECT_EQ(texto, "Relat\xF3rios de Transa\xE7\xF5" "es \x80");
    EXPECT_EQ(""_w1252, "");
}

// A file name as the file system holds it (UTF-8) and as a Windows-1252 text: a name the code
// page can write goes both ways unchanged; one it cannot is refused, and shown with '?'.
TEST(Cp1252, FileNamesBetweenTheFileSystemAndTheCodePage) {
    const struct Caso {
        std::string nome;     // the file system's bytes
        bool cabe;            // NomeSistemaParaCp1252 takes it
        std::string texto;    // its Windows-1252 text (what NomeSistemaParaExibir shows)
    } casos[] = {
        {"/home/caixa/caacento.pem", true, "/home/caixa/caacento.pem"},
        {"/home/caixa/\xC3\x81rea de Trabalho/caacento.pem", true,
         "/home/caixa/\xC1rea de Trabalho/caacento.pem"},
        {"\xE2\x82\xAC \xC5\x93 \xC3\xBF \xC2\x81", true, "\x80 \x9C \xFF \x81"},
        {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC/a.pem", false, "/tmp/?" "?/a.pem"},
        {"/tmp/\xF0\x9F\x98\x80.pem", false, "/tmp/?.pem"},
        // Not UTF-8: a lone Latin-1 byte, a cut sequence, an overlong '/', a surrogate.
        {"/tmp/\xC1rea", false, "/tmp/?rea"},
        {"/tmp/a\xC3", false, "/tmp/a?"},
        {"/tmp/\xC0\xAFx", false, "/tmp/??x"},
        {"/tmp/\xED\xA0\x80", false, "/tmp/???"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string texto = "antes";
        EXPECT_EQ(NomeSistemaParaCp1252(c.nome, &texto), c.cabe);
        EXPECT_EQ(texto, c.cabe ? c.texto : "antes");
        EXPECT_EQ(NomeSistemaParaExibir(c.nome), c.texto);
        if (c.cabe) {
            EXPECT_EQ(Cp1252ParaNomeSistema(c.texto), c.nome);
        }
    }
    // Every text of the code page names a file and comes back from its name unchanged.
    std::string todos;
    for (int b = 1; b < 256; ++b) todos.push_back(static_cast<char>(b));
    std::string volta;
    ASSERT_TRUE(NomeSistemaParaCp1252(Cp1252ParaNomeSistema(todos), &volta));
    EXPECT_EQ(volta, todos);
}

// A name in a box's text shows as the file system has it: a name the code page writes is its
// Windows-1252 text; a character it lacks is carried through the text and shown as itself, so
// two such names are told apart; what is not UTF-8, a control or a direction mark shows as
// U+FFFD; a 0x81 of another text that carries nothing shows as before.
TEST(Cp1252, NamesInABoxShowAsTheFileSystemHasThem) {
    const struct Caso {
        std::string nome;      // the file system's bytes
        std::u16string visto;  // what the box shows
    } casos[] = {
        {"/home/caixa/\xC3\x81rea/a.pem", u"/home/caixa/\u00C1rea/a.pem"},
        {"/tmp/\xCE\xA9paste", u"/tmp/\u03A9paste"},
        {"/tmp/\xD0\x96paste", u"/tmp/\u0416paste"},
        {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC.pem", u"/tmp/\u65E5\u672C.pem"},
        {"/tmp/\xF0\x9F\x98\x80.pem", u"/tmp/\U0001F600.pem"},
        {"\xC2\x81\xC3\x8E\xC2\xA9", u"\uFFFD\u00CE\u00A9"},
        {"/tmp/\xC1rea", u"/tmp/\uFFFDrea"},
        {"/tmp/a\xC3", u"/tmp/a\uFFFD"},
        {"/tmp/\xE2\x80\xAEmep.exe", u"/tmp/\uFFFDmep.exe"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string texto = NomeSistemaParaCaixa(c.nome);
        EXPECT_EQ(TextoCaixaParaUtf16("O arquivo " + texto + "?"), u"O arquivo " + c.visto + u"?");
        std::string cp1252;
        if (NomeSistemaParaCp1252(c.nome, &cp1252) && cp1252.find('\x81') == std::string::npos) {
            EXPECT_EQ(texto, cp1252);
        }
    }
    EXPECT_NE(NomeSistemaParaCaixa("\xCE\xA9.pem"), NomeSistemaParaCaixa("\xD0\x96.pem"));
    // Every other text shows as Cp1252ParaUtf16 shows it, a 0x81 carrying nothing included.
    std::string todos;
    for (int b = 1; b < 256; ++b) todos.push_back(static_cast<char>(b));
    EXPECT_EQ(TextoCaixaParaUtf16(todos), Cp1252ParaUtf16(todos));
    EXPECT_EQ(TextoCaixaParaUtf16("a\x81"), Cp1252ParaUtf16("a\x81"));
}

}  // namespace
