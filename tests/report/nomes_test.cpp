/*
 * Tests how DeterminaNomeProduto fills the authoriser and product columns of Relatorio from the
 * loaded record. It draws on the 8-bit network byte or the 16-bit network code, the transaction
 * code, the card prefix, the day's extension file and the ini files. The product is usually the
 * authoriser upper-cased, accented letters included, with its blank padding kept. Network rules
 * then replace it by brand or card prefix. A RELKORVO.INI table loaded into TabBin takes
 * precedence over those rules. The fixture empties TabBin before and after each test so no table
 * outlives the test that loaded it.
 */
#include "report/nomes.h"

#include <gtest/gtest.h>

#include <string>

#include "extensao_fixture.h"
#include "registro_builder.h"
#include "report/bin.h"
#include "report/registro.h"

namespace {

using reporttest::RegistroBuilder;
using reporttest::RegistroExt;

struct Caso {
    const char* nome;
    RegistroBuilder registro;
    std::string autorizador;
    std::string produto;
};

// A record of a network byte, transaction code and card.
RegistroBuilder Rede(uint8_t rede, uint8_t transacao, const std::string& cartao = "") {
    RegistroBuilder r;
    // Extension index 1 points network 5 at record 1 of its extension file.
    r.Rede(rede).Transacao(transacao).Cartao(cartao).U16(REG_INDICE_EXTENSAO, 1);
    return r;
}

RegistroBuilder Codigo(uint16_t codigo, uint8_t transacao) {
    // No network byte is set, so only the 16-bit code can choose the names.
    RegistroBuilder r;
    r.Codigo(codigo).Transacao(transacao);
    return r;
}

class NomesTest : public reporttest::ExtensaoTest {
  protected:
    void SetUp() override {
        ExtensaoTest::SetUp();
        // Emptied so a bin table loaded by another test cannot change the names here.
        TabBin() = TabelaBin{};
    }
    void TearDown() override {
        TabBin() = TabelaBin{};
        ExtensaoTest::TearDown();
    }
    void Confere(const Caso& caso) {
        SCOPED_TRACE(caso.nome);
        // Loads the case's record first; DeterminaNomeProduto reads what is loaded.
        caso.registro.Carrega();
        DeterminaNomeProduto();
        EXPECT_EQ(Relatorio().campos[COL_AUTORIZ], caso.autorizador);
        EXPECT_EQ(Relatorio().campos[COL_NOMEPROD], caso.produto);
    }
    // The network-5 extension file of the day whose record 1 carries a product name.
    void ProdutoRede005(const std::string& nome) {
        // Record 0 is empty, so the name is found only by reading record 1 through the record's
        // extension index.
        Escreve("log/ext_0315.005", {RegistroExt(324, {}), RegistroExt(324, {{0, nome}})});
    }
};

TEST_F(NomesTest, AuthoriserAndProductByNetworkCode) {
    const Caso casos[] = {
        {"8-bit code without an entry falls to the 16-bit code",
         RegistroBuilder().Rede(8).U16(REG_CODIGO_REDE, 264), "AdianTi", "ADIANTI"},
        {"16-bit code in neither table", Codigo(500, 0x30), "OUTROS     ", "OUTROS     "},
        {"8-bit entry wins over the 16-bit code",
         RegistroBuilder().Rede(2).U16(REG_CODIGO_REDE, 264), "Ita\xFA", "ITA\xDA"},
        {"11-character name keeps its blanks", Rede(27, 0x30), "Angeloni   ", "ANGELONI   "},
        {"accented name: its accented letters change too", Rede(39, 0x30), "V. Refei\xE7\xE3o",
         "V. REFEI\xC7\xC3O"},
        {"last 8-bit code", Rede(255, 0x30), "DirectFacil", "DIRECTFACIL"},
        {"16-bit code without a product rule", Codigo(294, 0x30), "Plant\xE3o Card",
         "PLANT\xC3O CARD"},
        {"16-bit code on opening", Codigo(309, 1), "Adiq", "ADIQ"},
        {"16-bit code on closing", Codigo(297, 2), "Rede Ticket", "REDE TICKET"},
    };
    for (const Caso& caso : casos) Confere(caso);
}

TEST_F(NomesTest, FixedRulesOfNetworks) {
    const Caso casos[] = {
        {"41 opening", Rede(41, 1), "Edenred", "EDENRED"},
        {"41 brand 1", Rede(41, 0x30).Byte(REG_BANDEIRA_REDE41, 1), "Edenred", "TICKET CAR"},
        {"41 brand 2", Rede(41, 0x30).Byte(REG_BANDEIRA_REDE41, 2), "Edenred",
         "ALIMENTA\xC7\xC3O"},
        {"41 brand 2 on opening", Rede(41, 1).Byte(REG_BANDEIRA_REDE41, 2), "Edenred", "EDENRED"},
        {"41 brand 5", Rede(41, 0x30).Byte(REG_BANDEIRA_REDE41, 5), "Edenred", "EDENRED"},
        {"10 debit", Rede(10, 0x20), "P\xE3o A\xE7\xFA" "car ", "P\xC3O A\xC7\xDA" "CAR "},
        {"10 credit with card", Rede(10, 0x30, "5111"), "P\xE3o A\xE7\xFA" "car ", "SPECIALCARD"},
        {"10 credit without card", Rede(10, 0x30), "P\xE3o A\xE7\xFA" "car ",
         "P\xC3O A\xC7\xDA" "CAR "},
        {"5 opening", Rede(5, 1), "Redecard", "REDECARD"},
        {"21 closing", Rede(21, 2), "Vero", "VERO"},
        {"125 opening", Rede(125, 1), "Cielo", "CIELO"},
        {"161 opening", Rede(161, 2), "iCards", "ICARDS"},
        {"206 opening", Rede(206, 1), "Global Payments", "GLOBALPAYMENTS"},
        {"network without a rule", Rede(7, 0x30), "Sollo", "SOLLO"},
    };
    for (const Caso& caso : casos) Confere(caso);
}

TEST_F(NomesTest, CardPrefixRules) {
    const Caso casos[] = {
        {"1 Banestik credit", Rede(1, 0x30, "5302190001"), "Tecban ", "BANESTIK   "},
        {"1 Banestik prefix on debit", Rede(1, 0x20, "5302190001"), "Tecban ", "BCO24HORAS "},
        {"1 TransCheck", Rede(1, 0x20, "6033890001"), "Tecban ", "TRANSCHECK "},
        {"1 Amex 34 credit", Rede(1, 0x31, "3400"), "Tecban ", "AMEX       "},
        {"1 Amex 37 debit", Rede(1, 0x21, "3700"), "Tecban ", "BCO24HORAS "},
        {"1 V.Refeicao 603316", Rede(1, 0x30, "6033160001"), "Tecban ", "V.REFEI\xC7\xC3O"},
        {"1 V.Refeicao 600818 debit", Rede(1, 0x20, "6008180001"), "Tecban ", "V.REFEI\xC7\xC3O"},
        {"1 600818 credit", Rede(1, 0x30, "6008180001"), "Tecban ", "BCO24HORAS "},
        {"1 empty card", Rede(1, 0x30), "Tecban ", "BCO24HORAS "},
        {"4 empty card", Rede(4, 0x20), "Cielo    ", "CIELO    "},
        {"4 Valetik", Rede(4, 0x20, "4999040001"), "Cielo    ", "VALETIK"},
        {"4 Visa Vale 402587", Rede(4, 0x20, "4025870001"), "Cielo    ", "VISA VALE"},
        {"4 Visa Vale 402588", Rede(4, 0x2F, "4025880001"), "Cielo    ", "VISA VALE"},
        {"4 Electron", Rede(4, 0x20, "4111"), "Cielo    ", "ELECTRON"},
        {"4 credit first digit 4", Rede(4, 0x30, "4111"), "Cielo    ", "CIELO"},
        {"4 Fininvest", Rede(4, 0x30, "9111"), "Cielo    ", "FININVEST"},
        {"4 Amex", Rede(4, 0x30, "3711"), "Cielo    ", "AMEX       "},
        {"4 JCB", Rede(4, 0x30, "3511"), "Cielo    ", "J.C.B."},
        {"4 PRV Label on pre-authorisation", Rede(4, 0x10, "6011"), "Cielo    ", "PRV LABEL"},
        {"4 HiperCard", Rede(4, 0x3F, "3811"), "Cielo    ", "HIPERCARD  "},
        {"4 other credit card", Rede(4, 0x30, "5111"), "Cielo    ", "CIELO"},
        {"4 other code", Rede(4, 0x40, "5111"), "Cielo    ", "CIELO    "},
        {"3 PoupCard", Rede(3, 0x20, "423712341"), "PoupCard   ", "POUPCARD   "},
        {"3 ninth character 0", Rede(3, 0x20, "523712340"), "Bradesco   ", "BRADESCO   "},
        {"3 eight characters", Rede(3, 0x20, "42371234"), "Bradesco   ", "BRADESCO   "},
        {"3 credit", Rede(3, 0x30, "423712341"), "Bradesco   ", "BRADESCO   "},
        {"58 without CSU.INI", Rede(58, 0x30), "CSU", "CSU"},
    };
    for (const Caso& caso : casos) Confere(caso);
}

TEST_F(NomesTest, CsuCardNameIsTheAuthoriserAndTheProductOfNetwork58) {
    Escreve("config/CSU.INI", {"[NomeCartao]\nNome=Cartao Carrefour\n"});
    // The ini cache is cleared so the file just written is read rather than earlier content.
    ZV_InifileCacheClear();
    // The card name from CSU.INI, upper-cased, is used as both authoriser and product.
    Confere({"58", Rede(58, 0x30), "CARTAO CARREFOUR", "CARTAO CARREFOUR"});
}

TEST_F(NomesTest, VisaElectronSpelling) {
    struct Grafia {
        std::string extensao;
        std::string produto;
    };
    const Grafia grafias[] = {
        {"VISA ELET", "VISA ELECTRON"},
        {"VISAELE", "VISA ELECTRON"},
        {"VISA  E L E", "VISA ELECTRON"},
        {"Visa Electron", "VISA ELECTRON"},   // upper-cased only
        {"Visa ele", "VISA ELE"},             // the rule compares case-sensitively
        {"VISA", "VISA"},
        {"VISA VALE", "VISA VALE"},
        {"MAESTRO", "MAESTRO"},
    };
    // Several upper-case spellings of Visa Electron become "VISA ELECTRON". Mixed case is only
    // upper-cased, and "VISA" or "VISA VALE" stay as they are.
    for (const Grafia& g : grafias) {
        ProdutoRede005(g.extensao);
        Confere({g.extensao.c_str(), Rede(5, 0x30), "Redecard", g.produto});
    }
}

TEST_F(NomesTest, RelkorvoTableNameKeepsItsCaseAndSkipsTheRules) {
    Escreve("config/RELKORVO.INI",
            {"[004]\nTipo_001=D\nNome_001=Visa Electron Fina\nBins_001=402587\n"
             "[041]\nTipo_001=C\nNome_001=alimenta\xE7\xE3o\nBins_001=60\n"});
    ZV_InifileCacheClear();
    // LeCodRedeIni fills TabBin from the file. The product keeps the table's case and is padded to
    // 20 characters: 18 letters plus 2 blanks, and 11 plus 9.
    LeCodRedeIni(TabBin());
    // The network's own rule does not run, so network 4 keeps the table's authoriser name.
    Confere({"network 4", Rede(4, 0x20, "4025870001"), "Cielo", "Visa Electron Fina  "});
    Confere({"network 41", Rede(41, 0x30, "6012"), "Edenred",
             "alimenta\xE7\xE3o" + std::string(9, ' ')});
    // When no bin pattern matches, the network's own rule runs and gives its padded authoriser
    // again.
    Confere({"no pattern matches", Rede(4, 0x20, "4999040001"), "Cielo    ", "VALETIK"});
}

TEST_F(NomesTest, NetworkRulesAloneGiveTheirNames) {
    Rede(4, 0x30, "3511").Carrega();
    NomeProdutoRede004();
    EXPECT_EQ(Relatorio().campos[COL_NOMEPROD], "J.C.B.");
    EXPECT_EQ(Relatorio().campos[COL_AUTORIZ], "Cielo    ");
    Rede(10, 0x20).Carrega();
    NomeProdutoRede010();
    // Called alone, a rule leaves mixed case, as in "TransCheck ". The full path gives "TRANSCHECK
    // ", so the upper-casing happens after the rule.
    EXPECT_EQ(Relatorio().campos[COL_NOMEPROD].size(), 11u);
    Rede(1, 0x20, "6033890001").Carrega();
    NomeProdutoRede001();
    EXPECT_EQ(Relatorio().campos[COL_NOMEPROD], "TransCheck ");
    Rede(41, 0x30).Byte(REG_BANDEIRA_REDE41, 3).Carrega();
    EXPECT_EQ(NomeProdutoPorRede(), "Restaurante");
    Codigo(279, 1).Carrega();
    EXPECT_EQ(NomeProdutoPorRedeEstendida(), "Sodexo");
}

}  // namespace
