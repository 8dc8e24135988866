// Report kinds and filters of the main window: the report-kind items of the menu, the company
// or group choice, the PDV, product or card and authoriser filters, and the routines that fill
// their combos.
#include <algorithm>
#include <string>
#include <string_view>

#include "relat_comum.h"
#include "relkorvo/configuracao_relat.h"
#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/banco_prods.h"
#include "report/grade_combo.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// The report kind of the item at that place of "Transações": 1 to 7, then 10 onwards (8 and 9
// are the two top-level items).
int32_t tipo_do_item(size_t posicao) {
    // Worked example: position 0 gives kind 1, position 6 gives kind 7, position 7 gives kind 10
    // and position 12 gives kind 15, so positions past the seventh skip over kinds 8 and 9.
    return posicao < 7 ? static_cast<int32_t>(posicao) + 1 : static_cast<int32_t>(posicao) + 3;
}

// Kinds 1 to 15 and 25 enable the company combo; the others leave it as it was.
bool habilita_empresa(int32_t tipo) {
    // Worked example: kind 15 enables the combo, kind 16 leaves it alone and kind 25 enables it
    // again. No kind from tipo_do_item is below 1.
    return tipo <= 15 || tipo == 25;
}

// In the letters of Windows-1252, as the product column is upper-cased.
std::string minusculas_aparadas(const std::string& texto) {
    std::string saida = AparaBrancos(texto);
    // The copy is lowered in place, with its own buffer passed as both source and target, so the
    // string keeps its trimmed length.
    ZV_StrToLower(saida.data(), saida.size(), saida.data(), saida.size());
    return saida;
}

// Adds texto to combo unless it is empty or an item equals it exactly.
void inclui_se_novo(ItensCombo& combo, const std::string& texto) {
    if (texto.empty()) return;
    // The comparison is exact, so "Abc" and "ABC" both end up in the combo. IncluiProdutoCombo
    // instead compares trimmed lower-case text.
    if (std::find(combo.itens.begin(), combo.itens.end(), texto) != combo.itens.end()) return;
    combo.Adiciona(texto);
}

}  // namespace

// ---- Report-kind items ------------------------------------------------------------------

bool Tf_relat::ItemTransacaoClick(ComandoRelat comando) {
    // Finds the item by a linear search of the "transacoes" menu, and its position decides the
    // report kind. A command that is not in that menu returns false and changes no state.
    std::vector<ItemMenu>& itens = Item("transacoes").itens;
    size_t posicao = 0;
    while (posicao < itens.size() && itens[posicao].comando != comando) ++posicao;
    if (posicao == itens.size()) return false;
    const int32_t tipo = tipo_do_item(posicao);
    TipoRelatorio = tipo;
    // The item is marked only after desabilita_opcoes, so that call cannot clear the mark it has
    // just set.
    desabilita_opcoes();
    itens[posicao].marcado = true;
    pnl_tot_geral_visivel = true;
    prepara_tela();
    // This only ever switches the combo on, and only after prepara_tela. For kinds above 15 other
    // than 25, the combo keeps whatever state it had before.
    if (habilita_empresa(tipo)) cb_cod_empresa_habilitado = true;
    // Queries held for the chosen kind are reset last, once the screen is ready for it.
    consultas_.ZeraDoTipo(tipo);
    return true;
}

