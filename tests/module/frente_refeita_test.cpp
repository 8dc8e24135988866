// A PDV front-end ends and another one makes the reply queue anew (before its announcement,
// between the announcement and its request, or while the host holds its purchase): korvessa's
// answer reaches the queue's new reader as soon as the host answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cenario_korvessa.h"
#include "framework/msgqueue.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"

namespace {

using korvessatest::Bytes;
using korvessatest::kEspera;
namespace fs = std::filesystem;

// When the new front-end makes its reply queue.
enum class Momento { antes_do_anuncio, entre_anuncio_e_pedido, com_a_compra_no_host };

struct Caso {
    const char* nome;
    Momento quando;
    bool kernel_antigo;
};

class FrenteRefeita : public ::testing::TestWithParam<Caso>, protected korvessatest::Cenario {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepara()); }
    void TearDown() override {
        encerra();
        ZV_MsgQueueRefuseRightsForTest(1);
    }
};

vessatest::Reply para(vessatest::Reply resposta, const char* caminho, const char* valor = "") {
    resposta.forPath = caminho;
    resposta.forAmount = valor;
    return resposta;
}

// The front-end messages of the run that say a send to the PDV failed.
std::vector<std::string> falhas_de_envio(const std::string& mensagens) {
    std::vector<std::string> achadas;
    for (size_t at = 0; at < mensagens.size();) {
        const size_t fim = mensagens.find('\n', at);
        const std::string linha = mensagens.substr(at, fim - at);
        if (linha.find("DosWriteQueue") != std::string::npos) achadas.push_back(linha);
        at = fim == std::string::npos ? mensagens.size() : fim + 1;
    }
    return achadas;
}

using Relogio = std::chrono::steady_clock;
int64_t ms_desde(Relogio::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - t).count();
}

TEST_P(FrenteRefeita, TheAnswerReachesTheNewFrontEndAsSoonAsTheHostAnswers) {
    const Caso caso = GetParam();
    // On an older kernel korvessa (the oldkernel library) and the front-end of this process
    // (the queues' seam) meet sockets that cannot refuse passed descriptors.
    kernel_antigo_ = caso.kernel_antigo;
    if (caso.kernel_antigo) ZV_MsgQueueRefuseRightsForTest(0);
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    // The first front-end buys, confirms and ends: its reply queue goes with it.
    const Bytes primeira = envia(compra("1000"));
    ASSERT_EQ(korvessatest::codigo(primeira), 0) << diagnostico();
    const RegistroTrn r1 = ultimo();
    ASSERT_EQ(peer_->Envia(korvessatest::pedido_registro(128, r1)), 0);
    ASSERT_TRUE(espera_estado(r1, TRN_ESTADO_FINALIZADA)) << diagnostico();
    peer_.reset();

    // Another front-end: its reply queue made before its announcement, between the
    // announcement and its purchase, or while the host holds that purchase.
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Authorize", "2000"));
    pdvpeer::Peer::Prepara(&peer_, 265);
    if (caso.quando == Momento::antes_do_anuncio) {
        ASSERT_EQ(peer_->CriaRespostas(), 0);
    }
    ASSERT_EQ(peer_->Conecta(kEspera), 0);
    ASSERT_EQ(peer_->Anuncia(), 0);
    if (caso.quando == Momento::entre_anuncio_e_pedido) {
        ASSERT_EQ(peer_->CriaRespostas(), 0);
    }
    const auto pediu = Relogio::now();
    ASSERT_EQ(peer_->Envia(compra("2000")), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    // The purchase was read at once, not after the announcement's answer was tried for 4 s.
    EXPECT_LT(ms_desde(pediu), 2000) << diagnostico();
    if (caso.quando == Momento::com_a_compra_no_host) {
        ASSERT_EQ(peer_->CriaRespostas(), 0);
    }
    // The host holds the purchase a few seconds, as a slow host does.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto respondeu = Relogio::now();
    host_->release();
    const Bytes segunda = recebe();
    const int64_t depois_do_host = ms_desde(respondeu);
    ASSERT_FALSE(segunda.empty()) << diagnostico();
    EXPECT_EQ(korvessatest::codigo(segunda), 0);
    EXPECT_LT(depois_do_host, 1000) << "the answer came " << depois_do_host
                                    << " ms after the host's" << diagnostico();
    const RegistroTrn r2 = ultimo();
    ASSERT_EQ(peer_->Envia(korvessatest::pedido_registro(128, r2)), 0);
    EXPECT_TRUE(espera_estado(r2, TRN_ESTADO_FINALIZADA)) << diagnostico();
    // Every answer reached a front-end: the only message that may have gone nowhere is the
    // answer to an announcement its front-end made before its reply queue (when korvessa read
    // the announcement before the queue was there), said once.
    const std::vector<std::string> falhas = falhas_de_envio(mensagens());
    if (caso.quando == Momento::antes_do_anuncio) {
        EXPECT_TRUE(falhas.empty()) << diagnostico();
    } else {
        EXPECT_LE(falhas.size(), 1u) << diagnostico();
        for (const std::string& f : falhas)
            EXPECT_NE(f.find("resposta ao anuncio"), std::string::npos) << f;
    }
}

class FrenteAusente : public ::testing::Test, protected korvessatest::Cenario {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepara()); }
    void TearDown() override { encerra(); }

    // korvessa up with a purchase answered; the front-end's next purchase is held at the host
    // and the front-end ends with it there: *r is that sale's record.
    void frente_sai_com_a_compra_no_host(RegistroTrn* r) {
        ASSERT_NO_FATAL_FAILURE(inicia_host());
        aponta_comunic(host_->url(), ca_.caFolder);
        ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
        ASSERT_EQ(korvessatest::codigo(envia(compra("1000"))), 0) << diagnostico();
        vessatest::Reply segura;
        segura.hold = true;
        host_->push(para(segura, "/Authorize", "3000"));
        ASSERT_EQ(peer_->Envia(compra("3000")), 0);
        ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
        *r = ultimo();
        peer_.reset();
    }
};

