/*
 * Tests for the per-company tables behind the listing. IndiceEmpresa gives each new key the next
 * free slot. The Soma* adders add counts and amounts into arrays indexed by that slot. The
 * Acumula* functions sort the loaded record, or a report passed to them, into those arrays and
 * into the payment and withdrawal grids. Every test shares Empresas() and the record that
 * RegistroBuilder::Carrega loads, so each one relies on the fixture to start from empty tables.
 */
#include "report/empresas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "regras_fixture.h"

namespace {

using reporttest::Compra;
using reporttest::RegistroBuilder;

// Reuses the rule-test fixture, which loads records into Relatorio() and gives the tables a fresh
// start for each test.
class EmpresasTest : public reporttest::RegrasTest {};

// Keys are numbered in first-seen order, and a repeated key returns its old number. Slots 3 up to
// MAX_CHAVES_EMPRESA-1 are filled with "K"+i so each gets i. After that a new key gets -1, a known
// key is still found, and clearing the table frees slot 0 again.
TEST_F(EmpresasTest, KeysGetNumbersInOrderAndAFullTableGivesNone) {
    EXPECT_EQ(IndiceEmpresa("00000001"), 0);
    EXPECT_EQ(IndiceEmpresa("00000002"), 1);
    EXPECT_EQ(IndiceEmpresa("00000001"), 0);
    EXPECT_EQ(IndiceEmpresa("0000000"), 2);  // compared by length too
    for (int32_t i = 3; i < MAX_CHAVES_EMPRESA; ++i) {
        ASSERT_EQ(IndiceEmpresa("K" + std::to_string(i)), i);
    }
    EXPECT_EQ(IndiceEmpresa("NOVA"), -1);
    EXPECT_EQ(IndiceEmpresa("K2701"), 2701);
    LimpaTabIndiceEmpresas();
    EXPECT_EQ(IndiceEmpresa("NOVA"), 0);
}

// The adders take their key number as given, and they set atual from the loaded record's company.
// That company is "00000009", which gets 1 because "00000001" has already taken 0.
TEST_F(EmpresasTest, AddersTakeAnyKeyNumberAndMoveTheCurrentKey) {
    Compra(192).Empresa("00000009").Carrega();
    IndiceEmpresa("00000001");
    // A key number above 40 and an amount above 21,474,836.47.
    EXPECT_TRUE(SomaValorTrocoPremiado(2701, "0000002147483648"));
    EXPECT_TRUE(SomaValorTrocoPremiado(2701, "9999999999999"));
    EXPECT_EQ(Empresas().valor_troco[2701], 2147483648 + 9999999999999);
    EXPECT_EQ(Empresas().atual, 1);  // "00000009" got number 1

    struct Caso {
        const char* nome;
        bool resultado;
    };
    // Each call is refused: a negative number, a number equal to MAX_CHAVES_EMPRESA, an empty
    // amount, an amount with a comma, and consultation kind 7. The checks below show that none of
    // them added anything.
    const Caso recusados[] = {
        {"no number", SomaValorTrocoPendente(-1, "100")},
        {"past the table", SomaQtdeTrocoPremiado(MAX_CHAVES_EMPRESA, 1)},
        {"empty amount", SomaValorConsultaEmpresa(3, "")},
        {"not a number", SomaValorConsultaEmpresa(3, "12,50")},
        {"unknown consultation", SomaQtdeConsultaEmpresa(3, 7, 1)},
    };
    for (const Caso& c : recusados) EXPECT_FALSE(c.resultado) << c.nome;
    EXPECT_EQ(Empresas().valor_cheque[3], 0);
    EXPECT_EQ(Empresas().valor_pendente[0], 0);

    // A known kind adds to its own counter. The two Zera* calls clear counts and troco amounts
    // independently.
    EXPECT_TRUE(SomaQtdeConsultaEmpresa(3, CONSULTA_AVS, 2));
    EXPECT_EQ(Empresas().qtde_avs[3], 2);
    ZeraQtdeConsultasPorEmpresa();
    EXPECT_EQ(Empresas().qtde_avs[3], 0);
    ZeraValorTrocoPremiadoPorEmpresa();
    EXPECT_EQ(Empresas().valor_troco[2701], 0);
}

// Each case gives the expected completed and pending counts. With the record's amount at 1000, a
// count of 1 gives an amount of 1000. Code 192 is pending in states 33 and 2. Code 191 is pending
// only in state 33. Response 11 completes only on network 4, and state 135 completes.
TEST_F(EmpresasTest, TrocoPremiadoCompletedAndPending) {
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        int64_t concluidas;
        int64_t pendentes;
    };
    const std::vector<Caso> casos = {
        {"code 192 in state 33", Compra(192).Estado(33), 0, 1},
        {"code 192 in state 2", Compra(192).Estado(2), 0, 1},
        {"code 191 in state 2", Compra(191).Estado(2), 0, 0},
        {"code 191 in state 33", Compra(191).Estado(33), 0, 1},
        {"011 on network 4", Compra(192).Resposta("11").Rede(4), 1, 0},
        {"011 on network 5", Compra(192).Resposta("11").Rede(5), 0, 0},
        {"000 in state 135", Compra(192).Estado(135), 1, 0},
    };
    for (const Caso& c : casos) {
        // Resets the tables for each case so that counts do not carry over.
        Empresas() = TabelasEmpresas{};
        c.registro.Carrega();
        // The listing classifies by company and PDV: the record's key is not its company.
        Empresas().atual = IndiceEmpresa("00000001PDV1");
        AcumulaTrocoPremiadoPorEmpresa();
        EXPECT_EQ(Empresas().qtde_troco[0], c.concluidas) << c.nome;
        EXPECT_EQ(Empresas().valor_troco[0], c.concluidas * 1000) << c.nome;
        EXPECT_EQ(Empresas().qtde_pendente[0], c.pendentes) << c.nome;
        EXPECT_EQ(Empresas().valor_pendente[0], c.pendentes * 1000) << c.nome;
        // Slot 1 stays empty, so the totals go only to the slot held in atual.
        EXPECT_EQ(Empresas().qtde_troco[1] + Empresas().qtde_pendente[1], 0) << c.nome;
    }
}

