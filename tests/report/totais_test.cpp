/*
 * Tests the totals module. SomaValores and its field variants add and subtract decimal strings of
 * cents, and leave the total unchanged on bad input. AcumulaTotais adds the loaded record to the
 * categories of the Totais() panel that the current report kind and each category's rule allow.
 * ZeraTotais clears that panel. A fixed table of documents and amounts is searched by prefix, and
 * VerificaFaixaNsu checks the prefix of an NSU.
 */
#include "report/totais.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regras_fixture.h"

namespace {

using reporttest::Compra;
using reporttest::RegistroBuilder;

class TotaisTest : public reporttest::RegrasTest {
  protected:
    // Loads the record with its decoded authoriser and host NSU and adds it to the totals.
    static void Acumula(const RegistroBuilder& registro, const std::string& autorizador = "Cielo",
                        const std::string& nsu_host = "123") {
        registro.Carrega();
        Relatorio().campos[COL_AUTORIZ] = autorizador;
        Relatorio().campos[COL_NSUHOST] = nsu_host;
        AcumulaTotais();
    }
    static std::string Total(CategoriaTotal c) { return Totais().total[c]; }
    static int64_t Qtde(CategoriaTotal c) { return Totais().quantidade[c]; }
};

// Each case starts the output at x to show it is always written. A failed sum copies the total
// unchanged: a non-digit or negative amount, a non-numeric total, or a result past 16 digits
// (9999999999999999 plus 1). An empty amount adds zero, and a negative total is allowed: -150 plus
// 200 gives 50.
TEST(SomaValores, AddsExactCentsOrLeavesTheTotal) {
    struct Caso {
        const char* total;
        const char* valor;
        const char* esperado;
        bool somou;
    };
    const Caso casos[] = {
        {"0", "0000000001000", "1000", true},
        {"2147483647", "1", "2147483648", true},
        {"9999999999999", "9999999999999", "19999999999998", true},
        {"150", "", "150", true},
        {"150", "12a", "150", false},
        {"150", "-5", "150", false},
        {"-150", "200", "50", true},
        {"9999999999999999", "1", "9999999999999999", false},
        {"abc", "1", "abc", false},
    };
    for (const Caso& c : casos) {
        std::string saida = "x";
        EXPECT_EQ(SomaValores(c.total, c.valor, saida), c.somou) << c.total << " + " << c.valor;
        EXPECT_EQ(saida, c.esperado) << c.total << " + " << c.valor;
    }
}

TEST(SomaValores, RecordFieldsEndAtTheirNul) {
    std::string saida;
    // A field ends at its first NUL, so 250 followed by a NUL and 999 reads as 250. A field that
    // is empty before its NUL fails, unlike an empty amount in SomaValores.
    EXPECT_TRUE(SomaValorCampo("100", std::string_view("250\0999", 7), saida));
    EXPECT_EQ(saida, "350");
    EXPECT_FALSE(SomaValorCampo("100", std::string_view("\0" "12", 3), saida));
    EXPECT_EQ(saida, "100");
    EXPECT_TRUE(SubtraiValorCampo("100", "250", saida));
    EXPECT_EQ(saida, "-150");
    EXPECT_FALSE(SubtraiValorCampo("100", "", saida));
    EXPECT_EQ(saida, "100");
    std::string total = "5";
    // The output may be the same string as the total: 5 plus 7 leaves 12 in it.
    EXPECT_TRUE(SomaValorCampo(total, "7", total));
    EXPECT_EQ(total, "12");
}

// The fixture's reset leaves the kind at REL_TODAS, so each category whose rule holds is updated.
TEST_F(TotaisTest, Kind1AddsToEveryCategoryWhoseRuleHolds) {
    Acumula(Compra(0x20, "0000000001000"));
    EXPECT_EQ(Total(TOT_TODAS), "1000");
    EXPECT_EQ(Qtde(TOT_TODAS), 1);
    EXPECT_EQ(Total(TOT_COMPRAS_VALIDAS), "1000");
    EXPECT_EQ(Qtde(TOT_COMPRAS_VALIDAS), 1);
    EXPECT_EQ(Total(TOT_COMPRAS_DEBITO), "1000");
    EXPECT_EQ(Total(TOT_COMPRAS_CREDITO), "0");
    EXPECT_EQ(Qtde(TOT_COMPRAS_CREDITO), 0);

    // A withdrawal cancellation raises the valid-purchase total but not its count.
    Acumula(Compra(74, "0000000000500"));
    EXPECT_EQ(Total(TOT_CANCELAMENTOS_SAQUE), "500");
    EXPECT_EQ(Qtde(TOT_CANCELAMENTOS_SAQUE), 1);
    EXPECT_EQ(Total(TOT_CANCELAMENTOS), "500");
    EXPECT_EQ(Total(TOT_COMPRAS_VALIDAS), "1500");
    EXPECT_EQ(Qtde(TOT_COMPRAS_VALIDAS), 1);
    EXPECT_EQ(Total(TOT_TODAS), "1500");
    EXPECT_EQ(Qtde(TOT_TODAS), 2);

    // An AVS consultation is counted only; a denied record goes to the denied category.
    Acumula(Compra(22, "0000000000700"));
    EXPECT_EQ(Qtde(TOT_CONSULTAS_AVS), 1);
    EXPECT_EQ(Total(TOT_CONSULTAS_AVS), "0");
    Acumula(Compra(0x30, "0000000000300").Resposta("51"));
    EXPECT_EQ(Total(TOT_NEGADAS), "300");
    EXPECT_EQ(Total(TOT_COMPRAS_CREDITO), "0");
    EXPECT_EQ(Total(TOT_TODAS), "2500");
}

// An authoriser or host NSU of exactly eight question marks skips the record; nine question marks
// count as a normal value.
TEST_F(TotaisTest, UnknownAuthoriserOrHostNsuAddsNothing) {
    Acumula(Compra(0x20), "????????", "123");
    Acumula(Compra(0x20), "Cielo", "????????");
    EXPECT_EQ(Qtde(TOT_TODAS), 0);
    EXPECT_EQ(Total(TOT_TODAS), "0");
    Acumula(Compra(0x20), "?????????", "123");
    EXPECT_EQ(Qtde(TOT_TODAS), 1);
}

TEST_F(TotaisTest, EachKindAddsToItsOwnCategory) {
    struct Caso {
        const char* nome;
        int32_t tipo;
        RegistroBuilder registro;
        CategoriaTotal categoria;
        const char* total;
        int64_t qtde;
    };
    const std::vector<Caso> casos = {
        {"kind 3 debit", REL_COMPRAS_DEBITO, Compra(0x20), TOT_COMPRAS_DEBITO, "1000", 1},
        {"kind 3 leaves the valid purchases", REL_COMPRAS_DEBITO, Compra(0x20),
         TOT_COMPRAS_VALIDAS, "0", 0},
        {"kind 2 leaves a virtual purchase out", REL_COMPRAS,
         Compra(0x30).Rede(50).Texto(REG_CODIGO_PROCESSAMENTO, "002030"), TOT_COMPRAS_CREDITO,
         "0", 0},
        {"kind 5 cancellation", REL_CANCELAMENTOS, Compra(35), TOT_CANCELAMENTOS, "1000", 1},
        {"kind 9 adds only to all records", REL_RESUMO_MOVIMENTO, Compra(0x20),
         TOT_COMPRAS_VALIDAS, "0", 0},
        {"kind 12 counts AVS", REL_CONSULTA_AVS, Compra(22), TOT_CONSULTAS_AVS, "0", 1},
        {"kind 13 payment cancellation", REL_PAGAMENTOS, Compra(65),
         TOT_CANCELAMENTOS_PAGAMENTO, "1000", 1},
        {"kind 17 debit instalments", REL_PARCELADAS_DEBITO,
         Compra(0x20).Texto(REG_PARCELAS, "2"), TOT_PARCELADAS_DEBITO, "1000", 1},
        {"kind 18 adds the withdrawal amount", REL_COMPRAS_COM_SAQUE,
         Compra(0x20).Rede(5).Texto(REG_CODIGO_PROCESSAMENTO, "090000").Texto(80, "250"),
         TOT_COMPRAS_COM_SAQUE, "250", 1},
        {"kind 19 adds the withdrawal amount", REL_CANCELAMENTOS_COM_SAQUE,
         Compra(35).Rede(5).Texto(REG_CODIGO_PROCESSAMENTO, "200000").Texto(80, "40"),
         TOT_CANCELAMENTOS_COM_SAQUE, "40", 1},
        {"kind 20 local completion", REL_EFETUADA_LOCAL, Compra(0x20).Estado(132),
         TOT_EFETUADAS_LOCAL, "1000", 1},
        {"kind 24 counts initialisations", REL_INICIALIZACAO, Compra(1), TOT_INICIALIZACOES, "0",
         1},
        {"kind 28 counts table loads", REL_CARGA_TABELAS, Compra(12), TOT_CARGAS_TABELA, "0", 1},
        {"kind 32 store credit", REL_COMPRA_CREDIARIO, Compra(59).Rede(93),
         TOT_COMPRAS_CREDIARIO, "1000", 1},
        {"kind 39 offline", REL_OFFLINE_SEM_CHIP,
         Compra(0x30).Rede(161).Texto(REG_CODIGO_PROCESSAMENTO, "193000"), TOT_OFFLINE_SEM_CHIP,
         "1000", 1},
        {"kind 21 does not take a completed record", REL_CANCELADA_LOCAL, Compra(0x20),
         TOT_CANCELADAS_LOCAL, "0", 0},
    };
    for (const Caso& c : casos) {
        // The panel is reset for each case, so each expected value comes from one record; the
        // all-records count must be 1 even when the category stays 0, as for kind 21.
        Totais() = PainelTotais{};
        TipoRelatorio() = c.tipo;
        Acumula(c.registro);
        EXPECT_EQ(Total(c.categoria), c.total) << c.nome;
        EXPECT_EQ(Qtde(c.categoria), c.qtde) << c.nome;
        EXPECT_EQ(Qtde(TOT_TODAS), 1) << c.nome;
    }
}

// 3 times 999999999 gives 2999999997, which is larger than the largest 32-bit signed value.
TEST_F(TotaisTest, SumsPast32BitsStayExact) {
    for (int i = 0; i < 3; ++i) Acumula(Compra(0x20, "0000999999999"));
    EXPECT_EQ(Total(TOT_TODAS), "2999999997");
    EXPECT_EQ(Total(TOT_COMPRAS_DEBITO), "2999999997");
}

TEST_F(TotaisTest, ZeraTotaisClearsThePanelAndTheCancelledPurchases) {
    Acumula(Compra(0x20));
    Relatorio().qtd_compras_canceladas = 2;
    Relatorio().compras_canceladas[0].indice = 7;
    Totais().montando_resumo = true;
    ZeraTotais();
    EXPECT_EQ(Total(TOT_TODAS), "0");
    EXPECT_EQ(Qtde(TOT_TODAS), 0);
    EXPECT_EQ(ativo_.host.total_compras_canceladas, "0");
    EXPECT_EQ(Relatorio().qtd_compras_canceladas, 0);

    Relatorio().compras_canceladas[0].indice = 7;
    // With the host pointer null and montando_resumo false, ZeraTotais still clears the
    // cancelled-purchase entries; the pointer is set back afterwards for the fixture.
    Relatorio().host = nullptr;  // without the window, the entries still go
    Totais().montando_resumo = false;
    ZeraTotais();
    EXPECT_EQ(Relatorio().compras_canceladas[0].indice, 0);
    Relatorio().host = &ativo_.host;
}

TEST_F(TotaisTest, CancellationTableFindsDocumentsByPrefix) {
    LimpaTabNsuValor();
    EXPECT_EQ(TabNsuValor()[0].tipo, ' ');
    // A cleared entry has type space and an amount of 16 zero characters.
    EXPECT_EQ(std::string(TabNsuValor()[0].valor.data(), 16), std::string(16, '0'));

    Compra(35).Carrega();
    Relatorio().campos[COL_DOCCANCEL] = "0000123456";
    Relatorio().campos[COL_VALOR] = "           10,00";
    EXPECT_TRUE(IncluiTabNsuValor('C'));
    EXPECT_STREQ(TabNsuValor()[0].texto.data(), "0000123456");
    EXPECT_EQ(std::string(TabNsuValor()[0].valor.data(), 16), "           10,00");

    // The search matches by prefix: 00001234 finds 0000123456, while 0000999 and an empty document
    // find nothing.
    Relatorio().campos[COL_DOCCANCEL] = "00001234";
    EXPECT_TRUE(ProcuraNsuHostTab());
    Relatorio().campos[COL_DOCCANCEL] = "0000999";
    EXPECT_FALSE(ProcuraNsuHostTab());
    Relatorio().campos[COL_DOCCANCEL] = "";
    EXPECT_FALSE(ProcuraNsuHostTab());
    // After a network 50 cancellation is loaded, the search succeeds with no document set.
    Compra(35).Rede(50).Carrega();
    EXPECT_TRUE(ProcuraNsuHostTab());

    // With every entry used, a further document is not kept.
    Compra(35).Carrega();
    // Entry 0 is already used, so the loop fills the rest of the table; 77777 is then refused and
    // not found, while 1299 from the loop is found.
    for (int i = 1; i < MAX_TAB_NSU_VALOR; ++i) {
        Relatorio().campos[COL_DOCCANCEL] = std::to_string(1000 + i);
        EXPECT_TRUE(IncluiTabNsuValor('C'));
    }
    Relatorio().campos[COL_DOCCANCEL] = "77777";
    EXPECT_FALSE(IncluiTabNsuValor('C'));
    EXPECT_FALSE(ProcuraNsuHostTab());
    Relatorio().campos[COL_DOCCANCEL] = "1299";
    EXPECT_TRUE(ProcuraNsuHostTab());
}

TEST(VerificaFaixaNsu, SecondBlockOfTheDay) {
    // Only prefixes from 32 to 62 pass; 31, 63, a short or empty string, or a non-digit are
    // rejected.
    const std::pair<const char*, bool> casos[] = {
        {"310001", false}, {"320001", true}, {"620001", true}, {"630001", false},
        {"3", false},      {"", false},      {"3a0001", false},
    };
    for (const auto& [nsu, esperado] : casos) EXPECT_EQ(VerificaFaixaNsu(nsu), esperado) << nsu;
}

}  // namespace
