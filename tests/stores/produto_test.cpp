/*
 * Tests the card-product lookups. InicializaProdutoKorvo picks a network and loads its compiled-in
 * table, and when the products database is present, lookups ask it first and fall back to the
 * table. The lookups return the product record, a five-character service code and a
 * sixteen-character product code. The tests also cover brand groups, the BIN load into
 * EMPRESA_IF_BIN, and the multibandeira.ini rules that decide, per company, whether a card is
 * accepted on a network. They also check InfoProdutoCartao's ten-byte little-endian stored form.
 */
#include "stores/produto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/prods_root.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::ProdsRoot;

std::string servico(const char* issuer, int32_t* found) {
    // The buffer starts full of 'x', so the test sees whether all five characters were written;
    // exactly five are returned, without relying on a terminator.
    char codigo[6] = "xxxxx";
    *found = RetornaCodigoServicoCartao(codigo, issuer);
    return std::string(codigo, 5);
}

std::string info_text(const InfoProdutoCartao& i) {
    // The five fields are joined as brand/product/flags/type/subtype, so a mismatch shows the
    // whole record.
    return std::to_string(i.bandeira) + "/" + std::to_string(i.produto) + "/" +
           std::to_string(i.flags) + "/" + std::to_string(i.tipo) + "/" + std::to_string(i.subtipo);
}

TEST(InfoProdutoCartao, StoredFormIsLittleEndian) {
    const InfoProdutoCartao info{0x01020304, 0x0506, 0x03, 0x07, 0x0809};
    uint8_t bytes[INFO_PRODUTO_CARTAO_TAMANHO];
    InfoProdutoCartaoCodifica(&info, bytes);
    // Each field is stored low byte first, in field order: 4 bytes of brand, 2 of product, 1 of
    // flags, 1 of type and 2 of subtype. For example, 0x01020304 becomes 04 03 02 01.
    const uint8_t golden[] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x03, 0x07, 0x09, 0x08};
    EXPECT_EQ(std::memcmp(bytes, golden, sizeof golden), 0);
    InfoProdutoCartao back{};
    InfoProdutoCartaoDecodifica(bytes, &back);
    EXPECT_EQ(info_text(back), info_text(info));
}

