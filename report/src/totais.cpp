// The totals panel, the amount adders and the cancellation table.
#include "report/totais.h"

#include <algorithm>
#include <cstring>

#include "report/decodificadores.h"
#include "report/host.h"
#include "report/registro.h"
#include "report/regras_relatorio.h"

namespace {

// A total holds at most 16 digits.
constexpr int64_t kLimiteTotal = 9'999'999'999'999'999;

// Cents digits (empty is 0); false for any other character or more than 16 digits.
bool le_valor(std::string_view texto, int64_t& centavos) {
    // The 16-digit cap keeps v below 10^16, well inside int64_t; an empty text gives 0.
    if (texto.size() > 16) return false;
    int64_t v = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    centavos = v;
    return true;
}

// A total: digits with an optional leading '-'.
bool le_total(std::string_view texto, int64_t& centavos) {
    // Unlike an amount, a total must have at least one digit, so "" and "-" are rejected; e.g.
    // "-250" reads as -250.
    const bool negativo = !texto.empty() && texto.front() == '-';
    if (negativo) texto.remove_prefix(1);
    if (texto.empty() || !le_valor(texto, centavos)) return false;
    if (negativo) centavos = -centavos;
    return true;
}

// sinal is +1 to add and -1 to subtract. Both operands stay within ±(10^16−1), so t + sinal*v
// cannot overflow, and a result past kLimiteTotal is refused so every stored total reads back. On
// failure saida gets the old total, which changes nothing when it aliases total. E.g. total
// "1500", valor "250" and sinal -1 give "1250"; a negative result is written with a leading '-'.
bool soma(const std::string& total, std::string_view valor, int64_t sinal, std::string& saida) {
    int64_t t = 0;
    int64_t v = 0;
    if (!le_total(total, t) || !le_valor(valor, v)) {
        if (&saida != &total) saida = total;
        return false;
    }
    const int64_t r = t + sinal * v;
    if (r > kLimiteTotal || r < -kLimiteTotal) {
        if (&saida != &total) saida = total;
        return false;
    }
    saida = std::to_string(r);
    return true;
}

std::string_view ate_nul(std::string_view campo) {
    // find gives npos when there is no NUL, and min then keeps the whole field.
    return campo.substr(0, std::min(campo.size(), campo.find('\0')));
}

void adiciona(CategoriaTotal categoria, const std::string& valor) {
    PainelTotais& p = Totais();
    SomaValores(p.total[categoria], valor, p.total[categoria]);
    // The count rises even if the amount does not parse and the total stays as it was.
    ++p.quantidade[categoria];
}

void conta(CategoriaTotal categoria) { ++Totais().quantidade[categoria]; }

// The record tests the kinds share, each computed once per record.
struct Fatos {
    // These four tests are computed once per record and shared by every category rule below.
    explicit Fatos(EstadoRelatorio& r)
        : cancelamento(EhCancelamento(r)),
          fora(EhCodigoForaDasCompras(r)),
          virtual_compra(EhCompraVirtual(r)),
          virtual_cancelamento(EhCancelamentoVirtual(r)) {}

    bool cancelamento;
    bool fora;
    bool virtual_compra;
    bool virtual_cancelamento;

