/*
 * Tests for the Tf_relat window, run through the RaizRelkorvo fixture. Each test writes the store
 * file, journals or config files under the fixture's root `raiz`, gets a window from Cria and
 * calls FormCreate. Most tests then call FormActivate before checking the folders, title, menu
 * items, combos and dialog boxes those steps leave. FormCreate must succeed before activation
 * means anything, so the tests assert its result first. Dialog boxes pile up in `dialogs.caixas`,
 * which lets a test count warnings across several clicks. The last tests cover the close cleanup,
 * the guard that keeps commands from overlapping, and the form registry.
 */
#include "relkorvo/tf_relat.h"

#include <gtest/gtest.h>

#include <fstream>

#include "relkorvo/configuracao_relat.h"
#include "relkorvo_fixture.h"
#include "report/registro.h"
#include "runtime/cp1252.h"

namespace {

using zvtest::RaizRelkorvo;

// The expected titles are `_w1252` literals, so they compare against the CP1252 bytes the window
// holds. The single-log and per-company titles differ only in the mode words.
constexpr std::string_view kTituloUnico =
    "Relatórios de Transações do Korvo - Log Único - Versão 2.0.13.100"_w1252;
constexpr std::string_view kTituloEmpresa =
    "Relatórios de Transações do Korvo - Log Por Empresa - Versão 2.0.13.100"_w1252;
constexpr std::string_view kSemArquivos = "Não existem arquivos a serem listados"_w1252;
constexpr std::string_view kTituloCaixa = "Relatório de Transações do Korvo"_w1252;

using Relat = RaizRelkorvo;

// The paths built in this test have two shapes. Config paths end in a slash and name fixed files
// under config/, while the three log folders have no trailing slash. The report's host pointer
// leads back to the window itself.
TEST_F(Relat, FindsTheRootAsTheParentOfTheWorkingDirectory) {
    EscreveLoja("00123");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    EXPECT_EQ(j.Pastas().pasta_raiz, raiz);
    EXPECT_EQ(j.Pastas().pasta_config, raiz + "config/");
    EXPECT_EQ(j.Pastas().caminho_colunas, raiz + "config/VEVEZUZU.ini");
    EXPECT_EQ(j.Pastas().caminho_loja, raiz + "config/comunic.cnf");
    EXPECT_EQ(j.Pastas().pasta_log_unico, raiz + "log");
    EXPECT_EQ(j.Pastas().pasta_log_empresas, raiz + "log/Empresas");
    EXPECT_EQ(j.Pastas().pasta_log_grupos, raiz + "log/Grupos");
    EXPECT_EQ(Relatorio().host, &j);
    EXPECT_EQ(j.evt_log->Titulo(), "VevezUzu");
}

TEST_F(Relat, ChoicesOfTheReportAreTheWindowsValues) {
    EscreveLoja("00123");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    EXPECT_EQ(Relatorio().escolhas.pasta_base, raiz);
    EXPECT_EQ(Relatorio().escolhas.pasta_config, raiz + "config/");
    // These fields stand for what the user sets on screen. EscolhasDoRelatorio copies them field
    // by field into the choices the report reads.
    j.cb_data_log.texto = "15/03/2026";
    j.cb_cod_empresa.texto = "00000007";
    j.modo_grupo = true;
    j.grupo_selecionado = true;
    j.codigo_grupo = "G1";
    j.caminho_arquivo_log = raiz + "log/log_0315.pol";
    j.tipo_arquivo_log = "pol";
    const EscolhasRelatorio escolhas = j.EscolhasDoRelatorio();
    EXPECT_EQ(escolhas.data_listagem, "15/03/2026");
    EXPECT_EQ(escolhas.empresa, "00000007");
    EXPECT_TRUE(escolhas.modo_grupo);
    EXPECT_TRUE(escolhas.grupo_do_combo);
    EXPECT_EQ(escolhas.id_grupo, "G1");
    EXPECT_EQ(escolhas.caminho_arquivo_log, raiz + "log/log_0315.pol");
    EXPECT_EQ(escolhas.tipo_arquivo_log, "pol");
    // Either menu item of the table load ticks the rules' one choice.
    struct Caso {
        bool carga;
        bool exibe;
    };
    // The three cases are neither item, the load item only, and the display item only. The
    // expected value is the OR of the two ticks. The case with both items ticked is not exercised.
    for (const Caso c : {Caso{false, false}, Caso{true, false}, Caso{false, true}}) {
        j.Item("Cargadetabelas1").marcado = c.carga;
        j.Item("ExibeCargadeTabela").marcado = c.exibe;
        EXPECT_EQ(j.EscolhasDoRelatorio().menu_carga_de_tabelas, c.carga || c.exibe);
    }
}

TEST_F(Relat, LogKindFromConfLogIni) {
    struct Caso {
        const char* nome;
        const char* arquivo;   // where ConfLog.ini lies: "config", "bin" or nullptr
        const char* conteudo;
        std::string_view titulo;
    };
    // TipoLog 1, an empty TipoLog and a missing TipoLog all give the single log; 2 and 3 give the
    // per-company log. The "[LOG]" / "tipolog" case shows that the section and key are matched
    // case-blind.
    const Caso casos[] = {
        {"TipoLog 1", "config", "[log]\r\nTipoLog=1\r\n", kTituloUnico},
        {"TipoLog empty", "config", "[log]\r\nTipoLog=\r\n", kTituloUnico},
        {"TipoLog absent", "config", "[log]\r\nOutra=3\r\n", kTituloUnico},
        {"TipoLog 3", "config", "[LOG]\r\ntipolog=3\r\n", kTituloEmpresa},
        {"TipoLog 2", "config", "[log]\r\nTipoLog=2\r\n", kTituloEmpresa},
        // Present in the working directory only: counts as present, read from config (empty).
        {"only in bin", "bin", "[log]\r\nTipoLog=3\r\n", kTituloUnico},
        {"no file", nullptr, "", kTituloUnico},
    };
    EscreveLoja("00123");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Both copies are deleted before each case because the files on disk outlive each window
        // Cria makes, so a file from an earlier case would leak into the next.
        std::remove((raiz + "config/ConfLog.ini").c_str());
        std::remove((raiz + "bin/ConfLog.ini").c_str());
        if (c.arquivo != nullptr) Escreve(std::string(c.arquivo) + "/ConfLog.ini", c.conteudo);
        Tf_relat& j = Cria();
        ASSERT_TRUE(j.FormCreate());
        j.FormActivate();
        EXPECT_EQ(j.titulo, c.titulo);
        // Exactly one of the two log-mode items is expected to be checked, and the title decides
        // which one.
        const bool unico = c.titulo == kTituloUnico;
        EXPECT_EQ(j.Item("Lognico1").marcado, unico);
        EXPECT_EQ(j.Item("LogPorEmpresa1").marcado, !unico);
        // The company combo's change event, the activation's last step, takes "TODAS".
        EXPECT_EQ(j.Pastas().pasta_log_primaria,
                  unico ? raiz + "log" : raiz + "log/Empresas/TODAS");
    }
}

