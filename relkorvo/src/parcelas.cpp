// The instalment table and its report, and the loyalty-product summary.
#include "relkorvo/parcelas.h"

#include <cassert>
#include <cstdlib>
#include <stdexcept>

#include "relat_comum.h"
#include "relkorvo/listagem.h"
#include "relkorvo/tf_relat.h"
#include "report/decodificacao.h"
#include "report/decodificadores.h"
#include "report/grade_combo.h"
#include "report/nomes.h"
#include "report/totais.h"
#include "report/utilitarios.h"
#include "ui/mascaras.h"

namespace {

// Column indexes of grade_parcelas; IncluiDadosNaTabParceladas widens the grid to these six
// columns before it writes any of them.
constexpr size_t kColunasParcelas = 6;
constexpr size_t kEmpresa = 0, kProduto = 1, kTipo = 2, kVezes = 3, kQtde = 4, kValor = 5;
// Only these two section codes and the two column codes below let a record into the instalment
// table; any other pair returns before the grid is touched.
constexpr int32_t kSecaoCredito = 1, kSecaoDebito = 2;
// The tipo cell stores these as "0" plus the code, so "04" or "05"; QRBand2BeforePrint prints "04"
// (or "4") as Parc.Est and any other as Parc.Adm.
constexpr int32_t kParcEstabelecimento = 4, kParcAdministradora = 5;

// A whole number of decimal digits (blanks around it allowed); false for anything else.
bool inteiro(const std::string& texto, int64_t& valor) {
    const std::string t = AparaBrancos(texto);
    // Capping at 18 digits keeps the accumulation below the int64_t limit, since
    // 999999999999999999 still fits; on false, valor may hold a partial number.
    if (t.empty() || t.size() > 18) return false;
    valor = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        valor = valor * 10 + (c - '0');
    }
    return true;
}

// An amount text as cents digits: '.', ',' and blanks removed; "0" when empty.
std::string centavos(std::string texto) {
    RetiraPontuacao(texto);
    RetiraBrancos(texto);
    return texto.empty() ? std::string("0") : texto;
}

std::string formata(const std::string& cents) {
    std::string saida;
    FormataValor(cents, saida);
    return saida;
}

}  // namespace

// The literal is split after the \xF5 escape because a hex escape keeps taking hex digits, and the
// 'e' that follows is one.
const char* const kTituloRelatorioParcelas =
    "Relat\xF3rio do Korvo - Resumo de Transa\xE7\xF5" "es Parceladas";

// Each title has its x position on the printed page, in ascending order from left to right.
const std::vector<TextoPosicionado> kTitulosColunasParcelas = {
    {10, "Empresa"},      {117, "Institui\xE7\xE3o"}, {260, "Tipo Trn"},
    {383, "No. Parcelas"}, {515, "Quantidades"},      {657, "Valor"},
};

// ---- The instalment table -------------------------------------------------------------------

void Tf_relat::ResumodeTransaesParceladas1Click() {
    // Runs the sales-summary setup first, then puts this report's name, parameter heading and menu
    // marks over it, so the order of these steps matters.
    TipoRelatorio = 9;
    Resumodevendas1Click();
    nome_relatorio = "Resumo de Transa\xE7\xF5" "es Parceladas";
    gb_parametros.clear();
    gb_parametros = prefixo_parametros + " - " + nome_relatorio;
    Item("ResumodeTransaesParceladas1").marcado = true;
    Item("ResumodeVendas1").marcado = false;
}

