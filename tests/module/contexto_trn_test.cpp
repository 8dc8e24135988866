// The journal record's file form, the context's holder count and the module's journal calls
// over a real journal in a temporary product root.
#include "module/contexto_trn.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "module/registro_trn.h"
#include "runtime/atomic.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scramblers.h"
#include "stores/log_modulo.h"
#include "support/journal_support.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

template <size_t N>
void texto(char (&campo)[N], const char* valor) {
    std::memset(campo, 0, N);
    std::memcpy(campo, valor, std::min(std::strlen(valor), N));
}

// A record with every field set to a value of its own.
RegistroTrn registro_completo() {
    RegistroTrn r;
    std::memset(&r, 0, sizeof r);
    texto(r.Nsu, "000123");
    texto(r.Ano, "2026");
    texto(r.Data, "0303");
    texto(r.Hora, "101112");
    r.IndiceComplementar = 0x01020304;
    texto(r.Terminal, "TERM0001");
    texto(r.Empresa, "EMP00002");
    r.Roteamento[0] = '#';
    r.Roteamento[1] = 0x34;
    r.Roteamento[2] = 0x12;
    r.Sequencia = 0x2A;
    r.Palavra = 0xBEEF;
    r.SubCodigo = 56;
    r.Servico = 13;
    r.TipoTransacao = 0x0130;
    r.Estado = TRN_ESTADO_APROVADA_CONSULTA;
    texto(r.ReferenciaHost, "REF45678901234567890");
    texto(r.AnoHost, "2027");
    texto(r.DataHost, "0404");
    texto(r.HoraHost, "131415");
    texto(r.CodigoEstabelecimento, "00000000000000000000001234567890");
    texto(r.Versao, "0001");
    texto(r.Cartao, "4111111111111111111");
    r.ModoEntrada = '2';
    texto(r.Valor, "123456789012");
    texto(r.Parcelas, "03");
    texto(r.CodigoResposta, "00");
    texto(r.Autorizacao, "A1B2C3");
    texto(r.DataOriginal, "01022026");
    texto(r.HoraOriginal, "090807");
    texto(r.NsuOriginal, "000099");
    texto(r.MotivoHost, "R001");
    r.Chip = 1;
    texto(r.NomeProduto, "PRODUTO DE TESTE 123");
    texto(r.CodigoProduto, "077");
    texto(r.ValorOriginal, "999");
    for (int i = 0; i < TRN_TAM_INFO_PRODUTO; ++i) r.InfoProdutoCartao[i] = uint8_t(0xA0 + i);
    return r;
}

std::vector<uint8_t> bytes_de(const char* s, size_t n) {
    std::vector<uint8_t> v(n, 0);
    std::memcpy(v.data(), s, std::min(std::strlen(s), n));
    return v;
}

