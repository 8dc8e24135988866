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

uint8_t codigo() { return CodigoTransacaoRegistro(); }
uint8_t estado() { return EstadoRegistro(); }
uint8_t rede() { return RedeRegistro(); }
uint8_t subtipo() { return Relatorio().registro[REG_SUBTIPO]; }
// The raw byte at 194 (first character of the entry mode), which code 131 uses as the code of
// the purchase it completes.
uint8_t byte194() { return Relatorio().registro[REG_MODO_ENTRADA]; }

std::string processamento() { return CampoTexto(REG_CODIGO_PROCESSAMENTO, 7); }

std::string resposta() {
    std::string texto;
    CodigoResposta(texto);
    return texto;
}

template <typename T>
bool um_de(const T& valor, std::initializer_list<T> valores) {
    for (const T& v : valores) {
        if (v == valor) return true;
    }
    return false;
}

bool estado_em(std::initializer_list<uint8_t> estados) { return um_de(estado(), estados); }
bool proc_em(std::initializer_list<std::string> codigos) {
    return um_de(processamento(), codigos);
}

// Code group 0xN0: a code from 0xN0 to 0xNF.
bool grupo(uint8_t valor, uint8_t base) { return (valor & 0xF0) == base; }

bool resposta_000() { return resposta() == "000"; }

// Network 161's offline processing codes, valid whatever the transaction code.
bool rede161_com(std::initializer_list<std::string> codigos) {
    return rede() == 161 && proc_em(codigos) && EhConcluida() && resposta_000();
}

bool compra_rede161() { return rede161_com({"193000", "193810", "193820"}); }

bool proc_compra() { return proc_em({"003000", "003008", "005000", "005008"}); }

bool ajustavel_rede181() {
    std::string nome;
    LeArqExtRede181(nome);
    return Extensao().ajuste181.value_or('\0') == '1';
}

bool carne_rede207() {
    std::string nome;
    LeArqExtRede207(nome);
    return Extensao().carne207.value_or(std::string()) == "1";
}

// The instalment text of the record above 1; false when the field is invalid or empty.
bool parcelas_acima_de_1() {
    if (!DecodificaParcelas()) return false;
    const std::string& texto = Relatorio().campos[COL_NUMPARCELAS];
    return !texto.empty() && std::stoi(texto) > 1;
}

bool concluida_valida(uint8_t e) { return e == 4 || e == 133 || e == 135; }

}  // namespace

int32_t& TipoRelatorio() {
    static int32_t tipo = REL_TODAS;
    return tipo;
}

bool EhAprovada() {
    const std::string r = resposta();
    return r == "000" || (r == "011" && rede() == 4);
}

bool EhConcluida() { return estado_em({4, 132, 133, 135, 148}); }

bool EhTransacaoAutorizada() {
    if (!EhConcluida()) return false;
    const std::string r = resposta();
    return r == "000" || (r == "011" && rede() == 4 && grupo(codigo(), 0xA0));
}

bool EhCompraValida() {
    const uint8_t c = codigo();
    if (rede() == 181 && c == 50 && ajustavel_rede181()) return false;
    if (compra_rede161()) return true;
    if (!EhConcluida()) return false;
    if (c == 131) {
        const uint8_t b = byte194();
        return resposta_000() && ((b >= 0x10 && b <= 0x3F) || proc_compra() || grupo(b, 0xA0));
    }
    if (!EhAprovada()) return false;
    return (grupo(c, 0x20) && c != 39) || (grupo(c, 0x30) && c != 63) ||
           (grupo(c, 0x10) && c != 29) || (c == 247 && um_de<uint8_t>(subtipo(), {1, 3})) ||
           proc_compra() || grupo(c, 0xA0);
}

bool EhCompraDebito() {
    if (!EhConcluida()) return false;
    const uint8_t c = codigo();
    if (c == 131) return resposta_000() && grupo(byte194(), 0x20);
    if (c == 247) return um_de<uint8_t>(subtipo(), {1, 3});
    return EhAprovada() && grupo(c, 0x20) && c != 39;
}

bool EhCompraCredito() {
    if (compra_rede161()) return true;
    if (!EhConcluida()) return false;
    const uint8_t c = codigo();
    if (c == 131) {
        const uint8_t b = byte194();
        return resposta_000() && (grupo(b, 0x30) || grupo(b, 0xA0) || b == 25 || b == 28);
    }
    return EhAprovada() &&
           ((grupo(c, 0x30) && c != 63) || c == 25 || c == 28 || grupo(c, 0xA0));
}

