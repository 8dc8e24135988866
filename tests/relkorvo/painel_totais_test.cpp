// The totals panel of each report kind as golden lines, and its picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relat_config_fixture.h"
#include "report/decodificacao.h"
#include "report/registro.h"
#include "report/totais.h"

namespace {

using Linhas = std::vector<std::string>;

// n spaces, used to build header lines column by column.
std::string B(size_t n) { return std::string(n, ' '); }

// Header of the sales layouts; kind 1 repeats the same block for its right-hand column.
const std::string kVendas = B(17) + "Quantidades" + B(12) + "Valores";

// Totals and the invalid-record count are reached through free functions, so they are reset before
// and after each test to keep values from carrying into the next.
class PainelTotais_ : public zvtest::RelatConfig {
  protected:
    void SetUp() override {
        RelatConfig::SetUp();
        Totais() = PainelTotais{};
        ZeraRegistrosInvalidos();
    }
    void TearDown() override {
        Totais() = PainelTotais{};
        ZeraRegistrosInvalidos();
        RelatConfig::TearDown();
    }
    // Sets one category's count and its total in cents as text; e.g. "12345678" prints as
    // "123.456,78".
    void Poe(CategoriaTotal c, int64_t n, const std::string& centavos) {
        Totais().quantidade[c] = n;
        Totais().total[c] = centavos;
    }
    // Returns a reference to the list box items, so a later Painel call changes what an earlier
    // result shows.
    const Linhas& Painel(Tf_relat& j, int32_t tipo) {
        j.TipoRelatorio = tipo;
        j.mostra_totais();
        return j.ListBox_totais.itens;
    }
};

// Header plus eleven lines in a left and a right column; "Todas" and "Consulta AVS" show only a
// count, and categories never set print 0 and 0,00.
TEST_F(PainelTotais_, KindOneHasElevenLinesInTwoColumns) {
    Tf_relat& j = Inicia();
    Poe(TOT_TODAS, 12, "123456");
    Poe(TOT_PAGAMENTOS, 2, "1000");
    Poe(TOT_COMPRAS_DEBITO, 3, "30000");
    Poe(TOT_COMPRAS_CREDITO, 4, "12345678");
    Poe(TOT_CONSULTAS_AVS, 5, "0");
    Poe(TOT_ESTORNOS_PRE_AUTORIZACAO, 1, "250");
    // 12375678 cents is expected on the last line as 123.756,78.
    Poe(TOT_COMPRAS_VALIDAS, 7, "12375678");
    const Linhas& l = Painel(j, 1);
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(l[0], kVendas + B(24) + "Quantidades" + B(12) + "Valores");
    EXPECT_EQ(l[1],
              "  Todas         [        12]                           Pagamentos     [         2]"
              "      [           10,00]");
    EXPECT_EQ(l[2],
              "  D\xE9" "bito        [         3]      [          300,00]   Canc.Pagamentos["
              "         0]      [            0,00]");
    EXPECT_EQ(l[3],
              "  Cr\xE9" "dito       [         4]      [      123.456,78]   Cancelamentos  ["
              "         0]      [            0,00]");
    EXPECT_EQ(l[7],
              "  Consulta AVS  [         5]                           Estorno Pr\xE9-Aut["
              "         1]      [            2,50]");
    EXPECT_EQ(l[11], "  VENDAS VALIDAS[         7]      [      123.756,78]");
    const char* esquerdos[] = {"  Pendentes     [", "  Garantias     [", "  Consulta Cheq.[", nullptr,
                               "  Cr\xE9" "dito Parc. [", "  Vlr Saque     [", "  Compra Virtual["};
    for (size_t i = 0; i < std::size(esquerdos); ++i) {
        if (esquerdos[i] == nullptr) continue;
        EXPECT_EQ(l[4 + i].rfind(esquerdos[i], 0), 0u) << l[4 + i];
    }
}

// Kind 2 shows sales 5 (debit 3 + credit 2) at 500,00 and valid 4 at 490,00; kind 3 shows debit
// only, and its valid line, 2 at 290,00, is 3 - 1 and 300,00 - 10,00 rather than
// TOT_COMPRAS_VALIDAS.
TEST_F(PainelTotais_, SalesLayoutsTakeTheCancelledPurchases) {
    Tf_relat& j = Inicia();
    Poe(TOT_TODAS, 9, "90000");
    Poe(TOT_COMPRAS_DEBITO, 3, "30000");
    Poe(TOT_COMPRAS_CREDITO, 2, "20000");
    Poe(TOT_COMPRAS_VALIDAS, 4, "49000");
    j.Canceladas().quantidade = 1;
    j.Canceladas().total = "1000";
    EXPECT_EQ(Painel(j, 2), (Linhas{kVendas,
                                    "  Vendas        [         5]      [          500,00]",
                                    "  Cancelamentos [         1]      [           10,00]",
                                    "  VENDAS VALIDAS[         4]      [          490,00]"}));
    EXPECT_EQ(Painel(j, 3), (Linhas{kVendas,
                                    "  Todas         [         9]      [          900,00]",
                                    "  Vendas        [         3]      [          300,00]",
                                    "  Cancelamentos [         1]      [           10,00]",
                                    "  VENDAS VALIDAS[         2]      [          290,00]"}));
}

// Every single-category kind has its own header width and caption padding; with nothing set all
// counts and values are zero, kinds 12 and 28 show only a count and kind 24 shows no line.
TEST_F(PainelTotais_, SingleLinePanelsAsTheirKindsSpellThem) {
    Tf_relat& j = Inicia();
    struct Caso {
        int32_t tipo;
        Linhas linhas;
    };
    const std::string cab17 = B(17) + "Quantidade" + B(13) + "Valor  ";
    const std::string cab31 = B(31) + "Quantidade" + B(13) + "Valor  ";
    // The wider count field of kinds 15 and 20 puts three spaces before its closing bracket.
    const std::string zero = "         0]      [            0,00]";
    const std::string zero_largo = "         0   ]      [            0,00]";
    const Caso casos[] = {
        {6, {cab17, "  Nao validadas [" + zero}},
        {7, {cab17, "  Negadas       [" + zero}},
        {8, {cab17, "  Pendentes     [" + zero}},
        {10, {cab17, "  Garantias     [" + zero}},
        {11, {B(25) + "Quantidade" + B(13) + "Valor  ", "  Consulta Cheques [" + zero}},
        {12, {B(27) + "Quantidade" + B(4), "  Consulta Cheques AVS [         0]"}},
        {15, {cab31, "  Estorno Pr\xE9-Autoriza\xE7\xE3o   [" + zero_largo}},
        {20, {cab31, "  Efetuada Local            [" + zero_largo}},
        {24, {}},
        {25,
         {B(18) + "Quantidade" + B(13) + "Valor  ", "  Pagamentos     [" + zero,
          "  Cancelamentos  [" + zero, "  PAGTOS VALIDOS [" + zero}},
        {27,
         {B(40) + "Quantidade" + B(13) + "Valor  ",
          "  Cancelamento de Ativa\xE7\xE3o Cart\xE3o Gift [" + zero}},
        {28, {B(40) + "Quantidade" + B(20), "  Carga de Tabelas                     [         0]"}},
        {39, {B(33) + "Quantidade" + B(13) + "Valor  ", "  Transacoes Offline s/chip     [" + zero}},
    };
    for (const Caso& c : casos) EXPECT_EQ(Painel(j, c.tipo), c.linhas) << "kind " << c.tipo;
}

// The invalid-record count adds a closing line after the totals; 5000 cents print as 50,00, and
// kind 24, otherwise empty, shows that line alone.
TEST_F(PainelTotais_, GiftCancellationsAndTheInvalidRecordLine) {
    Tf_relat& j = Inicia();
    Poe(TOT_CANCELAMENTOS_ATIVACAO_GIFT, 2, "5000");
    Relatorio().registros_invalidos = 3;
    const Linhas& l = Painel(j, 27);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1], "  Cancelamento de Ativa\xE7\xE3o Cart\xE3o Gift [         2]      [           50,00]");
    EXPECT_EQ(l[2], "  Existe(m) 3 registro(s) invalido(s).");
    EXPECT_EQ(Painel(j, 24), (Linhas{"  Existe(m) 3 registro(s) invalido(s)."}));
}

