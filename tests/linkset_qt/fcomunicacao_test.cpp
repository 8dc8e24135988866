// The communication settings form on real widgets (offscreen): made by the model and by the
// configurator host, the page switch, the button-state rule, leaving, deleting and the field
// rules, driven with Qt Test in a product root of its own, with scripted box answers and a
// recording host callback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "support/comunic_cnf.h"
#include "support/dialogs_fake.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "../linkset/raiz_linkset.h"
#include "apoio_forms.h"

namespace {

using zvtest::interface_host;
using zvtest::rede_tcpip;
using zvtest::rede_x25;
using zvtest::registro;

// Networks named as the IFs they serve, so that a host pair (network n, IF n·10) is accepted.
constexpr const char* kLinksetBin =
    "[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n"
    "[REDES]\n010=Banco Cem\n011=Banco Cem\n012=Banco Cem\n013=Banco Cem\n"
    "[IFS]\n100=Banco Cem\n229=Carga\n303=Trezentos\n";

// Every call of the configurator host callback as (code, text). It is global because the callback
// is a plain function with no context.
std::vector<std::pair<int, std::string>> g_avisos;

// The first argument is not recorded.
void callback_host(int, int codigo, const char* texto) { g_avisos.emplace_back(codigo, texto); }

void sai_do_campo(QWidget* campo) {
    // Focus events are sent straight to the widget, so the form's enter and leave handlers run
    // without the window being active or focus really moving.
    QFocusEvent saida(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(campo, &saida);
}
void entra_no_campo(QWidget* campo) {
    QFocusEvent entrada(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(campo, &entrada);
}

// The change-log entries of the form's deletions stay in the test.
class FormComunicacao : public RaizComLog {
  protected:
    // Each test starts from its own Linkset.bin, an empty callback record and no host record, so
    // host mode is entered only where a test calls `host()`.
    void SetUp() override {
        RaizComLog::SetUp();
        if (HasFatalFailure()) return;
        grava_linkset_bin(kLinksetBin);
        g_avisos.clear();
        EsqueceHost();
    }
    void TearDown() override {
        // A host record stored by one test must not turn the next test's forms into host forms.
        EsqueceHost();
        RaizComLog::TearDown();
    }

    // A form made by the model of (rede, IF), shown.
    std::unique_ptr<Tf_Comunicacao> abre(int rede, int codigo_if, int tipo_dados = 0,
                                         uint16_t mascara = 0, uint8_t flag = 0) {
        // The data kind, type mask and flag are set before `Carrega`, so loading and then the form
        // see them.
        modelo_ = std::make_unique<TComunicacao>(nullptr, tipo_dados, codigo_if, rede, "", cnf(), "T");
        modelo_->MascaraTipos = mascara;
        modelo_->Flag = flag;
        EXPECT_TRUE(modelo_->Carrega());
        auto form = std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_.get());
        form->show();
        return form;
    }

    // The host record of the configurator host, with the recording callback.
    void host(int rede, int codigo_if, int16_t nivel = 0, uint16_t mascara = 0,
              int16_t rede2 = 0, int16_t if2 = 0) {
        // Value-initialised so fields not set here are zero. `rede2` and `if2` go into
        // `QtdCertificados` and `MostraUrlsLogon`, which the host-mode refusal test sets to 0/0
        // and 999/999.
        TInformacoesHost registro{};
        registro.CodigoRede = static_cast<int16_t>(rede);
        registro.CodigoIF = static_cast<int16_t>(codigo_if);
        registro.NivelOperador = nivel;
        registro.MascaraTipos = mascara;
        registro.QtdCertificados = rede2;
        registro.MostraUrlsLogon = if2;
        registro.CallBack = callback_host;
        GuardaInformacoesHost(registro);
    }

    static void escolhe(Tf_Comunicacao& form, const std::string& inicio) { EscolheInterface(form, inicio); }

    std::unique_ptr<TComunicacao> modelo_;
};

TEST_F(FormComunicacao, CharacterSetGroupsFollowTheMode) {
    grava({rede_tcpip(10, 6, 200, "10.0.0.1", 1, "", 0, 0, 2)});
    struct Caso {
        int modo;
        int item;
        bool habilitado;
    };
    // The data kind's low bit picks the item, 0 ASCII or 1 EBCDIC. Among these cases the groups
    // are enabled only for 128 and 129, so 129 gives item 1 "EBCDIC", enabled.
    for (const Caso& c : {Caso{0, 0, false}, Caso{1, 1, false}, Caso{128, 0, true}, Caso{129, 1, true}}) {
        auto form = abre(10, 100, c.modo);
        // All three pages' groups follow the same kind.
        for (GrupoRadio* grupo : {form->RadioGroupX25AE, form->RadioGroupTCPAE, form->RadioGroupSSLAE}) {
            EXPECT_EQ(grupo->ItemIndex(), c.item) << c.modo;
            EXPECT_EQ(DeQt(grupo->Botao(grupo->ItemIndex())->text()), c.item == 1 ? "EBCDIC" : "ASCII");
            EXPECT_EQ(grupo->isEnabled(), c.habilitado) << c.modo;
        }
    }
}

TEST_F(FormComunicacao, PagesShowPortsSizesAndFormats) {
    // Direct TCP/IP: ports stored as 0 show empty, ASCII size 7.
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 0, "10.0.0.2", 0, 2, 7)});
    auto tcp = abre(10, 100);
    EXPECT_TRUE(tcp->AbaVisivel(tcp->TabSheetTcpIp));
    EXPECT_EQ(texto(tcp->EditEndereco1Roteador), "10.0.0.1");
    EXPECT_EQ(texto(tcp->EditPorta1Roteador), "");
    EXPECT_EQ(texto(tcp->EditPorta2Roteador), "");
    EXPECT_TRUE(tcp->RadioButton_ASCII->isChecked());
    EXPECT_EQ(texto(tcp->Edit_ASCII), "7");
    tcp.reset();

    // Format 127: "Sem Tamanho" on the SSL page; the TCP/IP page has no radio for it and shows
    // the format its Salvar stores instead, low-high.
    grava({rede_tcpip(10, 2, 0, "10.0.0.1", 443, "", 0, 127, 0),
           rede_tcpip(11, 6, 0, "10.0.0.1", 1, "", 0, 127, 0)});
    auto ssl = abre(10, 100);
    EXPECT_TRUE(ssl->AbaVisivel(ssl->TabSheetSSL));
    EXPECT_TRUE(ssl->RadioButtonSemTamanho_SSL->isChecked());
    EXPECT_EQ(texto(ssl->EditPorta1Roteador_SSL), "443");
    ssl.reset();
    // Network 11 is direct TCP/IP with format 127. Only the low-high binary radio is checked.
    auto direto = abre(11, 100);
    for (QRadioButton* r : {direto->RadioButtonBinario_HL, direto->RadioButton_ASCII,
                            direto->RadioButton_BCD})
        EXPECT_FALSE(r->isChecked()) << DeQt(r->objectName());
    EXPECT_TRUE(direto->RadioButtonBinario_LH->isChecked());
}