TEST(RegistroTrn, EveryFieldLiesAtItsOffsetAndReadsBackEqual) {
    const RegistroTrn r = registro_completo();
    uint8_t bytes[TRN_TAM_REGISTRO];
    std::memset(bytes, 0x5A, sizeof bytes);
    SerializaRegistroTrn(&r, bytes);

    struct Campo {
        int offset;
        std::vector<uint8_t> valor;
    };
    const Campo campos[] = {
        {0, bytes_de("000123", 7)},
        {7, bytes_de("2026", 5)},
        {12, bytes_de("0303", 5)},
        {17, bytes_de("101112", 7)},
        {24, {0x04, 0x03, 0x02, 0x01}},
        {28, bytes_de("TERM0001", 9)},
        {37, bytes_de("EMP00002", 9)},
        {46, {'#', 0x34, 0x12}},
        {49, {0x2A}},
        {50, {0xEF, 0xBE}},
        {52, {56, 0}},
        {54, {13}},
        {55, {0x30, 0x01}},
        {57, {170}},
        {58, bytes_de("REF45678901234567890", 21)},
        {79, bytes_de("2027", 5)},
        {84, bytes_de("0404", 5)},
        {89, bytes_de("131415", 7)},
        {96, bytes_de("00000000000000000000001234567890", 33)},
        {170, bytes_de("0001", 5)},
        {195, bytes_de("411111*********1111", 20)},  // masked: see below
        {215, {'2'}},
        {216, bytes_de("123456789012", 13)},
        {229, bytes_de("03", 3)},
        {232, bytes_de("00", 3)},
        {235, bytes_de("A1B2C3", 7)},
        {242, bytes_de("01022026", 9)},
        {251, bytes_de("090807", 7)},
        {258, bytes_de("000099", 7)},
        {265, bytes_de("R001", 5)},
        {270, {1}},
        {271, bytes_de("PRODUTO DE TESTE 123", 21)},
        {292, bytes_de("077", 4)},
        {296, bytes_de("999", 13)},
        {309, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}},
    };
    std::vector<bool> coberto(TRN_TAM_REGISTRO, false);
    for (const Campo& c : campos) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(std::vector<uint8_t>(bytes + c.offset, bytes + c.offset + c.valor.size()),
                  c.valor);
        for (size_t i = 0; i < c.valor.size(); ++i) coberto[c.offset + i] = true;
    }
    for (int i = 0; i < TRN_TAM_REGISTRO; ++i) {
        if (!coberto[i]) {
            EXPECT_EQ(bytes[i], 0) << "reserved byte " << i;
        }
    }

    RegistroTrn lido;
    std::memset(&lido, 0, sizeof lido);
    DesserializaRegistroTrn(bytes, &lido);
    RegistroTrn esperado = r;
    texto(esperado.Cartao, "411111*********1111");
    EXPECT_EQ(std::memcmp(&lido, &esperado, sizeof r), 0);
}

// The file form never holds a full card number (the day files are the group's to read): the
// last four digits stay, the first six while five others stay hidden; a masked number, an empty
// field and a field without a NUL are masked in place of the record's 20 bytes.
TEST(RegistroTrn, TheFileFormHoldsTheCardNumberMasked) {
    struct Caso {
        const char* cartao;
        const char* arquivo;
    };
    const Caso casos[] = {
        {"4111111111111111111", "411111*********1111"},
        {"4000001234567899", "400000******7899"},
        {"400000******7899", "400000******7899"},
        {"378282246310005", "378282*****0005"},
        {"37828224631005", "37828*****1005"},
        {"4222222222222", "4222*****2222"},
        {"60000000001", "60*****0001"},
        {"6000000001", "6*****0001"},
        {"600000001", "*****0001"},
        {"60001", "*0001"},
        {"", ""},
        {"40000012345678901234", "400000**********1234"},  // 20 bytes, no NUL
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cartao);
        RegistroTrn r = registro_completo();
        std::memset(r.Cartao, 0, sizeof r.Cartao);
        std::memcpy(r.Cartao, c.cartao, std::strlen(c.cartao));
        const RegistroTrn antes = r;
        uint8_t bytes[TRN_TAM_REGISTRO];
        SerializaRegistroTrn(&r, bytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + TRN_OFFSET_CARTAO),
                              strnlen(reinterpret_cast<const char*>(bytes + TRN_OFFSET_CARTAO),
                                      sizeof r.Cartao)),
                  c.arquivo);
        EXPECT_EQ(std::memcmp(&r, &antes, sizeof r), 0);  // the record itself is only read
        char cartao[sizeof r.Cartao] = {};
        std::memcpy(cartao, c.cartao, std::strlen(c.cartao));
        MascaraCartao(cartao, sizeof cartao);
        EXPECT_EQ(std::memcmp(cartao, bytes + TRN_OFFSET_CARTAO, sizeof cartao), 0);
    }
}