bool EhCancelamento() {
    if (rede161_com({"223000", "223810", "223820"})) return true;
    const uint8_t c = codigo();
    const bool codigo_cancelamento =
        um_de<uint8_t>(c, {27, 35, 46, 54, 55, 58, 74, 175}) ||
        (c == 247 && um_de<uint8_t>(subtipo(), {2, 4}));
    return codigo_cancelamento && estado_em({4, 132}) && EhAprovada();
}

bool EhCodigoForaDasCompras() {
    const uint8_t c = codigo();
    return um_de<uint8_t>(c, {39, 76, 170, 171, 172, 173}) || (c == 29 && subtipo() == 5);
}

bool EhCompraCreditoRede118() {
    return rede() == 118 && EhConcluida() && resposta_000() && grupo(codigo(), 0x30) &&
           processamento() == "003040";
}

bool EhPagamento() {
    if (rede161_com({"193900"})) return true;
    const uint8_t c = codigo();
    return (c == 64 || (c == 240 && processamento() == "002090")) && EhConcluida() &&
           EhAprovada();
}

bool EhCancelamentoPagamento() {
    if (rede161_com({"223900"})) return true;
    return codigo() == 65 && concluida_valida(estado()) && EhAprovada();
}

bool EhSaque() {
    const uint8_t c = codigo();
    return (c == 75 || c == 73 || (c == 247 && subtipo() == 12)) && EhConcluida() &&
           EhAprovada();
}

bool EhCancelamentoSaque() {
    const uint8_t c = codigo();
    return (c == 74 || (c == 247 && subtipo() == 13)) && concluida_valida(estado()) &&
           EhAprovada();
}

bool EhPreAutorizacao() {
    const uint8_t c = codigo();
    const uint8_t e = estado();
    // Code 131 in state 135 compares the response text with "00" as it stands.
    if (c == 131) return e == 4 || e == 133 || (e == 135 && resposta() == "00");
    if (c == 16 || c == 17 || c == 18) return e == 4 || e == 133 || (e == 135 && EhAprovada());
    return false;
}

bool EhEstornoPreAutorizacao() {
    const uint8_t e = estado();
    return codigo() == 26 && (e == 4 || e == 133 || (e == 135 && EhAprovada()));
}

bool EhPagamentoCarneRede005() {
    return rede() == 5 && EhConcluida() && resposta_000() && grupo(codigo(), 0x20) &&
           EhPagamentoCarne();
}

bool EhPagamentoCarneRede207() {
    return rede() == 207 && EhConcluida() && resposta_000() && grupo(codigo(), 0x20) &&
           carne_rede207();
}

bool EhAtivacaoGift() { return EhConcluida() && resposta_000() && codigo() == 205; }
bool EhCancelamentoAtivacaoGift() { return EhConcluida() && resposta_000() && codigo() == 207; }
bool EhAberturaTerminal() { return codigo() == 1; }
bool EhFechamentoTerminal() { return codigo() == 2; }
bool EhRecargaDebito() { return codigo() == 241 && processamento() == "992000"; }
bool EhRecargaDinheiro() { return codigo() == 241 && processamento() == "999998"; }
bool EhCompraRotativo() { return codigo() == 48 && rede() == 93; }

bool EhCompraCrediario() {
    const uint8_t c = codigo();
    return (c == 59 || c == 60) && (rede() == 93 || rede() == 246);
}

bool EhCompraComSaqueRede005() {
    return rede() == 5 && TemSaqueRede005() && processamento() == "090000";
}

bool EhCancelamentoSaqueRede005() {
    return rede() == 5 && TemSaqueRede005() && processamento() == "200000";
}

bool EhNaoValidada() {
    const uint8_t c = codigo();
    return !EhConcluida() && c != 1 && c != 2;
}

bool EhNegada() {
    if (!concluida_valida(estado())) return false;
    const std::string r = resposta();
    if (r == "011") return rede() != 4;
    return r != "000" && r != "0P1" && r != "0P8";
}

bool EhPendente() {
    const uint8_t e = estado();
    return e == 2 || e == 33;
}

bool EhGarantia() {
    const uint8_t c = codigo();
    return EhConcluida() && EhAprovada() && (c == 121 || c == 116);
}

namespace {

// A record with cash back of one kind: network 5's test of the kind (rede005), else a network-125
// record with cash back that passes the kind's test (rede125). valor_saque gets the extension's
// cash-back amount then, and is empty otherwise.
bool com_saque(bool (*rede005)(), bool (*rede125)(), std::string& valor_saque) {
    valor_saque.clear();
    if (rede005()) {
        valor_saque = Extensao().valor_saque;
        return true;
    }
    if (!TemSaqueRede125()) return false;
    valor_saque = Extensao().valor_saque;
    if (rede125()) return true;
    valor_saque.clear();
    return false;
}

}  // namespace