    bool compra_comum() const {
        return !cancelamento && !fora && !virtual_compra && !virtual_cancelamento;
    }
};

// The kind-1 rule of a category.
bool regra(EstadoRelatorio& r, CategoriaTotal categoria, const Fatos& f) {
    const uint8_t codigo = CodigoTransacaoRegistro(r);
    // Categories not listed, such as TOT_TODAS and the with-withdrawal ones, have no kind-1 rule
    // and fall to false.
    switch (categoria) {
        case TOT_COMPRAS_VALIDAS: return f.compra_comum() && EhCompraValida(r);
        case TOT_COMPRAS_DEBITO: return !f.cancelamento && !f.fora && EhCompraDebito(r);
        case TOT_COMPRAS_CREDITO:
            return f.compra_comum() && (EhCompraCredito(r) || EhCompraCreditoRede118(r));
        case TOT_CANCELAMENTOS: return f.cancelamento && !f.virtual_cancelamento;
        case TOT_PENDENTES: return EhPendente(r);
        case TOT_CONSULTAS_CHEQUE: return codigo == 112;
        case TOT_CONSULTAS_AVS: return codigo == 22;
        case TOT_PAGAMENTOS: return EhPagamento(r);
        case TOT_CANCELAMENTOS_PAGAMENTO: return EhCancelamentoPagamento(r);
        case TOT_SAQUES: return EhSaque(r);
        case TOT_CANCELAMENTOS_SAQUE: return EhCancelamentoSaque(r);
        case TOT_NEGADAS: return EhNegada(r);
        case TOT_NAO_VALIDADAS: return EhNaoValidada(r);
        case TOT_GARANTIAS: return EhGarantia(r);
        case TOT_PRE_AUTORIZACOES: return EhPreAutorizacao(r);
        case TOT_ESTORNOS_PRE_AUTORIZACAO: return EhEstornoPreAutorizacao(r);
        case TOT_PARCELADAS_CREDITO: return f.compra_comum() && EhCompraCreditoParcelada(r);
        case TOT_PARCELADAS_DEBITO: return f.compra_comum() && EhCompraDebitoParcelada(r);
        // A virtual purchase that is also a virtual cancellation counts only as a cancellation.
        case TOT_COMPRAS_VIRTUAIS: return f.virtual_compra && !f.virtual_cancelamento;
        case TOT_CANCELAMENTOS_VIRTUAIS: return f.virtual_cancelamento;
        default: return false;
    }
}

// Adds the record to a category when its kind-1 rule holds (count only for AVS; a withdrawal
// cancellation also adds its amount, uncounted, to the valid purchases).
void por_regra(EstadoRelatorio& r, CategoriaTotal categoria, const Fatos& f,
               const std::string& valor) {
    if (!regra(r, categoria, f)) return;
    if (categoria == TOT_CONSULTAS_AVS) {
        conta(categoria);
        return;
    }
    adiciona(categoria, valor);
    if (categoria == TOT_CANCELAMENTOS_SAQUE) {
        std::string& validas = Totais().total[TOT_COMPRAS_VALIDAS];
        SomaValores(validas, valor, validas);
    }
}

// Every category that has a kind-1 rule; REL_TODAS runs each record through all of them, so one
// record can land in several.
constexpr CategoriaTotal kCategoriasTipo1[] = {
    TOT_COMPRAS_VALIDAS,    TOT_COMPRAS_DEBITO,          TOT_COMPRAS_CREDITO,
    TOT_CANCELAMENTOS,      TOT_PENDENTES,               TOT_CONSULTAS_CHEQUE,
    TOT_CONSULTAS_AVS,      TOT_PAGAMENTOS,              TOT_CANCELAMENTOS_PAGAMENTO,
    TOT_SAQUES,             TOT_CANCELAMENTOS_SAQUE,     TOT_NEGADAS,
    TOT_NAO_VALIDADAS,      TOT_GARANTIAS,               TOT_PRE_AUTORIZACOES,
    TOT_ESTORNOS_PRE_AUTORIZACAO, TOT_PARCELADAS_CREDITO, TOT_PARCELADAS_DEBITO,
    TOT_COMPRAS_VIRTUAIS,   TOT_CANCELAMENTOS_VIRTUAIS,
};

// The category of kinds that add to one category with its kind-1 rule.
CategoriaTotal categoria_do_tipo(int32_t tipo) {
    switch (tipo) {
        case REL_COMPRAS_DEBITO: return TOT_COMPRAS_DEBITO;
        case REL_COMPRAS_CREDITO: return TOT_COMPRAS_CREDITO;
        case REL_CANCELAMENTOS: return TOT_CANCELAMENTOS;
        case REL_NAO_VALIDADAS: return TOT_NAO_VALIDADAS;
        case REL_NEGADAS: return TOT_NEGADAS;
        case REL_PENDENCIAS: return TOT_PENDENTES;
        case REL_GARANTIAS: return TOT_GARANTIAS;
        case REL_CONSULTA_CHEQUE: return TOT_CONSULTAS_CHEQUE;
        case REL_CONSULTA_AVS: return TOT_CONSULTAS_AVS;
        case REL_PRE_AUTORIZACAO: return TOT_PRE_AUTORIZACOES;
        case REL_ESTORNO_PRE_AUTORIZACAO: return TOT_ESTORNOS_PRE_AUTORIZACAO;
        case REL_PARCELADAS_CREDITO: return TOT_PARCELADAS_CREDITO;
        // QTD_CATEGORIAS_TOTAL is the "no category" mark that AcumulaTotais tests.
        default: return QTD_CATEGORIAS_TOTAL;
    }
}

}  // namespace