TEST_F(FormComunicacao, EmptyEntryOnDirectTcpIpShowsTheGatewayBoxes) {
    grava({});
    PerfilIni ini = confcom();
    // Gateway settings in confcom.ini with no network entry: the two values check the gateway box
    // and the second-protocol box.
    ini.EscreveTexto("Gateway", "Criptografia", "HABILITADA");
    ini.EscreveTexto("Gateway", "ZurPrtl", "1");
    auto form = abre(10, 100);
    escolhe(*form, "Interface Host 6");
    EXPECT_TRUE(form->AbaVisivel(form->TabSheetTcpIp));
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "");
    EXPECT_TRUE(form->CheckBoxHabKorvoGW->isChecked());
    EXPECT_TRUE(form->CheckBoxProtocolo2->isChecked());
    EXPECT_TRUE(form->CheckBoxProtocolo2->isEnabled());
    EXPECT_EQ(DeQt(form->GroupBoxCriptoGateway->title()), Msg(256));
}

TEST_F(FormComunicacao, SubNetwork02Captions) {
    grava({rede_x25(11, 1, 0, 0, "", 0, "1", "2"), rede_tcpip(12, 2, 0, "10.0.0.1", 1, "", 0, 0, 2),
           rede_tcpip(13, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    PerfilIni ini = confcom();
    // Sub-network is switched on under "Carga", IF 229's name, and under "303", not under IF 303's
    // name "Trezentos".
    ini.EscreveTexto("Carga", "HabilitaSubRede", "1");
    ini.EscreveTexto("303", "HabilitaSubRede", "1");
    struct Caso {
        int rede;
        int codigo_if;
        int primeira;
        int segunda;
    };
    // Network 11 is X.25, 12 SSL and 13 direct TCP/IP. Only IF 303's X.25 and SSL pages show
    // 224/225; all other cases show 717/718. The sub-network group stays visible in every case.
    for (const Caso& c : {Caso{11, 229, 717, 718}, Caso{12, 229, 717, 718}, Caso{13, 229, 717, 718},
                          Caso{11, 303, 224, 225}, Caso{12, 303, 224, 225}, Caso{13, 303, 717, 718}}) {
        auto form = abre(c.rede, c.codigo_if);
        QGroupBox* principal = c.rede == 11 ? form->GroupBox7 : c.rede == 12 ? form->GroupBox13 : form->GroupBox5;
        QGroupBox* sub = c.rede == 11 ? form->GroupBox8 : c.rede == 12 ? form->GroupBox12 : form->GroupBox4;
        EXPECT_EQ(DeQt(principal->title()), Msg(c.primeira)) << c.rede << " " << c.codigo_if;
        EXPECT_EQ(DeQt(sub->title()), Msg(c.segunda)) << c.rede << " " << c.codigo_if;
        EXPECT_FALSE(sub->isHidden());
    }
}

TEST_F(FormComunicacao, KindsChooseWhatThePageEnables) {
    grava({});
    // Mask 0x100 leaves "Web Services" as the only combo item and its page as the only one shown.
    auto web = abre(10, 100, 0, 0x100);
    ASSERT_EQ(web->ComboBoxInterfaceComunic->count(), 1);
    EXPECT_EQ(DeQt(web->ComboBoxInterfaceComunic->itemText(0)), "Web Services");
    for (QWidget* pagina : {web->TabSheetX25, web->TabSheetTcpIp, web->TabSheetSSL})
        EXPECT_FALSE(web->AbaVisivel(pagina));
    EXPECT_TRUE(web->AbaVisivel(web->TabSheet_WebServices));
    web.reset();

    auto form = abre(10, 100);
    escolhe(*form, "Interface Host 3");
    // Kind 3 enables the port choice and gateway code and hides the gateway crypto box. Kind 6
    // does the reverse.
    EXPECT_TRUE(form->RadioGroupCnfPorta->isEnabled());
    EXPECT_TRUE(form->GroupBoxCodTefGw->isEnabled());
    EXPECT_FALSE(form->GroupBoxTcpIpDireto->isEnabled());
    EXPECT_TRUE(form->GroupBoxCriptoGateway->isHidden());
    escolhe(*form, "Interface Host 6");
    EXPECT_TRUE(form->GroupBoxTcpIpDireto->isEnabled());
    EXPECT_FALSE(form->RadioGroupCnfPorta->isEnabled());
    EXPECT_FALSE(form->GroupBoxCriptoGateway->isHidden());
    // Without flag 1 the crypto box sits at y 155. Flag 1 shows the header-sum box and puts the
    // crypto box at 198, 43 pixels lower.
    EXPECT_EQ(form->GroupBoxCriptoGateway->y(), 155);
    form.reset();

    auto com_soma = abre(10, 100, 0, 0, 1);
    escolhe(*com_soma, "Interface Host 6");
    EXPECT_EQ(com_soma->GroupBoxCriptoGateway->y(), 198);
    EXPECT_FALSE(com_soma->GroupBoxSomaHeader->isHidden());
}

TEST_F(FormComunicacao, NoHostInterfaceClosesTheFormAfterMessage111) {
    // Only a network record, with no host-interface record, so the form has no interface to offer.
    zvtest::grava_comunic(cnf(), {registro(1, rede_tcpip(10, 6, 0, "", 0, "", 0, 0, 0))});
    auto form = abre(10, 100);
    EXPECT_TRUE(mostrou(111));
    // Polled, because the form hides through the event loop after message 111 rather than during
    // the constructor.
    QTRY_VERIFY(!form->isVisible());
}

TEST_F(FormComunicacao, IFWithoutANameShowsMessage689AndDisablesTheCombo) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    // IF 101 has no entry in the [IFS] section, so it has no name. The box is an error, and the
    // combo and the address field are disabled and empty.
    auto form = abre(10, 101);
    EXPECT_TRUE(mostrou(689));
    EXPECT_EQ(dialogos_.caixas.front().icone, IconeDialogo::Erro);
    EXPECT_FALSE(form->ComboBoxInterfaceComunic->isEnabled());
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "");
    EXPECT_FALSE(form->EditEndereco1Roteador->isEnabled());
}

TEST_F(FormComunicacao, HostModeRefusesAnUnpairedNetworkAndIF) {
    grava({});
    struct Caso {
        int16_t rede2;
        int16_t if2;
        int mensagem;
    };
    // 0/0 pairs nothing and gets 745. 999/999 gets 689, since neither code is named in
    // Linkset.bin.
    for (const Caso& c : {Caso{0, 0, 745}, Caso{999, 999, 689}}) {
        dialogos_.caixas.clear();
        host(10, 229, 0, 0, c.rede2, c.if2);
        // The form is built from the host record. Delete-on-close is turned off so the
        // `unique_ptr` stays its only owner.
        std::unique_ptr<QWidget> janela(CriaTf_Comunicacao(nullptr));
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* form = static_cast<Tf_Comunicacao*>(janela.get());
        form->show();
        ASSERT_FALSE(dialogos_.caixas.empty());
        EXPECT_EQ(dialogos_.caixas.front().texto, Msg(c.mensagem));
        // Only leaving stays enabled. The combo, the fields and the delete buttons are locked.
        EXPECT_TRUE(form->BitBtnRetornar->isEnabled());
        for (QWidget* w : {static_cast<QWidget*>(form->ComboBoxInterfaceComunic),
                           static_cast<QWidget*>(form->EditEndereco1Roteador),
                           static_cast<QWidget*>(form->CheckBoxHabKorvoGW),
                           static_cast<QWidget*>(form->BitBtnX25_Excluir)})
            EXPECT_FALSE(w->isEnabled()) << DeQt(w->objectName());
    }
}

TEST_F(FormComunicacao, HostModeCallsBackAtShowAndLeave) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    host(10, 100);
    // Not held in a `unique_ptr`: this form deletes itself on close, and the `QPointer` turns null
    // when it does.
    QWidget* janela = CriaTf_Comunicacao(nullptr);
    QPointer<QWidget> vigia(janela);
    auto* form = static_cast<Tf_Comunicacao*>(janela);
    form->show();
    ASSERT_GE(g_avisos.size(), 2u);
    // At show the host gets (100, "") and then (1, "").
    EXPECT_EQ(g_avisos[0], (std::pair<int, std::string>{100, ""}));
    EXPECT_EQ(g_avisos[1], (std::pair<int, std::string>{1, ""}));
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "10.0.0.1");

    // A field's hint goes to the host on entry and is cleared on exit.
    g_avisos.clear();
    entra_no_campo(form->EditEndereco1Roteador);
    sai_do_campo(form->EditEndereco1Roteador);
    ASSERT_EQ(g_avisos.size(), 2u);
    // Entering sends the field's hint under code 100. Leaving sends an empty text under the same
    // code.
    EXPECT_EQ(g_avisos[0], (std::pair<int, std::string>{100, Msg(100)}));
    EXPECT_EQ(g_avisos[1], (std::pair<int, std::string>{100, ""}));

    g_avisos.clear();
    form->ButtonMensagem_Cancelar->click();
    ASSERT_FALSE(g_avisos.empty());
    // Cancel ends with a callback of code 0 before the window goes away.
    EXPECT_EQ(g_avisos.back().first, 0);
    QTRY_VERIFY(vigia.isNull());  // deleted on close
}

