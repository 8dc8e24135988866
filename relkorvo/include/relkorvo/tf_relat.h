// The main window of relkorvo (Tf_relat) without any toolkit: its state, its menu, the models
// its widgets show and the rules of its creation, activation, log options and close. The Qt
// view (relkorvo/qt) builds the widgets, copies this state into them on Atualiza() and sends
// every user action here; tests drive this class with a scripted Dialogs and a fixed clock.
//
// It is also the window that the report rules call back (HostRelatorio), and it sets itself as
// Relatorio().host for its lifetime.
//
// Paths use '/' and folders end in '/'; existing files are found case-blind by the runtime's
// path layer, new files take the spelling given here. Texts are Windows-1252 bytes.
//
// The window calls the routines that do its work directly; what a test swaps comes in through
// AmbienteRelat (dialogs, clock, printer, the groups of the access check, the sort program, the
// FTP trace). Everything runs on the one GUI thread.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relkorvo/ajustes_cartao.h"
#include "relkorvo/arquivos_classificacao.h"
#include "relkorvo/compras_canceladas.h"
#include "relkorvo/conf_tcpip.h"
#include "relkorvo/cursor_empresas.h"
#include "relkorvo/decisao_pendente.h"
#include "relkorvo/estado_impressao.h"
#include "relkorvo/filtro_horario.h"
#include "relkorvo/grupos.h"
#include "relkorvo/impressora.h"
#include "relkorvo/kor_pend.h"
#include "relkorvo/lista_datas_log.h"
#include "relkorvo/menu.h"
#include "relkorvo/ordenacao.h"
#include "relkorvo/parcelas.h"
#include "relkorvo/pastas_relat.h"
#include "relkorvo/pesquisa.h"
#include "relkorvo/reativacao.h"
#include "relkorvo/totais_consulta.h"
#include "report/arquivo_log.h"
#include "report/banco_prods.h"
#include "report/bin.h"
#include "report/evtlog.h"
#include "report/host.h"
#include "report/modelos.h"
#include "ui/dialogs.h"
#include "ui/relogio.h"

class Tf_relat;

// The program version: major, minor, release, build.
struct VersaoPrograma {
    uint16_t maior = 0;
    uint16_t menor = 0;
    uint16_t revisao = 0;
    uint16_t compilacao = 0;
};

// The version this build of relkorvo carries (set by the build).
VersaoPrograma VersaoDaCompilacao();

// What the window asks of its view.
class VisaoRelat {
  public:
    virtual ~VisaoRelat() = default;
    // Copy the window's state (title, menu, models, visibility) into the widgets.
    virtual void Atualiza() {}
    // Close the window (a close that had to wait for a running command).
    virtual void Fecha() {}
    // Hourglass on or off.
    virtual void CursorEspera(bool /*espera*/) {}
    // Show the dialogs "Manutenção de pendências" (F_kor_pend) and "Configuração de Comunicação "
    // (frmConf_Tcpip) modally: run their FormActivate, hand their buttons to them and return
    // when they close.
    virtual void MostraKorPend() {}
    virtual void MostraConfTcpip() {}
    // Lets pending window messages run (a long listing calls it every 100 records and between
    // files); the view may show the rows added so far.
    virtual void ProcessaMensagens() {}
    // A decision was sent to the switch: from now on, every little while, run the controller's
    // AcompanhaDecisoes as a command (a tick that meets another command waits for the next),
    // until DecisoesAguardadas is 0. The window answers the user meanwhile.
    virtual void AcompanhaDecisoes() {}
};

// One text painted into the totals image: at text row linha, from character coluna, in cor.
enum class CorTotais : uint8_t { Texto, Verde, Branca };
struct TrechoTotais {
    int32_t linha = 0;
    int32_t coluna = 0;
    std::string texto;
    CorTotais cor = CorTotais::Texto;
};
// The totals image img_totais: the font size of its rows (rows lie size + 5 pixels apart) and
// the texts painted; empty when erased.
struct ImagemTotais {
    int32_t tamanho_fonte = 8;
    std::vector<TrechoTotais> trechos;
};

// What the window needs from outside: dialogs, clock, version, printer, groups. Not owned.
struct AmbienteRelat {
    Dialogs* dialogs = nullptr;
    Relogio* relogio = nullptr;
    VersaoPrograma versao = VersaoDaCompilacao();
    // The groups of the access check; null: the system's (NSS).
    GroupProvider* grupos = nullptr;
    // The folder of the program, where colsetup lies (ending in '/'); empty: the running
    // executable's folder.
    std::string pasta_programa;
    // The printer of "Para Impressora"; null: nothing can be printed.
    Impressora* impressora = nullptr;
    // The folder the classification's temporary files go under (the user's private folder is
    // made inside it); empty: TMPDIR, else /tmp.
    std::string pasta_temporaria_sistema;
    // The FTP exchange of an upload, one line per call (the password masked); null: none.
    std::function<void(std::string_view)> rastro_ftp;
    // The sort program the classification runs (found through PATH); empty: "sort".
    std::string programa_sort;
    // Milliseconds of the monotonic clock the outcome of a decision sent to the switch is timed
    // on; empty: the system's (ZV_ClockNowMs).
    std::function<int64_t()> relogio_ms;
    // Whether a decision's send (which waits for the request to be on stable storage) runs on a
    // thread of its own while the window answers, its result taken by the watch
    // (AcompanhaDecisoes); false: on the calling thread, its result at once.
    bool envio_em_segundo_plano = true;
    // Tests: called on the thread that sends a decision, right before the send; empty: nothing.
    std::function<void()> ao_enviar;
};

inline constexpr int32_t QTD_TITULOS_RESUMO = 27;

class Tf_relat : public HostRelatorio {
  public:
    explicit Tf_relat(AmbienteRelat ambiente);
    ~Tf_relat() override;
    Tf_relat(const Tf_relat&) = delete;
    Tf_relat& operator=(const Tf_relat&) = delete;