// Reads the record's 4-character instalment field and looks for a row with the same "NN vezes"
// text, product and company. It does not compare the tipo column, so a true result does not
// guarantee that the update loop in IncluiDadosNaTabParceladas finds a row.
bool Tf_relat::ExisteNumParc() {
    std::string parcelas;
    CopiaCampoParaString(Relatorio().registro.data() + REG_PARCELAS, parcelas, 4);
    int64_t vezes = 0;
    if (!inteiro(parcelas, vezes)) return false;
    // Counts below ten get a leading zero so the texts match the table: 3 gives "03 vezes", 12
    // gives "12 vezes".
    const std::string texto = (vezes < 10 ? "0" : "") + std::to_string(vezes) + " vezes";
    const std::string produto = AparaBrancos(Relatorio().campos[COL_NOMEPROD]);
    const std::string& empresa = Relatorio().campos[COL_EMPRESA];
    const size_t linhas = grade_parcelas.Linhas();
    for (size_t l = 0; l <= linhas; ++l) {
        if (AparaBrancos(grade_parcelas.Celula(kVezes, l)) == texto &&
            AparaBrancos(grade_parcelas.Celula(kProduto, l)) == produto &&
            AparaBrancos(grade_parcelas.Celula(kEmpresa, l)) == empresa)
            return true;
    }
    return false;
}

// Returns the first row whose instalment cell is empty, or Linhas() when every row is filled.
// Blank rows are reused before new ones are appended.
int32_t Tf_relat::LinhaAIncluir() const {
    const size_t linhas = grade_parcelas.Linhas();
    for (size_t l = 0; l < linhas; ++l)
        if (grade_parcelas.Celula(kVezes, l).empty()) return static_cast<int32_t>(l);
    return static_cast<int32_t>(linhas);
}

void Tf_relat::IncluiDadosNaTabParceladas(int32_t coluna, int32_t secao) {
    std::string parcelas;
    CopiaCampoParaString(Relatorio().registro.data() + REG_PARCELAS, parcelas, 4);
    // Column codes 20 and 21 are counted as administrator instalments (code 5).
    if (coluna == 20 || coluna == 21) coluna = kParcAdministradora;
    if ((coluna != kParcEstabelecimento && coluna != kParcAdministradora) ||
        (secao != kSecaoCredito && secao != kSecaoDebito))
        return;
    std::string valor;
    CopiaCampoParaString(Relatorio().registro.data() + REG_VALOR, valor, 14);
    if (parcelas.empty()) return;
    int64_t vezes = 0;
    // An instalment field that is no number leaves the record out of the table.
    if (!inteiro(parcelas, vezes)) return;
    const std::string texto_vezes = (vezes < 10 ? "0" : "") + std::to_string(vezes) + " vezes";
    const std::string tipo = "0" + std::to_string(coluna);

    // Fills campos[COL_EMPRESA] and campos[COL_NOMEPROD] from the current record. Both are read
    // just below and by ExisteNumParc.
    DecodificaEmpresa();
    DeterminaNomeProduto();
    const std::string empresa = Relatorio().campos[COL_EMPRESA];
    const std::string produto = Relatorio().campos[COL_NOMEPROD];
    if (grade_parcelas.Colunas() < kColunasParcelas)
        grade_parcelas.Redimensiona(grade_parcelas.Linhas(), kColunasParcelas);

    if (ExisteNumParc()) {
        int32_t achada = -1;
        std::string quantidade;
        std::string soma;
        for (size_t l = 0; l < grade_parcelas.Linhas(); ++l) {
            // A row matches only when instalment text, tipo and company agree exactly and the
            // products agree after trimming. When several rows match, the last one's count and sum
            // are the ones written at the end.
            if (grade_parcelas.Celula(kVezes, l) != texto_vezes ||
                AparaBrancos(grade_parcelas.Celula(kProduto, l)) != AparaBrancos(produto) ||
                grade_parcelas.Celula(kTipo, l) != tipo ||
                grade_parcelas.Celula(kEmpresa, l) != empresa)
                continue;
            if (grade_parcelas.Celula(kQtde, l).empty()) grade_parcelas.DefineCelula(kQtde, l, "1");
            // The stored amount is brought back to bare cents digits before adding, because the
            // cell holds the formatted text written by an earlier merge.
            const std::string cents = centavos(grade_parcelas.Celula(kValor, l));
            grade_parcelas.DefineCelula(kValor, l, cents);
            int64_t contagem = 0;
            // A count that is no number: the record is left out, as when adding fails.
            if (!inteiro(grade_parcelas.Celula(kQtde, l), contagem)) return;
            // For example, a row holding "2" with one more matching record becomes "3".
            quantidade = std::to_string(contagem + 1);
            // When the sum fails, the row keeps its old amount but still counts the record.
            if (!SomaValores(cents, valor, soma)) soma = cents;
            achada = static_cast<int32_t>(l);
        }
        if (achada >= 0) {
            const auto l = static_cast<size_t>(achada);
            grade_parcelas.DefineCelula(kQtde, l, quantidade);
            grade_parcelas.DefineCelula(kValor, l, formata(soma));
            return;
        }
    }

    // A row is appended first, so LinhaAIncluir always has an empty row to return. That row is the
    // new last one unless an earlier row already has an empty instalment cell.
    grade_parcelas.Redimensiona(grade_parcelas.Linhas() + 1, kColunasParcelas);
    const auto l = static_cast<size_t>(LinhaAIncluir());
    // Fills campos[COL_VALOR], which gives the amount of the new row.
    DecodificaValor();
    grade_parcelas.DefineCelula(kEmpresa, l, empresa);
    grade_parcelas.DefineCelula(kProduto, l, produto);
    grade_parcelas.DefineCelula(kTipo, l, tipo);
    grade_parcelas.DefineCelula(kVezes, l, texto_vezes);
    grade_parcelas.DefineCelula(kQtde, l, "1");
    grade_parcelas.DefineCelula(kValor, l, AparaBrancos(Relatorio().campos[COL_VALOR]));
}

