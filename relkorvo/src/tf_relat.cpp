/*
 * Drives the main window of the transaction-report program. The constructor takes the environment,
 * builds the menu tree from the command/caption table and registers the window as host of the
 * shared Relatorio() state. FormCreate checks access, starts the shared report state and reads the
 * configuration. FormActivate then fills the combos, title and menu marks for the chosen log mode.
 * Menu clicks arrive by command or by name, run through ExecutaHandler's switch and end with an
 * Atualiza of the view. ExecutaComando lets one command run at a time and holds back a close or
 * reactivation until it ends, and FormClose removes temporary files and closes the report.
 */
#include "relkorvo/tf_relat.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "relat_comum.h"
#include "relkorvo/configuracao_relat.h"
#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/bin.h"
#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/path.h"
#include "ui/mascaras.h"
#include "ui/perfil.h"

#ifndef KORVO_RELKORVO_VERSAO
// Fallback when the build passes no version; VersaoDaCompilacao then parses it to four zero parts.
#define KORVO_RELKORVO_VERSAO "0.0.0.0"
#endif

namespace {

// Base of the window title; FormActivate, Lognico1Click and LogPorEmpresa1Click append the log
// mode, the version and, on activation, the PCI suffix.
constexpr std::string_view kTituloJanela = "Relatórios de Transações do Korvo"_w1252;

// The items of "Transações": command and caption, in menu order.
constexpr std::pair<ComandoRelat, std::string_view> kItensTransacoes[] = {
    {ComandoRelat::Todas1, "&Todas as Transações"_w1252},
    {ComandoRelat::TodasdeCompraTotal1, "&Compras (Débito e Crédito)"_w1252},
    {ComandoRelat::ComprasDbito1, "Compras - &Débito"_w1252},
    {ComandoRelat::ComprasCrdito1, "Compras - C&rédito"_w1252},
    {ComandoRelat::Cancelamentos1, "Cance&lamentos"_w1252},
    {ComandoRelat::ComprasnoValidadas1, "Compras não &Validadas"_w1252},
    {ComandoRelat::Negadas1, "&Negadas"_w1252},
    {ComandoRelat::Garantias, "&Garantias"_w1252},
    {ComandoRelat::ConsultaCheque1, "C&onsulta Cheque"_w1252},
    {ComandoRelat::ConsultaAVS1, "Co&nsulta AVS"_w1252},
    {ComandoRelat::Pagamentos1, "&Pagamentos"_w1252},
    {ComandoRelat::PrAutorizao1, "&Pré-Autorização"_w1252},
    {ComandoRelat::EstornoPrAutorizao1, "&Estorno Pré-Autorização"_w1252},
    {ComandoRelat::ComprasParceladasCrdito1, "Co&mpras Parceladas Crédito"_w1252},
    {ComandoRelat::ComprasParceladasDbito1, "Compras Parceladas Déb&ito"_w1252},
    {ComandoRelat::ComprascomSaque1, "&Compras com  &Saque"_w1252},
    {ComandoRelat::CancelamentocomSaque1, "Canc&elamentos com Saque"_w1252},
    {ComandoRelat::EfetuadaLocal1, "Efetuada Local"_w1252},
    {ComandoRelat::CanceladaLocal1, "Cancelada Local"_w1252},
    {ComandoRelat::EfetuadaAdm1, "Efetuada Adm"_w1252},
    {ComandoRelat::CanceladaAdm1, "Cancelada Adm"_w1252},
    {ComandoRelat::Inicializao2, "&Inicialização"_w1252},
    {ComandoRelat::PagamentoCarnes1, "Pagamentos de Carnês"_w1252},
    {ComandoRelat::AtivaoGift2, "Ativação Cartão &Gift"_w1252},
    {ComandoRelat::CancelamentoAtivaoGift1, "&Cancelamento Ativação Cartão Gift"_w1252},
    {ComandoRelat::Cargadetabelas1, "&Carga de Tabelas"_w1252},
    {ComandoRelat::RecargacomDbito1, "Recarga com Débito"_w1252},
    {ComandoRelat::RecargacomDinheiro1, "Recarga com &Dinheiro"_w1252},
    {ComandoRelat::CompraRotativoMag1, "Compra &Rotativo Mag"_w1252},
    {ComandoRelat::CompraCredirioMag1, "&Compra Crediário Mag"_w1252},
    {ComandoRelat::Digitado1, "&Digitado"_w1252},
    {ComandoRelat::Magntico1, "&Magnético"_w1252},
    {ComandoRelat::Chip1, "&Chip"_w1252},
    {ComandoRelat::Contactless1, "C&ontactless"_w1252},
    {ComandoRelat::ContactlesscomdadosEMV1, "Con&tactless com dados EMV"_w1252},
    {ComandoRelat::Contactlesssimulatarja1, "Contact&less simula tarja"_w1252},
    {ComandoRelat::TransOfflineschip1, "Transaçoes Offline s/chip"_w1252},
};

// Summary column titles copied into TitulosResumo by FormCreate; the array size is
// QTD_TITULOS_RESUMO, so more initializers than that fail to compile and fewer leave trailing
// empty views.
constexpr std::string_view kTitulosResumo[QTD_TITULOS_RESUMO] = {
    "À vista "_w1252, "Parcel. ",   "Pré-dat."_w1252, "À vista "_w1252, "Parc.Est",
    "Parc.Adm",       "Prorat.V",   "Prorat.P",       "Parc.   ",       "Fin.V.Vi",
    "Fin.V.Pr",       "Fin.V.Pa",   "Fin.S.Vi",       "Fin.S.Pa",       "Cancel. ",
    "Resu.Pen",       "Canc.Pag.",  "Capturav  ",     "PréDat.V"_w1252, "Rotativo",
    "Crediario",      "RotParc.",   "Diferida",       "Comp&Saq",       "Canc.Saq",
    "V.Pontos",       "PreAutoJ",
};

// Builds a menu node from a name, a caption and optional children; the caption is turned into a
// std::string so the node does not point into the view, and no command is set here.
ItemMenu item(const char* nome, std::string_view legenda, std::vector<ItemMenu> itens = {}) {
    ItemMenu novo;
    novo.nome = nome;
    novo.legenda = std::string(legenda);
    novo.itens = std::move(itens);
    return novo;
}

// A command value outside the enumeration: a programming error, stopped in debug and test
// builds and traced in a release build, where the click does nothing.
void recusa_comando(ComandoRelat comando) {
    // The enumeration is printed as its unsigned value, since it has no text form here.
    std::fprintf(stderr, "relkorvo: comando desconhecido %u recusado\n",
                 static_cast<unsigned>(comando));
    // A string literal is a non-null pointer, so its negation is false and the assertion always
    // fires; the text shows up in the failure message, and with NDEBUG only the line on stderr
    // remains.
    assert(!"comando desconhecido");
}

// A name of no command: refused like an unknown command value.
void recusa_nome(std::string_view nome) {
    // The %.*s precision with the view's size prints exactly the name, as a string_view need not
    // end in a null character.
    std::fprintf(stderr, "relkorvo: comando desconhecido \"%.*s\" recusado\n",
                 static_cast<int>(nome.size()), nome.data());
    assert(!"comando desconhecido");
}

// An item whose click runs comando; its name is the command's.
ItemMenu item(ComandoRelat comando, std::string_view legenda) {
    // The command's name goes through a temporary std::string to get a terminated c_str(); the
    // temporary lives to the end of the full expression, which covers the call to item.
    ItemMenu novo = item(std::string(NomeComando(comando)).c_str(), legenda);
    novo.comando = comando;
    return novo;
}

// Reads the /proc/self/exe link (Linux), for the path of the running program; readlink does not
// terminate the buffer, so its returned length builds the string, and an error or zero length
// gives an empty string.
std::string executavel() {
    char caminho[4096];
    const ssize_t n = readlink("/proc/self/exe", caminho, sizeof caminho - 1);
    return n > 0 ? std::string(caminho, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// Form class names with their window captions; three of the ten have an empty caption.
const std::array<FormularioRelkorvo, 10> kFormulariosRelkorvo = {{
    {"Tf_relat", ""},
    {"TF_kor_pend", "Manuten\xE7\xE3o de pend\xEAncias"},
    {"TfrmPesquisa", "Pesquisa"},
    {"Tfrm_interv_horario", "Intervalo por Hora"},
    {"TfrmConf_Tcpip", "Configura\xE7\xE3o de Comunica\xE7\xE3o "},
    {"TFrmResumo_Parcelas", ""},
    {"TfrmResumoProdMarvelta", "Resumo de Produtos (Marvelta)"},
    {"TfrmOrdenaCampo", ""},
    {"TFormAjudaPCI", "PCI - DSS Ajuda"},
    {"TfrmFormaImpressao", "Layout da P\xE1gina "},
}};

// Unlike kTituloJanela, this title ends with a space.
const std::string kTituloAplicacao = std::string("Relatórios de Transações do Korvo "_w1252);

VersaoPrograma VersaoDaCompilacao() {
    unsigned partes[4] = {0, 0, 0, 0};
    std::sscanf(KORVO_RELKORVO_VERSAO, "%u.%u.%u.%u", &partes[0], &partes[1], &partes[2],
                &partes[3]);
    return {static_cast<uint16_t>(partes[0]), static_cast<uint16_t>(partes[1]),
            static_cast<uint16_t>(partes[2]), static_cast<uint16_t>(partes[3])};
}

// A missing clock is replaced by relogio_sistema_, so relogio is never null afterwards
// (monta_prefixo_parametros calls it). The menu is built before anything looks items up, and the
// shared report state gets this window as host.
Tf_relat::Tf_relat(AmbienteRelat ambiente) : ambiente_(std::move(ambiente)) {
    if (ambiente_.relogio == nullptr) ambiente_.relogio = &relogio_sistema_;
    monta_menu();
    list_classifica.itens = {"PDV", "Produto", "Autorizador"};
    ListBox2.itens = {"Empresa", "Autorizador", "Produto", "Pdv",
                      std::string("Cód. transação"_w1252)};
    Relatorio().host = this;
}

Tf_relat::~Tf_relat() {
    // A decision's send still running ends before what it uses goes.
    if (envio_.valid()) envio_.wait();
    // The host is cleared only while it still points here, so another window that has taken over
    // stays registered.
    if (Relatorio().host == this) Relatorio().host = nullptr;
}

// Leaf items take their names from NomeComando, so Item() and ItemMenuClick(name) find them; the
// four group nodes with plain names carry no command.
void Tf_relat::monta_menu() {
    std::vector<ItemMenu> transacoes;
    for (const auto& [comando, legenda] : kItensTransacoes)
        transacoes.push_back(item(comando, legenda));
    // back() is the last table entry, TransOfflineschip1, so moving rows in kItensTransacoes
    // changes which item is hidden.
    transacoes.back().visivel = false;  // the offline item is kept hidden

    MainMenu1 = {
        item("transacoes", "Transações"_w1252, std::move(transacoes)),
        item(ComandoRelat::ManutenodePendncias1, "      &Manutenção de Pendências"_w1252),
        item(ComandoRelat::ResumodeVendas1, "     &Resumo de Movimento"),
        item(ComandoRelat::ResumodeTransaesParceladas1, "Resumo de Transações Parceladas"_w1252),
        item(ComandoRelat::ResumodeProdutosMarvelta1, "Resumo de Produtos"),
        item(ComandoRelat::Pesquisar1, "&Pesquisar"),
        item("Imprimir1", "      &Imprimir",
             {item(ComandoRelat::Impressora1, "Para Impressora"),
              item(ComandoRelat::MatricialItem, "Para Impressora Matricial"),
              item(ComandoRelat::Arquivo1, "Para Arquivo")}),
        item(ComandoRelat::Configurar1, "      Configurar campos"),
        item("exibe_reg_invalidos", "   Registros inválidos"_w1252,
             {item(ComandoRelat::Exibir1, "Exibir"), item(ComandoRelat::Desprezar1, "Desprezar")}),
        item(ComandoRelat::ConfiguraTCPIP1, "&Configura TCP/IP"),
        item("Opo1", "Opção de Log"_w1252,
             {item(ComandoRelat::Lognico1, "Log Único"_w1252), item(ComandoRelat::LogPorEmpresa1, "Log Por Empresa")}),
        item(ComandoRelat::ExibeCargadeTabela, "&Exibe Carga de Tabelas"),
        item(ComandoRelat::PCIDSSAjuda1, "PCI-DSS - Ajuda"),
        item(ComandoRelat::Encerra1, "     &Finalizar"),
    };
}

// Empty before FormCreate creates evt_log, or whenever ObtemUsuarioRede leaves the string unset.
std::string Tf_relat::UsuarioRede() const {
    std::string usuario;
    if (evt_log != nullptr) evt_log->ObtemUsuarioRede(usuario);
    return usuario;
}

// Searches the whole menu tree; an absent name aborts even in release builds, unlike an unknown
// click, which is only refused.
ItemMenu& Tf_relat::Item(const std::string& nome) {
    ItemMenu* achado = ProcuraItemMenu(MainMenu1, nome);
    if (achado == nullptr) std::abort();  // a name of this file; a typo is a programming error
    return *achado;
}

// Without an attached view nothing is refreshed.
void Tf_relat::Atualiza() {
    if (visao_ != nullptr) visao_->Atualiza();
}

// ---- Creation ---------------------------------------------------------------------------

bool Tf_relat::FormCreate() {
    // The log object is created first because UsuarioRede, used in the refusal message below,
    // reads the network user through it.
    evt_log = std::make_unique<TEvtLog>("VevezUzu", executavel());

    // The three flags are cleared before VerificaAcesso sets them, and the help item stays hidden
    // unless no access group exists.
    Item("PCIDSSAjuda1").visivel = false;
    grupo_acesso_existe = false;
    acesso_concedido = false;
    grupo_selecionado = false;

    VerificaAcesso();
    // Three outcomes: no access group runs with the help item shown and a PCI suffix in the title;
    // a group with access runs normally; a group without access informs the user and returns
    // false, ending creation.
    if (!grupo_acesso_existe) {
        Item("PCIDSSAjuda1").visivel = true;
    } else if (!acesso_concedido) {
        ambiente_.dialogs->Informa(std::string(kTituloCaixaRelat),
                                   std::string("Usuário "_w1252) + UsuarioRede() +
                                       std::string(" não autorizado a utilizar esse programa"_w1252));
        return false;
    }

    // The parcel grid is cut to one row, keeping its columns, and its titles are marked for
    // rebuilding.
    grade_parcelas.Redimensiona(1, grade_parcelas.Colunas());
    titulos_grade_montados = false;

    // The product root, the config folder and the log folders; the TipoLog of ConfLog.ini, the
    // product database and the brand names (the rules' share of the creation).
    InicioRelatorio inicio;
    Relatorio().escolhas = EscolhasDoRelatorio();
    IniciaRelatorio(&inicio, PassosInicioRelatorio{}, this);
    pastas_.DefineRaiz(inicio.pasta_base, inicio.pasta_config);
    nome_ultimo_log.clear();

    // Needs pasta_config, which DefineRaiz set just above; called earlier it would look in an
    // empty folder.
    ConsultaConfLogIni();

    banco_prods = inicio.suporte_grupos;
    somente_grupo = false;
    Relatorio().codigo_loja.clear();
    Relatorio().escolhas = EscolhasDoRelatorio();

    // A failed read is shown but creation goes on with an empty store code, so the parameter
    // prefix then reads "Loja []".
    if (!LeCodigoLoja()) {
        ambiente_.dialogs->MostraErro(titulo,
                                      std::string("Problemas ao acessar arquivo de configuração"_w1252));
        Relatorio().codigo_loja.clear();
    }

    for (int32_t i = 0; i < QTD_TITULOS_RESUMO; ++i) TitulosResumo[i] = kTitulosResumo[i];

    CarregaNomesRedes();
    return true;
}

// The path is joined by plain concatenation, so pasta_config must end with a separator; with no
// file, tipo_log keeps its earlier value, and a read value is also copied into the shared
// Extensao() state.
void Tf_relat::ConsultaConfLogIni() {
    const std::string na_config = pastas_.pasta_config + "ConfLog.ini";
    if (!ArquivoPresente("ConfLog.ini", pastas_.pasta_config)) return;
    pastas_.tipo_log = PerfilIni(na_config).LeTexto("log", "TipoLog");
    Extensao().tipo_log = pastas_.tipo_log;
}

// ---- Activation -------------------------------------------------------------------------

void Tf_relat::FormActivate() {
    // Records the activation in reativacao_, whose TomaAdiada is checked by fim_comando when a
    // command ends.
    reativacao_.MarcaAtivada();
    // The log folders are derived from tipo_log before PorEmpresa picks the primary folder below.
    pastas_.DefinePastasLog();
    pnl_tot_geral_visivel = true;

    prepara_tela();

    std::string sufixo;
    // Only without an access group; e.g. the title ends with "  -  [user] | Ambiente não
    // compatível PCI-DSS".
    if (!grupo_acesso_existe) {
        sufixo = "  -  [" + UsuarioRede() + "]" + std::string(" | Ambiente não compatível PCI-DSS"_w1252);
    }
    // The two modes set the primary log folder, title and date-combo hint, and mark exactly one of
    // the two log options.
    if (pastas_.PorEmpresa()) {
        pastas_.pasta_log_primaria = pastas_.pasta_log_empresas;
        titulo = std::string(kTituloJanela) + " - Log Por Empresa - " + std::string("Versão "_w1252) +
                 ObtemVersao() + sufixo;
        cb_data_log_dica =
            std::string("Apresenta as datas dos arquivos de log presentes no diretório "
            "\\korvo\\log\\Empresas"_w1252);
        Item("LogPorEmpresa1").marcado = true;
        Item("Lognico1").marcado = false;
    } else {
        pastas_.pasta_log_primaria = pastas_.pasta_log_unico;
        titulo = std::string(kTituloJanela) + std::string(" - Log Único - Versão "_w1252) +
                 ObtemVersao() + sufixo;
        cb_data_log_dica =
            std::string("Apresenta as datas dos arquivos de log presentes no diretório \\korvo\\log"_w1252);
        Item("Lognico1").marcado = true;
        Item("LogPorEmpresa1").marcado = false;
    }

    monta_prefixo_parametros();

    // The first Transações item (Todas1) becomes the default report with TipoRelatorio 1; the
    // other items' marks are left as they were.
    ItemMenu& primeiro = Item("transacoes").itens.front();
    nome_relatorio = primeiro.legenda;
    primeiro.marcado = true;
    TipoRelatorio = 1;

    // The invalid-records menu is reset with Desprezar marked and Exibir unmarked.
    ItemMenu& invalidos = Item("exibe_reg_invalidos");
    invalidos.habilitado = true;
    invalidos.legenda = "Registros invalidos";
    Item("Exibir1").marcado = false;
    Item("Desprezar1").marcado = true;

    cb_ident_pdv.Limpa();
    cb_produto.Limpa();
    msk_cartao.clear();
    cb_autorizador.Limpa();
    cb_ident_pdv.itens.push_back("TODOS");
    cb_ident_pdv.texto = "TODOS";
    cb_autorizador.itens.push_back("TODOS");
    cb_autorizador.texto = "TODOS";
    Carrega_produtos();
    cb_produto.texto = "TODOS";

    // Groups are listed only when the product database supports them, and the group option is
    // shown only when at least one was listed.
    qtd_grupos_listados = 0;
    PreencheComboEmpresas(pastas_.pasta_log_empresas);
    if (!cb_cod_empresa.itens.empty()) cb_cod_empresa.texto = cb_cod_empresa.itens.front();
    if (banco_prods) {
        qtd_grupos_listados = PreencheComboGrupos();
        if (!cb_cod_grupo.itens.empty()) cb_cod_grupo.texto = cb_cod_grupo.itens.front();
    }
    MostraOpcaoGrupo(qtd_grupos_listados > 0);

    cb_data_log.Limpa();
    Carrega_Datas_Log(false);
    // Disabled both before and after cb_data_logChange, so the item ends disabled after activation
    // whatever that handler sets.
    Item("ResumodeProdutosMarvelta1").habilitado = false;
    cb_cod_empresa_habilitado = true;
    cb_data_logChange();
    Item("ResumodeProdutosMarvelta1").habilitado = false;

    LeParamRel();
    le_cartoes();

    pnl_enviando_visivel = false;
    // Totals are cleared before the company change handler runs, then the view is refreshed once.
    zera_resumos();
    cb_cod_empresaChange();
    Atualiza();
}

// Built from the store code read in FormCreate and today's date from the environment clock.
void Tf_relat::monta_prefixo_parametros() {
    prefixo_parametros = "Loja [" + Relatorio().codigo_loja + "] - Data da impressao " +
                         DataDDMMAAAA(ambiente_.relogio->Agora());
}

void Tf_relat::le_cartoes() {
    // The BIN table emptied, then the two [ConsultaCartao] switches, the Hipercard mask, the
    // network sections of RELKORVO.INI and the card-name combo.
    LimpaTabBin(TabBin());
    cartoes_.mostra_cartao_38 = LeConsultaCartao38();
    cartoes_.mascara_cartao_70 = VerifMascaraNumCartaoSysdata();
    VerifMascaraNumCartaoHipercard();
    LeCodRedeIni();
    MontaComboNomeCartao();
}

// The report name comes from the first marked Transações item; if none is marked, the previous
// name stays, and it joins the prefix in the parameters box.
void Tf_relat::prepara_tela() {
    if (visao_ != nullptr) visao_->CursorEspera(true);
    modo_impressora = false;
    gb_parametros_visivel = true;
    for (const ItemMenu& i : Item("transacoes").itens) {
        if (i.marcado) {
            nome_relatorio = i.legenda;
            break;
        }
    }
    gb_parametros = prefixo_parametros + " - " + nome_relatorio;
    monta_titulos_grade();
    ListBox_RESUMO.Limpa();
    if (visao_ != nullptr) visao_->CursorEspera(false);
}

// Clears the mark of every Transações item and of the table-load display item.
void Tf_relat::desabilita_opcoes() {
    for (ItemMenu& i : Item("transacoes").itens) i.marcado = false;
    Item("ExibeCargadeTabela").marcado = false;
}

// ---- Version ----------------------------------------------------------------------------

VersaoPrograma Tf_relat::LeVersaoExecutavel() const { return ambiente_.versao; }

std::string Tf_relat::ObtemVersao() const {
    const VersaoPrograma v = LeVersaoExecutavel();
    return std::to_string(v.maior) + "." + std::to_string(v.menor) + "." +
           std::to_string(v.revisao) + "." + std::to_string(v.compilacao);
}

// ---- Log options ------------------------------------------------------------------------

void Tf_relat::mostra_mensagem_arquivos_ausentes() {
    ambiente_.dialogs->Avisa(std::string(kTituloCaixaRelat),
                             std::string("Não existem arquivos a serem listados"_w1252));
}

// Single-log mode sets tipo_log "1" and runs the full FormActivate only if the single-log folder
// holds matching files; otherwise the view is refreshed and the user warned.
void Tf_relat::Lognico1Click() {
    titulo = std::string(kTituloJanela) + std::string(" - Log Único - Versão "_w1252) + ObtemVersao();
    Item("Lognico1").marcado = true;
    Item("LogPorEmpresa1").marcado = false;
    cb_data_log.Limpa();
    cb_cod_empresa.Limpa();
    cb_ident_pdv.Limpa();
    prepara_tela();
    pastas_.tipo_log = "1";
    if (!ListaArquivosArvoreLog(pastas_.pasta_log_unico, MASCARA_ARQUIVOS_LOG).empty()) {
        FormActivate();
    } else {
        Atualiza();
        mostra_mensagem_arquivos_ausentes();
    }
}

// Per-company mode sets tipo_log "3" and rebuilds the log folders before checking that the
// companies folder is in the log tree.
void Tf_relat::LogPorEmpresa1Click() {
    titulo = std::string(kTituloJanela) + std::string(" - Log Por Empresa - Versão "_w1252) +
             ObtemVersao();
    Item("LogPorEmpresa1").marcado = true;
    Item("Lognico1").marcado = false;
    cb_data_log.Limpa();
    prepara_tela();
    pastas_.tipo_log = "3";
    pastas_.DefinePastasLog();
    if (PastaNaArvoreLog(pastas_.pasta_log_empresas)) {
        FormActivate();
    } else {
        Atualiza();
        mostra_mensagem_arquivos_ausentes();
    }
}

// Without a view the click does nothing.
void Tf_relat::Encerra1Click() {
    if (visao_ != nullptr) visao_->Fecha();
}

// The view is refreshed after every command, even a refused one.
bool Tf_relat::ItemMenuClick(ComandoRelat comando) {
    const bool executado = ExecutaHandler(comando);
    Atualiza();
    return executado;
}

bool Tf_relat::ItemMenuClick(std::string_view nome) {
    // An unknown name is refused and returns false without refreshing the view.
    const std::optional<ComandoRelat> comando = ComandoDoNome(nome);
    if (!comando) {
        recusa_nome(nome);
        return false;
    }
    return ItemMenuClick(*comando);
}

bool Tf_relat::ExecutaHandler(ComandoRelat comando) {
    // Every command has its case, so a new command without a handler does not compile
    // (-Wswitch); a value outside the enumeration falls through and is refused.
    switch (comando) {
        case ComandoRelat::Todas1: Todas1Click(); return true;
        case ComandoRelat::TodasdeCompraTotal1: TodasdeCompraTotal1Click(); return true;
        case ComandoRelat::ComprasDbito1: ComprasDbito1Click(); return true;
        case ComandoRelat::ComprasCrdito1: ComprasCrdito1Click(); return true;
        case ComandoRelat::Cancelamentos1: Cancelamentos1Click(); return true;
        case ComandoRelat::ComprasnoValidadas1: ComprasnoValidadas1Click(); return true;
        case ComandoRelat::Negadas1: Negadas1Click(); return true;
        case ComandoRelat::Garantias: GarantiasClick(); return true;
        case ComandoRelat::ConsultaCheque1: ConsultaCheque1Click(); return true;
        case ComandoRelat::ConsultaAVS1: ConsultaAVS1Click(); return true;
        case ComandoRelat::Pagamentos1: Pagamentos1Click(); return true;
        case ComandoRelat::PrAutorizao1: PrAutorizao1Click(); return true;
        case ComandoRelat::EstornoPrAutorizao1: EstornoPrAutorizao1Click(); return true;
        case ComandoRelat::ComprasParceladasCrdito1: ComprasParceladasCrdito1Click(); return true;
        case ComandoRelat::ComprasParceladasDbito1: ComprasParceladasDbito1Click(); return true;
        case ComandoRelat::ComprascomSaque1: ComprascomSaque1Click(); return true;
        case ComandoRelat::CancelamentocomSaque1: CancelamentocomSaque1Click(); return true;
        case ComandoRelat::EfetuadaLocal1: EfetuadaLocal1Click(); return true;
        case ComandoRelat::CanceladaLocal1: CanceladaLocal1Click(); return true;
        case ComandoRelat::EfetuadaAdm1: EfetuadaAdm1Click(); return true;
        case ComandoRelat::CanceladaAdm1: CanceladaAdm1Click(); return true;
        case ComandoRelat::Inicializao2: Inicializao2Click(); return true;
        case ComandoRelat::PagamentoCarnes1: PagamentoCarnes1Click(); return true;
        case ComandoRelat::AtivaoGift2: AtivaoGift2Click(); return true;
        case ComandoRelat::CancelamentoAtivaoGift1: CancelamentoAtivaoGift1Click(); return true;
        case ComandoRelat::Cargadetabelas1: Cargadetabelas1Click(); return true;
        case ComandoRelat::RecargacomDbito1: RecargacomDbito1Click(); return true;
        case ComandoRelat::RecargacomDinheiro1: RecargacomDinheiro1Click(); return true;
        case ComandoRelat::CompraRotativoMag1: CompraRotativoMag1Click(); return true;
        case ComandoRelat::CompraCredirioMag1: CompraCredirioMag1Click(); return true;
        case ComandoRelat::Digitado1: Digitado1Click(); return true;
        case ComandoRelat::Magntico1: Magntico1Click(); return true;
        case ComandoRelat::Chip1: Chip1Click(); return true;
        case ComandoRelat::Contactless1: Contactless1Click(); return true;
        case ComandoRelat::ContactlesscomdadosEMV1: ContactlesscomdadosEMV1Click(); return true;
        case ComandoRelat::Contactlesssimulatarja1: Contactlesssimulatarja1Click(); return true;
        case ComandoRelat::TransOfflineschip1: TransOfflineschip1Click(); return true;
        case ComandoRelat::ManutenodePendncias1: ManutenodePendncias1Click(); return true;
        case ComandoRelat::ResumodeVendas1: Resumodevendas1Click(); return true;
        case ComandoRelat::ResumodeTransaesParceladas1: ResumodeTransaesParceladas1Click(); return true;
        case ComandoRelat::ResumodeProdutosMarvelta1: ResumodeProdutosMarvelta1Click(); return true;
        case ComandoRelat::Pesquisar1: Pesquisar1Click(); return true;
        case ComandoRelat::Impressora1: Impressora1Click(); return true;
        case ComandoRelat::MatricialItem: MatricialItemClick(); return true;
        case ComandoRelat::Arquivo1: Arquivo1Click(); return true;
        case ComandoRelat::Configurar1: Configurar1Click(); return true;
        case ComandoRelat::Exibir1: Exibir1Click(); return true;
        case ComandoRelat::Desprezar1: Desprezar1Click(); return true;
        case ComandoRelat::ConfiguraTCPIP1: ConfiguraTCPIP1Click(); return true;
        case ComandoRelat::Lognico1: Lognico1Click(); return true;
        case ComandoRelat::LogPorEmpresa1: LogPorEmpresa1Click(); return true;
        case ComandoRelat::ExibeCargadeTabela: ExibeCargadeTabelaClick(); return true;
        case ComandoRelat::PCIDSSAjuda1: PCIDSSAjuda1Click(); return true;
        case ComandoRelat::Encerra1: Encerra1Click(); return true;
        case ComandoRelat::Ordenarcoluna1: Ordenarcoluna1Click(); return true;
        case ComandoRelat::BitBtn_Listar: BitBtn_ListarClick(); return true;
        case ComandoRelat::ListBox2: ListBox2Click(); return true;
    }
    // Reached only by a value outside the enumeration, since every listed case returns.
    recusa_comando(comando);
    return false;
}

// ---- Close ------------------------------------------------------------------------------

void Tf_relat::FormClose() {
    // Temporary text files go first, then the classification folder, then the shared report state
    // is closed.
    elimina_arqs_txt();
    classificacao_arquivos_.RemovePasta();
    FechaRelatorio(PassosInicioRelatorio{});
}

// Deletes only log_*.txt files in the temporary folder; a slash is added when missing, so
// "/tmp/rel" gives "/tmp/rel/log_1.txt".
void Tf_relat::elimina_arqs_txt() {
    if (pasta_temporaria.empty()) return;
    std::string pasta = pasta_temporaria;
    if (pasta.back() != '/') pasta += '/';
    for (const std::string& nome : ListaArquivosMascara(pasta, "log_*.txt"))
        std::remove((pasta + nome).c_str());  // a failure is ignored
}

// ---- Commands ---------------------------------------------------------------------------

bool Tf_relat::ExecutaComando(const std::function<void()>& comando) {
    // One command at a time: a second call while one runs returns false without running. On an
    // exception fim_comando still runs before the rethrow, so the flag never stays set.
    if (comando_em_andamento_) return false;
    comando_em_andamento_ = true;
    try {
        comando();
    } catch (...) {
        fim_comando();
        throw;
    }
    fim_comando();
    return true;
}

// A close asked for during the command wins: the view is closed and a deferred reactivation is not
// handled.
void Tf_relat::fim_comando() {
    comando_em_andamento_ = false;
    if (fechamento_pendente_) {
        fechamento_pendente_ = false;
        if (visao_ != nullptr) visao_->Fecha();
        return;
    }
    // The window became active again while the command ran (one of its dialogs closed).
    if (reativacao_.TomaAdiada()) JanelaAtivada();
}

// A close during a command is refused and remembered; fim_comando closes the view when the command
// ends.
bool Tf_relat::PodeFechar() {
    if (!comando_em_andamento_) return true;
    fechamento_pendente_ = true;
    return false;
}

// ---- Report rules' window ---------------------------------------------------------------

EscolhasRelatorio Tf_relat::EscolhasDoRelatorio() const {
    // Copies the window's folders, combos, group and log-file choices into one value for the
    // report rules; the table-load flag is true when either of its two menu items is marked.
    EscolhasRelatorio escolhas;
    escolhas.pasta_base = pastas_.pasta_raiz;
    escolhas.pasta_config = pastas_.pasta_config;
    escolhas.data_listagem = cb_data_log.texto;
    escolhas.empresa = cb_cod_empresa.texto;
    escolhas.modo_grupo = modo_grupo;
    escolhas.grupo_do_combo = grupo_selecionado;
    escolhas.id_grupo = codigo_grupo;
    escolhas.caminho_arquivo_log = caminho_arquivo_log;
    escolhas.tipo_arquivo_log = tipo_arquivo_log;
    escolhas.menu_carga_de_tabelas = ProcuraItemMenu(MainMenu1, "Cargadetabelas1")->marcado ||
                                     ProcuraItemMenu(MainMenu1, "ExibeCargadeTabela")->marcado;
    return escolhas;
}

void Tf_relat::Calcula_Posicao_Registro() {
    // The record position comes from the NSU column's field and the record size held in the shared
    // report state.
    Relatorio().posicao_registro =
        PosicaoRegistroNsu(Relatorio().campos[COL_NSUKORVO], Relatorio().tamanho_registro);
}

// Delegates to the shared search for a cancelled purchase in the log file.
bool Tf_relat::Procura_Compra_Cancelada() { return ProcuraCompraCanceladaArquivo(); }

void Tf_relat::MostraErro(const std::string& titulo_caixa, const std::string& texto) {
    // Shown through the environment's dialogs, so tests can supply their own.
    ambiente_.dialogs->MostraErro(titulo_caixa, texto);
}