    void DefineVisao(VisaoRelat* visao) { visao_ = visao; }

    // ---- Events --------------------------------------------------------------------------

    // Creation. False when the access check refused the user: the program ends at once.
    bool FormCreate();
    // Activation: once when the window is first shown, and from the log options. Every later
    // return to the window runs JanelaAtivada instead (a whole activation would wipe what the
    // clerk just listed and chose).
    void FormActivate();
    // The window became the active window again (after one of its own dialogs or boxes, or
    // after another program): re-reads what may have changed on disk (the day files and the
    // date list, the companies and groups, ParamRel.cfg, the card settings of RELKORVO.INI, the
    // column layout, the print date) and keeps the report kind, the filters, the selections and
    // the grid. A chosen date, company or group that vanished falls back as the activation
    // does. Nothing before the first activation; while a command runs, once it ends.
    void JanelaAtivada();
    // Close: deletes the temporary listing files and frees the product database.
    void FormClose();

    void Lognico1Click();
    void LogPorEmpresa1Click();
    // "Finalizar": asks the view to close the window (which runs FormClose).
    void Encerra1Click();
    // Any command of the window (menu item, the list button "BitBtn_Listar", the sort list
    // "ListBox2"): runs its handler and refreshes the view. A value outside the enumeration is
    // refused: false, traced, and stopped by an assertion in debug and test builds.
    bool ItemMenuClick(ComandoRelat comando);
    // The same by widget name, for callers that hold only the name; a name of no command is
    // refused the same way.
    bool ItemMenuClick(std::string_view nome);

    // ---- Routines ------------------------------------------------------------------------

    void prepara_tela();
    void desabilita_opcoes();
    void ConsultaConfLogIni();
    std::string ObtemVersao() const;
    VersaoPrograma LeVersaoExecutavel() const;
    void elimina_arqs_txt();

    // ---- Settings and name tables (configuracao_relat.cpp) -------------------------------------

    // A settings file counts as present when its bare name is in the working directory or in
    // pasta; the file then read is always the config folder's.
    bool ArquivoPresente(const std::string& nome, const std::string& pasta) const;
    // [Geral] SelecionarHorario of RELKORVO.INI is exactly "Sim" ("Nao" without the file).
    bool Verifica_Seleciona_horario() const;
    // Loads the BIN table (TabBin) from RELKORVO.INI when present (LeCodRedeIni of the report
    // rules, with VerificaQtdeBins and IncluiDadosTabBins); rows, sections and prefixes beyond
    // the table's room are left out.
    void LeCodRedeIni();
    // Hipercard.ini [Ticket] MascaraCartao into the card settings (1 when the file is absent).
    void VerifMascaraNumCartaoHipercard();
    // The network number of a network name (trimmed, case-blind) as decimal text, or empty.
    std::string det_redeMP(const std::string& nome) const;
    // Adds the fixed product list to cb_produto.
    void Carrega_produtos();
    // Add the current record's PDV to the PDV table and its authoriser to ListBox4.
    void CarregaTabPDV();
    void CarregaTabAutorizador();

    // ---- Journal files and the date list (datas_log.cpp) ---------------------------------

    // Lists in FileListBox1 the journal files of pasta whose names carry a valid month and day
    // (29 February only in a leap file year), with each file's year in anos_arquivos_log.
    void Trata_arquivos_da_log(const std::string& pasta);
    // Builds the date list (ListBox3, cb_data_log) from the current journal folders and sets
    // the proposed date; unico gathers unique dates without emptying the combo first.
    void Carrega_Datas_Log(bool unico);
    void cb_data_logChange();
    void cb_cod_empresaChange();
    // Whether an item of the company combo equals codigo (case-sensitive).
    bool VerificaComboBoxEmpresa(const std::string& codigo) const;

    // ---- Report kinds and filters (tipos_relatorio.cpp) ----------------------------------

    // The report-kind items of "Transações", one handler each.
    void Todas1Click();
    void TodasdeCompraTotal1Click();
    void ComprasDbito1Click();
    void ComprasCrdito1Click();
    void Cancelamentos1Click();
    void ComprasnoValidadas1Click();
    void Negadas1Click();
    void GarantiasClick();
    void ConsultaCheque1Click();
    void ConsultaAVS1Click();
    void Pagamentos1Click();
    void PrAutorizao1Click();
    void EstornoPrAutorizao1Click();
    void ComprasParceladasCrdito1Click();
    void ComprasParceladasDbito1Click();
    void ComprascomSaque1Click();
    void CancelamentocomSaque1Click();
    void EfetuadaLocal1Click();
    void CanceladaLocal1Click();
    void EfetuadaAdm1Click();
    void CanceladaAdm1Click();
    void Inicializao2Click();
    void PagamentoCarnes1Click();
    void AtivaoGift2Click();
    void CancelamentoAtivaoGift1Click();
    void Cargadetabelas1Click();
    void RecargacomDbito1Click();
    void RecargacomDinheiro1Click();
    void CompraRotativoMag1Click();
    void CompraCredirioMag1Click();
    void Digitado1Click();
    void Magntico1Click();
    void Chip1Click();
    void Contactless1Click();
    void ContactlesscomdadosEMV1Click();
    void Contactlesssimulatarja1Click();
    void TransOfflineschip1Click();
    // Any item of "Transações"; false when comando is none of them.
    bool ItemTransacaoClick(ComandoRelat comando);
    void ManutenodePendncias1Click();
    void Resumodevendas1Click();
    // Menu items of this window's report kinds; false when comando is none of them.
    bool ItemTipoRelatorioClick(ComandoRelat comando);

