// The grid and combo routines: the date combo, item search, free row, emptying, row keys and
// sorting, the company combo and the PDV table.
#include "report/grade_combo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "registro_builder.h"

namespace {

// Builds a grid with one row per inner vector and as many columns as the first row has; an empty
// list gives 0×0. DefineCelula takes the column first, then the row.
GradeTextos GradeDeLinhas(const std::vector<std::vector<std::string>>& linhas) {
    GradeTextos grade(linhas.size(), linhas.empty() ? 0 : linhas[0].size());
    for (size_t l = 0; l < linhas.size(); ++l)
        for (size_t c = 0; c < linhas[l].size(); ++c) grade.DefineCelula(c, l, linhas[l][c]);
    return grade;
}

// Reads one column top to bottom so a test can compare it as a vector.
std::vector<std::string> Coluna(const GradeTextos& grade, size_t coluna) {
    std::vector<std::string> textos;
    for (size_t l = 0; l < grade.Linhas(); ++l) textos.push_back(grade.Celula(coluna, l));
    return textos;
}

// Items begin with yyyymmdd, and any text after that is ignored. The combo gets each date once, as
// dd/mm/yyyy, newest first: 20190301 becomes 01/03/2019. The source list is expected to end up
// sorted and flagged as sorted.
TEST(ComboDatasTest, UniqueDatesNewestFirst) {
    struct Caso {
        const char* nome;
        std::vector<std::string> itens;
        std::vector<std::string> combo;
    } casos[] = {
        {"repeated March", {"20190301", "20190215", "20190301"}, {"01/03/2019", "15/02/2019"}},
        {"file names after the date",
         {"20190301log_0301.265", "20190215log_0215.265", "20190301log_0301.207"},
         {"01/03/2019", "15/02/2019"}},
        {"across years", {"20181231", "20190101", "20180301", "20190215"},
         {"15/02/2019", "01/01/2019", "31/12/2018", "01/03/2018"}},
        {"none", {}, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ListaTextos lista;
        lista.itens = caso.itens;
        ItensCombo combo;
        MontaComboDatasUnicas(combo, lista);
        EXPECT_EQ(combo.itens, caso.combo);
        EXPECT_TRUE(lista.ordenada);
        EXPECT_TRUE(std::is_sorted(lista.itens.begin(), lista.itens.end()));
    }
}

// Any combo item that does not parse as a date makes the sort throw std::invalid_argument.
TEST(ComboDatasTest, ItemThatIsNoDateRaises) {
    ItensCombo combo;
    combo.itens = {"01/03/2019", "ontem"};
    EXPECT_THROW(OrdenaComboDatas(combo), std::invalid_argument);
}

// Blanks are trimmed on both sides, and matching is exact and case-sensitive. A blank or empty
// text finds nothing, even though the combo holds an empty item.
TEST(ComboDatasTest, ItemSearchTrimsBlanks) {
    ItensCombo combo;
    combo.itens = {"", " ABC ", "x"};
    struct Caso {
        const char* texto;
        bool existe;
    } casos[] = {{"   ", false}, {"", false},   {"ABC", true},
                 {" x ", true},  {"abc", false}, {"AB", false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(ExisteItemCombo(combo, caso.texto), caso.existe);
    }
}

// Only column 0 decides whether a row is free. A full grid returns its row count, and a grid with
// no rows returns 0.
TEST(GradeTest, FirstFreeRow) {
    struct Caso {
        const char* nome;
        std::vector<std::vector<std::string>> linhas;
        int32_t livre;
    } casos[] = {
        {"all filled", {{"a", ""}, {"b", ""}, {"c", ""}}, 3},
        {"gap", {{"a", "1"}, {"b", "2"}, {"", "3"}, {"d", "4"}}, 2},
        {"first", {{"", "x"}}, 0},
        {"no rows", {}, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(PrimeiraLinhaLivre(GradeDeLinhas(caso.linhas)), caso.livre);
    }
}

// LimpaGrade is expected to leave 2 rows of a 3-row grid, keeping the columns and emptying every
// cell. LimpaGradeAlinhada leaves 1 row and keeps the column alignment.
TEST(GradeTest, EmptyingKeepsColumnsAndSetsTheRowCount) {
    GradeTextos grade = GradeDeLinhas({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    LimpaGrade(grade);
    EXPECT_EQ(grade.Linhas(), 2u);
    EXPECT_EQ(grade.Colunas(), 3u);
    EXPECT_EQ(Coluna(grade, 0), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Coluna(grade, 2), (std::vector<std::string>{"", ""}));

    GradeAlinhada alinhada(4, 2);
    alinhada.DefineCelula(1, 0, "x");
    alinhada.DefineAlinhamento(1, AlinhamentoColuna::Direita);
    LimpaGradeAlinhada(alinhada);
    EXPECT_EQ(alinhada.Linhas(), 1u);
    EXPECT_EQ(alinhada.Colunas(), 2u);
    EXPECT_EQ(alinhada.Celula(1, 0), "");
    EXPECT_EQ(alinhada.Alinhamento(1), AlinhamentoColuna::Direita);
}

// Cells are joined trimmed and in the order the columns are listed. Column numbers outside the
// grid (5, -1) are skipped. The key stops at 255 characters: 200 'a' plus 55 'b'.
TEST(GradeTest, RowKeyJoinsTrimmedCellsOfTheListedColumns) {
    const GradeTextos grade = GradeDeLinhas({{" 01 ", "B", " c"}, {"x", "y", "z"}});
    EXPECT_EQ(ChaveLinhaGrade(grade, {2, 0}, 0), "c01");
    EXPECT_EQ(ChaveLinhaGrade(grade, {0, 5, 1, -1}, 1), "xy");
    EXPECT_EQ(ChaveLinhaGrade(grade, {}, 1), "");

    GradeTextos longa(1, 2);
    longa.DefineCelula(0, 0, std::string(200, 'a'));
    longa.DefineCelula(1, 0, std::string(200, 'b'));
    EXPECT_EQ(ChaveLinhaGrade(longa, {0, 1}, 0), std::string(200, 'a') + std::string(55, 'b'));
}

// OrdenaGrade takes the last row before the first. It sorts rows first..last inclusive by the keys
// of the listed columns, and a last row past the grid is clamped. Keys compare by bytes with the
// shorter one first, so "B" comes before "a", which comes before "ab". Blanks are trimmed, so "a
// " sorts before "  b".
TEST(GradeTest, SortOrdersRowsByTheirKeys) {
    struct Caso {
        const char* nome;
        std::vector<std::string> chaves;  // column 0
        int32_t primeira, ultima;
        std::vector<std::string> ordenadas;
    } casos[] = {
        {"whole grid", {"c", "a", "d", "b"}, 0, 3, {"a", "b", "c", "d"}},
        {"shorter first", {"ab", "a", "abc", "B"}, 0, 3, {"B", "a", "ab", "abc"}},
        {"part", {"z", "c", "b", "a", "y"}, 1, 3, {"z", "a", "b", "c", "y"}},
        {"last beyond the grid", {"b", "a"}, 0, 9, {"a", "b"}},
        {"one row", {"b", "a"}, 1, 1, {"b", "a"}},
        {"blanks trimmed", {"  b", "a  ", " c "}, 0, 2, {"a  ", "  b", " c "}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        GradeTextos grade(caso.chaves.size(), 2);
        for (size_t l = 0; l < caso.chaves.size(); ++l) {
            grade.DefineCelula(0, l, caso.chaves[l]);
            grade.DefineCelula(1, l, "linha de " + caso.chaves[l]);
        }
        OrdenaGrade(grade, {0}, caso.ultima, caso.primeira);
        EXPECT_EQ(Coluna(grade, 0), caso.ordenadas);
        // Column 1 repeats column 0's key, so this checks that whole rows move together.
        for (size_t l = 0; l < grade.Linhas(); ++l)  // rows move whole
            EXPECT_EQ(grade.Celula(1, l), "linha de " + grade.Celula(0, l));
    }
}

// Every row has the same key, once its blanks are trimmed. Column 2 holds each row's number, and
// after the sort the sorted numbers must equal the originals, so no row is lost or repeated. Sizes
// from 1 to 16 are tried.
TEST(GradeTest, SortOfEqualKeysLosesAndDuplicatesNoRow) {
    for (size_t linhas : {1u, 2u, 3u, 7u, 16u}) {
        SCOPED_TRACE(linhas);
        GradeTextos grade(linhas, 3);
        std::vector<std::string> ids;
        for (size_t l = 0; l < linhas; ++l) {
            grade.DefineCelula(0, l, "K");
            grade.DefineCelula(1, l, " K");
            ids.push_back(std::to_string(l));
            grade.DefineCelula(2, l, ids.back());
        }
        OrdenaGrade(grade, {0, 1}, static_cast<int32_t>(linhas) - 1, 0);
        std::vector<std::string> depois = Coluna(grade, 2);
        std::sort(depois.begin(), depois.end());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(depois, ids);
    }
}

// Unlike ExisteItemCombo, the company search trims nothing. "00000002" misses "00000002 ", and "
// 00000001" misses "00000001".
TEST(ComboEmpresasTest, ExactItemOfTheWindowsCompanyCombo) {
    EXPECT_FALSE(ExisteEmpresaNoCombo(ItensCombo{}, "00000001"));  // an empty combo
    ItensCombo empresas;
    empresas.itens = {"00000001", "00000002 "};
    struct Caso {
        const char* texto;
        bool existe;
    } casos[] = {{"00000001", true}, {"00000002 ", true}, {"00000002", false},
                 {" 00000001", false}, {"", false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(ExisteEmpresaNoCombo(empresas, caso.texto), caso.existe);
    }
}

// The table has 2710 entries. The first, a middle and the last entry are filled, and ZeraTabPdv
// must leave every character of every entry as '\0'.
TEST(TabPdvTest, ZeroingClearsEveryCharacterOfEveryEntry) {
    auto& tabela = TabPdv();
    ASSERT_EQ(tabela.size(), 2710u);
    tabela[0].fill('1');
    tabela[1354].fill('x');
    tabela[2709].fill('9');
    ZeraTabPdv();
    EXPECT_TRUE(std::all_of(tabela.begin(), tabela.end(), [](const EntradaPdv& e) {
        return std::all_of(e.begin(), e.end(), [](char c) { return c == '\0'; });
    }));
}

}  // namespace