TEST(ProdutoBase, CompiledInTableOfNetwork265) {
    // There is no database, so only the compiled-in table of network 265 answers.
    ProdsRoot root(false);
    InicializaProdutoKorvo(265);
    struct Case {
        const char* code;
        const char* product;  // brand/product/flags/type/subtype
        const char* service;
        int32_t found;
    } cases[] = {
        {"001", "1/0/0/1/0", "00001", 1},   {"002", "2/0/0/1/0", "00002", 1},
        {"003", "1/0/0/2/0", "20002", 1},   {"004", "2/0/0/2/0", "20001", 1},
        {"005", "15/0/0/3/2", "10024", 1},  {"006", "15/0/0/3/1", "10025", 1},
        {"007", "15/0/0/3/3", "10027", 1},  {"008", "10/0/0/3/2", "10028", 1},
        {"009", "10/0/0/3/1", "10029", 1},  {"010", "10/0/0/3/3", "10032", 1},
        {"011", "10/0/0/3/0", "10003", 1},  {"012", "10/0/0/3/30", "10031", 1},
        {"013", "10/0/0/3/3", "10032", 1},  {"014", "58/0/0/3/2", "10047", 1},
        {"015", "58/0/0/3/1", "10048", 1},  {"016", "58/0/0/3/0", "10083", 1},
        {"017", "58/0/0/3/3", "10050", 1},  {"018", "58/0/0/3/27", "10070", 1},
        {"019", "16/0/0/1/0", "00031", 1},  {"020", "16/0/0/2/0", "20032", 1},
        {"021", "65/0/0/3/2", "10021", 1},  {"022", "65/0/0/3/1", "10022", 1},
        {"023", "6/0/0/1/0", "00003", 1},   {"024", "3/0/0/1/0", "00004", 1},
        {"025", "5/0/0/1/0", "00012", 1},   {"026", "0/0/0/0/0", "00000", 0},
        {"01", "0/0/0/0/0", "00000", 0},    {"korvo_c", "0/0/0/0/0", "00000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        InfoProdutoCartao info;
        // Filling the record with 0x55 shows that every field is written, even when the card is
        // unknown.
        std::memset(&info, 0x55, sizeof info);
        RetornaProdutoCartao(&info, c.code);
        EXPECT_EQ(info_text(info), c.product);
        int32_t found = -1;
        EXPECT_EQ(servico(c.code, &found), c.service);
        EXPECT_EQ(found, c.found);
        char product_code[16];
        // The product code exists only in the database, so here all sixteen bytes come back
        // zeroed.
        std::memset(product_code, 'x', sizeof product_code);
        RetornaCodigoProdutoCartao(product_code, c.code);  // database only
        EXPECT_EQ(std::string(product_code, 16), std::string(16, '\0'));
    }
    // The result still reports found when the output buffer is null.
    EXPECT_EQ(RetornaCodigoServicoCartao(nullptr, "003"), 1);
}

TEST(ProdutoBase, StartFailures) {
    ProdsRoot root(false);
    InicializaProdutoKorvo(265);
    {
        zvtest::TraceCapture capture;
        // Network 0 is refused with one trace at level 20, and the table already loaded stays in
        // force.
        InicializaProdutoKorvo(0);
        ASSERT_EQ(capture.records.size(), 1u);
        EXPECT_EQ(capture.records[0].message, "Codigo IF invalido");
        EXPECT_EQ(capture.records[0].context, "DUREDAVEZ");
        EXPECT_EQ(capture.records[0].level, 20);
        ASSERT_FALSE(capture.records[0].contexts.empty());
        EXPECT_EQ(capture.records[0].contexts[0].function, "InicializaProdutoKorvo");
        EXPECT_EQ(capture.records[0].contexts[0].file, "basico\\duredavez");
    }
    InfoProdutoCartao info;
    RetornaProdutoCartao(&info, "003");
    EXPECT_EQ(info_text(info), "1/0/0/2/0");  // nothing changed

    {
        zvtest::TraceCapture capture;
        // Network 1 has no table. Its load failure is traced and the table is cleared, so every
        // lookup then gives zeros and not found.
        InicializaProdutoKorvo(1);
        bool tables = false;
        for (const auto& r : capture.records)
            if (r.message == "Falha ao carregar as tabelas") tables = true;
        EXPECT_TRUE(tables);
    }
    RetornaProdutoCartao(&info, "003");
    EXPECT_EQ(info_text(info), "0/0/0/0/0");
    int32_t found = -1;
    EXPECT_EQ(servico("003", &found), "00000");
    EXPECT_EQ(found, 0);
}

// The product base over the fixture database, network 265.
class ProdutoBanco : public ::testing::Test {
  protected:
    // The members are built before SetUp runs, so root_ has made the database before the product
    // base starts.
    void SetUp() override { InicializaProdutoKorvo(265); }
    ProdsRoot root_;
};

TEST_F(ProdutoBanco, DatabaseFirstThenTables) {
    struct Case {
        const char* code;
        const char* lower;
        const char* product;
        const char* service;
        const char* product_code;
    } cases[] = {
        {"001", nullptr, "1/1/0/1/0", "10001", "000010001000100"},
        {"001", "4", "1/3/0/1/0", "10013", "000010003000100"},
        {"050", nullptr, "50/7/3/4/2", "10050", "000500007030402"},
        {"003", nullptr, "1/0/0/2/0", "20002", ""},    // not in the database: the table answers
        // No service row in the database: the table row of "002" (brand 2, type 1) answers.
        {"002", nullptr, "1/2/0/2/0", "00002", "000010002000200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        InfoProdutoCartao info;
        // The same lower value goes to both extra arguments. With nullptr, the row without a lower
        // value answers; with "4", the row for that value answers.
        RetornaProdutoCartaov2(&info, c.code, c.lower, c.lower);
        EXPECT_EQ(info_text(info), c.product);
        char codigo[5];
        EXPECT_EQ(RetornaCodigoServicoCartaov2(codigo, c.code, c.lower, c.lower), 1);
        EXPECT_EQ(std::string(codigo, 5), c.service);
        char product_code[16];
        RetornaCodigoProdutoCartaov2(product_code, c.code, c.lower, c.lower);
        // The product code is a terminated string here and is empty when only the table answered.
        EXPECT_EQ(std::string(product_code), c.product_code);
    }
}

TEST_F(ProdutoBanco, GroupsByBrand) {
    EXPECT_EQ(BandeiraTrabalhaComGrupo("001"), 1);
    EXPECT_EQ(BandeiraTrabalhaComGrupo("020"), 0);
    EXPECT_EQ(BandeiraTrabalhaComGrupo("999"), 0);
    // With HabilitaPorBandeira cleared, "020" works with groups too.
    root_.exec("UPDATE GRUPO_IF_HAB SET HabilitaPorBandeira = 0;");
    EXPECT_EQ(BandeiraTrabalhaComGrupo("020"), 1);
}

TEST(ProdutoSemBanco, GroupsAndBinLoadNeedTheDatabase) {
    ProdsRoot root(false);
    InicializaProdutoKorvo(265);
    // With no database, groups are reported on, and the BIN update is refused with 0. AdicionaBin
    // and TerminaAtualizacaoBins still run without error.
    EXPECT_EQ(BandeiraTrabalhaComGrupo("020"), 1);
    EXPECT_EQ(ComecaAtualizacaoBins("EMPRESA1"), 0);
    AdicionaBin("4", "4", "001", 1, nullptr);
    TerminaAtualizacaoBins(1);
}

TEST_F(ProdutoBanco, BinLoad) {
    // Only the first eight characters name the company, so the rows land under "EMPRESA1".
    ASSERT_EQ(ComecaAtualizacaoBins("EMPRESA1 and more"), 1);
    AdicionaBin("4", "4", "001", 0x01, "texto");
    AdicionaBin("42", "420999", "001", 0x20, nullptr);
    TerminaAtualizacaoBins(1);
    // Lower bounds are padded with zeros to nine digits: "4" becomes 400000000 and "42" becomes
    // 420000000.
    EXPECT_EQ(root_.query("SELECT group_concat(Bin_inferior, ',') FROM (SELECT Bin_inferior "
                          "FROM EMPRESA_IF_BIN WHERE Cod_Empresa = 'EMPRESA1' ORDER BY 1)"),
              "400000000,420000000");
}

// multibandeira.ini rules over the compiled-in tables (no database).
class Multibandeira : public ::testing::Test {
  protected:
    Multibandeira() : root_(false) {}
    // Clearing the flags keeps PRODUTO_ACEITA_REDE_ZERO from leaking into the next test.
    void TearDown() override { AtribuiFlagsProduto(0); }

    // Each file is written beside its place and renamed over it, so a rewrite within one tick
    // of the clock is a new file to the INI cache.
    static void rules(const std::string& path, const std::string& lines) {
        // The header line is always written first, so each case supplies only the rule lines.
        zvtest::put_file(path + ".new", "[Bandeiras]\r\n" + lines);
        std::filesystem::rename(path + ".new", path);
    }
    void general(const std::string& lines) {
        rules(root_.path() + "/config/multibandeira.ini", lines);
    }
    void company(const std::string& code, const std::string& lines) {
        const std::string folder = root_.path() + "/config/empresas/" + code;
        std::filesystem::create_directories(folder);
        rules(folder + "/multibandeira.ini", lines);
    }

    ProdsRoot root_;
};

TEST_F(Multibandeira, RulesOfTheGeneralFile) {
    // Each rule reads key=brand;text;type;network. Brand 4 counts as brand 1 and brand 60 as brand
    // 65. A rule of type 0 takes cards of type 1; type-6 cards match rules of type 2 or 3, and
    // type-5 cards match rules of type 1 or 0. The first rule whose brand and type fit decides,
    // and its network must be the current one. Rules with fewer than four fields or non-numeric
    // numbers never accept; extra fields still match.
    struct Case {
        const char* name;
        int32_t network;
        const char* rules;
        const char* card;
        int32_t accepted;
    } cases[] = {
        {"brand and type", 265, "a=1;x;1;265\r\n", "001", 1},
        {"brand 4 is brand 1", 265, "a=4;x;1;265\r\n", "001", 1},
        {"another network", 265, "a=1;x;1;274\r\n", "001", 0},
        {"another type", 265, "a=1;x;2;265\r\n", "001", 0},
        {"type 0 takes type 1", 265, "a=1;x;0;265\r\n", "001", 1},
        {"brand 60 is brand 65", 265, "a=60;;3;265\r\n", "021", 1},
        {"too few fields", 265, "a=1;x;1\r\n", "001", 0},
        {"not a number", 265, "a=1;x;1a;265\r\nb=1;x;1;265x\r\n", "001", 0},
        {"first matching rule wins", 265, "a=1;x;1;0\r\nb=1;x;1;265\r\n", "001", 0},
        {"non-matching lines are passed", 265, "a=2;x;1;265\r\nb=1;x;1;265;extra\r\n", "001", 1},
        {"type 0 does not take type 6", 274, "a=189;x;0;274\r\n", "korvo_f", 0},
        {"type 6 takes type 2", 274, "a=189;x;2;274\r\n", "korvo_f", 1},
        {"type 6 takes type 3", 274, "a=189;x;3;274\r\n", "korvo_f", 1},
        {"type 5 takes type 1", 274, "a=189;x;1;274\r\n", "korvo_g", 1},
        {"type 5 takes type 0", 274, "a=189;x;0;274\r\n", "korvo_g", 1},
        {"type 1 does not take type 5", 274, "a=189;x;5;274\r\n", "korvo_c", 0},
        {"unknown card", 265, "a=1;x;1;265\r\n", "099", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InicializaProdutoKorvo(c.network);
        general(c.rules);
        EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", c.card), c.accepted);
        // The card is accepted when the list holds the rule's network. With a count of 1 only
        // network 1 is seen, so it is refused.
        const int32_t networks[] = {1, c.network};
        EXPECT_EQ(VerificaCartaoRede("EMPRESA1", c.card, networks, 2), c.accepted);
        EXPECT_EQ(VerificaCartaoRede("EMPRESA1", c.card, networks, 1), 0);
    }
}

TEST_F(Multibandeira, NetworkZeroAndTheOption) {
    InicializaProdutoKorvo(265);
    general("a=2;x;1;274\r\nb=1;x;2;0\r\n");
    // The network comes from the matching rule. A rule naming network 0, no matching rule and an
    // unknown card all give -1.
    EXPECT_EQ(RetornaRedeMultibandeira("EMPRESA1", "002"), 274);
    EXPECT_EQ(RetornaRedeMultibandeira("EMPRESA1", "003"), -1);  // rule of network 0
    EXPECT_EQ(RetornaRedeMultibandeira("EMPRESA1", "019"), -1);  // no rule
    EXPECT_EQ(RetornaRedeMultibandeira("EMPRESA1", "099"), -1);  // no card
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "019"), 0);
    AtribuiFlagsProduto(PRODUTO_ACEITA_REDE_ZERO);
    // With the flag set, a card with no rule counts as network 0 and is accepted, but a rule that
    // names network 0 still refuses.
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "019"), 1);  // no rule: network 0
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "003"), 0);  // a rule's network 0 refuses
}