// The front-end ends while the host holds its purchase and none makes the reply queue again
// within the tries: the approved answer korvessa cannot deliver is said once, with its NSU, and
// the sale awaits what the till says of it, as any answer the till did not take: the next
// front-end's undo reverses it at the host.
TEST_F(FrenteAusente, AnAnswerNoFrontEndTakesIsSaidOnceWithItsNsuAndTheTillsUndoReversesIt) {
    RegistroTrn r{};
    ASSERT_NO_FATAL_FAILURE(frente_sai_com_a_compra_no_host(&r));
    host_->release();
    const std::string nsu(r.Nsu, strnlen(r.Nsu, sizeof r.Nsu));
    ASSERT_TRUE(korvessatest::espera([&] {
        const std::vector<std::string> f = falhas_de_envio(mensagens());
        return !f.empty() && f[0].find("NSU " + nsu) != std::string::npos;
    })) << nsu << diagnostico();
    EXPECT_EQ(korvessatest::estado(r), TRN_ESTADO_APROVADA);
    // The next front-end undoes the till's last sale: answered, and reversed at the host.
    ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
    ASSERT_EQ(peer_->Conecta(kEspera), 0);
    ASSERT_EQ(peer_->Anuncia(), 0);
    const size_t antes = pedidos_em("/Cancellation");
    EXPECT_EQ(korvessatest::codigo(envia(korvessatest::desfazimento(8))), 0) << diagnostico();
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_DESFEITA)) << int(korvessatest::estado(r))
                                                      << diagnostico();
    EXPECT_TRUE(korvessatest::espera([&] { return pedidos_em("/Cancellation") == antes + 1; }))
        << diagnostico();
    const std::vector<std::string> falhas = falhas_de_envio(mensagens());
    ASSERT_EQ(falhas.size(), 1u) << diagnostico();
    EXPECT_EQ(falhas[0].rfind("Erro - DosWriteQueue ", 0), 0u) << falhas[0];
}

