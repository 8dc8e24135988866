// The columns of the listing grid: titles and widths from VEVEZUZU.ini, the layout per report
// kind, the column checks, the card names of the product combo and the column-setup program.
#include <unistd.h>

#include <algorithm>

#include "relat_comum.h"
#include "relkorvo/tf_relat.h"
#include "report/colunas.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/path.h"

namespace {

// Appended to both failure boxes of Configurar1Click, so the user learns that the column setup
// cannot run.
constexpr std::string_view kSemConfigurar =
    "Não será possível configurar campos do relatório."_w1252;

// Width units (4 pixels each) of the columns, in the column table's order; COL_INDICE is hidden.
constexpr int32_t kLarguras[QTD_COLUNAS - 1] = {
    18, 29, 20, 18, 26, 23, 23, 20, 45, 30, 23, 28, 110, 30, 20, 25, 25, 29, 35, 30,
    18, 30, 20, 30, 30, 30, 30, 30, 30,  30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
};
// Each kLarguras entry is scaled by this factor when set on the grid; for example, 18 units become
// a 72-pixel column.
constexpr int32_t kPixelsPorUnidade = 4;
// Given to the trailing "Indice" column so that it is carried in the grid but not shown.
constexpr int32_t kLarguraOculta = -1;
// Rows 0 and 1 hold the two-line column titles, so data starts at row 2, and an emptied grid keeps
// rows 0 to 2.
constexpr int32_t kLinhaDados = 2;

bool Contem(const std::string& texto, std::string_view parte) {
    return texto.find(parte) != std::string::npos;
}

// Lowers only A to Z, so accented bytes compare as they stand and names differing only in accent
// case stay distinct.
std::string MinusculasAscii(std::string texto) {
    for (char& c : texto)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return texto;
}

// Reads the process's executable link and takes its folder; empty when the link cannot be read.
std::string PastaDoExecutavel() {
    char caminho[4096];
    const ssize_t n = readlink("/proc/self/exe", caminho, sizeof caminho - 1);
    if (n <= 0) return {};
    std::string pasta;
    ExtraiDiretorio(std::string(caminho, static_cast<size_t>(n)), pasta);
    return pasta;
}

}  // namespace

// Matches the title against each column's title in table order and returns that column's width
// units; a title matching none gets 0, a zero-width column.
int32_t Tf_relat::define_width_grade(const std::string& titulo) const {
    for (int32_t c = 0; c < QTD_COLUNAS - 1; ++c)
        if (titulo == TituloColuna(static_cast<ColunaRelatorio>(c))) return kLarguras[c];
    return 0;
}

// Rebuilds the grid from the column list of the ini file, with one column per title plus the
// hidden index column at the end.
void Tf_relat::monta_titulos_grade() {
    // (The grid's scroll back to its first column, when titles were built before, is the
    // view's: it shows every rebuilt grid from its first column.)
    CarregaColunasIni(ListBox_ini, pastas_.pasta_config);
    MontaListaTitulosColunas(ListBox_ini);

    GradeAlinhada& grade = StringGrid_relatorio;
    const size_t titulos = ListBox_ini.itens.size();
    // The rows past the first data row go with limpa_grade below; they are not rebuilt first.
    grade.Reinicia(std::min<size_t>(grade.Linhas(), kLinhaDados + 1), titulos + 1);
    limpa_grade();
    for (size_t i = 0; i < titulos; ++i) {
        // The first character of each list item is dropped before the title is used.
        const std::string titulo = ListBox_ini.itens[i].substr(1);
        grade.DefineCelula(i, 0, "");
        grade.DefineCelula(i, 1, "");
        grade.DefineLargura(i, define_width_grade(titulo) * kPixelsPorUnidade);
        // A title with a blank is split after its first blank, so "Codigo empresa" gives row 0
        // "Codigo " and row 1 "empresa", which TemColuna later matches after trimming.
        const size_t branco = titulo.find(' ');
        if (branco != std::string::npos) {
            grade.DefineCelula(i, 0, titulo.substr(0, branco + 1));
            grade.DefineCelula(i, 1, titulo.substr(branco + 1));
        } else {
            grade.DefineCelula(i, 0, titulo);
        }
    }
    grade.DefineCelula(titulos, 0, "Indice");
    grade.DefineLargura(titulos, kLarguraOculta);
    titulos_grade_montados = true;
}