TEST_F(Multibandeira, CompanyFileOverridesTheGeneralOne) {
    InicializaProdutoKorvo(265);
    general("a=1;x;1;265\r\n");
    company("EMPRESA2", "a=1;x;1;274\r\n");
    // A company's own file replaces the general one. A null company, or a company without a file,
    // uses the general file.
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "001"), 1);
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA2", "001"), 0);
    // Only the first eight characters pick the folder, so "EMPRESA2-longer" reads EMPRESA2's file.
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA2-longer", "001"), 0);  // first 8 characters
    EXPECT_EQ(VerificaCartaoAceito(nullptr, "001"), 1);
}

TEST_F(Multibandeira, CompanyCodeCannotLeaveTheCompanyFolders) {
    InicializaProdutoKorvo(265);
    general("a=1;x;1;274\r\n");
    // "../prods" would name config/prods/multibandeira.ini.
    rules(root_.path() + "/config/prods/multibandeira.ini", "a=1;x;1;265\r\n");
    // The path-like code does not reach config/prods; the general rule for 274 answers, so the
    // card is refused.
    EXPECT_EQ(VerificaCartaoAceito("../prods", "001"), 0);
}

TEST_F(Multibandeira, MissingOrUnusableFileRejects) {
    InicializaProdutoKorvo(265);
    // With no file, every card is refused.
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "001"), 0);
    std::filesystem::create_directories(root_.path() + "/config/multibandeira.ini");  // a folder
    // A folder where the file should be is also refused.
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "001"), 0);
    std::filesystem::remove(root_.path() + "/config/multibandeira.ini");
    general("a=1;x;1;265\r\n");
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "001"), 1);
    // A larger file after a smaller one: the section buffer grows.
    std::string many;
    // The 2000 non-matching lines before the matching one make the section far larger than the one
    // read before.
    for (int i = 0; i < 2000; ++i) many += "k" + std::to_string(i) + "=2;x;1;265\r\n";
    general(many + "z=1;x;1;265\r\n");
    EXPECT_EQ(VerificaCartaoAceito("EMPRESA1", "001"), 1);
}

}  // namespace
