// Root's Linkset2 on a product root the service owns, under the trace of every call that makes,
// changes, renames or removes an entry (support/rastro_raiz.h): each exported entry point that
// writes and each form's Salvar and Excluir, on real widgets (offscreen), make no such call below
// the root at file-system uid 0 (their file work there is the service's), and the PDV form's
// Salvar raced with the service exchanging its folder for a link makes nothing through the link.
// Each test runs itself again with the trace library preloaded; as root only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkset/classes.h"
#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/linkset2.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "linkset_qt/finterfacehost.h"
#include "linkset_qt/finterfacepdv.h"
#include "linkset_qt/floja.h"
#include "qtui/texto_qt.h"
#include "support/child_process.h"
#include "support/comunic_cnf.h"
#include "support/rastro_raiz.h"
#include "support/temp_dir.h"

#include "../linkset/raiz_linkset.h"
#include "apoio_forms.h"

namespace {

using zvtest::interface_host;
using zvtest::rede_tcpip;
using zvtest::registro;

void sem_aviso(int, int, const char*) {}

// The root given to the service (kMemberUid, a group of its own; folders 0750) once its files
// are in place; root's forms and entry points then work on it as the configurator's host runs
// them.
class RastroRaizLinkset : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        if (HasFatalFailure()) return;
        prepara_gravacoes();
        RegistraFormularios(EventoBiblioteca::Anexa);
        TInformacoesHost host{};
        host.CodigoRede = 10;
        host.CodigoIF = 100;
        host.CallBack = sem_aviso;
        GuardaInformacoesHost(host);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) delete w;
        RegistraFormularios(EventoBiblioteca::Desanexa);
        EsqueceHost();
        RaizComLog::TearDown();
    }
    void da_ao_servico() {
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
        ASSERT_EQ(lchown(raiz_.path().c_str(), servico_, grupo_), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz_.path())) {
            if (e.is_directory() && !e.is_symlink()) {
                ASSERT_EQ(chmod(e.path().c_str(), 0750), 0);
            }
            ASSERT_EQ(lchown(e.path().c_str(), servico_, grupo_), 0) << e.path();
        }
    }
    template <typename Form>
    Form* abre(const char* classe) {
        return AbreFormulario<Form>(classe);
    }
    // The first entry below the root (links not followed) that the service does not own.
    std::string alheia_na_raiz() const {
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz_.path())) {
            struct stat estado {};
            if (lstat(e.path().c_str(), &estado) != 0 || estado.st_uid != servico_) return e.path();
        }
        return {};
    }
    // The settings files as they are now: a step that wrote changes them.
    std::string configuracao() const {
        std::string bytes;
        const std::string novo = raiz_ / "config/novo.cnf";
        for (const std::string& f : {cnf(), confcom_caminho(), novo})
            bytes += (zvtest::exists(f) ? zvtest::file_bytes(f) : std::string()) + "|";
        return bytes;
    }

    // A step root takes on the root, by name.
    struct Passo {
        const char* nome;
        std::function<void()> faz;
    };
    // Takes the steps in order under the trace: each changes the settings, the trace records no
    // call below the root at file-system uid 0, and everything in the root stays the service's.
    // The first step that fails ends the walk, with the boxes it showed.
    void Percorre(const std::vector<Passo>& passos) {
        const zvtest::RastroRaiz rastro(raiz_.path());
        for (const Passo& passo : passos) {
            SCOPED_TRACE(passo.nome);
            const std::string antes = configuracao();
            dialogos_.caixas.clear();
            passo.faz();
            EXPECT_TRUE(configuracao() != antes) << "the step changed nothing";
            EXPECT_EQ(rastro.Relato(), "");
            EXPECT_EQ(alheia_na_raiz(), "");
            if (HasFailure()) {
                for (const zvtest::CaixaMostrada& c : dialogos_.caixas) ADD_FAILURE() << c.texto;
                return;
            }
        }
    }
    // The settings form on (rede, IF 100), shown.
    std::unique_ptr<Tf_Comunicacao> comunicacao(int rede) {
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 100, rede, "", cnf(), "T");
        EXPECT_TRUE(modelo_->Carrega());
        auto form = std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_.get());
        form->show();
        QApplication::processEvents();
        return form;
    }

    const uid_t servico_ = zvtest::kMemberUid;
    const gid_t grupo_ = zvtest::free_id(2);
    std::unique_ptr<TComunicacao> modelo_;
};

