// The main window becoming active again: the files re-read (day files, companies, ParamRel.cfg,
// RELKORVO.INI, the column layout, the print date) and the clerk's choices kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listagem_fixture.h"
#include "relkorvo/conexao_korvo.h"
#include "runtime/cp1252.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"

namespace {

using zvtest::Compra;

class Reativacao : public zvtest::RaizListagem {
  protected:
    // ParamRel.cfg of the working directory (bin/) naming endereco.
    void ParamRel(const std::string& endereco) {
        std::string bytes = "TCP " + endereco;
        bytes.resize(154, ' ');
        bytes[4 + endereco.size()] = '\0';
        Escreve("bin/ParamRel.cfg", bytes);
    }
    bool TemData(const Tf_relat& j, const std::string& data) {
        for (const std::string& d : j.cb_data_log.itens)
            if (d == data) return true;
        return false;
    }
};

// A listing of credit purchases of PDV001 on screen; then a new day's file, a new print date and
// a new switch address: all are seen, and the listing and its filters stay.
TEST_F(Reativacao, ANewDayAndNewSettingsAreReadAndTheListingStays) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    ParamRel("10.0.0.1");
    Tf_relat& j = Pronta();
    j.ItemMenuClick(ComandoRelat::ComprasCrdito1);
    j.cb_data_log.texto = "12/12/2026";
    j.cb_ident_pdv.texto = "PDV001";
    j.ItemMenuClick(ComandoRelat::BitBtn_Listar);
    const size_t linhas = j.StringGrid_relatorio.Linhas();
    ASSERT_GT(linhas, 2u);
    const int32_t tipo = j.TipoRelatorio;
    ASSERT_NE(tipo, 1);
    j.linha_selecionada = 3;
    const std::string titulo = j.titulo;
    ASSERT_EQ(ConexaoKorvo().endereco, "10.0.0.1");

    relogio.agora.day = 13;
    Escreve("log/log_1213.dat", Cabecalho());
    ParamRel("10.0.0.2");
    j.JanelaAtivada();

    EXPECT_TRUE(TemData(j, "13/12/2026"));
    EXPECT_EQ(j.cb_data_log.texto, "12/12/2026");
    EXPECT_EQ(j.TipoRelatorio, tipo);
    EXPECT_TRUE(j.Item("ComprasCrdito1").marcado);
    EXPECT_FALSE(j.Item("Todas1").marcado);
    EXPECT_EQ(j.cb_ident_pdv.texto, "PDV001");
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), linhas);
    EXPECT_EQ(j.linha_selecionada, 3);
    EXPECT_FALSE(j.ListBox_totais.itens.empty());
    EXPECT_EQ(j.titulo, titulo);
    EXPECT_EQ(j.prefixo_parametros, "Loja [00123] - Data da impressao 13/12/2026");
    EXPECT_EQ(j.gb_parametros, j.prefixo_parametros + " - " + j.nome_relatorio);
    EXPECT_EQ(ConexaoKorvo().endereco, "10.0.0.2");
    EXPECT_TRUE(dialogs.caixas.empty());
}

// A mount over ParamRel.cfg's name whose server never answers (another account's, made with
// allow_other): the window's creation and its activation read the address without asking the
// server anything, and take the name as they take a link there: a file that cannot be read.
TEST_F(Reativacao, AMountOverParamRelIsNeverLookedAcross) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    Diario({Compra(1, "111")});
    ASSERT_EQ(mkdir((raiz + "bin/ParamRel.cfg").c_str(), 0750), 0);
    using zvtest::FuseHolder;
    FuseHolder param = FuseHolder::At(raiz + "bin/ParamRel.cfg", FuseHolder::Holds::kEverything);
    ASSERT_TRUE(param.Ready());
    ConexaoKorvo() = ConexaoKorvoEstado{};
    std::vector<std::string> caixas;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&param}, [&] {
        Tf_relat& j = Pronta();
        j.JanelaAtivada();
        caixas = Textos();
    });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    ASSERT_FALSE(caixas.empty());
    EXPECT_EQ(caixas.back(), std::string("Arquivo de parâmetros vazio"_w1252));
    EXPECT_EQ(ConexaoKorvo().endereco, "");
}

// A chosen date whose files are gone falls back to the proposed date, as the activation sets it.
TEST_F(Reativacao, AVanishedDateFallsBackToTheProposedDate) {
    Diario({Compra(1, "111")});
    Diario({Compra(1, "111")}, "log/log_1211.dat");
    Tf_relat& j = Pronta();
    ASSERT_TRUE(TemData(j, "11/12/2026"));
    j.cb_data_log.texto = "11/12/2026";
    j.cb_ident_pdv.texto = "PDV001";
    std::remove((raiz + "log/log_1211.dat").c_str());
    j.JanelaAtivada();
    EXPECT_FALSE(TemData(j, "11/12/2026"));
    EXPECT_EQ(j.cb_data_log.texto, "12/12/2026");
    // The date's change event ran: the PDV filter is back to every PDV.
    EXPECT_EQ(j.cb_ident_pdv.texto, "TODOS");
}

