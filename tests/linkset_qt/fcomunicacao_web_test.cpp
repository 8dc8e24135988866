// The Web Services page of the settings form on real widgets (offscreen), from a click to what
// the page shows and writes: the stored URLs and proxy in their fields, the proxy fields after a
// save, the certificate grids with their working copies, the layout, the deletion and its
// operator level, an IF name that cannot name a folder, in a product root of its own with
// scripted boxes and a capturing event sink; and the transaction module's reader on the file the
// page wrote. The rules behind the page (checks, file contents, certificate sets, change-log
// texts) have their own suite without Qt (tests/linkset/regras_web_services_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableWidget>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/korvo_path.h"
#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/hospedeiro.h"
#include "linkset/linkset2.h"
#include "linkset/mensagens.h"
#include "linkset/regras_web_services.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "module/config_websvc.h"
#include "qtui/texto_qt.h"
#include "support/comunic_cnf.h"
#include "support/dialogs_fake.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "apoio_forms.h"
#include "pagina_web.h"

namespace {

using zvtest::interface_host;
using zvtest::registro;

constexpr const char* kTodos = "Todos os certificados ";
const std::string kPergunta = "Manuten\347\343o de Pend\352ncias";

class PaginaWeb : public RaizPaginaWeb {
  protected:
    // A web-services module of network 10, IF 100 ("Banco Cem") with the host's page settings.
    std::unique_ptr<Tf_Comunicacao> abre(int certificados = 2, int logon = 1, int secundario = 1) {
        auto form = pagina_web(modelo_, certificados, logon, secundario);
        form->show();
        ao_abrir_ = textos_.textos;
        textos_.textos.clear();
        dialogos_.caixas.clear();
        return form;
    }

    void inclui(QPushButton* botao, std::vector<std::string> arquivos) {
        dialogos_.listas.push_back(std::move(arquivos));
        botao->click();
    }

    static void salva(Tf_Comunicacao& form) {
        form.IndicaAlteracao();
        form.BitBtnWeb_Salvar->click();
    }

