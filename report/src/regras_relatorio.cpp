// Business predicates over the current journal record and the membership rule of each report
// kind.
#include "report/regras_relatorio.h"

#include <initializer_list>
#include <string>

#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/modo_entrada.h"
#include "report/registro.h"

namespace {

// Thin readers that let the rules below read close to their specification; each call rereads the
// record, and nothing is cached.
uint8_t codigo(EstadoRelatorio& r) { return CodigoTransacaoRegistro(r); }
uint8_t estado(EstadoRelatorio& r) { return EstadoRegistro(r); }
uint8_t rede(EstadoRelatorio& r) { return RedeRegistro(r); }
uint8_t subtipo(const EstadoRelatorio& r) { return r.registro[REG_SUBTIPO]; }
// The raw byte at 194 (first character of the entry mode), which code 131 uses as the code of
// the purchase it completes.
uint8_t byte194(const EstadoRelatorio& r) { return r.registro[REG_MODO_ENTRADA]; }

// At most 7 bytes, cut at the first zero byte. The texts compared below have six digits, so a
// non-zero seventh byte makes none of them match.
std::string processamento(EstadoRelatorio& r) { return CampoTexto(r, REG_CODIGO_PROCESSAMENTO, 7); }

std::string resposta(EstadoRelatorio& r) {
    std::string texto;
    CodigoResposta(texto, r);
    return texto;
}

// A linear search with ==. Callers passing a uint8_t need um_de<uint8_t> explicitly, because
// braced integer literals would deduce T as int and conflict with the value's type.
template <typename T>
bool um_de(const T& valor, std::initializer_list<T> valores) {
    for (const T& v : valores) {
        if (v == valor) return true;
    }
    return false;
}

bool estado_em(EstadoRelatorio& r, std::initializer_list<uint8_t> estados) {
    return um_de(estado(r), estados);
}
bool proc_em(EstadoRelatorio& r, std::initializer_list<std::string> codigos) {
    return um_de(processamento(r), codigos);
}

// Code group 0xN0: a code from 0xN0 to 0xNF.
bool grupo(uint8_t valor, uint8_t base) { return (valor & 0xF0) == base; }

bool resposta_000(EstadoRelatorio& r) { return resposta(r) == "000"; }

// Network 161's offline processing codes, valid whatever the transaction code.
bool rede161_com(EstadoRelatorio& r, std::initializer_list<std::string> codigos) {
    // The four tests short-circuit in order, so the state and the response are read only for
    // network 161 with a listed processing code.
    return rede(r) == 161 && proc_em(r, codigos) && EhConcluida(r) && resposta_000(r);
}

bool compra_rede161(EstadoRelatorio& r) { return rede161_com(r, {"193000", "193810", "193820"}); }

bool proc_compra(EstadoRelatorio& r) {
    return proc_em(r, {"003000", "003008", "005000", "005008"});
}

// Reads network 181's extension only to fill Extensao(); an absent adjustment value counts as not
// '1'.
bool ajustavel_rede181(EstadoRelatorio& r) {
    std::string nome;
    LeArqExtRede181(nome, r);
    return Extensao().ajuste181.value_or('\0') == '1';
}

// Same pattern for network 207: an absent value becomes an empty string and fails the test.
bool carne_rede207(EstadoRelatorio& r) {
    std::string nome;
    LeArqExtRede207(nome, r);
    return Extensao().carne207.value_or(std::string()) == "1";
}

// The instalment text of the record above 1; false when the field is invalid or empty.
bool parcelas_acima_de_1(EstadoRelatorio& r) {
    if (!DecodificaParcelas(r)) return false;
    const std::string& texto = r.campos[COL_NUMPARCELAS];
    // std::stoi throws std::invalid_argument when the text does not start with a number; an empty
    // text returns false before the call.
    return !texto.empty() && std::stoi(texto) > 1;
}

// A narrower set than EhConcluida: it lacks states 132 and 148.
bool concluida_valida(uint8_t e) { return e == 4 || e == 133 || e == 135; }

}  // namespace

// Starts as REL_TODAS; RegistroPertenceAoRelatorio reads it on every record.
int32_t& TipoRelatorio() {
    static int32_t tipo = REL_TODAS;
    return tipo;
}

bool EhAprovada(EstadoRelatorio& r) {
    const std::string texto = resposta(r);
    // Response "011" counts as approved only on network 4.
    return texto == "000" || (texto == "011" && rede(r) == 4);
}

bool EhConcluida(EstadoRelatorio& r) { return estado_em(r, {4, 132, 133, 135, 148}); }

bool EhTransacaoAutorizada(EstadoRelatorio& r) {
    if (!EhConcluida(r)) return false;
    const std::string texto = resposta(r);
    // Stricter than EhAprovada: on network 4, "011" counts only for codes 0xA0 to 0xAF.
    return texto == "000" || (texto == "011" && rede(r) == 4 && grupo(codigo(r), 0xA0));
}

