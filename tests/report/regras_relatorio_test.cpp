/*
 * Checks the report-kind predicates of regras_relatorio against records built with
 * RegistroBuilder. Each case loads one record into the shared report state with Carrega, then
 * calls either a single predicate on Relatorio() or RegistroPertenceAoTipo with a kind, and
 * compares the boolean it returns. Some tests first write extension files with Escreve, so that
 * predicates reading REG_INDICE_EXTENSAO find a record at that index. The withdrawal test also
 * checks the amount the predicates hand back through their out parameter. RegrasTest resets the
 * kind, filters, totals and tables around every test, so no case depends on an earlier test.
 */
#include "report/regras_relatorio.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "regras_fixture.h"

namespace {

using reporttest::Compra;
using reporttest::RegistroBuilder;
using reporttest::RegistroExt;

using Regra = std::function<bool(EstadoRelatorio&)>;

// Wraps RegistroPertenceAoTipo with a fixed kind, so kind membership fits the same Regra slot as
// predicates such as EhAprovada that take the report state directly.
Regra Tipo(int32_t tipo) {
    return [tipo](EstadoRelatorio& r) { return RegistroPertenceAoTipo(tipo, r); };
}

// One table row: a name printed on failure, the record to load, the rule to apply and the expected
// answer. The builder is held by value, so a base builder such as r011 can appear in several rows.
struct Caso {
    const char* nome;
    RegistroBuilder registro;
    Regra regra;
    bool esperado;
};

class TiposRelatorioTest : public reporttest::RegrasTest {
  protected:
    // Cases run in order, and each Carrega replaces the current record, so each rule sees only the
    // record of its own row.
    void Verifica(const std::vector<Caso>& casos) {
        for (const Caso& c : casos) {
            c.registro.Carrega();
            EXPECT_EQ(c.regra(Relatorio()), c.esperado) << c.nome;
        }
    }
};

// Takes the builder by value, so a const base builder such as virtual_ can be varied in its state
// while the original stays unchanged for the other rows.
RegistroBuilder Estado(RegistroBuilder r, uint8_t estado) { return r.Estado(estado); }

// The rows show that the approval rules depend on the network: response 11 is approved on network
// 4 but denied on network 5. State 133 completes a debit purchase while state 134 does not, and
// kinds 0 and 40 select no record.
TEST_F(TiposRelatorioTest, ApprovalStateAndCodeDecideThePurchaseKinds) {
    const RegistroBuilder r011 = Compra(0x30).Resposta("11").Rede(4);
    const RegistroBuilder r011_rede5 = Compra(0x30).Resposta("11").Rede(5);
    const RegistroBuilder debito133 = Compra(0x21).Estado(133);
    const RegistroBuilder debito134 = Compra(0x21).Estado(134);
    // cod247 carries response 51, yet the rows below still class it as a debit purchase in kind 3
    // and not as a valid purchase, so debit membership does not require a valid purchase.
    const RegistroBuilder cod247 = Compra(247).Byte(REG_SUBTIPO, 3).Resposta("51");
    Verifica({
        {"011 on network 4 is approved", r011, EhAprovada, true},
        {"011 on network 4 is a valid purchase", r011, EhCompraValida, true},
        {"011 on network 4 is a credit purchase", r011, EhCompraCredito, true},
        {"011 on network 4 is not denied", r011, Tipo(REL_NEGADAS), false},
        {"011 on network 5 is denied", r011_rede5, Tipo(REL_NEGADAS), true},
        {"011 on network 5 is no purchase", r011_rede5, EhCompraValida, false},
        {"state 133 code 0x21 is a debit purchase", debito133, EhCompraDebito, true},
        {"state 134 is not completed", debito134, EhConcluida, false},
        {"state 134 is no debit purchase", debito134, EhCompraDebito, false},
        {"state 134 is in kind 6", debito134, Tipo(REL_NAO_VALIDADAS), true},
        {"state 134 is in kind 21", debito134, Tipo(REL_CANCELADA_LOCAL), true},
        {"code 247 sub-type 3 is a debit purchase with 051", cod247, EhCompraDebito, true},
        {"code 247 sub-type 3 is in kind 3", cod247, Tipo(REL_COMPRAS_DEBITO), true},
        {"code 247 with 051 is no valid purchase", cod247, EhCompraValida, false},
        {"code 247 sub-type 2 is a cancellation",
         Compra(247).Byte(REG_SUBTIPO, 2), EhCancelamento, true},
        {"code 39 is outside the purchases", Compra(39), EhCodigoForaDasCompras, true},
        {"code 39 is no valid purchase", Compra(39), EhCompraValida, false},
        {"code 29 sub-type 5 is outside", Compra(29).Byte(REG_SUBTIPO, 5),
         EhCodigoForaDasCompras, true},
        {"code 131 with byte 194 0x21 is a debit purchase",
         Compra(131).Byte(REG_MODO_ENTRADA, 0x21), EhCompraDebito, true},
        {"code 131 with byte 194 0xA3 is a credit purchase",
         Compra(131).Byte(REG_MODO_ENTRADA, 0xA3), EhCompraCredito, true},
        {"code 131 in state 135 with 00 is a pre-authorisation",
         Compra(131).Estado(135).Rede(125).Resposta("00"), EhPreAutorizacao, true},
        {"code 131 in state 135 with 000 is none",
         Compra(131).Estado(135).Rede(125).Resposta("000"), EhPreAutorizacao, false},
        {"network 161 offline purchase with any code",
         Compra(0x05).Rede(161).Texto(REG_CODIGO_PROCESSAMENTO, "193810"), EhCompraCredito,
         true},
        {"network 161 offline cancellation",
         Compra(0x05).Rede(161).Texto(REG_CODIGO_PROCESSAMENTO, "223810"), EhCancelamento,
         true},
        {"network 118 points purchase",
         Compra(0x30).Rede(118).Texto(REG_CODIGO_PROCESSAMENTO, "003040"),
         EhCompraCreditoRede118, true},
        {"code 240 with 002090 is a payment",
         Compra(240).Texto(REG_CODIGO_PROCESSAMENTO, "002090"), EhPagamento, true},
        {"code 65 in state 132 is no payment cancellation", Compra(65).Estado(132),
         EhCancelamentoPagamento, false},
        {"code 74 in state 135 is a withdrawal cancellation", Compra(74).Estado(135),
         EhCancelamentoSaque, true},
        {"code 75 is a withdrawal", Compra(75), EhSaque, true},
        {"code 26 in state 135 approved is a reversal", Compra(26).Estado(135),
         EhEstornoPreAutorizacao, true},
        {"code 241 with 992000 is a debit top-up",
         Compra(241).Texto(REG_CODIGO_PROCESSAMENTO, "992000"), Tipo(REL_RECARGA_DEBITO), true},
        {"code 60 on network 246 is store credit", Compra(60).Rede(246),
         Tipo(REL_COMPRA_CREDIARIO), true},
        {"code 205 completed is a gift activation", Compra(205), Tipo(REL_ATIVACAO_GIFT), true},
        {"code 121 is in kind 10 whatever its state", Compra(121).Estado(6),
         Tipo(REL_GARANTIAS), true},
        {"code 121 in state 6 is no guarantee", Compra(121).Estado(6), EhGarantia, false},
        {"state 33 is pending", Compra(0x30).Estado(33), Tipo(REL_PENDENCIAS), true},
        {"0P1 is not denied", Compra(0x30).Resposta("P1"), EhNegada, false},
        {"code 1 is not unvalidated", Compra(1).Estado(1), EhNaoValidada, false},
        {"kind 0 selects nothing", Compra(0x30), Tipo(0), false},
        {"kind 40 selects nothing", Compra(0x30), Tipo(40), false},
    });
}

// Response 11 on network 4 authorises code 0xA1 but not code 0x30, although EhAprovada accepts
// code 0x30 with that response in the previous test; state 6 is rejected even with response 000.
TEST_F(TiposRelatorioTest, AuthorisedTransactionNeedsACompletedState) {
    Verifica({
        {"000 completed", Compra(0x30), EhTransacaoAutorizada, true},
        {"000 in state 6", Compra(0x30).Estado(6), EhTransacaoAutorizada, false},
        {"011 on network 4 with code 0xA1", Compra(0xA1).Rede(4).Resposta("11"),
         EhTransacaoAutorizada, true},
        {"011 on network 4 with code 0x30", Compra(0x30).Rede(4).Resposta("11"),
         EhTransacaoAutorizada, false},
    });
}

// Code 192 counts only when approved and in a completed state: state 135 passes, state 132 fails,
// and code 191 never passes.
TEST_F(TiposRelatorioTest, TrocoPremiadoIsCompletedOnlyWhenApproved) {
    const RegistroBuilder troco = Compra(192).Resposta("11").Rede(4);
    Verifica({
        {"011 on network 4", troco, EhTrocoPremiadoConcluido, true},
        {"011 on network 5", Compra(192).Resposta("11").Rede(5), EhTrocoPremiadoConcluido,
         false},
        {"state 132", Compra(192).Estado(132), EhTrocoPremiadoConcluido, false},
        {"state 135", Compra(192).Estado(135), EhTrocoPremiadoConcluido, true},
        {"code 191", Compra(191), EhTrocoPremiadoConcluido, false},
    });
}

// Network 50 with processing code 002030 makes a virtual purchase or cancellation. Both are kept
// out of the ordinary kinds 2, 4 and 5, while a plain cancellation on network 7 stays in kind 5.
TEST_F(TiposRelatorioTest, VirtualPurchasesAndCancellationsOfNetwork50) {
    const RegistroBuilder virtual_ =
        Compra(0x30).Rede(50).Texto(REG_CODIGO_PROCESSAMENTO, "002030");
    const RegistroBuilder cancelamento =
        Compra(35).Rede(50).Texto(REG_CODIGO_PROCESSAMENTO, "002030");
    Verifica({
        {"virtual purchase", virtual_, EhCompraVirtual, true},
        {"virtual purchase is not in kind 2", virtual_, Tipo(REL_COMPRAS), false},
        {"virtual purchase is not in kind 4", virtual_, Tipo(REL_COMPRAS_CREDITO), false},
        {"virtual purchase in state 6", Estado(virtual_, 6), EhCompraVirtual, false},
        {"virtual purchase in state 132", Estado(virtual_, 132), EhCompraVirtual, true},
        {"another processing code", Compra(0x30).Rede(50), EhCompraVirtual, false},
        {"debit code", Compra(0x20).Rede(50).Texto(REG_CODIGO_PROCESSAMENTO, "002030"),
         EhCompraVirtual, false},
        {"virtual cancellation", cancelamento, EhCancelamentoVirtual, true},
        {"virtual cancellation is not in kind 5", cancelamento, Tipo(REL_CANCELAMENTOS), false},
        {"cancellation on network 7", Compra(35), Tipo(REL_CANCELAMENTOS), true},
    });
}

TEST_F(TiposRelatorioTest, InstalmentPurchases) {
    // Three extension records of length 745; the second has byte 0 and the third byte 1 at offset
    // 96. Indices 1 and 2 pick them, so the index counts from 0, and index 9 lies past the file.
    Escreve("log/ext_0315.v41", {RegistroExt(745, {}), RegistroExt(745, {{96, "\x00"}}),
                                 RegistroExt(745, {{96, "\x01"}})});
    // On network 125 the extension byte decides, so 3 instalments alone are not enough. On network
    // 7 only the text counts: 3 passes, while 01 and 3x fail.
    const RegistroBuilder credito125 =
        Compra(0x30).Rede(125).Resposta("000").Texto(REG_PARCELAS, "3");
    Verifica({
        {"network 125 with interest 0 and 3 instalments",
         RegistroBuilder(credito125).U16(REG_INDICE_EXTENSAO, 1), EhCompraCreditoParcelada,
         false},
        {"network 125 with interest 1", RegistroBuilder(credito125).U16(REG_INDICE_EXTENSAO, 2),
         EhCompraCreditoParcelada, true},
        {"network 125 with interest 1 is in kind 16",
         RegistroBuilder(credito125).U16(REG_INDICE_EXTENSAO, 2), Tipo(REL_PARCELADAS_CREDITO),
         true},
        {"network 125 without its extension file",
         RegistroBuilder(credito125).U16(REG_INDICE_EXTENSAO, 9), EhCompraCreditoParcelada,
         false},
        {"network 7 with 3 instalments", Compra(0x30).Texto(REG_PARCELAS, "3"),
         EhCompraCreditoParcelada, true},
        {"network 7 with 1 instalment", Compra(0x30).Texto(REG_PARCELAS, "01"),
         EhCompraCreditoParcelada, false},
        {"network 7 with invalid instalments", Compra(0x30).Texto(REG_PARCELAS, "3x"),
         EhCompraCreditoParcelada, false},
        {"debit with 2 instalments", Compra(0x20).Texto(REG_PARCELAS, "002"),
         EhCompraDebitoParcelada, true},
        {"debit with 2 instalments is in kind 17", Compra(0x20).Texto(REG_PARCELAS, "002"),
         Tipo(REL_PARCELADAS_DEBITO), true},
        {"debit without instalments", Compra(0x20), EhCompraDebitoParcelada, false},
        {"debit with 000", Compra(0x20).Texto(REG_PARCELAS, "000"), EhCompraDebitoParcelada,
         false},
        {"credit code is no debit instalment", Compra(0x30).Texto(REG_PARCELAS, "3"),
         EhCompraDebitoParcelada, false},
    });
}

TEST_F(TiposRelatorioTest, WithdrawalKindsTakeTheirAmounts) {
    // Record index 1 holds a 13-digit amount at offset 130. Network 125 takes its withdrawal
    // amount from there, while network 5 takes it from the text at record offset 80.
    Escreve("log/ext_0315.v41",
            {RegistroExt(745, {}), RegistroExt(745, {{130, "0000000002500"}})});
    // Like Caso, but it holds a kind instead of a rule and adds the withdrawal amount the
    // predicate must return.
    struct CasoSaque {
        const char* nome;
        RegistroBuilder registro;
        int32_t tipo;
        bool esperado;
        std::string saque;
    };
    const CasoSaque casos[] = {
        {"network 5 purchase with withdrawal",
         Compra(0x20).Rede(5).Texto(REG_CODIGO_PROCESSAMENTO, "090000").Texto(80, "700"),
         REL_COMPRAS_COM_SAQUE, true, "700"},
        {"network 5 without a withdrawal amount",
         Compra(0x20).Rede(5).Texto(REG_CODIGO_PROCESSAMENTO, "090000"), REL_COMPRAS_COM_SAQUE,
         false, ""},
        {"network 5 cancellation with withdrawal",
         Compra(35).Rede(5).Texto(REG_CODIGO_PROCESSAMENTO, "200000").Texto(80, "700"),
         REL_CANCELAMENTOS_COM_SAQUE, true, "700"},
        {"network 125 purchase with withdrawal",
         Compra(0x20).Rede(125).Resposta("000").U16(REG_INDICE_EXTENSAO, 1),
         REL_COMPRAS_COM_SAQUE, true, "0000000002500"},
        {"network 125 cancellation is no purchase with withdrawal",
         Compra(35).Rede(125).Resposta("000").U16(REG_INDICE_EXTENSAO, 1),
         REL_COMPRAS_COM_SAQUE, false, ""},
        {"network 125 cancellation with withdrawal",
         Compra(35).Rede(125).Resposta("000").U16(REG_INDICE_EXTENSAO, 1),
         REL_CANCELAMENTOS_COM_SAQUE, true, "0000000002500"},
    };
    for (const CasoSaque& c : casos) {
        c.registro.Carrega();
        // Starts as x so the test proves the predicate always writes its out parameter: to the
        // amount when the record belongs, to the empty string when it does not.
        std::string saque = "x";
        const bool membro = c.tipo == REL_COMPRAS_COM_SAQUE ? EhCompraComSaque(saque)
                                                           : EhCancelamentoComSaque(saque);
        EXPECT_EQ(membro, c.esperado) << c.nome;
        EXPECT_EQ(saque, c.saque) << c.nome;
        EXPECT_EQ(RegistroPertenceAoTipo(c.tipo), c.esperado) << c.nome;
    }
}

// Each network has its own extension file, named by its suffix, with records of length 336. On
// network 181 a 1 at offset 332 makes code 50 no valid purchase, and on network 207 a 1 at offset
// 123 puts the record in the bill-payment kind.
TEST_F(TiposRelatorioTest, ExtensionFlagsOfNetworks181And207) {
    Escreve("log/ext_0315.181", {RegistroExt(336, {}), RegistroExt(336, {{332, "1"}})});
    Escreve("log/ext_0315.207", {RegistroExt(336, {}), RegistroExt(336, {{123, "1"}})});
    Verifica({
        {"network 181 adjustable code 50",
         Compra(50).Rede(181).U16(REG_INDICE_EXTENSAO, 1), EhCompraValida, false},
        {"network 181 code 50 not adjustable",
         Compra(50).Rede(181).U16(REG_INDICE_EXTENSAO, 0), EhCompraValida, true},
        {"network 207 bill payment", Compra(0x20).Rede(207).U16(REG_INDICE_EXTENSAO, 1),
         Tipo(REL_PAGAMENTOS_CARNE), true},
        {"network 207 without the flag", Compra(0x20).Rede(207).U16(REG_INDICE_EXTENSAO, 0),
         Tipo(REL_PAGAMENTOS_CARNE), false},
    });
}

}  // namespace
