// The settings form's Salvar, Cancelar and Retornar on real widgets (offscreen): a refused save
// from the click to the box and the focused control, sub-network 02 from the page to
// confcom.ini, the shared channel's registration and the change-log entries, in a product root
// of its own with scripted boxes and a capturing event sink. The checks, stores and deletes
// case by case run without widgets in tests/linkset/regras_comunicacao_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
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
using zvtest::registro_if;

// Fixture over RaizComLog: `dialogos_` and `textos_` capture boxes, beeps and change-log texts.
// `abre()` empties them once the form is up, so each check sees only what the test's own clicks
// produced.
class GravacaoComunicacao : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        // With a fatal failure in the base setup there is no product root to prepare, so the rest
        // is skipped.
        if (HasFatalFailure()) return;
        prepara_gravacoes();
    }

    // Loads a model for network `rede` and IF `codigo_if`, builds the form over it, then shows and
    // activates the form. The form gets a raw pointer into `modelo_`, which the next call
    // replaces, so every test drops its form before it opens another.
    std::unique_ptr<Tf_Comunicacao> abre(int rede, int codigo_if) {
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, codigo_if, rede, "", cnf(), "T");
        EXPECT_TRUE(modelo_->Carrega());
        auto form = std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_.get());
        form->show();
        form->activateWindow();
        // Focus checks (`hasFocus`) only hold in the active window, so the form must be active
        // before any test moves focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Boxes raised while the form loaded are kept apart in `ao_abrir_` before the captures are
        // cleared. A test that expects a box at opening reads it there, not in `dialogos_`.
        ao_abrir_ = dialogos_.caixas;
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        textos_.textos.clear();
        return form;
    }

    static void escolhe(Tf_Comunicacao& form, const std::string& inicio) { EscolheInterface(form, inicio); }

    // Presses a page's Salvar as the operator does after a change.
    static void salva(Tf_Comunicacao& form, QPushButton* salvar) {
        // `setText` from the test does not set the change mark (Cancelar with no mark reloads
        // without asking). So the mark is set explicitly before the click, as typing would set it.
        form.IndicaAlteracao();
        salvar->click();
    }

    // The one entry of the change log, or a failure.
    std::string entrada() const {
        // Exactly one entry is expected. On an empty log the empty string is returned instead of
        // reading past the vector, and the size check has already failed.
        EXPECT_EQ(textos_.textos.size(), 1u);
        return textos_.textos.empty() ? std::string() : textos_.textos.back();
    }

    std::vector<zvtest::CaixaMostrada> ao_abrir_;  // the boxes shown while the form opened
    // Owns the model the current form was built over. It must outlive that form.
    std::unique_ptr<TComunicacao> modelo_;
};

// ---- Check order ----------------------------------------------------------------------------