// ---- The instalment report ------------------------------------------------------------------

void TFrmResumo_Parcelas::FormCreate() {
    // Row walking starts at index 1; ResumoParcelasNeedData resets it to 1 when the data runs out,
    // so the next pass starts over.
    linha = 1;
    cabecalho = true;
    detalhe = false;
    total = false;
}

void TFrmResumo_Parcelas::ResumoParcelasBeforePrint(const std::string& data_combo) {
    inicio = true;
    linha_data_movimento = "Data do Movimento : " + data_combo;
}

// Each call puts the walk into at most one state: header, detail or total. A change of company or
// product first raises the total for the finished group without moving linha. The next call raises
// the new group's header, and only the detail state lets QRBand2BeforePrint advance linha.
void TFrmResumo_Parcelas::ResumoParcelasNeedData(bool& mais_dados) {
    mais_dados = linha <= linhas();
    const std::string& empresa = celula(kEmpresa);
    const std::string& produto = celula(kProduto);
    if (inicio) {
        cabecalho = true;
        detalhe = false;
        total = false;
        legendas.qr_empresa = empresa;
        legendas.qr_rede = produto;
        empresa_grupo = empresa;
        produto_grupo = produto;
        zera_totais();
        inicio = false;
    } else if (empresa != empresa_grupo || produto != produto_grupo) {
        total = true;
        cabecalho = false;
        detalhe = false;
        empresa_grupo = empresa;
        produto_grupo = produto;
    } else if (total) {
        total = false;
        // When linha equals linhas(), the header is suppressed, so reaching that index after a
        // total prints no group header.
        cabecalho = linha != linhas();
        detalhe = false;
        legendas.qr_empresa = empresa_grupo;
        legendas.qr_rede = produto_grupo;
    } else {
        detalhe = true;
        cabecalho = false;
        total = false;
    }
    if (!mais_dados) linha = 1;
}

// A row with an empty instalment cell prints nothing but still advances linha, which lets the walk
// step past blank rows.
void TFrmResumo_Parcelas::QRBand2BeforePrint(bool& imprime) {
    imprime = detalhe;
    if (!detalhe) return;
    if (celula(kVezes).empty()) {
        imprime = false;
    } else {
        const std::string& tipo = celula(kTipo);
        legendas.qr_TipoTrn = tipo == "04" || tipo == "4" ? "Parc.Est" : "Parc.Adm";
        legendas.qr_num_parc = celula(kVezes);
        legendas.qr_QtdeParcelas = celula(kQtde);
        legendas.qr_Vlr_parc = celula(kValor);
        acumula_totais();
    }
    ++linha;
}

