// Per-company tables, the hidden payment and withdrawal grids and the Troco Premiado totals.
#include "report/empresas.h"

#include "report/extensao.h"
#include "report/registro.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"

namespace {

// Each adder checks this first, so -1 from a full IndiceEmpresa or any out-of-range key leaves
// every table untouched.
bool chave_valida(int32_t chave) { return chave >= 0 && chave < MAX_CHAVES_EMPRESA; }

// Cents digits, not empty, into centavos.
bool le_centavos(const std::string& texto, int64_t& centavos) {
    // Empty text, any non-digit or more than 18 digits is refused; 18 digits stay below 10^18, so
    // v cannot overflow int64_t. "1250" gives 1250.
    if (texto.empty() || texto.size() > 18) return false;
    int64_t v = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    centavos = v;
    return true;
}

bool soma_em(int64_t& destino, int64_t n) {
    // Returns false when the sum does not fit in int64_t.
    return !__builtin_add_overflow(destino, n, &destino);
}

// The company code is read from the record through CampoTexto at REG_EMPRESA with width 9.
std::string codigo_empresa(const EstadoRelatorio& r) { return CampoTexto(r, REG_EMPRESA, 9); }

// The adders' common end: the current key becomes the record's company.
bool depois(const EstadoRelatorio& r, bool resultado) {
    // Runs whether or not the add worked, so a refused amount still moves atual, and IndiceEmpresa
    // may claim a free slot for a new company code.
    Empresas().atual = IndiceEmpresa(codigo_empresa(r));
    return resultado;
}

bool soma_valor(const EstadoRelatorio& r, std::vector<int64_t> TabelasEmpresas::*tabela,
                int32_t chave, const std::string& valor) {
    int64_t centavos = 0;
    // Short-circuit order: a bad key skips parsing, and an unreadable amount skips the add.
    const bool ok = chave_valida(chave) && le_centavos(valor, centavos) &&
                    soma_em((Empresas().*tabela)[static_cast<size_t>(chave)], centavos);
    return depois(r, ok);
}

bool soma_qtde(const EstadoRelatorio& r, std::vector<int64_t> TabelasEmpresas::*tabela,
               int32_t chave, int64_t n) {
    const bool ok =
        chave_valida(chave) && soma_em((Empresas().*tabela)[static_cast<size_t>(chave)], n);
    return depois(r, ok);
}

void zera(std::vector<int64_t> TabelasEmpresas::*tabela) {
    std::fill((Empresas().*tabela).begin(), (Empresas().*tabela).end(), 0);
}

// A grid cell holding a count or a cents total; empty counts as 0.
void soma_celula(GradeTextos& grade, size_t coluna, size_t linha, const std::string& valor) {
    const std::string& atual = grade.Celula(coluna, linha);
    std::string total;
    // An empty cell or value counts as "0", so the first "350" added to an empty cell totals "0"
    // plus "350".
    SomaValores(atual.empty() ? std::string("0") : atual, valor.empty() ? "0" : valor, total);
    grade.DefineCelula(coluna, linha, total);
}

// The row whose cells of colunas equal chaves; a new one is the first row whose first cell is
// empty, or a row added at the end. nova tells which.
size_t linha_da_chave(GradeTextos& grade, const std::vector<std::string>& chaves, bool& nova) {
    // livre starts at Linhas(), one past the last row, and stays there when no row has an empty
    // first cell.
    size_t livre = grade.Linhas();
    for (size_t linha = 0; linha < grade.Linhas(); ++linha) {
        bool igual = true;
        for (size_t c = 0; c < chaves.size() && igual; ++c) {
            igual = grade.Celula(c, linha) == chaves[c];
        }
        // A row whose first cell is empty never matches, so a record with an empty company code
        // keeps landing on the first free row with nova true.
        if (igual && !grade.Celula(0, linha).empty()) {
            nova = false;
            return linha;
        }
        // Only the first free row is kept; later ones are ignored.
        if (livre == grade.Linhas() && grade.Celula(0, linha).empty()) livre = linha;
    }
    nova = true;
    for (size_t c = 0; c < chaves.size(); ++c) grade.DefineCelula(c, livre, chaves[c]);
    return livre;
}

}  // namespace

