// Paths with a letter outside ASCII through Qt's own file chooser on a real X server: the
// chooser's path opens the very file it showed, and what is shown of it reads as the user saw it.
// - DialogosQt's choosers start in a folder given by its file system name and give back the
//   file system's name of what was chosen ("Área de Trabalho", not its Windows-1252 bytes);
// - the Web Services page's "Incluir" takes "Área de Trabalho/caacento.pem" into the list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "support/child_process.h"
#include "support/fuse_holder.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "../linkset/raiz_linkset.h"
#include "../linkset_qt/pagina_web.h"

namespace {

// "Área de Trabalho" as the file system holds it (UTF-8).
const std::string kAreaDeTrabalho = "\xC3\x81rea de Trabalho";

// While a case runs: the first file chooser shown gets nome in its name field and is accepted
// (its starting folder kept in pasta); every message box is closed and its text kept.
class ChooserScript {
  public:
    ChooserScript(const std::string& nome, QString* pasta, std::vector<std::string>* caixas) {
        QObject::connect(&vigia_, &QTimer::timeout, &vigia_, [=, this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) return;
            if (auto* escolha = qobject_cast<QFileDialog*>(modal); escolha != nullptr && !feito_) {
                feito_ = true;
                *pasta = escolha->directory().absolutePath();
                auto* campo = escolha->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (campo == nullptr) {
                    ADD_FAILURE() << "the chooser has no name field";
                    escolha->reject();
                    return;
                }
                campo->setText(QFile::decodeName(nome.c_str()));
                static_cast<QDialog*>(escolha)->accept();  // as Enter in its name field
            } else if (auto* caixa = qobject_cast<QMessageBox*>(modal); caixa != nullptr) {
                caixas->push_back(DeQt(caixa->text()));
                caixa->reject();
            }
        });
        vigia_.start(5);
    }

  private:
    QTimer vigia_;
    bool feito_ = false;
};

class CaminhoAcentuadoReal : public RaizPaginaWeb {
  protected:
    void SetUp() override {
        RaizPaginaWeb::SetUp();
        if (HasFatalFailure()) return;
        DefineDialogosLinkset(nullptr);
        pasta_ = raiz_ / kAreaDeTrabalho;
        ASSERT_EQ(mkdir(pasta_.c_str(), 0755), 0);
    }

    std::string pasta_;
};

// DialogosQt itself: the folder chooser starts in "Área de Trabalho" given by its file system
// name and gives that folder back by the same name; the file chooser gives caacento.pem's.
TEST_F(CaminhoAcentuadoReal, TheChoosersTakeAndGiveTheFileSystemsNames) {
    zvtest::put_file(pasta_ + "/caacento.pem", "x");
    DialogosQt dialogos(nullptr);
    QString inicio;
    std::vector<std::string> caixas;
    {
        const ChooserScript roteiro(pasta_, &inicio, &caixas);
        std::string escolhida;
        ASSERT_TRUE(dialogos.EscolhePasta("Pasta", pasta_, &escolhida));
        EXPECT_EQ(escolhida, pasta_);
        EXPECT_EQ(inicio, QFile::decodeName(pasta_.c_str()));
    }
    {
        const ChooserScript roteiro(pasta_ + "/caacento.pem", &inicio, &caixas);
        std::vector<std::string> escolhidos;
        ASSERT_TRUE(dialogos.EscolheArquivos("Arquivos", pasta_, "(*)", &escolhidos));
        EXPECT_EQ(escolhidos, std::vector<std::string>{pasta_ + "/caacento.pem"});
        struct stat st {};
        EXPECT_EQ(stat(escolhidos.front().c_str(), &st), 0);
    }
    EXPECT_TRUE(caixas.empty());
}

// The operator includes "Área de Trabalho/caacento.pem" (0644) through "Incluir": no box, and
// the certificate is in the page's list with its bytes in the working copy.
TEST_F(CaminhoAcentuadoReal, IncluirTakesACertificateFromAFolderWithAnAccent) {
    PerfilIni(modulo()).EscreveInteiro("webservice", "certificadohabilitado", 1);
    const std::string certificado = arquivo("caacento.pem", "acento", kAreaDeTrabalho.c_str());
    std::unique_ptr<TComunicacao> modelo;
    auto form = pagina_web(modelo);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(form->CheckBoxCertificado->isChecked());

    QString inicio;
    std::vector<std::string> caixas;
    {
        const ChooserScript roteiro(certificado, &inicio, &caixas);
        form->BtnCertificado->click();
    }
    EXPECT_TRUE(caixas.empty()) << caixas.front();
    EXPECT_EQ(listados(form->GridCertificado), std::vector<std::string>{"caacento.pem"});
}

