// "Para Arquivo" and "Para Impressora Matricial" through the real menu items on the offscreen
// platform: a movement summary listed by the list button, written, uploaded to a loopback FTP
// server while the panel "Enviando o Arquivo..." shows, and printed into a PDF file.
#include <gtest/gtest.h>
#include <pwd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "saida_comando.h"
#include "../relkorvo/relkorvo_fixture.h"
#include "../relkorvo/servidor_ftp.h"
#include "../report/registro_builder.h"
#include "relkorvo/configuracao_relat.h"
#include "relkorvo/listagem.h"
#include "relkorvo_qt/impressora_qt.h"
#include "relkorvo_qt/janela_relat.h"
#include "report/registro.h"
#include "runtime/filesys.h"

namespace {

using relkorvotest::Saida;

// Checks existence only: access with F_OK succeeds for any kind of entry, so a folder of that name
// also counts.
bool Existe(const std::string& caminho) { return access(caminho.c_str(), F_OK) == 0; }

// Report root with one log day of two companies, the Qt printer placed in the environment, and the
// real main window that each test builds through Abre.
class ArquivoQt : public zvtest::RaizRelkorvo {
  protected:
    // The clock's day is set apart from the day of the log file written below, so the listing must
    // use the day chosen in the combo rather than the clock's.
    void SetUp() override {
        RaizRelkorvo::SetUp();
        ambiente.impressora = &impressora;
        relogio.agora.month = 3;
        relogio.agora.day = 20;
        // Two companies, one approved debit purchase each: two summary blocks.
        std::string bytes = reporttest::RegistroBuilder().Texto(10, "020").Texto();
        // i = 1 and 2 give NSUs ending in 1 and 2 and companies 00000001 and 00000002, so each
        // purchase falls in its own company block of the summary.
        for (int i = 1; i <= 2; ++i) {
            bytes += reporttest::RegistroBuilder()
                         .Terminal("PDV00001")
                         .NsuKorvo("00000" + std::to_string(i))
                         .Texto(REG_NSU_HOST, "000000100" + std::to_string(i))
                         .Estado(4)
                         .Transacao(0x20)
                         .Texto(REG_CODIGO_PROCESSAMENTO, "000000")
                         .Resposta("00")
                         .Hora("101500")
                         .Valor("0000000001000")
                         .Rede(7)
                         .Empresa("0000000" + std::to_string(i))
                         .Texto();
        }
        // The header record comes first, then the two purchases, all in one file.
        Escreve("log/log_0315.dat", bytes);
        EscreveLoja("00123");
    }
    // The Qt window is released first, while the fixture state it was created from is still in
    // place.
    void TearDown() override {
        janela_qt.reset();
        RaizRelkorvo::TearDown();
    }
    // Builds the form and the Qt window, waits until the window is active, picks the summary
    // report (kind 9), selects the log day and presses Listar. An ASSERT failing here returns only
    // from this helper, so the test body goes on.
    void Abre() {
        Tf_relat& j = Cria();
        ASSERT_TRUE(j.FormCreate());
        j.Pastas().tipo_log = "1";
        janela_qt.reset(CriaFormularios(j));
        janela_qt->show();
        janela_qt->activateWindow();
        // Menu actions and mouse clicks are only sent once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
        janela_qt->Acao("ResumodeVendas1")->trigger();
        ASSERT_EQ(janela->TipoRelatorio, 9);
        auto* datas = janela_qt->findChild<QComboBox*>(QStringLiteral("cb_data_log"));
        ASSERT_NE(datas, nullptr);
        // The day is set in the combo and in the model's own text, so both name the same day
        // before Listar.
        datas->setCurrentIndex(datas->findText(QStringLiteral("15/03/2026")));
        janela->cb_data_log.texto = "15/03/2026";
        QTest::mouseClick(janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar")),
                          Qt::LeftButton);
        // Writing and printing below need summary lines to work on.
        ASSERT_FALSE(janela->ListBox_RESUMO.itens.empty());
    }
    // Points the upload at the local server on porta with extension rtf. That is why the written
    // file ends in .RTF here, while the test without these settings expects .PRN.
    void Captura(int porta) {
        Escreve("config/CaptArq.ini", "[Geral]\r\nEnderecoIp=127.0.0.1\r\nPorta=" +
                                          std::to_string(porta) +
                                          "\r\nUsuario=korvo\r\nSenha=s3nh@Secreta\r\nExtensao=rtf\r\n");
    }

