// The instalment table filled by the movement summary, the instalment report's band sequence,
// and the loyalty-product summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "listagem_fixture.h"
#include "relkorvo/classificacao.h"
#include "relkorvo/listagem.h"
#include "relkorvo/parcelas.h"
#include "relkorvo/pesquisa.h"
#include "report/empresas.h"
#include "report/grade_combo.h"
#include "report/totais.h"
#include "report/resumo.h"
#include "visao_formulario_fake.h"

namespace {

using zvtest::Compra;
using zvtest::RegistroBuilder;
using Linha = std::vector<std::string>;
using B = BandaParcelas;
using T = TipoBandaParcelas;

// A completed instalment purchase of 3 instalments (summary column index 4 on network 7).
RegistroBuilder Parcelada(int indice, const std::string& centavos,
                          const std::string& empresa = "00000001") {
    // REG_PARCELAS "003" shows in the table as "03 vezes".
    RegistroBuilder r = Compra(indice);
    r.Valor(centavos).Empresa(empresa).Texto(REG_PARCELAS, "003");
    return r;
}

// Grupo, Detalhe and Total set only the fields Descreve prints for their band kind.
B Grupo(const std::string& empresa, const std::string& produto) {
    B b;
    b.tipo = T::Cabecalho;
    b.qr_empresa = empresa;
    b.qr_rede = produto;
    return b;
}
B Detalhe(const std::string& tipo, const std::string& vezes, const std::string& qtde,
          const std::string& valor) {
    B b;
    b.tipo = T::Detalhe;
    b.qr_TipoTrn = tipo;
    b.qr_num_parc = vezes;
    b.qr_QtdeParcelas = qtde;
    b.qr_Vlr_parc = valor;
    return b;
}
B Total(const std::string& qtde, const std::string& valor) {
    B b;
    b.tipo = T::Total;
    b.qr_total_qtde_parc = qtde;
    b.qr_total_valor_parc = valor;
    return b;
}

// Flattens the bands to H/D/T tokens so a mismatch prints the whole sequence; fields outside each
// kind are not compared.
std::string Descreve(const std::vector<B>& bandas) {
    std::string texto;
    for (const B& b : bandas) {
        switch (b.tipo) {
            case T::Cabecalho: texto += "H[" + b.qr_empresa + "|" + b.qr_rede + "] "; break;
            case T::Detalhe:
                texto += "D[" + b.qr_TipoTrn + "|" + b.qr_num_parc + "|" + b.qr_QtdeParcelas +
                         "|" + b.qr_Vlr_parc + "] ";
                break;
            case T::Total:
                texto += "T[" + b.qr_total_qtde_parc + "|" + b.qr_total_valor_parc + "] ";
                break;
        }
    }
    return texto;
}

// A sorted instalment table: the empty row first, then the rows given.
GradeTextos Tabela(const std::vector<Linha>& linhas) {
    // Six columns: company, product, type code, instalments, count, value; row 0 stays empty.
    GradeTextos tabela(linhas.size() + 1, 6);
    for (size_t l = 0; l < linhas.size(); ++l)
        for (size_t c = 0; c < linhas[l].size(); ++c) tabela.DefineCelula(c, l + 1, linhas[l][c]);
    return tabela;
}

// A header opens each company and product group, one detail per row follows, and a total closes
// it; group A sums 1 + 2 = 3 and 10,00 + 30,00 = 40,00, codes "04" and "4" both print Parc.Est and
// "05" prints Parc.Adm, and a count of "x" is printed but not summed.
TEST(BandasParcelas, FollowTheReportFlagsGroupByGroup) {
    struct Caso {
        const char* nome;
        std::vector<Linha> linhas;
        std::vector<B> bandas;
    };
    const std::vector<Caso> casos = {
        {"groups A (two rows) and B (one row)",
         {{"A", "VISA", "04", "02 vezes", "1", "10,00"},
          {"A", "VISA", "05", "03 vezes", "2", "30,00"},
          {"B", "ELO", "04", "10 vezes", "1", "1.000,00"}},
         {Grupo("A", "VISA"), Detalhe("Parc.Est", "02 vezes", "1", "10,00"),
          Detalhe("Parc.Adm", "03 vezes", "2", "30,00"), Total("3", "40,00"),
          Grupo("B", "ELO"), Detalhe("Parc.Est", "10 vezes", "1", "1.000,00"),
          Total("1", "1.000,00")}},
        {"two companies with one product each",
         {{"00000001", "VISA", "04", "03 vezes", "3", "1.030,00"},
          {"00000002", "VISA", "4", "02 vezes", "1", "5,00"}},
         {Grupo("00000001", "VISA"), Detalhe("Parc.Est", "03 vezes", "3", "1.030,00"),
          Total("3", "1.030,00"), Grupo("00000002", "VISA"),
          Detalhe("Parc.Est", "02 vezes", "1", "5,00"), Total("1", "5,00")}},
        {"a count that is no number is left out of the total",
         {{"A", "VISA", "04", "02 vezes", "x", "10,00"},
          {"A", "VISA", "04", "03 vezes", "2", "30,00"}},
         {Grupo("A", "VISA"), Detalhe("Parc.Est", "02 vezes", "x", "10,00"),
          Detalhe("Parc.Est", "03 vezes", "2", "30,00"), Total("2", "30,00")}},
        // The engine still prints its first header with empty captions: the listing shows no
        // preview of such a table.
        {"an empty table", {}, {Grupo("", "")}},
    };
    for (const Caso& c : casos) {
        const std::vector<B> bandas = SequenciaBandasParcelas(Tabela(c.linhas));
        EXPECT_EQ(Descreve(bandas), Descreve(c.bandas)) << c.nome;
    }
}

// Row 1 is the first data row past the empty row 0, so a second Bandas call starts from the same
// point and gives equal bands.
TEST(BandasParcelas, TheReportRunsAgainFromItsStart) {
    const GradeTextos tabela = Tabela({{"A", "VISA", "04", "02 vezes", "1", "10,00"}});
    TFrmResumo_Parcelas relatorio(tabela);
    const std::vector<B> primeira = relatorio.Bandas("12/12/2026");
    EXPECT_EQ(relatorio.linha, 1);  // the end of the data puts the cursor back
    EXPECT_EQ(relatorio.linha_data_movimento, "Data do Movimento : 12/12/2026");
    EXPECT_EQ(Descreve(relatorio.Bandas("12/12/2026")), Descreve(primeira));
}

// The instalment report's view is the fake `previa`, so a preview can be counted; TearDown frees
// the summary tables before the root's own teardown.
class Parcelas : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
    }
    void TearDown() override {
        LiberaTabResumo();
        LimpaTabNsuValor();
        RaizListagem::TearDown();
    }
    Tf_relat& Janela() {
        Tf_relat& j = Pronta();
        j.FrmResumo_Parcelas.DefineVisao(&previa);
        return j;
    }
    // The six cells of one table row, in column order.
    Linha LinhaTabela(Tf_relat& j, size_t l) {
        Linha linha;
        for (size_t c = 0; c < 6; ++c) linha.push_back(j.grade_parcelas.Celula(c, l));
        return linha;
    }
    zvtest::VisaoFormularioFake previa;
};