// Each menu handler forwards only its own command. The bool result is dropped, so a command
// missing from "transacoes" does nothing and gives no message.
void Tf_relat::Todas1Click() {
    ItemTransacaoClick(ComandoRelat::Todas1);
}
void Tf_relat::TodasdeCompraTotal1Click() {
    ItemTransacaoClick(ComandoRelat::TodasdeCompraTotal1);
}
void Tf_relat::ComprasDbito1Click() {
    ItemTransacaoClick(ComandoRelat::ComprasDbito1);
}
void Tf_relat::ComprasCrdito1Click() {
    ItemTransacaoClick(ComandoRelat::ComprasCrdito1);
}
void Tf_relat::Cancelamentos1Click() {
    ItemTransacaoClick(ComandoRelat::Cancelamentos1);
}
void Tf_relat::ComprasnoValidadas1Click() {
    ItemTransacaoClick(ComandoRelat::ComprasnoValidadas1);
}
void Tf_relat::Negadas1Click() {
    ItemTransacaoClick(ComandoRelat::Negadas1);
}
void Tf_relat::GarantiasClick() {
    ItemTransacaoClick(ComandoRelat::Garantias);
}
void Tf_relat::ConsultaCheque1Click() {
    ItemTransacaoClick(ComandoRelat::ConsultaCheque1);
}
void Tf_relat::ConsultaAVS1Click() {
    ItemTransacaoClick(ComandoRelat::ConsultaAVS1);
}
void Tf_relat::Pagamentos1Click() {
    ItemTransacaoClick(ComandoRelat::Pagamentos1);
}
void Tf_relat::PrAutorizao1Click() {
    ItemTransacaoClick(ComandoRelat::PrAutorizao1);
}
void Tf_relat::EstornoPrAutorizao1Click() {
    ItemTransacaoClick(ComandoRelat::EstornoPrAutorizao1);
}
void Tf_relat::ComprasParceladasCrdito1Click() {
    ItemTransacaoClick(ComandoRelat::ComprasParceladasCrdito1);
}
void Tf_relat::ComprasParceladasDbito1Click() {
    ItemTransacaoClick(ComandoRelat::ComprasParceladasDbito1);
}
void Tf_relat::ComprascomSaque1Click() {
    ItemTransacaoClick(ComandoRelat::ComprascomSaque1);
}
void Tf_relat::CancelamentocomSaque1Click() {
    ItemTransacaoClick(ComandoRelat::CancelamentocomSaque1);
}
void Tf_relat::EfetuadaLocal1Click() {
    ItemTransacaoClick(ComandoRelat::EfetuadaLocal1);
}
void Tf_relat::CanceladaLocal1Click() {
    ItemTransacaoClick(ComandoRelat::CanceladaLocal1);
}
void Tf_relat::EfetuadaAdm1Click() {
    ItemTransacaoClick(ComandoRelat::EfetuadaAdm1);
}
void Tf_relat::CanceladaAdm1Click() {
    ItemTransacaoClick(ComandoRelat::CanceladaAdm1);
}
void Tf_relat::Inicializao2Click() {
    ItemTransacaoClick(ComandoRelat::Inicializao2);
}
void Tf_relat::PagamentoCarnes1Click() {
    ItemTransacaoClick(ComandoRelat::PagamentoCarnes1);
}
void Tf_relat::AtivaoGift2Click() {
    ItemTransacaoClick(ComandoRelat::AtivaoGift2);
}
void Tf_relat::CancelamentoAtivaoGift1Click() {
    ItemTransacaoClick(ComandoRelat::CancelamentoAtivaoGift1);
}
void Tf_relat::Cargadetabelas1Click() {
    ItemTransacaoClick(ComandoRelat::Cargadetabelas1);
}
void Tf_relat::RecargacomDbito1Click() {
    ItemTransacaoClick(ComandoRelat::RecargacomDbito1);
}
void Tf_relat::RecargacomDinheiro1Click() {
    ItemTransacaoClick(ComandoRelat::RecargacomDinheiro1);
}
void Tf_relat::CompraRotativoMag1Click() {
    ItemTransacaoClick(ComandoRelat::CompraRotativoMag1);
}
void Tf_relat::CompraCredirioMag1Click() {
    ItemTransacaoClick(ComandoRelat::CompraCredirioMag1);
}
void Tf_relat::Digitado1Click() {
    ItemTransacaoClick(ComandoRelat::Digitado1);
}
void Tf_relat::Magntico1Click() {
    ItemTransacaoClick(ComandoRelat::Magntico1);
}
void Tf_relat::Chip1Click() {
    ItemTransacaoClick(ComandoRelat::Chip1);
}
void Tf_relat::Contactless1Click() {
    ItemTransacaoClick(ComandoRelat::Contactless1);
}
void Tf_relat::ContactlesscomdadosEMV1Click() {
    ItemTransacaoClick(ComandoRelat::ContactlesscomdadosEMV1);
}
void Tf_relat::Contactlesssimulatarja1Click() {
    ItemTransacaoClick(ComandoRelat::Contactlesssimulatarja1);
}
void Tf_relat::TransOfflineschip1Click() {
    ItemTransacaoClick(ComandoRelat::TransOfflineschip1);
}

// Kind 8 is a top-level item, so no "transacoes" item is marked and the company combo is not
// enabled here. Unlike the summary, it keeps the grid and total panel visible.
void Tf_relat::ManutenodePendncias1Click() {
    intervalo_escolhido = true;
    TipoRelatorio = 8;
    grade_visivel = true;
    pnl_tot_geral_visivel = true;
    desabilita_opcoes();
    nome_relatorio = "Manutencao de Pendencias";
    // The group box caption becomes prefixo_parametros followed by " - Manutencao de Pendencias".
    gb_parametros = prefixo_parametros + " - " + nome_relatorio;
    prepara_tela();
}

