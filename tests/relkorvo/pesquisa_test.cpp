// The search dialog and the time-interval dialog driving the real listing: the host-NSU,
// amount and time searches, the company filter, the key filters of the edits, the interval's
// checks and the interval asked by the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listagem_fixture.h"
#include "relkorvo/listagem.h"
#include "relkorvo/pesquisa.h"
#include "visao_formulario_fake.h"

namespace {

using zvtest::Compra;
using zvtest::RegistroBuilder;
using ListaNsu = std::vector<std::string>;

// Fixture with four purchases: a and b carry host NSU 123 in short and zero-padded form, b under
// company 00000002 on PDV002, c is NSU 124 at 11:00:00 with amount 0000000001000, and d is a
// refused (answer 05) NSU 0123 at 12:00:01; the test comments treat a and b as listed at 12:00:00.
class Pesquisa : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
        // Host NSU 123 in three forms, other companies, a refused one, other times and amounts.
        RegistroBuilder a = Compra(1, "123");
        RegistroBuilder b = Compra(2, "000000123");
        b.Empresa("00000002").Terminal("PDV002");
        RegistroBuilder c = Compra(3, "124");
        c.Hora("110000").Valor("0000000001000");
        RegistroBuilder d = Compra(4, "0123");
        d.Resposta("05").Hora("120001").Valor("0000000010000");
        Diario({a, b, c, d});
    }
    // Every test goes through here so that the company combo reads TODAS and both dialogs run
    // their roteiro on the fake views, letting a test play the user inside the modal dialog.
    Tf_relat& Janela() {
        Tf_relat& j = Pronta();
        j.cb_cod_empresa.texto = "TODAS";
        j.frmPesquisa.DefineVisao(&pesquisa);
        j.frm_interv_horario.DefineVisao(&intervalo);
        return j;
    }
    // The host NSUs of the listed rows.
    ListaNsu Nsus(Tf_relat& j) {
        ListaNsu nsus;
        // Data rows start at row 2, as the company check at row 2 in CompanyFilterNarrowsTheSearch
        // shows; rows with an empty NSU cell are skipped so only listed records count.
        for (size_t l = 2; l < j.StringGrid_relatorio.Linhas(); ++l) {
            const std::string nsu = Celula(j, COL_NSUHOST, l);
            if (!nsu.empty()) nsus.push_back(nsu);
        }
        return nsus;
    }
    // Types the keys into an edit through its key filter.
    static void Digita(std::string& edit, void (TfrmPesquisa::*filtro)(char&), TfrmPesquisa& p,
                       const std::string& teclas) {
        // Each key passes the edit's filter first; backspace (8) drops the last character, digits
        // are appended, and any key the filter replaced is ignored, mimicking what the edit would
        // accept.
        for (char t : teclas) {
            char tecla = t;
            (p.*filtro)(tecla);
            if (tecla == 8 && !edit.empty()) edit.pop_back();
            if (tecla >= '0' && tecla <= '9') edit += tecla;
            // Only the amount edit reformats after every key, so its KeyUp handler runs per key;
            // that is how 12345 turns into 123,45.
            if (filtro == &TfrmPesquisa::msk_valorKeyPress) p.msk_valorKeyUp();
        }
    }
    zvtest::VisaoFormularioFake pesquisa;
    zvtest::VisaoFormularioFake intervalo;
};

TEST_F(Pesquisa, HostNsuMatchesTheDecodedNsuWhateverItsCompanyKindOrPdv) {
    struct Caso {
        const char* digitado;
        ListaNsu nsus;
    };
    // Typing 000000123 finds a, b and the refused d, each shown with the nine-digit host NSU;
    // typing 123 finds nothing, so the typed text must match the nine-digit form.
    const Caso casos[] = {
        {"000000123", {"000000123", "000000123", "000000123"}},
        {"123", {}},
        {"000000124", {"000000124"}},
    };
    for (const Caso& c : casos) {
        Tf_relat& j = Janela();
        // Unchecking the Negadas1 item happens before each search; with it unchecked the 000000123
        // case still lists three rows, the refused d among them.
        j.Item("Negadas1").marcado = false;
        pesquisa.roteiro = [&] {
            Digita(j.frmPesquisa.ed_nsuhost, &TfrmPesquisa::ed_nsuhostKeyPress, j.frmPesquisa,
                   c.digitado);
            j.frmPesquisa.BitBtn1Click();
        };
        j.ItemMenuClick(ComandoRelat::Pesquisar1);
        EXPECT_EQ(Nsus(j), c.nsus) << c.digitado;
        EXPECT_FALSE(j.pesquisa_ativa);
        EXPECT_EQ(j.cb_ident_pdv.texto.substr(0, 5), "TODOS");
    }
    // One close per case: the dialog is shown and closed once for each of the three searches.
    EXPECT_EQ(pesquisa.fechado, 3);
}