// Purchases with the same company, product and three instalments merge into one row: count 3 and
// 10,00 + 20,00 + 1.000,00 = 1.030,00; the menu selects kind 9 and the listing shows the preview
// once.
TEST_F(Parcelas, ThreePurchasesMakeOneRowAndOneGroup) {
    Diario({Parcelada(1, "0000000001000"), Parcelada(2, "0000000002000"),
            Parcelada(3, "0000000100000")});
    Tf_relat& j = Janela();
    j.ItemMenuClick(ComandoRelat::ResumodeTransaesParceladas1);
    EXPECT_TRUE(j.Item("ResumodeTransaesParceladas1").marcado);
    EXPECT_FALSE(j.Item("ResumodeVendas1").marcado);
    EXPECT_EQ(j.TipoRelatorio, 9);
    EXPECT_EQ(j.gb_parametros,
              j.prefixo_parametros + " - Resumo de Transa\xE7\xF5" "es Parceladas");
    Lista(j);

    ASSERT_EQ(j.grade_parcelas.Linhas(), 2u);
    // The product text comes from Compra's record, so only its presence is checked and it is
    // reused in the expected rows.
    const std::string produto = j.grade_parcelas.Celula(1, 1);
    EXPECT_FALSE(produto.empty());
    EXPECT_EQ(LinhaTabela(j, 0), Linha(6, ""));
    EXPECT_EQ(LinhaTabela(j, 1),
              (Linha{"00000001", produto, "04", "03 vezes", "3", "1.030,00"}));
    EXPECT_EQ(previa.mostrado, 1);
    EXPECT_EQ(Descreve(j.FrmResumo_Parcelas.Bandas_impressas()),
              Descreve({Grupo("00000001", produto),
                        Detalhe("Parc.Est", "03 vezes", "3", "1.030,00"), Total("3", "1.030,00")}));
    EXPECT_EQ(j.FrmResumo_Parcelas.linha_data_movimento, "Data do Movimento : 12/12/2026");
    // Listing unmarks the menu item again.
    EXPECT_FALSE(j.Item("ResumodeTransaesParceladas1").marcado);
    // The movement summary itself is not written.
    EXPECT_TRUE(j.ListBox_RESUMO.itens.empty());
}