// Tests run in order. Network 181's adjustable code 50 is excluded before the state is even read.
// Network 161's offline purchases pass by processing code whatever the transaction code. Code 131
// is judged by the code it completes. Every other code needs approval plus a purchase group minus
// codes 39, 63 and 29. Example: code 0x27 (39) sits in the debit group but is excluded, while 0x35
// passes.
bool EhCompraValida(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    if (rede(r) == 181 && c == 50 && ajustavel_rede181(r)) return false;
    if (compra_rede161(r)) return true;
    if (!EhConcluida(r)) return false;
    if (c == 131) {
        const uint8_t b = byte194(r);
        // The range 0x10 to 0x3F covers the pre-authorisation, debit and credit groups of the
        // completed code.
        return resposta_000(r) && ((b >= 0x10 && b <= 0x3F) || proc_compra(r) || grupo(b, 0xA0));
    }
    if (!EhAprovada(r)) return false;
    return (grupo(c, 0x20) && c != 39) || (grupo(c, 0x30) && c != 63) ||
           (grupo(c, 0x10) && c != 29) || (c == 247 && um_de<uint8_t>(subtipo(r), {1, 3})) ||
           proc_compra(r) || grupo(c, 0xA0);
}

bool EhCompraDebito(EstadoRelatorio& r) {
    if (!EhConcluida(r)) return false;
    const uint8_t c = codigo(r);
    if (c == 131) return resposta_000(r) && grupo(byte194(r), 0x20);
    // Code 247 with subtype 1 or 3 needs only a concluded state, not an approved response.
    if (c == 247) return um_de<uint8_t>(subtipo(r), {1, 3});
    return EhAprovada(r) && grupo(c, 0x20) && c != 39;
}

bool EhCompraCredito(EstadoRelatorio& r) {
    if (compra_rede161(r)) return true;
    if (!EhConcluida(r)) return false;
    const uint8_t c = codigo(r);
    if (c == 131) {
        const uint8_t b = byte194(r);
        // Codes 25 and 28 lie outside the 0x30 group but still count as credit, whether completed
        // through code 131 or given directly.
        return resposta_000(r) && (grupo(b, 0x30) || grupo(b, 0xA0) || b == 25 || b == 28);
    }
    return EhAprovada(r) &&
           ((grupo(c, 0x30) && c != 63) || c == 25 || c == 28 || grupo(c, 0xA0));
}

bool EhCancelamento(EstadoRelatorio& r) {
    if (rede161_com(r, {"223000", "223810", "223820"})) return true;
    const uint8_t c = codigo(r);
    const bool codigo_cancelamento =
        um_de<uint8_t>(c, {27, 35, 46, 54, 55, 58, 74, 175}) ||
        (c == 247 && um_de<uint8_t>(subtipo(r), {2, 4}));
    // Only states 4 and 132 qualify here, fewer than EhConcluida accepts.
    return codigo_cancelamento && estado_em(r, {4, 132}) && EhAprovada(r);
}

bool EhCodigoForaDasCompras(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    return um_de<uint8_t>(c, {39, 76, 170, 171, 172, 173}) || (c == 29 && subtipo(r) == 5);
}

bool EhCompraCreditoRede118(EstadoRelatorio& r) {
    return rede(r) == 118 && EhConcluida(r) && resposta_000(r) && grupo(codigo(r), 0x30) &&
           processamento(r) == "003040";
}

bool EhPagamento(EstadoRelatorio& r) {
    if (rede161_com(r, {"193900"})) return true;
    const uint8_t c = codigo(r);
    // Code 240 counts only with processing code "002090"; code 64 needs no processing check.
    return (c == 64 || (c == 240 && processamento(r) == "002090")) && EhConcluida(r) &&
           EhAprovada(r);
}

bool EhCancelamentoPagamento(EstadoRelatorio& r) {
    if (rede161_com(r, {"223900"})) return true;
    return codigo(r) == 65 && concluida_valida(estado(r)) && EhAprovada(r);
}

bool EhSaque(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    return (c == 75 || c == 73 || (c == 247 && subtipo(r) == 12)) && EhConcluida(r) &&
           EhAprovada(r);
}

bool EhCancelamentoSaque(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    return (c == 74 || (c == 247 && subtipo(r) == 13)) && concluida_valida(estado(r)) &&
           EhAprovada(r);
}

bool EhPreAutorizacao(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    const uint8_t e = estado(r);
    // Code 131 in state 135 compares the response text with "00" as it stands.
    if (c == 131) return e == 4 || e == 133 || (e == 135 && resposta(r) == "00");
    if (c == 16 || c == 17 || c == 18) return e == 4 || e == 133 || (e == 135 && EhAprovada(r));
    return false;
}

