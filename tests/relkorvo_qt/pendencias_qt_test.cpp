// The pending maintenance end to end on the offscreen platform, with a PDV front-end up all the
// while: a kind-8 listing through the real list button, a pick of its row in the real grid,
// the real dialog, the request through libpaylnk.so and the real PDV queues to a child process
// that plays the module, and what the window shows after. Each suite holds one case: the
// queues' folder is fixed once per process.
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
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../relkorvo/listagem_fixture.h"
#include "framework/basico_meta.h"
#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "paylnk/paylnk.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "relkorvo_qt/janela_relat.h"
#include "report/registro.h"
#include "support/chave_pdv_fixa.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/scoped_env.h"

namespace {

using zvtest::RegistroBuilder;

// Waits really pass (briefly) and move the clock on by their length.
class RelogioCurto : public zvtest::RelogioFixo {
  public:
    bool Espera(std::chrono::milliseconds limite, const std::function<bool()>& terminou) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        struct tm t {};
        ZV_TimeToTm(&t, &agora);
        const time_t depois = timegm(&t) + static_cast<time_t>(limite.count() / 1000);
        struct tm novo {};
        gmtime_r(&depois, &novo);
        ZV_TimeFromTm(&agora, &novo);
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
        // One key block for every root of the program (support/chave_pdv_fixa.h).
        ASSERT_TRUE(zvtest::EscreveChavePdvFixa(raiz));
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
    // The window in kind 8 listed on a journal of one pending record of network rede.
    QTableView* Listada(int32_t rede) {
        RegistroBuilder r = zvtest::Compra(1);
        r.Estado(2).Rede(rede).Terminal("PDV00777").Empresa("EMP00042");
        Diario({r}, "log/log_1212." + std::to_string(rede));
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
    // Presses a button of the pending dialog ("btoklc" "&Efetua local", "btcblc" "&Cancela
    // local") once it is shown.
    void PressionaQuandoAparecer(const char* botao) {
        QTimer::singleShot(50, [this, botao] {
            auto* d = janela_qt->findChild<QDialog*>(QStringLiteral("TF_kor_pend"));
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->isVisible());
            d->findChild<QPushButton*>(QString::fromLatin1(botao))->click();
        });
    }
    // The PDV front-end, holding its reply queue, and the module in a child running modulo.
    void SobeFrenteEModulo(const std::function<int()>& modulo) {
        ASSERT_EQ(pdvpeer::Peer::Abre(&frente_, 265), ZV_OK);
        modulo_.emplace(modulo);
        ASSERT_TRUE(modulo_->Started());
        ASSERT_EQ(frente_->Conecta(30000), ZV_OK);
    }
    // The module's exit code (its failed check), once it has ended.
    int FimDoModulo() { return modulo_->Wait(); }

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
    std::unique_ptr<pdvpeer::Peer> frente_;
    std::optional<pdvpeer::SwitchProcess> modulo_;
};

// The module side: starts its PDV queues (opening the front-end's reply queue), reads one
// request, checks it (function code, terminal and block), settles the record in the journal
// diario as the switch does (record 1's state becomes estado), and answers the front-end behind
// its own routing number: the switch answers no end-of-transaction request. Exit code 0, or the
// number of the failed check.
int ModuloRecebe(uint8_t funcao, const char* terminal, const char* bloco,
                 const std::string& diario, uint8_t estado) {
    alarm(30);   // a module that never gets the request ends rather than hang the test
    pdvpeer::StartSwitchSide(265);
    uint8_t pedido[512];
    const uint16_t n = pdvpeer::ReceiveFromSpool(pedido, sizeof pedido);
    if (n != 43) return 10;
    if (pedido[CABECALHO_PDV_FUNCAO] != funcao || pedido[CABECALHO_PDV_SUBCODIGO] != 0x30)
        return 11;
    if (std::memcmp(pedido + CABECALHO_PDV_TERMINAL, terminal, 8) != 0) return 12;
    if (std::memcmp(pedido + CABECALHO_PDV_EMPRESA, "EMP00042", 8) != 0) return 13;
    if (std::memcmp(pedido + 30, bloco, 13) != 0) return 14;
    FILE* f = std::fopen(diario.c_str(), "r+b");
    if (f == nullptr) return 15;
    const bool escrito = std::fseek(f, TAM_REGISTRO_LOG + REG_ESTADO, SEEK_SET) == 0 &&
                         std::fputc(estado, f) == estado;
    if (std::fclose(f) != 0 || !escrito) return 16;
    std::vector<uint8_t> resposta(34, 0);
    std::memcpy(resposta.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
    resposta[28] = 4;
    std::memcpy(resposta.data() + 30, "\x03" "DOK", 4);
    EnviaMensagemPdv(resposta.data(), static_cast<uint16_t>(resposta.size()));
    return 0;
}

using PendenciasQtModulo = PendenciasQt;

// Network 125: the confirmation reaches the switch as "TQ846303", which settles the record
// (2 -> 132) and answers nothing; the window, waiting for nothing, reads the record again and
// says "Efetuada Local".
TEST_F(PendenciasQtModulo, ADoubleClickOnANetwork125RowReachesTheSwitchWhileAFrontEndIsUp) {
    const std::string diario = raiz + "log/log_1212.125";
    ASSERT_NO_FATAL_FAILURE(SobeFrenteEModulo(
        [diario] { return ModuloRecebe(134, "TQ846303", "1212010001AP", diario, 132); }));
    QTableView* grade = Listada(125);
    ASSERT_NE(grade, nullptr);
    PressionaQuandoAparecer("btoklc");
    DuploClique(grade, 2);
    EXPECT_EQ(FimDoModulo(), 0) << "10 and above: the request did not reach the switch whole";
    const pdvpeer::Resposta resposta = frente_->Recebe(30000);
    ASSERT_EQ(resposta.rc, ZV_OK);
    EXPECT_EQ(resposta.roteamento, 42);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.caixas.size() >= 2; }, 60000))
        << ::testing::PrintToString(Textos());
    EXPECT_EQ(relogio_.esperas, 0);
    EXPECT_EQ(dialogs.caixas.back().titulo, "Mensagem");
    EXPECT_EQ(dialogs.caixas.back().texto, "Efetuada Local");
    EXPECT_EQ(Textos().size(), 2u);
    _DisconectaKorvo();
}

