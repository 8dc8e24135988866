// Printing of the report on screen: the fixed width of each listing column, the assembly of a
// listing line and its title lines, the page header, the output of one line (to the printer or
// to the open report file), "Para Impressora" with its page estimate and confirmation, and the
// three printers of the summary, the grid and the classified listing file.
//
// Lines are placed from the font's line height at the printer's resolution, so a page holds the
// same lines at any resolution. A listing wider than twelve columns prints in passes (one job
// each), each pass its own twelve columns.
#include <algorithm>
#include <cstdio>

#include "relat_comum.h"
#include "relkorvo/impressora.h"
#include "report/colunas.h"
#include "report/registro.h"
#include "runtime/path.h"

namespace {

// Column widths of a listing line: negative left-aligned, positive right-aligned.
struct LarguraColuna {
    ColunaRelatorio coluna;
    int32_t largura;
};
// A column not in this table, other than COL_INDICE, is printed as its text and one blank, with no
// padding or cut.
constexpr LarguraColuna kLarguras[] = {
    {COL_HORA, -8},           {COL_NOMEPROD, -15},        {COL_EMPRESA, 8},
    {COL_NSUKORVO, 8},        {COL_NSUHOST, 12},          {COL_TRANSACAO, -9},
    {COL_ESTADO, -9},         {COL_CODRESP, 4},           {COL_CARTAO, 19},
    {COL_VALOR, 16},          {COL_TERMINAL, 8},          {COL_CODAUTORIZ, 7},
    {COL_TITCOMPLTRN, -25},   {COL_CODPROCES, 9},         {COL_NUMPARCELAS, 3},
    {COL_DATALANCA, 8},       {COL_DOCCANCEL, -10},       {COL_VALORSAQUE, 10},
    {COL_TAXASERVICO, 10},    {COL_TAXAEMBARQUE, 10},     {COL_TERMLOGICO, 10},
    {COL_PRODUTO, 10},        {COL_BIT22, 7},             {COL_ESTAB, 16},
    {COL_CPF_CNPJ, 14},       {COL_AUTORIZ, -15},         {COL_VALOR_DACASA, 10},
    {COL_TAXA_COBRADA, 10},   {COL_NUMERO_PEDIDO, 10},    {COL_CODIGO_SERVICO, 10},
    {COL_NUM_TAG, 10},        {COL_NUM_TIV, 10},          {COL_COD_FRENTISTA, 10},
    {COL_NUM_AUTORIZACAO, 10}, {COL_COD_DEPENDENTE, 10},  {COL_RECEITA, 10},
    {COL_VLR_DESCONTO, 10},   {COL_PONTOS_MARV, 14},      {COL_MODO_ENTRADA, 14},
};

// A report type not listed here gives an empty title in det_tipo_da_transacao.
constexpr std::pair<int32_t, const char*> kTitulosTipo[] = {
    {1, "Todas as transacoes"},   {2, "Compras (debito e credito)"},
    {3, "Compras Debito"},        {4, "Compras Credito"},
    {5, "Cancelamentos"},         {6, "Nao validadas"},
    {7, "Negadas"},               {8, "Manutencao de pendencias"},
    {9, "Resumo de Movimento"},   {13, "Pagamentos"},
};

constexpr std::string_view kCabecalho1 = "Relatorio de Transações do Korvo  - Versao "_w1252;
constexpr std::string_view kConcluida = "Impressão concluída."_w1252;
constexpr std::string_view kEmpresaInstituicao = "Empresa  Instituicao";
// A line counter at or past this value makes the next listing line open a page, so starting a pass
// here makes its first line begin page one.
constexpr int32_t kInicioListagem = 52;
// Used only as the summary's starting counter, so the first summary item opens a page.
constexpr int32_t kInicioResumo = 70;
// Totals start a fresh page when the counter has reached this line.
constexpr int32_t kLinhaTotais = 44;
// Lines per page in the page estimate for an unclassified grid.
constexpr int32_t kLinhasPorPagina = 45;
constexpr size_t kLarguraResumo = 132;
constexpr int32_t kMargemEsquerda = 10;

bool contem(const std::string& texto, std::string_view parte) {
    return texto.find(parte) != std::string::npos;
}

// Only the last two digits, zero-padded: 7 gives "07" and 123 gives "23".
std::string dois_digitos(int32_t n) {
    char texto[8];
    std::snprintf(texto, sizeof texto, "%02d", n % 100);
    return texto;
}

}  // namespace