    std::vector<std::string> ao_abrir_;  // event-log entries written while the form opened
    std::unique_ptr<TComunicacao> modelo_;
};

// ---- URLs ------------------------------------------------------------------------------------

TEST_F(PaginaWeb, AStoredUrlWithANonHexCharacterShowsAnEmptyField) {
    PerfilIni(modulo()).EscreveTexto("webservice", "url", "4Z41");
    PerfilIni(modulo()).EscreveTexto("webservice", "urllogon", codifica("https://l"));
    auto form = abre();
    EXPECT_EQ(DeQt(form->Edit_URL->text()), "");
    EXPECT_EQ(DeQt(form->Edit_URL_logon->text()), "https://l");
    form->Edit_URL->setText("https://novo");
    salva(*form);
    EXPECT_EQ(decodifica(ini().LeTexto("webservice", "url", "")), "https://novo");
}

// ---- Proxy -----------------------------------------------------------------------------------

// The stored proxy shows in the four parts and its port; a refused address keeps the page as
// typed, with the focus on the first part; a save with the proxy unticked empties its fields.
TEST_F(PaginaWeb, ProxyFieldsFromTheFileAndBackAfterASave) {
    PerfilIni(modulo()).EscreveTexto("proxy", "endereco", "10.1.2.3");
    PerfilIni(modulo()).EscreveTexto("proxy", "porta", "3128");
    auto form = abre();
    EXPECT_TRUE(form->CheckBox_Proxy->isChecked());
    EXPECT_FALSE(form->GB_Proxy->isHidden());
    QLineEdit* partes[] = {form->EditIP_1, form->EditIP_2, form->EditIP_3, form->EditIP_4};
    const char* esperadas[] = {"10", "1", "2", "3"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(DeQt(partes[i]->text()), esperadas[i]);
    EXPECT_EQ(DeQt(form->EditPorta->text()), "3128");

    form->Edit_URL->setText("https://u");
    form->EditIP_4->clear();
    salva(*form);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, "Digite um Endereco Proxy v\341lido!");
    EXPECT_EQ(DeQt(form->EditIP_1->text()), "10");
    EXPECT_TRUE(textos_.textos.empty());

    form->CheckBox_Proxy->click();
    EXPECT_TRUE(form->GB_Proxy->isHidden());
    salva(*form);
    EXPECT_EQ(dialogos_.caixas.size(), 1u);
    for (QLineEdit* parte : partes) EXPECT_TRUE(parte->text().isEmpty());
    EXPECT_TRUE(form->EditPorta->text().isEmpty());
    EXPECT_FALSE(ini().ExisteSecao("proxy"));
    ASSERT_FALSE(textos_.textos.empty());
    // The entry shows the page as the operator left it, before the fields were emptied.
    EXPECT_EQ(textos_.textos.back().rfind("Banco Cem/Comunica\347\343o\r\nEndIP: 10.1.2.; Porta: 3128; ", 0), 0u)
        << textos_.textos.back();
}

// ---- Certificate lists -----------------------------------------------------------------------

TEST_F(PaginaWeb, OlderCertificateKeyMigratesIntoBothSavedSets) {
    const std::string antigo = raiz_ / "antigo";
    mkdir(antigo.c_str(), 0700);
    zvtest::put_file(antigo + "/c1.pem", "1");
    zvtest::put_file(antigo + "/c2.pem", "2");
    PerfilIni(modulo()).EscreveTexto("webservice", "versaoconfigurador", "0");
    PerfilIni(modulo()).EscreveTexto("webservice", "Certificado", codifica(antigo));
    auto form = abre(2);
    const std::vector<std::string> dois = {"c1.pem", "c2.pem"};
    EXPECT_EQ(zvtest::dir_entries(salvo("")), dois);
    EXPECT_EQ(zvtest::dir_entries(salvo("logon")), dois);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitadologon", 0), 1);
    EXPECT_EQ(ini().LeTexto("webservice", "versaoconfigurador", ""), "1");
    EXPECT_TRUE(ini().ExisteChave("webservice", "Certificado"));
    EXPECT_TRUE(ao_abrir_.empty());
    EXPECT_TRUE(form->CheckBoxCertificado->isChecked());
    EXPECT_EQ(form->GridCertificado->rowCount(), 3);
    EXPECT_EQ(form->GridCertificadoLogon->rowCount(), 3);
}

TEST_F(PaginaWeb, AddingAFileTwiceAsksBeforeReplacing) {
    auto form = abre(2);
    form->CheckBoxCertificado->click();
    inclui(form->BtnCertificado, {arquivo("a.pem", "velho")});
    const std::string novo = arquivo("a.pem", "novo", "outra");
    dialogos_.respostas.push_back(BOTAO_NAO);
    inclui(form->BtnCertificado, {novo});
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].titulo, kPergunta);
    EXPECT_EQ(dialogos_.caixas[0].texto, "Certificado  a.pem j\341 existe, deseja substitu\355-lo?");
    EXPECT_EQ(marca(trabalho("") + "/a.pem"), "velho");
    dialogos_.respostas.push_back(BOTAO_SIM);
    inclui(form->BtnCertificado, {novo});
    EXPECT_EQ(marca(trabalho("") + "/a.pem"), "novo");
    EXPECT_EQ(form->GridCertificado->rowCount(), 2);

    // Removing it through the grid asks first.
    form->GridCertificado->setCurrentCell(0, 0);
    dialogos_.caixas.clear();
    form->BtnExcCertificado->click();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].titulo, "Excluir Certificado");
    EXPECT_EQ(dialogos_.caixas[0].texto, "Deseja excluir o certificado a.pem?");
    EXPECT_EQ(form->GridCertificado->rowCount(), 1);
    EXPECT_FALSE(zvtest::exists(trabalho("") + "/a.pem"));
}

