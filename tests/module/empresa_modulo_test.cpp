// The module company table: entries loaded from the configuration, openings with their held
// requests, the day turn and the terminal opening and closing answers, seen through the real
// journal, the real PDV queues, FilaPdv and the released list.
#include "module/empresa_modulo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "empresa_fixture.h"
#include "module/gestao_terminal.h"
#include "module/pedido_trn.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "reversao_fixture.h"
#include "stores/company_cache.h"
#include "support/fixed_clock.h"
#include "support/tabelas_ini.h"

namespace {

using emptest::Bytes;
using emptest::kEsperaNada;

std::atomic<int32_t> g_trocas{0};
std::atomic<int32_t> g_tipo_trocado{-1};
std::atomic<int32_t> g_kind_trocado{-1};

int32_t troca(ContextoTrn* c, int32_t resultado) {
    ++g_trocas;
    g_tipo_trocado = c->TipoMensagem;
    g_kind_trocado = c->Registro.TipoTransacao;
    return resultado;
}
int32_t troca_ok(ContextoTrn* c) {
    return troca(c, 0);
}
int32_t troca_falha(ContextoTrn* c) {
    return troca(c, 2);
}

std::atomic<int32_t> g_alocacoes{0};
void* nunca_aloca(uint32_t) {
    ++g_alocacoes;
    return nullptr;
}

// Whether an audit record or a front-end message holds the text.
bool registrou(const std::string& parte) {
    for (const auto& a : fwtest::Audits())
        if (a.data.find(parte) != std::string::npos) return true;
    return emptest::registrou(parte);
}

int32_t conta_entradas() {
    int32_t n = 0;
    VarreEmpresasCache(
        [](void*, const char*, void* user) -> int32_t {
            ++*static_cast<int32_t*>(user);
            return 0;
        },
        &n);
    return n;
}

class Empresas : public emptest::EmpresaFixture {
  protected:
    void SetUp() override {
        EmpresaFixture::SetUp();
        g_trocas = 0;
        g_alocacoes = 0;
        DefineTrocaAbertura(troca_ok);
    }
    void TearDown() override {
        for (ContextoTrn* c : contextos_) LiberaContexto(c);
        for (EmpresaModulo& e : copias_) LiberaCopiaEmpresa(&e);
        EmpresaFixture::TearDown();
    }

    // A context of the request, freed by the fixture.
    ContextoTrn* novo(const char* empresa, const char* terminal, uint8_t subcodigo,
                      const std::vector<std::string>& campos = {}) {
        ContextoTrn* c = contexto(pedido(empresa, terminal, 1, subcodigo, campos));
        contextos_.push_back(c);
        return c;
    }
    // A copy of the company's entry, freed by the fixture.
    EmpresaModulo& copia(const char* codigo) {
        copias_.emplace_back();
        EXPECT_EQ(ObtemEmpresa(codigo, &copias_.back()), 1) << codigo;
        return copias_.back();
    }
    uint8_t estado(const char* codigo) {
        EmpresaModulo c{};
        EXPECT_EQ(ObtemEmpresa(codigo, &c), 1);
        const uint8_t e = c.Estado;
        LiberaCopiaEmpresa(&c);
        return e;
    }
    // A request held for the company (put in state 3 first).
    void retem(const char* empresa, const char* terminal, ContextoTrn** out = nullptr) {
        AlteraEstadoEmpresa(EMPRESA_EM_ABERTURA, &copia(empresa));
        ContextoTrn* c = novo(empresa, terminal, 0x32);
        ASSERT_EQ(ObtemEmpresa(empresa, &c->Empresa), 1);
        ASSERT_EQ(RetemMsgAbertura(c), 1);
        if (out != nullptr) *out = c;
    }

