/*
 * Tests the lookup of a product name by card number, network and transaction in the BIN table, the
 * loading of that table and of brand names from INI files under config/, and network 58's
 * authorizer name from csu.ini. BinTest clears the shared BIN table and brand table before and
 * after each test, so nothing loaded in one test is seen by the next. Config writes a file and
 * clears the INI cache so the next read sees the new text. Nome loads a record through
 * RegistroBuilder, then runs BuscaNomeProdutoPorBin, which reads that record and fills
 * COL_NOMEPROD.
 */
#include "report/bin.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "extensao_fixture.h"
#include "registro_builder.h"
#include "report/decodificadores.h"
#include "report/registro.h"
#include "report/utilitarios.h"

namespace {

using reporttest::ExtensaoTest;
using reporttest::RegistroBuilder;

class BinTest : public ExtensaoTest {
  protected:
    void SetUp() override {
        ExtensaoTest::SetUp();
        // TabBin() is shared state that LeCodRedeIni fills, so it is reset here and in TearDown.
        TabBin() = TabelaBin{};
        LimpaTabBandeiras(Relatorio().bandeiras);
    }
    void TearDown() override {
        TabBin() = TabelaBin{};
        LimpaTabBandeiras(Relatorio().bandeiras);
        ExtensaoTest::TearDown();
    }
    void Config(const std::string& nome, const std::string& texto) {
        Escreve("config/" + nome, {texto});
        // Without this clear, a file rewritten within one test, as Bandeiras.ini and csu.ini are
        // below, would still be read from the cache.
        ZV_InifileCacheClear();
    }
    // The product name the BIN table gives a card on network 30 ("" when none matches).
    std::string Nome(const std::string& cartao, uint8_t transacao, uint8_t rede = 30) {
        // The loaded record is what BuscaNomeProdutoPorBin reads; its false result, meaning no
        // product matched, gives "".
        RegistroBuilder().Rede(rede).Transacao(transacao).Cartao(cartao).Carrega();
        return BuscaNomeProdutoPorBin() ? Relatorio().campos[COL_NOMEPROD] : std::string();
    }
};

// The cases cover four pattern forms. "a-b" is an inclusive range on the card's leading digits.
// "x*y" needs both the prefix x and the suffix y, so "...0021" fails "5067*12". A plain text is a
// prefix. An empty pattern matches any card.
TEST(BinConfereTest, PatternForms) {
    struct Caso {
        const char* cartao;
        const char* padrao;
        bool confere;
    };
    const Caso casos[] = {
        {"5067000000000000", "506700-506799", true},   // low bound
        {"5067990000000099", "506700-506799", true},   // high bound
        {"5067450000000000", "506700-506799", true},
        {"5068000000000000", "506700-506799", false},  // above
        {"5066990000000000", "506700-506799", false},  // below
        {"5067000000000012", "5067*12", true},
        {"5067000000000021", "5067*12", false},
        {"5068000000000012", "5067*12", false},
        {"6062825624254001", "6062", true},
        {"6063825624254001", "6062", false},
        {"6063825624254001", "", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.cartao) + " " + c.padrao);
        EXPECT_EQ(BinConfere(c.cartao, c.padrao), c.confere);
    }
}

TEST_F(BinTest, LoadsTheTableFromRelkorvoIni) {
    // Only numeric sections of at most three digits become networks, zero-padded and kept in file
    // order. A network's products stop at the first missing Tipo_n, so Tipo_004 after a missing
    // Tipo_003 is not read. Names are cut or padded to 20 characters. An empty pattern between
    // ";;" is kept. Patterns beyond MAX_PADROES_BIN are dropped. A code of "   " ends the network
    // list.
    Config("relkorvo.ini",
           "[Geral]\nTipo_001=C\n"
           "[abc]\nTipo_001=C\n[123456789012345678901]\nTipo_001=C\n"
           "[30]\nTipo_001=D\nNome_001=HIPER DEBITO COM NOME LONGO\nBins_001=6062;;5067*12\n"
           "Tipo_002=C\nNome_002=HIPER\nBins_002=6062\nTipo_004=C\n"
           "[ConsultaCartao]\nTipo_001=C\n"
           "[7]\nTipo_001=P\nNome_001=PRE\nBins_001=1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22\n");
    TabelaBin& tabela = TabBin();
    LeCodRedeIni(tabela);
    EXPECT_EQ(tabela.redes[0].codigo, "030");
    EXPECT_EQ(tabela.redes[0].primeiro_produto, 1);
    EXPECT_EQ(tabela.redes[0].qtd_produtos, 2);
    EXPECT_EQ(tabela.redes[1].codigo, "007");
    EXPECT_EQ(tabela.redes[1].primeiro_produto, 3);
    EXPECT_EQ(tabela.redes[1].qtd_produtos, 1);
    EXPECT_EQ(tabela.redes[2].codigo, "   ");
    EXPECT_EQ(tabela.produtos[0].tipo, 'D');
    EXPECT_EQ(tabela.produtos[0].nome, "HIPER DEBITO COM NOM");
    EXPECT_EQ(tabela.produtos[0].qtd_padroes, 3);
    EXPECT_EQ(tabela.produtos[0].padroes[1], "");
    EXPECT_EQ(tabela.produtos[1].nome, "HIPER               ");
    EXPECT_EQ(tabela.produtos[2].qtd_padroes, MAX_PADROES_BIN);
    EXPECT_EQ(tabela.produtos[3].tipo, ' ');
}

