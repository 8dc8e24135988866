// The classification steps inside a real listing: the list button with "Classificar por:"
// checked, its rows through the temporary file, the sort and the classified listing shown.
#include <gtest/gtest.h>

#include "listagem_fixture.h"
#include "relkorvo/classificacao.h"
#include "runtime/cp1252.h"

namespace {

class ListagemClassificada : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
        tmp = dir.path() + "/tmp";
        mkdir(tmp.c_str(), 0755);
        ambiente.pasta_temporaria_sistema = tmp;
    }
    std::string tmp;
};

TEST_F(ListagemClassificada, InvalidRecordsNeverReachTheClassifiedListing) {
    reporttest::RegistroBuilder outro = zvtest::Compra(2);
    outro.Terminal("PDV002");
    // A company of 7 characters makes the record invalid.
    reporttest::RegistroBuilder invalido = zvtest::Compra(3);
    invalido.Texto(REG_EMPRESA, "0000001").Byte(REG_EMPRESA + 7, 0);
    Diario({zvtest::Compra(1), outro, invalido});
    Tf_relat& j = Pronta();
    j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
    j.ListBox2_marcado[3] = true;  // "Pdv"
    j.Item("Exibir1").marcado = true;
    j.Item("Desprezar1").marcado = false;
    Lista(j);

    EXPECT_FALSE(j.Item("Exibir1").marcado);
    EXPECT_TRUE(j.Item("Desprezar1").marcado);
    const GradeAlinhada& g = j.StringGrid_relatorio;
    ASSERT_EQ(g.Colunas(), 1u);
    size_t cabecalhos = 0, linhas_dados = 0;
    for (size_t l = 2; l < g.Linhas(); ++l) {
        const std::string& t = g.Celula(0, l);
        if (t.rfind(" Classificacao por -Pdv : ", 0) == 0) ++cabecalhos;
        if (t.find("PDV00") != std::string::npos && t.find("Classificacao") == std::string::npos)
            ++linhas_dados;
    }
    EXPECT_EQ(cabecalhos, 2u);
    EXPECT_EQ(linhas_dados, 2u);
    EXPECT_TRUE(j.grade_visivel);
    EXPECT_FALSE(j.pnl_aguarde_visivel);
    bool aviso = false;
    for (const std::string& t : Textos())
        aviso = aviso || t == std::string("Existe(m) 1 registro(s) inválido(s)."_w1252);
    EXPECT_TRUE(aviso);
}

}  // namespace