// Each field sends its own hint text to the configurator host on entry and an empty one on
// exit; the texts are the settings layouts' (Windows-1252 bytes), not whatever the table holds.
TEST_F(FormComunicacao, EachFieldsHintIsTheLayoutsText) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    host(10, 100);
    std::unique_ptr<QWidget> janela(CriaTf_Comunicacao(nullptr));
    janela->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* form = static_cast<Tf_Comunicacao*>(janela.get());
    form->show();
    const std::string ip_primario = "Digite o endere\xE7o IP prim\xE1rio.";
    const std::string ip_secundario = "Digite o endere\xE7o IP secund\xE1rio.";
    const std::string porta_primaria =
        "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP prim\xE1rio.";
    const std::string porta_secundaria =
        "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP secund\xE1rio.";
    const std::string user_data = "Digite o UserData.";
    const std::string remoto = "Digite o endere\xE7o remoto.";
    const std::string formato = "Selecione o formato dos dados.";
    const std::string ascii = "Digite o tamanho do campo ASCII.";
    const std::string bcd = "Digite o tamanho do campo BCD.";
    // A radio group is entered through one of its buttons.
    const auto botao = [](GrupoRadio* g) -> QWidget* { return g->Botoes()->buttons().front(); };
    const std::pair<QWidget*, std::string> casos[] = {
        {form->EditEndereco1Roteador, ip_primario},
        {form->EditEndereco1_SubRede2, ip_primario},
        {form->EditEndereco1_SubRede2_SSL, ip_primario},
        {form->EditEndereco2Roteador, ip_secundario},
        {form->EditEndereco2_SubRede2, ip_secundario},
        {form->EditEndereco2_SubRede2_SSL, ip_secundario},
        {form->EditEnderecoLocal, "Digite o Endere\xE7o Local."},
        {form->EditPorta1Roteador, porta_primaria},
        {form->EditPorta1_SubRede2, porta_primaria},
        {form->EditPorta1_SubRede2_SSL, porta_primaria},
        {form->EditPorta2Roteador, porta_secundaria},
        {form->EditPorta2_SubRede2, porta_secundaria},
        {form->EditPorta2_SubRede2_SSL, porta_secundaria},
        {form->EditUserData, user_data},
        {form->EditUserData_SubRede2, user_data},
        {form->EditEnderecoRemoto, remoto},
        {form->EditEnderecoRemoto_SubRede2, remoto},
        {botao(form->RadioGroupCnfPorta),
         "Selecione o tipo de configura\xE7\xE3o da Porta de comunica\xE7\xE3o."},
        {botao(form->RadioGroupTCPAE), formato},
        {botao(form->RadioGroupSSLAE), formato},
        {botao(form->RadioGroupX25AE), formato},
        {form->Edit_ASCII, ascii},
        {form->Edit_ASCII_SSL, ascii},
        {form->Edit_BCD, bcd},
        {form->Edit_BCD_SSL, bcd},
        {form->EditEndereco1Roteador_SSL, "Digite o endere\xE7o IP ou o Host prim\xE1rio."},
        {form->EditEndereco2Roteador_SSL, "Digite o endere\xE7o IP ou o Host secund\xE1rio."},
        {form->EditPorta1Roteador_SSL,
         "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP ou Host prim\xE1rio."},
        {form->EditPorta2Roteador_SSL,
         "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP ou Host secund\xE1rio."},
    };
    // `ASSERT_GE`, since other callbacks may come between enter and leave. Only the first and the
    // last are checked.
    for (const auto& [campo, dica] : casos) {
        SCOPED_TRACE(DeQt(campo->objectName()));
        g_avisos.clear();
        entra_no_campo(campo);
        sai_do_campo(campo);
        ASSERT_GE(g_avisos.size(), 2u);
        EXPECT_EQ(g_avisos.front(), (std::pair<int, std::string>{100, dica}));
        EXPECT_EQ(g_avisos.back(), (std::pair<int, std::string>{100, ""}));
    }
}