    void rb_empresaClick();
    void rb_grupoClick();
    void cb_cod_grupoChange();
    void rb_cartaoClick();
    void rb_cartaoKeyPress(char& tecla);
    void rb_produtoClick();
    void rb_produtoEnter();
    void habilita_cartao();
    void habilita_produto();
    // Keys typed into the date combo are discarded (tecla becomes 0).
    void cb_data_logKeyPress(char& tecla);
    // Enter (13) upper-cases the PDV combo's text; other keys pass.
    void cb_ident_pdvKeyPress(char& tecla);
    // The PDV combo's text was picked from its list (cb_ident_pdv.texto holds the item): the
    // listing takes that whole identifier.
    void cb_ident_pdvSelect();
    // The PDV combo's text was typed: the listing takes every PDV the text begins.
    void cb_ident_pdvChange();

    // Per-company mode only: the company folders under pasta holding journal files, then
    // "TODAS" (shown).
    void PreencheComboEmpresas(const std::string& pasta);
    // Per-company mode only: the groups of the product database; the number listed (0 in
    // single mode, the combo then untouched).
    int32_t PreencheComboGrupos();
    void MostraOpcaoGrupo(bool mostra);
    void Monta_Combo_Empresa();
    void Monta_Combo_autorizador();
    void MontaComboPdv();
    void IncluiProdutoCombo(const std::string& nome);

    // ---- Grid columns (colunas_grade.cpp) ------------------------------------------------

    void monta_titulos_grade();
    int32_t define_width_grade(const std::string& titulo) const;
    void limpa_grade();
    bool VerificaSeTemColAutorizador() const;
    bool VerificaSeTemColEmpresa() const;
    bool VerificaSeTemColEstadoTrn() const;
    void MontaComboNomeCartao();
    // "Configurar campos": runs colsetup from the program's folder and waits for it.
    void Configurar1Click();

    // ---- Switch address and pending maintenance (param_rel.cpp, pendencias.cpp) ---------

    // Reads ParamRel.cfg of the working directory into the switch's address (and the address
    // dialog's edit); "127.0.0.1" without the file; a file shorter than 154 bytes gives
    // "Arquivo de parâmetros vazio" and changes nothing.
    void LeParamRel();
    // Writes ParamRel.cfg anew with endereco (cut to 15 characters; "127.0.0.1" when empty).
    // False after its error box.
    bool GravaParamRel(const std::string& endereco);
    // "&Configura TCP/IP": the address dialog, modal.
    void ConfiguraTCPIP1Click();
    // Double click or Enter on a row in report kind 8: reads the picked pending record, asks
    // the dialog "Manutenção de pendências" and sends the decision to the switch. A record
    // whose decision is still watched is not decided again (nothing is shown or sent).
    void efetua_cancela_local();
    // Sends the decision for the record in the record buffer. When it could not be sent, says
    // "Não comunicou com o Korvo" and lists again; once sent, the decision is watched
    // (AcompanhaDecisoes) and the call returns. With AmbienteRelat::envio_em_segundo_plano the
    // send runs on a thread of its own and the call returns at once: the decision is on its way
    // (watched) until the send's result, which the watch takes. While a send runs no other
    // decision is made (a box says so): the switch's library takes one call at a time.
    void EnviaConfCancLocal();
    // One step of the watch of the decisions sent (decisao_pendente.h), each record read once:
    // a record that took the decision's state gives the box "Mensagem" with "Efetuada Local"
    // (134) or "Cancelada Local" (135); one that another process settled otherwise,
    // "Transação Rejeitada"; one still unchanged LIMITE_DECISAO_MS after its send, "Não
    // comunicou com o Korvo". After any of these the pending maintenance (when still shown) is
    // listed again. The view runs it from its timer, as a command.
    void AcompanhaDecisoes();
    // Whether a decision's send is still running (the decision is on its way).
    bool DecisaoACaminho() const { return envio_.valid(); }
    // The decisions sent, or on their way, whose outcome is not told yet.
    size_t DecisoesAguardadas() const { return decisoes_.size() + (envio_.valid() ? 1 : 0); }
    // Blank the work areas of the request.
    void Inicializa_Variaveis();
    void LimpaAreasEnvio();
    // The two-character code of network rede (0 to 1035): "05", "A0", "AP", "CZ", "ZZ"; empty
    // outside that range.
    std::string MontaCodigoRede(int32_t rede) const;
    // The listing's journal record in the record buffer (record contador_registros of
    // caminho_arquivo_log), still waiting for the host (state 1) in the journal of a business day
    // other than today's, gets state 6 in its file: under the journal's byte-0 lock the record is
    // read again and written only while it still holds state 1 and the same switch NSU. The
    // buffer then holds the record as the file holds it. A file this user may not write (the
    // journal is the service's) is changed in nothing: a box and the trace name it, once while
    // the listing reads it.
    void MarcaPendenteDesfeita();
    // Kind 8: a pending record just read (2, 33) whose record in the switch's journal no
    // decision can still change (DecididaNoSwitch) takes, in the listing's copy, the state of
    // the decision done locally (132, 134) or else the switch's, so that it is not offered again.
    void ListaDecididaNoSwitch();
    // ---- The listing of the day's transactions (listagem.cpp) ----------------------------

