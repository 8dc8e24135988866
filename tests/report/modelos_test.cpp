#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report/modelos.h"

namespace {

using Tabela = std::vector<std::vector<std::string>>;

// Every cell of the grid, row by row.
Tabela Conteudo(const GradeTextos& grade) {
    Tabela tabela(grade.Linhas(), std::vector<std::string>(grade.Colunas()));
    for (size_t l = 0; l < grade.Linhas(); ++l)
        for (size_t c = 0; c < grade.Colunas(); ++c) tabela[l][c] = grade.Celula(c, l);
    return tabela;
}

// A text of n characters that tells its row, column and round apart.
std::string Texto(size_t linha, size_t coluna, size_t rodada, size_t n) {
    std::string texto = std::to_string(linha) + "/" + std::to_string(coluna) + "/" +
                        std::to_string(rodada) + ":";
    texto.resize(n, static_cast<char>('a' + (linha + coluna + rodada) % 26));
    return texto;
}

// Rows set again and again (several MiB written over a few rows in use, so the room of the
// replaced rows is taken back more than once), cells of every length class (empty, short, 128
// and more, larger than the first block), rows exchanged: the grid always reads back what was
// last set.
TEST(GradeTextos, RowsSetAgainReadBackWhatWasLastSet) {
    constexpr size_t kLinhas = 40;
    constexpr size_t kColunas = 5;
    static constexpr size_t kTamanhos[] = {0, 1, 15, 127, 128, 300, 5000};
    GradeTextos grade(kLinhas, kColunas);
    Tabela esperado(kLinhas, std::vector<std::string>(kColunas));
    for (size_t rodada = 0; rodada < 400; ++rodada) {
        for (size_t l = rodada % 3; l < kLinhas; l += 3) {
            std::vector<std::string> celulas(kColunas);
            for (size_t c = 0; c < kColunas; ++c) {
                const size_t n = kTamanhos[(l + c + rodada) % std::size(kTamanhos)];
                celulas[c] = n == 0 ? std::string() : Texto(l, c, rodada, std::max<size_t>(n, 12));
            }
            grade.DefineLinha(l, celulas);
            esperado[l] = celulas;
        }
        grade.TrocaLinhas(rodada % kLinhas, (rodada * 7) % kLinhas);
        std::swap(esperado[rodada % kLinhas], esperado[(rodada * 7) % kLinhas]);
        if (rodada % 50 == 0) {
            grade.DefineCelula(2, rodada % kLinhas, "celula");
            esperado[rodada % kLinhas][2] = "celula";
        }
        ASSERT_EQ(Conteudo(grade), esperado) << "round " << rodada;
    }
}

// A row may be written from views into the grid itself, its own cells among them.
TEST(GradeTextos, RowWrittenFromViewsIntoItself) {
    GradeTextos grade(2, 4);
    grade.DefineLinha(0, std::vector<std::string>{"a", "bb", std::string(200, 'c'), ""});
    grade.DefineLinha(1, std::vector<std::string>{"x"});
    std::vector<std::string_view> celulas;
    grade.CelulasLinha(0, celulas);
    ASSERT_EQ(celulas.size(), 3u);  // up to the last cell stored
    std::vector<std::string_view> deslocadas = {"", celulas[0], celulas[1], celulas[2]};
    grade.DefineLinha(0, deslocadas);
    EXPECT_EQ(Conteudo(grade),
              (Tabela{{"", "a", "bb", std::string(200, 'c')}, {"x", "", "", ""}}));
    grade.CelulasLinha(5, celulas);
    EXPECT_TRUE(celulas.empty());
}

// Fewer columns drop the cells past them; a copy keeps its cells when the original changes;
// an emptied grid takes new rows.
TEST(GradeTextos, ColumnsCopiesAndEmptying) {
    GradeTextos grade(3, 3);
    for (size_t l = 0; l < 3; ++l)
        grade.DefineLinha(l, std::vector<std::string>{Texto(l, 0, 0, 20), "m", Texto(l, 2, 0, 130)});
    const GradeTextos copia = grade;
    grade.Redimensiona(2, 2);
    EXPECT_EQ(Conteudo(grade), (Tabela{{Texto(0, 0, 0, 20), "m"}, {Texto(1, 0, 0, 20), "m"}}));
    grade.Redimensiona(2, 3);
    EXPECT_EQ(grade.Celula(2, 0), "");
    EXPECT_EQ(copia.Linhas(), 3u);
    EXPECT_EQ(copia.Celula(2, 2), Texto(2, 2, 0, 130));

    GradeTextos atribuida;
    atribuida = copia;
    EXPECT_EQ(Conteudo(atribuida), Conteudo(copia));

    grade.Redimensiona(0, 3);
    grade.DefineCelula(1, 4, "novo");
    EXPECT_EQ(grade.Linhas(), 5u);
    EXPECT_EQ(grade.Celula(1, 4), "novo");
    EXPECT_EQ(grade.Celula(0, 0), "");
}

}  // namespace