TEST_F(FormComunicacao, NoHintOutsideHostMode) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    // A host record exists, but the form is made by the model, so entering and leaving a field
    // sends nothing.
    host(10, 100);
    auto form = abre(10, 100);
    g_avisos.clear();
    entra_no_campo(form->EditEndereco1Roteador);
    sai_do_campo(form->EditEndereco1Roteador);
    EXPECT_TRUE(g_avisos.empty());
}

TEST_F(FormComunicacao, Message113DecidesWhetherTheFormCloses) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    auto form = abre(10, 100);
    form->IndicaAlteracao();
    // A marked change enables Salvar and disables Excluir on the page.
    EXPECT_TRUE(form->BitBtnTcpIp_Salvar->isEnabled());
    EXPECT_FALSE(form->BitBtnTcpIp_Excluir->isEnabled());
    // Question 113 under title `Msg(8)`: No keeps the form open and Yes closes it.
    dialogos_.respostas = {BOTAO_NAO};
    form->ButtonMensagem_Cancelar->click();
    EXPECT_EQ(dialogos_.caixas.back().texto, Msg(113));
    EXPECT_EQ(dialogos_.caixas.back().titulo, Msg(8));
    EXPECT_TRUE(form->isVisible());
    dialogos_.respostas = {BOTAO_SIM};
    form->ButtonMensagem_Cancelar->click();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FormComunicacao, QuestionButtonsReadMessages219And220) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    auto form = abre(10, 100);
    form->IndicaAlteracao();
    // Drops the scripted boxes, so the form raises a real `QMessageBox`.
    DefineDialogosLinkset(nullptr);  // Qt's own boxes
    QStringList textos;
    QString titulo;
    // Fires inside the box's modal loop, records its title and button texts, then answers No so
    // `click()` returns.
    QTimer::singleShot(50, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(caixa, nullptr);
        titulo = caixa->windowTitle();
        for (QAbstractButton* b : caixa->buttons()) textos << b->text();
        caixa->button(QMessageBox::No)->click();
    });
    form->ButtonMensagem_Cancelar->click();
    EXPECT_EQ(DeQt(titulo), Msg(8));
    EXPECT_TRUE(textos.contains(ParaQt(Msg(219)))) << textos.join(",").toStdString();
    EXPECT_TRUE(textos.contains(ParaQt(Msg(220))));
    EXPECT_TRUE(form->isVisible());  // answered No
}

