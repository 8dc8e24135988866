// The journal files of a folder, the date list and the proposed date, the folders they come
// from and the change event of the date combo.
#include <gtest/gtest.h>

#include "datas_log_fixture.h"
#include "runtime/cp1252.h"
#include "support/child_process.h"
#include "support/journalwriter/journalwriter.h"

namespace {

using Datas = zvtest::RaizDatasLog;
using Lista = std::vector<std::string>;

constexpr std::string_view kTituloCaixa = "Relatório de Transações do Korvo"_w1252;

// The network comes from the extension: .dat, .125 and .007 are all kept because networks 7 and
// 125 are named in the fixture. The two 15/03 files give one date. The combo shows "DD/MM/YYYY" in
// ascending order and ListBox3 holds the matching "YYYYMMDD" keys. The year 2026 comes from the
// files' modification time, and the combo text and data_proposta both take the latest date.
TEST_F(Datas, FilesOfSeveralNetworksGiveEachDateOnce) {
    Journal("log/log_0315.dat");
    Journal("log/log_0315.125");
    Journal("log/log_0316.007");
    Tf_relat& j = Criada();
    j.Carrega_Datas_Log(false);
    EXPECT_EQ(j.cb_data_log.itens, (Lista{"15/03/2026", "16/03/2026"}));
    EXPECT_EQ(j.DatasLog().ListBox3.itens, (Lista{"20260315", "20260316"}));
    EXPECT_EQ(j.cb_data_log.texto, "16/03/2026");
    EXPECT_EQ(j.DatasLog().data_proposta, "16/03/2026");
    EXPECT_TRUE(dialogs.caixas.empty());
}

// Only the "MMDD" part of the name is checked against a calendar of the modification year. 0229
// survives only in the leap year 2024, while 0015, 0230, 0431, 1301, 2001 and 0140 are dropped. A
// five-digit part such as 03150 is dropped too, and the upper-case LOG_0101.DAT is accepted.
TEST_F(Datas, ImpossibleDatesAreDroppedAndTheirNeighboursKept) {
    struct Caso {
        int ano;
        Lista listados;
    } casos[] = {
        {2024, {"LOG_0101.DAT", "log_0229.dat", "log_0301.dat", "log_0501.dat", "log_1231.dat"}},
        {2025, {"LOG_0101.DAT", "log_0301.dat", "log_0501.dat", "log_1231.dat"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.ano);
        // Journal runs again on each pass, so every file's modification year follows the case
        // being checked.
        for (const char* nome : {"log_0015.dat", "LOG_0101.DAT", "log_0229.dat", "log_0230.dat",
                                 "log_0301.dat", "log_0431.dat", "log_0501.dat", "log_1231.dat",
                                 "log_1301.dat", "log_2001.dat", "log_03150.dat", "log_0140.dat"})
            Journal(std::string("log/") + nome, caso.ano);
        Tf_relat& j = Criada();
        // The folder is walked directly, with no date combo involved. anos_arquivos_log runs
        // parallel to FileListBox1 and holds one year per kept file.
        j.Trata_arquivos_da_log(j.Pastas().pasta_log_unico);
        EXPECT_EQ(j.DatasLog().FileListBox1.itens, caso.listados);
        EXPECT_EQ(j.DatasLog().anos_arquivos_log,
                  std::vector<int32_t>(caso.listados.size(), caso.ano));
    }
}

// The fixture names only networks 7 and 125, so .999 and .000 are skipped without a word. The
// non-numeric .1ab raises the single warning box, which names the file. Only the .dat file gives a
// date.
TEST_F(Datas, UnnamedNetworkIsIgnoredAndABadExtensionWarned) {
    Journal("log/log_0315.999");
    Journal("log/log_0315.1ab");
    Journal("log/log_0316.dat");
    Journal("log/log_0317.000");
    Tf_relat& j = Criada();
    j.Carrega_Datas_Log(false);
    EXPECT_EQ(j.cb_data_log.itens, (Lista{"16/03/2026"}));
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
    EXPECT_EQ(dialogs.caixas[0].texto, "Arquivo [log_0315.1ab] inválido."_w1252);
}

// The clock is set to 10/03/2026. Taking 20/12 in 2026 would put it about 285 days ahead, which is
// more than 90, so the previous year is used. A file from 2025 is already in the past and stays
// 2025, so both cases give 20/12/2025.
TEST_F(Datas, ADateMoreThan90DaysAheadTakesThePreviousYear) {
    for (int ano : {2025, 2026}) {
        SCOPED_TRACE(ano);
        Journal("log/log_1220.dat", ano);
        Hoje(2026, 3, 10);
        Tf_relat& j = Criada();
        j.Carrega_Datas_Log(false);
        EXPECT_EQ(j.cb_data_log.itens, (Lista{"20/12/2025"}));
    }
}

// The combo text lands on 12/12/2026, which the test name ties to today, rather than on the latest
// date. data_proposta still keeps the latest, 15/12/2026.
TEST_F(Datas, TodaysFileIsShownBeforeLaterDates) {
    Journal("log/log_1212.dat");
    Journal("log/log_1215.dat");
    Journal("log/log_1201.dat");
    Tf_relat& j = Criada();
    j.Carrega_Datas_Log(false);
    EXPECT_EQ(j.DatasLog().data_proposta, "15/12/2026");
    EXPECT_EQ(j.cb_data_log.texto, "12/12/2026");
}

// With no journal file the list stays empty and the combo text depends only on the argument: true
// gives 01/01/2000 and false gives 01/01/0001. An existing empty log folder behaves the same as no
// folder.
TEST_F(Datas, NoFileGivesTheEmptyDateOfEachMode) {
    struct Caso {
        bool pasta;
        bool unico;
        const char* texto;
    } casos[] = {
        {false, true, "01/01/2000"},
        {false, false, "01/01/0001"},
        {true, true, "01/01/2000"},
        {true, false, "01/01/0001"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.pasta) + std::to_string(caso.unico));
        if (caso.pasta) Pasta("log");
        Tf_relat& j = Criada();
        j.Carrega_Datas_Log(caso.unico);
        EXPECT_TRUE(j.cb_data_log.itens.empty());
        EXPECT_EQ(j.cb_data_log.texto, caso.texto);
    }
}

// Company E1 holds log_0301.dat, group G1 log_0302.dat, the single folder log_0303.dat.
TEST_F(Datas, FoldersFollowTheGroupAndTheLogMode) {
    // Each case fixes tipo_log and the group flags, then expects the primary and secondary folders
    // relative to the root, the merged dates and the file list left by the change event.
    struct Caso {
        const char* nome;
        const char* tipo_log;
        bool modo_grupo;
        bool somente_grupo;
        const char* primaria;
        const char* secundaria;
        Lista datas;
        const char* listado_pela_mudanca;  // first folder walked by cb_data_logChange
    } casos[] = {
        {"group through the company",
         "3",
         true,
         false,
         "log/Grupos/G1",
         "log/Empresas/E1",
         {"01/03/2026", "02/03/2026"},
         "log_0301.dat"},
        {"group from the group combo",
         "3",
         true,
         true,
         "log/Grupos/G1",
         "",
         {"02/03/2026"},
         "log_0302.dat"},
        {"company without group",
         "3",
         false,
         false,
         "log/Empresas/E1",
         "",
         {"01/03/2026"},
         "log_0301.dat"},
        {"single log", "1", false, false, "log", "", {"03/03/2026"}, "log_0303.dat"},
    };
    // One file per place, each with its own day, so every date in the results shows which folder
    // it came from.
    Journal("log/Empresas/E1/log_0301.dat");
    Journal("log/Grupos/G1/log_0302.dat");
    Journal("log/log_0303.dat");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // tipo_log "3" uses the company and group folders, while "1" uses the single log folder.
        Tf_relat& j = Criada(caso.tipo_log);
        j.modo_grupo = caso.modo_grupo;
        j.somente_grupo = caso.somente_grupo;
        j.codigo_grupo = "G1";
        j.cb_cod_empresa.itens = {"E1", "TODAS"};
        j.cb_cod_empresa.texto = "E1";
        // In group mode without somente_grupo, both the group and the company folder are read and
        // their dates merged (01/03 and 02/03). With somente_grupo only the group folder is read.
        j.Carrega_Datas_Log(false);
        EXPECT_EQ(j.Pastas().pasta_log_primaria, raiz + caso.primaria);
        EXPECT_EQ(j.Pastas().pasta_log_secundaria, *caso.secundaria ? raiz + caso.secundaria : "");
        EXPECT_EQ(j.cb_data_log.itens, caso.datas);

        // One file listed before, one after: the date list stays and the walk shows the folder.
        j.DatasLog().FileListBox1.itens = {"anterior"};
        // The file list afterwards holds only what the change walked. In the first case that is
        // company E1's log_0301.dat, even though the primary folder is the group's.
        j.cb_data_logChange();
        EXPECT_EQ(j.DatasLog().FileListBox1.itens, Lista{caso.listado_pela_mudanca});
        EXPECT_EQ(j.cb_data_log.itens, caso.datas);
        EXPECT_TRUE(dialogs.caixas.empty());
    }
}