// No invalid records are set here, so every line after the header must end in ']'.
TEST_F(PainelTotais_, EveryKindButNineAndTwentyFourHasAHeaderAndTotals) {
    Tf_relat& j = Inicia();
    for (int32_t tipo = 1; tipo <= 39; ++tipo) {
        if (tipo == 9 || tipo == 24) continue;
        const Linhas& l = Painel(j, tipo);
        ASSERT_GE(l.size(), 2u) << tipo;
        EXPECT_NE(l[0].find("Quantidade"), std::string::npos) << tipo;
        for (size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i].back(), ']') << tipo << ": " << l[i];
    }
}

TEST_F(PainelTotais_, ThePictureDrawsValidSalesInGreen) {
    Tf_relat& j = Inicia();
    Painel(j, 13);
    const ImagemTotais& imagem = j.img_totais;
    EXPECT_EQ(imagem.tamanho_fonte, 8);
    ASSERT_EQ(imagem.trechos.size(), 5u);
    EXPECT_EQ(imagem.trechos[4].cor, CorTotais::Verde);
    EXPECT_EQ(imagem.trechos[4].linha, 3);
    EXPECT_EQ(imagem.trechos[3].texto, imagem.trechos[4].texto);

    // Rebuilding the panel also rebuilds img_totais, so `imagem` now refers to kind 2's picture.
    Painel(j, 2);
    const TrechoTotais& vendas = j.img_totais.trechos.back();
    EXPECT_EQ(vendas.cor, CorTotais::Verde);
    EXPECT_EQ(vendas.coluna, 0);
    EXPECT_EQ(vendas.texto.rfind("  VENDAS VALIDAS[", 0), 0u);

    // Clearing empties both the picture's pieces and the list box.
    j.limpa_totalizacoes();
    EXPECT_TRUE(j.img_totais.trechos.empty());
    EXPECT_TRUE(j.ListBox_totais.itens.empty());
}

}  // namespace