TEST_F(FormComunicacao, RestrictedOperatorLevels) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    struct Caso {
        int16_t nivel;
        bool web_excluido;
    };
    // Both levels disable the three page delete buttons. On the Web page level 4 deletes (115),
    // and level 2 follows the question with box 30 under title 16 instead.
    for (const Caso& c : {Caso{2, false}, Caso{4, true}}) {
        dialogos_.caixas.clear();
        host(10, 100, c.nivel);
        auto form = abre(10, 100);
        for (QPushButton* b : {form->BitBtnX25_Excluir, form->BitBtnTcpIp_Excluir, form->BitBtnSSL_Excluir})
            EXPECT_FALSE(b->isEnabled()) << c.nivel;
        form.reset();

        // A new host record with mask 0x100, for the Web Services form.
        host(10, 100, c.nivel, 0x100);
        auto web = abre(10, 100, 0, 0x100);
        dialogos_.caixas.clear();
        dialogos_.respostas = {BOTAO_SIM};
        web->BitBtnWeb_Excluir->click();
        if (c.web_excluido) {
            EXPECT_TRUE(mostrou(115)) << c.nivel;
        } else {
            ASSERT_EQ(dialogos_.caixas.size(), 2u);
            EXPECT_EQ(dialogos_.caixas[1].texto, Msg(30));
            EXPECT_EQ(dialogos_.caixas[1].titulo, Msg(16));
            EXPECT_FALSE(mostrou(115));
        }
    }
}

