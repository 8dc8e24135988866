// The opening field 'C' of a PDV reply, built from a company record.
//
// One of the PDV reply fields (framework/pdv_reply.h); it sits here, beside the date arithmetic
// it calls, because it reads the company record of the stores (stores/company_record.h), which
// build on the framework.
//
// The field is 83 bytes: 82 (the body length + 1), 'C' and an 81-byte body:
//
//   off  size  content                           off  size  content
//     0     8  reg_loj.senha_lojista as stored    66     2  reg_loj.taxa_servico
//     8     4  reg_loj.trx_habil                  68     2  reg_loj.pre_autorizacao
//    12     8  first half of limite_compra_cred   70     2  reg_loj.entrada_via_pin
//    20     8  agenda date YYYYMMDD               72     2  reg_oper.timeout_operador
//    28    16  reg_loj.limite_trans_cred          74     2  reg_loj.num_parcelas_debito
//    44    16  reg_loj.limite_debito              76     2  reg_loj.intervalo_parcelas_debito
//    60     4  agenda day MMDD                    78     1  reg_loj.parcela_debito_vista
//    64     2  reg_loj.parcela_cartao             79     1  reg_loj.mes_fechado
//                                                  80     1  reg_loj.nota_promissoria
//
// 16-bit numbers are little-endian.
#pragma once

#include <cstdint>

struct BK_RegistroEmpresa;

// Size of the opening field.
inline constexpr int32_t PDV_CAMPO_ABERTURA_TAMANHO = 83;

// Writes the opening field of the company record into out (83 bytes) and sets *tamanho to 83.
// The agenda day is reg_loj.data_agenda as MMDD when its fourth character is not NUL, else the
// month and day of today plus its decimal value in days; the agenda date is the next such day on
// or after today (MontaDataProximaMMDD), and is also written over the second half of the
// record's reg_loj.limite_compra_cred.
void MontaCampoAbertura(BK_RegistroEmpresa* registro, uint8_t* out, int32_t* tamanho);