TEST_F(PaginaWeb, CancelAndReturnDropTheWorkingCopies) {
    auto form = abre(2);
    form->CheckBoxCertificado->click();
    inclui(form->BtnCertificado, {arquivo("a.pem", "A")});
    ASSERT_TRUE(zvtest::exists(trabalho("") + "/a.pem"));
    form->BitBtnWeb_Cancelar->click();  // question 118 answered Yes
    EXPECT_FALSE(zvtest::exists(trabalho("") + "/a.pem"));
    EXPECT_EQ(form->GridCertificado->rowCount(), 1);

    inclui(form->BtnCertificadoLogon, {arquivo("b.pem", "B")});
    form->BitBtnWebRetornar->click();  // question 123 answered Yes
    EXPECT_FALSE(zvtest::exists(trabalho("")));
    EXPECT_FALSE(zvtest::exists(trabalho("logon")));
    EXPECT_TRUE(zvtest::dir_entries(salvo("")).empty());
    EXPECT_TRUE(zvtest::dir_entries(salvo("logon")).empty());
}

// A working copy a window that ended without cleaning up left behind (its folder unlocked) is
// dropped when a page first lists: the lists start from the saved sets.
TEST_F(PaginaWeb, AWorkingCopyLeftBehindIsDroppedWhenThePageIsFirstShown) {
    const std::string morta = raiz_ / "tmp/~web-DeadDeadDead";
    for (const std::string& p : {morta, morta + "/Banco Cem", morta + "/Banco Cem/certificado"})
        mkdir(p.c_str(), 0700);
    zvtest::put_file(morta + "/Banco Cem/certificado/velho.pem", "V");
    auto form = abre(2);
    EXPECT_EQ(form->GridCertificado->rowCount(), 1);
    EXPECT_FALSE(zvtest::exists(morta));
    EXPECT_TRUE(zvtest::exists(trabalho("")));
}

// ---- Layout ----------------------------------------------------------------------------------