    // A member, so it lives as long as the window that prints through ambiente.impressora.
    ImpressoraQt impressora;
    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(ArquivoQt, ParaArquivoUploadsWithThePanelShown) {
    zvtest::ServidorFtp servidor("ok");
    ASSERT_GT(servidor.Porta(), 0);
    Captura(servidor.Porta());
    bool painel_visto = false;
    // Called during the transfer. Each call ORs in whether the panel is visible with its text, so
    // a later call made with the panel hidden cannot clear the flag.
    ambiente.rastro_ftp = [&](std::string_view) {
        auto* painel = janela_qt->findChild<QLabel*>(QStringLiteral("pnl_enviando"));
        painel_visto = painel_visto || (painel != nullptr && painel->isVisible() &&
                                        painel->text() == QStringLiteral("Enviando o Arquivo..."));
    };
    Abre();
    QAction* arquivo = janela_qt->Acao("Arquivo1");
    ASSERT_TRUE(arquivo->isEnabled());
    arquivo->trigger();
    // The panel was shown during the upload and is hidden again afterwards.
    EXPECT_TRUE(painel_visto);
    EXPECT_FALSE(janela_qt->findChild<QLabel*>(QStringLiteral("pnl_enviando"))->isVisible());
    // The local copy is under lst/<effective user name>/, and the server copy under a different
    // remote name.
    EXPECT_TRUE(Existe(raiz + "lst/" + getpwuid(geteuid())->pw_name + "/RSM_0315.RTF"));
    EXPECT_TRUE(Existe(servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0315.RTF")));
    ASSERT_FALSE(dialogs.caixas.empty());
    EXPECT_EQ(dialogs.caixas.back().texto, "Ftp realizado com sucesso ");
}

// "Para Arquivo" from its menu item where the report cannot take its name (refused as a
// read-only mount refuses it): the error box names the file and the cause, and nothing is left.
TEST_F(ArquivoQt, ParaArquivoThatCannotMakeItsFileNamesTheFileAndTheCause) {
    // restaura is a unique_ptr kept only for its deleter, which puts the default rename_at back at
    // scope exit, even when an ASSERT ends the test early.
    ZV_FILE_SYSCALLS* tabela = ZV_FileSyscalls();
    const std::unique_ptr<ZV_FILE_SYSCALLS, void (*)(ZV_FILE_SYSCALLS*)> restaura(
        tabela, [](ZV_FILE_SYSCALLS* t) { t->rename_at = ZV_FileSyscallsDefault()->rename_at; });
    // The lambda captures nothing. Renames whose target starts with RSM_ fail with EROFS, and
    // every other rename goes to the default.
    tabela->rename_at = [](int de, const char* nome, int para, const char* novo,
                           unsigned int flags) -> int {
        if (std::string_view(novo).starts_with("RSM_")) {
            errno = EROFS;
            return -1;
        }
        return ZV_FileSyscallsDefault()->rename_at(de, nome, para, novo, flags);
    };
    Abre();
    // The boxes raised while opening are dropped, so only the write's box is counted.
    dialogs.caixas.clear();
    janela_qt->Acao("Arquivo1")->trigger();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    const std::string pasta = raiz + "lst/" + getpwuid(geteuid())->pw_name;
    const std::string arquivo = pasta + "/RSM_0315.PRN";
    EXPECT_EQ(dialogs.caixas[0].texto,
              "Erro ao criar arquivo [" + arquivo + "].\n" + arquivo + ": " + std::strerror(EROFS));
    EXPECT_FALSE(Existe(arquivo));
    // The folder is empty, so whatever was written before the refused rename was removed as well.
    EXPECT_TRUE(std::filesystem::is_empty(pasta));
}

TEST_F(ArquivoQt, MatrixPrintingOfThreePagesGivesAThreePagePdf) {
    const std::string prefixo = dir.path() + "/matricial";
    // With this prefix, the first PDF written is expected at prefix + "-1.pdf".
    impressora.GravaPdf(QString::fromStdString(prefixo), 300);
    Abre();
    // A third company block: three pages, two form feeds.
    std::vector<std::string>& itens = janela->ListBox_RESUMO.itens;
    const std::vector<std::string> bloco(itens.begin(), itens.end());
    size_t segundo = 1;
    while (segundo < itens.size() && itens[segundo].find("Empresa  Instituicao") == std::string::npos) ++segundo;
    itens.insert(itens.end(), bloco.begin() + static_cast<long>(segundo), bloco.end());
    // The orientation dialog is answered by a click on "Paisagem".
    QTimer::singleShot(0, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* paisagem = modal->findChild<QRadioButton*>(QStringLiteral("RB_Paisagem")))
            QTest::mouseClick(paisagem, Qt::LeftButton);
        else
            modal->close();
    });
    janela_qt->Acao("MatricialItem")->trigger();
    const std::string pdf = prefixo + "-1.pdf";
    ASSERT_TRUE(Existe(pdf));
    const std::string info = Saida("pdfinfo '" + pdf + "'");
    const size_t paginas = info.find("Pages:");
    ASSERT_NE(paginas, std::string::npos) << info;
    // 6 is the length of "Pages:", so stoi reads the number that follows it.
    EXPECT_EQ(std::stoi(info.substr(paginas + 6)), 3) << info;
    const std::string texto = Saida("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(texto.find("pagina [3]"), std::string::npos);
    // No capture settings: no upload, no box.
    EXPECT_TRUE(dialogs.caixas.empty());
}

}  // namespace
