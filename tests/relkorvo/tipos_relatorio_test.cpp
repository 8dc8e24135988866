// The report-kind items, the company and group choice, the product or card choice, the keyboard
// rules and the routines that fill the filter combos.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "datas_log_fixture.h"
#include "report/banco_prods.h"
#include "report/grade_combo.h"
#include "report/registro.h"
#include "runtime/cp1252.h"
#include "support/prods_sql.h"

namespace {

using Lista = std::vector<std::string>;

// Ativada creates the window with the given log type and activates it. Marcados collects only the
// checked items that sit directly under the "transacoes" menu; nested items are not looked at.
class Tipos : public zvtest::RaizDatasLog {
  protected:
    Tf_relat& Ativada(const std::string& tipo_log = "1") {
        Tf_relat& j = Criada(tipo_log);
        j.FormActivate();
        return j;
    }
    std::vector<std::string> Marcados(Tf_relat& j) {
        std::vector<std::string> nomes;
        for (const ItemMenu& i : j.Item("transacoes").itens)
            if (i.marcado) nomes.push_back(i.nome);
        return nomes;
    }
};

// The click sets kind 12, checks only its own item and names the parameter box. It also zeroes the
// AVS query count that the test had set to 4.
TEST_F(Tipos, ConsultaAvsIsCheckedAndNamesTheParameterBox) {
    Tf_relat& j = Ativada();
    j.Consultas().qtd_consulta_avs = 4;
    j.ConsultaAVS1Click();
    EXPECT_EQ(j.TipoRelatorio, 12);
    EXPECT_EQ(Marcados(j), Lista{"ConsultaAVS1"});
    EXPECT_EQ(j.gb_parametros, j.prefixo_parametros + " - " + "Co&nsulta AVS");
    EXPECT_EQ(j.Consultas().qtd_consulta_avs, 0);
    EXPECT_TRUE(j.pnl_tot_geral_visivel);
}

// The expected kind comes from the item index. Indexes below 7 give i+1, and later indexes give
// i+3, so kinds 8 and 9 are skipped: index 7 gives 10 and index 36 gives 39. Each click runs once
// with the company combo disabled beforehand and once with it enabled. The click enables the combo
// for kinds 1 to 15 and 25, and never disables it. Only kind 11 resets the cheque-query count and
// value, to 0 and "0".
TEST_F(Tipos, EachItemSetsItsKindAndEnablesTheCompanyComboOrNot) {
    Tf_relat& j = Ativada();
    const std::vector<ItemMenu> itens = j.Item("transacoes").itens;
    ASSERT_EQ(itens.size(), 37u);
    EXPECT_FALSE(itens.back().visivel);
    for (size_t i = 0; i < itens.size(); ++i) {
        const int32_t tipo = i < 7 ? static_cast<int32_t>(i) + 1 : static_cast<int32_t>(i) + 3;
        SCOPED_TRACE(itens[i].nome + " " + std::to_string(tipo));
        for (bool antes : {false, true}) {
            j.cb_cod_empresa_habilitado = antes;
            j.Consultas().qtd_consulta_cheque = 3;
            j.Consultas().valor_consulta_cheque = "1250";
            j.Atualiza();
            ASSERT_TRUE(j.ItemTipoRelatorioClick(*itens[i].comando));
            EXPECT_EQ(j.TipoRelatorio, tipo);
            EXPECT_EQ(Marcados(j), Lista{itens[i].nome});
            EXPECT_EQ(j.nome_relatorio, itens[i].legenda);
            const bool habilita = (tipo >= 1 && tipo <= 15) || tipo == 25;
            EXPECT_EQ(j.cb_cod_empresa_habilitado, habilita || antes);
            EXPECT_EQ(j.Consultas().qtd_consulta_cheque, tipo == 11 ? 0 : 3);
            EXPECT_EQ(j.Consultas().valor_consulta_cheque, tipo == 11 ? "0" : "1250");
        }
    }
    // Pesquisar1 is not a report-kind item, so the call returns false.
    EXPECT_FALSE(j.ItemTipoRelatorioClick(ComandoRelat::Pesquisar1));
}

// Every menu item that runs something carries its command, named as the item (the view's object
// name), and the menu offers every command but the grid's sort item and the parameter box's list
// button and sort list.
TEST_F(Tipos, EveryMenuCommandIsNamedAfterItsItemAndTheMenuOffersThemAll) {
    Tf_relat& j = Ativada();
    std::set<ComandoRelat> oferecidos;
    // The lambda passes itself as `self` so it can recurse into submenus. An item without a
    // command must have subitems. A failed insert means that two items carry the same command.
    const auto percorre = [&](const auto& self, const std::vector<ItemMenu>& itens) -> void {
        for (const ItemMenu& i : itens) {
            SCOPED_TRACE(i.nome);
            if (!i.comando) {
                EXPECT_FALSE(i.itens.empty());
            } else {
                EXPECT_EQ(NomeComando(*i.comando), i.nome);
                EXPECT_EQ(ComandoDoNome(i.nome), i.comando);
                EXPECT_TRUE(oferecidos.insert(*i.comando).second);
            }
            self(self, i.itens);
        }
    };
    percorre(percorre, j.MainMenu1);
    // Every command value from 0 up to kQtdComandosRelat must appear exactly once in the menu,
    // apart from the three that live outside it, and its name must map back to the same value.
    for (size_t n = 0; n < kQtdComandosRelat; ++n) {
        const auto c = static_cast<ComandoRelat>(n);
        const bool fora_do_menu = c == ComandoRelat::Ordenarcoluna1 ||
                                  c == ComandoRelat::BitBtn_Listar || c == ComandoRelat::ListBox2;
        EXPECT_EQ(oferecidos.count(c) == 1, !fora_do_menu) << NomeComando(c);
        EXPECT_EQ(ComandoDoNome(NomeComando(c)), c);
    }
}

// A name or value of no command is refused loudly: traced and stopped by the assertion.
TEST_F(Tipos, AnUnknownCommandIsRefused) {
    Tf_relat& j = Ativada();
    EXPECT_EQ(ComandoDoNome("Todas"), std::nullopt);
    // The value one past the last command has an empty name.
    EXPECT_EQ(NomeComando(static_cast<ComandoRelat>(kQtdComandosRelat)), "");
#ifdef NDEBUG
    // The deaths below depend on an assertion that NDEBUG removes, so the test stops here in such
    // builds.
    GTEST_SKIP() << "the assertion that stops an unknown command is off in this build";
#endif
    // EXPECT_DEATH matches the message as a regex. A refused name is shown quoted, and a refused
    // value as its number.
    EXPECT_DEATH(j.ItemMenuClick("Todas"), "comando desconhecido \"Todas\" recusado");
    EXPECT_DEATH(j.ItemMenuClick(static_cast<ComandoRelat>(kQtdComandosRelat)),
                 "comando desconhecido [0-9]+ recusado");
}

// Kind 8 unchecks every "transacoes" item and the table-load display item too. It uses a plain
// ASCII name and marks the interval as chosen.
TEST_F(Tipos, PendingMaintenanceUnchecksEveryKind) {
    Tf_relat& j = Ativada();
    j.Item("ExibeCargadeTabela").marcado = true;
    ASSERT_TRUE(j.ItemTipoRelatorioClick(ComandoRelat::ManutenodePendncias1));
    EXPECT_EQ(j.TipoRelatorio, 8);
    EXPECT_TRUE(Marcados(j).empty());
    EXPECT_FALSE(j.Item("ExibeCargadeTabela").marcado);
    EXPECT_EQ(j.nome_relatorio, "Manutencao de Pendencias");
    EXPECT_EQ(j.gb_parametros, j.prefixo_parametros + " - Manutencao de Pendencias");
    EXPECT_TRUE(j.intervalo_escolhido);
}

// The test first selects kind 2, then fills the cursor and the record position. While `cheia` is
// set, the summary click shows one box and leaves the kind, the cursor and the position as they
// were.
TEST_F(Tipos, MovementSummaryRefusedWhileTheCompaniesOverflow) {
    Tf_relat& j = Ativada();
    j.TodasdeCompraTotal1Click();
    // The summary's work state as a listing leaves it.
    j.CursorDeEmpresas().proxima = 5;
    Relatorio().posicao_registro = 214;
    j.CursorDeEmpresas().cheia = true;
    j.Resumodevendas1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Excedeu número de empresas"_w1252);
    EXPECT_EQ(j.TipoRelatorio, 2);
    EXPECT_EQ(j.CursorDeEmpresas().proxima, 5);
    EXPECT_EQ(Relatorio().posicao_registro, 214);

    // With `cheia` cleared, the click runs. It sets kind 9, zeroes the cursor and the position,
    // hides the grid and the totals panel, and clears each ListBox2 mark while keeping their
    // count.
    j.CursorDeEmpresas().cheia = false;
    j.ListBox2_marcado = {true, true};
    j.Resumodevendas1Click();
    EXPECT_EQ(j.TipoRelatorio, 9);
    EXPECT_EQ(j.CursorDeEmpresas().proxima, 0);
    EXPECT_EQ(Relatorio().posicao_registro, 0);
    EXPECT_TRUE(Marcados(j).empty());
    EXPECT_TRUE(j.Item("ResumodeVendas1").marcado);
    EXPECT_EQ(j.nome_relatorio, "Resumo de movimento");
    EXPECT_FALSE(j.grade_visivel);
    EXPECT_FALSE(j.pnl_tot_geral_visivel);
    EXPECT_EQ(j.ListBox2_marcado, (std::vector<bool>{false, false}));
}

// Folders A and C hold journals, including the .125 one, so both are offered. The empty folder B
// and the file D.txt are not. TODAS is appended last and selected.
TEST_F(Tipos, CompanyComboOffersCompanyFoldersWithJournals) {
    Journal("log/Empresas/A/log_0315.dat");
    Pasta("log/Empresas/B");
    Journal("log/Empresas/C/log_0315.125");
    Escreve("log/Empresas/D.txt", "not a folder");
    Tf_relat& j = Criada("3");
    j.PreencheComboEmpresas(j.Pastas().pasta_log_empresas);
    EXPECT_EQ(j.cb_cod_empresa.itens, (Lista{"A", "C", "TODAS"}));
    EXPECT_EQ(j.cb_cod_empresa.texto, "TODAS");

    // While tipo_log is "1", the fill leaves the combo untouched.
    j.Pastas().tipo_log = "1";
    j.cb_cod_empresa.itens = {"X"};
    j.PreencheComboEmpresas(j.Pastas().pasta_log_empresas);
    EXPECT_EQ(j.cb_cod_empresa.itens, Lista{"X"});

    j.Pastas().tipo_log = "3";
    std::filesystem::remove_all(raiz + "log");
    // With no log folder at all, the combo offers only TODAS.
    j.PreencheComboEmpresas(j.Pastas().pasta_log_empresas);
    EXPECT_EQ(j.cb_cod_empresa.itens, Lista{"TODAS"});
}

// Names are compared ignoring case and the spaces around them. So "  visa CREDITO " matches "Visa
// Credito", and the upper-case escape form matches the existing entry. An empty name is refused. A
// new name is appended as given, trailing space included.
TEST_F(Tipos, ProductNamesAreAddedOnceWhateverTheirCase) {
    Tf_relat& j = Criada();
    j.cb_produto.itens = {"TODOS", "Visa Credito", "Conv\xEAnio"};
    struct Caso {
        const char* nome;
        bool adiciona;
    } casos[] = {{"  visa CREDITO ", false}, {"", false}, {"CONV\xCANIO", false},
                 {"Elo Debito ", true}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const size_t antes = j.cb_produto.itens.size();
        j.IncluiProdutoCombo(caso.nome);
        ASSERT_EQ(j.cb_produto.itens.size(), antes + (caso.adiciona ? 1 : 0));
        if (caso.adiciona) {
            EXPECT_EQ(j.cb_produto.itens.back(), caso.nome);
        }
    }
}

TEST_F(Tipos, PdvComboFromThePdvTable) {
    Tf_relat& j = Criada();
    ZeraTabPdv();
    j.cb_ident_pdv.Limpa();
    j.MontaComboPdv();
    EXPECT_EQ(j.cb_ident_pdv.itens, Lista{"TODOS"});
    EXPECT_EQ(j.cb_ident_pdv.texto, "TODOS");

    const char* terminais[] = {"PDV00001", "AB", ""};
    for (const char* t : terminais) {
        EntradaPdv entrada{};
        std::copy_n(t, std::strlen(t), entrada.begin());
        TabPdv()[ContagemTabPdv().quantidade++] = entrada;
    }
    j.cb_ident_pdv.Limpa();
    j.MontaComboPdv();
    EXPECT_EQ(j.cb_ident_pdv.itens, (Lista{"PDV00001", "AB", "TODOS"}));
    // The PDV table is shared, so it is emptied again for the tests that follow.
    ZeraTabPdv();
}

// The date combo swallows every key, digits, Enter and backspace alike, by setting the key to 0.
// The PDV combo passes other keys through unchanged and upper-cases its text only on Enter (13).
TEST_F(Tipos, KeyboardRulesOfTheDateAndPdvCombos) {
    Tf_relat& j = Criada();
    j.cb_data_log.texto = "01/03/2026";
    for (char c : {'a', '5', '\r', '\b'}) {
        char tecla = c;
        j.cb_data_logKeyPress(tecla);
        EXPECT_EQ(tecla, 0);
    }
    j.cb_ident_pdv.texto = "pdv0a";
    char outra = 'x';
    j.cb_ident_pdvKeyPress(outra);
    EXPECT_EQ(outra, 'x');
    EXPECT_EQ(j.cb_ident_pdv.texto, "pdv0a");
    char enter = 13;
    j.cb_ident_pdvKeyPress(enter);
    EXPECT_EQ(j.cb_ident_pdv.texto, "PDV0A");
}

TEST_F(Tipos, ProductOrCardChoice) {
    Tf_relat& j = Criada();
    j.cb_produto.texto = "VISA";
    j.msk_cartao = "4111";
    j.rb_cartaoClick();
    EXPECT_FALSE(j.rb_produto);
    EXPECT_EQ(j.cb_produto.texto, "TODOS");
    EXPECT_FALSE(j.cb_produto_habilitado);
    EXPECT_TRUE(j.msk_cartao_habilitado);
    EXPECT_TRUE(j.msk_cartao.empty());
    j.msk_cartao = "4111";
    j.rb_produtoClick();
    EXPECT_TRUE(j.rb_produto);
    EXPECT_TRUE(j.cb_produto_habilitado);
    EXPECT_FALSE(j.msk_cartao_habilitado);
    EXPECT_TRUE(j.msk_cartao.empty());
}

// Both combos take the current record's field at COL_EMPRESA and COL_AUTORIZ. An exact duplicate
// and an empty value are not added, but a value differing only in case is, so this match is
// case-sensitive.
TEST_F(Tipos, RecordCompanyAndAuthoriserAreAddedOnce) {
    Tf_relat& j = Criada();
    j.cb_cod_empresa.itens = {"TODAS"};
    j.cb_autorizador.itens = {"TODOS"};
    for (const char* empresa : {"EMPRESA1", "EMPRESA1", "", "empresa1"}) {
        Relatorio().campos[COL_EMPRESA] = empresa;
        Relatorio().campos[COL_AUTORIZ] = empresa;
        j.Monta_Combo_Empresa();
        j.Monta_Combo_autorizador();
    }
    EXPECT_EQ(j.cb_cod_empresa.itens, (Lista{"TODAS", "EMPRESA1", "empresa1"}));
    EXPECT_EQ(j.cb_autorizador.itens, (Lista{"TODOS", "EMPRESA1", "empresa1"}));
    // The record fields are shared through Relatorio(), so they are cleared for later tests.
    Relatorio().campos[COL_EMPRESA].clear();
    Relatorio().campos[COL_AUTORIZ].clear();
}

// Groups from a product database built from the store tests' script: GRP001 holds EMPRESA1.
class TiposGrupos : public Tipos {
  protected:
    // SetUp builds prods.db from the store tests' script. It adds a GRP001 journal dated 0302 and
    // an EMPRESA1 journal dated 0301, so the two date lists can be told apart.
    void SetUp() override {
        Tipos::SetUp();
        std::filesystem::create_directories(raiz + "config/prods");
        zvtest::run_sql(raiz + "config/prods/prods.db", zvtest::prods_fixture_sql());
        Journal("log/Grupos/GRP001/log_0302.dat");
        Journal("log/Empresas/EMPRESA1/log_0301.dat");
    }
    // Any window this fixture created is closed before the base teardown runs.
    void TearDown() override {
        if (janela) janela->FormClose();
        Tipos::TearDown();
    }
};

// The group combo lists the database groups. The group option shows, while the company panel and
// the group combo stay hidden, and the company combo lists the folders that hold journals.
TEST_F(TiposGrupos, ActivationListsTheGroupsAndShowsTheChoice) {
    Tf_relat& j = Ativada("3");
    ASSERT_TRUE(j.banco_prods);
    EXPECT_EQ(j.cb_cod_grupo.itens, (Lista{"GRP001", "GRP002"}));
    EXPECT_TRUE(j.opcao_grupo_visivel);
    EXPECT_FALSE(j.pnl_empresa_visivel);
    EXPECT_FALSE(j.cb_cod_grupo_visivel);
    EXPECT_EQ(j.cb_cod_empresa.itens, (Lista{"EMPRESA1", "TODAS"}));
}

TEST_F(TiposGrupos, UnknownGroupChangesNothingAndAKnownOneTakesItsJournals) {
    Tf_relat& j = Ativada("3");
    // The activation shows the first company, EMPRESA1, whose group GRP001 is selected.
    ASSERT_EQ(j.cb_cod_empresa.texto, "EMPRESA1");
    EXPECT_TRUE(j.modo_grupo);
    EXPECT_EQ(j.codigo_grupo, "GRP001");
    const std::vector<std::string> datas = j.cb_data_log.itens;
    // An unknown group leaves the group-only flag off, keeps GRP001 and leaves the dates
    // unchanged.
    j.cb_cod_grupo.texto = "GRP999";
    j.cb_cod_grupoChange();
    EXPECT_FALSE(j.somente_grupo);
    EXPECT_EQ(j.codigo_grupo, "GRP001");
    EXPECT_EQ(j.cb_data_log.itens, datas);

    j.cb_cod_grupo.texto = "GRP001";
    // Choosing GRP001 reads only the group folder, leaving the secondary folder empty, so the
    // dates reduce to 02/03/2026, taken from log_0302.
    j.rb_grupoClick();
    EXPECT_TRUE(j.cb_cod_grupo_visivel);
    EXPECT_FALSE(j.cb_cod_empresa_visivel);
    EXPECT_TRUE(j.somente_grupo);
    EXPECT_TRUE(j.grupo_selecionado);
    EXPECT_EQ(j.codigo_grupo, "GRP001");
    EXPECT_EQ(j.Pastas().pasta_log_primaria, raiz + "log/Grupos/GRP001");
    EXPECT_EQ(j.Pastas().pasta_log_secundaria, "");
    EXPECT_EQ(j.cb_data_log.itens, Lista{"02/03/2026"});

    // Back to the company: a company of a group reads the group's and its own journals.
    j.cb_cod_empresa.texto = "EMPRESA1";
    j.rb_empresaClick();
    EXPECT_FALSE(j.somente_grupo);
    EXPECT_TRUE(j.modo_grupo);
    EXPECT_TRUE(j.cb_cod_empresa_visivel);
    EXPECT_EQ(j.Pastas().pasta_log_secundaria, raiz + "log/Empresas/EMPRESA1");
    // Both folders' journals are merged in date order: 0301 and 0302 become "01/03/2026" and
    // "02/03/2026".
    EXPECT_EQ(j.cb_data_log.itens, (Lista{"01/03/2026", "02/03/2026"}));
}

}  // namespace