    std::vector<ContextoTrn*> contextos_;
    std::deque<EmpresaModulo> copias_;
};

TEST_F(Empresas, CompanyThatCannotBeLoadedIsAnsweredAndLeavesTheTable) {
    grava_empresa("EMP00008", "[Geral]\r\nCodigoVessa=1\r\n");  // no establishment code
    struct Caso {
        const char* codigo;
        std::vector<std::string> textos;
    };
    const Caso casos[] = {
        {"EMP00009", {"Inexiste arquivo de configuracao", "EMP00009.cnf"}},
        {"EMP00008",
         {"Erro ao ler configuracao da empresa EMP00008.", "Erro ao abrir empresa EMP00008."}},
    };
    for (const Caso& caso : casos) {
        fwtest::SinkRecording sink;
        EmpresaModulo c{};
        EXPECT_EQ(ObtemEmpresa(caso.codigo, &c), 0) << caso.codigo;
        for (const std::string& t : caso.textos) EXPECT_TRUE(registrou(t)) << t;
        EXPECT_EQ(conta_entradas(), 0) << caso.codigo;
    }
}

TEST_F(Empresas, LoadedEntryComesOutAsACopyInState5) {
    grava_empresa("EMP00001",
                  "[Geral]\r\nCodigoEstabelecimento=123\r\nCodigoVessa=1234567890ABCDEFGH\r\n");
    fwtest::SinkRecording sink;
    EmpresaModulo& c = copia("emp00001");
    EXPECT_STREQ(c.Codigo, "EMP00001");
    EXPECT_EQ(c.Estado, EMPRESA_ABRIR);
    EXPECT_EQ(c.EntradaViva, 0);
    EXPECT_NE(c.Configuracao, nullptr);
    EXPECT_EQ(std::string(c.CodigoEstabelecimento), std::string(29, '0') + "123");
    // A Vessa code longer than its field is cut to 15 characters and logged.
    EXPECT_STREQ(c.CodigoVessa, "1234567890ABCDE");
    EXPECT_TRUE(registrou("CodigoVessa com 18 caracteres"));
    EXPECT_EQ(conta_entradas(), 1);
}

TEST_F(Empresas, OpeningStateAndLoadFlagAreTestedAndSetOnTheLiveEntry) {
    grava_empresa("EMP00001");
    EmpresaModulo& a = copia("EMP00001");
    EmpresaModulo& b = copia("EMP00001");
    // The first test sets the state in the live entry, so a second copy sees it.
    EXPECT_EQ(TestaEstadoAbertura(12, 12, &a), 0);
    EXPECT_EQ(a.EstadoAbertura, 12);
    EXPECT_EQ(TestaEstadoAbertura(12, 12, &b), 1);
    EXPECT_EQ(MarcaCargaTabela(1, &b), 1);
    EXPECT_EQ(MarcaCargaTabela(1, &a), 0);
    EXPECT_EQ(MarcaCargaTabela(0, &a), 1);
    AlteraEstadoAbertura(11, &a);
    EXPECT_EQ(TestaEstadoAbertura(11, 13, &b), 1);
}

TEST_F(Empresas, PendingOpeningRunsAtOnceAndHeldRequestsGoBackToTheQueueInOrder) {
    grava_empresa("EMP00001");
    ContextoTrn* primeiro = novo("EMP00001", "TERM0001", 0x32);
    ASSERT_EQ(ObtemEmpresa("EMP00001", &primeiro->Empresa), 1);
    ASSERT_EQ(primeiro->Empresa.Estado, EMPRESA_ABRIR);

    VerificaAberturaPendente(primeiro);
    EXPECT_EQ(g_trocas, 1);
    EXPECT_EQ(g_tipo_trocado, TIPO_MSG_ABERTURA);
    EXPECT_EQ(g_kind_trocado, 1);
    EXPECT_EQ(primeiro->Empresa.Estado, EMPRESA_EM_ABERTURA);
    EXPECT_EQ(primeiro->Registro.TipoTransacao, 0);  // the opening ran on a copy

    // A second request while the opening runs is held; the same terminal again replaces it.
    ContextoTrn* segundo = novo("EMP00001", "TERM0002", 0x32, {"VEZ:1"});
    ContextoTrn* de_novo = novo("EMP00001", "TERM0002", 0x32, {"VEZ:2"});
    ContextoTrn* terceiro = novo("EMP00001", "TERM0003", 0x32);
    for (ContextoTrn* c : {segundo, de_novo, terceiro}) {
        ASSERT_EQ(ObtemEmpresa("EMP00001", &c->Empresa), 1);
        EXPECT_EQ(c->Empresa.Estado, EMPRESA_EM_ABERTURA);
        EXPECT_EQ(RetemMsgAbertura(c), 1);
    }
    EXPECT_EQ(QuantidadeMsgRetidas("EMP00001"), 2);

    LiberaMsgRetidas(&primeiro->Empresa);
    EXPECT_EQ(primeiro->Empresa.Estado, EMPRESA_ABERTA);
    EXPECT_EQ(estado("EMP00001"), EMPRESA_ABERTA);
    EXPECT_EQ(QuantidadeMsgRetidas(nullptr), 0);
    const std::vector<void*> fila = liberadas_pdv();
    ASSERT_EQ(fila.size(), 2u);
    const Bytes esperados[] = {pedido("EMP00001", "TERM0002", 1, 0x32, {"VEZ:2"}),
                               pedido("EMP00001", "TERM0003", 1, 0x32)};
    for (size_t i = 0; i < fila.size(); ++i) {
        EXPECT_EQ(std::memcmp(fila[i], esperados[i].data(), esperados[i].size()), 0) << i;
        ZV_MemFree(fila[i]);
    }
    EXPECT_TRUE(recebe(kEsperaNada).empty());
}

// A request whose header claims more data than came is put back with the bytes that came:
// the claim cannot make the copy read past the received message.
TEST_F(Empresas, ARequestPutBackKeepsOnlyTheBytesThatCameWhateverItsHeaderClaims) {
    grava_empresa("EMP00001");
    Bytes bytes = pedido("EMP00001", "TERM0001", 1, 0x32, {"VEZ:1"});
    ZV_PutLe16(&bytes[CABECALHO_PDV_TAMANHO_DADOS], 1500);
    ContextoTrn* c = contexto(bytes);
    contextos_.push_back(c);
    ASSERT_EQ(ObtemEmpresa("EMP00001", &c->Empresa), 1);
    c->Empresa.Estado = EMPRESA_EM_ABERTURA;  // what the worker saw; the entry is in state 5
    EXPECT_EQ(RetemMsgAbertura(c), 1);
    const std::vector<void*> fila = liberadas_pdv();
    ASSERT_EQ(fila.size(), 1u);
    EXPECT_EQ(std::memcmp(fila[0], bytes.data(), bytes.size()), 0);
    ZV_MemFree(fila[0]);
}

TEST_F(Empresas, RequestSeenInAnOpeningThatHasEndedIsPutBackNotHeld) {
    grava_empresa("EMP00001");
    ContextoTrn* c = novo("EMP00001", "TERM0001", 0x32);
    ASSERT_EQ(ObtemEmpresa("EMP00001", &c->Empresa), 1);
    c->Empresa.Estado = EMPRESA_EM_ABERTURA;  // what the worker saw; the entry is in state 5
    EXPECT_EQ(RetemMsgAbertura(c), 1);
    EXPECT_EQ(QuantidadeMsgRetidas(nullptr), 0);
    const std::vector<void*> fila = liberadas_pdv();
    ASSERT_EQ(fila.size(), 1u);
    ZV_MemFree(fila[0]);
}

TEST_F(Empresas, TwoCompaniesReleaseOrRefuseOnlyTheirOwnRequests) {
    grava_empresa("EMP0000A");
    grava_empresa("EMP0000B");
    retem("EMP0000A", "TERM0001");
    retem("EMP0000B", "TERM0001");
    retem("EMP0000A", "TERM0002");

    RecusaMsgRetidas(&copia("EMP0000A"));
    for (int i = 0; i < 2; ++i) {
        const Bytes r = recebe();
        ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
        EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[CABECALHO_PDV_EMPRESA]), 8),
                  "EMP0000A");
        EXPECT_EQ(emptest::valor(r, 'D'), "Servico indisp.");
    }
    EXPECT_TRUE(recebe(kEsperaNada).empty());
    EXPECT_EQ(estado("EMP0000A"), EMPRESA_ABRIR);
    EXPECT_EQ(QuantidadeMsgRetidas("EMP0000B"), 1);

    LiberaMsgRetidas(&copia("EMP0000B"));
    EXPECT_EQ(estado("EMP0000B"), EMPRESA_ABERTA);
    const std::vector<void*> fila = liberadas_pdv();
    ASSERT_EQ(fila.size(), 1u);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(fila[0]) + CABECALHO_PDV_EMPRESA, "EMP0000B", 8),
              0);
    ZV_MemFree(fila[0]);
}