void Tf_relat::Resumodevendas1Click() {
    // The menu marks, the company combo and intervalo_escolhido are set before the full-table
    // check, so they stay set even when the summary is refused.
    Item("ResumodeVendas1").marcado = true;
    Item("ResumodeTransaesParceladas1").marcado = false;
    cb_cod_empresa_habilitado = true;
    intervalo_escolhido = true;
    // A listing that met more companies than the key table holds (whatever its kind) leaves
    // the table full: no summary until a new listing clears the mark.
    if (empresas_.cheia) {
        Ambiente().dialogs->MostraErro(std::string(kTituloCaixaRelat),
                                       std::string("Excedeu número de empresas"_w1252));
        return;
    }
    // Movement totals are cleared only once the summary can go ahead, which keeps the refused path
    // free of side effects on the totals.
    zera_resumo_movimento();
    TipoRelatorio = 9;
    // visao_ may be null, and each cursor call checks for that. No step between this call and the
    // restoring one returns early, so the wait cursor is always turned off again.
    if (visao_ != nullptr) visao_->CursorEspera(true);
    desabilita_opcoes();
    nome_relatorio = "Resumo de movimento";
    gb_parametros = prefixo_parametros + " - " + nome_relatorio;
    limpa_grade();
    ListBox_RESUMO.Limpa();
    grade_visivel = false;
    pnl_tot_geral_visivel = false;
    // Clears every ListBox2 mark, so the new summary starts with nothing selected.
    std::fill(ListBox2_marcado.begin(), ListBox2_marcado.end(), false);
    if (visao_ != nullptr) visao_->CursorEspera(false);
}

bool Tf_relat::ItemTipoRelatorioClick(ComandoRelat comando) {
    // Accepts only the two top-level items and the transaction items. Any other command returns
    // false without running a handler; otherwise the result comes from ExecutaHandler.
    if (comando != ComandoRelat::ManutenodePendncias1 && comando != ComandoRelat::ResumodeVendas1 &&
        !EhItemTransacao(comando))
        return false;
    return ExecutaHandler(comando);
}

// ---- Company or group -------------------------------------------------------------------

void Tf_relat::rb_empresaClick() {
    // Only one of the two combos is shown at a time. The change handler then runs for whatever
    // text the company combo already holds.
    rb_empresa = true;
    cb_cod_empresa_visivel = true;
    cb_cod_grupo_visivel = false;
    cb_cod_empresaChange();
}

void Tf_relat::rb_grupoClick() {
    // Mirrors rb_empresaClick for groups. cb_cod_grupoChange returns early when there is no
    // product database or the group is unknown.
    rb_empresa = false;
    cb_cod_grupo_visivel = true;
    cb_cod_empresa_visivel = false;
    cb_cod_grupoChange();
}

void Tf_relat::cb_cod_grupoChange() {
    const std::string grupo = cb_cod_grupo.texto;
    // Without the product database there is no group to choose.
    if (!banco_prods || !ExisteGrupo(grupo)) return;
    if (visao_ != nullptr) visao_->CursorEspera(true);
    somente_grupo = true;
    grupo_selecionado = true;
    ListBox2_habilitado = true;
    modo_grupo = true;
    codigo_grupo = grupo;
    cb_data_log.Limpa();
    // The date combo is emptied before Carrega_Datas_Log(true) refills it, so dates from an
    // earlier company or group do not remain.
    Carrega_Datas_Log(true);
    if (visao_ != nullptr) visao_->CursorEspera(false);
    Item("ResumodeProdutosMarvelta1").habilitado = false;
}

// ---- Product or card number -------------------------------------------------------------

void Tf_relat::habilita_cartao() {
    cb_produto.texto = "TODOS";
    cb_produto_habilitado = false;
    msk_cartao_habilitado = true;
    msk_cartao.clear();
}

void Tf_relat::habilita_produto() {
    cb_produto_habilitado = true;
    msk_cartao_habilitado = false;
    msk_cartao.clear();
}

void Tf_relat::rb_cartaoClick() {
    rb_produto = false;
    habilita_cartao();
}

// The key is not examined or changed, and rb_produto is left as it was. Only rb_cartaoClick clears
// that flag.
void Tf_relat::rb_cartaoKeyPress(char& /*tecla*/) {
    habilita_cartao();
}

void Tf_relat::rb_produtoClick() {
    rb_produto = true;
    habilita_produto();
}

void Tf_relat::rb_produtoEnter() {
    // Entering the product button enables the product combo but does not set rb_produto; only
    // rb_produtoClick does.
    habilita_produto();
}

// ---- Keyboard rules ---------------------------------------------------------------------

void Tf_relat::cb_data_logKeyPress(char& tecla) {
    // Every key is replaced by 0, so nothing can be typed into the date combo and a date can only
    // be picked from its list.
    tecla = 0;
}