// The front-end ends while the host holds its purchase; the host answers, and the stop comes
// while korvessa tries that answer (its audit record, written just before the first try, is
// there); the front-end, restarting, comes back a second after the stop, within the tries: the
// answer reaches it, nothing is said undelivered, and the end is in order, exit 0.
TEST_F(FrenteAusente, AnAnswerUnderWayWhenTheStopComesReachesTheFrontEndBackWithinItsTries) {
    RegistroTrn r{};
    ASSERT_NO_FATAL_FAILURE(frente_sai_com_a_compra_no_host(&r));
    // The answer's 'Z' field: the sale's date (MMDD) and NSU.
    const std::string z = std::string(r.Data, 4) + std::string(r.Nsu, strnlen(r.Nsu, sizeof r.Nsu));
    ASSERT_EQ(audit().find(z), std::string::npos) << z;
    host_->release();
    ASSERT_TRUE(korvessatest::espera([&] { return audit().find(z) != std::string::npos; }))
        << z << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    ASSERT_TRUE(korvessatest::espera([&] {
        return mensagens().find("Encerramento pedido") != std::string::npos;
    })) << diagnostico();
    // The restart's own time, in which the answer meets no front-end at several tries.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
    const Bytes resposta = recebe();
    ASSERT_FALSE(resposta.empty()) << diagnostico();
    EXPECT_EQ(korvessatest::codigo(resposta), 0);
    EXPECT_TRUE(saiu_com_zero(korvessa_->espera_fim(3 * kEspera))) << diagnostico();
    EXPECT_TRUE(falhas_de_envio(mensagens()).empty()) << diagnostico();
}

// The stop comes while the front-end is gone and the host holds 24 terminals' purchases: half
// of them it approves, half it drops without an answer (their exchanges fail: each is reversed,
// and the host answers the reversal). Every answer korvessa then has for a till is tried once,
// since no front-end takes it, and said once; the end finishes in order within its bound, exit
// 0, and every reversal the host answered is settled: its record finished, nothing left that
// would send it again at the next start.
TEST_F(FrenteAusente, SigtermWithManyAnswersNoFrontEndTakesEndsInOrderAndSettlesEachReversal) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(korvessatest::codigo(envia(compra("1000"))), 0) << diagnostico();
    constexpr int kTerminais = 24;
    const auto aprovada = [](int i) { return i % 2 == 0; };
    std::vector<std::string> terminais;
    for (int i = 0; i < kTerminais; ++i) {
        char nome[9];
        std::snprintf(nome, sizeof nome, "FORA%04d", i + 1);
        terminais.emplace_back(nome);
        vessatest::Reply segura;
        segura.hold = true;
        segura.close = !aprovada(i);
        host_->push(para(segura, "/Authorize", std::to_string(2000 + i).c_str()));
    }
    const size_t antes = host_->requests().size();
    for (int i = 0; i < kTerminais; ++i)
        ASSERT_EQ(peer_->Envia(compra(std::to_string(2000 + i).c_str(), 0,
                                      terminais[static_cast<size_t>(i)].c_str())),
                  0);
    ASSERT_TRUE(host_->waitRequests(antes + kTerminais, kEspera)) << diagnostico();
    std::vector<RegistroTrn> vendas;
    for (const std::string& t : terminais) {
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        ASSERT_EQ(BuscaTrnTerminal(korvessatest::kEmpresa, t.c_str(), 1, &r, complementar), 1);
        vendas.push_back(r);
    }
    // The front-end goes (its reply queue with it), then the stop; then the host answers.
    peer_.reset();
    korvessa_->sinaliza(SIGTERM);
    ASSERT_TRUE(korvessatest::espera([&] {
        return mensagens().find("Encerramento pedido") != std::string::npos;
    })) << diagnostico();
    host_->release(true);
    // Waited past the end's own deadline (60 s, then 5 s to name what it holds).
    const int status = korvessa_->espera_fim(3 * kEspera);
    ASSERT_TRUE(saiu_com_zero(status)) << status << diagnostico();

    const std::vector<std::string> falhas = falhas_de_envio(mensagens());
    EXPECT_EQ(falhas.size(), static_cast<size_t>(kTerminais)) << diagnostico();
    const auto ditas = [&](const std::string& texto) {
        size_t n = 0;
        for (const std::string& f : falhas) n += f.find(texto) != std::string::npos;
        return n;
    };
    for (int i = 0; i < kTerminais; ++i) {
        const RegistroTrn& r = vendas[static_cast<size_t>(i)];
        const std::string nsu(r.Nsu, strnlen(r.Nsu, sizeof r.Nsu));
        SCOPED_TRACE(terminais[static_cast<size_t>(i)] + " NSU " + nsu);
        EXPECT_EQ(ditas("terminal " + terminais[static_cast<size_t>(i)]), 1u) << diagnostico();
        if (aprovada(i)) {
            EXPECT_EQ(ditas("NSU " + nsu), 1u) << diagnostico();
            EXPECT_EQ(korvessatest::estado(r), TRN_ESTADO_APROVADA);
        } else {
            // Reversed, the host's answer recorded: nothing owes it any more.
            EXPECT_EQ(korvessatest::estado(r), TRN_ESTADO_FALHA) << diagnostico();
        }
    }
    const size_t estornos = pedidos_em("/Cancellation");
    EXPECT_EQ(estornos, static_cast<size_t>(kTerminais / 2)) << diagnostico();
    EXPECT_EQ(mensagens().find("ainda em curso"), std::string::npos) << diagnostico();
    EXPECT_NE(mensagens().find("Encerramento concluido"), std::string::npos) << diagnostico();

    // The next start, no till up: what an answered reversal left (a retry file whose removal met
    // the retry lock taken) goes at the retry scanner's first scan (10 s after the start), and
    // the host hears no reversal again.
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa({}, false));
    const std::string retry = root_ / "tmp/265/retry";
    EXPECT_TRUE(korvessatest::espera(
        [&] {
            if (!fs::exists(retry)) return true;
            for (const auto& e : fs::directory_iterator(retry))
                if (e.path().extension() == ".mr") return false;
            return true;
        },
        3 * kEspera))
        << diagnostico();
    EXPECT_EQ(pedidos_em("/Cancellation"), estornos) << diagnostico();
}

