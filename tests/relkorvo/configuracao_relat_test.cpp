// Settings files and name tables of the main window: RELKORVO.INI (BIN table, time interval),
// Hipercard.ini, the network names, the product list and the PDV and authoriser collections.
#include "relkorvo/configuracao_relat.h"

#include <gtest/gtest.h>

#include <string>

#include "../report/registro_builder.h"
#include "relat_config_fixture.h"
#include "report/bin.h"
#include "report/grade_combo.h"
#include "runtime/cp1252.h"

namespace {

using zvtest::RelatConfig;

// Both the BIN table and the PDV table persist across tests, so each is emptied before the base
// teardown.
class Configuracao : public RelatConfig {
  protected:
    void TearDown() override {
        LimpaTabBin(TabBin());
        ZeraTabPdv();
        RelatConfig::TearDown();
    }
};

TEST_F(Configuracao, LoadsTheBinTableOfRelkorvoIni) {
    // Only sections with numeric names load, with the code zero-padded to three digits ("30"
    // becomes "030"). Rows are read from Tipo_001 onwards until a Tipo is empty, so Tipo_003 in
    // [30] is never reached. Names are padded to 20 characters.
    Escreve("config/RELKORVO.INI",
            "[Geral]\r\nSelecionarHorario=Sim\r\n"
            "[125]\r\nTipo_001=C\r\nNome_001=ELO CREDITO\r\nBins_001=5067;4576\r\n"
            "[ABC]\r\nTipo_001=D\r\nNome_001=NADA\r\nBins_001=1\r\n"
            "[30]\r\nTipo_001=D\r\nNome_001=UM\r\nBins_001=4011;\r\nTipo_002=\r\n"
            "Tipo_003=C\r\nNome_003=TRES\r\n"
            "[7]\r\nNome_001=SEM TIPO\r\n"
            "[8]\r\nTipo_001=P\r\nNome_001=VAZIO INICIAL\r\nBins_001=;4011\r\n");
    Tf_relat& j = Inicia();
    j.FormActivate();
    const TabelaBin& t = TabBin();
    EXPECT_EQ(t.redes[0].codigo, "125");
    EXPECT_EQ(t.redes[0].qtd_produtos, 1);
    // primeiro_produto counts from 1: network 0's first row is product 1, held in produtos[0].
    EXPECT_EQ(t.redes[0].primeiro_produto, 1);
    EXPECT_EQ(t.produtos[0].tipo, 'C');
    EXPECT_EQ(t.produtos[0].nome, "ELO CREDITO         ");
    EXPECT_EQ(t.produtos[0].qtd_padroes, 2);
    EXPECT_EQ(t.produtos[0].padroes[0], "5067");
    EXPECT_EQ(t.produtos[0].padroes[1], "4576");
    // [ABC] is skipped; Tipo_002 empty ends [30] after its first row.
    EXPECT_EQ(t.redes[1].codigo, "030");
    EXPECT_EQ(t.redes[1].qtd_produtos, 1);
    EXPECT_EQ(t.redes[1].primeiro_produto, 2);
    EXPECT_EQ(t.produtos[1].qtd_padroes, 1);   // "4011;": the final ';' adds nothing
    EXPECT_EQ(t.produtos[1].padroes[0], "4011");
    // A section without Tipo_001 keeps an index entry without rows.
    EXPECT_EQ(t.redes[2].codigo, "007");
    EXPECT_EQ(t.redes[2].qtd_produtos, 0);
    EXPECT_EQ(t.redes[3].codigo, "008");
    EXPECT_EQ(t.redes[3].primeiro_produto, 3);
    EXPECT_EQ(t.produtos[2].qtd_padroes, 2);   // ";4011": an empty prefix and 4011
    EXPECT_EQ(t.produtos[2].padroes[0], "");
    EXPECT_EQ(t.produtos[2].padroes[1], "4011");
    // The slot after the four loaded networks keeps a three-space code, and an unused product
    // keeps a 20-space name.
    EXPECT_EQ(t.redes[4].codigo, "   ");
    EXPECT_EQ(t.produtos[3].nome, std::string(20, ' '));
    // The card names reach the product combo (after the 187 fixed items).
    EXPECT_EQ(j.cb_produto.itens.size(), QTD_PRODUTOS_COMBO + 3);
}

TEST(VerificaQtdeBinsTest, SplitsAtSemicolons) {
    struct Caso {
        std::string bins;
        std::vector<std::string> prefixos;
    };
    // A trailing ';' adds nothing, while a leading or doubled ';' yields an empty prefix. An empty
    // string gives 0 prefixes, and a 35-digit prefix is cut to 30 characters.
    const Caso casos[] = {
        {"4011;4312", {"4011", "4312"}},
        {"4011;", {"4011"}},
        {";4011", {"", "4011"}},
        {"4011;;4312", {"4011", "", "4312"}},
        {"", {}},
        {";", {""}},
        {std::string(35, '9'), {std::string(30, '9')}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.bins);
        std::array<std::string, MAX_PADROES_BIN> prefixos;
        // Filled with junk first to prove that every slot past the returned count is reset to an
        // empty string.
        prefixos.fill("lixo");
        const int32_t n = VerificaQtdeBins(c.bins, prefixos);
        ASSERT_EQ(n, static_cast<int32_t>(c.prefixos.size()));
        for (size_t i = 0; i < prefixos.size(); ++i)
            EXPECT_EQ(prefixos[i], i < c.prefixos.size() ? c.prefixos[i] : "");
    }
}

// Beyond 200 sections, 200 rows and 21 prefixes nothing is written past the tables.
TEST_F(Configuracao, BinTableLimitsHoldAgainstAnOversizedFile) {
    // 230 sections, each with two rows, and 30 prefixes on every first row, go past all three
    // limits.
    std::string ini;
    std::string muitos;
    for (int p = 1; p <= 30; ++p) muitos += std::to_string(p) + ";";
    for (int s = 1; s <= 230; ++s) {
        ini += "[" + std::to_string(s) + "]\r\nTipo_001=C\r\nNome_001=R" + std::to_string(s) +
               "\r\nBins_001=" + muitos + "\r\nTipo_002=D\r\nNome_002=X\r\n";
    }
    Escreve("config/RELKORVO.INI", ini);
    Tf_relat& j = Inicia();
    j.FormActivate();
    const TabelaBin& t = TabBin();
    // All 200 network slots carry a code, so loading stops at section 200 without writing beyond
    // the table.
    for (const RedeBin& r : t.redes) EXPECT_NE(r.codigo, "   ");
    EXPECT_EQ(t.redes[199].codigo, "200");
    EXPECT_EQ(t.redes[99].qtd_produtos, 2);
    // Sections 1 to 100 use two rows each, which fills the 200 rows, so section 101 (redes[100])
    // gets none. produtos[199] is the second row of section 100, named X.
    EXPECT_EQ(t.redes[100].qtd_produtos, 0);   // the 200 rows are taken by then
    EXPECT_EQ(t.produtos[0].qtd_padroes, MAX_PADROES_BIN);
    // Prefixes stop at MAX_PADROES_BIN; the 21st one read is "21".
    EXPECT_EQ(t.produtos[0].padroes[20], "21");
    EXPECT_EQ(t.produtos[199].nome.substr(0, 1), "X");
}

TEST_F(Configuracao, TimeIntervalOnlyForSimExactly) {
    struct Caso {
        const char* conteudo;   // nullptr: no file
        bool intervalo;
    };
    // Only the exact text "Sim" turns on the time interval. Other capitalisations, a missing key
    // and a missing file all give false.
    const Caso casos[] = {
        {"[Geral]\r\nSelecionarHorario=Sim\r\n", true},
        {"[Geral]\r\nSelecionarHorario=sim\r\n", false},
        {"[Geral]\r\nSelecionarHorario=SIM\r\n", false},
        {"[Geral]\r\n", false},
        {nullptr, false},
    };
    Tf_relat& j = Inicia();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.conteudo ? c.conteudo : "no file");
        // Removed before each case so the no-file case does not see the file left by the case
        // before it.
        std::remove((raiz + "config/RELKORVO.INI").c_str());
        if (c.conteudo != nullptr) Escreve("config/RELKORVO.INI", c.conteudo);
        EXPECT_EQ(j.Verifica_Seleciona_horario(), c.intervalo);
    }
}