void Tf_relat::limpa_grade() {
    GradeAlinhada& grade = StringGrid_relatorio;
    // The rows past the first data row are dropped and the cells from row 2 blanked, then the grid
    // is set to exactly three rows, so two title rows stay fixed.
    grade.Redimensiona(std::min<size_t>(grade.Linhas(), kLinhaDados + 1), grade.Colunas());
    for (size_t l = kLinhaDados; l < grade.Linhas(); ++l)
        for (size_t c = 0; c < grade.Colunas(); ++c) grade.DefineCelula(c, l, "");
    grade.Redimensiona(kLinhaDados + 1, grade.Colunas());
    grade.CortaCores(0);
    linha_grade = kLinhaDados;
    linha_selecionada = 0;  // no row to select in an empty grid
    grade.linhas_fixas = grade.Linhas() > 2 ? 2 : 0;

    limpa_totalizacoes();
    pnl_em_progresso2_visivel = false;
    Gauge_em_progresso = 0;
    Item("Imprimir1").habilitado = false;

    // The pending-maintenance report gets a silver grid and loses every classification mark, and
    // its classify option is hidden.
    const bool pendencias = Contem(nome_relatorio, "Manutencao de Pendencias");
    grade_prateada = pendencias;
    // The empty row an empty grid keeps is of the grid's colour: nothing listed shows no row.
    if (pendencias) grade.DefineCor(kLinhaDados, CorLinha::Prateada);
    // The summary report hides the grid and uses the narrower parameter layout with its own button
    // position.
    if (Contem(nome_relatorio, "Resumo")) {
        grade_visivel = false;
        classificar_por_visivel = false;
        gb_parametros_largura = 714;
        BitBtn_Listar_esquerda = 650;
        classifica_por_visivel = true;
    } else {
        grade_visivel = true;
        classificar_por_visivel = true;
        classifica_por_visivel = false;
        gb_parametros_largura = 586;
        BitBtn_Listar_esquerda = 519;
    }
    if (pendencias) {
        ListBox2_marcado.assign(ListBox2.itens.size(), false);
        classificar_por_visivel = false;
    }
}

namespace {

// True when a column's trimmed first title row equals linha0 and, unless linha1 is null, its
// second row equals linha1.
bool TemColuna(const GradeAlinhada& grade, const char* linha0, const char* linha1) {
    for (size_t c = 0; c < grade.Colunas(); ++c) {
        if (AparaBrancos(grade.Celula(c, 0)) != linha0) continue;
        if (linha1 == nullptr || AparaBrancos(grade.Celula(c, 1)) == linha1) return true;
    }
    return false;
}

}  // namespace

bool Tf_relat::VerificaSeTemColAutorizador() const {
    return TemColuna(StringGrid_relatorio, "Autorizador", nullptr);
}

bool Tf_relat::VerificaSeTemColEmpresa() const {
    return TemColuna(StringGrid_relatorio, "Codigo", "empresa");
}

bool Tf_relat::VerificaSeTemColEstadoTrn() const {
    return TemColuna(StringGrid_relatorio, "Estado", "transacao");
}

void Tf_relat::MontaComboNomeCartao() {
    const TabelaBin& tabela = TabBin();
    // Takes at most the first 20 products and stops at the first blank name; a name is added only
    // if no combo item equals it, trimmed and ignoring ASCII case.
    for (size_t i = 0; i < 20; ++i) {
        const std::string& nome = tabela.produtos[i].nome;
        if (AparaBrancos(nome).empty()) break;
        const std::string chave = MinusculasAscii(AparaBrancos(nome));
        bool existe = false;
        for (const std::string& item : cb_produto.itens)
            existe = existe || MinusculasAscii(AparaBrancos(item)) == chave;
        if (!existe) cb_produto.Adiciona(nome);
    }
}

void Tf_relat::Configurar1Click() {
    const std::string pasta =
        ambiente_.pasta_programa.empty() ? PastaDoExecutavel() : ambiente_.pasta_programa;
    const std::string programa = pasta + "colsetup";
    // A zero result is taken to mean the program is not there, and nothing is run.
    if (ZV_PathExists(programa.c_str()) == 0) {
        ambiente_.dialogs->Informa(std::string(kTituloCaixaRelat),
                                   "Programa [" + programa + "] inexistente! " +
                                       std::string(kSemConfigurar));
        return;
    }
    if (!ExecutaPrograma({programa})) {
        ambiente_.dialogs->MostraErro(std::string(kTituloCaixaRelat),
                                      "Problemas ao acessar [" + programa + "]! " +
                                          std::string(kSemConfigurar));
    }
}