// With the fixture's groups, the title is the plain single-log title and the PCI help item stays
// hidden. With no groups it gains the user and the note, and it still raises no dialog box. The
// block scopes the first window reference.
TEST_F(Relat, TitleAndHelpItemFollowTheAccessGroup) {
    EscreveLoja("00123");
    {
        Tf_relat& j = Cria();
        ASSERT_TRUE(j.FormCreate());
        j.FormActivate();
        EXPECT_EQ(j.titulo,
                  "Relatórios de Transações do Korvo - Log Único - Versão 2.0.13.100"_w1252);
        EXPECT_FALSE(j.Item("PCIDSSAjuda1").visivel);
    }
    // Emptying the list of existing groups is what turns on the bracketed user and the
    // non-compliance note in the title.
    grupos.existentes.clear();
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    j.FormActivate();
    EXPECT_EQ(j.titulo, std::string(kTituloUnico) + "  -  [" + zvtest::UsuarioDoProcesso() + "]" +
                            std::string(" | Ambiente não compatível PCI-DSS"_w1252));
    EXPECT_TRUE(j.Item("PCIDSSAjuda1").visivel);
    EXPECT_TRUE(dialogs.caixas.empty());
}

// If the process belongs only to "users", FormCreate returns false after showing a single
// information box that names the process user.
TEST_F(Relat, RefusedUserEndsTheCreation) {
    EscreveLoja("00123");
    grupos.do_processo = {"users"};
    Tf_relat& j = Cria();
    EXPECT_FALSE(j.FormCreate());
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
    EXPECT_EQ(dialogs.caixas[0].texto, std::string("Usuário "_w1252) + zvtest::UsuarioDoProcesso() +
                                           std::string(" não autorizado a utilizar esse programa"_w1252));
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Informacao);
}

