/*
 * Tests the summary module in three parts. ColunaResumoDebito and ColunaResumoCredito read the
 * loaded record and return a column, or -1 when no rule applies. TabResumo holds numbered blocks,
 * each registered for a key by AlocaBlocoResumo, and each block holds rows found by product or by
 * authoriser and product. SomaCelulaResumo adds the current record's amount into one cell of a
 * row. Every test that allocates blocks ends with LiberaTabResumo.
 */
#include "report/resumo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regras_fixture.h"

namespace {

using reporttest::Compra;
using reporttest::RegistroBuilder;
using reporttest::RegistroExt;

// Adds nothing to RegrasTest; it keeps the extension root and the resets around each test.
class ResumoTest : public reporttest::RegrasTest {};

// Sets the processing code on a copy of the builder, which keeps the long case rows short.
RegistroBuilder Proc(RegistroBuilder r, const char* proc) {
    return r.Texto(REG_CODIGO_PROCESSAMENTO, proc);
}

// One table of codes, networks and processing codes through both rule lists: the first rule
// that applies gives the column.
TEST_F(ResumoTest, ColumnsOfTheDebitAndCreditSummaries) {
    // Index 1 has byte 1 and index 2 has byte 2 at offset 96. In the rows below, network 125 plan
    // 1 gives credit column 5, plan 2 gives 4, and no index gives 3.
    Escreve("log/ext_0315.v41", {RegistroExt(745, {}), RegistroExt(745, {{96, "\x01"}}),
                                 RegistroExt(745, {{96, "\x02"}})});
    // Expected columns of the two summaries; -1 means the record falls in no column of that
    // summary.
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        int32_t debito;
        int32_t credito;
    };
    // Worked rows: code 25 approved gives debit 17 and credit 3, but denied it gives credit -1
    // while debit stays 17. On network 58, 1 instalment gives 3; 3 instalments give 4 with
    // processing code 003000 and 5 without it.
    const std::vector<Caso> casos = {
        {"code 25 without instalments", Compra(25), 17, 3},
        {"code 25 denied", Compra(25).Resposta("51"), 17, -1},
        {"code 26", Compra(26), 14, 14},
        {"code 27 with 200000", Proc(Compra(27), "200000"), 24, 14},
        {"code 34", Compra(34), 2, 3},
        {"code 36", Compra(36), 1, 3},
        {"code 39", Compra(39), -1, 3},
        {"code 40", Compra(40), 8, 3},
        {"code 161 on network 249", Compra(161).Rede(249), 26, 3},
        {"code 161", Compra(161), 10, 3},
        {"code 172", Compra(172), -1, 3},
        {"other code on network 5 with 090000", Proc(Compra(0x20).Rede(5), "090000"), 23, 3},
        {"code 16 approved", Compra(16).Texto(REG_PARCELAS, "5"), 0, 3},
        {"code 16 in state 132", Compra(16).Estado(132), 0, -1},
        {"network 118 points", Proc(Compra(0x30).Rede(118), "003040"), 0, 25},
        {"code 52 on network 125", Compra(52).Rede(125), 0, 22},
        {"code 52 on network 23 with 003900", Proc(Compra(52).Rede(23), "003900"), 0, 18},
        {"code 53 on network 23 with 003900", Proc(Compra(53).Rede(23), "003900"), 0, 3},
        {"code 52 on network 7", Compra(52), 0, 6},
        {"code 63", Compra(63), 0, -1},
        {"network 58 with 1 instalment", Compra(0x30).Rede(58).Texto(REG_PARCELAS, "1"), 0, 3},
        {"network 58 with 3 and 003000",
         Proc(Compra(0x30).Rede(58).Texto(REG_PARCELAS, "3"), "003000"), 0, 4},
        {"network 58 with 3", Compra(0x30).Rede(58).Texto(REG_PARCELAS, "3"), 0, 5},
        {"network 161 code 240 with 193820", Proc(Compra(240).Rede(161), "193820"), 0, 5},
        {"network 93 code 48 without instalments", Compra(48).Rede(93), 0, 19},
        {"network 93 code 50 with 4", Compra(50).Rede(93).Texto(REG_PARCELAS, "4"), 0, 21},
        {"code 60", Compra(60).Texto(REG_PARCELAS, "4"), 0, 20},
        {"code 17 with 4 instalments keeps its provisional 3",
         Compra(17).Texto(REG_PARCELAS, "4"), 0, 3},
        {"code 28 with 4 instalments keeps its provisional 17",
         Compra(28).Texto(REG_PARCELAS, "4"), 17, 17},
        {"003010 with 4", Proc(Compra(0x30).Texto(REG_PARCELAS, "4"), "003010"), 0, 4},
        {"003000 on network 1", Proc(Compra(0x30).Rede(1).Texto(REG_PARCELAS, "4"), "003000"), 0,
         5},
        {"003800 on code 266", Proc(Compra(0x30).Codigo(266).Texto(REG_PARCELAS, "4"), "003800"),
         0, 4},
        {"network 125 plan 1",
         Compra(0x30).Rede(125).Resposta("000").Texto(REG_PARCELAS, "4").U16(REG_INDICE_EXTENSAO,
                                                                             1),
         0, 5},
        {"network 125 plan 2",
         Compra(0x30).Rede(125).Resposta("000").Texto(REG_PARCELAS, "4").U16(REG_INDICE_EXTENSAO,
                                                                             2),
         0, 4},
        {"network 125 without a plan",
         Compra(0x30).Rede(125).Resposta("000").Texto(REG_PARCELAS, "4"), 0, 3},
        {"code 48 with 4", Compra(48).Texto(REG_PARCELAS, "4"), 0, 4},
        {"code 0xA5 with 4", Compra(0xA5).Texto(REG_PARCELAS, "4"), 0, 4},
        {"network 196 with 003800", Proc(Compra(0x30).Rede(196).Texto(REG_PARCELAS, "4"), "003800"),
         0, 4},
        {"anything else with 4", Compra(0x32).Texto(REG_PARCELAS, "4"), 0, 5},
        {"invalid instalments", Compra(0x32).Texto(REG_PARCELAS, "x"), 0, 5},
    };
    // Both functions read the same loaded record, and neither changes what the other returns.
    for (const Caso& c : casos) {
        c.registro.Carrega();
        EXPECT_EQ(ColunaResumoDebito(), c.debito) << c.nome;
        EXPECT_EQ(ColunaResumoCredito(), c.credito) << c.nome;
    }
}