// The held requests come back to the PDV workers after the opening while the reader keeps
// putting new requests on FilaPdv: every request is answered once, and a single worker answers
// the held ones in the order they were held and the new ones in the order they came.
TEST_F(Empresas, HeldRequestsAreAnsweredOnceAndInOrderWhileNewOnesKeepComing) {
    constexpr int kRetidas = 12;
    constexpr int kNovas = 36;
    const auto terminal = [](char tipo, int i) {
        char nome[9];
        std::snprintf(nome, sizeof nome, "%c%07d", tipo, i);
        return std::string(nome);
    };
    grava_empresa("EMP00001");
    for (const int trabalhadores : {1, 3}) {
        SCOPED_TRACE(trabalhadores);
        EstadoModulo& m = Modulo();
        AlteraEstadoEmpresa(EMPRESA_EM_ABERTURA, &copia("EMP00001"));
        for (int i = 0; i < kRetidas; ++i) {
            ContextoTrn* c = novo("EMP00001", terminal('H', i).c_str(), 1);
            ASSERT_EQ(ObtemEmpresa("EMP00001", &c->Empresa), 1);
            ASSERT_EQ(RetemMsgAbertura(c), 1);
        }
        EmpresaModulo& abertura = copia("EMP00001");

        // The replies are read as they come: the reply queue holds only a few.
        std::vector<std::string> respondidos;
        std::thread coletor([&] {
            for (int n = 0; n < kRetidas + kNovas; ++n) {
                const Bytes r = recebe();
                if (r.size() < CABECALHO_PDV_TAMANHO) break;
                EXPECT_EQ(emptest::valor(r, 'D'), "Terminal Aberto");
                respondidos.emplace_back(r.begin() + CABECALHO_PDV_TERMINAL,
                                         r.begin() + CABECALHO_PDV_TERMINAL + 8);
            }
        });
        std::vector<std::thread> trabalho;
        for (int t = 0; t < trabalhadores; ++t) trabalho.emplace_back([] { TrataMsgPdv(nullptr); });
        // The test thread is the reader; the opening ends in a thread of its own, as in the
        // host-reply worker, once a third of the new requests are in.
        std::thread liberador;
        for (int i = 0; i < kNovas; ++i) {
            if (i == kNovas / 3) liberador = std::thread([&] { LiberaMsgRetidas(&abertura); });
            EXPECT_EQ(peer_->Envia(pedido("EMP00001", terminal('N', i).c_str(), 1, 1)), ZV_OK);
            EXPECT_EQ(RecebeUmaMsgPdv(), 1);
        }
        liberador.join();
        coletor.join();
        FechaFilaPdv(trabalhadores);
        for (std::thread& t : trabalho) t.join();

        EXPECT_EQ(estado("EMP00001"), EMPRESA_ABERTA);
        EXPECT_EQ(QuantidadeMsgRetidas(nullptr), 0);
        std::vector<std::string> retidos;
        std::vector<std::string> novos;
        for (const std::string& t : respondidos) (t[0] == 'H' ? retidos : novos).push_back(t);
        std::vector<std::string> esperados_retidos;
        std::vector<std::string> esperados_novos;
        for (int i = 0; i < kRetidas; ++i) esperados_retidos.push_back(terminal('H', i));
        for (int i = 0; i < kNovas; ++i) esperados_novos.push_back(terminal('N', i));
        if (trabalhadores > 1) {
            std::sort(retidos.begin(), retidos.end());
            std::sort(novos.begin(), novos.end());
        }
        EXPECT_EQ(retidos, esperados_retidos);
        EXPECT_EQ(novos, esperados_novos);

        // A fresh FilaPdv for the next case.
        LiberaFila(&m.FilaPdv);
        ASSERT_EQ(CriaFila(&m.FilaPdv, sizeof(ItemFilaPdv), CAPACIDADE_FILA, 0), ZV_OK);
    }
    // No request was answered twice: a second answer of the first case would have been counted
    // in the second, leaving one of the second's unread here.
    EXPECT_TRUE(recebe(kEsperaNada).empty());
}