TEST_F(Pesquisa, CompanyFilterNarrowsTheSearch) {
    Tf_relat& j = Janela();
    pesquisa.roteiro = [&] {
        // Setting the company combo from inside the dialog narrows the search to b, although a and
        // d share the host NSU.
        j.cb_cod_empresa.texto = "00000002";
        j.frmPesquisa.ed_nsuhost = "000000123";
        j.frmPesquisa.BitBtn1Click();
    };
    j.Pesquisar1Click();
    EXPECT_EQ(Nsus(j), ListaNsu{"000000123"});
    EXPECT_EQ(Celula(j, COL_EMPRESA, 2), "00000002");
}

TEST_F(Pesquisa, OnlyDigitsAndBackspaceReachTheEdits) {
    Tf_relat& j = Janela();
    TfrmPesquisa& p = j.frmPesquisa;
    for (auto filtro : {&TfrmPesquisa::ed_nsuhostKeyPress, &TfrmPesquisa::msk_valorKeyPress}) {
        for (char t : std::string("aZ-.,\r 09\b")) {
            char tecla = t;
            (p.*filtro)(tecla);
            // Digits and backspace pass unchanged; every other key, Enter and space included,
            // comes back as char 5.
            const bool passa = (t >= '0' && t <= '9') || t == '\b';
            EXPECT_EQ(tecla, passa ? t : char(5)) << int(t);
        }
    }
    Digita(p.ed_nsuhost, &TfrmPesquisa::ed_nsuhostKeyPress, p, "1a2");
    EXPECT_EQ(p.ed_nsuhost, "12");
}

TEST_F(Pesquisa, AmountEditShowsAnAmountAndMatchesTheListedText) {
    Tf_relat& j = Janela();
    TfrmPesquisa& p = j.frmPesquisa;
    p.FormActivate();
    p.rb_valor = true;
    p.rb_nsuhost = false;
    p.rb_valorClick();
    // The amount edit keeps the last two digits as cents and groups thousands with dots: 12345
    // gives 123,45, one more 6 gives 1.234,56.
    Digita(p.msk_valor, &TfrmPesquisa::msk_valorKeyPress, p, "12345");
    EXPECT_EQ(p.msk_valor, "123,45");
    Digita(p.msk_valor, &TfrmPesquisa::msk_valorKeyPress, p, "6");
    EXPECT_EQ(p.msk_valor, "1.234,56");

    pesquisa.roteiro = [&] {
        p.rb_valor = true;
        p.rb_nsuhost = false;
        p.rb_valorClick();
        // The value 1000 is shown as 10,00 and matches only c, whose stored amount 0000000001000
        // lists as that text.
        Digita(p.msk_valor, &TfrmPesquisa::msk_valorKeyPress, p, "1000");
        EXPECT_EQ(p.msk_valor, "10,00");
        p.BitBtn1Click();
    };
    j.Pesquisar1Click();
    EXPECT_EQ(Nsus(j), ListaNsu{"000000124"});
    // After the search, focus is left on the amount edit, the one used.
    EXPECT_EQ(pesquisa.focos.back(), "msk_valor");
}

TEST_F(Pesquisa, TimeSearchCompletesAnEmptyStartAndIncludesTheEnd) {
    Tf_relat& j = Janela();
    TfrmPesquisa& p = j.frmPesquisa;
    pesquisa.roteiro = [&] {
        p.rb_horario = true;
        p.rb_nsuhost = false;
        p.rb_horarioClick();
        EXPECT_TRUE(p.horas_visiveis);
        EXPECT_FALSE(p.ed_nsuhost_visivel);
        p.msk_hora_final = "12:00:00";
        p.BitBtn1Click();
    };
    j.Pesquisar1Click();
    // Leaving the start empty makes the search fill it with 00:00:00; the end bound is inclusive,
    // so a and b at 12:00:00 match while d at 12:00:01 does not.
    EXPECT_EQ(p.msk_hora_inicial, "00:00:00");
    EXPECT_EQ(p.msk_hora_final, "12:00:00");
    // 12:00:00 (two records) and 11:00:00 match; 12:00:01 does not.
    EXPECT_EQ(Nsus(j), (ListaNsu{"000000123", "000000123", "000000124"}));
}

