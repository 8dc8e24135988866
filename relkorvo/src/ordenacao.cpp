// Sorting the listing grid by a column's title, the sort dialog, the PCI-DSS help box, the
// table-load view and the trace writer.
#include "relkorvo/ordenacao.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "relat_comum.h"
#include "relkorvo/arquivo_proprio.h"
#include "relkorvo/listagem.h"
#include "relkorvo/tf_relat.h"
#include "report/colunas.h"
#include "report/utilitarios.h"

namespace {

// Rows 0 and 1 hold each column's title in two parts, so sorting starts at row 2 and leaves both
// title rows where they are.
constexpr int32_t kPrimeiraLinhaDados = 2;
// A trace path longer than this many characters is refused with an exception before anything is
// opened.
constexpr size_t kMaxCaminhoTrace = 110;

}  // namespace

// Each entry holds a sortable column's title, its column key, and whether the sort dialog offers
// it; title clicks ignore that flag. A title must equal the grid's two title rows joined, byte for
// byte. A literal is split after a hex escape when the next letter is a hex digit, because C++
// would otherwise read that letter into the escape.
const std::array<TituloOrdenavel, 39> kTitulosOrdenaveis = {{
    {"Hora", COL_HORA, true},
    {"Nome produto", COL_NOMEPROD, true},
    {"Codigo empresa", COL_EMPRESA, true},
    {"NSU Korvo", COL_NSUKORVO, true},
    {"NSU Host", COL_NSUHOST, true},
    {"Codigo transacao", COL_TRANSACAO, true},
    {"Estado transacao", COL_ESTADO, true},
    {"Codigo resposta", COL_CODRESP, true},
    {"Numero_cartao ou Banco Ag\xEAncia Conta", COL_CARTAO, true},
    {"Valor", COL_VALOR, true},
    {"Identific. PDV", COL_TERMINAL, true},
    {"Codigo autoriz.", COL_CODAUTORIZ, true},
    {"Autorizador", COL_AUTORIZ, false},
    {"Tit compl trans", COL_TITCOMPLTRN, true},
    {"Codigo proc.", COL_CODPROCES, true},
    {"Numero parcelas", COL_NUMPARCELAS, true},
    {"Data lancamento", COL_DATALANCA, true},
    {"Documento canc.", COL_DOCCANCEL, true},
    {"Valor Saque", COL_VALORSAQUE, true},
    {"Taxa Servi\xE7o", COL_TAXASERVICO, true},
    {"Taxa Embarque", COL_TAXAEMBARQUE, true},
    {"Terminal L\xF3gico", COL_TERMLOGICO, true},
    {"Produto Marvelta", COL_PRODUTO, true},
    {"Bit_22", COL_BIT22, true},
    {"Estabelecimento", COL_ESTAB, true},
    {"Cpf/Cnpj", COL_CPF_CNPJ, true},
    {"Valor Parcial", COL_VALOR_DACASA, true},
    {"Taxa Cobrada", COL_TAXA_COBRADA, false},
    {"N\xFAmero Pedido", COL_NUMERO_PEDIDO, false},
    {"C\xF3" "digo Servi\xE7o", COL_CODIGO_SERVICO, false},
    {"N\xFAmero TAG", COL_NUM_TAG, false},
    {"N\xFAmero TIV", COL_NUM_TIV, false},
    {"C\xF3" "digo Frentista", COL_COD_FRENTISTA, false},
    {"C\xF3" "digo da Autoriza\xE7\xE3o", COL_NUM_AUTORIZACAO, false},
    {"C\xF3" "digo Dependente", COL_COD_DEPENDENTE, false},
    {"Receita", COL_RECEITA, false},
    {"Valor Com Desconto", COL_VLR_DESCONTO, false},
    {"Pontos a Resgatar", COL_PONTOS_MARV, true},
    {"Modo de Entrada", COL_MODO_ENTRADA, true},
}};

