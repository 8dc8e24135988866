// Sorting the listing grid by a title click and through the sort dialog, the help box, the
// table-load view, Exibir__Click and the trace writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "listagem_fixture.h"
#include "relkorvo/listagem.h"
#include "relkorvo/ordenacao.h"
#include "relkorvo/pesquisa.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "visao_formulario_fake.h"

namespace {

// Fixture whose helpers fill the report grid with the four rows in `linhas` and read one column
// back by its key, so each test can check a sort by the NSU order it leaves.
class Ordenacao : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
    }
    // The window with its titles and the rows {NSU, amount, partial amount, time}.
    Tf_relat& ComLinhas(const std::vector<std::vector<std::string>>& linhas) {
        Tf_relat& j = Pronta();
        // Titles occupy grid rows 0 and 1, which is why every data row below is written at 2 + l
        // and read from row 2.
        j.monta_titulos_grade();
        GradeAlinhada& g = j.StringGrid_relatorio;
        // Two title rows plus one per data row, keeping the column count the titles set; four rows
        // give six grid rows, data at indices 2 to 5.
        g.Redimensiona(2 + linhas.size(), g.Colunas());
        // Same order as the fields in each row of `linhas`: NSU, amount, partial amount, time.
        const ColunaRelatorio chaves[] = {COL_NSUKORVO, COL_VALOR, COL_VALOR_DACASA, COL_HORA};
        for (size_t l = 0; l < linhas.size(); ++l)
            for (size_t k = 0; k < 4; ++k)
                g.DefineCelula(static_cast<size_t>(ColunaGradeRelat(g, chaves[k])), 2 + l,
                               linhas[l][k]);
        // Only the first data row (grid row 2, NSU 1) is coloured, so a test can see whether a
        // row's colour travels with its cells.
        g.DefineCor(2, CorLinha::Amarela);
        return j;
    }
    // Reads one column's data cells in current grid order, skipping the two title rows.
    std::vector<std::string> Coluna(Tf_relat& j, ColunaRelatorio chave) {
        const GradeAlinhada& g = j.StringGrid_relatorio;
        std::vector<std::string> textos;
        for (size_t l = 2; l < g.Linhas(); ++l)
            textos.push_back(g.Celula(static_cast<size_t>(ColunaGradeRelat(g, chave)), l));
        return textos;
    }
    // Returned as int32_t, the type the mouse handler takes for its column.
    int32_t ColunaDe(Tf_relat& j, ColunaRelatorio chave) {
        return ColunaGradeRelat(j.StringGrid_relatorio, chave);
    }
    // As text, the amounts sort to 1.000,00, 20,00, 20,00, 900,00 because '1' < '2' < '9'; NSUs 2
    // and 4 share 20,00 and 1,00, so stability is visible; ascending times 09 to 12 give NSUs 4,
    // 2, 3, 1.
    const std::vector<std::vector<std::string>> linhas = {
        {"0000001", "900,00", "3,00", "12:00:00"},
        {"0000002", "20,00", "1,00", "10:00:00"},
        {"0000003", "1.000,00", "2,00", "11:00:00"},
        {"0000004", "20,00", "1,00", "09:00:00"},
    };
    using Nsus = std::vector<std::string>;
};

// Amounts compare as strings, so "1.000,00" comes first, and NSU 2 stays ahead of NSU 4 because
// both hold 20,00: the sort keeps equal rows in their order.
TEST_F(Ordenacao, TitleClickSortsAmountsAsTextsKeepingEqualRowsInOrder) {
    Tf_relat& j = ComLinhas(linhas);
    j.StringGrid_relatorioMouseDown(BotaoMouse::Esquerdo, ColunaDe(j, COL_VALOR), 0);
    EXPECT_EQ(Coluna(j, COL_VALOR), (Nsus{"1.000,00", "20,00", "20,00", "900,00"}));
    EXPECT_EQ(Coluna(j, COL_NSUKORVO), (Nsus{"0000003", "0000002", "0000004", "0000001"}));
    // The yellow row (the first, NSU 1) moved with its cells.
    EXPECT_EQ(j.StringGrid_relatorio.Cor(5), CorLinha::Amarela);
    // Grid row 2 now holds NSU 3 and has no colour of its own.
    EXPECT_EQ(j.StringGrid_relatorio.Cor(2), CorLinha::Branca);
    // The title rows stay.
    EXPECT_EQ(j.StringGrid_relatorio.Celula(static_cast<size_t>(ColunaDe(j, COL_VALOR)), 0),
              "Valor");
}