void Tf_relat::cb_ident_pdvKeyPress(char& tecla) {
    // Only Enter (13) upper-cases the typed PDV, and only ASCII letters change.
    if (tecla == 13) cb_ident_pdv.texto = MaiusculasAscii(cb_ident_pdv.texto);
}

// Records that the text came from the list. Any later edit clears the flag through
// cb_ident_pdvChange.
void Tf_relat::cb_ident_pdvSelect() { cb_ident_pdv_item = true; }

void Tf_relat::cb_ident_pdvChange() { cb_ident_pdv_item = false; }

// ---- Filling the combos -----------------------------------------------------------------

void Tf_relat::PreencheComboEmpresas(const std::string& pasta) {
    // Nothing happens unless the logs are kept per company, and the combo is cleared only after
    // that check passes.
    if (!pastas_.PorEmpresa()) return;
    cb_cod_empresa.Limpa();
    // The company folders in byte order, so that the combo does not follow the folder's order;
    // a link in a folder's place is no company.
    for (const std::string& nome : ListaPastasArvoreLog(pasta))
        if (!ListaArquivosArvoreLog(pasta + "/" + nome, MASCARA_ARQUIVOS_LOG).empty())
            cb_cod_empresa.Adiciona(nome);
    if (!cb_cod_empresa.itens.empty()) cb_cod_empresa.texto = cb_cod_empresa.itens.front();
    // "TODAS" is appended after the sorted companies and becomes the selection, even when no
    // company folder holds log files.
    cb_cod_empresa.Adiciona("TODAS");
    cb_cod_empresa.texto = "TODAS";
}

int32_t Tf_relat::PreencheComboGrupos() {
    // Returns 0 without clearing the combo when the logs are not per company. It also returns 0
    // with an emptied combo when there is no product database.
    if (!pastas_.PorEmpresa()) return 0;
    cb_cod_grupo.Limpa();
    ListaTextos grupos;
    if (banco_prods) ListaGrupos(grupos);
    for (const std::string& g : grupos.itens) cb_cod_grupo.Adiciona(g);
    return static_cast<int32_t>(grupos.itens.size());
}

void Tf_relat::MostraOpcaoGrupo(bool mostra) {
    // The group option and the company panel are shown in turn, never together. The group combo
    // stays hidden until rb_grupoClick shows it.
    opcao_grupo_visivel = mostra;
    pnl_empresa_visivel = !mostra;
    cb_cod_grupo_visivel = false;
}

void Tf_relat::Monta_Combo_Empresa() {
    // Adds the company column of the current record. Empty values and repeats are skipped by
    // inclui_se_novo.
    inclui_se_novo(cb_cod_empresa, Relatorio().campos[COL_EMPRESA]);
}

void Tf_relat::Monta_Combo_autorizador() {
    inclui_se_novo(cb_autorizador, Relatorio().campos[COL_AUTORIZ]);
}

void Tf_relat::MontaComboPdv() {
    const auto& tabela = TabPdv();
    // The count read from the table is capped at QTD_PDV, and the loop also stops at the first
    // entry that starts with a NUL.
    const size_t quantidade = std::min(ContagemTabPdv().quantidade, QTD_PDV);
    for (size_t i = 0; i < quantidade; ++i) {
        const EntradaPdv& entrada = tabela[i];
        if (entrada[0] == '\0') break;
        // The identifier without the blanks that pad the table's entry to 8 characters: the
        // item, picked or completed, is the PDV as typed and as the grid shows it.
        const auto fim = std::find(entrada.begin(), entrada.end(), '\0');
        // The identifier runs up to the first NUL, or the whole entry when there is none. Worked
        // example: an entry "PDV1" padded with blanks to 8 characters becomes "PDV1".
        const std::string_view identificador(entrada.data(),
                                             static_cast<size_t>(fim - entrada.begin()));
        cb_ident_pdv.Adiciona(std::string(AparaBrancosVista(identificador)));
    }
    if (!cb_ident_pdv.itens.empty()) cb_ident_pdv.texto = cb_ident_pdv.itens.front();
    cb_ident_pdv.Adiciona("TODOS");
    cb_ident_pdv.texto = "TODOS";
}

void Tf_relat::IncluiProdutoCombo(const std::string& nome) {
    // Worked example: with "GASOLINA" already listed, " gasolina " is not added, since both sides
    // become "gasolina" before the comparison.
    const std::string chave = minusculas_aparadas(nome);
    for (const std::string& item : cb_produto.itens)
        if (minusculas_aparadas(item) == chave) return;
    if (!nome.empty()) cb_produto.Adiciona(nome);
}