    // The list button.
    void BitBtn_ListarClick();
    // Picks the journal files of the chosen date and reads each (kinds other than 8 and 9).
    void ExibeTransacoes();
    // Input checks: the date against the date list; the product against the product list.
    bool valida_data_trata_arquivo(bool mostra_mensagens);
    bool consistencias(bool mostra_mensagens);
    // Reads the current file (caminho_arquivo_log) record by record.
    void Le_Arquivo_de_log(bool mostra_mensagens);
    // Opens the current file and reads its header into the current record.
    bool AbreArquivoDeLog(bool mostra_mensagens);
    // Lets go of the current file's image, keeping its room for the next one.
    void solta_imagem();
    // Whether the current record belongs to the listing.
    bool AvaliaRegistroLog();
    // Adds an accepted record to the grid, the temporary file and the totals.
    void PreparaInsercao(bool valido);
    // Writes the current record's display fields into a new grid row.
    void insere_registro_na_grade();
    // Clears the totals panel: erases its picture and empties ListBox_totais.
    void limpa_totalizacoes();
    void converte_pdv_maiusculas();
    void Exibir1Click();
    void Desprezar1Click();
    void ListBox2Click();
    void StringGrid_relatorioDblClick();
    // Enter (13) starts the local confirmation or cancellation; other keys pass.
    void StringGrid_relatorioKeyPress(char& tecla);
    void StringGrid_relatorioSelectCell(int32_t coluna, int32_t linha);
    // The classification text: "-" + each checked entry of "Classificar por:", in list order.
    std::string ver_se_classifica() const;
    // True when row 2 of the grid is empty in every column 0 to 19.
    bool ver_se_grade_vazia() const;
    // Registers the current record's company key (company, + PDV with "PDV" ticked).
    void CarregaTabEmpresas();

    // ---- Totals and the totals panel (painel_totais.cpp) ---------------------------------

    // Post-pass of the cancelled purchases after a journal file, and their totals after a break
    // of a classified listing: the shares of the value's rows (CancelamentosPorLinha) that the
    // post-pass after each file counted. The break's is always true (it reads no file).
    void trata_totais();
    bool trata_totais_quebra();
    // Fills ListBox_totais for the selected report kind and paints it.
    void mostra_totais();
    void mostra_totais_todas_transacoes();
    void mostra_totais_compra_debito_credito();
    void mostra_totais_compra_debito();
    void mostra_totais_compra_credito();
    void mostra_totais_cancelamento();
    void mostra_totais_nao_validadas();
    void mostra_totais_negadas();
    void mostra_totais_pendentes();
    void mostra_totais_garantia();
    void mostra_totais_consulta_ch();
    void mostra_totais_consulta_avs();
    void mostra_totais_pagamento();
    void mostra_totais_pre_autorizacao();
    void mostra_totais_estorno_pre_aut();
    void mostra_totais_compra_credito_parc();
    void mostra_totais_compra_debito_parc();
    void mostra_totais_compra_vlr_saque();
    void mostra_totais_canc_vlr_saque();
    void mostra_totais_Efetuada_local();
    void mostra_totais_Cancelada_local();
    void mostra_totais_Efetuada_Adm();
    void mostra_totais_Cancelada_Adm();
    void mostra_totais_pagamento_carne();
    void mostra_totais_ativacao_gift();
    void mostra_totais_canc_ativacao_gift();
    void mostra_totais_carga_tab();
    void mostra_totais_recarga_debito();
    void mostra_totais_recarga_dinheiro();
    void mostra_totais_rotativo();
    void mostra_totais_crediario();
    void mostra_totais_Digitado();
    void mostra_totais_Magnetico();
    void mostra_totais_Chip();
    void mostra_totais_contactless();
    void mostra_totais_contactless_EMV();
    void mostra_totais_contactless_tarja();
    void mostra_totais_trn_offline_sem_chip();
    // Paints ListBox_totais into img_totais; erases img_totais.
    void total_canvas();
    void limpa_canvas();

    // ---- Access check and card switches (acesso.cpp) -------------------------------------

    // The creation's access check: sets grupo_acesso_existe and acesso_concedido.
    void VerificaAcesso();
    bool ExisteGrupoAcesso(const std::string& grupo);
    bool ProcuraGrupo(const std::string& grupo, const std::string& dominio);
    bool UsuarioNoGrupo(const std::string& grupo);
    // [ConsultaCartao] "38" is "1": show network 38 in full.
    bool LeConsultaCartao38() const;
    // [ConsultaCartao] "70" is not "1": mask network 70 (also without the file).
    bool VerifMascaraNumCartaoSysdata() const;

    // ---- Movement summary (resumo_movimento.cpp) -----------------------------------------

    // The reading of report kinds 8 and 9: the journal files of the chosen date by mode,
    // company and group; for kind 9 the summary is written at the end and its blocks freed.
    void ExibeTransacoesPendResumo();
    // Adds a valid kind-9 record to the summary, once the reader has set its key number
    // (IndiceEmpresa): payments and Troco Premiado; consultations (codes 112 and 22) to the
    // key's consultation values only; any other record registers its key and authoriser and is
    // routed to its cells.
    void inclui_registro_no_resumo();
    // Routes the current record to the cells of its key's block by code, network and state.
    void insere_registro_na_grade_resumo();
    // Counts the current record into column index coluna (0..26) of section secao (1..5) of
    // its key's block and product row; column index 14 runs the cancellation gate.
    void IncluiNoResumo(int32_t coluna, int32_t secao);
    // True when the current cancellation is not to be counted: its purchase is pending or was
    // refused, the cancellation is pending, or its cancelled host NSU is empty or no number.
    // Sets compra_encontrada when the backward search found the purchase.
    bool cancelamento_trn_pendenteounegada();
    // Write the summary into ListBox_RESUMO: by authoriser (rows grouped by ListBox4) or by
    // product.
    void mostra_resumo_de_vendas_PorRede();
    void mostra_resumo_de_vendas_PorProduto();
    // Frees the summary blocks.
    void libera_tb_resuvendas();
    // A key new to the company table (its next free entry) gets its summary block, made
    // fresh; the table's last entry, which takes every key that finds no place, gets none.
    void nova_chave_resumo();
    // The movement summary's work state, reset before its menu item takes report kind 9: the
    // record counter and the next company key to 0, the hidden grids TPagamento and TSaque
    // emptied, the per-company Troco Premiado and pending tables cleared, the record position 0.
    void zera_resumo_movimento();
    // Everything above, and the per-company accumulators: the company index and key tables,
    // the per-company consultation tables, the cancelled-purchase totals (counts 0, amount
    // texts "0"). Run at every activation and before every listing.
    void zera_resumos();
    // Appends one summary line of nine fields, each padded to its width (9, 17, 10 and 10 left,
    // 9, 15, 12, 15 and 15 right) and never cut, the line cut to 255 characters. A cell line
    // (celula) also offers its product name (f2) to the product combo.
    void EscreveLinhaResumo(const std::string& f1, const std::string& f2, const std::string& f3,
                            const std::string& f4, const std::string& f5, const std::string& f6,
                            const std::string& f7, const std::string& f8, const std::string& f9,
                            bool celula = false);
    // The line {empty, rotulo, empty, operacao, counts and amounts}: a count of 0 and an amount
    // of zero are empty fields; amounts are cents texts, written with FormataValor (negative
    // ones with a leading '-').
    void EscreveTotalResumo(const std::string& rotulo, const std::string& operacao,
                            int64_t qtde_completas, int64_t qtde_pendentes,
                            const std::string& valor_completas,
                            const std::string& valor_pendentes, const std::string& valor_saque);

