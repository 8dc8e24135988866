// The pending maintenance end to end on the offscreen platform: a kind-8 listing through the
// real list button, a pick of its network-125 row in the real grid, the real dialog, the request
// through libpaylnk.so and the real PDV queues to a child process that plays the module, and
// its reply under "Mensagem". Each suite holds one case: the queues' folder is fixed once per
// process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <thread>

#include "../relkorvo/listagem_fixture.h"
#include "framework/basico_meta.h"
#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "paylnk/paylnk.h"
#include "runtime/errors.h"
#include "relkorvo_qt/janela_relat.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/scoped_env.h"

namespace {

using zvtest::RegistroBuilder;

// Waits really pass (briefly) and move the clock on by their length.
class RelogioCurto : public zvtest::RelogioFixo {
  public:
    bool Espera(std::chrono::milliseconds limite, const std::function<bool()>& terminou) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        agora.second = static_cast<uint8_t>((agora.second + limite.count() / 1000) % 60);
        ++esperas;
        return terminou && terminou();
    }
    int32_t esperas = 0;
};

class PendenciasQt : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
        ambiente.relogio = &relogio_;
        korvo_dir_.emplace("KORVO_DIR", raiz);
        mkdir((raiz + "etc").c_str(), 0700);
        ASSERT_EQ(ZV_ProvisionLoad((raiz + "etc/provisioning.ini").c_str()), ZV_OK);
        BK_CemTestReset();
    }
    void TearDown() override {
        janela_qt.reset();
        BK_CemTestReset();
        RaizListagem::TearDown();
        korvo_dir_.reset();
    }
    // The window in kind 8 listed on a journal of one pending network-125 record.
    QTableView* Listada() {
        RegistroBuilder r = zvtest::Compra(1);
        r.Estado(2).Rede(125).Terminal("PDV00777").Empresa("EMP00042");
        Diario({r}, "log/log_1212.125");
        Tf_relat& j = Pronta();
        janela_qt.reset(CriaFormularios(j));
        janela_qt->resize(1000, 700);
        janela_qt->show();
        janela_qt->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
        j.ItemMenuClick("ManutenodePendncias1");
        j.cb_data_log.texto = "12/12/2026";
        janela_qt->Atualiza();
        dialogs.caixas.clear();
        QTest::mouseClick(janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar")),
                          Qt::LeftButton);
        auto* grade = janela_qt->findChild<QTableView*>(QStringLiteral("StringGrid_relatorio"));
        EXPECT_NE(grade, nullptr);
        EXPECT_EQ(grade->model()->rowCount(), 3);
        return grade;
    }
    // Presses "&Efetua local" of the pending dialog once it is shown.
    void EfetuaQuandoAparecer() {
        QTimer::singleShot(50, [this] {
            auto* d = janela_qt->findChild<QDialog*>(QStringLiteral("TF_kor_pend"));
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->isVisible());
            d->findChild<QPushButton*>(QStringLiteral("btoklc"))->click();
        });
    }
    void DuploClique(QTableView* grade, int linha) {
        const QRect celula = grade->visualRect(grade->model()->index(linha, 0));
        QTest::mousePress(grade->viewport(), Qt::LeftButton, {}, celula.center());
        QTest::mouseRelease(grade->viewport(), Qt::LeftButton, {}, celula.center());
        QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, celula.center());
    }

    std::optional<zvtest::ScopedEnv> korvo_dir_;
    zvtest::ScopedEnv mascara_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    RelogioCurto relogio_;
    std::unique_ptr<JanelaRelat> janela_qt;
};

// The module side: checks the request and answers with a 'D' field. Exit code 0, or the number
// of the failed check.
int ModuloResponde() {
    alarm(30);   // a module that never gets the request ends rather than hang the test
    ZV_BASICO_META meta{};
    meta.versao = "6.1.4.7";
    meta.tipo_build = "producao";
    meta.modo_audit = 1;
    meta.reservado = 30;
    meta.modulo = 265;
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
    uint8_t pedido[512];
    const uint16_t n = recebe_pdv(pedido, sizeof pedido);
    if (n != 43) return 10;
    if (pedido[CABECALHO_PDV_FUNCAO] != 134 || pedido[CABECALHO_PDV_SUBCODIGO] != 0x30) return 11;
    if (std::memcmp(pedido + CABECALHO_PDV_TERMINAL, "TQ846303", 8) != 0) return 12;
    if (std::memcmp(pedido + CABECALHO_PDV_EMPRESA, "EMP00042", 8) != 0) return 13;
    if (std::memcmp(pedido + 30, "1212010001AP\0", 13) != 0) return 14;
    const char texto[] = "Pendencia efetuada";
    std::vector<uint8_t> resposta(30, 0);
    std::memcpy(resposta.data(), pedido, 30);
    resposta[CABECALHO_PDV_FUNCAO] = 0;
    resposta.push_back(static_cast<uint8_t>(sizeof texto));
    resposta.push_back('D');
    resposta.insert(resposta.end(), texto, texto + sizeof texto - 1);
    resposta[28] = static_cast<uint8_t>(resposta.size() - 30);
    EnviaMensagemPdv(resposta.data(), static_cast<uint16_t>(resposta.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return 0;
}

using PendenciasQtModulo = PendenciasQt;

TEST_F(PendenciasQtModulo, ADoubleClickOnANetwork125RowShowsTheSwitchsReply) {
    const pid_t filho = fork();
    if (filho == 0) _exit(ModuloResponde());
    ASSERT_GT(filho, 0);
    struct stat st {};
    for (int i = 0; i < 500 && stat((raiz + "mailslot/Korvo/queues/pdvwr.7d").c_str(), &st) != 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QTableView* grade = Listada();
    ASSERT_NE(grade, nullptr);
    EfetuaQuandoAparecer();
    DuploClique(grade, 2);
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    bool mostrou = false;
    for (const zvtest::CaixaMostrada& c : dialogs.caixas)
        if (c.titulo == "Mensagem" && c.texto == "Pendencia efetuada") mostrou = true;
    EXPECT_TRUE(mostrou) << Textos().size();
    _DisconectaKorvo();
}

using PendenciasQtFrente = PendenciasQt;

TEST_F(PendenciasQtFrente, AReplyQueueHeldByAPdvFrontEndFailsTheConnection) {
    std::unique_ptr<pdvpeer::Peer> pdv;
    ASSERT_EQ(pdvpeer::Peer::Abre(&pdv, 265), ZV_OK);
    QTableView* grade = Listada();
    ASSERT_NE(grade, nullptr);
    EfetuaQuandoAparecer();
    grade->setCurrentIndex(grade->model()->index(2, 0));
    QTest::keyClick(grade, Qt::Key_Return);
    ASSERT_FALSE(dialogs.caixas.empty());
    EXPECT_EQ(dialogs.caixas.back().texto,
              "N\xE3o conseguiu conex\xE3o com o Korvo. IP:127.0.0.1");
    EXPECT_EQ(dialogs.caixas.back().icone, IconeDialogo::Erro);
}

}  // namespace