TEST_F(PaginaWeb, LayoutFollowsTheHostSettingsAndTheCheckBoxes) {
    struct Caso {
        int certificados, logon, secundario;
    };
    for (const Caso& c : std::vector<Caso>{{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {2, 0, 1}}) {
        auto form = abre(c.certificados, c.logon, c.secundario);
        const std::string id = std::to_string(c.certificados) + std::to_string(c.logon) + std::to_string(c.secundario);
        EXPECT_EQ(form->GB_comunic_prim->height(), c.logon != 0 ? 66 : 45) << id;
        // The titled secondary group: its designed height plus the room its fields moved down by
        // to clear its title.
        EXPECT_EQ(form->GB_comunic_sec->height() - (c.logon != 0 ? 66 : 45),
                  form->Edit_URL_secundario->y() - 14)
            << id;
        EXPECT_EQ(form->Edit_URL_logon->isHidden(), c.logon == 0) << id;
        EXPECT_EQ(form->Url_term_secundario->isHidden(), c.logon == 0) << id;
        EXPECT_EQ(form->GB_comunic_sec->isHidden(), c.secundario != 1) << id;
        QWidget* acima = c.secundario == 1 ? form->GB_comunic_sec : form->GB_comunic_prim;
        EXPECT_EQ(form->CheckBox_Proxy->y(), acima->y() + acima->height() + 6) << id;
        EXPECT_TRUE(form->GB_Proxy->isHidden()) << id;
        form->CheckBox_Proxy->click();
        EXPECT_FALSE(form->GB_Proxy->isHidden()) << id;
        EXPECT_EQ(form->GB_Proxy->y(), form->CheckBox_Proxy->y() + 2) << id;
        EXPECT_EQ(form->CheckBoxCertificado->isHidden(), c.certificados == 0) << id;
        EXPECT_EQ(form->CheckBoxCertificadoLogon->isHidden(), c.certificados < 2) << id;
        if (c.certificados > 0) {
            EXPECT_EQ(form->CheckBoxCertificado->y(), form->GB_Proxy->y() + form->GB_Proxy->height() + 3);
        }
        EXPECT_TRUE(form->Gb_certificado->isHidden()) << id;
        if (c.certificados > 0) {
            form->CheckBoxCertificado->click();
            EXPECT_FALSE(form->Gb_certificado->isHidden()) << id;
        }
        form->CheckBox_Proxy->click();
        EXPECT_TRUE(form->GB_Proxy->isHidden()) << id;
        EXPECT_TRUE(form->ComboBoxInterfaceComunic->isHidden()) << id;
        EXPECT_EQ(DeQt(form->Label_URL->text()), "URL:");
        EXPECT_EQ(DeQt(form->Url_term_prim->text()), "URL Logon:");
    }
}

// ---- Registration and deletion ---------------------------------------------------------------

TEST_F(PaginaWeb, OperatorLevelDecidesTheDeletion) {
    struct Caso {
        int16_t nivel;
        int mensagem;
        bool apagado;
    };
    for (const Caso& c : std::vector<Caso>{{2, 30, false}, {4, 115, true}}) {
        TInformacoesHost host{};
        host.CodigoRede = 10;
        host.CodigoIF = 100;
        host.NivelOperador = c.nivel;
        GuardaInformacoesHost(host);
        PerfilIni(modulo()).EscreveTexto("proxy", "endereco", "1.2.3.4");
        PerfilIni(modulo()).EscreveTexto("webservice", "url", codifica("https://u"));
        PerfilIni(modulo()).EscreveTexto("webservice", "versaoconfigurador", "1");
        for (const char* sufixo : {"", "logon"}) {
            mkdir(salvo(sufixo).c_str(), 0700);
            zvtest::put_file(salvo(sufixo) + "/x.pem", "X");
        }
        auto form = abre(2);
        form->BitBtnWeb_Excluir->click();  // question 114 answered Yes
        ASSERT_EQ(dialogos_.caixas.size(), 2u) << c.nivel;
        EXPECT_EQ(dialogos_.caixas[1].texto, Msg(c.mensagem)) << c.nivel;
        EXPECT_EQ(ini().ExisteSecao("proxy"), !c.apagado) << c.nivel;
        EXPECT_EQ(ini().ExisteSecao("webservice"), !c.apagado) << c.nivel;
        EXPECT_EQ(zvtest::exists(salvo("") + "/x.pem"), !c.apagado) << c.nivel;
        EXPECT_EQ(zvtest::exists(salvo("logon") + "/x.pem"), !c.apagado) << c.nivel;
        if (c.apagado) {
            EXPECT_TRUE(form->Edit_URL->text().isEmpty());  // the page shown again
        }
    }
}

// The titled group of the secondary URLs: its title (drawn over the top of its frame) stays clear
// of its fields, and the fields stay inside the group, with or without the logon URLs.
TEST_F(PaginaWeb, TheSecondaryTitleClearsTheFields) {
    for (int logon : {1, 0}) {
        SCOPED_TRACE(logon);
        auto form = abre(2, logon, 1);
        QGroupBox* grupo = form->GB_comunic_sec;
        ASSERT_TRUE(grupo->isVisibleTo(form.get()));
        QStyleOptionGroupBox opcao;
        opcao.initFrom(grupo);
        opcao.text = grupo->title();
        opcao.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opcao.lineWidth = 1;
        const QRect titulo = grupo->style()->subControlRect(QStyle::CC_GroupBox, &opcao,
                                                            QStyle::SC_GroupBoxLabel, grupo);
        for (QWidget* campo : grupo->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!campo->isVisibleTo(form.get())) continue;
            SCOPED_TRACE(campo->objectName().toStdString());
            EXPECT_FALSE(campo->geometry().intersects(titulo));
            EXPECT_GT(campo->y(), titulo.bottom());
            EXPECT_LE(campo->geometry().bottom(), grupo->height());
        }
    }
}