    // ---- Classified listing (classificacao.cpp) -----------------------------------------

    // The temporary-file preparation of the listing's first journal file when a classification
    // is chosen: "Desprezar" checked, the private temporary folder made anew (the last
    // listing's removed), old listing files and the two file names of the date deleted, the
    // grid hidden behind "Aguarde a classificação". False, with a box naming the folder under
    // which it could not be made and why, when the temporary folder cannot be made: the
    // listing then lists nothing.
    bool prepara_arquivos_classificacao();
    // The box of a classified listing whose sort cannot be made: the file or folder and the
    // cause (a result code); the listing is refused (recusa_listagem).
    void recusa_classificacao(const std::string& caminho, int32_t erro);
    // The listing shown is refused with texto: an error box shows it, and until the next
    // listing starts nothing files, prints or sends it (the print menu is not offered; its
    // commands show texto again).
    void recusa_listagem(const std::string& texto);
    // The text that refused the listing shown; empty when it may be filed, printed and sent.
    const std::string& RecusaListagem() const { return recusa_listagem_; }
    // Appends the grid's last row to the unsorted file (created on the first row).
    void grava_tmp();
    // Closes the unsorted file (the list button does it before the sort).
    void fecha_arquivo_tmp();
    // Sorts the unsorted file with the system sort into the sorted file, then puts the sorted
    // rows under the unsorted file's name. False when sort cannot be run (after its message)
    // or the rename fails.
    bool ordena_arquivo_gerado();
    // Writes the classified listing (the sorted file's name) from the sorted rows: a header per
    // key value, its rows and its totals block. The records it could not read are noted in
    // ClassificacaoArquivos() (NaoLidos).
    void totaliza_tmp();
    // Adds the record at indice of its journal file to the totals of the current value, with
    // the row's share of the cancelled purchases; a record that cannot be read is noted as not
    // read.
    void discrimina_quebra(int64_t indice);
    // Shows the classified listing in the grid as one column of text lines.
    void exibe_arquivo_na_grade();
    // The list button's step after the files were read with a classification: closes the
    // unsorted file, sets the progress step, sorts, writes the classified listing, shows it in
    // the grid unless exibe is false, and deletes the unsorted file. When a record could not be
    // read for the totals, the classified listing is not kept (its totals would be wrong): a
    // box names the files and the grid shows no row.
    void classifica_listagem(bool exibe);

    // ---- Printing (impressao.cpp) --------------------------------------------------------

    // "Para Impressora".
    void Impressora1Click();
    // Starts a print job; when the printer cannot start one (none installed, none reachable),
    // says so in an error box and returns false. What the window shows is left as it is.
    bool inicia_impressao();
    // The cell text at its column's fixed width and alignment, then one blank.
    std::string formata_coluna(const std::string& texto, int32_t coluna) const;
    // Title lines 1 and 2, the underline, L and the cut positions from grid rows 0 and 1.
    void monta_titulos_impressao();
    // Outputs one line to the printer (printer flag set) or to the open report file.
    bool imprime_linha(const std::string& linha, bool fim_de_linha);
    // The page header; false when one of its lines failed.
    bool GravaCabecalhoRelat();
    // The report title line.
    std::string det_tipo_da_transacao() const;
    void direciona_resumo_para_impressora();
    void imprime_grade();
    void imprime_arquivo();
    int32_t calcula_qtd_paginas();
    // The listing line of a grid row: every column at its width, one blank, CR LF. The start
    // of each column (its leading blank, from 1) goes to inicios when given.
    std::string monta_linha_listagem(size_t linha, std::vector<size_t>* inicios = nullptr) const;
    // The part of a listing line that a pass prints: pass 1 the first C characters, later
    // passes their own twelve columns (the last one without CR LF).
    std::string parte_da_passada(const std::string& linha) const;

    // ---- Report files and the matrix printer (arquivo_relat.cpp) --------------------------

    // "Para Arquivo": writes the report on screen into its report file (plain or RTF), then
    // uploads it when the capture settings exist, else names the file in a box. A refused
    // listing is not written (listagem_pode_sair).
    void Arquivo1Click();
    // Whether the report on screen may be filed, printed or sent: not when its listing was
    // refused (the refusal's box again) nor when the classified listing it is made from cannot
    // be read (a box naming it and the cause). Every command that files, prints or sends the
    // report asks it first.
    bool listagem_pode_sair();
    // "Para Impressora Matricial": writes the report file in the matrix layout and prints it as
    // text, a new page at every page title; then "Para Arquivo" when capture settings exist.
    void MatricialItemClick();
    // Opens the user's report folder (relkorvo/pasta_relatorios.h), builds the report file's
    // name (arquivo_lst) and makes the file anew, open for writing into arquivo_relatorio;
    // false after its error box.
    bool CriaSaidaEmArquivo();
    // Whether the created file is open for writing; false after its error box.
    bool AbreArqLST();
    // Creates and writes the report file in the matrix layout (always ".PRN"); false when it
    // could not be created or written (after its error box).
    bool gera_arquivo_matricial();
    // The RTF page header; false when one of its lines failed.
    bool GravaCabecalhoRelat_rtf();
    // Writers of the whole report into the open file; false when a line could not be written
    // (the writer stops there).
    bool imprime_linhas_resumo();
    bool imprime_linhas_resumo_rtf();
    bool imprime_linhas_resumo_matricial();
    bool imprime_linhas_arq();
    bool imprime_linhas_arq_rtf();
    bool imprime_linhas_arq_matricial();
    // Whether the capture settings ask for RTF report files (Extensao exactly "rtf" or "RTF").
    bool ExtensaoRtf() const;