// Sorts the rows from primeira down by their text in column coluna and leaves the rows above
// untouched. A column outside the grid, or a primeira outside 0 to rows-1, returns with nothing
// changed.
void OrdenaColunaGrade(GradeAlinhada& grade, int32_t coluna, int32_t primeira) {
    const auto linhas = static_cast<int32_t>(grade.Linhas());
    if (coluna < 0 || static_cast<size_t>(coluna) >= grade.Colunas() || primeira < 0 ||
        primeira >= linhas)
        return;
    const auto col = static_cast<size_t>(coluna);
    // The new order of the rows, then the rows moved into it (each cycle of the permutation
    // by exchanges), their colours with them.
    std::vector<size_t> ordem(static_cast<size_t>(linhas - primeira));
    // ordem holds absolute row numbers; entry p names the row that will end at position base + p.
    std::iota(ordem.begin(), ordem.end(), static_cast<size_t>(primeira));
    // Each row's cell read once; std::string compares its characters as unsigned bytes.
    std::vector<std::string> chaves(grade.Linhas());
    // Rows above primeira keep empty keys, but they are never in ordem, so they are never
    // compared.
    for (size_t l = static_cast<size_t>(primeira); l < chaves.size(); ++l)
        chaves[l] = grade.Celula(col, l);
    // Being stable, the sort keeps rows with equal cells in their current order, so a sort on one
    // column after a sort on another keeps the earlier order among ties.
    std::stable_sort(ordem.begin(), ordem.end(),
                     [&chaves](size_t a, size_t b) { return chaves[a] < chaves[b]; });
    // Colours are read by original row before any exchange and set again at the end through ordem,
    // so each row keeps its colour whatever TrocaLinhas does with colours.
    std::vector<CorLinha> cores(grade.Linhas());
    for (size_t l = 0; l < cores.size(); ++l) cores[l] = grade.Cor(l);
    // feito marks the relative positions already placed, so each cycle of the permutation is
    // walked only once.
    std::vector<bool> feito(ordem.size(), false);
    const auto base = static_cast<size_t>(primeira);
    for (size_t inicio = 0; inicio < ordem.size(); ++inicio) {
        if (feito[inicio]) continue;
        // Position p takes the row now at ordem[p]: walk the cycle from inicio.
        size_t p = inicio;
        while (true) {
            feito[p] = true;
            // origem is the relative position of the row wanted at p. Example with base 0 and
            // ordem {2,0,1}: from inicio 0, rows 0 and 2 are swapped (p becomes 2), then rows 2
            // and 1 (p becomes 1); ordem[1] is then 0, and the rows read r2, r0, r1.
            const size_t origem = ordem[p] - base;
            // The row first found at inicio has been carried to p by the exchanges, which is its
            // place, so the cycle is closed.
            if (origem == inicio) break;
            grade.TrocaLinhas(base + p, base + origem);
            p = origem;
        }
    }
    for (size_t p = 0; p < ordem.size(); ++p) grade.DefineCor(base + p, cores[ordem[p]]);
}

// Sorts the listing grid from row 2 by the column of every table entry whose title equals titulo;
// with so_dialogo, entries the dialog does not offer are skipped. Returns true once a title
// matched, even when that column is not in the grid and nothing moved.
bool OrdenaPorTitulo(Tf_relat& janela, const std::string& titulo, bool so_dialogo) {
    bool achou = false;
    for (const TituloOrdenavel& t : kTitulosOrdenaveis) {
        if (so_dialogo && !t.no_dialogo) continue;
        if (titulo != t.titulo) continue;
        achou = true;
        GradeAlinhada& grade = janela.StringGrid_relatorio;
        OrdenaColunaGrade(grade, ColunaGradeRelat(grade, t.chave), kPrimeiraLinhaDados);
    }
    return achou;
}

// ---- The title click --------------------------------------------------------------------

void Tf_relat::StringGrid_relatorioMouseDown(BotaoMouse botao, int32_t coluna, int32_t linha) {
    const GradeAlinhada& grade = StringGrid_relatorio;
    const bool coluna_existe = coluna >= 0 && static_cast<size_t>(coluna) < grade.Colunas();
    // A click on row 0 passes with any button; a click on row 1 passes only with the left button
    // over an existing column.
    const bool segue = linha == 0 || (linha == 1 && botao == BotaoMouse::Esquerdo && coluna_existe);
    if (!segue || coluna < 0) return;
    const auto c = static_cast<size_t>(coluna);
    // The two title rows are joined with no separator before being matched against the table.
    OrdenaPorTitulo(*this, grade.Celula(c, 0) + grade.Celula(c, 1), false);
}

// ---- The sort dialog --------------------------------------------------------------------

void Tf_relat::Ordenarcoluna1Click() { frmOrdenaCampo.ShowModal(); }

void TfrmOrdenaCampo::FormActivate() {
    // The combo is refilled from the column list in the config folder each time the dialog is
    // shown through ShowModal.
    CarregaColunasIni(janela_.ListBox_ini, janela_.Pastas().pasta_config);
    MontaListaTitulosColunas(janela_.ListBox_ini);
    ComboCampos.Limpa();
    for (const std::string& titulo : janela_.ListBox_ini.itens) ComboCampos.itens.push_back(titulo);
    ComboCampos.texto = "Selecionar um campo";
    // Without a view, the lists are still filled but nothing is shown.
    if (visao_ != nullptr) visao_->Atualiza();
}

// Surrounding blanks are trimmed so the text can match a table title exactly.
void TfrmOrdenaCampo::ComboCamposChange() { define_campo_grade(AparaBrancos(ComboCampos.texto)); }

void TfrmOrdenaCampo::define_campo_grade(const std::string& titulo) {
    // Only titles the dialog offers are sorted here; the view closes whether or not a title
    // matched.
    OrdenaPorTitulo(janela_, titulo, true);
    if (visao_ != nullptr) visao_->Fecha();
}