TEST(RegistroTrn, ReadingBackKeepsTheRequestsRoutingDigits) {
    const RegistroTrn r = registro_completo();
    uint8_t bytes[TRN_TAM_REGISTRO];
    SerializaRegistroTrn(&r, bytes);
    RegistroTrn contexto = r;
    std::memcpy(contexto.RoteamentoPdv, "042", 3);
    DesserializaRegistroTrn(bytes, &contexto);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(contexto.RoteamentoPdv), 3), "042");
    EXPECT_EQ(contexto.Roteamento[0], '#');
}

TEST(RegistroTrn, OnlyStates2And170AwaitConfirmation) {
    RegistroTrn r{};
    for (int estado = 0; estado < 256; ++estado) {
        r.Estado = uint8_t(estado);
        EXPECT_EQ(AguardaConfirmacao(&r), estado == 2 || estado == 170 ? 0 : 1) << estado;
    }
}

TEST(ContextoTrn, StartsZeroFilled) {
    ContextoTrn* c = AlocaContexto();
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> zeros(sizeof *c, 0);
    EXPECT_EQ(std::memcmp(c, zeros.data(), sizeof *c), 0);
    LiberaContexto(c);
    LiberaContexto(nullptr);
}

// Whatever a transaction left in its context, the next one starts from zeros, and the released
// context is out of bounds for AddressSanitizer whether it was kept for reuse or freed.
TEST(ContextoTrn, AReleasedContextIsWipedBeforeItServesAgain) {
    std::vector<ContextoTrn*> contextos;
    for (int i = 0; i < 40; ++i) {  // more than are kept for reuse
        ContextoTrn* c = AlocaContexto();
        ASSERT_NE(c, nullptr);
        std::memset(&c->Dados, 0xA5, sizeof c->Dados);
        std::memset(&c->Resposta, 0x5A, sizeof c->Resposta);
        std::memset(c->Complementar, 0x3C, sizeof c->Complementar);
        c->MensagemPdv = static_cast<uint8_t*>(ZV_MemMalloc(64));
        contextos.push_back(c);
    }
    for (ContextoTrn* c : contextos) {
        LiberaContexto(c);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE(__asan_address_is_poisoned(&c->Resposta));
#endif
    }
    std::vector<uint8_t> zeros(sizeof(ContextoTrn), 0);
    for (size_t i = 0; i < contextos.size(); ++i) {
        contextos[i] = AlocaContexto();
        ASSERT_NE(contextos[i], nullptr);
        EXPECT_EQ(std::memcmp(contextos[i], zeros.data(), zeros.size()), 0) << i;
    }
    for (ContextoTrn* c : contextos) LiberaContexto(c);
}

// A context handed to two more holders: whichever order the three release in, the context and
// its PDV message are freed once, by the last (ASan reports a use after free or a leak).
TEST(ContextoTrn, TheLastOfTheHoldersFreesIt) {
    for (int rodada = 0; rodada < 200; ++rodada) {
        ContextoTrn* c = AlocaContexto();
        ASSERT_NE(c, nullptr);
        c->MensagemPdv = static_cast<uint8_t*>(ZV_MemMalloc(64));
        ZV_AtomicAdd(&c->Detentores, 1);  // to the host exchange
        ZV_AtomicAdd(&c->Detentores, 1);  // to the host-reply worker
        std::vector<std::thread> holders;
        for (int i = 0; i < 2; ++i)
            holders.emplace_back([c] {
                // Still alive while held (ASan: a read after the free). Only read: the two
                // holders share the context and neither owns a field of it here.
                EXPECT_EQ(c->ResultadoHost, 0);
                LiberaContexto(c);
            });
        LiberaContexto(c);  // the PDV worker, racing the others
        for (auto& t : holders) t.join();
    }
}

TEST(ContextoTrn, ReleasedByTheWorkerFirstItStaysForTheOtherHolder) {
    ContextoTrn* c = AlocaContexto();
    ASSERT_NE(c, nullptr);
    ZV_AtomicAdd(&c->Detentores, 1);
    LiberaContexto(c);
    EXPECT_EQ(c->Detentores, 0);  // ASan: still allocated
    LiberaContexto(c);
}