TEST_F(GravacaoComunicacao, TcpIpChecksRefuseWithTheirMessageAndFocus) {
    // One scripted save: the four TCP/IP fields, the expected message number, and which control
    // must hold focus after a refusal.
    struct Caso {
        const char* e1;
        const char* p1;
        const char* e2;
        const char* p2;
        int mensagem;  // 0: the save passes
        int foco;      // 1 e1, 2 p1, 4 p2
    };
    // One case per focused control and a save that passes; every check's cases are in the
    // rules' suite (tests/linkset/regras_comunicacao_test.cpp).
    const Caso casos[] = {
        {"010.1.1.1", "3000", "", "", 119, 1},
        {"10.0.0.1", "65536", "", "", 120, 2},
        {"10.0.0.1", "1", "10.0.0.2", "", 121, 4},
        {"10.0.0.1", "65535", "10.0.0.2", "7", 0, 0},
    };
    // Each case rewrites the cnf with the same TCP/IP entry on network 10, so a save that passed
    // in one case cannot change the next case's starting point.
    for (const Caso& c : casos) {
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        // Both files are snapshotted so a refused save can be shown to leave every byte of them as
        // it was.
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        auto form = abre(10, 100);
        form->EditEndereco1Roteador->setText(c.e1);
        form->EditPorta1Roteador->setText(c.p1);
        form->EditEndereco2Roteador->setText(c.e2);
        form->EditPorta2Roteador->setText(c.p2);
        salva(*form, form->BitBtnTcpIp_Salvar);
        // A passing save shows no box and clears the mark. The entry is read back through a fresh
        // model: "65535" is stored as `TextoParaInteiro("65535")`, that is 65535, while the case
        // with 65536 is refused.
        if (c.mensagem == 0) {
            EXPECT_TRUE(dialogos_.caixas.empty()) << c.e1 << " " << c.p1;
            EXPECT_FALSE(form->Alterado);
            TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
            ASSERT_TRUE(lido.Carrega());
            EXPECT_EQ(lido.TabRedes[10].TcpIp().PortaPrimaria, TComunicacao::TextoParaInteiro(c.p1));
            continue;
        }
        // A refusal shows one box with the check's message under title `Msg(8)` and one beep.
        // Focus goes to the offending control, the mark stays, neither file changes and nothing is
        // logged.
        ASSERT_EQ(dialogos_.caixas.size(), 1u) << c.e1 << " " << c.p1;
        EXPECT_EQ(dialogos_.caixas[0].texto, Msg(c.mensagem)) << c.e1 << " " << c.p1;
        EXPECT_EQ(dialogos_.caixas[0].titulo, Msg(8));
        EXPECT_EQ(dialogos_.bipes, 1);
        // Any `foco` other than 1 or 2 selects the second port, the only other focus used in the
        // cases.
        QLineEdit* foco = c.foco == 1 ? form->EditEndereco1Roteador
                          : c.foco == 2 ? form->EditPorta1Roteador
                                        : form->EditPorta2Roteador;
        EXPECT_TRUE(foco->hasFocus()) << c.e1 << " " << c.p1;
        EXPECT_TRUE(form->Alterado);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
        EXPECT_TRUE(textos_.textos.empty());
    }
}

TEST_F(GravacaoComunicacao, SslChecks) {
    struct Caso {
        const char* e1;
        const char* p1;
        const char* certificado;
        int mensagem;
        IconeDialogo icone;
    };
    // A certificate file that exists, for the case whose save passes.
    const std::string existente = raiz_ / "cert.pem";
    std::ofstream(existente) << "x";
    // A folder whose name holds non-Latin UTF-8 bytes. The path typed into the field lies inside
    // it.
    ASSERT_EQ(mkdir((raiz_ / "\xE6\x97\xA5").c_str(), 0700), 0);
    const std::string tipado = raiz_ / "\xE6\x97\xA5/c.pem";
    std::ofstream(tipado) << "x";
    // The expected box names the root and that folder as the box renders them, not as the raw
    // bytes of `tipado`.
    const std::string caixa_tipado =
        "O caminho " + (raiz_ / "\x81\xE6\x97\xA5/c.pem") +
        " tem caracteres que as configura\xE7\xF5" "es n\xE3o podem guardar: escolha uma pasta ou "
        "um arquivo cujo caminho s\xF3 tenha letras do alfabeto latino.";
    // Blank host: refused with 697, focus on the host field. A certificate path that does not
    // exist: 698. An existing file passes. The typed non-Latin path gets the chooser's refusal
    // box; `mensagem` -1 selects that text.
    const Caso casos[] = {
        {"  ", "443", "", 697, IconeDialogo::Erro},
        {"servidor.exemplo", "443", "/nao/existe.pem", 698, IconeDialogo::Erro},
        {"servidor.exemplo", "443", existente.c_str(), 0, IconeDialogo::Nenhum},
        // Typed with a character the stored text cannot hold: the chooser's box says why.
        {"servidor.exemplo", "443", tipado.c_str(), -1, IconeDialogo::Erro},
    };
    for (const Caso& c : casos) {
        grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        auto form = abre(10, 100);
        ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
        form->EditEndereco1Roteador_SSL->setText(c.e1);
        form->EditPorta1Roteador_SSL->setText(c.p1);
        // The field gets the path decoded from UTF-8, so the last case reaches the form as
        // characters and not as raw bytes.
        form->EditArquivoCertSSl->setText(QString::fromUtf8(c.certificado));
        salva(*form, form->BitBtnSSL_Salvar);
        if (c.mensagem == 0) {
            EXPECT_TRUE(dialogos_.caixas.empty());
            // A passing SSL save writes the host name into the "Banco Cem" section of confcom.ini.
            EXPECT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), "servidor.exemplo");
            continue;
        }
        ASSERT_EQ(dialogos_.caixas.size(), 1u) << c.e1;
        EXPECT_EQ(dialogos_.caixas[0].texto, c.mensagem < 0 ? caixa_tipado : Msg(c.mensagem));
        EXPECT_EQ(dialogos_.caixas[0].icone, c.icone);
        // Only a blank host moves focus to the host field. Every other refusal here points at the
        // certificate field.
        QLineEdit* foco = c.mensagem == 697 ? form->EditEndereco1Roteador_SSL : form->EditArquivoCertSSl;
        EXPECT_TRUE(foco->hasFocus()) << c.e1;
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    }
}