// Code 112 counts a cheque even when its amount is empty, and with 4500 it adds that amount. Code
// 22 counts one AVS. Code 0x30 counts nothing. The totals are 2 cheques, 4500 and 1 AVS.
TEST_F(EmpresasTest, ConsultationsByCode) {
    Empresas().atual = IndiceEmpresa("00000001");
    Compra(112, "").Carrega();
    AcumulaConsultasPorEmpresa();
    Compra(112, "0000000004500").Carrega();
    AcumulaConsultasPorEmpresa();
    Compra(22).Carrega();
    AcumulaConsultasPorEmpresa();
    Compra(0x30).Carrega();
    AcumulaConsultasPorEmpresa();
    EXPECT_EQ(Empresas().valor_cheque[0], 4500);
    EXPECT_EQ(Empresas().qtde_cheque[0], 2);
    EXPECT_EQ(Empresas().qtde_avs[0], 1);
}

// Code 64 fills cells 1–2 and code 65 fills cells 3–4 of the company's row. Cells nothing was
// added to stay empty, and code 0x30 adds no row. For example, 1000 + 250 gives "1250" with a
// count of "2".
TEST_F(EmpresasTest, PaymentGridHasOneRowPerCompany) {
    GradeTextos& grade = Empresas().pagamentos;
    Compra(64, "0000000001000").Carrega();
    AcumulaPagamentoPorEmpresa();
    Compra(64, "0000000000250").Carrega();
    AcumulaPagamentoPorEmpresa();
    Compra(65, "0000000000100").Empresa("00000002").Carrega();
    AcumulaPagamentoPorEmpresa();
    Compra(0x30).Carrega();
    AcumulaPagamentoPorEmpresa();

    ASSERT_EQ(grade.Linhas(), 2u);
    const std::vector<std::string> linha0 = {"00000001", "2", "1250", "", ""};
    const std::vector<std::string> linha1 = {"00000002", "", "", "1", "100"};
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(grade.Celula(c, 0), linha0[c]) << c;
        EXPECT_EQ(grade.Celula(c, 1), linha1[c]) << c;
    }

    // A cleared row is taken again before the grid grows.
    grade.DefineCelula(PAG_EMPRESA, 0, "");
    Compra(64).Empresa("00000003").Carrega();
    AcumulaPagamentoPorEmpresa();
    EXPECT_EQ(grade.Celula(PAG_EMPRESA, 0), "00000003");
    EXPECT_EQ(grade.Linhas(), 2u);
}