// ---- Journal ----------------------------------------------------------------------------------

// The test task's two events: it started, and it may end.
std::promise<void>* g_tarefa_comecou = nullptr;
std::shared_future<void>* g_tarefa_solta = nullptr;

// The module's tasks (the start-up pass, the pending pass, the exchanges on pool tasks) are
// counted until they end, so the process's end waits for them before it writes its held
// changes a last time: none is held after that.
TEST(ContextoTrn, TheEndWaitsForTheModulesTasksUnderWay) {
    std::promise<void> comecou;
    std::promise<void> solta;
    std::shared_future<void> soltura = solta.get_future().share();
    g_tarefa_comecou = &comecou;
    g_tarefa_solta = &soltura;
    ASSERT_EQ(IniciaTarefaModulo(
                  [](void*) -> int32_t {
                      g_tarefa_comecou->set_value();
                      g_tarefa_solta->wait();
                      return 0;
                  },
                  nullptr),
              0);
    comecou.get_future().wait();
    EXPECT_EQ(AguardaTarefasModulo(0), 1);
    {
        // Past the end's wait each task still running is named, one line each.
        fwtest::SinkRecording gravacao;
        EXPECT_EQ(DizTarefasModulo("Tarefa ainda em curso ao encerrar"), 1);
        ASSERT_EQ(fwtest::Messages().size(), 1u);
        EXPECT_EQ(fwtest::Messages()[0].rfind("Tarefa ainda em curso ao encerrar: tarefa ", 0), 0u)
            << fwtest::Messages()[0];
    }
    solta.set_value();
    // A guard against a hang, not a timing: the task ends as soon as it is let go.
    EXPECT_EQ(AguardaTarefasModulo(60000), 0);
}

class JournalTrn : public zvtest::JournalRoot {
  protected:
    void SetUp() override {
        JournalRoot::SetUp();
        write_config("EMP00002.cnf", "record");
        define_module();
    }
    void dia(int ano, int mes, int d) { clock_.set(zvtest::local_time(ano, mes, d, 12, 0, 0)); }

    RegistroTrn novo(const char* terminal) {
        RegistroTrn r;
        std::memset(&r, 0, sizeof r);
        texto(r.Terminal, terminal);
        texto(r.Empresa, "EMP00002");
        texto(r.Versao, "0001");
        r.Estado = TRN_ESTADO_EM_ANDAMENTO;
        return r;
    }
    // A record inserted on 2 March whose stored copy says 1 March: the file of the 2nd holds
    // its NSU's index for another day.
    void indice_de_outro_dia(RegistroTrn* r) {
        dia(2026, 3, 2);
        *r = novo("TERM0001");
        ASSERT_EQ(InsereLog(r, compl_), 0);
        RegistroTrn outro = *r;
        texto(outro.Data, "0301");
        ASSERT_EQ(GravaLog("EMP00002", &outro, compl_, r->Nsu, "0302"), 0);
    }
    uint8_t compl_[TRN_TAM_COMPLEMENTAR] = {};
};

TEST_F(JournalTrn, InsertFillsNsuAndDateAndTimeThroughTheFieldList) {
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    RegistroTrn r = novo("TERM0001");
    ASSERT_EQ(InsereLog(&r, compl_), 0);
    EXPECT_EQ(std::strlen(r.Nsu), 6u);
    EXPECT_STREQ(r.Ano, "2026");
    EXPECT_STREQ(r.Data, "0303");
    EXPECT_STREQ(r.Hora, "141516");

    RegistroTrn lido;
    std::memset(&lido, 0, sizeof lido);
    ASSERT_EQ(LeLog("EMP00002", &lido, compl_, r.Nsu, r.Data), 0);
    EXPECT_STREQ(lido.Terminal, "TERM0001");
    EXPECT_STREQ(lido.Nsu, r.Nsu);

    lido.Estado = TRN_ESTADO_FINALIZADA;
    ASSERT_EQ(GravaLog("EMP00002", &lido, compl_, lido.Nsu, lido.Data), 0);
    RegistroTrn relido;
    ASSERT_EQ(LeLog("EMP00002", &relido, compl_, lido.Nsu, lido.Data), 0);
    EXPECT_EQ(relido.Estado, TRN_ESTADO_FINALIZADA);
}