// A block belongs to the key that registered it; LimpaTabResumo makes the newest block fresh
// and leaves the others.
TEST_F(ResumoTest, BlocksBelongToTheirKeys) {
    // Keys are registered as blocks 1 and 2; the block number is the index used in TabResumo().
    AlocaBlocoResumo(1, "00000001");
    AlocaBlocoResumo(2, "00000002");
    TabResumo()[1].titulo = "00000001";
    TabResumo()[2].titulo = "00000002";
    // A fresh block has no rows, so the search for the product returns 1, the first new row.
    ASSERT_EQ(ProcuraItemProduto("VISA", 2), 1);
    // Only the newest block, 2, loses its title and rows; block 1 keeps its title.
    LimpaTabResumo();
    EXPECT_EQ(TabResumo()[2].titulo, "");
    EXPECT_TRUE(TabResumo()[2].linhas.empty());
    EXPECT_EQ(TabResumo()[1].titulo, "00000001");

    // Lookup by key returns the block number, and 0 for an unknown or empty key.
    EXPECT_EQ(ProcuraBlocoResumo("00000002"), 2);
    EXPECT_EQ(ProcuraBlocoResumo("00000001"), 1);
    // A key that registered no block (the key table was full) finds none.
    EXPECT_EQ(ProcuraBlocoResumo("00000003"), 0);
    EXPECT_EQ(ProcuraBlocoResumo(""), 0);
    // After the release no key finds a block, so a later test starts with an empty table.
    LiberaTabResumo();
    EXPECT_EQ(ProcuraBlocoResumo("00000001"), 0);
}