void TFrmResumo_Parcelas::QRSubDetail2BeforePrint(bool& imprime) { imprime = cabecalho; }

// The group's totals are printed and then zeroed, so each group's sum covers only its own detail
// rows.
void TFrmResumo_Parcelas::QRSubDetail1BeforePrint(bool& imprime) {
    imprime = total;
    if (!total) return;
    legendas.qr_total_qtde_parc = std::to_string(total_qtde);
    legendas.qr_total_valor_parc = formata(total_valor);
    zera_totais();
}

// A row whose count is no number, or whose amount cannot be added, is left out of both totals.
// Both totals change together or not at all.
void TFrmResumo_Parcelas::acumula_totais() {
    int64_t quantidade = 0;
    if (!inteiro(celula(kQtde), quantidade)) return;
    std::string soma;
    if (!SomaValores(total_valor, centavos(celula(kValor)), soma)) return;
    total_qtde += static_cast<int32_t>(quantidade);
    total_valor = soma;
}

void TFrmResumo_Parcelas::zera_totais() {
    total_qtde = 0;
    total_valor = "0";
}

std::vector<BandaParcelas> TFrmResumo_Parcelas::Bandas(const std::string& data_combo) {
    std::vector<BandaParcelas> bandas;
    ResumoParcelasBeforePrint(data_combo);
    // Every row takes at most four records (group change, its header, its detail); the bound
    // only guards the walk.
    const int64_t limite = 4 * (int64_t(linhas()) + 2) + 8;
    for (int64_t registro = 0;; ++registro) {
        assert(registro < limite);
        if (registro >= limite) break;
        bool mais = false;
        ResumoParcelasNeedData(mais);
        if (!mais) break;
        bool imprime = false;
        // The states are exclusive, so each step adds at most one band: detail, header or total.
        QRBand2BeforePrint(imprime);
        if (imprime) {
            BandaParcelas b;
            b.tipo = TipoBandaParcelas::Detalhe;
            b.qr_TipoTrn = legendas.qr_TipoTrn;
            b.qr_num_parc = legendas.qr_num_parc;
            b.qr_QtdeParcelas = legendas.qr_QtdeParcelas;
            b.qr_Vlr_parc = legendas.qr_Vlr_parc;
            bandas.push_back(b);
        }
        QRSubDetail2BeforePrint(imprime);
        if (imprime) {
            BandaParcelas b;
            b.tipo = TipoBandaParcelas::Cabecalho;
            b.qr_empresa = legendas.qr_empresa;
            b.qr_rede = legendas.qr_rede;
            bandas.push_back(b);
        }
        QRSubDetail1BeforePrint(imprime);
        if (imprime) {
            BandaParcelas b;
            b.tipo = TipoBandaParcelas::Total;
            b.qr_total_qtde_parc = legendas.qr_total_qtde_parc;
            b.qr_total_valor_parc = legendas.qr_total_valor_parc;
            bandas.push_back(b);
        }
    }
    return bandas;
}

void TFrmResumo_Parcelas::Previa(const std::string& data_combo, const std::string& data) {
    data_impressao = data;
    // The bands are built before the preview is shown, so the view displays the finished sequence.
    bandas_ = Bandas(data_combo);
    if (visao_ != nullptr) visao_->ShowModal();
}

// Builds the band sequence for a table with no date text and no view, using the same walk as the
// preview.
std::vector<BandaParcelas> SequenciaBandasParcelas(const GradeTextos& tabela) {
    TFrmResumo_Parcelas relatorio(tabela);
    return relatorio.Bandas({});
}

// ---- The loyalty-product summary ------------------------------------------------------------