// "001" is a single payment, so the table keeps only its empty row and no preview is shown.
TEST_F(Parcelas, NoInstalmentPurchaseShowsNoPreview) {
    RegistroBuilder a_vista = Compra(1);
    a_vista.Texto(REG_PARCELAS, "001");
    Diario({a_vista});
    Tf_relat& j = Janela();
    j.ItemMenuClick(ComandoRelat::ResumodeTransaesParceladas1);
    Lista(j);
    EXPECT_TRUE(j.grade_parcelas.Celula(0, 1).empty());
    EXPECT_EQ(previa.mostrado, 0);
    EXPECT_FALSE(j.Item("ResumodeTransaesParceladas1").marcado);
}

// Only summary columns 4, 5, 20 and 21 in sections 1 and 2 add a row; 20 and 21 are stored under
// type "05", and any other pair leaves the single empty row.
TEST_F(Parcelas, OnlyInstalmentColumnsOfTheCreditAndDebitSectionsAreAdded) {
    struct Caso {
        int32_t coluna;
        int32_t secao;
        const char* tipo;  // nullptr: not added
    };
    const Caso casos[] = {
        {4, 1, "04"}, {5, 1, "05"}, {4, 2, "04"}, {5, 2, "05"}, {20, 1, "05"}, {21, 2, "05"},
        {4, 3, nullptr}, {4, 4, nullptr}, {5, 5, nullptr}, {3, 1, nullptr}, {14, 2, nullptr},
    };
    Tf_relat& j = Janela();
    for (const Caso& c : casos) {
        // A fresh one-row table per case, so the cases do not add up.
        j.grade_parcelas = GradeTextos(1, 6);
        const std::string bytes = Parcelada(1, "0000000001000").Texto();
        // Copies the built record into the report's current record, which the include call reads.
        std::memcpy(Relatorio().registro.data(), bytes.data(), bytes.size());
        j.IncluiDadosNaTabParceladas(c.coluna, c.secao);
        if (c.tipo == nullptr) {
            EXPECT_EQ(j.grade_parcelas.Linhas(), 1u) << c.coluna << "/" << c.secao;
            EXPECT_TRUE(j.grade_parcelas.Celula(0, 0).empty()) << c.coluna << "/" << c.secao;
        } else {
            ASSERT_EQ(j.grade_parcelas.Linhas(), 2u) << c.coluna << "/" << c.secao;
            EXPECT_EQ(j.grade_parcelas.Celula(2, 0), c.tipo) << c.coluna << "/" << c.secao;
            EXPECT_EQ(j.grade_parcelas.Celula(3, 0), "03 vezes");
            // 1000 cents shows as "10,00".
            EXPECT_EQ(j.grade_parcelas.Celula(5, 0), "10,00");
        }
    }
}

// Columns 5, 20 and 21 share type "05", so the three records merge into one row: count 3 and 10,00
// + 20,00 + 30,00 = 60,00.
TEST_F(Parcelas, KindsTwentyAndTwentyOneJoinKindFiveAndPrintAsAdministrator) {
    Tf_relat& j = Janela();
    j.grade_parcelas = GradeTextos(1, 6);
    for (const auto& [coluna, centavos] :
         std::vector<std::pair<int32_t, std::string>>{{5, "0000000001000"},
                                                      {20, "0000000002000"},
                                                      {21, "0000000003000"}}) {
        const std::string bytes = Parcelada(1, centavos).Texto();
        std::memcpy(Relatorio().registro.data(), bytes.data(), bytes.size());
        j.IncluiDadosNaTabParceladas(coluna, 1);
    }
    ASSERT_EQ(j.grade_parcelas.Linhas(), 2u);
    EXPECT_EQ(j.grade_parcelas.Celula(4, 0), "3");
    EXPECT_EQ(j.grade_parcelas.Celula(5, 0), "60,00");
    // Banding takes a sorted table, as Tabela's comment states for its tables.
    OrdenaGrade(j.grade_parcelas, {0, 1, 2, 3}, 1, 0);
    const std::vector<B> bandas = SequenciaBandasParcelas(j.grade_parcelas);
    ASSERT_EQ(bandas.size(), 3u);
    EXPECT_EQ(bandas[1].qr_TipoTrn, "Parc.Adm");
}