    // ---- The FTP upload (captura_ftp.cpp) ------------------------------------------------

    // Reads CaptArq.ini [Geral] into captura; true when the file is present. When it is absent
    // the values of the last reading stay.
    bool Dados_Captura_ini();
    // Uploads arquivo_lst under its remote name and reports the outcome in a box.
    void Dados_Ftp();
    // The remote name of the report file: folder and prefix by report kind, MM, DD, ".",
    // Extensao in upper case.
    std::string NomeRemotoFtp() const;

    // ---- Instalment and loyalty-product summaries (parcelas.cpp) -------------------------

    void ResumodeTransaesParceladas1Click();
    // Adds the current record to the instalment table (summary column index coluna, section
    // secao 1 credit or 2 debit); other columns and sections are passed over.
    void IncluiDadosNaTabParceladas(int32_t coluna, int32_t secao);
    bool ExisteNumParc();
    int32_t LinhaAIncluir() const;
    void ResumodeProdutosMarvelta1Click();
    bool existe_coluna_produto_marvelta() const;

    // ---- Column sort, help box, table-load view, trace (ordenacao.cpp) -------------------

    // A press on the grid at (coluna, linha): row 0 with any button, row 1 with the left
    // button on a column of the grid, sorts by that column's title.
    void StringGrid_relatorioMouseDown(BotaoMouse botao, int32_t coluna, int32_t linha);
    void Ordenarcoluna1Click();
    void PCIDSSAjuda1Click();
    void ExibeCargadeTabelaClick();
    void ExibeCargadeTabela__Click();
    void Exibir__Click();
    // Appends texto and a line "-------" to config/trace.txt; throws std::runtime_error when
    // the file cannot be written (a link, or a file not relkorvo's own, counts as such).
    void GravarTrace(const std::string& texto);

    // ---- Search (pesquisa.cpp) -----------------------------------------------------------

    void Pesquisar1Click();
    bool Verifica_Pesquisa_Host_Valor();

    // ---- Commands that let events through ------------------------------------------------

    // Runs comando unless another command is running (then nothing runs and the result is
    // false). While it runs, other commands are refused and a close waits: when it ends, a
    // close asked meanwhile is carried out through the view.
    bool ExecutaComando(const std::function<void()>& comando);
    bool ComandoEmAndamento() const { return comando_em_andamento_; }
    // Whether the window may close now; false while a command runs (the close is then
    // remembered and carried out when the command ends).
    bool PodeFechar();

    // ---- HostRelatorio -------------------------------------------------------------------

    // The choices the report rules read, as values; copied into the report (Relatorio()) at
    // the top of each command that runs the rules.
    EscolhasRelatorio EscolhasDoRelatorio() const;
    void Calcula_Posicao_Registro() override;
    bool Procura_Compra_Cancelada() override;
    void ZeraVariaveisCancelamento() override;
    void MostraErro(const std::string& titulo, const std::string& texto) override;

    // ---- State the view shows and sets: report kind, the widgets' models ------------------------

    std::string titulo;                // the window's caption
    std::string prefixo_parametros;    // "Loja [code] - Data da impressao DD/MM/YYYY"
    std::string nome_relatorio;        // caption of the ticked "Transações" item
    int32_t TipoRelatorio = 1;
    bool banco_prods = false;          // product database open with company groups
    std::string codigo_grupo;
    bool modo_grupo = false;           // the listing reads a group's journals
    bool somente_grupo = false;        // group-only mark
    bool titulos_grade_montados = false;
    bool modo_impressora = false;      // the printer flag of the printing commands
    std::string caminho_arquivo_log;   // the journal file being listed
    std::string tipo_arquivo_log;      // characters 10 to 12 of the journal file's name
    bool grupo_selecionado = false;    // a group was chosen in the group combo
    std::string pasta_temporaria;      // set by the listing; elimina_arqs_txt cleans it
    std::array<std::string, QTD_TITULOS_RESUMO> TitulosResumo;

    // Menu bar: the top-level items in order, with their sub-items.
    std::vector<ItemMenu> MainMenu1;

    // Models of the widgets.
    std::string gb_parametros;         // caption of the parameter box
    bool gb_parametros_visivel = true;
    ItensCombo cb_data_log;
    std::string cb_data_log_dica;      // hint of the date combo
    ItensCombo cb_cod_empresa;
    bool cb_cod_empresa_habilitado = true;
    ItensCombo cb_cod_grupo;
    bool rb_empresa = true;            // checked radio: company (true) or group (false)
    bool opcao_grupo_visivel = false;  // rb_empresa/rb_grupo shown
    ItensCombo cb_ident_pdv;
    bool cb_ident_pdv_item = false;    // its text is an item picked from its list
    bool rb_produto = true;            // checked radio: product (true) or card number
    ItensCombo cb_produto;
    std::string msk_cartao;
    ItensCombo cb_autorizador;
    ListaTextos list_classifica;
    ListaTextos ListBox2;
    GradeAlinhada StringGrid_relatorio;
    ListaTextos ListBox_RESUMO;
    GradeTextos grade_parcelas;
    bool pnl_tot_geral_visivel = false;
    bool pnl_em_progresso2_visivel = false;
    bool pnl_enviando_visivel = false;
    // The layout limpa_grade sets for the report kind.
    bool grade_visivel = true;              // StringGrid_relatorio (else ListBox_RESUMO)
    bool grade_prateada = false;            // grid and fixed cells silver (pending maintenance)
    bool classificar_por_visivel = true;    // the group "Classificar por:" (ListBox2)
    bool classifica_por_visivel = true;     // the group "Classifica Por" (list_classifica)
    int32_t gb_parametros_largura = 586;
    int32_t BitBtn_Listar_esquerda = 519;
    std::vector<bool> ListBox2_marcado;     // check marks of ListBox2's items
    int32_t Gauge_em_progresso = 0;
    ListaTextos ListBox_ini;                // the [TELA] lines, then the column titles
    ListaTextos ListBox4;                   // authorisers met by the listing