// ---- Sub-network 02 -------------------------------------------------------------------------

TEST_F(GravacaoComunicacao, SubNetwork02OfTheSslPageAndTheX25Check) {
    // Turns sub-network support on for the section, so the pages show and save the sub-network 2
    // fields.
    confcom().EscreveTexto("Banco Cem", "HabilitaSubRede", "1");
    // An SSL entry keeps the sets of its own page.
    grava({rede_tcpip(10, 2, 0, "10.0.0.8", 443, "", 0, 0, 0)});
    auto ssl = abre(10, 100);
    ssl->EditEndereco1_SubRede2_SSL->setText("10.1.1.1");
    ssl->EditPorta1_SubRede2_SSL->setText("444");
    salva(*ssl, ssl->BitBtnSSL_Salvar);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_01"), "10.0.0.8:443;");
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_02"), "10.1.1.1:444;");
    // The SSL form goes before `abre` replaces the model it points at.
    ssl.reset();

    grava({rede_x25(10, 1, 0, 0, "", 0, "1234", "")});
    auto x25 = abre(10, 100);
    // An X.25 Salvar with sub-network support on is refused with 116, with focus on the
    // sub-network 2 remote address.
    salva(*x25, x25->BitBtnX25_Salvar);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(116));
    EXPECT_TRUE(x25->EditEnderecoRemoto_SubRede2->hasFocus());
}

TEST_F(GravacaoComunicacao, StoredX25SubNetworkLoads) {
    struct Caso {
        const char* armazenado;
        const char* remoto;
        const char* dados;
    };
    // "12:3" has no closing ';' and fills neither field. "1234:56;" splits into remote address
    // 1234 and user data 56.
    for (const Caso& c : {Caso{"12:3", "", ""}, Caso{"1234:56;", "1234", "56"}}) {
        grava({rede_x25(10, 1, 0, 0, "", 0, "9999", "")});
        // The stored value is written straight into confcom.ini after the cnf, so the form reads
        // it at opening.
        PerfilIni ini = confcom();
        ini.EscreveTexto("Banco Cem", "HabilitaSubRede", "1");
        ini.EscreveTexto("Banco Cem", "SubRede_02", c.armazenado);
        auto form = abre(10, 100);
        EXPECT_EQ(texto(form->EditEnderecoRemoto_SubRede2), c.remoto) << c.armazenado;
        EXPECT_EQ(texto(form->EditUserData_SubRede2), c.dados) << c.armazenado;
    }
}