// Per company: a new company folder joins the combo and the chosen company stays; a chosen
// company whose folder is gone falls back to the combo's first item and its dates.
TEST_F(Reativacao, CompaniesAreReadAgainAndAVanishedOneFallsBack) {
    Escreve("config/ConfLog.ini", "[log]\r\nTipoLog=3\r\n");
    Diario({Compra(1, "111")}, "log/Empresas/00000001/log_1212.dat");
    Diario({Compra(1, "111")}, "log/Empresas/00000002/log_1211.dat");
    Tf_relat& j = Pronta();
    j.cb_cod_empresa.texto = "00000002";
    j.cb_cod_empresaChange();
    ASSERT_EQ(j.cb_data_log.itens, std::vector<std::string>{"11/12/2026"});
    ItemMenu& credito = j.Item("ComprasCrdito1");
    j.ItemMenuClick(ComandoRelat::ComprasCrdito1);
    ASSERT_TRUE(credito.marcado);

    Diario({Compra(1, "111")}, "log/Empresas/00000003/log_1210.dat");
    Diario({Compra(1, "111")}, "log/Empresas/00000002/log_1209.dat");
    j.JanelaAtivada();
    EXPECT_EQ(j.cb_cod_empresa.itens,
              (std::vector<std::string>{"00000001", "00000002", "00000003", "TODAS"}));
    EXPECT_EQ(j.cb_cod_empresa.texto, "00000002");
    EXPECT_EQ(j.cb_data_log.itens, (std::vector<std::string>{"09/12/2026", "11/12/2026"}));
    EXPECT_EQ(j.cb_data_log.texto, "11/12/2026");
    EXPECT_TRUE(credito.marcado);

    std::remove((raiz + "log/Empresas/00000002/log_1211.dat").c_str());
    std::remove((raiz + "log/Empresas/00000002/log_1209.dat").c_str());
    std::remove((raiz + "log/Empresas/00000002").c_str());
    j.JanelaAtivada();
    EXPECT_EQ(j.cb_cod_empresa.texto, "00000001");
    EXPECT_EQ(j.cb_data_log.itens, std::vector<std::string>{"12/12/2026"});
    EXPECT_EQ(j.cb_data_log.texto, "12/12/2026");
    EXPECT_EQ(j.Pastas().pasta_log_primaria, raiz + "log/Empresas/00000001");
    EXPECT_TRUE(credito.marcado);
}

// A fault met on re-reading is told once: closing its box makes the window active again, and
// the same box must not come back at every return.
TEST_F(Reativacao, AFaultFoundOnReReadingIsToldOnce) {
    Diario({Compra(1, "111")});
    Tf_relat& j = Pronta();
    Escreve("log/log_1211.1ab", "x");
    j.JanelaAtivada();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Arquivo [log_1211.1ab] inválido."_w1252);
    j.JanelaAtivada();
    j.JanelaAtivada();
    EXPECT_EQ(dialogs.caixas.size(), 1u);
    // Another fault is told in its turn.
    Escreve("log/log_1210.2cd", "x");
    j.JanelaAtivada();
    ASSERT_EQ(dialogs.caixas.size(), 2u);
    EXPECT_EQ(dialogs.caixas[1].texto, "Arquivo [log_1210.2cd] inválido."_w1252);
    // The window's own commands still speak through the window's dialogs.
    j.cb_data_log.texto = "01/01/2020";
    j.ItemMenuClick(ComandoRelat::BitBtn_Listar);
    EXPECT_GT(dialogs.caixas.size(), 2u);
}

// Before the first activation a return does nothing (the activation reads everything); during a
// command it waits for the command's end.
TEST_F(Reativacao, NothingBeforeTheFirstActivationAndAfterTheRunningCommand) {
    Diario({Compra(1, "111")});
    Tf_relat& j = Inicia();
    j.JanelaAtivada();
    EXPECT_TRUE(j.cb_data_log.itens.empty());
    j.FormActivate();
    ASSERT_FALSE(TemData(j, "13/12/2026"));
    ASSERT_TRUE(j.ExecutaComando([&] {
        Escreve("log/log_1213.dat", Cabecalho());
        j.JanelaAtivada();
        EXPECT_FALSE(TemData(j, "13/12/2026"));
    }));
    EXPECT_TRUE(TemData(j, "13/12/2026"));
}

// A column layout saved meanwhile (by colsetup) shows on an empty grid; a listing on screen
// keeps its columns until the next listing.
TEST_F(Reativacao, ANewColumnLayoutShowsOnAnEmptyGridOnly) {
    Diario({Compra(1, "111")});
    Tf_relat& j = Pronta();
    const size_t colunas = j.StringGrid_relatorio.Colunas();
    ASSERT_GT(colunas, 3u);
    Escreve("config/VEVEZUZU.ini",
            "[TELA]\r\nCOL_HORA=_\r\nCOL_VALOR=_\r\nCOL_INDICE=_\r\n[IMPRESSORA]\r\n"
            "IMPRESSAO=GRAFICA\r\n");
    j.ItemMenuClick(ComandoRelat::BitBtn_Listar);
    Escreve("config/VEVEZUZU.ini",
            "[TELA]\r\nCOL_VALOR=_\r\nCOL_INDICE=_\r\n[IMPRESSORA]\r\nIMPRESSAO=GRAFICA\r\n");
    ASSERT_EQ(j.StringGrid_relatorio.Colunas(), 3u);  // the listing laid out the first file
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
    j.JanelaAtivada();
    EXPECT_EQ(j.StringGrid_relatorio.Colunas(), 3u);
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 3u);

    j.ItemMenuClick(ComandoRelat::Cancelamentos1);  // an empty grid of another kind
    Escreve("config/VEVEZUZU.ini",
            "[TELA]\r\nCOL_HORA=_\r\nCOL_INDICE=_\r\n[IMPRESSORA]\r\nIMPRESSAO=GRAFICA\r\n");
    j.JanelaAtivada();
    EXPECT_EQ(j.StringGrid_relatorio.Colunas(), 2u);
    EXPECT_EQ(j.StringGrid_relatorio.Celula(0, 0), "Hora");
}

}  // namespace