    std::vector<bool> list_classifica_marcado = std::vector<bool>(3, false);

    // Filters.
    bool cb_cod_empresa_visivel = true;
    bool cb_cod_grupo_visivel = false;
    bool pnl_empresa_visivel = true;        // the label shown in place of the radio buttons
    bool cb_produto_habilitado = true;
    bool msk_cartao_habilitado = false;
    bool intervalo_escolhido = false;       // the list button asks no time interval

    // Pending maintenance.
    std::string caminho_pendencia;          // the journal file of the picked record
    int64_t indice_pendencia = -1;          // the picked record's index in it
    TF_kor_pend F_kor_pend;                 // the dialog "Manutenção de pendências"
    TfrmConf_Tcpip frmConf_Tcpip{*this};    // the switch-address dialog
    // The listing.
    bool BitBtn_Listar_habilitado = true;
    bool gb_parametros_habilitado = true;
    bool classificar_por_habilitado = true;
    bool pnl_aguarde_visivel = false;        // "Aguarde a classificação"
    std::string StringGrid_relatorio_dica;   // the grid's hint
    int32_t StringGrid_relatorio_topo = 2;   // the grid's top row
    int32_t linha_selecionada = 0;           // the selected row (the last after a listing; 0: none)
    int32_t linhas_visiveis_grade = 20;      // grid height / row height, as the view shows it
    bool grade_com_foco = false;
    int32_t contador_registros = 0;          // records read from the current file
    bool pesquisa_ativa = false;             // the search dialog is active
    ListaTextos FileListBox2;                // the files of the date in the folder read
    ListaTextos ListBox_totais;              // the totals panel's lines
    ImagemTotais img_totais;                 // its picture

    TfrmFormaImpressao frmFormaImpressao;

    // The capture settings of the upload.
    struct DadosCaptura {
        std::string EnderecoIp, Porta, Usuario, Senha, Extensao;
    } captura;

    // The event-log object, created at creation (step 1) and kept for the run.
    std::unique_ptr<TEvtLog> evt_log;
    // The network user name (the event-log object's; empty before creation).
    std::string UsuarioRede() const;

    // The dialogs of the summaries, the sort, the help box, the search and the interval.
    TFrmResumo_Parcelas FrmResumo_Parcelas{grade_parcelas};
    TfrmResumoProdMarvelta frmResumoProdMarvelta{*this};
    TfrmOrdenaCampo frmOrdenaCampo{*this};
    TFormAjudaPCI FormAjudaPCI{*this};
    TfrmPesquisa frmPesquisa{*this};
    Tfrm_interv_horario frm_interv_horario{*this};

    const AmbienteRelat& Ambiente() const { return ambiente_; }
    // The files of the classified listing.
    const ArquivosClassificacao& ClassificacaoArquivos() const { return classificacao_arquivos_; }
    ArquivosClassificacao& ClassificacaoArquivos() { return classificacao_arquivos_; }
    // The state of the print job or report file under way.
    const EstadoImpressao& Impressao() const { return impressao_; }
    EstadoImpressao& Impressao() { return impressao_; }
    // Where the listing stands in its table of company keys.
    const CursorEmpresas& CursorDeEmpresas() const { return empresas_; }
    CursorEmpresas& CursorDeEmpresas() { return empresas_; }
    // The cancelled purchases counted by the post-pass.
    const ComprasCanceladas& Canceladas() const { return canceladas_; }
    ComprasCanceladas& Canceladas() { return canceladas_; }
    // The journal files of the last folder walked and the date list.
    const ListaDatasLog& DatasLog() const { return datas_; }
    ListaDatasLog& DatasLog() { return datas_; }
    // The card settings read at activation.
    const AjustesCartao& Cartoes() const { return cartoes_; }
    AjustesCartao& Cartoes() { return cartoes_; }
    // The cheque and AVS consultation totals.
    const TotaisConsulta& Consultas() const { return consultas_; }
    TotaisConsulta& Consultas() { return consultas_; }
    // The listing's time filter, which the interval dialog sets.
    const FiltroHorario& Horario() const { return horario_; }
    FiltroHorario& Horario() { return horario_; }
    // The root, configuration and journal folders.
    const PastasRelat& Pastas() const { return pastas_; }
    PastasRelat& Pastas() { return pastas_; }
    ItemMenu& Item(const std::string& nome);
    // Asks the view to refresh its widgets.
    void Atualiza();