TEST_F(FormComunicacao, DeletingATcpIpConfiguration) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    confcom().EscreveTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal", "1");
    auto form = abre(10, 100);
    // No keeps the entry and its fields. Yes deletes it, shows 115 and removes the section's
    // `IncluiTamanhoNoTamanhoTotal` key too.
    dialogos_.respostas = {BOTAO_NAO};
    form->BitBtnTcpIp_Excluir->click();
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "10.0.0.1");
    dialogos_.respostas = {BOTAO_SIM};
    form->BitBtnTcpIp_Excluir->click();
    EXPECT_TRUE(mostrou(115));
    EXPECT_FALSE(confcom().ExisteChave("Banco Cem", "IncluiTamanhoNoTamanhoTotal"));
    TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
    ASSERT_TRUE(lido.Carrega());
    // The deleted network reads back with `Codigo` 255.
    EXPECT_EQ(lido.TabRedes[10].Codigo, 255);
}

// IF 100 named "../vitima" in Linkset.bin: its folders would be <root>/vitima instead of
// config/<IF> and tmp/<IF>. Opening the TCP/IP page says why nothing of it will be changed, and
// only that; Salvar and Excluir refuse, and closing the form (FormDestroy) deletes nothing there.
TEST_F(FormComunicacao, AnIFNameThatLeavesItsFolderTouchesNothing) {
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n"
                      "[IFS]\n100=../vitima\n");
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    const std::string vitima = raiz_ / "vitima";
    // Both certificate folders get a file, so a deletion reaching outside config/ would show as a
    // missing x.pem.
    mkdir(vitima.c_str(), 0700);
    for (const char* sufixo : {"", "logon"}) {
        mkdir((vitima + "/certificado" + sufixo).c_str(), 0700);
        zvtest::put_file(vitima + "/certificado" + sufixo + "/x.pem", "X");
    }
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    {
        auto form = abre(10, 100);
        // The model's own warning text is the only box expected at opening and on each refused
        // action.
        const std::string aviso = modelo_->AvisoNomeIFRecusado(100);
        ASSERT_EQ(dialogos_.caixas.size(), 1u);  // that message alone, not 689 before it
        EXPECT_EQ(dialogos_.caixas[0].texto, aviso);
        dialogos_.caixas.clear();
        form->IndicaAlteracao();
        form->BitBtnTcpIp_Salvar->click();
        ASSERT_EQ(dialogos_.caixas.size(), 1u);  // the real cause, not a stale Linkset.bin
        EXPECT_EQ(dialogos_.caixas[0].texto, aviso);
        // Puts the buttons back to the unmarked state, so Excluir, disabled while a change is
        // marked, can be clicked.
        form->HabilitaBotoesGravacao(false);
        dialogos_.caixas.clear();
        form->BitBtnTcpIp_Excluir->click();
        ASSERT_EQ(dialogos_.caixas.size(), 1u);  // no question: refused at once
        EXPECT_EQ(dialogos_.caixas[0].texto, aviso);
    }  // FormDestroy
    // Leaving the scope destroys the form. The cnf and both folders must come through unchanged.
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    for (const char* sufixo : {"", "logon"})
        EXPECT_EQ(zvtest::dir_entries(vitima + "/certificado" + sufixo), std::vector<std::string>{"x.pem"});
}