TEST_F(BinTest, LooksTheCardUpByNetworkTypeAndPattern) {
    // In these cases transactions 0x20 and 0x21 look for type D, 0x30 and 0x31 for type C, and
    // 0xA0 finds nothing. When two products match, the later one wins. Network 31's empty pattern
    // matches any card, and network 32 has no section.
    Config("RELKORVO.INI",
           "[30]\nTipo_001=D\nNome_001=DEBITO\nBins_001=6062\n"
           "Tipo_002=C\nNome_002=CREDITO\nBins_002=6062\n"
           "Tipo_003=C\nNome_003=FAIXA\nBins_003=506700-506799\n"
           "Tipo_004=C\nNome_004=FAIXA ESTREITA\nBins_004=506750-506760\n"
           "[31]\nTipo_001=D\nNome_001=TODOS\nBins_001=9999;;8888\n");
    LeCodRedeIni(TabBin());
    struct Caso {
        const char* cartao;
        uint8_t transacao;
        uint8_t rede;
        std::string esperado;
    };
    const Caso casos[] = {
        {"6062825624254001", 0x30, 30, "CREDITO             "},
        {"6062825624254001", 0x20, 30, "DEBITO              "},
        {"6062825624254001", 0xA0, 30, ""},
        {"5067000000000000", 0x30, 30, "FAIXA               "},
        {"5067550000000000", 0x30, 30, "FAIXA ESTREITA      "},  // the later entry wins
        {"5068000000000000", 0x30, 30, ""},
        {"1234567890123456", 0x21, 31, "TODOS               "},
        {"1234567890123456", 0x31, 31, ""},
        {"6062825624254001", 0x30, 32, ""},
        {"", 0x30, 30, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cartao);
        EXPECT_EQ(Nome(c.cartao, c.transacao, c.rede), c.esperado);
    }
}

TEST_F(BinTest, BrandNamesOverrideTheProductName) {
    // Brand names are read only when HabilitaBandeira=1. The empty name for code 15 still counts,
    // so quantidade is 2, but it leaves the product name as it is. The name is replaced only when
    // the record's mark byte is '#'.
    Config("bandeiras.ini", "[Geral]\nHabilitaBandeira=1\n[NomeBandeira]\n7=ELO\n15=\n");
    TabBandeiras& tabela = Relatorio().bandeiras;
    CarregaBandeirasIni(tabela);
    EXPECT_EQ(tabela.quantidade, 2);
    struct Caso {
        uint8_t marca;
        uint16_t codigo;
        const char* esperado;
    };
    const Caso casos[] = {{'#', 7, "ELO"}, {'#', 15, "PRODUTO"}, {'X', 7, "PRODUTO"}};
    for (const Caso& c : casos) {
        RegistroBuilder().Byte(REG_MARCA_BANDEIRA, c.marca).U16(REG_BANDEIRA, c.codigo).Carrega();
        // Reset before each case, since NomeBandeiraPorCodigo only overwrites this field when a
        // brand applies.
        Relatorio().campos[COL_NOMEPROD] = "PRODUTO";
        NomeBandeiraPorCodigo(tabela);
        EXPECT_EQ(Relatorio().campos[COL_NOMEPROD], c.esperado);
    }
}

TEST_F(BinTest, BrandFileLoadsOnlyWhenEnabledAndStopsAtABadKey) {
    // With HabilitaBandeira=0 nothing is loaded.
    Config("Bandeiras.ini", "[Geral]\nHabilitaBandeira=0\n[NomeBandeira]\n7=ELO\n");
    CarregaBandeirasIni(Relatorio().bandeiras);
    EXPECT_EQ(Relatorio().bandeiras.quantidade, 0);

    // The non-numeric key "xx" throws, but "7=ELO", read before it, stays in the table.
    Config("Bandeiras.ini", "[Geral]\nHabilitaBandeira=1\n[NomeBandeira]\n7=ELO\nxx=NADA\n9=AMEX\n");
    EXPECT_THROW(CarregaBandeirasIni(Relatorio().bandeiras), std::invalid_argument);
    EXPECT_EQ(Relatorio().bandeiras.nomes[7], "ELO");
}

TEST_F(BinTest, CsuNameOfNetwork58) {
    // Without csu.ini, COL_AUTORIZ keeps its value. A Nome entry is returned in upper case. A file
    // lacking [NomeCartao] Nome gives "CSU".
    RegistroBuilder().Rede(58).Carrega();
    Relatorio().campos[COL_AUTORIZ] = "ANTES";
    EXPECT_EQ(NomeAutorizadorRede058(), "ANTES");  // no CSU.INI: left unchanged

    Config("csu.ini", "[NomeCartao]\nNome=csu Gold\n");
    EXPECT_EQ(NomeAutorizadorRede058(), "CSU GOLD");

    Config("csu.ini", "[Outra]\n");
    EXPECT_EQ(NomeAutorizadorRede058(), "CSU");
}

}  // namespace