bool EhCompraComSaque(std::string& valor_saque) {
    return com_saque(
        EhCompraComSaqueRede005, [] { return EhCompraValida() && !EhCancelamento(); },
        valor_saque);
}

bool EhCancelamentoComSaque(std::string& valor_saque) {
    return com_saque(EhCancelamentoSaqueRede005, EhCancelamento, valor_saque);
}

bool EhCompraDebitoParcelada() { return EhCompraDebito() && parcelas_acima_de_1(); }

bool EhCompraCreditoParcelada() {
    if (!DecodificaParcelas() || !EhCompraCredito()) return false;
    if (rede() == 125) {
        std::string nome;
        LeArqExtRede125(nome);
        return Extensao().juros125.value_or(0) != 0;
    }
    return parcelas_acima_de_1();
}

bool EhCompraVirtual() {
    return rede() == 50 && EhConcluida() && resposta_000() && grupo(codigo(), 0x30) &&
           processamento() == "002030";
}

bool EhCancelamentoVirtual() {
    return EhCancelamento() && rede() == 50 && processamento() == "002030";
}

bool EhTrocoPremiadoConcluido() {
    return codigo() == 192 && concluida_valida(estado()) && EhAprovada();
}

bool RegistroPertenceAoTipo(int32_t tipo) {
    std::string saque;
    switch (tipo) {
        case REL_TODAS: return true;
        case REL_COMPRAS: return EhCompraValida() && !EhCompraVirtual();
        case REL_COMPRAS_DEBITO: return EhCompraDebito();
        case REL_COMPRAS_CREDITO: return EhCompraCredito() && !EhCompraVirtual();
        case REL_CANCELAMENTOS: return EhCancelamento() && !EhCancelamentoVirtual();
        case REL_NAO_VALIDADAS: return EhNaoValidada();
        case REL_NEGADAS: return EhNegada();
        case REL_PENDENCIAS: return EhPendente();
        case REL_RESUMO_MOVIMENTO: return true;
        case REL_GARANTIAS: return codigo() == 121 || codigo() == 116;
        case REL_CONSULTA_CHEQUE: return codigo() == 112;
        case REL_CONSULTA_AVS: return codigo() == 22;
        case REL_PAGAMENTOS: return codigo() == 64 || codigo() == 65;
        case REL_PRE_AUTORIZACAO: return EhPreAutorizacao();
        case REL_ESTORNO_PRE_AUTORIZACAO: return EhEstornoPreAutorizacao();
        case REL_PARCELADAS_CREDITO: return EhCompraCreditoParcelada();
        case REL_PARCELADAS_DEBITO: return EhCompraDebitoParcelada();
        case REL_COMPRAS_COM_SAQUE: return EhCompraComSaque(saque);
        case REL_CANCELAMENTOS_COM_SAQUE: return EhCancelamentoComSaque(saque);
        case REL_EFETUADA_LOCAL: return estado() == 132;
        case REL_CANCELADA_LOCAL: return estado() == 134;
        case REL_EFETUADA_ADM: return estado() == 148;
        case REL_CANCELADA_ADM: return estado() == 150;
        case REL_INICIALIZACAO: return codigo() == 1;
        case REL_PAGAMENTOS_CARNE: return EhPagamentoCarneRede005() || EhPagamentoCarneRede207();
        case REL_ATIVACAO_GIFT: return EhAtivacaoGift();
        case REL_CANCELAMENTO_ATIVACAO_GIFT: return EhCancelamentoAtivacaoGift();
        case REL_CARGA_TABELAS: return codigo() == 12;
        case REL_RECARGA_DEBITO: return EhRecargaDebito();
        case REL_RECARGA_DINHEIRO: return EhRecargaDinheiro();
        case REL_COMPRA_ROTATIVO: return EhCompraRotativo();
        case REL_COMPRA_CREDIARIO: return EhCompraCrediario();
        case REL_MODO_DIGITADO: return EhModoDigitado();
        case REL_MODO_MAGNETICO: return EhModoMagnetico();
        case REL_MODO_CHIP: return EhModoChip();
        case REL_MODO_CONTACTLESS: return EhModoContactless();
        case REL_MODO_CONTACTLESS_EMV: return EhModoContactlessEmv();
        case REL_MODO_CONTACTLESS_TARJA: return EhModoContactlessTarja();
        case REL_OFFLINE_SEM_CHIP: return EhOfflineSemChip();
        default: return false;
    }
}

bool RegistroPertenceAoRelatorio() { return RegistroPertenceAoTipo(TipoRelatorio()); }