  private:
    void monta_menu();
    // The parameter prefix with today's date.
    void monta_prefixo_parametros();
    // The card settings of the activation (BIN table, switches, masks, card names).
    void le_cartoes();
    // The re-read of JanelaAtivada, and its date list for the company or group chosen.
    void rele_ao_voltar();
    void recarrega_datas();
    // Walks pasta for its journal files and, when their number changed, builds the date list
    // anew.
    void rele_datas_se_mudaram(const std::string& pasta);
    std::vector<std::string> pastas_empresa_grupo() const;
    void junta_datas_empresas();
    void mostra_mensagem_arquivos_ausentes();
    void escreve_resumo(bool por_autorizador);
    void fim_comando();
    // The monotonic clock of the decisions' watch (AmbienteRelat::relogio_ms).
    int64_t agora_ms() const;
    // The handler of comando, without the refresh; false (and refused) for no command.
    bool ExecutaHandler(ComandoRelat comando);
    // The listing: the files of the date in one folder, the records of the current file's
    // image, one record read whole.
    // A damaged file is reported only with mostra_mensagens (the movement summary skips some
    // silently).
    void le_arquivos_da_pasta(const std::string& pasta, bool mostra_mensagens = true);
    void le_registros();
    void trata_registro_lido();
    // The post-pass over the current file: drops the entries whose purchase was not approved.
    void descarta_compras_nao_aprovadas(size_t caracteres_limpos);
    void soma_compras_canceladas(bool limpa_valores);
    // Notes the entries the post-pass of the current file kept for the classified listing.
    void anota_cancelamentos_classificacao();
    // Report files: the writers by layout, the creation with the extension forced to ".PRN"
    // for the matrix layout, the end of the file with the failure's box.
    enum class LayoutArquivo : uint8_t { Texto, Rtf, Matricial };
    bool grava_resumo(LayoutArquivo layout);
    bool grava_listagem(LayoutArquivo layout);
    bool cria_saida(bool matricial);
    bool fecha_arquivo_relatorio(bool gravou);
    // The error box of the report file: "acao [arquivo].", then causador (the file that failed;
    // arquivo unless given) and the system's text of erro (an errno value or the runtime's code
    // of one) on a line of their own; both into the event log. arquivo is the report file
    // unless given.
    void mostra_erro_arquivo_relatorio(const std::string& acao, int32_t erro,
                                       const std::string& arquivo = {},
                                       const std::string& causador = {});
    void imprime_arquivo_matricial();
    // GravarTrace for a text also shown in a box: a trace that cannot be written is let go.
    void registra_no_trace(const std::string& texto);

    // The access check of the creation.
    bool grupo_acesso_existe = false;
    bool acesso_concedido = false;
    // Choices the window keeps for itself.
    std::string nome_ultimo_log;       // name of the last log file (empty at start)
    bool ListBox2_habilitado = true;
    int32_t qtd_grupos_listados = 0;   // PreencheComboGrupos's last result at activation
    // Movement summary: whether the backward search of the last cancellation found its purchase.
    bool compra_encontrada = false;

    // The reading of the listing.
    std::string nome_base_log;               // "log_" + MMDD of the chosen date
    int32_t linha_grade = 2;                 // the next grid row to fill
    bool registro_lido_inteiro = false;      // the last read returned 214 bytes
    bool falha_data = false;                 // the date check failed
    bool primeiro_arquivo = true;            // the next file is the listing's first
    bool classificacao_recusada_ = false;    // the listing's sort cannot be made: nothing read
    std::string recusa_listagem_;            // the box that refused the listing shown
    int32_t bloco_mascara = 0;               // KorvoLiberacao.ini [MascaraCartao] BlocoFinal
    double passo_progresso = 0;              // percent per record
    double total_progresso = 0;
    std::string classificacao_;                      // ver_se_classifica at the listing's start
    ArquivosClassificacao classificacao_arquivos_;
    EstadoImpressao impressao_;
    // The user's report folder of the last report file made ("Para Arquivo", the matrix print).
    PastaRelatorios pasta_relatorios_;
    CursorEmpresas empresas_;
    ComprasCanceladas canceladas_;
    // A classified listing's cancelled purchases by row, and the current value's share.
    CancelamentosPorLinha cancelamentos_linhas_;
    CancelamentosPorLinha::Parte cancelamentos_quebra_;
    ListaDatasLog datas_;
    AjustesCartao cartoes_;
    TotaisConsulta consultas_;
    FiltroHorario horario_;
    PastasRelat pastas_;
    std::shared_ptr<ImagemArquivoLog> imagem_log_;   // the current file's bytes
    // The room of the last file's image, which the next file's image is read into: a listing
    // after another asks for no new pages (new pages are zero-filled by the system first).
    BytesImagem espaco_imagem_;
    bool falha_leitura_ = false;                     // its reading failed inside the file
    // The current file when the pending maintenance found that this user may not write it: told
    // once while the listing reads it, then left as it is.
    std::string arquivo_sem_gravacao_;

    AmbienteRelat ambiente_;
    RelogioSistema relogio_sistema_;
    VisaoRelat* visao_ = nullptr;
    std::vector<DecisaoEnviada> decisoes_;           // decisions sent, outcome not yet told
    bool comando_em_andamento_ = false;
    bool fechamento_pendente_ = false;
    ReativacaoRelat reativacao_;
    // The send of a decision on its way (envio_em_segundo_plano): its result, whether it goes
    // to network 125 (whose connection stays open) and the decision watched once it is sent.
    // Waited for before anything it uses goes (~Tf_relat).
    std::future<int32_t> envio_;
    bool envio_cielo_ = false;
    DecisaoEnviada envio_decisao_;
    // The end of a send with its result: the connection closed (but for network 125); false
    // after "Não comunicou com o Korvo" and a new listing when it failed.
    bool envio_terminado(int32_t resultado, bool cielo);
    // While a send runs: the box that says the decision on its way goes first, true.
    bool recusa_durante_envio();
};

// The forms relkorvo creates at start, in order (the first is the main window).
struct FormularioRelkorvo {
    const char* classe;   // "Tf_relat", "TF_kor_pend", ...
    const char* legenda;  // caption, Windows-1252; empty for those without one
};
extern const std::array<FormularioRelkorvo, 10> kFormulariosRelkorvo;

// The application title, "Relatórios de Transações do Korvo " (with the trailing blank).
extern const std::string kTituloAplicacao;