TEST_F(Pesquisa, NothingToSearchSaysCampoVazio) {
    Tf_relat& j = Janela();
    // Confirming with no field filled shows one OK box, lists nothing and closes the dialog once.
    pesquisa.roteiro = [&] { j.frmPesquisa.BitBtn1Click(); };
    j.Pesquisar1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Campo Vazio");
    EXPECT_EQ(dialogs.caixas[0].botoes, uint32_t(BOTAO_OK));
    EXPECT_TRUE(Nsus(j).empty());
    EXPECT_EQ(pesquisa.fechado, 1);
    EXPECT_FALSE(j.pesquisa_ativa);
}

TEST_F(Pesquisa, EachOpeningStartsWithTheHostNsuSearchAndEmptyFields) {
    Tf_relat& j = Janela();
    TfrmPesquisa& p = j.frmPesquisa;
    // Stale state from a previous use, which the next opening must clear.
    p.rb_horario = true;
    p.rb_nsuhost = false;
    p.msk_valor = "1,00";
    p.ed_nsuhost = "9";
    p.msk_hora_inicial = "01:00:00";
    // Inside the dialog the active-search mark is set; closing without confirming clears it again.
    pesquisa.roteiro = [&] { EXPECT_TRUE(j.pesquisa_ativa); };
    j.Pesquisar1Click();
    EXPECT_TRUE(p.rb_nsuhost);
    EXPECT_FALSE(p.rb_valor);
    EXPECT_TRUE(p.ed_nsuhost.empty());
    EXPECT_TRUE(p.msk_valor.empty());
    // On reopening, the start time goes back to kHoraVazia, only the host NSU edit is visible and
    // it gets the focus.
    EXPECT_EQ(p.msk_hora_inicial, kHoraVazia);
    EXPECT_FALSE(p.horas_visiveis);
    EXPECT_FALSE(p.msk_valor_visivel);
    EXPECT_TRUE(p.ed_nsuhost_visivel);
    EXPECT_EQ(pesquisa.focos.back(), "ed_nsuhost");
    // Closed without searching: the mark is gone.
    EXPECT_FALSE(j.pesquisa_ativa);
}

TEST(HoraDoDia, ReadsTimesOfDayOnly) {
    struct Caso {
        const char* texto;
        int32_t segundos;  // -1: not a time
    };
    // Only the eight-character HH:MM:SS form within a day is read; a blank tens digit of the hour
    // counts as zero, so " 9:05:07" is 9*3600+5*60+7 = 32707, while 24 hours, 60 minutes or
    // seconds, short or long text and letters are refused.
    const Caso casos[] = {
        {"00:00:00", 0},   {"23:59:59", 86399}, {"12:00:00", 43200}, {" 9:05:07", 32707},
        {"25:00:00", -1},  {"12:60:00", -1},    {"12:00:60", -1},    {"  :  :  ", -1},
        {"12:00", -1},     {"1a:00:00", -1},    {"", -1},            {"123:00:00", -1},
    };
    for (const Caso& c : casos) {
        int32_t s = -1;
        const bool lida = LeHoraDoDia(c.texto, s);
        EXPECT_EQ(lida, c.segundos >= 0) << c.texto;
        if (lida) {
            EXPECT_EQ(s, c.segundos) << c.texto;
        }
    }
}

// ---- The time-interval dialog ------------------------------------------------------------

TEST_F(Pesquisa, IntervalEditsAreCheckedWhenLeft) {
    struct Caso {
        bool inicial;
        const char* texto;
        const char* depois;
        const char* mensagem;  // nullptr: none
    };
    // An out-of-range time is blanked to the mask with a message naming the edit; an empty start
    // becomes 00:00:00, an empty end 23:59:59, and a valid time stays as typed.
    const Caso casos[] = {
        {true, "25:00:00", "  :  :  ", "Hora Inicial Inv\xE1lida"},
        {false, "24:00:00", "  :  :  ", "Hora Final Inv\xE1lida"},
        {true, "  :  :  ", "00:00:00", nullptr},
        {false, "  :  :  ", "23:59:59", nullptr},
        {true, "08:30:00", "08:30:00", nullptr},
    };
    for (const Caso& c : casos) {
        Tf_relat& j = Janela();
        Tfrm_interv_horario& d = j.frm_interv_horario;
        dialogs.caixas.clear();
        intervalo.focos.clear();
        d.FormActivate();
        // Activating the interval dialog puts focus on the start edit; the focus list is cleared
        // first so only this opening counts.
        EXPECT_EQ(intervalo.focos, ListaNsu{"msk_hora_inicial"});
        std::string& edit = c.inicial ? d.msk_hora_inicial : d.msk_hora_final;
        edit = c.texto;
        if (c.inicial) {
            d.msk_hora_inicialExit();
        } else {
            d.msk_hora_finalExit();
        }
        EXPECT_EQ(edit, c.depois) << c.texto;
        if (c.mensagem != nullptr) {
            ASSERT_EQ(dialogs.caixas.size(), 1u) << c.texto;
            EXPECT_EQ(dialogs.caixas[0].texto, c.mensagem);
            // After an invalid entry, focus returns to the edit that was left so it can be
            // corrected.
            EXPECT_EQ(intervalo.focos.back(), c.inicial ? "msk_hora_inicial" : "msk_hora_final");
        } else {
            EXPECT_TRUE(dialogs.caixas.empty()) << c.texto;
        }
    }
}