TEST_F(Empresas, ReleasedRequestWithoutABufferIsAnsweredUnavailableAfterAFewTries) {
    grava_empresa("EMP00001");
    retem("EMP00001", "TERM0001");
    DefineAlocacaoMsgLiberada(nunca_aloca);
    LiberaMsgRetidas(&copia("EMP00001"));
    EXPECT_EQ(g_alocacoes, 3);
    const Bytes r = recebe();
    ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
    EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_TRUE(liberadas_pdv().empty());
    EXPECT_EQ(estado("EMP00001"), EMPRESA_ABERTA);
}

// The end: once the released list is closed, an opening that succeeds answers each request it
// held "Servico indisp." (the PDV workers that would take it are ending) instead of releasing
// it; RecusaTodasMsgRetidas answers those still held once the workers ended. None is left
// unanswered.
TEST_F(Empresas, AtTheEndAHeldRequestIsAnsweredUnavailableNotReleased) {
    fwtest::SinkRecording gravacao;
    grava_empresa("EMP00001");
    grava_empresa("EMP00002");
    retem("EMP00001", "TERM0001");
    retem("EMP00001", "TERM0002");
    retem("EMP00002", "TERM0001");
    FechaLiberacaoMsgRetidas();
    LiberaMsgRetidas(&copia("EMP00001"));
    EXPECT_TRUE(liberadas_pdv().empty());
    for (int i = 0; i < 2; ++i) {
        const Bytes r = recebe();
        ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
        EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
        EXPECT_EQ(emptest::valor(r, 'D'), "Servico indisp.");
    }
    RecusaTodasMsgRetidas();
    const Bytes r = recebe();
    ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[CABECALHO_PDV_EMPRESA]), 8), "EMP00002");
    EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_TRUE(recebe(kEsperaNada).empty());
    EXPECT_EQ(QuantidadeMsgRetidas(nullptr), 0);
    for (const auto& a : fwtest::Audits()) EXPECT_EQ(a.data.find("Falha"), std::string::npos);
}