// The saved set holds "Área.pem" and "证书.pem" (the file system's UTF-8 names): the grid shows
// each whole as the file system has it, and removing "证书.pem" from the grid asks about it (the
// question's Windows-1252 text writes the characters the code page lacks as '?') and removes
// that very file.
TEST_F(CaminhoAcentuadoReal, TheGridShowsEachNameAsTheFileSystemHasIt) {
    habilita_conjunto_salvo();
    const std::string area = "\xC3\x81rea.pem";
    const std::string chines = "\xE8\xAF\x81\xE4\xB9\xA6.pem";
    no_conjunto_salvo(area, certificado("a"));
    no_conjunto_salvo(chines, certificado("c"));
    std::unique_ptr<TComunicacao> modelo;
    auto form = pagina_web(modelo);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTableWidget* grade = form->GridCertificado;
    QStringList mostrados;
    for (int linha = 0; linha + 1 < grade->rowCount(); ++linha) mostrados << grade->item(linha, 0)->text();
    mostrados.sort();
    EXPECT_EQ(mostrados, (QStringList{QString::fromUtf8(area), QString::fromUtf8(chines)}));

    std::vector<std::string> perguntas;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa == nullptr || !caixa->isVisible()) return;
        perguntas.push_back(DeQt(caixa->text()));
        for (QAbstractButton* b : caixa->buttons())
            if (caixa->buttonRole(b) == QMessageBox::YesRole ||
                caixa->buttonRole(b) == QMessageBox::AcceptRole) {
                b->click();
                return;
            }
        caixa->reject();
    });
    vigia.start(5);
    for (int linha = 0; linha + 1 < grade->rowCount(); ++linha)
        if (grade->item(linha, 0)->text() == QString::fromUtf8(chines)) grade->setCurrentCell(linha, 0);
    form->BtnExcCertificado->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return grade->rowCount() == 2; })) << "nothing was removed";
    vigia.stop();
    EXPECT_EQ(perguntas, std::vector<std::string>{"Deseja excluir o certificado ??.pem?"});
    ASSERT_EQ(grade->rowCount(), 2);
    EXPECT_EQ(grade->item(0, 0)->text(), QString::fromUtf8(area));
}

// Mounts whose servers never answer in tmp/, under a window folder's name and under the IF's
// name, as a member's would be: the Web Services page comes up with its list, makes its own
// folder and asks neither server anything. A watcher lets the servers go at their first
// request, so that a page held by one ends the test (and fails it).
TEST_F(CaminhoAcentuadoReal, AMountInTmpHoldsNoPage) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    habilita_conjunto_salvo();
    no_conjunto_salvo("s.pem", certificado("s"));
    using zvtest::FuseHolder;
    FuseHolder janela = FuseHolder::At(raiz_ / "tmp/~web-MountMountMo", FuseHolder::Holds::kEverything);
    FuseHolder nome_if = FuseHolder::At(raiz_ / "tmp/Banco Cem", FuseHolder::Holds::kEverything);
    ASSERT_TRUE(janela.Ready() && nome_if.Ready());
    std::atomic<bool> fim{false};
    std::vector<FuseHolder::Held> pedidos;
    std::thread vigia([&] {
        while (!fim) {
            for (FuseHolder* servidor : {&janela, &nome_if}) {
                FuseHolder::Held pedido{};
                if (!servidor->NextRequest(10, &pedido)) continue;
                pedidos.push_back(pedido);
                janela.Release();
                nome_if.Release();
                return;
            }
        }
    });
    std::unique_ptr<TComunicacao> modelo;
    auto form = pagina_web(modelo);
    form->show();
    const bool exposta = QTest::qWaitForWindowExposed(form.get());
    const std::vector<std::string> lista = listados(form->GridCertificado);
    fim = true;
    vigia.join();
    EXPECT_TRUE(pedidos.empty()) << "a server was asked " << pedidos.size() << " requests";
    EXPECT_TRUE(exposta);
    EXPECT_EQ(lista, std::vector<std::string>{"s.pem"});
}

// Mounts the service's account made below the root, whose servers never answer, at the IF's
// saved logon set and at config/empresas (a folder the case-blind paths pass): root's page comes
// up with both lists, the main one holding its saved set and the logon one empty, and neither
// server is asked anything.
TEST_F(CaminhoAcentuadoReal, TheServicesMountsAtTheSetsHoldNoPage) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    habilita_conjunto_salvo();
    no_conjunto_salvo("s.pem", certificado("s"));
    ini().EscreveInteiro("webservice", "certificadohabilitadologon", 1);
    using zvtest::FuseHolder;
    FuseHolder logon = FuseHolder::At(salvo("logon"), FuseHolder::Holds::kEverything, zvtest::kMemberUid);
    FuseHolder empresas =
        FuseHolder::At(raiz_ / "config/empresas", FuseHolder::Holds::kEverything, zvtest::kMemberUid);
    ASSERT_TRUE(logon.Ready() && empresas.Ready());
    std::atomic<bool> fim{false};
    std::vector<FuseHolder::Held> pedidos;
    std::thread vigia([&] {
        while (!fim) {
            for (FuseHolder* servidor : {&logon, &empresas}) {
                FuseHolder::Held pedido{};
                if (!servidor->NextRequest(10, &pedido)) continue;
                pedidos.push_back(pedido);
                logon.Release();
                empresas.Release();
                return;
            }
        }
    });
    std::unique_ptr<TComunicacao> modelo;
    auto form = pagina_web(modelo, 2);
    form->show();
    const bool exposta = QTest::qWaitForWindowExposed(form.get());
    const std::vector<std::string> lista = listados(form->GridCertificado);
    const std::vector<std::string> lista_logon = listados(form->GridCertificadoLogon);
    fim = true;
    vigia.join();
    EXPECT_TRUE(pedidos.empty()) << "a server was asked " << pedidos.size() << " requests";
    EXPECT_TRUE(exposta);
    EXPECT_EQ(lista, std::vector<std::string>{"s.pem"});
    EXPECT_TRUE(lista_logon.empty());
}

}  // namespace