// log/Empresas exists but E9 has no folder, so the change warns once and leaves the date list and
// text as they were.
TEST_F(Datas, MissingCompanyFolderWarnsAndKeepsTheDates) {
    Pasta("log/Empresas");
    Tf_relat& j = Criada("3");
    j.cb_data_log.itens = {"01/03/2026"};
    j.cb_data_log.texto = "01/03/2026";
    j.cb_cod_empresa.itens = {"E9", "TODAS"};
    j.cb_cod_empresa.texto = "E9";
    j.cb_data_logChange();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Não existem arquivos a serem listados"_w1252);
    EXPECT_EQ(j.cb_data_log.itens, Lista{"01/03/2026"});
    EXPECT_EQ(j.cb_data_log.texto, "01/03/2026");
}

// ".." would lead out of the companies folder, so no folder is used. log_0303.dat one level up is
// not offered, and the text is the non-single empty date.
TEST_F(Datas, ACompanyCodeThatLeavesTheFolderNamesNoFolder) {
    Journal("log/log_0303.dat");
    Tf_relat& j = Criada("3");
    j.cb_cod_empresa.texto = "..";
    j.Carrega_Datas_Log(false);
    EXPECT_TRUE(j.cb_data_log.itens.empty());
    EXPECT_EQ(j.cb_data_log.texto, "01/01/0001");
}