// An empty field and "0x3", padded with NULs to the field's three bytes, are not numbers, so the
// table keeps only its empty row.
TEST_F(Parcelas, AnInstalmentFieldThatIsNoNumberIsLeftOut) {
    Tf_relat& j = Janela();
    j.grade_parcelas = GradeTextos(1, 6);
    for (const char* campo : {"", "0x3"}) {
        RegistroBuilder r = Parcelada(1, "0000000001000");
        r.Texto(REG_PARCELAS, std::string(campo) + std::string(3 - std::strlen(campo), '\0'));
        const std::string bytes = r.Texto();
        std::memcpy(Relatorio().registro.data(), bytes.data(), bytes.size());
        j.IncluiDadosNaTabParceladas(4, 1);
        EXPECT_EQ(j.grade_parcelas.Linhas(), 1u) << campo;
    }
}

// ---- The loyalty-product summary --------------------------------------------------------------

class ResumoProdutos : public zvtest::RaizListagem {};

// Two rows of A and one of B give counts 2 and 1; the row with no product adds none, and the
// grid's NSUs end in ascending order.
TEST_F(ResumoProdutos, CountsEachProductAndLeavesTheListingInSwitchNsuOrder) {
    Tf_relat& j = Pronta();
    j.monta_titulos_grade();
    EXPECT_TRUE(j.existe_coluna_produto_marvelta());
    GradeAlinhada& grade = j.StringGrid_relatorio;
    const int32_t produto = ColunaGradeRelat(grade, COL_PRODUTO);
    const int32_t nsu = ColunaGradeRelat(grade, COL_NSUKORVO);
    ASSERT_GE(produto, 0);
    ASSERT_GE(nsu, 0);
    // NSUs out of order and an empty product, to check both the re-sort and that an empty product
    // is not counted.
    const std::vector<std::pair<std::string, std::string>> linhas = {
        {"0000003", "A"}, {"0000001", "B"}, {"0000002", "A"}, {"0000004", ""}};
    grade.Redimensiona(2 + linhas.size(), grade.Colunas());
    for (size_t i = 0; i < linhas.size(); ++i) {
        grade.DefineCelula(static_cast<size_t>(nsu), 2 + i, linhas[i].first);
        grade.DefineCelula(static_cast<size_t>(produto), 2 + i, linhas[i].second);
    }
    zvtest::VisaoFormularioFake visao;
    j.frmResumoProdMarvelta.DefineVisao(&visao);
    j.ResumodeProdutosMarvelta1Click();
    EXPECT_EQ(visao.mostrado, 1);

    const GradeAlinhada& resumo = j.frmResumoProdMarvelta.Grade_Resumo_Produto_Marvelta;
    EXPECT_EQ(resumo.Celula(0, 0), "Qtde Produto");
    EXPECT_EQ(resumo.Celula(1, 0), "Produto");
    EXPECT_EQ(resumo.Largura(0), 195);
    EXPECT_EQ(resumo.Largura(1), 250);
    EXPECT_EQ(resumo.Celula(0, 1), "2");
    EXPECT_EQ(resumo.Celula(1, 1), "A");
    EXPECT_EQ(resumo.Celula(0, 2), "1");
    EXPECT_EQ(resumo.Celula(1, 2), "B");
    EXPECT_TRUE(resumo.Celula(0, 3).empty());
    // "000000" plus i + 1 gives the seven-digit NSUs 0000001 to 0000004.
    for (size_t i = 0; i < linhas.size(); ++i)
        EXPECT_EQ(grade.Celula(static_cast<size_t>(nsu), 2 + i), "000000" + std::to_string(i + 1));

    // A second opening rebuilds the summary from scratch.
    j.ResumodeProdutosMarvelta1Click();
    EXPECT_EQ(resumo.Celula(0, 1), "2");
    EXPECT_EQ(resumo.Celula(1, 2), "B");
    // No third row appears, so the second opening did not add to the first run's counts.
    EXPECT_TRUE(resumo.Celula(1, 3).empty());
}

// One column must read "Produto" in row 0 and "Marvelta" in row 1, spaces around them allowed; the
// two captions in different columns are not enough.
TEST_F(ResumoProdutos, NoLoyaltyColumnWithoutItsTwoTitleLines) {
    Tf_relat& j = Pronta();
    j.StringGrid_relatorio = GradeAlinhada(2, 2);
    j.StringGrid_relatorio.DefineCelula(0, 0, "Produto ");
    j.StringGrid_relatorio.DefineCelula(0, 1, "Outro");
    j.StringGrid_relatorio.DefineCelula(1, 0, "Marvelta");
    EXPECT_FALSE(j.existe_coluna_produto_marvelta());
    j.StringGrid_relatorio.DefineCelula(1, 0, " Produto");
    j.StringGrid_relatorio.DefineCelula(1, 1, "Marvelta ");
    EXPECT_TRUE(j.existe_coluna_produto_marvelta());
}

}  // namespace