std::vector<uint8_t> prefixado(const std::string& t) {
    // Sized once and filled, not grown by an insert: g++ 12 at -O2 warns (-Warray-bounds) on a
    // range insert into a one-byte vector.
    std::vector<uint8_t> p(t.size() + 1);
    p[0] = static_cast<uint8_t>(t.size());
    std::copy(t.begin(), t.end(), p.begin() + 1);
    return p;
}

// Every entry point root runs that writes the settings, one after the other, each one changing
// them: the trace records no call below the root at file-system uid 0, and everything in the
// root stays the service's.
TEST_F(RastroRaizLinkset, RootsEntryPointsAndFormsWriteNothingBelowTheRootAsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!zvtest::rastro_carregado()) {
        EXPECT_EQ(zvtest::RodaComRastro(KORVO_RASTRORAIZ_PATH), 0);
        return;
    }
    grava_cnf({registro(0, interface_host(0, 6)), registro(0, interface_host(1, 2)),
               registro(1, rede_tcpip(10, 0, 0, "10.0.0.9", 3000, "", 0, 0, 2)),
               registro(5, "0456")});
    ASSERT_NO_FATAL_FAILURE(da_ao_servico());
    const std::string caminho = cnf();
    const char* arquivo = caminho.c_str();
    const std::string novo = raiz_ / "config/novo.cnf";
    const std::vector<std::vector<uint8_t>> enderecos = {
        prefixado("10.0.0.2"), prefixado("81"), prefixado(""), prefixado(""), prefixado("LH")};
    std::unique_ptr<Tf_Comunicacao> form;
    const std::vector<Passo> passos = {
        {"VerificaCriaArquivoDefault",
         [&] { EXPECT_EQ(VerificaCriaArquivoDefault(nullptr, novo.c_str(), 5), 1); }},
        {"IncluirRegistroIf", [&] { EXPECT_EQ(IncluirRegistroIf(nullptr, arquivo, 7), 1); }},
        {"GravarConfigComunic",
         [&] {
             EXPECT_EQ(GravarConfigComunic(nullptr, arquivo, 11, 100, enderecos[0].data(),
                                           enderecos[1].data(), enderecos[2].data(),
                                           enderecos[3].data(), enderecos[4].data(), 2),
                       0);
         }},
        {"CopiarRegistroIf",
         [&] { EXPECT_EQ(CopiarRegistroIf(nullptr, arquivo, 11, 100, 0, 12, 7, -1), 1); }},
        {"ExcluirConfigComunic",
         [&] {
             EXPECT_EQ(ExcluirConfigComunic(nullptr, arquivo, 12, 7), 1);
             EXPECT_EQ(ExcluirConfigComunic(nullptr, arquivo, 11, 100), 1);
         }},
        {"Interface PDV/Korvo, Salvar",
         [&] {
             auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
             f->RadioGroupTipoComunic->Botao(1)->click();
             f->Edit_PDV_Korvo->setText(ParaQt(raiz_ / "pdv/in"));
             f->Edit_Korvo_PDV->setText(ParaQt(raiz_ / "pdv/out"));
             f->EditNomeBase->setText("AB");
             f->BitBtnSalvar->click();
             EXPECT_TRUE(zvtest::is_dir(raiz_ / "pdv/in"));
             EXPECT_TRUE(zvtest::is_dir(raiz_ / "pdv/out"));
         }},
        {"Interface PDV/Korvo, Excluir",
         [&] {
             auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
             f->BitBtnExcluir->click();
         }},
        {"Loja, Salvar",
         [&] {
             auto* f = abre<Tf_Loja>("Tf_Loja");
             f->EditLoja->clear();
             QTest::keyClicks(f->EditLoja, "0789");
             f->BitBtnSalvar->click();
         }},
        {"Loja, Excluir",
         [&] {
             auto* f = abre<Tf_Loja>("Tf_Loja");
             f->BitBtnExcluir->click();
         }},
        {"Interface Korvo/Host, Salvar",
         [&] {
             auto* f = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
             f->CheckBoxKorvoGW->click();
             f->BitBtnSalvar->click();  // a network uses the slot: the question is answered Yes
         }},
        {"Comunicação, TCP/IP Salvar",
         [&] {
             form = comunicacao(10);
             form->EditEndereco1Roteador->setText("10.0.0.5");
             form->EditPorta1Roteador->setText("3005");
             form->IndicaAlteracao();
             form->BitBtnTcpIp_Salvar->click();
         }},
        {"Comunicação, TCP/IP Excluir", [&] { form->BitBtnTcpIp_Excluir->click(); }},
        // No network uses a host interface any more.
        {"Interface Korvo/Host, Excluir",
         [&] {
             auto* f = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
             f->BitBtnExcluir->click();  // the question is answered Yes
         }},
    };
    Percorre(passos);
}