bool EhEstornoPreAutorizacao(EstadoRelatorio& r) {
    const uint8_t e = estado(r);
    return codigo(r) == 26 && (e == 4 || e == 133 || (e == 135 && EhAprovada(r)));
}

bool EhPagamentoCarneRede005(EstadoRelatorio& r) {
    return rede(r) == 5 && EhConcluida(r) && resposta_000(r) && grupo(codigo(r), 0x20) &&
           EhPagamentoCarne(r);
}

bool EhPagamentoCarneRede207(EstadoRelatorio& r) {
    return rede(r) == 207 && EhConcluida(r) && resposta_000(r) && grupo(codigo(r), 0x20) &&
           carne_rede207(r);
}

bool EhAtivacaoGift(EstadoRelatorio& r) {
    return EhConcluida(r) && resposta_000(r) && codigo(r) == 205;
}
bool EhCancelamentoAtivacaoGift(EstadoRelatorio& r) {
    return EhConcluida(r) && resposta_000(r) && codigo(r) == 207;
}
bool EhAberturaTerminal(EstadoRelatorio& r) { return codigo(r) == 1; }
bool EhFechamentoTerminal(EstadoRelatorio& r) { return codigo(r) == 2; }
bool EhRecargaDebito(EstadoRelatorio& r) {
    return codigo(r) == 241 && processamento(r) == "992000";
}
bool EhRecargaDinheiro(EstadoRelatorio& r) {
    return codigo(r) == 241 && processamento(r) == "999998";
}
bool EhCompraRotativo(EstadoRelatorio& r) { return codigo(r) == 48 && rede(r) == 93; }

bool EhCompraCrediario(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    return (c == 59 || c == 60) && (rede(r) == 93 || rede(r) == 246);
}

bool EhCompraComSaqueRede005(EstadoRelatorio& r) {
    return rede(r) == 5 && TemSaqueRede005(r) && processamento(r) == "090000";
}

bool EhCancelamentoSaqueRede005(EstadoRelatorio& r) {
    return rede(r) == 5 && TemSaqueRede005(r) && processamento(r) == "200000";
}

bool EhNaoValidada(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    // Openings (1) and closings (2) never count as not validated.
    return !EhConcluida(r) && c != 1 && c != 2;
}

bool EhNegada(EstadoRelatorio& r) {
    if (!concluida_valida(estado(r))) return false;
    const std::string texto = resposta(r);
    if (texto == "011") return rede(r) != 4;
    // Within a valid state, every response other than "000", "0P1" and "0P8" is a denial,
    // including an empty one; "011" is exempt only on network 4.
    return texto != "000" && texto != "0P1" && texto != "0P8";
}

bool EhPendente(EstadoRelatorio& r) {
    const uint8_t e = estado(r);
    return e == 2 || e == 33;
}

bool EhGarantia(EstadoRelatorio& r) {
    const uint8_t c = codigo(r);
    return EhConcluida(r) && EhAprovada(r) && (c == 121 || c == 116);
}

namespace {

// A record with cash back of one kind: network 5's test of the kind (rede005), else a network-125
// record with cash back that passes the kind's test (rede125). valor_saque gets the extension's
// cash-back amount then, and is empty otherwise.
bool com_saque(EstadoRelatorio& r, bool (*rede005)(EstadoRelatorio&),
               bool (*rede125)(EstadoRelatorio&), std::string& valor_saque) {
    valor_saque.clear();
    if (rede005(r)) {
        valor_saque = Extensao().valor_saque;
        return true;
    }
    // For network 125 the amount is copied before the kind test and cleared again if the test
    // fails, so valor_saque is empty on every false return.
    if (!TemSaqueRede125(r)) return false;
    valor_saque = Extensao().valor_saque;
    if (rede125(r)) return true;
    valor_saque.clear();
    return false;
}

}  // namespace

bool EhCompraComSaque(std::string& valor_saque, EstadoRelatorio& r) {
    return com_saque(
        r, EhCompraComSaqueRede005,
        [](EstadoRelatorio& e) { return EhCompraValida(e) && !EhCancelamento(e); }, valor_saque);
}

bool EhCancelamentoComSaque(std::string& valor_saque, EstadoRelatorio& r) {
    return com_saque(r, EhCancelamentoSaqueRede005, EhCancelamento, valor_saque);
}

bool EhCompraDebitoParcelada(EstadoRelatorio& r) {
    return EhCompraDebito(r) && parcelas_acima_de_1(r);
}