TEST_F(JournalTrn, ReadOfAnIndexHeldForAnotherDayAnswers1) {
    RegistroTrn r;
    ASSERT_NO_FATAL_FAILURE(indice_de_outro_dia(&r));
    RegistroTrn lido;
    EXPECT_EQ(LeLog("EMP00002", &lido, compl_, r.Nsu, "0302"), 1);
}

// A change in one hold stores byte for byte what a read, the same change and a rewrite store.
TEST_F(JournalTrn, AChangeStoresWhatAReadAndARewriteStore) {
    dia(2026, 3, 3);
    RegistroTrn a = novo("TERM0001");
    texto(a.Valor, "1500");
    a.Estado = TRN_ESTADO_APROVADA;
    for (size_t i = 0; i < sizeof compl_; ++i) compl_[i] = static_cast<uint8_t>('A' + i % 26);
    RegistroTrn b = a;
    ASSERT_EQ(InsereLog(&a, compl_), 0);
    ASSERT_EQ(InsereLog(&b, compl_), 0);
    uint8_t novo_compl[TRN_TAM_COMPLEMENTAR];
    std::memset(novo_compl, 'z', sizeof novo_compl);

    RegistroTrn lido{};
    uint8_t lido_compl[TRN_TAM_COMPLEMENTAR] = {};
    ASSERT_EQ(LeLog("EMP00002", &lido, lido_compl, a.Nsu, a.Data), 0);
    lido.Estado = TRN_ESTADO_FINALIZADA;
    ASSERT_EQ(GravaLog("EMP00002", &lido, novo_compl, lido.Nsu, lido.Data), 0);

    RegistroTrn alterado{};
    uint8_t alterado_compl[TRN_TAM_COMPLEMENTAR] = {};
    int32_t gravacao = -1;
    int chamadas = 0;
    ASSERT_EQ(AlteraLog("EMP00002", &alterado, alterado_compl, b.Nsu, b.Data,
                        [&](RegistroTrn& r, uint8_t* c) {
                            ++chamadas;
                            EXPECT_EQ(std::memcmp(c, compl_, sizeof compl_), 0);
                            r.Estado = TRN_ESTADO_FINALIZADA;
                            std::memcpy(c, novo_compl, sizeof novo_compl);
                            return true;
                        },
                        &gravacao),
              0);
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(gravacao, 0);
    EXPECT_EQ(alterado.Estado, TRN_ESTADO_FINALIZADA);

    // The two records differ only in their NSUs and complementary indexes.
    const std::string log = zvtest::file_bytes(root_ / "log/empresas/EMP00002/LOG_0303.265");
    const std::string ext = zvtest::file_bytes(root_ / "log/empresas/EMP00002/EXT_0303.265");
    ASSERT_EQ(log.size(), 3u * TRN_TAM_REGISTRO);
    ASSERT_EQ(ext.size(), 3u * TRN_TAM_COMPLEMENTAR);
    std::string slot_a = log.substr(TRN_TAM_REGISTRO, TRN_TAM_REGISTRO);
    std::string slot_b = log.substr(2 * TRN_TAM_REGISTRO, TRN_TAM_REGISTRO);
    EXPECT_EQ(slot_b.substr(TRN_OFFSET_NSU, 6), b.Nsu);
    EXPECT_EQ(static_cast<uint8_t>(slot_b[TRN_OFFSET_INDICE_COMPL]), 2);
    slot_b.replace(TRN_OFFSET_NSU, 6, slot_a, TRN_OFFSET_NSU, 6);
    slot_b.replace(TRN_OFFSET_INDICE_COMPL, 4, slot_a, TRN_OFFSET_INDICE_COMPL, 4);
    EXPECT_EQ(slot_b, slot_a);
    EXPECT_EQ(static_cast<uint8_t>(slot_a[TRN_OFFSET_ESTADO]), TRN_ESTADO_FINALIZADA);
    EXPECT_EQ(ext.substr(2 * TRN_TAM_COMPLEMENTAR),
              ext.substr(TRN_TAM_COMPLEMENTAR, TRN_TAM_COMPLEMENTAR));
    EXPECT_EQ(ext.substr(TRN_TAM_COMPLEMENTAR, TRN_TAM_COMPLEMENTAR),
              std::string(reinterpret_cast<const char*>(novo_compl), sizeof novo_compl));
}