// The front-end ends while the host holds its purchase, and at its reply queue's name its user
// (whose the folder is, where the front-end runs as a user of its own) puts a mount whose server
// never answers: korvessa's answer, which no front-end takes, is said once with its NSU as any
// undelivered answer, and neither the look before the send nor the opens of the tries ask the
// server anything.
TEST_F(FrenteAusente, AMountAtTheReplyQueuesNameIsNeverAskedAndTheAnswerIsSaidOnce) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    RegistroTrn r{};
    ASSERT_NO_FATAL_FAILURE(frente_sai_com_a_compra_no_host(&r));
    const std::string nome = root_ / "mailslot/Korvo/queues/pdvrd.7d";
    ASSERT_EQ(mkdir(nome.c_str(), 0755), 0);
    auto fuse = zvtest::FuseHolder::At(nome, zvtest::FuseHolder::Holds::kEverything);
    if (!fuse.Ready()) {
        GTEST_SKIP() << "no FUSE here";
    }
    const std::string nsu(r.Nsu, strnlen(r.Nsu, sizeof r.Nsu));
    bool dito = false;
    const zvtest::FuseWatch watch = zvtest::RunBesideFuse({&fuse}, [&] {
        host_->release();
        dito = korvessatest::espera([&] {
            const std::vector<std::string> f = falhas_de_envio(mensagens());
            return !f.empty() && f[0].find("NSU " + nsu) != std::string::npos;
        });
    });
    EXPECT_TRUE(watch.ended) << "korvessa asked the FUSE server " << watch.asked.size()
                             << " time(s)" << diagnostico();
    EXPECT_TRUE(dito) << nsu << diagnostico();
    EXPECT_EQ(falhas_de_envio(mensagens()).size(), 1u) << diagnostico();
    EXPECT_EQ(korvessatest::estado(r), TRN_ESTADO_APROVADA);
}

const Caso kCasos[] = {
    {"QueueBeforeTheAnnouncement", Momento::antes_do_anuncio, false},
    {"QueueBetweenAnnouncementAndRequest", Momento::entre_anuncio_e_pedido, false},
    {"QueueWhileTheHostHoldsThePurchase", Momento::com_a_compra_no_host, false},
    {"QueueBeforeTheAnnouncementOnAnOlderKernel", Momento::antes_do_anuncio, true},
    {"QueueBetweenAnnouncementAndRequestOnAnOlderKernel", Momento::entre_anuncio_e_pedido, true},
    {"QueueWhileTheHostHoldsThePurchaseOnAnOlderKernel", Momento::com_a_compra_no_host, true},
};

INSTANTIATE_TEST_SUITE_P(Momentos, FrenteRefeita, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<Caso>& info) {
                             return std::string(info.param.nome);
                         });

}  // namespace