// The text is cut to |largura| and then padded with blanks. ("12345", -8) gives "12345   ".
// ("12345", 3) gives "123", because a right-aligned cut keeps the start.
std::string ajusta_largura(const std::string& texto, int32_t largura) {
    const size_t n = static_cast<size_t>(largura < 0 ? -largura : largura);
    std::string parte = texto.substr(0, std::min(n, texto.size()));
    const std::string brancos(n - parte.size(), ' ');
    return largura < 0 ? parte + brancos : brancos + parte;
}

// ---- Orientation dialog -----------------------------------------------------------------

void TfrmFormaImpressao::FormCreate() { RB_Retrato = RB_Paisagem = false; }

// Only the radio buttons are reset; the last orientation choice stays unless a button is clicked.
void TfrmFormaImpressao::FormActivate() { RB_Retrato = RB_Paisagem = false; }

void TfrmFormaImpressao::RB_RetratoClick() {
    RB_Retrato = true;
    retrato_escolhido = true;
    paisagem_escolhido = false;
    // Closing the view ends the modal dialog once a choice is made.
    if (visao_ != nullptr) visao_->Fecha();
}

void TfrmFormaImpressao::RB_PaisagemClick() {
    RB_Paisagem = true;
    paisagem_escolhido = true;
    retrato_escolhido = false;
    if (visao_ != nullptr) visao_->Fecha();
}

// Without a view, the dialog returns at once and the earlier choice stands.
void TfrmFormaImpressao::ShowModal() {
    FormActivate();
    if (visao_ != nullptr) visao_->ShowModal();
}

// ---- Listing lines ----------------------------------------------------------------------

std::string Tf_relat::formata_coluna(const std::string& texto, int32_t coluna) const {
    // The first table entry whose position equals the column index c decides the width. The index
    // column keeps only a blank, and its text is dropped.
    const auto& posicoes = Colunas().posicoes;
    for (const LarguraColuna& l : kLarguras)
        if (posicoes[l.coluna] == coluna) return ajusta_largura(texto, l.largura) + " ";
    if (posicoes[COL_INDICE] == coluna) return " ";
    return texto + " ";
}

// Each cell is preceded by a blank. inicios records the 1-based offset of that blank, and
// DefineTitulos uses these offsets as the cut points of the passes. The line ends with " \r\n".
std::string Tf_relat::monta_linha_listagem(size_t linha, std::vector<size_t>* inicios) const {
    const GradeAlinhada& grade = StringGrid_relatorio;
    std::string texto;
    if (inicios != nullptr) inicios->clear();
    for (size_t c = 0; c < grade.Colunas(); ++c) {
        if (inicios != nullptr) inicios->push_back(texto.size() + 1);
        texto += " " + formata_coluna(grade.Celula(c, linha), static_cast<int32_t>(c));
    }
    return texto + " \r\n";
}

void Tf_relat::monta_titulos_impressao() {
    std::vector<size_t> inicios;
    // Grid rows 0 and 1 are the two title lines; only row 0 provides the column starts.
    std::string linha1 = monta_linha_listagem(0, &inicios);
    impressao_.DefineTitulos(std::move(linha1), monta_linha_listagem(1), inicios);
}

std::string Tf_relat::parte_da_passada(const std::string& linha) const {
    return impressao_.ParteDaPassada(linha);
}

// ---- Output of lines --------------------------------------------------------------------

bool Tf_relat::imprime_linha(const std::string& linha, bool fim_de_linha) {
    // Any exception from the printer or the file is reported as a failed line.
    try {
        if (modo_impressora) {
            Impressora* impressora = ambiente_.impressora;
            if (impressora == nullptr) return false;
            std::string texto = linha;
            while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
            const int32_t y = impressora->AlturaLinha() * (impressao_.linha_impressao - 1);
            if (!impressora->TextOut(kMargemEsquerda, y, texto)) return false;
            ++impressao_.linha_impressao;
            return true;
        }
        // Listing lines already end in "\r\n", so callers pass fim_de_linha false for them.
        return impressao_.EscreveNoArquivo(fim_de_linha ? linha + "\r\n" : linha);
    } catch (...) {
        return false;
    }
}