TEST_F(GravacaoComunicacao, StoredTcpIpSubNetworkLoadsBothPairs) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    PerfilIni ini = confcom();
    ini.EscreveTexto("Banco Cem", "HabilitaSubRede", "1");
    // Two pairs separated by ';' fill the first and the second address and port of sub-network 2.
    ini.EscreveTexto("Banco Cem", "SubRede_02", "10.3.3.3:33;10.4.4.4:44;");
    auto form = abre(10, 100);
    EXPECT_EQ(texto(form->EditEndereco1_SubRede2), "10.3.3.3");
    EXPECT_EQ(texto(form->EditPorta1_SubRede2), "33");
    EXPECT_EQ(texto(form->EditEndereco2_SubRede2), "10.4.4.4");
    EXPECT_EQ(texto(form->EditPorta2_SubRede2), "44");
}

// ---- Cancelar and Retornar ------------------------------------------------------------------

TEST_F(GravacaoComunicacao, CancelAndReturn) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    auto form = abre(10, 100);
    // No change marked: reloads at once.
    form->EditEndereco1Roteador->setText("10.5.5.5");
    // The handler is called directly with no change marked. It reloads the stored address at once,
    // without a question.
    form->BitBtnTcpIp_CancelarClick(form->BitBtnTcpIp_Cancelar);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "10.0.0.9");

    // With changes: question 118; No keeps the edits, Yes reloads.
    form->EditEndereco1Roteador->setText("10.5.5.5");
    form->IndicaAlteracao();
    dialogos_.respostas = {BOTAO_NAO};
    form->BitBtnTcpIp_Cancelar->click();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(118));
    EXPECT_EQ(dialogos_.caixas[0].padrao, BOTAO_NAO);  // Enter keeps the edits
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "10.5.5.5");
    // Yes on the same question reloads the stored 10.0.0.9.
    dialogos_.respostas = {BOTAO_SIM};
    form->BitBtnTcpIp_Cancelar->click();
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "10.0.0.9");

    // Retornar with changes answered No keeps the form; Yes closes it.
    form->IndicaAlteracao();
    dialogos_.caixas.clear();
    dialogos_.respostas = {BOTAO_NAO};
    // Both `BitBtn1` and `BitBtnRetornar` lead to question 123 here. No on the first keeps the
    // form shown, and Yes on the second hides it.
    form->BitBtn1->click();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(123));
    EXPECT_TRUE(form->isVisible());
    dialogos_.respostas = {BOTAO_SIM};
    form->BitBtnRetornar->click();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(GravacaoComunicacao, ASaveIsReportedToTheModelsCaller) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    auto form = abre(10, 100);
    form->EditPorta1Roteador->setText("3001");
    // After a successful save the mark is clear, so Retornar closes without a question and the
    // model's caller sees `ResultadoGravacao` set.
    salva(*form, form->BitBtnTcpIp_Salvar);
    form->BitBtnRetornar->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->ResultadoGravacao);
}