// ArquivoPresente finds Hipercard.ini in bin/, the working directory, even though the config
// folder lacks it. VerifMascaraNumCartaoHipercard reads config/HIPERCARD.INI, so the mask stays 1
// until that file says MascaraCartao=0.
TEST_F(Configuracao, PresenceLooksInTheWorkingDirectoryFirstButReadsTheConfigFolder) {
    Tf_relat& j = Inicia();
    EXPECT_FALSE(j.ArquivoPresente("Hipercard.ini", j.Pastas().pasta_config));
    Escreve("bin/Hipercard.ini", "[Ticket]\r\nMascaraCartao=0\r\n");
    EXPECT_TRUE(j.ArquivoPresente("Hipercard.ini", j.Pastas().pasta_config));
    j.VerifMascaraNumCartaoHipercard();
    EXPECT_EQ(j.Cartoes().mascara_hipercard, 1);  // the config folder's file holds nothing
    Escreve("config/HIPERCARD.INI", "[Ticket]\r\nMascaraCartao=0\r\n");
    j.VerifMascaraNumCartaoHipercard();
    EXPECT_EQ(j.Cartoes().mascara_hipercard, 0);
}

TEST_F(Configuracao, NetworkNamesAndTheirNumbers) {
    Tf_relat& j = Inicia();
    const auto& nomes = TabNomesRedes();
    // Names are padded to 18 characters, and unused slots such as index 8 are empty.
    EXPECT_EQ(nomes[0], "TECBAN            ");
    EXPECT_EQ(nomes[8], "");
    EXPECT_EQ(nomes[30], "TICKET_COMBUSTIVEL");
    EXPECT_EQ(nomes[293], std::string("Plantão Card      "_w1252));
    EXPECT_EQ(nomes[312], "ViaCerta          ");
    size_t com_nome = 0;
    for (const std::string& n : nomes) com_nome += n.empty() ? 0 : 1;
    EXPECT_EQ(nomes[264], "VESSA             ");
    EXPECT_EQ(com_nome, 185u);
    struct Caso {
        const char* nome;
        const char* rede;
    };
    // det_redeMP ignores surrounding blanks and case, and returns the index plus one as text:
    // VESSA at 264 gives "265", and ViaCerta at 312 gives "313". An unknown or empty name gives an
    // empty string.
    const Caso casos[] = {
        {" rede ticket ", "297"}, {"CIELO", "4"}, {"cielo", "4"}, {"viacerta", "313"},
        {"vessa", "265"},         {"NENHUMA", ""},          {"", ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(j.det_redeMP(c.nome), c.rede) << c.nome;
}

TEST_F(Configuracao, ProductComboHoldsTheFixedListSorted) {
    Tf_relat& j = Inicia();
    j.FormActivate();
    EXPECT_EQ(j.cb_produto.texto, "TODOS");
    ASSERT_EQ(j.cb_produto.itens.size(), QTD_PRODUTOS_COMBO);
    EXPECT_TRUE(std::is_sorted(j.cb_produto.itens.begin(), j.cb_produto.itens.end()));
    EXPECT_EQ(ProdutosCombo().front(), "TODOS");
    EXPECT_EQ(ProdutosCombo().back(), "ViaCerta");
}

TEST_F(Configuracao, PdvTableStoresDistinctTerminalsUntilFull) {
    Tf_relat& j = Inicia();
    ZeraTabPdv();
    auto terminal = [](size_t n) {
        char texto[16];
        // "T" plus seven digits makes eight characters, the width at which TabPdv entries are
        // compared.
        std::snprintf(texto, sizeof texto, "T%07zu", n);
        return std::string(texto);
    };
    // QTD_PDV - 1 distinct terminals fill all slots but one, and a repeat of terminal 1 adds
    // nothing. The next new one takes the last slot and sets cheia, and any later terminal is
    // dropped. ZeraTabPdv resets both the count and the flag.
    for (size_t n = 1; n <= QTD_PDV - 1; ++n) {
        reporttest::RegistroBuilder().Terminal(terminal(n)).Carrega();
        j.CarregaTabPDV();
    }
    reporttest::RegistroBuilder().Terminal(terminal(1)).Carrega();  // already there
    j.CarregaTabPDV();
    EXPECT_EQ(ContagemTabPdv().quantidade, QTD_PDV - 1);
    EXPECT_FALSE(ContagemTabPdv().cheia);
    reporttest::RegistroBuilder().Terminal(terminal(QTD_PDV)).Carrega();
    j.CarregaTabPDV();
    EXPECT_TRUE(ContagemTabPdv().cheia);
    EXPECT_EQ(std::string(TabPdv()[QTD_PDV - 1].data(), TAM_ENTRADA_PDV), terminal(QTD_PDV));
    reporttest::RegistroBuilder().Terminal(terminal(QTD_PDV + 1)).Carrega();
    j.CarregaTabPDV();
    EXPECT_EQ(ContagemTabPdv().quantidade, QTD_PDV);
    ZeraTabPdv();
    EXPECT_EQ(ContagemTabPdv().quantidade, 0u);
    EXPECT_FALSE(ContagemTabPdv().cheia);
}

// Identifiers that differ in one byte only are each stored once, in the order first met.
TEST_F(Configuracao, PdvTableKeepsNearIdentifiersApart) {
    Tf_relat& j = Inicia();
    ZeraTabPdv();
    // A, B, AAAAAAAB and AAAAAAAA are each stored once, in the order first met, so the two
    // eight-character ids land in slots 2 and 3.
    for (const char* terminal : {"A", "B", "A", "AAAAAAAB", "AAAAAAAA", "B", "AAAAAAAB"}) {
        reporttest::RegistroBuilder().Terminal(terminal).Carrega();
        j.CarregaTabPDV();
    }
    ASSERT_EQ(ContagemTabPdv().quantidade, 4u);
    EXPECT_EQ(std::string(TabPdv()[2].data(), TAM_ENTRADA_PDV), "AAAAAAAB");
    EXPECT_EQ(std::string(TabPdv()[3].data(), TAM_ENTRADA_PDV), "AAAAAAAA");
    ZeraTabPdv();
}

TEST_F(Configuracao, AuthorisersAreListedOnce) {
    Tf_relat& j = Inicia();
    // Blanks are trimmed before comparing, so the three spellings of REDE make one entry, kept in
    // the order first met.
    for (const char* nome : {"REDE  ", " REDE", "CIELO", "REDE"}) {
        Relatorio().campos[COL_AUTORIZ] = nome;
        j.CarregaTabAutorizador();
    }
    EXPECT_EQ(j.ListBox4.itens, (std::vector<std::string>{"REDE", "CIELO"}));
}

}  // namespace