PainelTotais& Totais() {
    static PainelTotais painel;
    return painel;
}

bool SomaValores(const std::string& total, const std::string& valor, std::string& saida) {
    return soma(total, valor, 1, saida);
}

bool SomaValorCampo(const std::string& total, std::string_view campo, std::string& saida) {
    const std::string_view valor = ate_nul(campo);
    if (valor.empty()) {
        if (&saida != &total) saida = total;
        return false;
    }
    return soma(total, valor, 1, saida);
}

bool SubtraiValorCampo(const std::string& total, std::string_view campo, std::string& saida) {
    const std::string_view valor = ate_nul(campo);
    if (valor.empty()) {
        if (&saida != &total) saida = total;
        return false;
    }
    return soma(total, valor, -1, saida);
}

void AcumulaTotais(EstadoRelatorio& r) {
    if (r.campos[COL_AUTORIZ] == "????????" || r.campos[COL_NSUHOST] == "????????") {
        return;
    }
    const std::string valor = CampoTexto(r, REG_VALOR, 13);
    // Every other record adds to TOT_TODAS before any kind-specific category.
    adiciona(TOT_TODAS, valor);

    const int32_t tipo = TipoRelatorio();
    const Fatos f(r);
    switch (tipo) {
        case REL_TODAS:
            for (CategoriaTotal categoria : kCategoriasTipo1) por_regra(r, categoria, f, valor);
            return;
        case REL_COMPRAS: {
            por_regra(r, TOT_COMPRAS_VALIDAS, f, valor);
            por_regra(r, TOT_COMPRAS_DEBITO, f, valor);
            // Credit purchases are added here by a test that leaves out the virtual-cancellation
            // check of the kind-1 rule.
            if (!f.cancelamento && !f.fora && !f.virtual_compra &&
                (EhCompraCredito(r) || EhCompraCreditoRede118(r))) {
                adiciona(TOT_COMPRAS_CREDITO, valor);
            }
            return;
        }
        case REL_PAGAMENTOS:
            por_regra(r, TOT_PAGAMENTOS, f, valor);
            por_regra(r, TOT_CANCELAMENTOS_PAGAMENTO, f, valor);
            return;
        case REL_PARCELADAS_DEBITO:
            // Debit instalment purchases here are tested for cancellation and code range only, not
            // for virtual purchase or cancellation.
            if (!f.cancelamento && !f.fora && EhCompraDebitoParcelada(r)) {
                adiciona(TOT_PARCELADAS_DEBITO, valor);
            }
            return;
        case REL_COMPRAS_COM_SAQUE:
        case REL_CANCELAMENTOS_COM_SAQUE: {
            std::string saque;
            // The with-withdrawal amount comes back in saque, and that amount is what gets added,
            // not the record's full value.
            const bool membro = tipo == REL_COMPRAS_COM_SAQUE ? EhCompraComSaque(saque, r)
                                                              : EhCancelamentoComSaque(saque, r);
            if (membro) {
                adiciona(tipo == REL_COMPRAS_COM_SAQUE ? TOT_COMPRAS_COM_SAQUE
                                                       : TOT_CANCELAMENTOS_COM_SAQUE,
                         saque);
            }
            return;
        }
        // The movement summary adds only to TOT_TODAS.
        case REL_RESUMO_MOVIMENTO: return;
        default: break;
    }
    if (tipo >= REL_EFETUADA_LOCAL && tipo <= REL_OFFLINE_SEM_CHIP) {
        if (!RegistroPertenceAoTipo(tipo, r)) return;
        // Report kinds in this range map one to one onto categories starting at
        // TOT_EFETUADAS_LOCAL, so both enumerations must keep the same order; e.g.
        // REL_EFETUADA_LOCAL + 2 maps to TOT_EFETUADAS_LOCAL + 2.
        const auto categoria =
            static_cast<CategoriaTotal>(TOT_EFETUADAS_LOCAL + (tipo - REL_EFETUADA_LOCAL));
        // Initialisation and table-load records are counted without an amount.
        if (tipo == REL_INICIALIZACAO || tipo == REL_CARGA_TABELAS) {
            conta(categoria);
        } else {
            adiciona(categoria, valor);
        }
        return;
    }
    const CategoriaTotal categoria = categoria_do_tipo(tipo);
    if (categoria != QTD_CATEGORIAS_TOTAL) por_regra(r, categoria, f, valor);
}