void Tf_relat::ResumodeProdutosMarvelta1Click() { frmResumoProdMarvelta.ShowModal(); }

// Looks for a column whose two heading rows read "Produto" and "Marvelta".
bool Tf_relat::existe_coluna_produto_marvelta() const {
    const GradeAlinhada& grade = StringGrid_relatorio;
    for (size_t c = 0; c < grade.Colunas(); ++c)
        if (AparaBrancos(grade.Celula(c, 0)) == "Produto" &&
            AparaBrancos(grade.Celula(c, 1)) == "Marvelta")
            return true;
    return false;
}

void TfrmResumoProdMarvelta::LimpaGradeMarvelta(GradeAlinhada& grade) {
    const size_t colunas = grade.Colunas();
    // Shrinking to no rows and growing back to two leaves the heading row plus one row, with the
    // column count unchanged.
    grade.Redimensiona(0, colunas);
    grade.Redimensiona(2, colunas);
}

void TfrmResumoProdMarvelta::MontaTituloGradeResMarvelta() {
    GradeAlinhada& grade = Grade_Resumo_Produto_Marvelta;
    grade.DefineLargura(0, 195);
    grade.DefineLargura(1, 250);
    grade.DefineCelula(0, 0, "Qtde Produto");
    grade.DefineCelula(1, 0, "Produto");
}

// Counts runs of equal consecutive product names from row 2 down, below the two heading rows, so
// the listing must be sorted by product first. Empty cells are skipped without breaking a run. For
// example, A, A, B writes 2 A when B is met and 1 B after the loop.
void TfrmResumoProdMarvelta::MostraResumoMarvelta() {
    GradeAlinhada& resumo = Grade_Resumo_Produto_Marvelta;
    const GradeAlinhada& listagem = janela_.StringGrid_relatorio;
    const int32_t coluna = ColunaGradeRelat(listagem, COL_PRODUTO);
    const auto escreve = [&resumo](int32_t quantidade, const std::string& produto) {
        const auto l = static_cast<size_t>(PrimeiraLinhaLivre(resumo));
        resumo.Redimensiona(resumo.Linhas() + 1, resumo.Colunas());
        resumo.DefineCelula(0, l, std::to_string(quantidade));
        resumo.DefineCelula(1, l, produto);
    };
    int32_t quantidade = 1;
    std::string anterior;
    // When the product column is not found, the loop does not run and no count is written.
    for (size_t l = 2; coluna >= 0 && l < listagem.Linhas(); ++l) {
        const std::string& produto = listagem.Celula(static_cast<size_t>(coluna), l);
        if (produto.empty()) continue;
        if (produto == anterior) {
            ++quantidade;
        } else if (!anterior.empty()) {
            escreve(quantidade, anterior);
            anterior = produto;
            quantidade = 1;
        } else {
            anterior = produto;
        }
    }
    resumo.Redimensiona(resumo.Linhas() + 1, resumo.Colunas());
    if (!anterior.empty()) escreve(quantidade, anterior);
}

void TfrmResumoProdMarvelta::FormActivate() {
    LimpaGradeMarvelta(Grade_Resumo_Produto_Marvelta);
    MontaTituloGradeResMarvelta();
    GradeAlinhada& listagem = janela_.StringGrid_relatorio;
    // The listing is sorted by product only for the count, then sorted back by the NSU column so
    // the main grid returns to its usual order.
    OrdenaColunaGrade(listagem, ColunaGradeRelat(listagem, COL_PRODUTO));
    MostraResumoMarvelta();
    OrdenaColunaGrade(listagem, ColunaGradeRelat(listagem, COL_NSUKORVO));
    if (visao_ != nullptr) visao_->Atualiza();
}

void TfrmResumoProdMarvelta::ShowModal() {
    // The summary is rebuilt before each display, so it reflects the listing as it is at that
    // moment.
    FormActivate();
    if (visao_ != nullptr) visao_->ShowModal();
}
