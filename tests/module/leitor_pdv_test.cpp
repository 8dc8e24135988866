// The PDV reader, the stale-request test and the PDV workers, with a PDV-side peer on the real
// PDV queues of a temporary product root and the module's work queues made small.
#include "module/leitor_pdv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../framework/queue_support.h"
#include "pdv_modulo.h"
#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "module/contexto_trn.h"
#include "module/korvessa.h"
#include "module/registro_trn.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "stores/company_cache.h"
#include "support/fixed_clock.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/sink_capture.h"

namespace {

constexpr int32_t kEspera = 5000;
using Bytes = std::vector<uint8_t>;

// 12:15:10 UTC.
const int64_t kAgora = zvtest::utc_time(2026, 3, 3, 12, 15, 10);

pdvpeer::Pedido pedido_base(uint8_t funcao) {
    pdvpeer::Pedido p;
    p.cabecalho[0] = 0x34;
    p.cabecalho[1] = 0x12;
    for (int i = 16; i < 20; ++i) p.cabecalho[i] = uint8_t(0xA0 + i);
    p.funcao = funcao;
    p.subcodigo = 32;
    p.sequencia = 9;
    p.terminal = "TERM0001";
    p.roteamento = "042";
    p.empresa = "EMPR0001";
    return p;
}

// A request in a 2048-byte buffer of the runtime allocator, as the reader leaves it.
ItemFilaPdv item_de(const Bytes& bytes) {
    auto* buffer = static_cast<uint8_t*>(ZV_MemMalloc(TAM_BUFFER_PDV));
    std::memset(buffer, 0, TAM_BUFFER_PDV);
    std::memcpy(buffer, bytes.data(), bytes.size());
    return {buffer, static_cast<uint16_t>(bytes.size()), 0};
}

// The display and response code of a reply.
struct Campos {
    std::string d;
    std::string h;
};

Campos campos(const Bytes& m) {
    Campos c;
    size_t i = CABECALHO_PDV_TAMANHO;
    while (i + 1 < m.size()) {
        const size_t l = m[i];
        if (l == 0 || i + 1 + l > m.size()) break;
        const std::string valor(m.begin() + i + 2, m.begin() + i + 1 + l);
        if (m[i + 1] == 'D') c.d = valor;
        if (m[i + 1] == 'H') c.h = valor.substr(0, 2);
        i += 1 + l;
    }
    return c;
}

TEST(MensagemAntiga, OnlyMinutesAndSecondsOfTheHourCount) {
    zvtest::FixedClock relogio(kAgora);
    const int32_t timeout = Modulo().TimeoutMsgAntiga;
    Modulo().TimeoutMsgAntiga = 35;
    struct Caso {
        const char* nome;
        int64_t agora;
        std::optional<int64_t> carimbo;
        uint8_t funcao;
        int32_t antiga;
    };
    const int64_t meio_dia_e_20 = zvtest::utc_time(2026, 3, 3, 12, 0, 20);
    const Caso casos[] = {
        {"33 s old", kAgora, kAgora - 33, 1, 1},
        {"32 s old", kAgora, kAgora - 32, 1, 0},
        {"3 s ahead", kAgora, kAgora + 3, 1, 0},
        {"12:05:10 at 12:15:10", kAgora, zvtest::utc_time(2026, 3, 3, 12, 5, 10), 1, 1},
        {"11:05:10 at 12:15:10", kAgora, zvtest::utc_time(2026, 3, 3, 11, 5, 10), 1, 1},
        {"11:59:50 at 12:00:20", meio_dia_e_20, zvtest::utc_time(2026, 3, 3, 11, 59, 50), 1, 0},
        {"five days old", kAgora, kAgora + 3 - 432600, 1, 0},
        {"under five days", kAgora, kAgora + 3 - 429000, 1, 1},
        {"no TIMESTAMP", kAgora, std::nullopt, 1, 0},
        {"undo", kAgora, kAgora - 600, 2, 0},
        {"confirmation", kAgora, kAgora - 600, 128, 0},
        {"non-confirmation", kAgora, kAgora - 600, 129, 0},
        {"pending confirmation", kAgora, kAgora - 600, 134, 0},
        {"pending non-confirmation", kAgora, kAgora - 600, 135, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        relogio.set(c.agora);
        pdvpeer::Pedido p = pedido_base(c.funcao);
        p.timestamp = c.carimbo;
        const Bytes bytes = pdvpeer::MontaPedido(p);
        EXPECT_EQ(MensagemAntiga(bytes.data(), uint16_t(bytes.size())), c.antiga);
    }
    Modulo().TimeoutMsgAntiga = timeout;
}

TEST(MensagemAntiga, TheStampIsSearchedOnlyInTheBytesReceived) {
    zvtest::FixedClock relogio(kAgora);
    pdvpeer::Pedido p = pedido_base(1);
    p.timestamp = kAgora - 600;
    const Bytes bytes = pdvpeer::MontaPedido(p);
    EXPECT_EQ(MensagemAntiga(bytes.data(), uint16_t(bytes.size())), 1);
    EXPECT_EQ(MensagemAntiga(bytes.data(), uint16_t(bytes.size() - 1)), 0);
}

// The module's PDV queues and work queues of a few items, with the peer playing the PDV.
class LeitorPdv : public ::testing::Test {
  protected:
    void SetUp() override {
        BK_CemTestReset();
        timeout_ = Modulo().TimeoutMsgAntiga;
        Modulo().TimeoutMsgAntiga = 35;
        ASSERT_EQ(CriaFila(&Modulo().FilaPdv, sizeof(ItemFilaPdv), 2, 0), 0);
        ASSERT_EQ(CriaFila(&Modulo().FilaDesfaz, TAM_ITEM_DESFAZ, 1, 0), 0);
        ASSERT_NO_FATAL_FAILURE(AbrePdvDoModulo(&peer_, 265));
        ASSERT_EQ(peer_->Conecta(kEspera), ZV_OK);
    }
    void TearDown() override {
        ItemFilaPdv item{};
        while (RetiraFila(&Modulo().FilaPdv, &item, 0) == 0) ZV_MemFree(item.Mensagem);
        LiberaFila(&Modulo().FilaPdv);
        LiberaFila(&Modulo().FilaDesfaz);
        FinalizaComunicacaoPdv();
        BK_CemTestReset();
        Modulo().TimeoutMsgAntiga = timeout_;
    }

    Campos resposta(uint8_t* codigo = nullptr, Bytes* mensagem = nullptr) {
        const pdvpeer::Resposta r = peer_->Recebe(kEspera);
        EXPECT_EQ(r.rc, ZV_OK);
        if (r.mensagem.size() < CABECALHO_PDV_TAMANHO) return {};
        if (codigo != nullptr) *codigo = r.mensagem[CABECALHO_PDV_FUNCAO];
        if (mensagem != nullptr) *mensagem = r.mensagem;
        return campos(r.mensagem);
    }
    bool sem_resposta() { return peer_->Recebe(300).rc == ZV_EINTR; }

    zvtest::ProductRoot root_{{.clock = kAgora}};
    zvtest::ScopedEnv mask_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    std::unique_ptr<pdvpeer::Peer> peer_;
    int32_t timeout_ = 0;
};

TEST_F(LeitorPdv, AStaleRequestIsAnsweredTenteNovamenteAndNotQueued) {
    fwtest::SinkRecording gravacao;
    pdvpeer::Pedido p = pedido_base(1);
    p.timestamp = kAgora - 40;
    const Bytes pedido = pdvpeer::MontaPedido(p);
    ASSERT_EQ(peer_->Envia(pedido), ZV_OK);
    EXPECT_EQ(RecebeUmaMsgPdv(), 0);

    uint8_t codigo = 0;
    Bytes mensagem;
    const Campos c = resposta(&codigo, &mensagem);
    EXPECT_EQ(codigo, 131);
    EXPECT_EQ(c.d, "Tente novamente");
    EXPECT_EQ(c.h, "S0");
    // The reply echoes the request's header but for the reply code and the length.
    EXPECT_EQ(Bytes(mensagem.begin() + 3, mensagem.begin() + 28),
              Bytes(pedido.begin() + 3, pedido.begin() + 28));
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    EXPECT_EQ(fwtest::Messages()[0], "Alerta: Mensagem antiga negada!");
    ItemFilaPdv item{};
    EXPECT_NE(RetiraFila(&Modulo().FilaPdv, &item, 0), 0);
}

// Any local process can send what the reader reports once per datagram: empty tagged messages
// ("Falha no recebe_pdv"), stale requests ("Alerta: Mensagem antiga negada!"), more requests
// than FilaPdv holds. Each goes through the summary of repeated errors: told once, then once an
// interval with the count held back, so a flood does not fill the message slots; the audit has
// each.
// The PDV is still answered for each request.
TEST_F(LeitorPdv, EveryPerDatagramReportIsToldOnceAnIntervalWithItsCount) {
    constexpr int kFlood = 50;
    zvtest::FixedClock relogio(kAgora);
    fwtest::SinkRecording gravacao;
    const std::string fila = queuetest::MailslotPath(root_, "Korvo/queues/pdvwr.7d");
    const auto inunda = [&](int64_t agora) {
        pdvpeer::Pedido velho = pedido_base(1);
        velho.timestamp = agora - 40;
        pdvpeer::Pedido novo = pedido_base(1);
        novo.timestamp = agora;
        {
            queuetest::RawSender vazio(fila);
            for (int i = 0; i < kFlood; ++i) {
                vazio.Send(queuetest::Tagged(0xFA, ""));
                EXPECT_EQ(RecebeUmaMsgPdv(), 0);
            }
        }
        for (int i = 0; i < kFlood; ++i) {
            ASSERT_EQ(peer_->Envia(pdvpeer::MontaPedido(velho)), ZV_OK);
            EXPECT_EQ(RecebeUmaMsgPdv(), 0);
            EXPECT_EQ(resposta().d, "Tente novamente");
        }
        // FilaPdv holds two: the rest are answered "Servico indisp.".
        for (int i = 0; i < kFlood + 2; ++i) {
            ASSERT_EQ(peer_->Envia(pdvpeer::MontaPedido(novo)), ZV_OK);
            EXPECT_EQ(RecebeUmaMsgPdv(), i < 2 ? 1 : 0);
            if (i >= 2) {
                EXPECT_EQ(resposta().d, "Servico indisp.");
            }
        }
        ItemFilaPdv item{};
        while (RetiraFila(&Modulo().FilaPdv, &item, 0) == 0) ZV_MemFree(item.Mensagem);
    };
    const std::vector<std::string> ditas = {
        "Falha no recebe_pdv", "Alerta: Mensagem antiga negada!",
        "Estouro da fila de tratamentos PDV limitada a 10000 itens"};
    inunda(kAgora);
    EXPECT_EQ(fwtest::Messages(), ditas);

    relogio.advance(RESUMO_INTERVALO_S);
    fwtest::Messages().clear();
    inunda(kAgora + RESUMO_INTERVALO_S);
    std::vector<std::string> resumidas;
    for (const std::string& texto : ditas)
        resumidas.push_back(texto + " (mais " + std::to_string(kFlood - 1) +
                            " vezes nos 60 s anteriores)");
    EXPECT_EQ(fwtest::Messages(), resumidas);
    // The audit has each of the reader's errors, whatever the summary does with the message
    // file (the stale alert is a front-end message alone).
    size_t auditadas = 0;
    for (const auto& a : fwtest::Audits())
        auditadas += a.data.rfind("Falha no recebe_pdv", 0) == 0 ||
                     a.data.rfind("Estouro da fila de tratamentos PDV", 0) == 0;
    EXPECT_EQ(auditadas, static_cast<size_t>(2 * 2 * kFlood));
}

TEST_F(LeitorPdv, ARequestBeyondTheQueueCapacityIsAnsweredServicoIndisp) {
    fwtest::SinkRecording gravacao;
    pdvpeer::Pedido p = pedido_base(1);
    p.timestamp = kAgora;
    std::vector<Bytes> pedidos;
    for (uint8_t n = 0; n < 3; ++n) {
        p.sequencia = n;
        pedidos.push_back(pdvpeer::MontaPedido(p));
        ASSERT_EQ(peer_->Envia(pedidos.back()), ZV_OK);
    }
    EXPECT_EQ(RecebeUmaMsgPdv(), 1);
    EXPECT_EQ(RecebeUmaMsgPdv(), 1);
    EXPECT_EQ(RecebeUmaMsgPdv(), 0);

    uint8_t codigo = 0;
    Bytes mensagem;
    const Campos c = resposta(&codigo, &mensagem);
    EXPECT_EQ(codigo, 131);
    EXPECT_EQ(c.d, "Servico indisp.");
    EXPECT_EQ(mensagem[CABECALHO_PDV_SEQUENCIA], 2);
    bool registrado = false;
    for (const auto& a : fwtest::Audits())
        registrado |= a.data == "Estouro da fila de tratamentos PDV limitada a 10000 itens";
    EXPECT_TRUE(registrado);

    // The queued requests carry the byte count the read returned.
    for (uint8_t n = 0; n < 2; ++n) {
        ItemFilaPdv item{};
        ASSERT_EQ(RetiraFila(&Modulo().FilaPdv, &item, 0), 0);
        EXPECT_EQ(item.Tamanho, pedidos[n].size());
        EXPECT_EQ(Bytes(item.Mensagem, item.Mensagem + item.Tamanho), pedidos[n]);
        ZV_MemFree(item.Mensagem);
    }
}

// The end: what waits in the request queue when the reader is asked to stop was sent before
// the stop. A purchase is answered "Servico indisp." (no host exchange starts any more); a
// non-confirmation and a confirmation still go to the workers, in order; then the reader returns.
// From then on the queue takes nothing: a PDV's send fails at its send, and the PDV keeps it.
TEST_F(LeitorPdv, AtTheEndTheReaderTakesWhatWaitsAnswersPurchasesAndQueuesTheRest) {
    fwtest::SinkRecording gravacao;
    pdvpeer::Pedido compra = pedido_base(1);
    compra.timestamp = kAgora;
    compra.sequencia = 5;
    const Bytes pedido_compra = pdvpeer::MontaPedido(compra);
    pdvpeer::Pedido nao_confirmacao = pedido_base(129);
    nao_confirmacao.campos = {"0303123456"};
    pdvpeer::Pedido confirmacao = pedido_base(128);
    confirmacao.campos = {"0303123457"};
    const std::vector<Bytes> resto = {pdvpeer::MontaPedido(nao_confirmacao),
                                      pdvpeer::MontaPedido(confirmacao)};
    ASSERT_EQ(peer_->Envia(pedido_compra), ZV_OK);
    for (const Bytes& b : resto) ASSERT_EQ(peer_->Envia(b), ZV_OK);
    EncerraLeitorPdv();
    EXPECT_EQ(RecebeMsgPdv(nullptr), 0);
    EXPECT_EQ(peer_->Envia(resto.back()), ZV_EPIPE) << "a send after the end's stop went";

    uint8_t codigo = 0;
    Bytes mensagem;
    const Campos c = resposta(&codigo, &mensagem);
    EXPECT_EQ(codigo, 131);
    EXPECT_EQ(c.d, "Servico indisp.");
    EXPECT_EQ(mensagem[CABECALHO_PDV_SEQUENCIA], 5);
    EXPECT_TRUE(sem_resposta());
    for (const Bytes& b : resto) {
        ItemFilaPdv item{};
        ASSERT_EQ(RetiraFila(&Modulo().FilaPdv, &item, 0), 0);
        EXPECT_EQ(Bytes(item.Mensagem, item.Mensagem + item.Tamanho), b);
        ZV_MemFree(item.Mensagem);
    }
    for (const auto& a : fwtest::Audits()) EXPECT_NE(a.data, "Falha no recebe_pdv");
}

// The reader's thread waits in its read; the end wakes it, and it is joined: nothing it read
// before is lost, and nothing is put on FilaPdv once EncerraLeitorPdv returned.
TEST_F(LeitorPdv, TheEndWakesTheWaitingReaderAndJoinsIt) {
    ASSERT_EQ(IniciaLeitorPdv(), 0);
    pdvpeer::Pedido confirmacao = pedido_base(128);
    confirmacao.campos = {"0303123457"};
    const Bytes pedido = pdvpeer::MontaPedido(confirmacao);
    ASSERT_EQ(peer_->Envia(pedido), ZV_OK);
    ItemFilaPdv item{};
    ASSERT_EQ(RetiraFila(&Modulo().FilaPdv, &item, kEspera), 0);
    EXPECT_EQ(Bytes(item.Mensagem, item.Mensagem + item.Tamanho), pedido);
    ZV_MemFree(item.Mensagem);
    EncerraLeitorPdv();
    // Joined: the queue can be closed and freed at once (TearDown), nobody puts on it.
    EXPECT_EQ(FechaFila(&Modulo().FilaPdv), 0);
    EXPECT_EQ(RetiraFila(&Modulo().FilaPdv, &item, 0), ZV_EINTR);
}

// A closed FilaPdv (the end) still answers the request "Servico indisp.", and the message file
// says the queue was closed, not full.
TEST_F(LeitorPdv, ARequestThatFindsFilaPdvClosedIsAnsweredAndToldAsClosed) {
    fwtest::SinkRecording gravacao;
    pdvpeer::Pedido p = pedido_base(128);
    p.campos = {"0303123457"};
    ASSERT_EQ(FechaFila(&Modulo().FilaPdv), 0);
    ASSERT_EQ(peer_->Envia(pdvpeer::MontaPedido(p)), ZV_OK);
    EXPECT_EQ(RecebeUmaMsgPdv(), 0);
    uint8_t codigo = 0;
    const Campos c = resposta(&codigo);
    EXPECT_EQ(codigo, 131);
    EXPECT_EQ(c.d, "Servico indisp.");
    bool fechada = false;
    for (const auto& a : fwtest::Audits()) {
        EXPECT_EQ(a.data.find("Estouro"), std::string::npos) << a.data;
        fechada |= a.data.find("Fila de tratamentos PDV fechada") == 0;
    }
    EXPECT_TRUE(fechada);
}

TEST_F(LeitorPdv, WorkerAnswersAnUnknownFunctionAndQueuesAnUndoHeader) {
    fwtest::SinkRecording gravacao;
    pdvpeer::Pedido desconhecida = pedido_base(7);
    desconhecida.timestamp = kAgora - 600;
    TrataItemFilaPdv(item_de(pdvpeer::MontaPedido(desconhecida)));
    uint8_t codigo = 0;
    Bytes mensagem;
    const Campos c = resposta(&codigo, &mensagem);
    EXPECT_EQ(codigo, 255);
    EXPECT_EQ(c.d, "Trn nao existe");
    EXPECT_EQ(c.h, "S4");
    EXPECT_EQ(mensagem[CABECALHO_PDV_SUBCODIGO], 32);
    EXPECT_EQ(mensagem[CABECALHO_PDV_SEQUENCIA], 9);

    // An old undo is not tested for age: its header goes to the undo queue, unanswered.
    pdvpeer::Pedido desfaz = pedido_base(2);
    desfaz.timestamp = kAgora - 600;
    const Bytes pedido = pdvpeer::MontaPedido(desfaz);
    TrataItemFilaPdv(item_de(pedido));
    uint8_t cabecalho[TAM_ITEM_DESFAZ] = {};
    ASSERT_EQ(RetiraFila(&Modulo().FilaDesfaz, cabecalho, 0), 0);
    EXPECT_EQ(Bytes(cabecalho, cabecalho + TAM_ITEM_DESFAZ),
              Bytes(pedido.begin(), pedido.begin() + TAM_ITEM_DESFAZ));
    EXPECT_TRUE(sem_resposta());

    // A full undo queue logs with the worker's location; the PDV gets nothing from here.
    TrataItemFilaPdv(item_de(pedido));
    TrataItemFilaPdv(item_de(pedido));
    bool registrado = false;
    for (const auto& a : fwtest::Audits())
        registrado |= a.data == "Estouro da fila de desfazimentos limitada a 10000 itens" &&
                      a.location.find("TrataMsgPdv") != std::string::npos;
    EXPECT_TRUE(registrado);
    EXPECT_TRUE(sem_resposta());
}

TEST_F(LeitorPdv, ARequestThatWaitedInTheQueueIsRefusedByTheWorker) {
    zvtest::FixedClock relogio(kAgora);
    pdvpeer::Pedido p = pedido_base(1);
    p.timestamp = kAgora;
    ASSERT_EQ(peer_->Envia(pdvpeer::MontaPedido(p)), ZV_OK);
    ASSERT_EQ(RecebeUmaMsgPdv(), 1);
    relogio.advance(33);
    ItemFilaPdv item{};
    ASSERT_EQ(RetiraFila(&Modulo().FilaPdv, &item, 0), 0);
    TrataItemFilaPdv(item);
    uint8_t codigo = 0;
    EXPECT_EQ(resposta(&codigo).d, "Tente novamente");
    EXPECT_EQ(codigo, 131);
}

TEST_F(LeitorPdv, ARequestReleasedFromTheHeldStoreAfterTheTimeOutIsRefused) {
    zvtest::FixedClock relogio(kAgora);
    ASSERT_EQ(InicializaCacheEmpresas(64, 64, 265), 0);
    pdvpeer::Pedido p = pedido_base(1);
    p.timestamp = kAgora;
    const Bytes pedido = pdvpeer::MontaPedido(p);
    ASSERT_EQ(GuardaMsgEmpresaTerminal(pedido.data()), 0);
    relogio.advance(60);
    char* retida = nullptr;
    ASSERT_EQ(RetiraMsgEmpresa(&retida, "EMPR0001"), ZV_CONTINUE);
    ASSERT_NE(retida, nullptr);
    // Released requests come to the worker in a buffer of their own, as the reader's.
    const ItemFilaPdv item = item_de(Bytes(retida, retida + pedido.size()));
    ZV_MemFree(retida);
    TrataItemFilaPdv(item);
    EXPECT_EQ(resposta().d, "Tente novamente");
    CacheEmpresasResetForTest();
}

TEST(CabecalhoPdv, TheHeaderFillsTheRecordAtItsOffsets) {
    pdvpeer::Pedido p = pedido_base(1);
    p.subcodigo = 56;
    Bytes pedido = pdvpeer::MontaPedido(p);
    ContextoTrn* contexto = AlocaContexto();
    ASSERT_NE(contexto, nullptr);
    contexto->MensagemPdv = item_de(pedido).Mensagem;
    contexto->TamanhoMensagem = uint16_t(pedido.size());
    ExtraiCabecalhoPdv(contexto);
    EXPECT_EQ(contexto->Dados.Funcao, 1);
    uint8_t bytes[TRN_TAM_REGISTRO];
    SerializaRegistroTrn(&contexto->Registro, bytes);
    struct Campo {
        int offset;
        Bytes esperado;
    };
    const Campo campos_registro[] = {
        {TRN_OFFSET_PALAVRA, {0x34, 0x12}},
        {TRN_OFFSET_SUBCODIGO, {56, 0}},
        {TRN_OFFSET_SEQUENCIA, {9}},
        {TRN_OFFSET_ROTEAMENTO, {'0', '4', '2'}},
        {TRN_OFFSET_EMPRESA, {'E', 'M', 'P', 'R', '0', '0', '0', '1', 0}},
        {TRN_OFFSET_TERMINAL, {'T', 'E', 'R', 'M', '0', '0', '0', '1', 0}},
    };
    for (const Campo& c : campos_registro)
        EXPECT_EQ(Bytes(bytes + c.offset, bytes + c.offset + c.esperado.size()), c.esperado)
            << c.offset;
    LiberaContexto(contexto);
}

}  // namespace