// A web-services module opened by the host (module flags 0x100, as cfkorvo-sim --mascara 0x100
// sets them): the combo box offers "Web Services" alone and the page is the one shown.
TEST_F(PaginaWeb, TheHostsWebServicesModuleShowsThePage) {
    TInformacoesHost host{};
    host.CodigoRede = 10;
    host.CodigoIF = 100;
    host.MascaraTipos = 0x100;
    host.QtdCertificados = 2;
    host.MostraSecundario = 1;
    GuardaInformacoesHost(host);
    std::unique_ptr<QWidget> janela(CriaTf_Comunicacao(nullptr));
    janela->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* form = static_cast<Tf_Comunicacao*>(janela.get());
    form->show();
    EXPECT_EQ(DeQt(form->ComboBoxInterfaceComunic->currentText()), "Web Services");
    EXPECT_TRUE(form->AbaVisivel(form->TabSheet_WebServices));
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabSheet_WebServices);
    EXPECT_EQ(DeQt(form->TabSheet_WebServices->windowTitle()), "Web Services");
    EXPECT_TRUE(form->GB_comunic_sec->isVisibleTo(form));
    EXPECT_TRUE(form->CheckBoxCertificadoLogon->isVisibleTo(form));
}

// ---- An IF name that would leave its folder ----------------------------------------------------

// IF 100 named "../vitima" in Linkset.bin: its folders would be <root>/vitima instead of
// config/<IF> and tmp/<IF>. Opening says why nothing of it will be changed; "Excluir" refuses
// with the same text and closing the form (FormDestroy) deletes nothing there.
TEST_F(PaginaWeb, AnIFNameThatLeavesItsFolderTouchesNothing) {
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n"
                      "[IFS]\n100=../vitima\n");
    const std::string vitima = raiz_ / "vitima";
    const std::string ini_vitima = "[proxy]\r\nendereco=1.2.3.4\r\n[webservice]\r\nurl=x\r\n";
    mkdir(vitima.c_str(), 0700);
    zvtest::put_file(vitima + "/Comunic.ini", ini_vitima);
    for (const char* sufixo : {"", "logon"}) {
        mkdir((vitima + "/certificado" + sufixo).c_str(), 0700);
        zvtest::put_file(vitima + "/certificado" + sufixo + "/x.pem", "X");
    }
    TInformacoesHost host{};
    host.CodigoRede = 10;
    host.CodigoIF = 100;
    host.NivelOperador = 4;
    GuardaInformacoesHost(host);

    modelo_ = std::make_unique<TComunicacao>(nullptr, "", "", 1, 1, 2, 0, 100, 10, "", cnf(), "T");
    modelo_->MascaraTipos = 0x100;
    ASSERT_TRUE(modelo_->Carrega());
    EXPECT_TRUE(modelo_->NomeIFRecusado(100));
    EXPECT_EQ(modelo_->NomeIFAparado(100), "");
    const std::string aviso = modelo_->AvisoNomeIFRecusado(100);
    EXPECT_NE(aviso.find("\"../vitima\""), std::string::npos) << aviso;
    {
        auto form = std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_.get());
        form->show();
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].texto, aviso);
        dialogos_.caixas.clear();
        form->CheckBoxCertificado->click();
        form->BitBtnWeb_Excluir->click();
        ASSERT_EQ(dialogos_.caixas.size(), 1u);  // no question: refused at once
        EXPECT_EQ(dialogos_.caixas[0].texto, aviso);
    }  // FormDestroy
    EXPECT_EQ(zvtest::file_bytes(vitima + "/Comunic.ini"), ini_vitima);
    for (const char* sufixo : {"", "logon"})
        EXPECT_EQ(zvtest::dir_entries(vitima + "/certificado" + sufixo), std::vector<std::string>{"x.pem"});
    EXPECT_TRUE(textos_.textos.empty());
}

// ---- The transaction module reads what the page wrote ----------------------------------------