void ZeraTotais(EstadoRelatorio& r) {
    PainelTotais& p = Totais();
    // Totals restart as "0" rather than empty because le_total rejects an empty total.
    p.total.fill("0");
    p.quantidade.fill(0);
    if (r.host != nullptr) r.host->ZeraVariaveisCancelamento();
    // While the summary is being built, only the cancelled-purchase count is reset; otherwise
    // LimpaComprasCanceladas clears them.
    if (p.montando_resumo) {
        r.qtd_compras_canceladas = 0;
    } else {
        LimpaComprasCanceladas(r);
    }
}

// ---- Cancellation table -------------------------------------------------------------------

std::array<EntradaNsuValor, MAX_TAB_NSU_VALOR>& TabNsuValor() {
    // The table is built once, on first use, with every valor filled with '0'.
    static std::array<EntradaNsuValor, MAX_TAB_NSU_VALOR> tabela = [] {
        std::array<EntradaNsuValor, MAX_TAB_NSU_VALOR> livre;
        for (EntradaNsuValor& e : livre) e.valor.fill('0');
        return livre;
    }();
    return tabela;
}

void LimpaTabNsuValor() {
    for (EntradaNsuValor& e : TabNsuValor()) {
        // A tipo of ' ' marks an entry that ProcuraNsuHostTab reports as not found, and a NUL
        // first text byte marks a free slot.
        e.tipo = ' ';
        e.texto.fill('\0');
        e.valor.fill('0');
    }
}

bool IncluiTabNsuValor(char tipo, const EstadoRelatorio& r) {
    for (EntradaNsuValor& e : TabNsuValor()) {
        // The first free slot is taken; when none is left the call returns false and stores
        // nothing.
        if (e.texto[0] != '\0') continue;
        const std::string& documento = r.campos[COL_DOCCANCEL];
        const std::string& valor = r.campos[COL_VALOR];
        e.tipo = tipo;
        e.texto.fill('\0');
        // The document is cut short to leave a terminating NUL, while valor gets no terminator and
        // fills the whole array when long enough. An empty document leaves the first byte NUL, so
        // the slot still reads as free.
        std::memcpy(e.texto.data(), documento.data(),
                    std::min(documento.size(), e.texto.size() - 1));
        e.valor.fill('\0');
        std::memcpy(e.valor.data(), valor.data(), std::min(valor.size(), e.valor.size()));
        return true;
    }
    return false;
}

bool ProcuraNsuHostTab(const EstadoRelatorio& r) {
    // Network 50 is reported as found without looking at the table.
    if (RedeRegistro(r) == 50) return true;
    const std::string& documento = r.campos[COL_DOCCANCEL];
    if (documento.empty()) return false;
    for (const EntradaNsuValor& e : TabNsuValor()) {
        const std::string_view texto(e.texto.data(), strnlen(e.texto.data(), e.texto.size()));
        // An entry matches when its text starts with the whole document; free entries have empty
        // text and never match a non-empty document. The first match decides, by its tipo.
        if (texto.substr(0, documento.size()) == documento) return e.tipo != ' ';
    }
    return false;
}

bool VerificaFaixaNsu(const std::string& nsu) {
    // The first two characters must be digits; e.g. "45..." gives block 45, inside 32–62, and "3"
    // alone is rejected.
    if (nsu.size() < 2 || nsu[0] < '0' || nsu[0] > '9' || nsu[1] < '0' || nsu[1] > '9') {
        return false;
    }
    const int bloco = (nsu[0] - '0') * 10 + (nsu[1] - '0');
    return bloco >= 32 && bloco <= 62;
}