// On row 0 any button sorts; on row 1 only the left one does; a press on a data row never sorts.
TEST_F(Ordenacao, WhichClicksSort) {
    struct Caso {
        BotaoMouse botao;
        int32_t linha;
        bool ordena;
    };
    // When a case sorts, it sorts by time, giving NSUs 4, 2, 3, 1 (09:00 to 12:00).
    const Caso casos[] = {
        {BotaoMouse::Esquerdo, 0, true}, {BotaoMouse::Direito, 0, true},
        {BotaoMouse::Meio, 0, true},     {BotaoMouse::Esquerdo, 1, true},
        {BotaoMouse::Direito, 1, false}, {BotaoMouse::Esquerdo, 2, false},
    };
    for (const Caso& c : casos) {
        // ComLinhas rewrites the four key columns of every data row, so each case starts from NSU
        // order whatever the previous case sorted.
        Tf_relat& j = ComLinhas(linhas);
        // "Hora" stands in row 0 alone; a press on row 1 of its column reads the same title.
        j.StringGrid_relatorioMouseDown(c.botao, ColunaDe(j, COL_HORA), c.linha);
        const Nsus esperado = c.ordena ? Nsus{"0000004", "0000002", "0000003", "0000001"}
                                       : Nsus{"0000001", "0000002", "0000003", "0000004"};
        EXPECT_EQ(Coluna(j, COL_NSUKORVO), esperado)
            << int(c.botao) << " row " << c.linha;
    }
    // A press beyond the last column sorts nothing.
    Tf_relat& j = ComLinhas(linhas);
    // Column 500 lies past the last column, pressed on both title rows; the unchanged order below
    // shows neither press sorted.
    j.StringGrid_relatorioMouseDown(BotaoMouse::Esquerdo, 500, 1);
    j.StringGrid_relatorioMouseDown(BotaoMouse::Esquerdo, 500, 0);
    EXPECT_EQ(Coluna(j, COL_NSUKORVO), (Nsus{"0000001", "0000002", "0000003", "0000004"}));
}

// The combo text picks the key; spaces around a known title are tolerated ("  Hora " sorts by
// time), while unknown titles, the placeholder and a different letter case leave the order.
TEST_F(Ordenacao, DialogSortsByTheKeyOfTheChosenTitle) {
    struct Caso {
        const char* titulo;
        Nsus nsus;
    };
    const Nsus sem_ordem{"0000001", "0000002", "0000003", "0000004"};
    // Partial amounts 3,00, 1,00, 2,00, 1,00 sort to NSUs 2, 4, 3, 1, again keeping the two equal
    // rows in order.
    const std::vector<Caso> casos = {
        {"Valor Parcial", {"0000002", "0000004", "0000003", "0000001"}},
        {"  Hora ", {"0000004", "0000002", "0000003", "0000001"}},
        {"Autorizador", sem_ordem},       // a title the dialog does not know
        {"Selecionar um campo", sem_ordem},
        {"valor", sem_ordem},             // titles compare exactly
    };
    for (const Caso& c : casos) {
        Tf_relat& j = ComLinhas(linhas);
        // The fake view takes the dialog's showing; its script runs while the dialog is shown and
        // plays the user.
        zvtest::VisaoFormularioFake visao;
        j.frmOrdenaCampo.DefineVisao(&visao);
        // Setting the text and firing the change event both sorts and closes the dialog, as the
        // single show and close counted below confirm for every case.
        visao.roteiro = [&] {
            j.frmOrdenaCampo.ComboCampos.texto = c.titulo;
            j.frmOrdenaCampo.ComboCamposChange();
        };
        // Opened through the menu command, so the command's dispatch to the dialog is covered too.
        j.ItemMenuClick(ComandoRelat::Ordenarcoluna1);
        EXPECT_EQ(visao.mostrado, 1);
        EXPECT_EQ(visao.fechado, 1) << c.titulo;
        EXPECT_EQ(Coluna(j, COL_NSUKORVO), c.nsus) << c.titulo;
        // Detached so the dialog keeps no pointer to the fake once it is destroyed at the end of
        // the iteration.
        j.frmOrdenaCampo.DefineVisao(nullptr);
    }
}