TEST_F(Pesquisa, EnterMovesToTheNextControl) {
    Tf_relat& j = Janela();
    char enter = 13;
    // Enter is swallowed (set to 0) and moves focus once; any other key passes untouched and moves
    // nothing.
    j.frm_interv_horario.FormKeyPress(enter);
    EXPECT_EQ(enter, 0);
    EXPECT_EQ(intervalo.proximo, 1);
    char outra = '1';
    j.frm_interv_horario.FormKeyPress(outra);
    EXPECT_EQ(outra, '1');
    EXPECT_EQ(intervalo.proximo, 1);
}

class PesquisaComHorario : public Pesquisa {
  protected:
    void SetUp() override {
        Pesquisa::SetUp();
        // With SelecionarHorario=Sim in the settings file, listing asks for a time interval first.
        Escreve("config/RELKORVO.INI", "[Geral]\r\nSelecionarHorario=Sim\r\n");
    }
};

TEST_F(PesquisaComHorario, ListButtonAsksTheIntervalAndKeepsItForTheRun) {
    Tf_relat& j = Janela();
    intervalo.roteiro = [&] {
        j.frm_interv_horario.msk_hora_inicial = "11:30:00";
        j.frm_interv_horario.bt_pesquisarClick();
    };
    // Listing shows the interval dialog once; the empty end is filled with 23:59:59, so from
    // 11:30:00 on a, b and d are listed, c at 11:00:00 is not, and the interval stays on
    // afterwards.
    Lista(j);
    EXPECT_EQ(intervalo.mostrado, 1);
    EXPECT_EQ(intervalo.fechado, 1);
    EXPECT_TRUE(j.Horario().ligado);
    EXPECT_EQ(j.frm_interv_horario.msk_hora_final, "23:59:59");
    // 12:00:00 twice and 12:00:01; 11:00:00 is before the start.
    EXPECT_EQ(Nsus(j), (ListaNsu{"000000123", "000000123", "000000123"}));
}

TEST_F(PesquisaComHorario, TimeSearchListsAtOnceWithoutTheIntervalDialog) {
    Tf_relat& j = Janela();
    TfrmPesquisa& p = j.frmPesquisa;
    pesquisa.roteiro = [&] {
        p.rb_horario = true;
        p.rb_nsuhost = false;
        p.rb_horarioClick();
        p.msk_hora_inicial = "10:00:00";
        p.msk_hora_final = "11:00:00";
        // A time search carries its own bounds, so the interval dialog is never shown; the
        // 10:00:00 to 11:00:00 range includes c at exactly 11:00:00.
        p.BitBtn1Click();
    };
    j.Pesquisar1Click();
    EXPECT_EQ(intervalo.mostrado, 0);
    EXPECT_EQ(Nsus(j), ListaNsu{"000000124"});
}

TEST_F(PesquisaComHorario, HostNsuSearchFirstAsksTheIntervalThenAppliesBoth) {
    Tf_relat& j = Janela();
    intervalo.roteiro = [&] {
        EXPECT_TRUE(j.pesquisa_ativa);
        j.frm_interv_horario.msk_hora_inicial = "12:00:00";
        j.frm_interv_horario.msk_hora_final = "12:00:00";
        j.frm_interv_horario.bt_pesquisarClick();
    };
    pesquisa.roteiro = [&] {
        j.frmPesquisa.ed_nsuhost = "000000123";
        j.frmPesquisa.BitBtn1Click();
    };
    // The interval dialog opens while the host-NSU search is still active; the 12:00:00 to
    // 12:00:00 interval then drops d at 12:00:01, leaving a and b.
    j.Pesquisar1Click();
    EXPECT_EQ(intervalo.mostrado, 1);
    // The refused record of 12:00:01 has host NSU 123 too but lies outside the interval.
    EXPECT_EQ(Nsus(j), (ListaNsu{"000000123", "000000123"}));
    EXPECT_FALSE(j.pesquisa_ativa);
}

}  // namespace
