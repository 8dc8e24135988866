/*
 * Checks the report helpers for money and digit formatting, fixed-size field copies, blank and
 * punctuation removal, and upper-casing in ASCII and in Windows-1252. It also covers the product
 * root taken from KORVO_DIR or the working directory, log date lists, the store code read from
 * comunic.cnf, and running an external program. Most tests are tables of input and expected
 * output. Those that touch the file system make a temporary directory and restore the working
 * directory through a guard. LeCodigoLoja writes into the shared Relatorio(), so its cases seed a
 * stale value first.
 */
#include "report/utilitarios.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "registro_builder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// The input is a cents digit string: the last two digits become the decimals after a comma, and
// the rest is grouped in threes with dots, leading zeros dropped. For example, 123456 becomes
// 1.234,56. All zeros gives empty text, and text that is already formatted passes unchanged.
TEST(FormataValor, FormatsCentsAsBrazilianAmounts) {
    struct Case {
        const char* centavos;
        const char* esperado;
    };
    const Case cases[] = {
        {"5", "0,05"},
        {"45", "0,45"},
        {"100", "1,00"},
        {"12345", "123,45"},
        {"123456", "1.234,56"},
        {"0000000123456", "1.234,56"},
        {"24681357", "246.813,57"},
        {"123456789012", "1.234.567.890,12"},
        {"0000000000000", ""},
        {"1.234,56", "1.234,56"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Output starts as junk, so every case, even one expecting empty text, proves that the
        // call replaces it.
        std::string saida = "lixo";
        FormataValor(c.centavos, saida);
        EXPECT_EQ(saida, c.esperado) << c.centavos;
    }
}

// The width is a minimum. 4321 at width 10 pads to 0000004321, and a 14-digit value without
// leading zeros stays 14 long. Surplus leading zeros are trimmed down to the width. Text with a
// blank, or empty text, gives empty.
TEST(FormataNumeroDigitos, PadsOrTrimsLeadingZeros) {
    EXPECT_EQ(FormataNumeroDigitos("4321", 10), "0000004321");
    EXPECT_EQ(FormataNumeroDigitos("000000123456", 13), "0000000123456");
    EXPECT_EQ(FormataNumeroDigitos("00000000000012", 10), "0000000012");
    EXPECT_EQ(FormataNumeroDigitos("12345678901234", 10), "12345678901234");
    EXPECT_EQ(FormataNumeroDigitos("0", 10), "0000000000");
    EXPECT_EQ(FormataNumeroDigitos("12 4", 10), "");
    EXPECT_EQ(FormataNumeroDigitos("", 10), "");
}

// Any non-digit, including a minus sign, makes the result empty, and an all-zero text keeps a
// single 0.
TEST(NumeroSemZeros, DropsLeadingZerosOfDigitsOnly) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"0000004321", "4321"}, {"4321", "4321"}, {"0", "0"}, {"0000", "0"}, {"", ""},
        {"12 4", ""},           {"-12", ""},      {"0012a", ""},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(NumeroSemZeros(texto), esperado) << texto;
}

// The count leaves room for a terminator: 10 copies at most 9 characters, and 1 copies none. A NUL
// before the limit also ends the copy.
TEST(TextosCurtos, CopiaCampoStopsAtCountOrNul) {
    const char campo[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'A', 'B'};
    std::string saida;
    CopiaCampoParaString(campo, saida, 10);
    EXPECT_EQ(saida, "123456789");
    CopiaCampoParaString("12\0" "45", saida, 10);
    EXPECT_EQ(saida, "12");
    CopiaCampoParaString(campo, saida, 1);
    EXPECT_EQ(saida, "");
}

// As with the field copy, a count of 5 gives 4 bytes, but here the embedded NUL is kept.
TEST(TextosCurtos, CopiaBytesKeepsNuls) {
    std::string saida;
    CopiaBytesParaString("12\0" "45", saida, 5);
    EXPECT_EQ(saida, std::string("12\0" "4", 4));
}

// A maximum of 4 keeps at most 3 characters, so abcd loses its d while abc passes whole; 0 gives
// empty.
TEST(TextosCurtos, StringCurtaParaPCharDropsLastCharacterAtMaximum) {
    EXPECT_EQ(StringCurtaParaPChar("abcd", 4), "abc");
    EXPECT_EQ(StringCurtaParaPChar("abc", 4), "abc");
    EXPECT_EQ(StringCurtaParaPChar("abc", 0), "");
}