// The settings form's SSL page: Salvar (the host name, its port and a certificate file) and
// Excluir, as root on the service's root, under the same trace.
TEST_F(RastroRaizLinkset, RootsSslPageWritesNothingBelowTheRootAsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!zvtest::rastro_carregado()) {
        EXPECT_EQ(zvtest::RodaComRastro(KORVO_RASTRORAIZ_PATH), 0);
        return;
    }
    grava({rede_tcpip(10, 2, 0, "10.0.0.8", 443, "", 0, 0, 0)});
    zvtest::put_file(raiz_ / "cert.pem", "x");
    ASSERT_NO_FATAL_FAILURE(da_ao_servico());
    std::unique_ptr<Tf_Comunicacao> form;
    Percorre({
        {"Comunicação, SSL Salvar",
         [&] {
             form = comunicacao(10);
             ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
             form->EditEndereco1Roteador_SSL->setText("servidor.exemplo");
             form->EditPorta1Roteador_SSL->setText("443");
             form->EditArquivoCertSSl->setText(ParaQt(raiz_ / "cert.pem"));
             form->IndicaAlteracao();
             form->BitBtnSSL_Salvar->click();
         }},
        {"Comunicação, SSL Excluir", [&] { form->BitBtnSSL_Excluir->click(); }},
    });
}

// Root's Salvar of the PDV form, again and again, while the service exchanges its folder pdv
// with a link to a folder of root's outside the root (renameat2 RENAME_EXCHANGE in a loop):
// nothing is made where the link leads, nothing in the root is root's, and the trace records no
// call below the root at file-system uid 0.
TEST_F(RastroRaizLinkset, ThePdvFormsSalvarRacingAFolderExchangedForALinkMakesNothingThroughIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!zvtest::rastro_carregado()) {
        EXPECT_EQ(zvtest::RodaComRastro(KORVO_RASTRORAIZ_PATH), 0);
        return;
    }
    grava_cnf({registro(5, "0456")});
    zvtest::TempDir fora;
    ASSERT_EQ(chmod(fora.path().c_str(), 0755), 0);
    const std::string alvo = fora / "r", pasta = raiz_ / "pdv", ligada = raiz_ / "lk";
    ASSERT_EQ(mkdir(alvo.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(pasta.c_str(), 0750), 0);
    ASSERT_EQ(symlink(alvo.c_str(), ligada.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(da_ao_servico());
    auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    int gravadas = 0;
    std::string relato;
    {
        zvtest::MemberLoop troca(grupo_, [] { return 0; }, [&] {
            renameat2(AT_FDCWD, pasta.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE);
        });
        ASSERT_EQ(troca.Ready(), 0);
        const zvtest::RastroRaiz rastro(raiz_.path());
        // At least 20 saves, and on until one went in (the exchange may refuse a run of them),
        // within a bound.
        for (int volta = 0; volta < 20 || (gravadas == 0 && volta < 1000); ++volta) {
            const std::string n = std::to_string(volta);
            f->RadioGroupTipoComunic->Botao(1)->click();
            f->Edit_PDV_Korvo->setText(ParaQt(pasta + "/i" + n));
            f->Edit_Korvo_PDV->setText(ParaQt(pasta + "/o" + n));
            f->EditNomeBase->setText("AB");
            f->BitBtnSalvar->click();
            // A refused save keeps the change pending (its box said why); one that went in
            // reloads the form.
            if (!f->Alterado) ++gravadas;
            else f->BitBtnCancelar->click();
        }
        relato = rastro.Relato();
    }
    struct stat estado {};
    ASSERT_EQ(lstat(pasta.c_str(), &estado), 0);
    if (S_ISLNK(estado.st_mode)) {
        ASSERT_EQ(renameat2(AT_FDCWD, pasta.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE), 0);
    }
    EXPECT_GT(gravadas, 0);
    EXPECT_TRUE(std::filesystem::is_empty(alvo));
    EXPECT_EQ(alheia_na_raiz(), "");
    EXPECT_EQ(relato, "");
}

}  // namespace