// A request is held no longer than its company's exchange time-out (30 s here) on the
// monotonic clock: then it is answered "Servico indisp." and leaves the table, while the
// opening may still run; one held later stays until its own time-out. A step of the calendar
// clock (an hour on, as a time-zone or clock fix makes it) counts for nothing.
TEST_F(Empresas, AHeldRequestIsRefusedOnceItsTimeOutHasPassed) {
    grava_empresa("EMP00001");
    retem("EMP00001", "TERM0001");
    clock_.advance(3600);
    RecusaMsgRetidasVencidas();
    EXPECT_EQ(QuantidadeMsgRetidas("EMP00001"), 1);
    prazos_.avanca(20);
    retem("EMP00001", "TERM0002");
    prazos_.avanca(9);
    RecusaMsgRetidasVencidas();
    EXPECT_EQ(QuantidadeMsgRetidas("EMP00001"), 2);
    EXPECT_TRUE(recebe(kEsperaNada).empty());
    prazos_.avanca(1);
    RecusaMsgRetidasVencidas();
    EXPECT_EQ(QuantidadeMsgRetidas("EMP00001"), 1);
    const Bytes r = recebe();
    ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
    EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 4, 8), "TERM0001");
    EXPECT_EQ(estado("EMP00001"), EMPRESA_EM_ABERTURA);
    prazos_.avanca(20);
    RecusaMsgRetidasVencidas();
    EXPECT_EQ(QuantidadeMsgRetidas("EMP00001"), 0);
    EXPECT_FALSE(recebe().empty());
}

// A request has one deadline, its company's time-out (30 s here) counted from its arrival at
// the reader: one that came 25 s before it was held is refused 5 s later, and one released by
// the opening keeps its arrival, from which its host exchange counts.
TEST_F(Empresas, AHeldRequestKeepsTheDeadlineOfItsArrival) {
    grava_empresa("EMP00001");
    AlteraEstadoEmpresa(EMPRESA_EM_ABERTURA, &copia("EMP00001"));
    const int64_t chegada = RelogioPrazosMs() - 25000;
    for (const char* terminal : {"TERM0001", "TERM0002"}) {
        ContextoTrn* c = novo("EMP00001", terminal, 0x32);
        ASSERT_EQ(ObtemEmpresa("EMP00001", &c->Empresa), 1);
        c->Chegada = chegada;
        ASSERT_EQ(RetemMsgAbertura(c), 1);
    }
    prazos_.avanca(4);
    RecusaMsgRetidasVencidas();
    EXPECT_EQ(QuantidadeMsgRetidas("EMP00001"), 2);
    EXPECT_TRUE(recebe(kEsperaNada).empty());

    LiberaMsgRetidas(&copia("EMP00001"));
    ItemFilaPdv item{};
    ASSERT_EQ(TiraMsgLiberada(&item), 1);
    EXPECT_EQ(item.Chegada, chegada);
    ZV_MemFree(item.Mensagem);
    ASSERT_EQ(TiraMsgLiberada(&item), 1);
    ZV_MemFree(item.Mensagem);

    AlteraEstadoEmpresa(EMPRESA_EM_ABERTURA, &copia("EMP00001"));
    ContextoTrn* c = novo("EMP00001", "TERM0003", 0x32);
    ASSERT_EQ(ObtemEmpresa("EMP00001", &c->Empresa), 1);
    c->Chegada = RelogioPrazosMs() - 25000;
    ASSERT_EQ(RetemMsgAbertura(c), 1);
    prazos_.avanca(5);
    RecusaMsgRetidasVencidas();
    EXPECT_EQ(QuantidadeMsgRetidas("EMP00001"), 0);
    const Bytes r = recebe();
    ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
    EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 4, 8), "TERM0003");
}