TEST_F(GravacaoComunicacao, GatewayCodeAndCertificateChooser) {
    // Interface kind 3, whose page takes a port choice and a gateway code.
    grava({rede_tcpip(10, 3, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    auto form = abre(10, 100);
    // The first port option enables the gateway code field. Typed "4a2" keeps only its digits,
    // "42".
    form->RadioGroupCnfPorta->Botao(0)->click();
    form->EditCodTefGw->setFocus();
    QTest::keyClicks(form->EditCodTefGw, "4a2");
    EXPECT_EQ(texto(form->EditCodTefGw), "42");
    // An empty gateway code is refused with 122, with focus on the code field.
    form->EditCodTefGw->clear();
    salva(*form, form->BitBtnTcpIp_Salvar);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(122));
    EXPECT_TRUE(form->EditCodTefGw->hasFocus());
    form.reset();

    // The working directory is recorded before the chooser runs and compared after it, so a
    // chooser that moved it would fail the test.
    char antes[4096];
    ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
    auto ssl = abre(10, 100);
    // The scripted chooser returns this path. The prompt it was shown is recorded in `escolhas`
    // and must be `Msg(700)`.
    dialogos_.arquivos = {raiz_ / "config/cert.pem"};
    ssl->BitBtnArquivoCertSSL->click();
    ASSERT_EQ(dialogos_.escolhas.size(), 1u);
    EXPECT_EQ(dialogos_.escolhas[0], Msg(700));
    EXPECT_EQ(texto(ssl->EditArquivoCertSSl), raiz_ / "config/cert.pem");
    // Filling the field from the chooser sets the change mark, as typing would.
    EXPECT_TRUE(ssl->Alterado);
    char depois[4096];
    ASSERT_NE(getcwd(depois, sizeof depois), nullptr);
    EXPECT_STREQ(antes, depois);
}

// ---- Shared channel -------------------------------------------------------------------------

// The certificate chooser gives the file system's name of the file (UTF-8); the field holds the
// Windows-1252 text the setting stores: "Área de Trabalho/caacento.pem" shows as chosen, and a
// path the code page cannot write is refused with a box naming it, the field left as it was.
TEST_F(GravacaoComunicacao, TheCertificateChooserKeepsThePathAsTheSettingsText) {
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
    auto ssl = abre(10, 100);
    // The chooser hands back the path as UTF-8 bytes. The field must show it as characters, with
    // no box.
    dialogos_.arquivos = {"/home/caixa/\xC3\x81rea de Trabalho/caacento.pem"};
    ssl->BitBtnArquivoCertSSL->click();
    EXPECT_EQ(ssl->EditArquivoCertSSl->text(),
              QStringLiteral("/home/caixa/\u00C1rea de Trabalho/caacento.pem"));
    EXPECT_TRUE(dialogos_.caixas.empty());

    // A path the settings' code page cannot hold gets the refusal box, and the field keeps the
    // previous choice.
    dialogos_.arquivos = {"/tmp/\xE6\x97\xA5.pem"};
    ssl->BitBtnArquivoCertSSL->click();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto,
              "O caminho /tmp/\x81\xE6\x97\xA5.pem tem caracteres que as configura\xE7\xF5"
              "es n\xE3o podem guardar: escolha uma pasta ou um arquivo cujo caminho s\xF3 "
              "tenha letras do alfabeto latino.");
    EXPECT_EQ(ssl->EditArquivoCertSSl->text(),
              QStringLiteral("/home/caixa/\u00C1rea de Trabalho/caacento.pem"));
}

class CanalCompartilhado : public GravacaoComunicacao {
  protected:
    // Interfaces 4 (the shared one) and 6, the channel's entry 260 bound to IF 278, and IF 7's
    // own entry 10.
    void grava_canal(bool canal_configurado) {
        // Network 10 always exists. The channel's network 260 is added only when
        // `canal_configurado` is set.
        std::vector<std::string> redes = {rede_tcpip(10, 6, 0, "10.0.0.7", 7000, "", 0, 0, 0)};
        if (canal_configurado) redes.push_back(rede_tcpip(260, 4, 0, "10.9.9.9", 9000, "", 0, 0, 0));
        std::vector<std::string> registros = {registro(0, interface_host(4, 6)),
                                              registro(0, interface_host(6, 6)),
                                              registro(2, registro_if(7, 10)),
                                              registro(2, registro_if(278, 260))};
        // Network entries are written as type 1 records after the interface (0) and IF (2)
        // records.
        for (const std::string& r : redes) registros.push_back(registro(1, r));
        zvtest::grava_comunic(cnf(), registros);
    }
};

TEST_F(CanalCompartilhado, ChoosingTheSharedInterfaceWithoutChannelSettingsLocksEverything) {
    // Without network 260 the shared interface has no settings to show.
    grava_canal(false);
    auto form = abre(10, 7);
    // Every editor and every Salvar and Excluir is disabled. The leave buttons and the interface
    // combo stay enabled, so the operator can still go back or leave, and the switch alone does
    // not set the mark.
    escolhe(*form, "Compartilhada 4");
    for (QWidget* w : {static_cast<QWidget*>(form->EditEndereco1Roteador),
                       static_cast<QWidget*>(form->BitBtnTcpIp_Salvar),
                       static_cast<QWidget*>(form->BitBtnTcpIp_Excluir),
                       static_cast<QWidget*>(form->RadioGroupTCPAE),
                       static_cast<QWidget*>(form->EditEnderecoRemoto),
                       static_cast<QWidget*>(form->BitBtnSSL_Salvar)})
        EXPECT_FALSE(w->isEnabled()) << DeQt(w->objectName());
    for (QWidget* w : {static_cast<QWidget*>(form->BitBtnRetornar), static_cast<QWidget*>(form->BitBtn1),
                       static_cast<QWidget*>(form->BitBtn2),
                       static_cast<QWidget*>(form->ComboBoxInterfaceComunic)})
        EXPECT_TRUE(w->isEnabled()) << DeQt(w->objectName());
    EXPECT_FALSE(form->Alterado);

    // Back on the IF's own interface the page is usable again.
    escolhe(*form, "Interface Host 6");
    EXPECT_TRUE(form->EditEndereco1Roteador->isEnabled());
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "10.0.0.7");
}