bool EhCompraCreditoParcelada(EstadoRelatorio& r) {
    if (!DecodificaParcelas(r) || !EhCompraCredito(r)) return false;
    // Network 125 decides by the extension's interest value, not the instalment count; an absent
    // value means not an instalment purchase.
    if (rede(r) == 125) {
        std::string nome;
        LeArqExtRede125(nome, r);
        return Extensao().juros125.value_or(0) != 0;
    }
    return parcelas_acima_de_1(r);
}

bool EhCompraVirtual(EstadoRelatorio& r) {
    return rede(r) == 50 && EhConcluida(r) && resposta_000(r) && grupo(codigo(r), 0x30) &&
           processamento(r) == "002030";
}

bool EhCancelamentoVirtual(EstadoRelatorio& r) {
    return EhCancelamento(r) && rede(r) == 50 && processamento(r) == "002030";
}

bool EhTrocoPremiadoConcluido(EstadoRelatorio& r) {
    return codigo(r) == 192 && concluida_valida(estado(r)) && EhAprovada(r);
}

// REL_TODAS and REL_RESUMO_MOVIMENTO take every record. Network 50's virtual purchases and
// cancellations are left out of the purchase, credit and cancellation lists. An unknown kind gives
// false. The cash-back amount is discarded.
bool RegistroPertenceAoTipo(int32_t tipo, EstadoRelatorio& r) {
    std::string saque;
    switch (tipo) {
        case REL_TODAS: return true;
        case REL_COMPRAS: return EhCompraValida(r) && !EhCompraVirtual(r);
        case REL_COMPRAS_DEBITO: return EhCompraDebito(r);
        case REL_COMPRAS_CREDITO: return EhCompraCredito(r) && !EhCompraVirtual(r);
        case REL_CANCELAMENTOS: return EhCancelamento(r) && !EhCancelamentoVirtual(r);
        case REL_NAO_VALIDADAS: return EhNaoValidada(r);
        case REL_NEGADAS: return EhNegada(r);
        case REL_PENDENCIAS: return EhPendente(r);
        case REL_RESUMO_MOVIMENTO: return true;
        // Tests only the code, unlike EhGarantia, which also needs a concluded, approved record.
        case REL_GARANTIAS: return codigo(r) == 121 || codigo(r) == 116;
        case REL_CONSULTA_CHEQUE: return codigo(r) == 112;
        case REL_CONSULTA_AVS: return codigo(r) == 22;
        case REL_PAGAMENTOS: return codigo(r) == 64 || codigo(r) == 65;
        case REL_PRE_AUTORIZACAO: return EhPreAutorizacao(r);
        case REL_ESTORNO_PRE_AUTORIZACAO: return EhEstornoPreAutorizacao(r);
        case REL_PARCELADAS_CREDITO: return EhCompraCreditoParcelada(r);
        case REL_PARCELADAS_DEBITO: return EhCompraDebitoParcelada(r);
        case REL_COMPRAS_COM_SAQUE: return EhCompraComSaque(saque, r);
        case REL_CANCELAMENTOS_COM_SAQUE: return EhCancelamentoComSaque(saque, r);
        case REL_EFETUADA_LOCAL: return estado(r) == 132;
        case REL_CANCELADA_LOCAL: return estado(r) == 134;
        case REL_EFETUADA_ADM: return estado(r) == 148;
        case REL_CANCELADA_ADM: return estado(r) == 150;
        case REL_INICIALIZACAO: return codigo(r) == 1;
        case REL_PAGAMENTOS_CARNE: return EhPagamentoCarneRede005(r) || EhPagamentoCarneRede207(r);
        case REL_ATIVACAO_GIFT: return EhAtivacaoGift(r);
        case REL_CANCELAMENTO_ATIVACAO_GIFT: return EhCancelamentoAtivacaoGift(r);
        case REL_CARGA_TABELAS: return codigo(r) == 12;
        case REL_RECARGA_DEBITO: return EhRecargaDebito(r);
        case REL_RECARGA_DINHEIRO: return EhRecargaDinheiro(r);
        case REL_COMPRA_ROTATIVO: return EhCompraRotativo(r);
        case REL_COMPRA_CREDIARIO: return EhCompraCrediario(r);
        case REL_MODO_DIGITADO: return EhModoDigitado(r);
        case REL_MODO_MAGNETICO: return EhModoMagnetico(r);
        case REL_MODO_CHIP: return EhModoChip(r);
        case REL_MODO_CONTACTLESS: return EhModoContactless(r);
        case REL_MODO_CONTACTLESS_EMV: return EhModoContactlessEmv(r);
        case REL_MODO_CONTACTLESS_TARJA: return EhModoContactlessTarja(r);
        case REL_OFFLINE_SEM_CHIP: return EhOfflineSemChip(r);
        default: return false;
    }
}

bool RegistroPertenceAoRelatorio(EstadoRelatorio& r) {
    return RegistroPertenceAoTipo(TipoRelatorio(), r);
}
