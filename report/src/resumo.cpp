// Movement-summary columns and the summary table.
#include "report/resumo.h"

#include <initializer_list>

#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/registro.h"
#include "report/tipos_relatorio.h"

namespace {

std::string processamento() { return CampoTexto(REG_CODIGO_PROCESSAMENTO, 7); }

bool um_de(int32_t valor, std::initializer_list<int32_t> valores) {
    for (int32_t v : valores) {
        if (v == valor) return true;
    }
    return false;
}

bool aprovada_em_4_133_135() {
    const uint8_t e = EstadoRegistro();
    return (e == 4 || e == 133 || e == 135) && EhAprovada();
}

// The instalments field: valid (digits only) and its value; empty counts as valid with no
// value.
struct Parcelas {
    bool valido = false;
    bool vazio = true;
    int32_t valor = 0;
};

Parcelas parcelas() {
    Parcelas p;
    const std::string texto = CampoTexto(REG_PARCELAS, 3);
    p.valido = ValidaNumerico(texto);
    p.vazio = texto.empty();
    if (p.valido && !p.vazio) p.valor = std::stoi(texto);
    return p;
}

// Column of network 125 by the plan kind of its extension record (the interest flag).
int32_t coluna_rede125() {
    std::string nome;
    LeArqExtRede125(nome);
    const int32_t plano = Extensao().juros125.value_or(0);
    if (plano == 1) return 5;
    if (plano == 2) return 4;
    return 3;
}

}  // namespace

int32_t ColunaResumoDebito() {
    const int32_t codigo = CodigoTransacaoRegistro();
    const int32_t rede = RedeRegistro();
    if (codigo == 25 || codigo == 28) return 17;
    if (um_de(codigo, {26, 27, 35, 46, 175})) return processamento() == "200000" ? 24 : 14;
    if (codigo == 34 || codigo == 44) return 2;
    if (um_de(codigo, {36, 37, 38, 45})) return 1;
    if (codigo == 39) return -1;
    if (codigo == 40) return 8;
    if (codigo == 160) return 9;
    if (codigo == 161) return rede == 249 ? 26 : 10;
    if (codigo == 162 || codigo == 163) return 11;
    if (codigo == 168) return 12;
    if (codigo == 169) return 13;
    if (codigo >= 170 && codigo <= 173) return -1;
    return rede == 5 && processamento() == "090000" ? 23 : 0;
}

int32_t ColunaResumoCredito() {
    const int32_t codigo = CodigoTransacaoRegistro();
    const int32_t rede = RedeRegistro();
    const std::string proc = processamento();
    int32_t provisoria = -1;

    if (um_de(codigo, {26, 27, 54, 55, 58, 175})) return 14;
    if (um_de(codigo, {16, 17, 18})) {
        if (!aprovada_em_4_133_135()) return -1;
        provisoria = 3;
    }
    if (EhCompraCreditoRede118()) return 25;
    if (codigo == 52 || codigo == 53) {
        if (rede == 4 || rede == 125) return 22;
        // A network-23 record with another processing code falls through to the later rules.
        if (rede == 23) {
            if (proc == (codigo == 52 ? "003900" : "003901")) return 18;
        } else {
            return 6;
        }
    }
    if (codigo == 25 || codigo == 28) {
        if (!aprovada_em_4_133_135()) return -1;
        provisoria = 17;
    }
    if (codigo == 63) return -1;
    const Parcelas p = parcelas();
    if (rede == 58 && p.valido && !p.vazio) {
        if (p.valor <= 1) return 3;
        return proc != "003000" ? 5 : 4;
    }
    if (rede == 161 && codigo == 240) {
        if (proc == "223000" || proc == "223810" || proc == "223820") return 14;
        if (proc == "193000") return 3;
        if (proc == "193820") return 5;
        if (proc == "193810") return 4;
    }
    if (rede == 93 && (codigo == 48 || codigo == 50) && p.valido) {
        return p.vazio || p.valor <= 1 ? 19 : 21;
    }
    if (codigo == 59 || codigo == 60) return 20;
    if (p.valido && (p.vazio || p.valor <= 1)) return 3;
    if (provisoria != -1) return provisoria;
    if (proc == "003010") return 4;
    if (proc == "003000") return rede == 1 ? 5 : 4;
    if (proc == "003800" && (rede == 1 || CodigoRedeRegistro() == 266)) return 4;
    if (rede == 125) return coluna_rede125();
    if (codigo == 48 || (codigo & 0xF0) == 0xA0 || (rede == 196 && proc == "003800")) return 4;
    return 5;
}

std::vector<BlocoResumo>& TabResumo() {
    static std::vector<BlocoResumo> blocos;
    return blocos;
}

void LimpaTabResumo() {
    for (BlocoResumo& bloco : TabResumo()) {
        bloco.titulo.clear();
        for (int32_t i = 1; i <= QTD_LINHAS_RESUMO && i < static_cast<int32_t>(bloco.linhas.size());
             ++i) {
            LinhaResumo& linha = bloco.linhas[static_cast<size_t>(i)];
            linha.texto1.clear();
            linha.texto2.clear();
            for (auto& grupo : linha.grupos) grupo.fill(CelulaResumo{});
        }
    }
}