using PendenciasQtFrente = PendenciasQt;

// Another network: Enter on the row and "&Cancela local" send the cancellation to the switch,
// which settles the record (2 -> 90, its reversal owed); the window says "Cancelada Local".
TEST_F(PendenciasQtFrente, EnterAndCancelaLocalReachTheSwitchWhileAFrontEndIsUp) {
    const std::string diario = raiz + "log/log_1212.207";
    ASSERT_NO_FATAL_FAILURE(SobeFrenteEModulo(
        [diario] { return ModuloRecebe(135, "PDV00777", "1212010001CZ", diario, 90); }));
    QTableView* grade = Listada(207);
    ASSERT_NE(grade, nullptr);
    PressionaQuandoAparecer("btcblc");
    grade->setCurrentIndex(grade->model()->index(2, 0));
    QTest::keyClick(grade, Qt::Key_Return);
    EXPECT_EQ(FimDoModulo(), 0) << "10 and above: the request did not reach the switch whole";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.caixas.size() >= 2; }, 60000))
        << ::testing::PrintToString(Textos());
    EXPECT_EQ(Textos(), (std::vector<std::string>{"Confirma CANCELAMENTO LOCAL?",
                                                 "Cancelada Local"}));
    const pdvpeer::Resposta resposta = frente_->Recebe(30000);
    ASSERT_EQ(resposta.rc, ZV_OK);
    EXPECT_EQ(resposta.roteamento, 42);
    EXPECT_EQ(std::string(resposta.mensagem.begin() + 30, resposta.mensagem.end()), "\x03" "DOK");
}

}  // namespace