TEST_F(CanalCompartilhado, TheProductsOwnIFWithoutASharedInterfaceIsLocked) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.7", 7000, "", 0, 0, 0)});
    // IF 8 has no shared interface to join. Message 711 is raised while the form loads, so it is
    // read from `ao_abrir_`.
    auto form = abre(10, 8);
    ASSERT_EQ(ao_abrir_.size(), 1u);
    EXPECT_EQ(ao_abrir_[0].texto, Msg(711));
    // The combo and the page are locked, and only leaving stays possible.
    EXPECT_FALSE(form->ComboBoxInterfaceComunic->isEnabled());
    EXPECT_FALSE(form->EditEndereco1Roteador->isEnabled());
    EXPECT_TRUE(form->BitBtnRetornar->isEnabled());
}

TEST_F(CanalCompartilhado, SavingOnTheSharedInterfaceRegistersAndOwnInterfaceUnregisters) {
    grava_canal(true);
    // The channel's IF list already holds 12. The save must append 7 to it and not replace it.
    confcom().EscreveTexto("CompartilhaCanalZV_260", "ifs", "12;");
    auto form = abre(10, 7);
    escolhe(*form, "Compartilhada 4");
    // Choosing the shared interface shows the channel's own address, enables Salvar and sets the
    // mark, since the IF's choice changed.
    EXPECT_EQ(texto(form->EditEndereco1Roteador), "10.9.9.9");
    ASSERT_TRUE(form->BitBtnTcpIp_Salvar->isEnabled());
    EXPECT_TRUE(form->Alterado);
    // Joining deletes the IF's own settings: asked first, and No leaves everything.
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    // No to question 114 leaves the cnf, the channel list and the mark exactly as they were.
    dialogos_.respostas = {BOTAO_NAO};
    form->BitBtnTcpIp_Salvar->click();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(114));
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;");
    EXPECT_TRUE(form->Alterado);
    dialogos_.respostas = {BOTAO_SIM};
    // Yes joins the channel: "12;" becomes "12;7;", key 7 of CompartilhaCanalZV is written, and
    // Salvar is disabled with the mark cleared.
    form->BitBtnTcpIp_Salvar->click();

    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;7;");
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV", "7"), "0001;");
    EXPECT_FALSE(form->BitBtnTcpIp_Salvar->isEnabled());
    EXPECT_FALSE(form->Alterado);
    TComunicacao lido(nullptr, 0, 7, 10, "", cnf(), "T");
    ASSERT_TRUE(lido.Carrega());
    // The IF's own network 10 reads back with `Codigo` 255, the value a deleted entry reads back
    // with in the deletion test, and IF 7's own record is gone.
    EXPECT_EQ(lido.TabRedes[10].Codigo, 255);
    for (const TRegComunic& r : lido.Registros)
        EXPECT_FALSE(r.TipoRegistro == TR_IF && TRegIF::Le(r.Dados.data()).CodigoIF == 7);
    EXPECT_EQ(lido.TabRedes[260].TcpIp().PortaPrimaria, 9000);  // the channel is untouched
    const std::string e = entrada();
    // `rfind` at position 0 checks that the single log entry starts with the IF's name, `Msg(281)`
    // and CRLF.
    EXPECT_EQ(e.rfind("Loja Sete" + Msg(281) + "\r\n", 0), 0u) << e;

    // The IF's own interface again: it leaves the channel and its page is saved.
    escolhe(*form, "Interface Host 6");
    form->EditEndereco1Roteador->setText("10.0.0.8");
    form->EditPorta1Roteador->setText("8000");
    salva(*form, form->BitBtnTcpIp_Salvar);
    // Leaving the channel restores the list to "12;", drops key 7, and stores the IF's own page
    // with port 8000.
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;");
    EXPECT_FALSE(confcom().ExisteChave("CompartilhaCanalZV", "7"));
    TComunicacao depois(nullptr, 0, 7, 10, "", cnf(), "T");
    ASSERT_TRUE(depois.Carrega());
    EXPECT_EQ(depois.TabRedes[10].TcpIp().PortaPrimaria, 8000);
}