TEST_F(Empresas, FailedOpeningAnswersTheOpeningRequestOnce) {
    grava_empresa("EMP00001");
    DefineTrocaAbertura(troca_falha);
    ContextoTrn* c = novo("EMP00001", "TERM0001", 1);
    TrataAberturaTerminal(c);
    EXPECT_EQ(g_trocas, 1);
    const Bytes r = recebe();
    ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
    EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_EQ(emptest::valor(r, 'D'), "Servico indisp.");
    EXPECT_TRUE(recebe(kEsperaNada).empty());
    EXPECT_EQ(estado("EMP00001"), EMPRESA_ABRIR);

    // The opening's journal record is rewritten as failed with "99".
    RegistroTrn lido{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    ASSERT_EQ(LeLog("EMP00001", &lido, complementar, c->Registro.Nsu, c->Registro.Data), 0);
    EXPECT_EQ(lido.Estado, TRN_ESTADO_FALHA);
    EXPECT_STREQ(lido.CodigoResposta, "99");
    EXPECT_EQ(lido.TipoTransacao, 1);
}

// An opening that a transaction starts and that fails leaves no record in progress: the
// opening's record (kind 1) is failed with "99", each time.
TEST_F(Empresas, FailedOpeningOfATransactionLeavesItsRecordFailed) {
    grava_empresa("EMP00001");
    DefineTrocaAbertura(troca_falha);
    for (int vez = 1; vez <= 3; ++vez) {
        SCOPED_TRACE(vez);
        ContextoTrn* c = novo("EMP00001", "TERM0001", 0x32);
        ASSERT_EQ(ObtemEmpresa("EMP00001", &c->Empresa), 1);
        ASSERT_EQ(c->Empresa.Estado, EMPRESA_ABRIR);
        VerificaAberturaPendente(c);
        EXPECT_EQ(g_trocas, vez);
        EXPECT_EQ(estado("EMP00001"), EMPRESA_ABRIR);
        RegistroTrn lido{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        ASSERT_EQ(BuscaTrnTerminal("EMP00001", "TERM0001", 1, &lido, complementar), 1);
        EXPECT_EQ(lido.TipoTransacao, 1);
        EXPECT_EQ(lido.Estado, TRN_ESTADO_FALHA);
        EXPECT_STREQ(lido.CodigoResposta, "99");
    }
}

TEST_F(Empresas, TerminalOpeningAndClosingAnswers) {
    grava_empresa("EMP00001");
    struct Caso {
        const char* nome;
        const char* empresa;
        uint8_t subcodigo;
        void (*trata)(ContextoTrn*);
        int32_t codigo;  // -1: no answer
        const char* display;
        const char* h;
        bool campo_c;
    };
    const Caso casos[] = {
        {"opening 1", "EMP00001", 1, TrataAberturaTerminal, 0, "Terminal Aberto", "", true},
        {"opening 1 without configuration", "EMP00009", 1, TrataAberturaTerminal, 255,
         "Nao existe conf.", "S5", false},
        {"opening 3 without configuration", "EMP00009", 3, TrataAberturaTerminal, -1, "", "",
         false},
        {"closing 2", "EMP00001", 2, TrataFechamentoTerminal, 0, "Terminal Fechado", "", false},
        {"closing 4", "EMP00001", 4, TrataFechamentoTerminal, -1, "", "", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        caso.trata(novo(caso.empresa, "TERM0001", caso.subcodigo));
        const Bytes r = recebe(caso.codigo < 0 ? kEsperaNada : emptest::kEspera);
        if (caso.codigo < 0) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
        EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], caso.codigo);
        EXPECT_EQ(r[CABECALHO_PDV_SUBCODIGO], caso.subcodigo);
        EXPECT_EQ(emptest::valor(r, 'D'), caso.display);
        EXPECT_EQ(emptest::valor(r, 'H').substr(0, 2), caso.h);
        EXPECT_EQ(emptest::valor(r, 'C').size(), caso.campo_c ? size_t{TAM_VALOR_C} : 0u);
        EXPECT_TRUE(recebe(kEsperaNada).empty());
    }
    EXPECT_EQ(g_trocas, 1);  // the first opening opened the company
}

TEST_F(Empresas, LoadRequestOfAnOpenCompanyGetsTheBinListNotTheOpeningAnswer) {
    grava_empresa("EMPRESA1");
    zvtest::put_file(root_ / "config/multibandeira.ini", "[Bandeiras]\r\na=1;x;1;265\r\n");
    zvtest::TabelasIni t;
    t.bandeiras = {zvtest::linha_bandeira("001", "CREDITO", '2')};
    t.bins = {zvtest::linha_bin("4000000000", "4999999999", "001")};
    t.aid = {zvtest::linha_aid(7, "A0000000031010")};
    t.chaves = {zvtest::linha_chave("01")};
    zvtest::escreve_tabelas_ini(root_.path(), "EMPRESA1", zvtest::texto_tabelas_ini(t));
    EmpresaModulo& e = copia("EMPRESA1");
    AlteraEstadoEmpresa(EMPRESA_ABERTA, &e);
    ASSERT_TRUE(CarregaTabelasEmpresa(&e));
    const Bytes carga = recebe();  // the list the load pushes
    ASSERT_FALSE(carga.empty());

    TrataAberturaTerminal(novo("EMPRESA1", "TERM0001", 3, {"SolicitaCarga:1"}));
    const Bytes r = recebe();
    EXPECT_EQ(r, carga);
    ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
    Bytes cabecalho(CABECALHO_PDV_TAMANHO, 0);
    cabecalho[CABECALHO_PDV_SUBCODIGO] = 254;
    std::memcpy(&cabecalho[CABECALHO_PDV_EMPRESA], "EMPRESA1", 8);
    const uint16_t dados = static_cast<uint16_t>(r.size() - CABECALHO_PDV_TAMANHO);
    ZV_PutLe16(&cabecalho[CABECALHO_PDV_TAMANHO_DADOS], dados);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + CABECALHO_PDV_TAMANHO), cabecalho);
    const auto lista = emptest::campos(r);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].letra, 'y');
    EXPECT_EQ(emptest::texto(lista[0].valor), "1;2;3;");
    EXPECT_EQ(lista[1].letra, 'c');
    EXPECT_EQ(emptest::texto(lista[1].valor), "4000000000-4999999999");
    EXPECT_EQ(r.back(), 0);
    EXPECT_TRUE(recebe(kEsperaNada).empty());
    EXPECT_EQ(g_trocas, 0);
}