std::string Tf_relat::det_tipo_da_transacao() const {
    std::string titulo;
    for (const auto& [tipo, texto] : kTitulosTipo)
        if (tipo == TipoRelatorio) titulo = texto;
    if (cb_cod_empresa.texto != "TODAS") titulo += " - Empresa [" + cb_cod_empresa.texto + "]";
    if (cb_ident_pdv.texto != "TODOS") titulo += " - PDV [" + cb_ident_pdv.texto + "]";
    if (cb_produto.texto != "TODOS") titulo += " - Produto [" + cb_produto.texto + "]";
    if (!msk_cartao.empty()) titulo += " - Cartao [" + msk_cartao + "]";
    if (TipoRelatorio != 9) {
        const std::string classificacao = ver_se_classifica();
        if (!classificacao.empty()) titulo += " Classificacao por " + classificacao;
    }
    return titulo;
}

bool Tf_relat::GravaCabecalhoRelat() {
    // The page number goes up before it is printed, so a pass that resets it to 0 shows page 1
    // first.
    ++impressao_.pagina_impressao;
    const ZV_DATETIME agora = ambiente_.relogio->Agora();
    std::vector<std::string> linhas;
    linhas.push_back(std::string(kCabecalho1) + ObtemVersao() + " - pagina [" +
                     std::to_string(impressao_.pagina_impressao) + "]");
    std::string linha2 = "Loja [" + Relatorio().codigo_loja.substr(0, 5) + "] - " +
                         "Data da impressao " + dois_digitos(agora.day) + "/" +
                         dois_digitos(agora.month) + "/" + std::to_string(agora.year) + " - " +
                         dois_digitos(agora.hour) + ":" + dois_digitos(agora.minute) + ":" +
                         dois_digitos(agora.second) + " - Data do movimento " + cb_data_log.texto;
    linha2 += horario_.Legenda();
    linhas.push_back(linha2);
    linhas.push_back(det_tipo_da_transacao());
    // A blank line follows the header when printing or for the summary.
    if (modo_impressora || TipoRelatorio == 9) linhas.emplace_back();
    for (const std::string& linha : linhas)
        if (!imprime_linha(linha, true)) return false;
    // The summary has no column titles or rules.
    if (TipoRelatorio == 9) return true;
    for (const std::string* buffer : {&impressao_.sublinhado, &impressao_.titulo_linha1,
                                      &impressao_.titulo_linha2, &impressao_.sublinhado}) {
        // On paper only the current pass's slice is printed. To the file the buffers go whole and
        // already end in "\r\n".
        const bool ok = modo_impressora ? imprime_linha(parte_da_passada(*buffer), true)
                                        : imprime_linha(*buffer, false);
        if (!ok) return false;
    }
    return true;
}

// ---- "Para Impressora" ------------------------------------------------------------------