TEST_F(PaginaWeb, TheTransactionModuleReadsTheSavedFile) {
    auto form = abre(2);
    const std::vector<std::pair<QLineEdit*, std::string>> urls = {
        {form->Edit_URL, "https://vessa.example/tx"},
        {form->Edit_URL_secundario, "https://vessa2.example/tx"},
        {form->Edit_URL_logon, "https://vessa.example/logon"},
        {form->Edit_URL_logon_secundario, "https://vessa2.example/logon"}};
    for (const auto& [campo, url] : urls) campo->setText(ParaQt(url));
    form->CheckBoxCertificado->click();
    inclui(form->BtnCertificado, {arquivo("ca.pem", "CA")});
    salva(*form);

    const std::vector<std::pair<const char*, std::string>> chaves = {
        {"url", urls[0].second}, {"urlsecundario", urls[1].second},
        {"urllogon", urls[2].second}, {"urllogonsecundario", urls[3].second}};
    for (const auto& [chave, url] : chaves) {
        EXPECT_EQ(decodifica_no_modulo(ini().LeTexto("webservice", chave, "")), url) << chave;
    }
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);
    EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"ca.pem"});

    // The module seeds its file only while versaoconfigurador is not above 0: the page's file
    // stays as the page wrote it. The module names the file in lower case; names are found
    // case-blind.
    ASSERT_EQ(BK_KorvoPathChdir(raiz_.path().c_str()), 0);
    const std::string antes = zvtest::file_bytes(modulo());
    char mensagem[TAM_MENSAGEM_WEBSVC] = "";
    EXPECT_EQ(LeConfiguracaoWebSvc("banco cem", "https://outra", nullptr, nullptr, nullptr,
                                   "9.9.9.9", "1", nullptr, mensagem),
              0)
        << mensagem;
    EXPECT_EQ(zvtest::file_bytes(modulo()), antes);
}

// ---- Two windows on one root ------------------------------------------------------------------

// Two settings forms on the Web Services page of IF 100 at once, each over a model of its own,
// as two operators open them.
class PaginaWebDuasJanelas : public PaginaWeb {
  protected:
    std::unique_ptr<Tf_Comunicacao> abre_segunda() {
        auto form = pagina_web(segundo_, 2);
        form->show();
        return form;
    }
    // Removes the file nome of the main grid through its row and the button, answering Sim.
    static void exclui(Tf_Comunicacao& form, const std::string& nome) {
        for (int linha = 0; linha + 1 < form.GridCertificado->rowCount(); ++linha)
            if (DeQt(form.GridCertificado->item(linha, 0)->text()) == nome) {
                form.GridCertificado->setCurrentCell(linha, 0);
                form.BtnExcCertificado->click();
                return;
            }
        ADD_FAILURE() << "no row " << nome;
    }

    std::unique_ptr<TComunicacao> segundo_;
};