TEST_F(Empresas, DayTurnsOnceWhenTheClockFirstPasses0200) {
    grava_empresa("EMP0000A");
    grava_empresa("EMP0000B");
    AlteraEstadoEmpresa(EMPRESA_ABERTA, &copia("EMP0000A"));
    retem("EMP0000B", "TERM0001");
    auto hora = [&](int h, int m, int s) {
        clock_.set(zvtest::local_time(2026, 3, 3, h, m, s));
        VerificaViradaDia();
    };

    hora(1, 59, 59);
    EXPECT_EQ(EstadoDia(), DIA_ANTES_DA_VIRADA);
    EXPECT_EQ(estado("EMP0000A"), EMPRESA_ABERTA);
    EXPECT_EQ(QuantidadeMsgRetidas(nullptr), 1);

    hora(2, 0, 1);
    EXPECT_EQ(EstadoDia(), DIA_DEPOIS_DA_VIRADA);
    EXPECT_EQ(estado("EMP0000A"), EMPRESA_ABRIR);
    EXPECT_EQ(estado("EMP0000B"), EMPRESA_ABRIR);
    EXPECT_EQ(QuantidadeMsgRetidas(nullptr), 0);
    const Bytes r = recebe();
    ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
    EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_EQ(emptest::valor(r, 'D'), "Servico indisp.");

    // Later checks of the same day turn nothing.
    AlteraEstadoEmpresa(EMPRESA_ABERTA, &copia("EMP0000A"));
    retem("EMP0000B", "TERM0002");
    hora(2, 0, 5);
    hora(13, 0, 0);
    EXPECT_EQ(estado("EMP0000A"), EMPRESA_ABERTA);
    EXPECT_EQ(QuantidadeMsgRetidas(nullptr), 1);
    EXPECT_TRUE(recebe(kEsperaNada).empty());
}

TEST_F(Empresas, StartAfter0200WaitsForTheNextDay) {
    grava_empresa("EMP0000A");
    AlteraEstadoEmpresa(EMPRESA_ABERTA, &copia("EMP0000A"));
    fwtest::SinkRecording sink;
    auto hora = [&](int dia, int h, int m, int s) {
        clock_.set(zvtest::local_time(2026, 3, dia, h, m, s));
        VerificaViradaDia();
    };
    hora(3, 10, 0, 0);
    EXPECT_EQ(EstadoDia(), DIA_DEPOIS_DA_VIRADA);
    hora(3, 10, 0, 1);
    hora(3, 23, 59, 59);
    EXPECT_EQ(estado("EMP0000A"), EMPRESA_ABERTA);
    hora(4, 0, 0, 1);
    EXPECT_EQ(EstadoDia(), DIA_ANTES_DA_VIRADA);
    EXPECT_TRUE(registrou("Versao 6.1.4.7 inicia novo dia ..."));
    EXPECT_EQ(estado("EMP0000A"), EMPRESA_ABERTA);
    hora(4, 2, 0, 1);
    EXPECT_EQ(estado("EMP0000A"), EMPRESA_ABRIR);
}

TEST_F(Empresas, EntryAccessWithANullPointerIsLogged) {
    fwtest::SinkRecording sink;
    EmpresaModulo* nada = nullptr;
    EXPECT_EQ(PegaPonteiroEmpresa(&nada), -1);
    EXPECT_EQ(PegaPonteiroEmpresa(nullptr), -1);
    EXPECT_TRUE(registrou("ERRO!! Ponteiro nulo sendo fornecido"));
}

}  // namespace