// The test sets values away from the defaults first, so that each check after FormActivate proves
// the activation reset that value.
TEST_F(Relat, ActivationResetsKindFiltersAndInvalidRecords) {
    EscreveLoja("00123");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    j.TipoRelatorio = 9;
    j.Item("Desprezar1").marcado = false;
    j.Item("Exibir1").marcado = true;
    j.cb_ident_pdv.texto = "PDV00001";
    j.FormActivate();
    EXPECT_EQ(j.TipoRelatorio, 1);
    EXPECT_TRUE(j.Item("Desprezar1").marcado);
    EXPECT_FALSE(j.Item("Exibir1").marcado);
    EXPECT_EQ(j.Item("exibe_reg_invalidos").legenda, "Registros invalidos");
    EXPECT_EQ(j.cb_ident_pdv.texto, "TODOS");
    EXPECT_EQ(j.cb_autorizador.itens, std::vector<std::string>{"TODOS"});
    EXPECT_EQ(j.cb_autorizador.texto, "TODOS");
    EXPECT_EQ(j.cb_produto.texto, "TODOS");
    EXPECT_TRUE(j.Item("Todas1").marcado);
    EXPECT_EQ(j.nome_relatorio, "&Todas as Transações"_w1252);
    // prepara_tela runs before the activation sets the prefix and the report name, so the
    // parameter box shows them from the next refresh on.
    EXPECT_EQ(j.prefixo_parametros, "Loja [00123] - Data da impressao 12/12/2026");
    j.FormActivate();
    EXPECT_EQ(j.gb_parametros, "Loja [00123] - Data da impressao 12/12/2026 - &Todas as " +
                                   std::string("Transações"_w1252));
    EXPECT_TRUE(j.pnl_tot_geral_visivel);
    EXPECT_FALSE(j.Item("ResumodeProdutosMarvelta1").habilitado);
    // The summary titles keep their trailing padding, and the test checks entries 0, 17 and 26.
    EXPECT_EQ(j.TitulosResumo[0], "À vista "_w1252);
    EXPECT_EQ(j.TitulosResumo[17], "Capturav  ");
    EXPECT_EQ(j.TitulosResumo[26], "PreAutoJ");
}

// No EscreveLoja here, so the store file cannot be read. FormCreate still returns true after one
// error box with an empty title. The store code stays empty, which later shows as "Loja []" in the
// prefix.
TEST_F(Relat, UnreadableStoreFileShowsTheErrorAndGoesOn) {
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Problemas ao acessar arquivo de configuração"_w1252);
    EXPECT_EQ(dialogs.caixas[0].titulo, "");
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_EQ(Relatorio().codigo_loja, "");
    j.FormActivate();
    EXPECT_EQ(j.prefixo_parametros, "Loja [] - Data da impressao 12/12/2026");
}

// Journal names carry MMDD, and the combo shows DD/MM in ascending order. For example,
// log_1211.dat becomes "11/12/2026".
TEST_F(Relat, ActivationFillsTheCombosAndResetsTheSummaryState) {
    EscreveLoja("00123");
    Escreve("log/log_1211.dat", "x");
    Escreve("log/log_1212.dat", "x");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    EXPECT_FALSE(TabNomesRedes()[6].empty());  // the network names, read at creation
    // What a movement summary left behind.
    j.Canceladas().quantidade = 3;
    j.Canceladas().total = "500";
    j.CursorDeEmpresas().proxima = 7;
    j.CursorDeEmpresas().cheia = true;
    Relatorio().posicao_registro = 214;
    j.ListBox_totais.Adiciona("Todas 3");
    j.FormActivate();
    EXPECT_EQ(j.cb_data_log.itens, (std::vector<std::string>{"11/12/2026", "12/12/2026"}));
    EXPECT_EQ(j.cb_produto.itens.size(), QTD_PRODUTOS_COMBO);
    EXPECT_EQ(j.Canceladas().quantidade, 0);
    EXPECT_EQ(j.Canceladas().total, "0");
    EXPECT_EQ(j.CursorDeEmpresas().proxima, 0);
    EXPECT_FALSE(j.CursorDeEmpresas().cheia);
    EXPECT_EQ(Relatorio().posicao_registro, 0);
    // The grid titles were laid out, which clears the totals panel with the grid.
    EXPECT_TRUE(j.titulos_grade_montados);
    EXPECT_TRUE(j.ListBox_totais.itens.empty());
}