TabelasEmpresas& Empresas() {
    // One instance shared by all callers, built on the first call.
    static TabelasEmpresas tabelas;
    return tabelas;
}

// Looks up and registers at once: the first slot equal to chave wins, otherwise the first empty
// slot takes it; -1 when every slot holds another code.
int32_t IndiceEmpresa(const std::string& chave) {
    std::vector<std::string>& chaves = Empresas().chaves;
    for (size_t i = 0; i < chaves.size(); ++i) {
        if (chaves[i] == chave) return static_cast<int32_t>(i);
        if (chaves[i].empty()) {
            chaves[i] = chave;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void LimpaTabIndiceEmpresas() {
    // Clears only the codes; totals stay until the Zera functions run.
    for (std::string& chave : Empresas().chaves) chave.clear();
}

void ZeraTabEmpresas() {
    for (std::string& empresa : Empresas().empresas) empresa.clear();
}

bool SomaQtdeConsultaEmpresa(int32_t chave, int32_t tipo, int64_t n, const EstadoRelatorio& r) {
    if (tipo == CONSULTA_CHEQUE) return soma_qtde(r, &TabelasEmpresas::qtde_cheque, chave, n);
    if (tipo == CONSULTA_AVS) return soma_qtde(r, &TabelasEmpresas::qtde_avs, chave, n);
    // An unknown consultation type adds nothing and returns false, but still sets atual.
    return depois(r, false);
}

bool SomaValorConsultaEmpresa(int32_t chave, const std::string& valor, const EstadoRelatorio& r) {
    return soma_valor(r, &TabelasEmpresas::valor_cheque, chave, valor);
}
bool SomaValorTrocoPremiado(int32_t chave, const std::string& valor, const EstadoRelatorio& r) {
    return soma_valor(r, &TabelasEmpresas::valor_troco, chave, valor);
}
bool SomaValorTrocoPendente(int32_t chave, const std::string& valor, const EstadoRelatorio& r) {
    return soma_valor(r, &TabelasEmpresas::valor_pendente, chave, valor);
}
bool SomaQtdeTrocoPendente(int32_t chave, int64_t n, const EstadoRelatorio& r) {
    return soma_qtde(r, &TabelasEmpresas::qtde_pendente, chave, n);
}
bool SomaQtdeTrocoPremiado(int32_t chave, int64_t n, const EstadoRelatorio& r) {
    return soma_qtde(r, &TabelasEmpresas::qtde_troco, chave, n);
}

void ZeraValorConsultasPorEmpresa() { zera(&TabelasEmpresas::valor_cheque); }
void ZeraQtdeConsultasPorEmpresa() {
    zera(&TabelasEmpresas::qtde_cheque);
    zera(&TabelasEmpresas::qtde_avs);
}
void ZeraValorTrocoPremiadoPorEmpresa() { zera(&TabelasEmpresas::valor_troco); }
void ZeraQtdeTrocoPremiadoPorEmpresa() { zera(&TabelasEmpresas::qtde_troco); }
void ZeraValorPendentePorEmpresa() { zera(&TabelasEmpresas::valor_pendente); }
void ZeraQtdePendentePorEmpresa() { zera(&TabelasEmpresas::qtde_pendente); }

void AcumulaConsultasPorEmpresa(EstadoRelatorio& r) {
    const uint8_t codigo = CodigoTransacaoRegistro(r);
    const int32_t chave = Empresas().atual;
    if (codigo == 112) {
        std::string valor = CampoTexto(r, REG_VALOR, 13);
        // An empty amount becomes "0", so the consultation is still counted with no value.
        if (valor.empty()) valor.push_back('0');
        // A record whose amount is refused is left out of the key's tables.
        if (SomaValorConsultaEmpresa(chave, valor, r)) {
            SomaQtdeConsultaEmpresa(chave, CONSULTA_CHEQUE, 1, r);
        }
    } else if (codigo == 22) {
        SomaQtdeConsultaEmpresa(chave, CONSULTA_AVS, 1, r);
    }
}

void AcumulaPagamentoPorEmpresa(EstadoRelatorio& r) {
    size_t qtde = 0;
    size_t total = 0;
    if (EhPagamento(r)) {
        qtde = PAG_QTDE;
        total = PAG_TOTAL;
    } else if (EhCancelamentoPagamento(r)) {
        qtde = PAG_QTDE_CANCEL;
        total = PAG_TOTAL_CANCEL;
    } else {
        return;
    }
    GradeTextos& grade = Empresas().pagamentos;
    bool nova = false;
    // Payment rows are keyed on the company code alone.
    const size_t linha = linha_da_chave(grade, {codigo_empresa(r)}, nova);
    soma_celula(grade, qtde, linha, "1");
    soma_celula(grade, total, linha, CampoTexto(r, REG_VALOR, 13));
}

void AcumulaSaquePorEmpresa(int32_t linha_listagem, EstadoRelatorio& r) {
    std::string saque;
    if (EhSaque(r)) {
        saque = CampoTexto(r, REG_VALOR, 13);
    } else if (RedeRegistro(r) == 4 && TemSaqueRede004(r)) {
        saque = Extensao().valor_saque;
    }
    const bool cancelamento = EhCancelamento(r);
    const bool cancelamento_virtual = EhCancelamentoVirtual(r);
    size_t qtde = 0;
    size_t total = 0;
    // A purchase counts only with neither cancellation flag set; a withdrawal cancellation or a
    // non-virtual cancellation goes to the cancel columns, and anything else adds nothing.
    if (EhCompraValida(r) && !cancelamento && !cancelamento_virtual) {
        qtde = SAQ_QTDE_COMPRAS;
        total = SAQ_TOTAL_SAQUE;
    } else if (EhCancelamentoSaque(r) || (cancelamento && !cancelamento_virtual)) {
        qtde = SAQ_QTDE_CANCEL;
        total = SAQ_TOTAL_CANCEL;
    } else {
        return;
    }
    GradeTextos& grade = Empresas().saques;
    bool nova = false;
    const size_t linha =
        linha_da_chave(grade, {codigo_empresa(r), r.campos[COL_NOMEPROD]}, nova);
    soma_celula(grade, qtde, linha, "1");
    // An empty saque counts as 0, so the row's count still grows by one.
    soma_celula(grade, total, linha, saque);
    // Only a new row gets the listing line, stored 1-based: the first listing line seen for that
    // company and product.
    if (nova) grade.DefineCelula(SAQ_LINHA, linha, std::to_string(linha_listagem + 1));
}

void AcumulaTrocoPremiadoPorEmpresa(EstadoRelatorio& r) {
    // Both adders of one record go to the key the listing set for it, although the first one
    // moves the current key to the record's company.
    const int32_t chave = Empresas().atual;
    const std::string valor = CampoTexto(r, REG_VALOR, 13);
    if (EhTrocoPremiadoConcluido(r)) {
        if (SomaValorTrocoPremiado(chave, valor, r)) SomaQtdeTrocoPremiado(chave, 1, r);
    }
    const uint8_t estado = EstadoRegistro(r);
    // Code 192 with state 2, or state 33 with any code, is pending; a completed record can feed
    // both tables.
    if ((CodigoTransacaoRegistro(r) == 192 && estado == 2) || estado == 33) {
        if (SomaValorTrocoPendente(chave, valor, r)) SomaQtdeTrocoPendente(chave, 1, r);
    }
}
