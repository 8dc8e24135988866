// Business predicates over the current journal record (Relatorio().registro) and the report
// kinds of the listing: whether the record belongs to the selected kind.
//
// Terms: code is byte 30, state byte 29, processing code the text at 31, response the
// three-character text of CodigoResposta, network byte 140. Approved is response "000", or
// "011" on network 4; completed is state 4, 132, 133, 135 or 148. None of these changes the
// record; some read the record's extension file (networks 4, 5, 125, 181, 207).
#pragma once

#include <cstdint>
#include <string>

// Report kinds 1 to 39 as the main window's menu sets them.
enum TipoRelatorioListagem : int32_t {
    REL_TODAS = 1,
    REL_COMPRAS = 2,
    REL_COMPRAS_DEBITO = 3,
    REL_COMPRAS_CREDITO = 4,
    REL_CANCELAMENTOS = 5,
    REL_NAO_VALIDADAS = 6,
    REL_NEGADAS = 7,
    REL_PENDENCIAS = 8,
    REL_RESUMO_MOVIMENTO = 9,
    REL_GARANTIAS = 10,
    REL_CONSULTA_CHEQUE = 11,
    REL_CONSULTA_AVS = 12,
    REL_PAGAMENTOS = 13,
    REL_PRE_AUTORIZACAO = 14,
    REL_ESTORNO_PRE_AUTORIZACAO = 15,
    REL_PARCELADAS_CREDITO = 16,
    REL_PARCELADAS_DEBITO = 17,
    REL_COMPRAS_COM_SAQUE = 18,
    REL_CANCELAMENTOS_COM_SAQUE = 19,
    REL_EFETUADA_LOCAL = 20,
    REL_CANCELADA_LOCAL = 21,
    REL_EFETUADA_ADM = 22,
    REL_CANCELADA_ADM = 23,
    REL_INICIALIZACAO = 24,
    REL_PAGAMENTOS_CARNE = 25,
    REL_ATIVACAO_GIFT = 26,
    REL_CANCELAMENTO_ATIVACAO_GIFT = 27,
    REL_CARGA_TABELAS = 28,
    REL_RECARGA_DEBITO = 29,
    REL_RECARGA_DINHEIRO = 30,
    REL_COMPRA_ROTATIVO = 31,
    REL_COMPRA_CREDIARIO = 32,
    REL_MODO_DIGITADO = 33,
    REL_MODO_MAGNETICO = 34,
    REL_MODO_CHIP = 35,
    REL_MODO_CONTACTLESS = 36,
    REL_MODO_CONTACTLESS_EMV = 37,
    REL_MODO_CONTACTLESS_TARJA = 38,
    REL_OFFLINE_SEM_CHIP = 39,
    QTD_TIPOS_RELATORIO = 39,
};

// The selected report kind (1 to 39; any other value selects nothing).
int32_t& TipoRelatorio();

// True when the current record belongs to the selected kind.
bool RegistroPertenceAoRelatorio();
// True when the current record belongs to kind tipo.
bool RegistroPertenceAoTipo(int32_t tipo);

// Completed and response "000", or response "011" on network 4 with a code of group 0xA0.
bool EhTransacaoAutorizada();

// Record tests of the shared vocabulary.
bool EhAprovada();    // response "000", or "011" on network 4
bool EhConcluida();   // state 4, 132, 133, 135 or 148

bool EhCompraValida();
bool EhCompraDebito();
bool EhCompraCredito();
bool EhCancelamento();
bool EhCodigoForaDasCompras();
bool EhCompraCreditoRede118();
bool EhPagamento();
bool EhCancelamentoPagamento();
bool EhSaque();
bool EhCancelamentoSaque();
bool EhPreAutorizacao();
bool EhEstornoPreAutorizacao();
bool EhPagamentoCarneRede005();
bool EhPagamentoCarneRede207();
bool EhAtivacaoGift();
bool EhCancelamentoAtivacaoGift();
bool EhAberturaTerminal();
bool EhFechamentoTerminal();
bool EhRecargaDebito();
bool EhRecargaDinheiro();
bool EhCompraRotativo();
bool EhCompraCrediario();
// Network 5 with a withdrawal amount (left in Extensao().valor_saque) and processing code
// 090000 / 200000.
bool EhCompraComSaqueRede005();
bool EhCancelamentoSaqueRede005();

// Kinds 6, 7 and 10 by their own rules (the totals use them beside the membership test).
bool EhNaoValidada();   // state not completed, code not 1 or 2
bool EhNegada();        // state 4, 133 or 135 and a refusing response
bool EhPendente();      // state 2 or 33
bool EhGarantia();      // completed, approved, code 121 or 116

// Kinds 18 and 19: membership, with the withdrawal amount that the record carries (cents text,
// empty when none) in valor_saque.
bool EhCompraComSaque(std::string& valor_saque);
bool EhCancelamentoComSaque(std::string& valor_saque);

// Debit purchase with instalments: EhCompraDebito and an instalment text (DecodificaParcelas)
// that is not empty and above 1. An invalid instalment field gives false.
bool EhCompraDebitoParcelada();
// Credit purchase with instalments: EhCompraCredito and, on network 125, an interest flag in its
// extension record other than 0 (a missing record gives false); on other networks an instalment
// text that is not empty and above 1. An invalid instalment field gives false.
bool EhCompraCreditoParcelada();
// Network 50, completed, response "000", code 0x30-0x3F and processing code "002030".
bool EhCompraVirtual();
// EhCancelamento on network 50 with processing code "002030".
bool EhCancelamentoVirtual();
// A "Troco Premiado" (code 192) in state 4, 133 or 135 and approved.
bool EhTrocoPremiadoConcluido();