namespace {

// The company's first requests against the fake host: the opening's real exchange.
class AberturaNoHost : public revtest::ReversaoFixture {};

// Eight PDV workers take the first requests of a company at once: one of them opens it with
// the host, and every request, its own included, waits for the opening's outcome, held.
TEST_F(AberturaNoHost, EightFirstRequestsAtOnceGiveOneOpening) {
    constexpr int kTrabalhadores = 8;
    std::vector<ContextoTrn*> contextos;
    for (int i = 0; i < kTrabalhadores; ++i) {
        const std::string terminal = "TERM000" + std::to_string(i + 1);
        contextos.push_back(contexto(pedido(revtest::kEmpresa, terminal.c_str(), 1, 0x32)));
    }
    std::atomic<int> prontos{0};
    std::vector<std::thread> trabalhadores;
    for (ContextoTrn* c : contextos)
        trabalhadores.emplace_back([c, &prontos] {
            ++prontos;
            while (prontos.load() < kTrabalhadores) std::this_thread::yield();
            TrataTrnPdv(c);
        });
    for (std::thread& t : trabalhadores) t.join();
    for (ContextoTrn* c : contextos) LiberaContexto(c);

    EXPECT_EQ(host_.requests().size(), 1u);
    EXPECT_EQ(pedidos_host(CAMINHO_REPORT), 1u);
    EXPECT_EQ(QuantidadeMsgRetidas(revtest::kEmpresa), kTrabalhadores);
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(revtest::kEmpresa, &empresa), 1);
    EXPECT_EQ(empresa.Estado, EMPRESA_EM_ABERTURA);
    LiberaCopiaEmpresa(&empresa);
}

// The reply of an opening that the full host-reply queue cannot take once the exchange's
// time-out has passed ends the opening as a failed one: the request held meanwhile and the
// opening's own are answered "Servico indisp.", the company goes back to needing an opening,
// and the next request opens it again, without waiting for the day to turn.
TEST_F(AberturaNoHost, AReplyTheFullQueueCannotTakeIsAFailedOpening) {
    LiberaFila(&Modulo().FilaHost);
    ASSERT_EQ(CriaFila(&Modulo().FilaHost, TAM_ITEM_PONTEIRO, 1, 0), 0);
    ContextoTrn* ocupante = AlocaContexto();
    ASSERT_EQ(ColocaFila(&Modulo().FilaHost, &ocupante, 0), 0);

    vessatest::Reply retida;
    retida.hold = true;
    host_.push(retida);
    ContextoTrn* primeiro = contexto(pedido(revtest::kEmpresa, "TERM0001", 1, 0x32));
    std::thread abertura([primeiro] { TrataTrnPdv(primeiro); });
    // The host holds the request before anything is released: a release that came first
    // would let nothing go, and the opening would wait out the exchange's own time-out.
    EXPECT_TRUE(host_.waitHeld(emptest::kEspera));
    // A second terminal's request while the opening runs is held.
    ContextoTrn* segundo = contexto(pedido(revtest::kEmpresa, "TERM0002", 1, 0x32));
    TrataTrnPdv(segundo);
    EXPECT_EQ(QuantidadeMsgRetidas(revtest::kEmpresa), 1);
    // The host answers after the exchange's time-out (30 s) has passed.
    prazos_.avanca(31);
    host_.release();
    abertura.join();
    LiberaContexto(primeiro);
    LiberaContexto(segundo);

    EXPECT_EQ(QuantidadeMsgRetidas(revtest::kEmpresa), 0);
    std::vector<std::string> terminais;
    for (int i = 0; i < 2; ++i) {
        const Bytes r = recebe();
        ASSERT_GE(r.size(), CABECALHO_PDV_TAMANHO);
        EXPECT_EQ(r[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
        terminais.emplace_back(reinterpret_cast<const char*>(r.data()) + 4, 8);
    }
    std::sort(terminais.begin(), terminais.end());
    EXPECT_EQ(terminais, (std::vector<std::string>{"TERM0001", "TERM0002"}));
    EXPECT_TRUE(recebe(kEsperaNada).empty());
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(revtest::kEmpresa, &empresa), 1);
    EXPECT_EQ(empresa.Estado, EMPRESA_ABRIR);
    LiberaCopiaEmpresa(&empresa);

    // Room again: the next request opens the company anew.
    drena_fila_host();
    ContextoTrn* terceiro = contexto(pedido(revtest::kEmpresa, "TERM0003", 1, 0x32));
    TrataTrnPdv(terceiro);
    LiberaContexto(terceiro);
    EXPECT_EQ(pedidos_host(CAMINHO_REPORT), 2u);
}

}  // namespace