// The kind is set to 5 so the test can tell whether a click activated the window, since activation
// resets the kind to 1.
TEST_F(Relat, LogOptionsWithAndWithoutJournals) {
    EscreveLoja("00123");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    j.FormActivate();

    // No journals in log/: warning, new title and kind, no activation.
    j.TipoRelatorio = 5;
    // With no journals, the click still switches tipo_log and the title, but it shows an Aviso box
    // and leaves TipoRelatorio at 5.
    j.Lognico1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, kSemArquivos);
    EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Aviso);
    EXPECT_EQ(j.Pastas().tipo_log, "1");
    EXPECT_EQ(j.titulo, kTituloUnico);
    EXPECT_EQ(j.TipoRelatorio, 5);

    // No log/Empresas: the same warning for the per-company option.
    j.LogPorEmpresa1Click();
    ASSERT_EQ(dialogs.caixas.size(), 2u);
    EXPECT_EQ(j.Pastas().tipo_log, "3");
    EXPECT_EQ(j.titulo, kTituloEmpresa);
    EXPECT_TRUE(j.Item("LogPorEmpresa1").marcado);
    EXPECT_FALSE(j.Item("Lognico1").marcado);

    // With the folder, the option activates the window again.
    Escreve("log/Empresas/00000001/log_1212.dat", "");
    j.LogPorEmpresa1Click();
    EXPECT_EQ(dialogs.caixas.size(), 2u);
    EXPECT_EQ(j.TipoRelatorio, 1);
    EXPECT_EQ(j.Pastas().pasta_log_primaria, raiz + "log/Empresas/00000001");

    // A journal matched case-blind by the multi-mask activates the single mode.
    Escreve("log/LOG_1212.DAT", "");
    j.Lognico1Click();
    EXPECT_EQ(dialogs.caixas.size(), 2u);
    EXPECT_EQ(j.titulo, kTituloUnico);
    EXPECT_EQ(j.Pastas().pasta_log_primaria, raiz + "log");
}

// The first FormClose runs with `pasta_temporaria` unset and must delete nothing. Once the folder
// is set, only the log_ files go and outro.txt stays.
TEST_F(Relat, CloseDeletesTheTemporaryListingFiles) {
    EscreveLoja("00123");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    Escreve("tmp/log_0001.txt", "a");
    Escreve("tmp/log_0002.txt", "b");
    Escreve("tmp/outro.txt", "c");
    j.FormClose();  // no listing yet: nothing is touched
    EXPECT_EQ(access((raiz + "tmp/log_0001.txt").c_str(), F_OK), 0);
    j.pasta_temporaria = raiz + "tmp/";
    j.FormClose();
    EXPECT_NE(access((raiz + "tmp/log_0001.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((raiz + "tmp/log_0002.txt").c_str(), F_OK), 0);
    EXPECT_EQ(access((raiz + "tmp/outro.txt").c_str(), F_OK), 0);
}

class VisaoContadora : public VisaoRelat {
  public:
    int fechamentos = 0;
    void Fecha() override { ++fechamentos; }
};

// While a command runs, a nested ExecutaComando returns false, and PodeFechar refuses without
// closing the view. When the outer command ends, the deferred close reaches the view exactly once
// and closing becomes allowed again.
TEST_F(Relat, CommandsBlockOtherCommandsAndTheClose) {
    Tf_relat& j = Cria();
    VisaoContadora visao;
    j.DefineVisao(&visao);
    bool interno = true;
    bool fechar_agora = true;
    EXPECT_TRUE(j.ExecutaComando([&] {
        EXPECT_TRUE(j.ComandoEmAndamento());
        interno = j.ExecutaComando([] {});
        fechar_agora = j.PodeFechar();
        EXPECT_EQ(visao.fechamentos, 0);
    }));
    EXPECT_FALSE(interno);
    EXPECT_FALSE(fechar_agora);
    EXPECT_EQ(visao.fechamentos, 1);  // the close asked meanwhile, carried out at the end
    EXPECT_FALSE(j.ComandoEmAndamento());
    EXPECT_TRUE(j.PodeFechar());
    // The window is detached from the stack-allocated view before the test ends.
    j.DefineVisao(nullptr);
}

// The loop runs to `kFormulariosRelkorvo.size()`, so `classes` must list at least that many names,
// and they must be in registry order. The application title keeps its trailing space, and only the
// major version is checked.
TEST(RelkorvoForms, TenFormsInOrderAndTheApplicationTitle) {
    const char* classes[] = {"Tf_relat", "TF_kor_pend", "TfrmPesquisa", "Tfrm_interv_horario",
                             "TfrmConf_Tcpip", "TFrmResumo_Parcelas", "TfrmResumoProdMarvelta",
                             "TfrmOrdenaCampo", "TFormAjudaPCI", "TfrmFormaImpressao"};
    for (size_t i = 0; i < kFormulariosRelkorvo.size(); ++i)
        EXPECT_STREQ(kFormulariosRelkorvo[i].classe, classes[i]);
    EXPECT_EQ(kTituloAplicacao, "Relatórios de Transações do Korvo "_w1252);
    EXPECT_EQ(VersaoDaCompilacao().maior, 2);
}

}  // namespace