// In single mode the change clears the first classification mark and resets the PDV, authorizer
// and company combos to their "all" entries.
TEST_F(Datas, DateChangeResetsTheListFiltersInSingleMode) {
    Journal("log/log_0303.dat");
    Tf_relat& j = Criada();
    j.list_classifica_marcado = {true, true, false};
    j.cb_ident_pdv.itens = {"PDV1", "TODOS"};
    j.cb_autorizador.itens = {"REDE", "TODOS"};
    j.cb_cod_empresa.itens = {"E1"};
    j.cb_data_logChange();
    EXPECT_EQ(j.list_classifica_marcado, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(j.cb_ident_pdv.itens.empty());
    EXPECT_EQ(j.cb_ident_pdv.texto, "TODOS");
    EXPECT_EQ(j.cb_autorizador.itens, Lista{"TODOS"});
    EXPECT_EQ(j.cb_cod_empresa.itens, Lista{"TODAS"});
    EXPECT_EQ(j.cb_cod_empresa.texto, "TODAS");
    EXPECT_EQ(j.cb_data_log.itens, Lista{"03/03/2026"});  // one file instead of none: rebuilt
    // The menu item is disabled after the change.
    EXPECT_FALSE(j.Item("ResumodeProdutosMarvelta1").habilitado);
}

// Company C's 01/03 duplicates A's, so "TODAS" yields two dates, not three. It also keeps the
// company combo enabled and leaves group mode off.
TEST_F(Datas, AllCompaniesGatherUniqueDates) {
    Journal("log/Empresas/A/log_0301.dat");
    Journal("log/Empresas/C/log_0302.125");
    Journal("log/Empresas/C/log_0301.dat");
    Tf_relat& j = Criada("3");
    j.PreencheComboEmpresas(j.Pastas().pasta_log_empresas);
    ASSERT_EQ(j.cb_cod_empresa.texto, "TODAS");
    j.cb_cod_empresaChange();
    EXPECT_EQ(j.cb_data_log.itens.size(), 2u);
    EXPECT_TRUE(j.cb_cod_empresa_habilitado);
    EXPECT_EQ(j.cb_cod_empresa.texto, "TODAS");
    EXPECT_FALSE(j.modo_grupo);
}

// Root on a product root the service owns: a company folder the service swapped for a link into
// a folder only root may read is no company, and neither its dates nor its files are offered.
TEST_F(Datas, AsRootACompanyFolderSwappedForALinkGivesNoCompanyAndNoDate) {
    // Changing the root's owner and reading a 0700 folder as root both need root privileges.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    Journal("log/Empresas/A/log_0301.dat");
    // The secret folder is made outside the product root, under the test's temporary directory, so
    // only the link reaches it.
    const std::string segredo = dir.path() + "/segredo";
    ASSERT_EQ(mkdir(segredo.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((segredo + "/B").c_str(), 0700), 0);
    zvtest::put_file(segredo + "/B/log_0302.dat", "x");
    // The link takes the place of company folder B inside log/Empresas.
    ASSERT_EQ(symlink((segredo + "/B").c_str(), (raiz + "log/Empresas/B").c_str()), 0);
    // The root now belongs to a uid that no account uses, so the root is owned by someone other
    // than the running root.
    const uid_t servico = zvtest::free_id(1);
    ASSERT_EQ(chown(raiz.c_str(), servico, servico), 0);
    Tf_relat& j = Criada("3");
    j.PreencheComboEmpresas(j.Pastas().pasta_log_empresas);
    EXPECT_EQ(j.cb_cod_empresa.itens, (Lista{"A", "TODAS"}));
    j.cb_cod_empresaChange();
    EXPECT_EQ(j.cb_data_log.itens, Lista{"01/03/2026"});
    // Nor is a date of the link's folder found when it is asked for by name.
    j.Trata_arquivos_da_log(j.Pastas().PastaEmpresa("B"));
    EXPECT_TRUE(j.DatasLog().FileListBox1.itens.empty());
    j.Trata_arquivos_da_log(j.Pastas().PastaEmpresa("A"));
    EXPECT_EQ(j.DatasLog().FileListBox1.itens, Lista{"log_0301.dat"});
}

// The day files the transaction module's journal writes for a company (its own writer, in a
// process of its own: log/empresas/<company>/LOG_MMDD.265) are offered under "Log Por Empresa",
// and the pending maintenance takes their date instead of calling it missing.
TEST_F(Datas, DayFilesTheJournalWritesPerCompanyGiveTheirDate) {
    // Each date gets its own writer process, which leaves LOG_<date>.265 under
    // log/empresas/00000001; a nonzero exit fails the test.
    for (const char* data : {"1212", "1213"}) {
        journalwriter::Processo escritor;
        ASSERT_TRUE(escritor.Inicia(KORVO_JOURNALWRITER_TOOL,
                                    {"--root", raiz, "--company", "00000001", "--date", data,
                                     "--count", "2", "--out", raiz + "escritor.txt"}));
        ASSERT_EQ(escritor.Espera(), 0) << data;
        // The year of a date comes from the file's time: the one of the test's clock.
        Modificado(std::string("log/empresas/00000001/LOG_") + data + ".265", 2026);
    }
    Hoje(2026, 12, 13);
    Tf_relat& j = Criada();
    // FormActivate must run before the per-company click, which then fills the company combo from
    // the writer's folder.
    j.FormActivate();
    j.LogPorEmpresa1Click();
    EXPECT_EQ(j.cb_cod_empresa.itens, (Lista{"00000001", "TODAS"}));
    j.cb_cod_empresa.texto = "00000001";
    j.cb_cod_empresaChange();
    EXPECT_EQ(j.cb_data_log.itens, (Lista{"12/12/2026", "13/12/2026"}));
    // The clock is at 13/12/2026, so the combo text takes that day.
    EXPECT_EQ(j.cb_data_log.texto, "13/12/2026");

    ASSERT_TRUE(j.ItemTipoRelatorioClick(ComandoRelat::ManutenodePendncias1));
    j.cb_data_log.texto = "13/12/2026";
    j.BitBtn_ListarClick();
    // Any box raised by the listing is reported as a failure with its text.
    for (const auto& caixa : dialogs.caixas) ADD_FAILURE() << caixa.texto;
    // Only the file of the chosen date is walked.
    EXPECT_EQ(j.FileListBox2.itens, Lista{"LOG_1213.265"});
    // Their records are of the module's own layout, which the listing does not decode: the
    // file is walked and gives no row.
    EXPECT_TRUE(j.ver_se_grade_vazia());
}

}  // namespace