// The day file as the product's group reads it: the insert (state 1), a rewrite and a change
// in one hold of a record whose number is still whole in memory (read from a day file written
// before the file form masked it) all store the number masked in the journal's scrambled field
// at offset 195; every other byte lies where the record's layout puts it.
TEST_F(JournalTrn, TheDayFileHoldsTheCardNumberMaskedFromTheInsertOn) {
    dia(2026, 3, 3);
    constexpr char kCartao[] = "4000001234567899";
    constexpr char kMascarado[] = "400000******7899";
    RegistroTrn r = novo("TERM0001");
    texto(r.Cartao, kCartao);
    texto(r.Valor, "1500");
    ASSERT_EQ(InsereLog(&r, compl_), 0);
    EXPECT_STREQ(r.Cartao, kMascarado);  // the record in memory is what the file holds

    auto confere = [&](const RegistroTrn& registro, uint8_t estado) {
        const std::string log = zvtest::file_bytes(root_ / "log/empresas/EMP00002/LOG_0303.265");
        ASSERT_EQ(log.size(), 2u * TRN_TAM_REGISTRO);
        EXPECT_EQ(log.find(kCartao), std::string::npos);
        std::string bytes = log.substr(TRN_TAM_REGISTRO);
        EXPECT_EQ(bytes.substr(TRN_OFFSET_NSU, 7), std::string(r.Nsu, 7));
        EXPECT_EQ(bytes.substr(TRN_OFFSET_TERMINAL, 9), std::string("TERM0001\0", 9));
        EXPECT_EQ(static_cast<uint8_t>(bytes[TRN_OFFSET_ESTADO]), estado);
        EXPECT_EQ(bytes.substr(TRN_OFFSET_VALOR, 5), std::string("1500\0", 5));
        char* campo = bytes.data() + TRN_OFFSET_CARTAO;
        EXPECT_TRUE(campo[0] >= 'a' && campo[0] <= 'j') << campo[0];  // scrambled by the journal
        DesembaralhaCampoRegistro(campo, sizeof registro.Cartao);
        EXPECT_EQ(std::string(campo, sizeof registro.Cartao),
                  std::string(kMascarado) + std::string(sizeof registro.Cartao - 16, '\0'));
        uint8_t forma[TRN_TAM_REGISTRO];
        SerializaRegistroTrn(&registro, forma);
        // The complementary record's index, which the journal writes and InsereLog does not
        // hand back.
        std::memcpy(forma + TRN_OFFSET_INDICE_COMPL, bytes.data() + TRN_OFFSET_INDICE_COMPL, 4);
        EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(forma), sizeof forma));
    };
    ASSERT_NO_FATAL_FAILURE(confere(r, TRN_ESTADO_EM_ANDAMENTO));

    RegistroTrn antigo = r;
    texto(antigo.Cartao, kCartao);
    antigo.Estado = TRN_ESTADO_APROVADA;
    ASSERT_EQ(GravaLog("EMP00002", &antigo, compl_, antigo.Nsu, antigo.Data), 0);
    ASSERT_NO_FATAL_FAILURE(confere(antigo, TRN_ESTADO_APROVADA));

    RegistroTrn alterado{};
    int32_t gravacao = -1;
    ASSERT_EQ(AlteraLog("EMP00002", &alterado, compl_, r.Nsu, r.Data,
                        [&](RegistroTrn& x, uint8_t*) {
                            texto(x.Cartao, kCartao);
                            x.Estado = TRN_ESTADO_FINALIZADA;
                            return true;
                        },
                        &gravacao),
              0);
    EXPECT_EQ(gravacao, 0);
    ASSERT_NO_FATAL_FAILURE(confere(alterado, TRN_ESTADO_FINALIZADA));
}