// Rows are found by product (and authoriser), else a new row is added at the end, up to 999.
TEST_F(ResumoTest, RowsInOrderOfFirstAppearance) {
    AlocaBlocoResumo(1, "00000001");
    // A missing product gets the next row number, counted from 1, and the caller fills in its
    // product at index number minus 1.
    EXPECT_EQ(ProcuraItemProduto("VISA", 1), 1);
    TabResumo()[1].linhas[0].produto = "VISA";
    EXPECT_EQ(ProcuraItemProduto("MASTER", 1), 2);
    TabResumo()[1].linhas[1].produto = "MASTER";
    EXPECT_EQ(ProcuraItemProduto("VISA", 1), 1);
    EXPECT_EQ(ProcuraItemProduto("MASTER", 1), 2);
    EXPECT_EQ(ProcuraItemAutorizadorProduto("REDE", "VISA", 1), 3);
    // Row 3 is reset and then given both authoriser and product, so the two-key search matches it.
    TabResumo()[1].linhas[2] = ItemResumo{};
    TabResumo()[1].linhas[2].autorizador = "REDE";
    TabResumo()[1].linhas[2].produto = "VISA";
    EXPECT_EQ(ProcuraItemAutorizadorProduto("REDE", "VISA", 1), 3);
    // Block 7 was never allocated, so the search finds nothing.
    EXPECT_EQ(ProcuraItemProduto("X", 7), 0);  // no such block

    // Fills the block to QTD_LINHAS_RESUMO rows, naming rows 4 to 999 P3 to P998 after their
    // indices.
    TabResumo()[1].linhas.resize(QTD_LINHAS_RESUMO);
    for (size_t i = 3; i < TabResumo()[1].linhas.size(); ++i)
        TabResumo()[1].linhas[i].produto = "P" + std::to_string(i);
    // With every row named, a new product has no room and gets 0, while P998 at index 998 is still
    // found as row 999.
    EXPECT_EQ(ProcuraItemProduto("NOVO", 1), 0);  // all 999 rows in use
    EXPECT_EQ(ProcuraItemProduto("P998", 1), 999);
    LiberaTabResumo();
}

// Counting: the mark of the part counted last, the count and the amount without punctuation;
// only counted cells are held.
TEST_F(ResumoTest, SomaCelulaResumoCountsOneCell) {
    AlocaBlocoResumo(1, "00000001");
    ASSERT_EQ(ProcuraItemProduto("VISA", 1), 1);
    Relatorio().campos[COL_VALOR] = "        1.234,56";
    // Two counts of 1.234,56 in part 1 give quantity 2 and amount 123456 times 2, which is 246912,
    // with the punctuation dropped.
    SomaCelulaResumo(1, 1, 2, 'C', 1, 1);
    SomaCelulaResumo(1, 1, 2, 'C', 1, 1);
    Relatorio().campos[COL_VALOR] = "";
    // An empty amount in part 2 gives quantidade2 1 and valor2 0, and sets the mark to P, the mark
    // of the last call.
    SomaCelulaResumo(1, 1, 2, 'P', 2, 1);
    SomaCelulaResumo(1, 1, 5, 'C', 1, 27);
    SomaCelulaResumo(1, 2, 5, 'C', 1, 27);  // no row 2: nothing
    const ItemResumo& linha = TabResumo()[1].linhas[0];
    ASSERT_NE(linha.Celula(2, 1), nullptr);
    EXPECT_EQ(linha.Celula(2, 1)->tipo, 'P');
    EXPECT_EQ(linha.Celula(2, 1)->quantidade, 2);
    EXPECT_EQ(linha.Celula(2, 1)->valor, "246912");
    EXPECT_EQ(linha.Celula(2, 1)->quantidade2, 1);
    EXPECT_EQ(linha.Celula(2, 1)->valor2, "0");
    EXPECT_EQ(linha.Celula(5, 27)->quantidade, 1);
    // Cell (1,1) was never counted, so it is not held; only the two counted cells exist.
    EXPECT_EQ(linha.Celula(1, 1), nullptr);
    EXPECT_EQ(linha.QuantidadeCelulas(), 2u);
    // SomaCelulaResumo adds no row; the block still has only the row the search created.
    EXPECT_EQ(TabResumo()[1].linhas.size(), 1u);
    LiberaTabResumo();
}

}  // namespace