TEST_F(FormComunicacao, FieldKeysAndTheModifiedMark) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    auto web = abre(10, 100, 0, 0x100);
    web->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(web.get()));
    web->EditIP_1->setFocus();
    // A dot in an empty octet adds nothing and only moves focus to the next octet. In the last
    // octet it does nothing, and neither dot sets the mark.
    QTest::keyClick(web->EditIP_1, '.');
    EXPECT_EQ(texto(web->EditIP_1), "");
    EXPECT_TRUE(web->EditIP_2->hasFocus());
    EXPECT_FALSE(web->Alterado);
    QTest::keyClick(web->EditIP_4, '.');
    EXPECT_EQ(texto(web->EditIP_4), "");
    EXPECT_FALSE(web->Alterado);
    // A digit is kept and sets the mark.
    QTest::keyClick(web->EditIP_4, '7');
    EXPECT_EQ(texto(web->EditIP_4), "7");
    EXPECT_TRUE(web->Alterado);
    // The mark is cleared so the URL field's own typing can be seen to set it again. Spaces are
    // dropped: "a b" becomes "ab".
    web->HabilitaBotoesGravacao(false);
    QTest::keyClicks(web->Edit_URL, "a b");
    EXPECT_EQ(texto(web->Edit_URL), "ab");
    EXPECT_TRUE(web->Alterado);
    web.reset();

    auto form = abre(10, 100);
    EXPECT_FALSE(form->Alterado);
    // A letter in the port field is refused. The stored "1" stays, yet the mark is set.
    QTest::keyClick(form->EditPorta1Roteador, 'x');
    EXPECT_EQ(texto(form->EditPorta1Roteador), "1");
    EXPECT_TRUE(form->Alterado);
    form->EditEndereco1Roteador->clear();
    // The address keeps digits and dots: "1a.2" becomes "1.2". The user data keeps hex digits:
    // "0aFgz9" becomes "0aF9".
    QTest::keyClicks(form->EditEndereco1Roteador, "1a.2");
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "1.2");
    form->EditUserData->clear();
    QTest::keyClicks(form->EditUserData, "0aFgz9");
    EXPECT_EQ(texto(form->EditUserData), "0aF9");
    // Ctrl+A (its character 1, as the keyboard gives it) selects the whole field, which a rule
    // of typed characters does not refuse; Ctrl+V (22) still goes through the rule.
    const auto controle = [&](Qt::Key tecla, char caractere) {
        QKeyEvent evento(QEvent::KeyPress, tecla, Qt::ControlModifier, QString(QChar(caractere)));
        QApplication::sendEvent(form->EditUserData, &evento);
    };
    form->EditUserData->setCursorPosition(0);
    controle(Qt::Key_A, 1);
    // Ctrl+A selects the whole value.
    EXPECT_EQ(form->EditUserData->selectedText(), QStringLiteral("0aF9"));
    QApplication::clipboard()->setText(QStringLiteral("zz"));
    // Ctrl+V of "zz" goes through the hex rule and leaves the text as it was.
    controle(Qt::Key_V, 22);
    EXPECT_EQ(texto(form->EditUserData), "0aF9");
}