TEST(TextosCurtos, RemovesBlanksAndPunctuation) {
    // Blanks are removed everywhere, inner ones included; the punctuation step then drops the dot
    // and the comma.
    std::string texto = " 1 .2,3 ";
    RetiraBrancos(texto);
    EXPECT_EQ(texto, "1.2,3");
    RetiraPontuacao(texto);
    EXPECT_EQ(texto, "123");
}

// Only the first nine characters are looked at. Nine NULs and then x count as empty, eight NULs
// and then x do not, and empty text counts as empty.
TEST(TextosCurtos, CampoVazioLooksAtNineCharacters) {
    EXPECT_TRUE(CampoVazio(std::string(9, '\0')));
    EXPECT_TRUE(CampoVazio(std::string(9, '\0') + "x"));
    EXPECT_FALSE(CampoVazio(std::string(8, '\0') + "x"));
    EXPECT_TRUE(CampoVazio(""));
}

// Only a to z change; accented bytes, the underscore and digits pass through.
TEST(TextosCurtos, UpperCaseChangesAToZOnly) {
    EXPECT_EQ(MaiusculasAscii("abz\xE7\xE3_1"), "ABZ\xE7\xE3_1");
}

// The product names are upper-cased in every letter of Windows-1252 that has a capital in it;
// signs and the letters without one stay.
TEST(TextosCurtos, UpperCaseInTheCodePageChangesItsLetters) {
    struct Caso {
        const char* texto;
        const char* maiusculas;
    };
    const Caso casos[] = {
        {"P\xE3o A\xE7\xFA" "car", "P\xC3O A\xC7\xDA" "CAR"},
        {"\xE0\xE1\xE2\xE9\xEA\xED\xF3\xF4\xF5\xFC\xF1\xFE", "\xC0\xC1\xC2\xC9\xCA\xCD\xD3\xD4\xD5\xDC\xD1\xDE"},
        {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},           // the pairs of the 0x80 row
        {"\xDF\xB5\xF7\xD7\xAA\xBA", "\xDF\xB5\xF7\xD7\xAA\xBA"},  // no capital, or signs
        {"J.C.B. 24h", "J.C.B. 24H"},
        {"", ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(MaiusculasCp1252(c.texto), c.maiusculas) << c.texto;
}

// The result keeps its final separator. Slash and backslash both count, and a name without either
// gives empty.
TEST(Utilitarios, ExtraiDiretorioKeepsTheLastSeparator) {
    std::string saida;
    ExtraiDiretorio("/korvo/bin/relkorvo", saida);
    EXPECT_EQ(saida, "/korvo/bin/");
    ExtraiDiretorio("C:\\Korvo\\bin", saida);
    EXPECT_EQ(saida, "C:\\Korvo\\");
    ExtraiDiretorio("sem", saida);
    EXPECT_EQ(saida, "");
}

TEST(Utilitarios, PastaBaseIsTheParentOfTheWorkingDirectory) {
    // CwdGuard brings the working directory back, since chdir changes it for the whole process.
    zvtest::TempDir raiz;
    zvtest::CwdGuard volta;
    mkdir((raiz / "bin").c_str(), 0700);
    ASSERT_EQ(chdir((raiz / "bin").c_str()), 0);
    EXPECT_EQ(PastaBaseRelatorio(), raiz.path() + "/");
}

// The product root as the switch's module takes it: KORVO_DIR when set and not empty (a
// relative value from the working directory), else the parent of the working directory. From
// a clerk's home the root is the one KORVO_DIR names.
TEST(Utilitarios, PastaBaseIsKorvoDirWhenSetElseTheParentOfTheWorkingDirectory) {
    zvtest::TempDir raiz;
    zvtest::CwdGuard volta;
    mkdir((raiz / "casa").c_str(), 0700);
    mkdir((raiz / "casa/raiz").c_str(), 0700);
    ASSERT_EQ(chdir((raiz / "casa").c_str()), 0);
    // A relative KORVO_DIR resolves against casa, the working directory. A trailing slash is not
    // doubled. An empty or unset value falls back to the parent of casa.
    struct Caso {
        std::optional<std::string> korvo_dir;
        std::string base;
    } casos[] = {
        {raiz / "casa/raiz", raiz / "casa/raiz/"},
        {raiz / "casa/raiz/", raiz / "casa/raiz/"},
        {std::string("raiz"), raiz / "casa/raiz/"},
        {std::string("/"), "/"},
        {std::string(""), raiz.path() + "/"},
        {std::nullopt, raiz.path() + "/"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.korvo_dir.value_or("(unset)"));
        // Declared inside the loop, so each case's value applies only to its own iteration.
        const zvtest::ScopedEnv korvo_dir("KORVO_DIR", c.korvo_dir);
        EXPECT_EQ(PastaBaseRelatorio(), c.base);
    }
}

// The century rule is exercised: 1900 is divisible by 100 but not by 400, so it is not leap, while
// 2000 is.
TEST(Utilitarios, AnoBissexto) {
    struct Case {
        int32_t ano;
        bool bissexto;
    };
    for (const Case& c : {Case{2024, true}, Case{2026, false}, Case{1900, false},
                          Case{2000, true}}) {
        EXPECT_EQ(AnoBissexto(c.ano), c.bissexto) << c.ano;
    }
}

TEST(Utilitarios, DatasDoComboDeLogs) {
    // Dates arrive as YYYYMMDD and come out as DD/MM/YYYY, sorted by date. The old combo item is
    // gone, and the source list is left marked as sorted.
    ListaTextos lista;
    lista.itens = {"20261212", "20250101", "20261130"};
    ItensCombo combo;
    combo.itens = {"velho"};
    MontaComboDatasLog(combo, lista);
    EXPECT_EQ(combo.itens, (std::vector<std::string>{"01/01/2025", "30/11/2026", "12/12/2026"}));
    EXPECT_TRUE(lista.ordenada);

    std::string saida;
    // This is the reverse conversion, from DD/MM/YYYY back to YYYYMMDD.
    DataParaAAAAMMDD("05/03/2026", saida);
    EXPECT_EQ(saida, "20260305");
}

TEST(Utilitarios, AjustaAnoDataLogTakesThePreviousYearBeyondNinetyDays) {
    // Today 12/12/2026: today + 90 days is 12/03/2027.
    std::string saida;
    AjustaAnoDataLog("12/03/", 2027, saida, "12/12/2026");
    EXPECT_EQ(saida, "12/03/2027");  // exactly today + 90 days
    // One day past the 90-day limit, so the previous year is used.
    AjustaAnoDataLog("13/03/", 2027, saida, "12/12/2026");
    EXPECT_EQ(saida, "13/03/2026");
    AjustaAnoDataLog("12/12/", 2026, saida, "12/12/2026");
    EXPECT_EQ(saida, "12/12/2026");
}

TEST(Utilitarios, IncluiProdutosNoComboSkipsEmptyAndKnownItems) {
    // Items are read from column 1 starting at row 2, so Titulo and Linha 1 never enter. VISA is
    // dropped as a case-blind repeat of Visa, the empty cell is skipped, and Elo matches the
    // existing elo.
    GradeTextos grade(8, 3);
    grade.DefineCelula(1, 0, "Titulo");
    grade.DefineCelula(1, 1, "Linha 1");
    grade.DefineCelula(1, 2, "Visa");
    grade.DefineCelula(1, 3, "VISA");
    grade.DefineCelula(1, 4, "");
    grade.DefineCelula(1, 5, "Elo");
    // The product column's accented name is the item's, upper-cased in the code page.
    grade.DefineCelula(1, 6, "ITA\xDA");
    // Row 6 matches the existing item only after code-page upper-casing, while this row is new and
    // is added as written.
    grade.DefineCelula(1, 7, "CONV\xCANIO");
    ItensCombo combo;
    combo.itens = {"elo", "Ita\xFA"};
    IncluiProdutosNoCombo(grade, 1, combo);
    EXPECT_EQ(combo.itens, (std::vector<std::string>{"elo", "Ita\xFA", "Visa", "CONV\xCANIO"}));
}

TEST(Utilitarios, LimpaTabBandeiras) {
    // Clearing resets the count and empties each name, but the array keeps its MAX_BANDEIRAS
    // entries.
    TabBandeiras tabela;
    tabela.nomes[5] = "Visa";
    tabela.quantidade = 6;
    LimpaTabBandeiras(tabela);
    EXPECT_EQ(tabela.quantidade, 0);
    EXPECT_EQ(tabela.nomes.size(), size_t(MAX_BANDEIRAS));
    EXPECT_EQ(tabela.nomes[5], "");
}

// A comunic.cnf: the header word 312 and records of a 16-bit type and a 128-byte payload.
std::string Comunic(const std::vector<std::pair<uint16_t, std::string>>& registros) {
    // The header word 312 is written low byte first.
    std::string bytes("\x38\x01", 2);
    for (const auto& [tipo, carga] : registros) {
        // The type is written low byte first as well. The payload is cut or NUL-padded to exactly
        // 128 bytes.
        bytes += static_cast<char>(tipo & 0xFF);
        bytes += static_cast<char>(tipo >> 8);
        std::string payload = carga;
        payload.resize(128, '\0');
        bytes += payload;
    }
    return bytes;
}

// Type 5 marks the store record, and the last one wins. The code is cut to five characters. A file
// with no type 5 still succeeds, with an empty code. The 0x0500 row shows the type is read low
// byte first.
TEST(LeCodigoLoja, ReadsTheLastStoreRecord) {
    struct Case {
        const char* nome;
        std::string conteudo;
        const char* codigo;
    };
    const Case cases[] = {
        {"no store record", Comunic({{0, "1234"}, {1, "x"}}), ""},
        {"one store record", Comunic({{1, "rede"}, {5, "0042"}}), "0042"},
        {"the later of two", Comunic({{5, "0001"}, {2, "if"}, {5, "0002"}}), "0002"},
        {"at most 5 characters", Comunic({{5, "123456789"}}), "12345"},
        {"a type 5 in the high byte is not 5", Comunic({{0x0500, "9999"}}), ""},
    };
    for (const Case& c : cases) {
        // Each row gets its own host and directory, so no file carries over, and the stale velho
        // proves the code is always overwritten.
        reporttest::HostAtivo ativo;
        zvtest::TempDir raiz;
        ativo.Base(raiz.path() + "/");
        mkdir((raiz / "config").c_str(), 0700);
        zvtest::put_file(raiz / "config/comunic.cnf", c.conteudo);
        Relatorio().codigo_loja = "velho";
        EXPECT_TRUE(LeCodigoLoja()) << c.nome;
        EXPECT_EQ(Relatorio().codigo_loja, c.codigo) << c.nome;
    }
}

// Without the file the call fails. Once it exists, the directory and file names are matched
// regardless of case.
TEST(LeCodigoLoja, FindsTheFileCaseBlindAndFailsWithoutIt) {
    reporttest::HostAtivo ativo;
    zvtest::TempDir raiz;
    ativo.Base(raiz.path() + "/");
    EXPECT_FALSE(LeCodigoLoja());
    mkdir((raiz / "CONFIG").c_str(), 0700);
    zvtest::put_file(raiz / "CONFIG/Comunic.CNF", Comunic({{5, "77"}}));
    EXPECT_TRUE(LeCodigoLoja());
    EXPECT_EQ(Relatorio().codigo_loja, "77");
}

// The argument holds quotes, a dollar sign and a semicolon. The script writes $1 to the file, so
// equal bytes show each vector item reaches the program as a single unaltered argument.
TEST(ExecutaPrograma, PassesArgumentsUnchangedAndWaits) {
    zvtest::TempDir pasta;
    const std::string saida = pasta / "args.txt";
    const std::string argumento = "um \"dois\" $tres; 'quatro'";
    ASSERT_TRUE(ExecutaPrograma({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", argumento,
                                 saida}));
    // The wait is over when the call returns: the file is complete.
    EXPECT_EQ(zvtest::file_bytes(saida), argumento);
}

// Failure means the program never started: a bad path, a bare name that resolves nowhere, or an
// empty vector.
TEST(ExecutaPrograma, FailsWhenTheProgramCannotStart) {
    EXPECT_FALSE(ExecutaPrograma({"/nonexistent/programa"}));
    EXPECT_FALSE(ExecutaPrograma({"programa-que-nao-existe-em-lugar-algum"}));
    EXPECT_FALSE(ExecutaPrograma({}));
    // An exit status that is not 0 is still a program that ran.
    EXPECT_TRUE(ExecutaPrograma({"/bin/sh", "-c", "exit 127"}));
}

}  // namespace

// Only spaces are trimmed, and only up to the first NUL, so text starting with NUL trims to empty.
// The string and view variants must agree on every case.
TEST(AparaBrancos, RemovesBlanksAtBothEndsOfTheTextBeforeItsFirstNul) {
    struct Caso {
        std::string texto;
        std::string aparado;
    };
    const Caso casos[] = {
        {"  maestrocp ", "maestrocp"},
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        {std::string("CardZV \0 lixo", 13), "CardZV"},
        {std::string("\0CardZV", 7), ""},
        {"\tFTC ", "\tFTC"},  // blanks only, not other white space
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(AparaBrancos(caso.texto), caso.aparado);
        EXPECT_EQ(AparaBrancosVista(caso.texto), caso.aparado);
    }
}