// Opening loads the combo with the same items as ListBox_ini plus the placeholder text; closing
// through bt_encerraClick sorts nothing.
TEST_F(Ordenacao, DialogOffersTheColumnTitlesAndClosesWithoutSorting) {
    Tf_relat& j = ComLinhas(linhas);
    zvtest::VisaoFormularioFake visao;
    j.frmOrdenaCampo.DefineVisao(&visao);
    visao.roteiro = [&] { j.frmOrdenaCampo.bt_encerraClick(); };
    j.Ordenarcoluna1Click();
    const ItensCombo& combo = j.frmOrdenaCampo.ComboCampos;
    EXPECT_EQ(combo.texto, "Selecionar um campo");
    // The offered items carry a leading space (" Valor Parcial"), so the dialog has to accept a
    // title with spaces around it.
    EXPECT_EQ(combo.itens, j.ListBox_ini.itens);
    EXPECT_NE(std::find(combo.itens.begin(), combo.itens.end(), " Valor Parcial"),
              combo.itens.end());
    EXPECT_EQ(visao.fechado, 1);
    EXPECT_EQ(Coluna(j, COL_NSUKORVO), (Nsus{"0000001", "0000002", "0000003", "0000004"}));
}

// Ties kTitulosOrdenaveis to TituloColuna: renaming a grid title without its sortable entry, or
// the reverse, fails here.
TEST_F(Ordenacao, EverySortableTitleIsTheGridTitleOfItsKey) {
    for (const TituloOrdenavel& t : kTitulosOrdenaveis)
        EXPECT_EQ(std::string(TituloColuna(t.chave)), t.titulo) << t.titulo;
}

// The help box fills its two labels before showing; the scripted OK click is what closes it.
TEST_F(Ordenacao, HelpBoxShowsTheRunningVersion) {
    Tf_relat& j = Pronta();
    zvtest::VisaoFormularioFake visao;
    j.FormAjudaPCI.DefineVisao(&visao);
    visao.roteiro = [&] { j.FormAjudaPCI.bt_okClick(); };
    j.ItemMenuClick(ComandoRelat::PCIDSSAjuda1);
    EXPECT_EQ(j.FormAjudaPCI.lbl_versao, "Vers\xE3o 2.0.13.100");
    EXPECT_EQ(j.FormAjudaPCI.lbl_ano, "Copyright \xA9 2026");
    EXPECT_EQ(visao.mostrado, 1);
    EXPECT_EQ(visao.fechado, 1);
}

// Both the handler and its __ variant must switch to the table-load listing: mark its item, unmark
// the previous one, set kind 1, show the totals panel, enable the company code and name the
// parameters box.
TEST_F(Ordenacao, TableLoadViewPreparesItsListing) {
    Tf_relat& j = Pronta();
    j.ItemMenuClick(ComandoRelat::Negadas1);
    j.cb_cod_empresa_habilitado = false;
    for (auto clique : {&Tf_relat::ExibeCargadeTabelaClick, &Tf_relat::ExibeCargadeTabela__Click}) {
        // Negadas1 and kind 7 are spoiled again before each call; the company-code flag is set
        // false only once, so the second pass only shows it stays on.
        j.Item("Negadas1").marcado = true;
        j.TipoRelatorio = 7;
        (j.*clique)();
        // The literal is split after \xF5 because "\xF5es" would read the following 'e' as another
        // hex digit of the escape.
        EXPECT_EQ(j.nome_relatorio, "Transa\xE7\xF5" "es de Carga de Tabelas");
        EXPECT_EQ(j.TipoRelatorio, 1);
        EXPECT_TRUE(j.Item("ExibeCargadeTabela").marcado);
        EXPECT_FALSE(j.Item("Negadas1").marcado);
        EXPECT_TRUE(j.pnl_tot_geral_visivel);
        EXPECT_TRUE(j.cb_cod_empresa_habilitado);
        EXPECT_EQ(j.gb_parametros,
                  j.prefixo_parametros + " - Transa\xE7\xF5" "es de Carga de Tabelas");
    }
}