TEST_F(FormComunicacao, SizeFormatRules) {
    grava({rede_tcpip(10, 2, 0, "10.0.0.1", 443, "", 0, 0, 2)});
    auto form = abre(10, 100);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
    // The SSL page's BCD size is 3, and the TCP/IP page's BCD size 5 must not be touched by SSL
    // changes.
    form->Edit_BCD_SSL->setText("3");
    form->Edit_BCD->setText("5");
    form->RadioButton_ASCII_SSL->click();
    // Choosing ASCII on the SSL page and leaving it gives the SSL ASCII size 4 and empties the SSL
    // BCD size.
    sai_do_campo(form->RadioButton_ASCII_SSL);
    EXPECT_EQ(texto(form->Edit_ASCII_SSL), "4");
    EXPECT_EQ(texto(form->Edit_BCD_SSL), "");
    EXPECT_EQ(texto(form->Edit_BCD), "5");
    EXPECT_EQ(texto(form->Edit_ASCII), "");

    // Leaving a size field and the gateway code (the rules case by case run without widgets).
    form->RadioButton_ASCII->setChecked(true);
    // Leaving an ASCII size of 1 raises it to 4.
    form->Edit_ASCII->setText("1");
    sai_do_campo(form->Edit_ASCII);
    EXPECT_EQ(texto(form->Edit_ASCII), "4");
    form->RadioButton_BCD->setChecked(true);
    form->Edit_BCD->setText("0");
    // Leaving the gateway code field also applies the BCD rule: 0 becomes 2.
    sai_do_campo(form->EditCodTefGw);
    EXPECT_EQ(texto(form->Edit_BCD), "2");

    // Binary format leaves no ASCII size, so leaving the radio empties it.
    form->RadioButtonBinario_HL->setChecked(true);
    form->Edit_ASCII->setText("4");
    sai_do_campo(form->RadioButtonBinario_HL);
    EXPECT_EQ(texto(form->Edit_ASCII), "");
}

TEST_F(FormComunicacao, CheckBoxesAndPortChoice) {
    grava({});
    auto form = abre(10, 100);
    escolhe(*form, "Interface Host 6");
    // Unchecked first, so the click checks it and enables the second-protocol box.
    form->CheckBoxHabKorvoGW->setChecked(false);
    form->CheckBoxHabKorvoGW->click();
    EXPECT_TRUE(form->CheckBoxProtocolo2->isEnabled());
    form->CheckBoxProtocolo2->setChecked(false);
    // Checking the second protocol disables the direct TCP/IP group, and unchecking it enables the
    // group again.
    form->CheckBoxProtocolo2->click();
    EXPECT_FALSE(form->GroupBoxTcpIpDireto->isEnabled());
    form->CheckBoxProtocolo2->click();
    EXPECT_TRUE(form->GroupBoxTcpIpDireto->isEnabled());

    escolhe(*form, "Interface Host 3");
    form->RadioGroupCnfPorta->Botao(0)->click();
    EXPECT_TRUE(form->EditCodTefGw->isEnabled());
    form->EditCodTefGw->setText("42");
    // The second port option empties and disables the gateway code and sets the mark.
    form->RadioGroupCnfPorta->Botao(1)->click();
    EXPECT_EQ(texto(form->EditCodTefGw), "");
    EXPECT_FALSE(form->EditCodTefGw->isEnabled());
    EXPECT_TRUE(form->Alterado);
}

TEST_F(FormComunicacao, AFailedSaveKeepsTheChangesAndSaysSo) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    auto form = abre(10, 100);
    form->IndicaAlteracao();
    // With the cnf gone the save fails (552), keeps the mark and leaves `ResultadoGravacao` unset.
    ASSERT_EQ(std::remove(cnf().c_str()), 0);  // the model never creates the file
    EXPECT_FALSE(form->FinalizaEdicao(true));
    EXPECT_TRUE(mostrou(552));
    EXPECT_TRUE(form->Alterado);
    EXPECT_FALSE(form->ResultadoGravacao);

    // Once the file exists again, the same call succeeds and clears the mark.
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    EXPECT_TRUE(form->FinalizaEdicao(true));
    EXPECT_TRUE(form->ResultadoGravacao);
    EXPECT_FALSE(form->Alterado);
}

TEST_F(FormComunicacao, EnterMovesToTheNextField) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    auto form = abre(10, 100);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->EditEndereco1Roteador->setFocus();
    // Return moves focus to another field and neither closes nor accepts the form.
    QTest::keyClick(form->EditEndereco1Roteador, Qt::Key_Return);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->EditEndereco1Roteador->hasFocus());
}

TEST_F(FormComunicacao, AFormBeyondTheRightEdgeIsMovedBack) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 0, 2)});
    auto form = abre(10, 100);
    const QRect area = form->screen()->availableGeometry();
    // `QRect::right()` is the last pixel, so a form moved past the edge ends at `right() + 1`.
    form->move(area.right() + 100, 10);
    EXPECT_EQ(form->x() + form->width(), area.right() + 1);
    // Negative coordinates are pulled back to the available area's top-left corner.
    form->move(-50, -50);
    EXPECT_EQ(form->x(), area.left());
    EXPECT_EQ(form->y(), area.top());
}

}  // namespace