// What LeLog refuses a change refuses too, without calling the routine or writing: an index
// the file holds for another day answers 1, a record that cannot be read its code with the
// record zeroed.
TEST_F(JournalTrn, AChangeRefusesWhatLeLogRefuses) {
    RegistroTrn r;
    ASSERT_NO_FATAL_FAILURE(indice_de_outro_dia(&r));
    const std::string log = zvtest::file_bytes(root_ / "log/empresas/EMP00002/LOG_0302.265");
    ASSERT_EQ(log.size(), 2u * TRN_TAM_REGISTRO);
    struct Caso {
        const char* nome;
        const char* nsu;
        int32_t esperado;
    };
    for (const Caso& caso : {Caso{"another day's record", r.Nsu, 1},
                             Caso{"an NSU past the file", "020099", ZV_EACCES}}) {
        SCOPED_TRACE(caso.nome);
        RegistroTrn lido;
        std::memset(&lido, 'x', sizeof lido);
        int32_t gravacao = -1;
        int chamadas = 0;
        EXPECT_EQ(AlteraLog("EMP00002", &lido, compl_, caso.nsu, "0302",
                            [&](RegistroTrn&, uint8_t*) {
                                ++chamadas;
                                return true;
                            },
                            &gravacao),
                  caso.esperado);
        EXPECT_NE(caso.esperado, 0);
        EXPECT_EQ(chamadas, 0);
        EXPECT_EQ(gravacao, 0);
        if (caso.esperado != 1) {
            EXPECT_EQ(lido.Nsu[0], '\0');  // zeroed, as LeLog leaves it
        }
    }
    EXPECT_EQ(zvtest::file_bytes(root_ / "log/empresas/EMP00002/LOG_0302.265"), log);
}

TEST_F(JournalTrn, TerminalSearchReachesThePreviousMonth) {
    dia(2026, 2, 27);
    RegistroTrn antigo = novo("TERM0001");
    antigo.Estado = TRN_ESTADO_APROVADA;
    ASSERT_EQ(InsereLog(&antigo, compl_), 0);
    RegistroTrn outro_antigo = novo("TERM0009");
    ASSERT_EQ(InsereLog(&outro_antigo, compl_), 0);
    dia(2026, 3, 3);
    RegistroTrn hoje = novo("TERM0002");
    ASSERT_EQ(InsereLog(&hoje, compl_), 0);

    RegistroTrn achado;
    std::memset(&achado, 0, sizeof achado);
    ASSERT_EQ(BuscaTrnTerminal("EMP00002", "TERM0001", 7, &achado, compl_), 1);
    EXPECT_STREQ(achado.Data, "0227");
    EXPECT_STREQ(achado.Nsu, antigo.Nsu);
    EXPECT_EQ(achado.Estado, TRN_ESTADO_APROVADA);

    EXPECT_EQ(BuscaTrnTerminal("EMP00002", "TERM0001", 3, &achado, compl_), 0);
    EXPECT_EQ(BuscaTrnTerminal("EMP00002", "TERM0003", 7, &achado, compl_), 0);
}

}  // namespace
