// The opening field 'C' of a PDV reply, built from a company record.
#include "networks/opening_field.h"

#include <cstring>

#include "framework/utilities.h"
#include "networks/date_arith.h"
#include "runtime/byteorder.h"
#include "runtime/text.h"
#include "stores/company_record.h"

namespace {

constexpr uint8_t kCorpo = 81;

// The agenda day as MMDD (4 characters, no NUL).
void dia_agenda(const BK_RegLoj& loja, char (&mmdd)[4]) {
    if (loja.data_agenda[3] != '\0') {
        std::memcpy(mmdd, loja.data_agenda, 4);
        return;
    }
    char dias[5] = "";
    std::memcpy(dias, loja.data_agenda, 3);
    char ddmmyy[7];
    DataHojeMaisDias(ZV_StrToInt(dias), ddmmyy);
    // DataHojeMaisDias gives DDMMYY, so the month (characters 2 and 3) goes first and the day
    // (characters 0 and 1) after: DDMMYY becomes MMDD.
    std::memcpy(mmdd, ddmmyy + 2, 2);
    std::memcpy(mmdd + 2, ddmmyy, 2);
}

}  // namespace

void MontaCampoAbertura(BK_RegistroEmpresa* registro, uint8_t* out, int32_t* tamanho) {
    // A fourth character present means the field already holds MMDD; otherwise its first three
    // characters are a count of days from today.
    BK_RegLoj& loja = registro->reg_loj;
    char mmdd[4];
    dia_agenda(loja, mmdd);
    // MontaDataProximaMMDD takes a NUL-terminated text, which the four bare characters of mmdd are
    // not.
    char texto_mmdd[5] = "";
    std::memcpy(texto_mmdd, mmdd, 4);
    char aaaammdd[9];
    MontaDataProximaMMDD(texto_mmdd, aaaammdd);
    // The caller's record is changed: the eight characters from offset 8 of limite_compra_cred
    // become the AAAAMMDD date, which the copy below then sends.
    std::memcpy(loja.limite_compra_cred + 8, aaaammdd, 8);

    // The first byte is kCorpo + 1, that is 82, ahead of the tag 'C'; each field after it advances
    // p by its own size.
    out[0] = kCorpo + 1;
    out[1] = 'C';
    uint8_t* p = out + 2;
    auto bytes = [&p](const void* dados, size_t n) {
        std::memcpy(p, dados, n);
        p += n;
    };
    auto u16 = [&p](uint16_t valor) {
        ZV_PutLe16(p, valor);
        p += 2;
    };
    bytes(loja.senha_lojista, sizeof loja.senha_lojista);
    bytes(loja.trx_habil, sizeof loja.trx_habil);
    bytes(loja.limite_compra_cred, sizeof loja.limite_compra_cred);  // its second half is the date
    bytes(loja.limite_trans_cred, sizeof loja.limite_trans_cred);
    bytes(loja.limite_debito, sizeof loja.limite_debito);
    bytes(mmdd, sizeof mmdd);
    u16(loja.parcela_cartao);
    u16(loja.taxa_servico);
    u16(loja.pre_autorizacao);
    u16(loja.entrada_via_pin);
    // The one field taken from the operator record rather than the store record.
    u16(registro->reg_oper.timeout_operador);
    u16(loja.num_parcelas_debito);
    u16(loja.intervalo_parcelas_debito);
    bytes(&loja.parcela_debito_vista, 1);
    bytes(&loja.mes_fechado, 1);
    bytes(&loja.nota_promissoria, 1);
    *tamanho = PDV_CAMPO_ABERTURA_TAMANHO;
}