// ---- Change log -----------------------------------------------------------------------------

TEST_F(GravacaoComunicacao, TcpIpChangeLog) {
    // `CasosLogTcpIp` supplies address, port and expected entry for each case. An empty expected
    // text means the save must log nothing.
    for (const CasoLogTcpIp& c : CasosLogTcpIp()) {
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        auto form = abre(10, 100);
        // Switches the format to binary high-low in every case, so the expected entries also cover
        // a format change.
        form->RadioButtonBinario_HL->setChecked(true);
        form->EditEndereco1Roteador->setText(c.endereco);
        form->EditPorta1Roteador->setText(c.porta);
        salva(*form, form->BitBtnTcpIp_Salvar);
        EXPECT_TRUE(dialogos_.caixas.empty());
        if (c.esperado.empty())
            EXPECT_TRUE(textos_.textos.empty()) << (textos_.textos.empty() ? "" : textos_.textos[0]);
        else
            EXPECT_EQ(entrada(), c.esperado);
    }
}

// The SSL page of a form opened before another writer saved the IF's certificate path with
// blanks at its ends or in quotes: the form's save (a new port, the path as it read it) puts the
// other value back as the file holds it, no second pair of quotes, and every reader reads it.
TEST_F(GravacaoComunicacao, AValueAnotherWindowSavedIsPutBackAsTheFileHoldsIt) {
    const std::string existente = raiz_ / "cert.pem";
    std::ofstream(existente) << "x";
    // One value with blanks at its ends and one in quotes. Each is written by a second model after
    // the form has read the path.
    for (const char* valor : {" espaco ", "\"q\""}) {
        SCOPED_TRACE(valor);
        grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
        PerfilIni ini = confcom();
        ini.EscreveTexto("Banco Cem", "HostNamePrimario", "servidor.exemplo");
        ini.EscreveTexto("Banco Cem", "PortaPrimario", "443");
        ini.EscreveTexto("Banco Cem", "ArquivoCert", existente);
        auto form = abre(10, 100);
        ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
        ASSERT_EQ(texto(form->EditArquivoCertSSl), existente);
        TComunicacao outra(nullptr, 0, 100, 10, "", cnf(), "T");
        ASSERT_TRUE(outra.Carrega());
        // The other writer stores only `ArquivoCert` for the IF. The lambda reports success when
        // the model has no write failure.
        ASSERT_TRUE(outra.GravaTudoOuNada([&] {
            outra.GravaConfComIF("ArquivoCert", valor);
            return outra.FalhaGravacao().Codigo == 0;
        }));
        // The bytes the other writer left. The form's save may differ from them only in the port.
        const std::string da_outra = zvtest::file_bytes(confcom_caminho());
        form->EditPorta1Roteador_SSL->setText("444");
        salva(*form, form->BitBtnSSL_Salvar);
        EXPECT_TRUE(dialogos_.caixas.empty());
        std::string esperado = da_outra;
        // 17 is the length of "PortaPrimario=443". If the key is missing, `find` gives `npos` and
        // `replace` throws `std::out_of_range`, which fails the test.
        esperado.replace(esperado.find("PortaPrimario=443"), 17, "PortaPrimario=444");
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), esperado);
        // The value reads back exactly as the other writer stored it, quotes and blanks included.
        EXPECT_EQ(confcom().LeTexto("Banco Cem", "ArquivoCert"), valor);
    }
}