void TfrmOrdenaCampo::bt_encerraClick() {
    if (visao_ != nullptr) visao_->Fecha();
}

void TfrmOrdenaCampo::ShowModal() {
    // FormActivate runs first so the lists are current when the view opens.
    FormActivate();
    if (visao_ != nullptr) visao_->ShowModal();
}

// ---- The help box -----------------------------------------------------------------------

const char* const TFormAjudaPCI::kTitulo = "Relat\xF3rio do Korvo";
const char* const TFormAjudaPCI::kParagrafo1 =
    "     Para que o Korvo esteja funcionando de acordo com as regras de seguran\xE7"
    "a da ind\xFAstria de cart\xF5" "es de pagamento (PCI-DSS), \xE9 necess\xE1rio seguir "
    "integralmente o Guia de Implementa\xE7\xE3o PCI do produto (arquivo "
    "\"Korvo-Guia-Implementacao-PCI.pdf\"), entregue com a instala\xE7\xE3o.";
const char* const TFormAjudaPCI::kParagrafo2 =
    "     Consulte sempre a vers\xE3o mais atualizada desse documento em "
    "docs/guia-pci na pasta de documenta\xE7\xE3o da instala\xE7\xE3o, ou com o suporte "
    "do fornecedor do sistema.";
const char* const TFormAjudaPCI::kFabricante = "Fornecedor do sistema Korvo";
const char* const TFormAjudaPCI::kProduto = "Korvo - Sistema de Transfer\xEAncia Eletr\xF4nica de Fundos";

void Tf_relat::PCIDSSAjuda1Click() { FormAjudaPCI.ShowModal(); }

void TFormAjudaPCI::FormActivate() {
    lbl_versao = "Vers\xE3o " + janela_.ObtemVersao();
    lbl_ano = "Copyright \xA9 " + std::to_string(janela_.Ambiente().relogio->Agora().year);
    if (visao_ != nullptr) visao_->Atualiza();
}

void TFormAjudaPCI::bt_okClick() {
    if (visao_ != nullptr) visao_->Fecha();
}

void TFormAjudaPCI::ShowModal() {
    FormActivate();
    if (visao_ != nullptr) visao_->ShowModal();
}

// ---- The table-load view ----------------------------------------------------------------

void Tf_relat::ExibeCargadeTabelaClick() {
    desabilita_opcoes();
    Item("ExibeCargadeTabela").marcado = true;
    pnl_tot_geral_visivel = true;
    nome_relatorio = "Transa\xE7\xF5" "es de Carga de Tabelas";
    prepara_tela();
    // Kind 1 is set after prepara_tela has run; mostra_totais later uses the kind to choose the
    // panel.
    TipoRelatorio = 1;
    cb_cod_empresa_habilitado = true;
}

void Tf_relat::ExibeCargadeTabela__Click() { ExibeCargadeTabelaClick(); }

void Tf_relat::Exibir__Click() {
    // An empty result from ver_se_classifica only redraws the screen; any other result only shows
    // the message and leaves the screen as it is.
    if (ver_se_classifica().empty()) {
        prepara_tela();
        return;
    }
    Ambiente().dialogs->Mensagem(
        std::string(kTituloCaixaRelat),
        "Os registros inv\xE1lidos n\xE3o s\xE3o apresent\xE1veis na classifica\xE7\xE3o.",
        IconeDialogo::Nenhum, BOTAO_OK);
}

// ---- The trace writer -------------------------------------------------------------------

void Tf_relat::GravarTrace(const std::string& texto) {
    // The folder text is joined straight to the file name, so pasta_config must end with its
    // separator.
    const std::string caminho = pastas_.pasta_config + "trace.txt";
    if (caminho.size() > kMaxCaminhoTrace) throw std::runtime_error("trace.txt: caminho longo");
    // The config folder is shared: a link or another user's file under the name is refused.
    ArquivoProprio arquivo = AbreArquivoProprio(caminho, ZV_OPEN_ALWAYS | ZV_OPEN_WRITE, "ab");
    if (arquivo == nullptr) throw std::runtime_error("trace.txt: " + caminho);
    // Each entry is followed by CRLF and a dashes line, and it lands after earlier entries because
    // the file is opened for append.
    const std::string linhas = texto + "\r\n-------\r\n";
    const bool escrito = std::fwrite(linhas.data(), 1, linhas.size(), arquivo.get()) == linhas.size();
    // release hands the FILE to fclose so its owner does not close it again; a short write and a
    // failed close both raise.
    const bool fechado = std::fclose(arquivo.release()) == 0;
    if (!escrito || !fechado) throw std::runtime_error("trace.txt: " + caminho);
}

// Any std::exception from the writer is swallowed, so a failed trace never reaches the caller.
void Tf_relat::registra_no_trace(const std::string& texto) {
    try {
        GravarTrace(texto);
    } catch (const std::exception&) {
        // A user who may not write config/ still has the box shown with the text.
    }
}