// With nothing marked in ListBox2 no box appears; marking the first classification item produces
// exactly one warning with a fixed text and title.
TEST_F(Ordenacao, ExibirWithAClassificationOnlyWarns) {
    Tf_relat& j = Pronta();
    j.Exibir__Click();
    EXPECT_TRUE(dialogs.caixas.empty());
    // Sizes the marks to ListBox2's item count, all false, then marks only index 0.
    j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
    j.ListBox2_marcado[0] = true;
    j.Exibir__Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto,
              "Os registros inv\xE1lidos n\xE3o s\xE3o apresent\xE1veis na classifica\xE7\xE3o.");
    EXPECT_EQ(dialogs.caixas[0].titulo, "Relat\xF3rio de Transa\xE7\xF5" "es do Korvo");
}

// Each call appends the text, a CRLF, a seven-dash line and another CRLF; the file is read in
// binary so the CRLF pairs are compared exactly as written.
TEST_F(Ordenacao, TraceWriterAppendsTheTextAndASeparator) {
    Tf_relat& j = Pronta();
    j.GravarTrace("primeiro");
    j.GravarTrace("segundo");
    std::ifstream arquivo(raiz + "config/trace.txt", std::ios::binary);
    std::stringstream conteudo;
    conteudo << arquivo.rdbuf();
    EXPECT_EQ(conteudo.str(), "primeiro\r\n-------\r\nsegundo\r\n-------\r\n");
    // A config folder that is gone: the command ends with the error.
    j.Pastas().pasta_config = raiz + "nao-existe/";
    EXPECT_THROW(j.GravarTrace("x"), std::runtime_error);
}

// What a member of the root's group may leave under config/trace.txt where config is
// group-writable: a link (to a file relkorvo's user may write) or a file of its own. The writer
// refuses both: the command ends with the error and neither file changes.
TEST_F(Ordenacao, TraceWriterRefusesALinkOrAMembersFile) {
    Tf_relat& j = Pronta();
    // Test dir and root become 0755 so only their owner writes there, while config gets 02775:
    // group-writable, with setgid so new entries take the folder's group.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(raiz.c_str(), 0755), 0);
    ASSERT_EQ(chmod((raiz + "config").c_str(), 02775), 0);
    const std::string trace = raiz + "config/trace.txt";
    const std::string vitima = raiz + "vitima";
    // A file with known content that would change if anything were written through the link.
    zvtest::put_file(vitima, "vitima");
    // Each case plants an entry at the trace path, returning 0 on success, and names which file
    // must keep which bytes.
    const struct Caso {
        const char* nome;
        std::function<int()> planta;
        const char* arquivo;   // the file that must stay as it is
        const char* bytes;
    } casos[] = {
        {"a link", [&] { return symlink(vitima.c_str(), trace.c_str()); }, "vitima", "vitima"},
        {"a member's file",
         [&] {
             // O_CREAT | O_EXCL fails if any entry, a link included, is already at that name, so
             // the member's file is certainly new.
             const int fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
             // Returns 0 only when the open, the six-byte write and the close all succeed.
             return fd >= 0 && write(fd, "membro", 6) == 6 && close(fd) == 0 ? 0 : 1;
         },
         "config/trace.txt", "membro"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Frees the name from the previous case or an earlier write; its result is ignored because
        // on some passes nothing is there.
        unlink(trace.c_str());
        // Planting must succeed, otherwise the refusal checked next would prove nothing.
        ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(raiz), c.planta), 0);
        EXPECT_THROW(j.GravarTrace("texto"), std::runtime_error);
        // The named file must hold exactly its original bytes, so "texto" reached neither the link
        // target nor the member's file.
        EXPECT_EQ(zvtest::file_bytes(raiz + c.arquivo), c.bytes);
    }
}

}  // namespace
