// Business predicates over the current record of a report (r.registro; the program's record
// when no report is given) and the report kinds of the listing: whether the record belongs to
// the selected kind.
//
// Terms: code is byte 30, state byte 29, processing code the text at 31, response the
// three-character text of CodigoResposta, network byte 140. Approved is response "000", or
// "011" on network 4; completed is state 4, 132, 133, 135 or 148. None of these changes the
// record; some read the record's extension file (networks 4, 5, 125, 181, 207).
#pragma once

#include <cstdint>
#include <string>

#include "report/registro.h"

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
bool RegistroPertenceAoRelatorio(EstadoRelatorio& r = Relatorio());
// True when the current record belongs to kind tipo.
bool RegistroPertenceAoTipo(int32_t tipo, EstadoRelatorio& r = Relatorio());

// Completed and response "000", or response "011" on network 4 with a code of group 0xA0.
bool EhTransacaoAutorizada(EstadoRelatorio& r = Relatorio());

// Record tests of the shared vocabulary.
bool EhAprovada(EstadoRelatorio& r = Relatorio());    // response "000", or "011" on network 4
bool EhConcluida(EstadoRelatorio& r = Relatorio());   // state 4, 132, 133, 135 or 148

bool EhCompraValida(EstadoRelatorio& r = Relatorio());
bool EhCompraDebito(EstadoRelatorio& r = Relatorio());
bool EhCompraCredito(EstadoRelatorio& r = Relatorio());
bool EhCancelamento(EstadoRelatorio& r = Relatorio());
bool EhCodigoForaDasCompras(EstadoRelatorio& r = Relatorio());
bool EhCompraCreditoRede118(EstadoRelatorio& r = Relatorio());
bool EhPagamento(EstadoRelatorio& r = Relatorio());
bool EhCancelamentoPagamento(EstadoRelatorio& r = Relatorio());
bool EhSaque(EstadoRelatorio& r = Relatorio());
bool EhCancelamentoSaque(EstadoRelatorio& r = Relatorio());
bool EhPreAutorizacao(EstadoRelatorio& r = Relatorio());
bool EhEstornoPreAutorizacao(EstadoRelatorio& r = Relatorio());
bool EhPagamentoCarneRede005(EstadoRelatorio& r = Relatorio());
bool EhPagamentoCarneRede207(EstadoRelatorio& r = Relatorio());
bool EhAtivacaoGift(EstadoRelatorio& r = Relatorio());
bool EhCancelamentoAtivacaoGift(EstadoRelatorio& r = Relatorio());
bool EhAberturaTerminal(EstadoRelatorio& r = Relatorio());
bool EhFechamentoTerminal(EstadoRelatorio& r = Relatorio());
bool EhRecargaDebito(EstadoRelatorio& r = Relatorio());
bool EhRecargaDinheiro(EstadoRelatorio& r = Relatorio());
bool EhCompraRotativo(EstadoRelatorio& r = Relatorio());
bool EhCompraCrediario(EstadoRelatorio& r = Relatorio());
// Network 5 with a withdrawal amount (left in Extensao().valor_saque) and processing code
// 090000 / 200000.
bool EhCompraComSaqueRede005(EstadoRelatorio& r = Relatorio());
bool EhCancelamentoSaqueRede005(EstadoRelatorio& r = Relatorio());

// Kinds 6, 7 and 10 by their own rules (the totals use them beside the membership test).
bool EhNaoValidada(EstadoRelatorio& r = Relatorio());   // state not completed, code not 1 or 2
// State 4, 133 or 135 and a refusing response.
bool EhNegada(EstadoRelatorio& r = Relatorio());
bool EhPendente(EstadoRelatorio& r = Relatorio());      // state 2 or 33
bool EhGarantia(EstadoRelatorio& r = Relatorio());      // completed, approved, code 121 or 116

// Kinds 18 and 19: membership, with the withdrawal amount that the record carries (cents text,
// empty when none) in valor_saque.
bool EhCompraComSaque(std::string& valor_saque, EstadoRelatorio& r = Relatorio());
bool EhCancelamentoComSaque(std::string& valor_saque, EstadoRelatorio& r = Relatorio());

// Debit purchase with instalments: EhCompraDebito and an instalment text (DecodificaParcelas)
// that is not empty and above 1. An invalid instalment field gives false.
bool EhCompraDebitoParcelada(EstadoRelatorio& r = Relatorio());
// Credit purchase with instalments: EhCompraCredito and, on network 125, an interest flag in its
// extension record other than 0 (a missing record gives false); on other networks an instalment
// text that is not empty and above 1. An invalid instalment field gives false.
bool EhCompraCreditoParcelada(EstadoRelatorio& r = Relatorio());
// Network 50, completed, response "000", code 0x30-0x3F and processing code "002030".
bool EhCompraVirtual(EstadoRelatorio& r = Relatorio());
// EhCancelamento on network 50 with processing code "002030".
bool EhCancelamentoVirtual(EstadoRelatorio& r = Relatorio());
// A "Troco Premiado" (code 192) in state 4, 133 or 135 and approved.
bool EhTrocoPremiadoConcluido(EstadoRelatorio& r = Relatorio());