// All four records share company and product, so they land in one row. The expected cells are what
// those four calls add up to.
TEST_F(EmpresasTest, WithdrawalGridByCompanyAndProduct) {
    GradeTextos& grade = Empresas().saques;
    Compra(0x20).Carrega();
    Relatorio().campos[COL_NOMEPROD] = "MAESTRO";
    AcumulaSaquePorEmpresa(4);
    Compra(0x20).Carrega();
    Relatorio().campos[COL_NOMEPROD] = "MAESTRO";
    AcumulaSaquePorEmpresa(9);
    Compra(35, "0000000000300").Carrega();
    Relatorio().campos[COL_NOMEPROD] = "MAESTRO";
    AcumulaSaquePorEmpresa(10);
    Compra(75, "0000000000800").Carrega();   // a withdrawal is no valid purchase
    Relatorio().campos[COL_NOMEPROD] = "MAESTRO";
    AcumulaSaquePorEmpresa(11);

    ASSERT_EQ(grade.Linhas(), 1u);
    const std::vector<std::string> esperado = {"00000001", "MAESTRO", "2", "0", "1", "0", "5"};
    for (size_t c = 0; c < esperado.size(); ++c) EXPECT_EQ(grade.Celula(c, 0), esperado[c]) << c;
}

// On network 4, the withdrawal amount comes from the file named in caminho_extensao_004. Record
// index 1 holds 2000 at offset 146, so the row total is "2000".
TEST_F(EmpresasTest, WithdrawalAmountOfNetwork4ComesFromItsExtension) {
    ativo_.Base(raiz_.path() + "/");
    const std::string caminho = Escreve(
        "log/ext_0315.004",
        {reporttest::RegistroExt(648, {}), reporttest::RegistroExt(648, {{146, "0000000002000"}})});
    Extensao().caminho_extensao_004 = caminho;
    Compra(0x20).Rede(4).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    Relatorio().campos[COL_NOMEPROD] = "VISA ELECTRON";
    AcumulaSaquePorEmpresa(0);
    EXPECT_EQ(Empresas().saques.Celula(SAQ_TOTAL_SAQUE, 0), "2000");
}

// The adders by company read the report they are given, not the program's record: with a
// report of its own, each adds that report's record, and the program's record (of another
// company and a code none of them takes) adds nothing.
TEST_F(EmpresasTest, AddersByCompanyReadTheReportTheyAreGiven) {
    // The program's own record uses a code that no adder takes, and it has a different company and
    // product. Any row or count it produced would therefore show up in the checks.
    Compra(0x30).Empresa("00000009").Carrega();
    Relatorio().campos[COL_NOMEPROD] = "DO PROGRAMA";
    auto proprio = std::make_unique<EstadoRelatorio>();
    // Replaces only the record bytes, so fields such as COL_NOMEPROD keep whatever was last set on
    // the report.
    auto carrega = [&](const RegistroBuilder& registro) { proprio->registro = registro.Bytes(); };

    carrega(Compra(64, "0000000001000").Empresa("00000007"));
    AcumulaPagamentoPorEmpresa(*proprio);
    EXPECT_EQ(Empresas().pagamentos.Celula(PAG_EMPRESA, 0), "00000007");
    EXPECT_EQ(Empresas().pagamentos.Celula(PAG_TOTAL, 0), "1000");

    carrega(Compra(0x20).Empresa("00000007"));
    proprio->campos[COL_NOMEPROD] = "PROPRIO";
    AcumulaSaquePorEmpresa(4, *proprio);
    EXPECT_EQ(Empresas().saques.Celula(SAQ_PRODUTO, 0), "PROPRIO");
    EXPECT_EQ(Empresas().saques.Celula(SAQ_QTDE_COMPRAS, 0), "1");

    Empresas().atual = IndiceEmpresa("00000007");
    carrega(Compra(112, "0000000004500").Empresa("00000007"));
    AcumulaConsultasPorEmpresa(*proprio);
    EXPECT_EQ(Empresas().valor_cheque[0], 4500);
    EXPECT_EQ(Empresas().qtde_cheque[0], 1);

    carrega(Compra(192).Estado(33).Empresa("00000007"));
    AcumulaTrocoPremiadoPorEmpresa(*proprio);
    EXPECT_EQ(Empresas().qtde_pendente[0], 1);
    // The current key became the record's company, not the program's record's.
    EXPECT_EQ(Empresas().atual, IndiceEmpresa("00000007"));
}

// ZeraTabEmpresas empties the listing's company/PDV keys, checked here at a high slot.
TEST_F(EmpresasTest, ListingCompanyTableIsCleared) {
    Empresas().empresas[2709] = "00000001PDV00001";
    ZeraTabEmpresas();
    EXPECT_EQ(Empresas().empresas[2709], "");
}

}  // namespace