void Tf_relat::Impressora1Click() {
    // Prints the report the screen shows. The summary, a classified file or the grid each goes
    // through its own printer.
    if (!listagem_pode_sair()) return;
    if (visao_ != nullptr) visao_->CursorEspera(true);
    modo_impressora = true;
    // Every exit path runs fim, which puts output back to the file and restores the cursor.
    const auto fim = [&] {
        modo_impressora = false;
        if (visao_ != nullptr) visao_->CursorEspera(false);
    };

    int32_t paginas = 0;
    const bool classificada = !ver_se_classifica().empty();
    if (TipoRelatorio == 9) {
        if (ListBox_RESUMO.itens.empty()) return fim();
        // One page for each summary block header line, plus one when invalid records were found.
        for (const std::string& linha : ListBox_RESUMO.itens)
            if (contem(linha, kEmpresaInstituicao)) ++paginas;
        if (Relatorio().registros_invalidos > 0) ++paginas;
    } else {
        if (ver_se_grade_vazia()) return fim();
        if (classificada) {
            paginas = calcula_qtd_paginas();
        } else {
            // The two title rows are excluded, and the division rounds up: 100 data rows give 2
            // full pages plus 1, so 3.
            const int32_t dados = static_cast<int32_t>(StringGrid_relatorio.Linhas()) - 2;
            paginas = dados / kLinhasPorPagina + (dados % kLinhasPorPagina != 0 ? 1 : 0);
        }
    }
    const uint32_t resposta = ambiente_.dialogs->Mensagem(
        std::string(kTituloCaixaRelat),
        std::string("Total de páginas a imprimir : "_w1252) + std::to_string(paginas) +
            std::string(" . Confirma impressão do relatório?"_w1252),
        IconeDialogo::Aviso, BOTAO_SIM | BOTAO_NAO);
    if (resposta != BOTAO_SIM) return fim();

    // With neither orientation chosen, the printer's orientation is left unchanged.
    frmFormaImpressao.ShowModal();
    Impressora* impressora = ambiente_.impressora;
    if (impressora != nullptr) {
        if (frmFormaImpressao.retrato_escolhido)
            impressora->DefineOrientacao(OrientacaoPagina::Retrato);
        else if (frmFormaImpressao.paisagem_escolhido)
            impressora->DefineOrientacao(OrientacaoPagina::Paisagem);
        impressora->DefineFonte("Courier New", 8);
        if (TipoRelatorio == 9) {
            if (inicia_impressao()) {
                direciona_resumo_para_impressora();
                impressora->EndDoc();
            }
        } else if (classificada) {
            imprime_arquivo();
        } else {
            monta_titulos_impressao();
            imprime_grade();
        }
    }
    if (Dados_Captura_ini()) {
        // File mode is restored first so that Arquivo1Click writes its lines to the file and not
        // to the printer.
        modo_impressora = false;
        Arquivo1Click();
    }
    fim();
}

void AvisaImpressaoNaoIniciada(Dialogs& dialogs) {
    dialogs.MostraErro(std::string(kTituloCaixaRelat),
                       std::string("Não foi possível iniciar a impressão. Verifique se "
                                   "há uma impressora instalada e disponível."_w1252));
}

bool Tf_relat::inicia_impressao() {
    if (ambiente_.impressora != nullptr && ambiente_.impressora->BeginDoc()) return true;
    AvisaImpressaoNaoIniciada(*ambiente_.dialogs);
    return false;
}

void Tf_relat::direciona_resumo_para_impressora() {
    Impressora* impressora = ambiente_.impressora;
    // Starting at kInicioResumo makes the first item open a page. NewPage is skipped before the
    // first header, because the page number is still 0.
    impressao_.linha_impressao = kInicioResumo;
    impressao_.pagina_impressao = 0;
    bool ok = false;
    for (const std::string& item : ListBox_RESUMO.itens) {
        const std::string linha = item.substr(0, std::min(item.size(), kLarguraResumo));
        if (impressao_.linha_impressao == kInicioResumo || contem(linha, kEmpresaInstituicao)) {
            impressao_.linha_impressao = 1;
            if (impressao_.pagina_impressao != 0 && impressora != nullptr) impressora->NewPage();
            // The header's result is not checked here; only the item lines stop the loop.
            GravaCabecalhoRelat();
        }
        ok = imprime_linha(linha, true);
        if (!ok) break;
    }
    // A failed line, or an empty list, ends without the completion message or event.
    if (!ok) return;
    ambiente_.dialogs->Informa(std::string(kTituloCaixaRelat), std::string(kConcluida));
    if (evt_log != nullptr) evt_log->GravaEvento(std::string(kConcluida), "", 0, 0, "", "", "");
}

namespace {

// Passes of a listing: twelve entries of the column list each.
int32_t passadas_de(size_t entradas) {
    // Rounds up: 25 entries give 3 passes.
    return static_cast<int32_t>(entradas / kColunasPorPassada +
                                (entradas % kColunasPorPassada != 0 ? 1 : 0));
}

}  // namespace