TEST_F(GravacaoComunicacao, RefusedSaveLogsNothing) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    auto form = abre(10, 100);
    // Port 0 is refused. A refused save must write nothing to the change log.
    form->EditPorta1Roteador->setText("0");
    salva(*form, form->BitBtnTcpIp_Salvar);
    EXPECT_TRUE(textos_.textos.empty());
}

// A confcom.ini another writer left with a NUL byte, which the INI reader takes for the end of
// the text: the SSL page's Salvar, which writes its host names there, is refused in a box that
// names the file, and neither file loses a byte; nothing is logged.
TEST_F(GravacaoComunicacao, AConfComWithANulByteIsRefusedByNameAndKeptWhole) {
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
    // The NUL is spliced in with `std::string(1, '\0')`, since a literal would end at it and the
    // test file would hold no second section.
    const std::string confcom_nul = "[Geral]\r\nVersao=1\r\n" + std::string(1, '\0') +
                                    "[Banco Cem]\r\nHostNamePrimario=velho.exemplo\r\n";
    zvtest::put_file(confcom_caminho(), confcom_nul);
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    auto form = abre(10, 100);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
    form->EditEndereco1Roteador_SSL->setText("servidor.exemplo");
    form->EditPorta1Roteador_SSL->setText("443");
    salva(*form, form->BitBtnSSL_Salvar);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    // The box joins `Msg(552)`, the confcom.ini path and the reason, and says that nothing of the
    // file was changed.
    EXPECT_EQ(dialogos_.caixas[0].texto,
              Msg(552) + "\n" + confcom_caminho() +
                  ": o arquivo tem um byte nulo ou uma linha longa demais e n\343o pode ser lido "
                  "inteiro; nada dele foi mudado");
    // The file must keep the NUL and every byte after it, and the cnf must be untouched as well.
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), confcom_nul);
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    EXPECT_TRUE(textos_.textos.empty());
}

TEST_F(GravacaoComunicacao, DeletingAnSslEntryEndsWithTheAfterLabel) {
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
    auto form = abre(10, 100);
    // The scripted Yes answers the delete question.
    dialogos_.respostas = {BOTAO_SIM};
    form->BitBtnSSL_Excluir->click();
    const std::string e = entrada();
    // The entry starts with the section name, `Msg(281)`, CRLF and the before label followed by
    // the primary values. It ends with the after label and nothing after it.
    EXPECT_EQ(e.rfind("Banco Cem" + Msg(281) + "\r\n[ Anterior ]Prim", 0), 0u) << e;
    const std::string fim = "\r\n[ Posterior ]";
    // Guards `substr`, which would throw if the entry were shorter than the label.
    ASSERT_GE(e.size(), fim.size());
    EXPECT_EQ(e.substr(e.size() - fim.size()), fim);
}

TEST_F(GravacaoComunicacao, X25ChangeLog) {
    // The stored user data is the two bytes 0A BC on channel 0.
    grava({rede_x25(10, 1, 0, 0, std::string("\x0A\xBC", 2), 0, "1234", "")});
    auto form = abre(10, 100);
    form->EditUserData->setText("abc");
    form->RadioButtonCanal_1->setChecked(true);
    salva(*form, form->BitBtnX25_Salvar);
    EXPECT_TRUE(dialogos_.caixas.empty());
    // Before and after are listed in turn: stored bytes "0A BC;" with channel 0, then the typed
    // "abc" as "AB C0;" with channel 1.
    EXPECT_EQ(entrada(), "Banco Cem" + Msg(280) + "\r\n" + Msg(282) + Msg(276) + "0A BC;" + Msg(279) +
                             "0;\r\n" + Msg(283) + Msg(276) + "AB C0;" + Msg(279) + "1;");
}

}  // namespace