// The set holds ca2.pem and x.pem. A replaces ca2.pem (Sim to "já existe") and saves; B, opened
// before, had removed ca2.pem: its Salvar is refused in a box naming ca2.pem, nothing is
// written, and B's grid shows the set as A saved it. B then removes x.pem instead: its save
// goes in and A's ca2.pem stays.
TEST_F(PaginaWebDuasJanelas, ARemovalOfACertificateAnotherWindowReplacedIsRefused) {
    mkdir(salvo("").c_str(), 0700);
    zvtest::put_file(salvo("") + "/ca2.pem", certificado("velho"));
    zvtest::put_file(salvo("") + "/x.pem", certificado("x"));
    PerfilIni(modulo()).EscreveTexto("webservice", "url", codifica("https://u"));
    PerfilIni(modulo()).EscreveInteiro("webservice", "certificadohabilitado", 1);
    auto a = abre(2);
    auto b = abre_segunda();
    ASSERT_EQ(listados(a->GridCertificado), (std::vector<std::string>{"ca2.pem", "x.pem"}));
    ASSERT_EQ(listados(b->GridCertificado), (std::vector<std::string>{"ca2.pem", "x.pem"}));

    dialogos_.respostas.push_back(BOTAO_SIM);
    inclui(a->BtnCertificado, {arquivo("ca2.pem", "novo")});
    salva(*a);
    const std::vector<std::pair<std::string, std::string>> de_a = {{"ca2.pem", "novo"},
                                                                   {"x.pem", "x"}};
    ASSERT_EQ(conjunto(), de_a);

    exclui(*b, "ca2.pem");
    ASSERT_EQ(listados(b->GridCertificado), std::vector<std::string>{"x.pem"});
    const std::string modulo_de_a = zvtest::file_bytes(modulo());
    dialogos_.caixas.clear();
    textos_.textos.clear();
    salva(*b);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{caixa_mudou_desde(
                                   salvo(""), "o certificado ca2.pem")});
    EXPECT_EQ(conjunto(), de_a);
    EXPECT_EQ(zvtest::file_bytes(modulo()), modulo_de_a);
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(listados(b->GridCertificado), (std::vector<std::string>{"ca2.pem", "x.pem"}));

    dialogos_.caixas.clear();
    exclui(*b, "x.pem");
    salva(*b);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{"Deseja excluir o certificado x.pem?"});
    EXPECT_EQ(conjunto(), (std::vector<std::pair<std::string, std::string>>{{"ca2.pem", "novo"}}));
}

// Both windows pick a ca2.pem the set did not have: B's of other content is refused, naming it;
// B's of the same content as A's saved one goes in.
TEST_F(PaginaWebDuasJanelas, TwoPicksOfOneNameGoInOnlyWithTheSameContent) {
    PerfilIni(modulo()).EscreveTexto("webservice", "url", codifica("https://u"));
    for (const char* de_b : {"outro", "novo"}) {
        SCOPED_TRACE(de_b);
        zvtest::remove_tree(salvo(""));
        auto a = abre(2);
        auto b = abre_segunda();
        for (Tf_Comunicacao* form : {a.get(), b.get()})
            if (!form->CheckBoxCertificado->isChecked()) form->CheckBoxCertificado->click();
        inclui(a->BtnCertificado, {arquivo("ca2.pem", "novo")});
        salva(*a);
        inclui(b->BtnCertificado, {arquivo("ca2.pem", de_b, "outra")});
        dialogos_.caixas.clear();
        salva(*b);
        EXPECT_EQ(conjunto(), (std::vector<std::pair<std::string, std::string>>{{"ca2.pem", "novo"}}));
        if (std::string(de_b) == "novo")
            EXPECT_TRUE(dialogos_.caixas.empty()) << textos_caixas().front();
        else
            EXPECT_EQ(textos_caixas(), std::vector<std::string>{caixa_mudou_desde(
                                           salvo(""), "o certificado ca2.pem")});
    }
}

// The module INI as the installation's sample leaves it: an empty proxy. A saves without a
// proxy, which drops those empty keys; B, opened before, sets a proxy: its first Salvar goes in
// without a box.
TEST_F(PaginaWebDuasJanelas, AProxySetAfterAnotherWindowDroppedTheEmptyKeysGoesIn) {
    PerfilIni(modulo()).EscreveTexto("webservice", "url", codifica("https://u"));
    PerfilIni(modulo()).EscreveTexto("Proxy", "Endereco", "");
    PerfilIni(modulo()).EscreveTexto("Proxy", "Porta", "");
    auto a = abre(2);
    auto b = abre_segunda();
    salva(*a);
    ASSERT_FALSE(ini().ExisteSecao("Proxy"));
    liga_proxy(*b);
    dialogos_.caixas.clear();
    salva(*b);
    EXPECT_TRUE(dialogos_.caixas.empty()) << textos_caixas().front();
    EXPECT_EQ(ini().LeTexto("Proxy", "Endereco", ""), "10.0.0.1");
    EXPECT_EQ(ini().LeTexto("Proxy", "Porta", ""), "3128");
}

}  // namespace