void Tf_relat::imprime_grade() {
    Impressora* impressora = ambiente_.impressora;
    if (impressora == nullptr) return;
    const int32_t passadas = passadas_de(ListBox_ini.itens.size());
    const auto nova_pagina = [&] {
        impressao_.linha_impressao = 1;
        if (impressao_.pagina_impressao != 0) impressora->NewPage();
        GravaCabecalhoRelat();
    };
    // Each pass is its own print job. If a job cannot start, the passes after it are not printed.
    for (impressao_.passada = 1; impressao_.passada <= passadas; ++impressao_.passada) {
        if (!inicia_impressao()) break;
        impressao_.linha_impressao = kInicioListagem;
        impressao_.pagina_impressao = 0;
        // Rows 0 and 1 are the titles; data starts at row 2.
        for (size_t l = 2; l < StringGrid_relatorio.Linhas(); ++l) {
            const std::string linha = monta_linha_listagem(l);
            if (impressao_.linha_impressao >= kInicioListagem) nova_pagina();
            imprime_linha(parte_da_passada(linha), false);
        }
        imprime_linha(parte_da_passada(impressao_.sublinhado), false);
        // Totals print only in the first pass, and they are printed whole rather than sliced.
        if (impressao_.passada == 1) {
            if (impressao_.linha_impressao >= kLinhaTotais) nova_pagina();
            for (const std::string& linha : ListBox_totais.itens) imprime_linha(linha, false);
        }
        impressora->EndDoc();
    }
    // Left at 1 once printing ends.
    impressao_.passada = 1;
}

void Tf_relat::imprime_arquivo() {
    Impressora* impressora = ambiente_.impressora;
    // A classified file that does not exist prints nothing.
    if (impressora == nullptr || ZV_PathExists(classificacao_arquivos_.Classificado().c_str()) == 0)
        return;
    const int32_t passadas = passadas_de(ListBox_ini.itens.size());
    for (impressao_.passada = 1; impressao_.passada <= passadas; ++impressao_.passada) {
        std::FILE* arquivo = std::fopen(classificacao_arquivos_.Classificado().c_str(), "rb");
        // A file that cannot be opened skips only this pass.
        if (arquivo == nullptr) continue;
        if (!inicia_impressao()) {
            std::fclose(arquivo);
            break;
        }
        impressao_.linha_impressao = kInicioListagem;
        impressao_.pagina_impressao = 0;
        std::string linha(static_cast<size_t>(std::max(impressao_.tamanho_linha, 1)), '\0');
        for (;;) {
            linha.resize(static_cast<size_t>(std::max(impressao_.tamanho_linha, 1)));
            // The file is read in chunks of tamanho_linha bytes, the title line's length, so each
            // chunk is taken as one line; the last chunk may be shorter.
            linha.resize(std::fread(linha.data(), 1, linha.size(), arquivo));
            if (linha.empty()) break;
            // A page that is full also breaks, so that no line runs off the paper.
            if (impressao_.linha_impressao >= kInicioListagem ||
                contem(linha, "Classificacao por")) {
                impressao_.linha_impressao = 1;
                if (impressao_.pagina_impressao != 0) impressora->NewPage();
                GravaCabecalhoRelat();
            }
            // A rule is printed above a "Quantidade" line.
            if (contem(linha, "Quantidade"))
                imprime_linha(parte_da_passada(impressao_.sublinhado), false);
            imprime_linha(parte_da_passada(linha), false);
        }
        impressora->EndDoc();
        std::fclose(arquivo);
    }
    impressao_.passada = 1;
}

// Follows imprime_arquivo's page breaks over the same fixed-size chunks, but without printing. A
// "Quantidade" line also resets the counter here, and header lines are not counted.
int32_t Tf_relat::calcula_qtd_paginas() {
    std::FILE* arquivo = std::fopen(classificacao_arquivos_.Classificado().c_str(), "rb");
    if (arquivo == nullptr) return 0;
    int32_t linha_atual = kInicioListagem;
    int32_t paginas = 0;
    std::string linha;
    for (;;) {
        linha.resize(static_cast<size_t>(std::max(impressao_.tamanho_linha, 1)));
        linha.resize(std::fread(linha.data(), 1, linha.size(), arquivo));
        if (linha.empty()) break;
        const std::string inicio =
            linha.substr(0, static_cast<size_t>(std::max(impressao_.posicao_corte, 0)));
        // A break happens only when the counter is exactly kInicioListagem; it goes up by one per
        // chunk.
        if (linha_atual == kInicioListagem || contem(inicio, "Classificacao por")) {
            linha_atual = 1;
            ++paginas;
        }
        if (contem(linha, "Quantidade")) linha_atual = 1;
        ++linha_atual;
    }
    std::fclose(arquivo);
    return paginas;
}
