// The host exchange against the fake Vessa host: the reply copied into the journal record and
// answer area, the response-code table, the contingency callback, the host-queue hand-over and
// the audit of the documents.
#include "module/troca_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pdv_modulo.h"
#include "framework/basico_meta.h"
#include "framework/bkini.h"
#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/modulo.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "module/desfazimentos_pendentes.h"
#include "module/korvessa.h"
#include "module/pedido_trn.h"
#include "module/resposta_pdv.h"
#include "networks/msgfile.h"
#include "runtime/auditcipher.h"
#include "runtime/errors.h"
#include "relogio_prazos.h"
#include "reversao_fixture.h"
#include "stores/audit.h"
#include "stores/reprint_control.h"
#include "stores/reprint_store.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"
#include "troca_fixture.h"

namespace {

namespace fs = std::filesystem;
using trocatest::ContextoDono;
using vessatest::Reply;

class TrocaHostTroca : public trocatest::TrocaHostTeste {};

TEST(ConverteRespostaHost, ReasonTable) {
    struct Caso {
        const char* motivo;
        const char* codigo;
    };
    const Caso casos[] = {
        {"0000", "00"}, {"1000", "05"}, {"1006", "05"}, {"1017", "55"}, {"1007", "01"},
        {"1008", "02"}, {"1009", "03"}, {"2000", "04"}, {"9999", "06"}, {"2007", "07"},
        {"9123", "09"}, {"9109", "96"}, {"4321", "06"}, {"000", "06"},
    };
    for (const Caso& caso : casos) {
        RegistroTrn r{};
        std::strcpy(r.MotivoHost, caso.motivo);
        ConverteRespostaHost(&r);
        EXPECT_STREQ(r.CodigoResposta, caso.codigo) << caso.motivo;
    }
}

TEST_F(TrocaHostTroca, ApprovalCopiesTheReplyIntoTheRecord) {
    Reply r;
    r.amount = "1499";
    r.iccData = "910A0102030405060708090A";
    r.balance = "50,00";
    r.actions = {{"DISP", "", "APROVADA"}};
    host.push(r);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    std::strcpy(c->Registro.Autorizacao, "OLD123");
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 30));
    EXPECT_EQ(troca(c.get()), 0);
    const RegistroTrn& reg = c->Registro;
    EXPECT_EQ(c->ResultadoHost, 0);
    EXPECT_STREQ(c->TextoResposta, "APPR");
    EXPECT_STREQ(reg.MotivoHost, "0000");
    EXPECT_STREQ(reg.CodigoResposta, "00");
    EXPECT_STREQ(reg.Autorizacao, "A1B2C3");
    EXPECT_STREQ(reg.Valor, "1499");
    EXPECT_STREQ(reg.ReferenciaHost, "000000000000REC00001");
    EXPECT_STREQ(reg.AnoHost, "2026");
    EXPECT_STREQ(reg.DataHost, "0303");
    EXPECT_STREQ(reg.HoraHost, "141530");
    EXPECT_STREQ(c->Resposta.DadosIcc, "910A0102030405060708090A");
    EXPECT_STREQ(c->Resposta.Display, "APROVADA");
    EXPECT_STREQ(c->Resposta.Saldo, "50,00");
    EXPECT_EQ(c->Resposta.Negada, 0);
}

// The host gets the whole card number, from the request; the record keeps it masked from then
// on (its audit and every later rewrite), whether the host answered or not. A short number
// keeps fewer leading digits, so that the digits shown do not give the hidden ones away.
TEST_F(TrocaHostTroca, TheRecordsCardIsMaskedOnceTheHostRecordHoldsIt) {
    struct Caso {
        const char* cartao;
        bool fecha;  // the host closes without an answer
        const char* mascarado;
    };
    const Caso casos[] = {
        {"4000000000000002", false, "400000******0002"},
        {"4000000000000002", true, "400000******0002"},
        {"1234567890123456789", false, "123456*********6789"},
        {"1234567890", false, "1*****7890"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.cartao) + (caso.fecha ? " closed" : ""));
        Reply r;
        r.close = caso.fecha;
        host.push(r);
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        std::strcpy(c->Registro.Cartao, caso.cartao);
        std::strcpy(c->Dados.Cartao, caso.cartao);
        vessatest::Request pedido;
        EXPECT_EQ(troca(c.get(), &pedido), caso.fecha ? 2 : 0);
        EXPECT_EQ(pedido.value("AccptrAuthstnReq/AuthstnReq/Envt/Card/PlainCardData/PAN"),
                  caso.cartao);
        EXPECT_STREQ(c->Registro.Cartao, caso.mascarado);
    }
}

// A thread keeps its exchange records from one exchange to the next: a reply without balance,
// chip data or display text after one with them leaves those fields of its answer empty.
TEST_F(TrocaHostTroca, AnExchangeSeesNothingOfTheThreadsEarlierOne) {
    Reply cheia;
    cheia.iccData = "910A0102030405060708090A";
    cheia.balance = "50,00";
    cheia.actions = {{"DISP", "", "APROVADA"}};
    host.push(cheia);
    ContextoDono primeira = contexto(TIPO_MSG_AUTORIZACAO);
    ASSERT_EQ(troca(primeira.get()), 0);
    ASSERT_STREQ(primeira->Resposta.Saldo, "50,00");

    host.push(Reply{});
    ContextoDono segunda = contexto(TIPO_MSG_AUTORIZACAO);
    ASSERT_EQ(troca(segunda.get()), 0);
    EXPECT_STREQ(segunda->TextoResposta, "APPR");
    EXPECT_STREQ(segunda->Resposta.Saldo, "");
    EXPECT_STREQ(segunda->Resposta.DadosIcc, "");
    EXPECT_STREQ(segunda->Resposta.Display, "");
}

TEST_F(TrocaHostTroca, DeclineAndEmptyReasonKeepWhatTheRecordHad) {
    struct Caso {
        const char* nome;
        const char* rspn;
        const char* motivo;
        const char* codigo;  // the record's response code afterwards
        int32_t negada;
    };
    const Caso casos[] = {
        {"Declined1006", "DECL", "1006", "05", 1},
        {"OutsideTheTable", "DECL", "4321", "06", 1},
        {"EmptyReason", "TECH", "", "77", 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Reply r;
        r.rspn = caso.rspn;
        r.rspnRsn = caso.motivo;
        r.amount = "999";
        host.push(r);
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        std::strcpy(c->Registro.Autorizacao, "OLD123");
        std::strcpy(c->Registro.CodigoResposta, "77");
        EXPECT_EQ(troca(c.get()), 0);
        EXPECT_STREQ(c->Registro.CodigoResposta, caso.codigo);
        EXPECT_STREQ(c->Registro.Valor, "1500");
        EXPECT_STREQ(c->Registro.Autorizacao, "OLD123");
        EXPECT_EQ(c->Resposta.Negada, caso.negada);
        EXPECT_STREQ(c->TextoResposta, caso.rspn);
    }
}

TEST_F(TrocaHostTroca, StatusQueryCopiesOnlyItsFields) {
    Reply r;
    r.operations = {{false, "RCPT000000000000AUT1", "2026-03-03T14:15:20", "777", "APPR", "0000",
                     "AUT123"}};
    host.push(r);
    ContextoDono c = contexto(TIPO_MSG_CONSULTA_ESTADO);
    std::strcpy(c->Dados.ReferenciaHostOriginal, "HOSTREF0001");
    EXPECT_EQ(troca(c.get()), 0);
    EXPECT_STREQ(c->Registro.CodigoResposta, "00");
    EXPECT_STREQ(c->Registro.Autorizacao, "AUT123");
    EXPECT_STREQ(c->Registro.Valor, "1500");       // not copied by a status query
    EXPECT_STREQ(c->Registro.ReferenciaHost, "");  // neither is the host reference
}

TEST_F(TrocaHostTroca, FailedPostLeavesTheRecordAsItWas) {
    fwtest::SinkRecording gravacao;
    Reply r;
    r.status = 500;
    host.push(r);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    std::strcpy(c->Registro.CodigoResposta, "77");
    EXPECT_EQ(troca(c.get()), 2);
    EXPECT_EQ(c->ResultadoHost, 2);
    EXPECT_STREQ(c->Registro.CodigoResposta, "77");
    EXPECT_STREQ(c->Registro.AnoHost, "");
}

// One deadline per request, counted from its arrival at the reader, to the millisecond: the
// exchange gets exactly what is left of it. A request that waited 4 of its company's 5 s (held
// through the company's opening) has 1 s left, and a host that answers after 2.5 s comes too
// late for it; one that waited 2.05 s has 2.95 s, in which a host answering after 2.4 s is heard
// (whole seconds gave it 2 s); half a second left is still worth a send. One with less than
// MINIMO_TROCA_MS left, or none, is not sent at all (its answer could no longer reach the PDV in
// time); a context of the module's own (no arrival, no PDV waiting) has the whole 5 s from the
// exchange's start.
TEST_F(TrocaHostTroca, TheExchangeEndsByTheDeadlineCountedFromTheRequestsArrival) {
    moduletest::RelogioPrazosFixo prazos;
    struct Caso {
        const char* nome;
        int64_t esperou_ms;  // before the exchange; -1: no arrival known
        int32_t atraso_ms;   // of the host's answer, when it gets the request
        int32_t resultado;
        size_t enviados;     // requests the host got
    };
    const Caso casos[] = {
        {"waited 4 s of 5", 4000, 2500, 1, 1},
        {"waited 2.05 s of 5", 2050, 2400, 0, 1},
        {"waited 4.5 s of 5", 4500, 2500, 1, 1},
        {"less than the least left", 5000 - MINIMO_TROCA_MS + 1, 0, TROCA_FORA_DO_PRAZO, 0},
        {"waited past its deadline", 9000, 0, TROCA_FORA_DO_PRAZO, 0},
        {"no arrival", -1, 2500, 0, 1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A reply only for a request that goes: the next case's would take one left over.
        if (caso.enviados != 0) {
            Reply r;
            r.delayMs = caso.atraso_ms;
            host.push(r);
        }
        const size_t antes = host.requests().size();
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        if (caso.esperou_ms >= 0) c->Chegada = RelogioPrazosMs() - caso.esperou_ms;
        EXPECT_EQ(troca(c.get()), caso.resultado);
        EXPECT_EQ(c->ResultadoHost, caso.resultado);
        EXPECT_EQ(host.requests().size() - antes, caso.enviados);
    }
}

// A time-out of a single second leaves a request that has just arrived its whole second, and a
// host answering within it is heard; so is one that answers after 0.7 s of a request held 0.2 s.
TEST_F(TrocaHostTroca, ATimeOutOfOneSecondStillSendsTheRequest) {
    moduletest::RelogioPrazosFixo prazos;
    registro_empresa.reg_oper.timeout_operador = 1;
    for (const int64_t esperou_ms : {int64_t{0}, int64_t{200}}) {
        SCOPED_TRACE(esperou_ms);
        Reply r;
        r.delayMs = esperou_ms == 0 ? 0 : 700;
        host.push(r);
        const size_t antes = host.requests().size();
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        c->Chegada = RelogioPrazosMs() - esperou_ms;
        EXPECT_EQ(troca(c.get()), 0);
        EXPECT_EQ(host.requests().size() - antes, 1u);
    }
}

TEST_F(TrocaHostTroca, TimeOutComesFromTheCompanyRecord) {
    EmpresaModulo empresa{};
    EXPECT_EQ(TimeoutTrocaHost(nullptr), 30);
    EXPECT_EQ(TimeoutTrocaHost(&empresa), 30);
    empresa.Configuracao = &info_empresa;
    registro_empresa.reg_oper.timeout_operador = 0;
    EXPECT_EQ(TimeoutTrocaHost(&empresa), 30);
    registro_empresa.reg_oper.timeout_operador = 45;
    EXPECT_EQ(TimeoutTrocaHost(&empresa), 45);
}

// trataErro on the fixed clock, with a PDV on the real PDV queues: the wait notice goes when the
// time-out less 5 s has passed since the start or the last notice (the exchange record then
// takes the time of the notice).
class AvisoAguarde : public ::testing::Test {
  protected:
    void SetUp() override {
        BK_CemTestReset();
        ASSERT_NO_FATAL_FAILURE(AbrePdvDoModulo(&peer_, 265));
        ASSERT_EQ(peer_->Conecta(5000), ZV_OK);
        std::strcpy(registro_.Terminal, "TERM0001");
        std::strcpy(registro_.Empresa, "EMP00002");
        std::memcpy(registro_.Roteamento, "042", 3);
        std::memcpy(registro_.RoteamentoPdv, "042", 3);
    }
    void TearDown() override {
        FinalizaComunicacaoPdv();
        BK_CemTestReset();
    }
    // Whether the PDV got "Aguarde..." (within espera_ms).
    bool aguarde(int32_t espera_ms) {
        const pdvpeer::Resposta r = peer_->Recebe(espera_ms);
        if (r.rc != ZV_OK) return false;
        const std::string m(r.mensagem.begin(), r.mensagem.end());
        return m.find("Aguarde...") != std::string::npos;
    }

    zvtest::ProductRoot root_{{.clock = zvtest::local_time(2026, 3, 3, 12)}};
    zvtest::ScopedEnv mask_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    std::unique_ptr<pdvpeer::Peer> peer_;
    RegistroTrn registro_{};
};

TEST_F(AvisoAguarde, ContingencySwitchSendsTheWaitNoticeNearTheTimeOut) {
    struct Caso {
        const char* nome;
        uint16_t timeout;
        int64_t passados;  // seconds since the start at the switch
        bool aviso;
    };
    const Caso casos[] = {
        {"ThreeSecondsOfThirty", 30, 3, false},
        {"TwentySixOfThirty", 30, 26, true},
        {"TwentyFiveOfThirty", 30, 25, true},
        {"TimeOutOfFourAtOnce", 4, 0, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        fwtest::SinkRecording gravacao;
        const int64_t inicio = BK_Time64();
        TrocaHost troca = {&registro_, nullptr, inicio, caso.timeout, caso.timeout * 1000};
        root_.clock().advance(caso.passados);
        trataErro(&troca, WS_ATTEMPT{0, "http://127.0.0.1:1/Authorize", -107});
        EXPECT_EQ(aguarde(caso.aviso ? 5000 : 300), caso.aviso);
        EXPECT_EQ(troca.Inicio, caso.aviso ? BK_Time64() : inicio);
        ASSERT_FALSE(fwtest::Messages().empty());
        EXPECT_EQ(fwtest::Messages()[0],
                  "Falha na conexao com host, tentando URL de contingencia...");
    }
    // With a time-out of 4 every switch sends one; a successful attempt does nothing.
    TrocaHost troca = {&registro_, nullptr, BK_Time64(), 4, 4000};
    for (int i = 0; i < 3; ++i) {
        root_.clock().advance(1);
        trataErro(&troca, WS_ATTEMPT{1, "u", 11});
        EXPECT_TRUE(aguarde(5000));
    }
    fwtest::SinkRecording gravacao;
    root_.clock().advance(60);
    trataErro(&troca, WS_ATTEMPT{1, "u", 0});
    EXPECT_FALSE(aguarde(300));
    EXPECT_TRUE(fwtest::Messages().empty());
}

// The lines of each failed exchange come at the pace of the host's faults: through the summary
// of repeated lines, once a minute with their count, so they never fill the operator's message
// slots.
TEST_F(AvisoAguarde, TheLinesOfEachFailedExchangeAreSummarised) {
    fwtest::SinkRecording gravacao;
    const auto conta = [](const std::string& parte) {
        return std::count_if(fwtest::Messages().begin(), fwtest::Messages().end(),
                             [&](const std::string& m) { return m.find(parte) == 0; });
    };
    const std::string contingencia = "Falha na conexao com host, tentando URL de contingencia...";
    const std::string websvc = "[Lib - WebSvc] retornou o erro -101";
    TrocaHost troca = {&registro_, nullptr, BK_Time64(), 30, 30000};
    for (int i = 0; i < 5; ++i) {
        trataErro(&troca, WS_ATTEMPT{0, "http://127.0.0.1:1/Authorize", -101});
        ReportaErroWebSvc(-101);
    }
    EXPECT_EQ(conta(contingencia), 1);
    EXPECT_EQ(conta(websvc), 1);
    root_.clock().advance(RESUMO_INTERVALO_S);
    troca.Inicio = BK_Time64();
    trataErro(&troca, WS_ATTEMPT{0, "http://127.0.0.1:1/Authorize", -101});
    ReportaErroWebSvc(-101);
    EXPECT_EQ(conta(contingencia + " (mais 4 vezes nos 60 s anteriores)"), 1);
    EXPECT_EQ(conta(websvc + " (mais 4 vezes nos 60 s anteriores)"), 1);
}

TEST_F(TrocaHostTroca, FailedHostQueuePutStillReturnsTheResult) {
    fwtest::SinkRecording gravacao;
    ASSERT_EQ(Modulo().FilaHost, nullptr);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    EXPECT_EQ(troca(c.get()), 0);
    EXPECT_EQ(c->ResultadoHost, 0);
    EXPECT_EQ(c->Detentores, 0);  // the holder added for the queue was dropped again
    bool registrado = false;
    for (const auto& a : fwtest::Audits())
        registrado |= a.data == "Estouro da fila de tratamentos host limitada a 10000 itens";
    EXPECT_TRUE(registrado);
    // The fixture's LiberaContexto frees it: once, or the sanitizer would say.
}

TEST_F(TrocaHostTroca, HostQueueTakesTheContextWithAHolderOfItsOwn) {
    ASSERT_EQ(CriaFila(&Modulo().FilaHost, TAM_ITEM_PONTEIRO, 4, 0), 0);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    EXPECT_EQ(troca(c.get()), 0);
    EXPECT_EQ(c->Detentores, 1);
    ContextoTrn* posto = nullptr;
    ASSERT_EQ(RetiraFila(&Modulo().FilaHost, &posto, 1000), 0);
    EXPECT_EQ(posto, c.get());
    LiberaContexto(posto);  // the host-reply worker's holder
    EXPECT_EQ(c->Detentores, 0);
    FechaFila(&Modulo().FilaHost);
    LiberaFila(&Modulo().FilaHost);
    Modulo().FilaHost = nullptr;
}

TEST_F(TrocaHostTroca, PoolTaskDropsItsHolder) {
    ContextoTrn* c = contexto(TIPO_MSG_AUTORIZACAO).release();
    c->Detentores = 1;  // the holder its starter added
    EXPECT_EQ(TrataMsgHost(c), 0);
    EXPECT_EQ(c->Detentores, 0);
    LiberaContexto(c);
}

// The documents of an exchange reach the audit files (level 5) with the card data masked.
TEST_F(TrocaHostTroca, AuditFileShowsNoCardData) {
    // The audit writer, as the program has it (a recording sink of another test may have
    // taken it away).
    ZV_TraceSetHandler(&BK_TraceSink.handler);
    DefineDestinosTraceSink(GravaAuditTrace, GravaArqMensagemTrace);
    BasicoDefineModulo(265);
    ASSERT_EQ(InicializaAuditDiretorio(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO)), 0);
    Reply r;
    r.iccData = "5A0840000000000000025713400000000000000";
    host.push(r);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    std::strcpy(c->Dados.LeituraCartao, "MGST");
    std::strcpy(c->Dados.BlocoPin, "0123456789ABCDEF");
    std::strcpy(c->Dados.CodigoSeguranca, "987");
    EXPECT_EQ(troca(c.get()), 0);
    FechaAuditProtegido();
    BasicoDefineModulo(0);

    std::string textos;
    for (const auto& entrada : fs::directory_iterator(root_ / "audit")) {
        const std::string bytes = zvtest::file_bytes(entrada.path());
        size_t at = 0;
        while (at + 11 <= bytes.size()) {
            const size_t tamanho = static_cast<uint8_t>(bytes[at]) |
                                   static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
            if (tamanho < 9 || at + 2 + tamanho > bytes.size()) break;
            std::string corpo = bytes.substr(at + 11, tamanho - 9);
            DecifraAudit(reinterpret_cast<uint8_t*>(corpo.data()),
                         static_cast<int32_t>(corpo.size()),
                         reinterpret_cast<const uint8_t*>(bytes.data() + at + 2));
            textos += corpo + "\n";
            at += 2 + tamanho;
        }
    }
    EXPECT_NE(textos.find("[Lib - WebSvc]"), std::string::npos);
    EXPECT_NE(textos.find("<PAN>400000"), std::string::npos) << textos.substr(0, 2000);
    for (const char* segredo : {"4000000000000002", "0000000002", "SILVA/JOAO^30122010",
                                "30122010000000000", "0123456789ABCDEF", "456789ABCDEF",
                                "<CSCVal>987", "5A084000"}) {
        EXPECT_EQ(textos.find(segredo), std::string::npos) << segredo;
    }
}

// ---- A reply the full host-reply queue cannot take -------------------------------------------

// The reversal fixture (company EMP00001, the PDV side, the fake host) with a host-reply queue
// of one place that a context already takes, and pool tasks kept until the test runs them (a
// reversal's own exchange would find the queue full too).
class FilaHostCheia : public revtest::ReversaoFixture {
  protected:
    using Tarefa = std::pair<int32_t (*)(void*), void*>;

    void SetUp() override {
        ReversaoFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(BK_IniWriteString("geral", "ativo", "1", BK_KorvoPath(BK_REIMPR_INI)), 1);
        ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
        LiberaFila(&Modulo().FilaHost);
        ASSERT_EQ(CriaFila(&Modulo().FilaHost, TAM_ITEM_PONTEIRO, 1, 0), 0);
        adiadas().clear();
        DefineInicioTarefa([](int32_t (*rotina)(void*), void* argumento) {
            adiadas().emplace_back(rotina, argumento);
            return 0;
        });
    }
    void TearDown() override {
        roda_adiadas();
        ReimprCupomKorvo_Finaliza();
        ReversaoFixture::TearDown();
    }

    static std::vector<Tarefa>& adiadas() {
        static std::vector<Tarefa> lista;
        return lista;
    }
    // Makes room on the queue and runs the kept pool tasks (their exchanges' contexts dropped
    // from the queue in turn); how many tasks there were.
    static size_t roda_adiadas() {
        drena_fila_host();
        const std::vector<Tarefa> tarefas = std::exchange(adiadas(), {});
        for (const auto& [rotina, argumento] : tarefas) {
            rotina(argumento);
            drena_fila_host();
        }
        return tarefas.size();
    }

    // The exchange of c on a thread of its own, the queue full: the host holds the request
    // until the exchange's deadline has passed (and the calendar clock has stepped an hour
    // back, which moves no deadline), then answers. The exchange's result.
    int32_t troca_apos_o_prazo(ContextoTrn* c) {
        ContextoTrn* ocupante = AlocaContexto();
        EXPECT_EQ(ColocaFila(&Modulo().FilaHost, &ocupante, 0), 0);
        std::promise<int32_t> fim;
        std::future<int32_t> resultado = fim.get_future();
        std::thread troca([&] { fim.set_value(EnviaRecebeMsgHost(c)); });
        EXPECT_TRUE(host_.waitHeld(emptest::kEspera));
        clock_.advance(-3600);
        prazos_.avanca(31);  // past the exchange's time-out of 30 s
        host_.release();
        // A guard against a hang, not a timing: past its deadline the exchange does not wait
        // for room on the queue.
        const bool voltou =
            resultado.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(voltou) << "the exchange waited for room past its deadline";
        if (!voltou) drena_fila_host();
        troca.join();
        clock_.advance(3600);
        return resultado.get();
    }
};

// Each kind of exchange whose reply the full queue cannot take is handled on the exchange's own
// thread. Only a purchase the host approved takes the failed exchange's path (131 with the
// service's own text, not the host's "APPR", and one reversal); whatever else the host
// answered stands: a declined purchase is answered declined, an approved cancellation (the
// host refunded) is kept and answered approved, an advice and a reversal the host took are
// recorded as taken (the reversal owed to no one, and a resend's caller told it went through),
// a status query is answered.
TEST_F(FilaHostCheia, TheReplyIsHandledOnTheExchangesThreadWithTheHostsAnswer) {
    constexpr int kSemResposta = -1;
    struct Caso {
        const char* nome;
        uint8_t tipo;
        uint16_t kind;
        uint8_t estado;
        const char* rspn;
        const char* motivo;
        int32_t resultado;
        uint8_t novo;
        int resposta;  // the answer's reply code; kSemResposta when the PDV gets none
        const char* display;
        size_t estornos;
        int32_t reenvio = 0;  // a resend of the retry mechanism or the pending file
    };
    const Caso casos[] = {
        {"approved purchase", TIPO_MSG_AUTORIZACAO, 48, TRN_ESTADO_EM_ANDAMENTO, "APPR", "0000",
         TROCA_NAO_ENTREGUE, TRN_ESTADO_ESTORNADA_NA_PARTIDA, RESPOSTA_PDV_INDISPONIVEL,
         "Servico indisp.", 1},
        {"declined purchase", TIPO_MSG_AUTORIZACAO, 48, TRN_ESTADO_EM_ANDAMENTO, "DECL", "1000", 0,
         TRN_ESTADO_FINALIZADA, 5, nullptr, 0},
        {"approved cancellation", TIPO_MSG_CANCELAMENTO, TIPO_TRN_CANC_CREDITO_LIDO,
         TRN_ESTADO_EM_ANDAMENTO, "APPR", "0000", 0, TRN_ESTADO_APROVADA, 0, nullptr, 0},
        {"advice taken", TIPO_MSG_ADVICE, 48, TRN_ESTADO_ADVICE_APROVADA, "APPR", "0000", 0,
         TRN_ESTADO_FINALIZADA, kSemResposta, nullptr, 0},
        {"reversal taken", TIPO_MSG_ESTORNO, 48, TRN_ESTADO_COMPRA_ESTORNADA, "APPR", "0000", 0,
         TRN_ESTADO_DESFEITA, kSemResposta, nullptr, 0},
        {"resent reversal taken", TIPO_MSG_ESTORNO, 48, TRN_ESTADO_COMPRA_ESTORNADA, "APPR",
         "0000", 0, TRN_ESTADO_DESFEITA, kSemResposta, nullptr, 0, 1},
        {"status query", TIPO_MSG_CONSULTA_ESTADO, TIPO_TRN_CONSULTA_ESTADO,
         TRN_ESTADO_EM_ANDAMENTO, "APPR", "0000", 0, TRN_ESTADO_FINALIZADA, 0, nullptr, 0},
    };
    const RegistroTrn original = insere(48, TRN_ESTADO_FINALIZADA);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        RegistroTrn r = insere(caso.kind, caso.estado);
        if (caso.kind != 48) {
            std::strcpy(r.NsuOriginal, original.Nsu);
            std::strcpy(r.DataOriginal, "03032026");
            std::strcpy(r.HoraOriginal, "141516");
            grava(r);
        }
        ContextoTrn* c = contexto_de(pedido_registro(1, r));
        c->TipoMensagem = caso.tipo;
        c->Reenvio = caso.reenvio;
        c->Registro = r;
        vessatest::PreencheCompraCredito(c->Registro, c->Dados);
        ASSERT_EQ(ObtemEmpresa(revtest::kEmpresa, &c->Empresa), 1);
        vessatest::Reply retida;
        retida.hold = true;
        retida.rspn = caso.rspn;
        retida.rspnRsn = caso.motivo;
        // The status query's answer: the original found, with the same outcome.
        retida.operations = {{false, "RCPT000000000000AUT1", "2026-03-03T14:15:20", "1500",
                              caso.rspn, caso.motivo, "AUT123"}};
        host_.push(retida);
        const size_t pedidos = host_.requests().size();

        EXPECT_EQ(troca_apos_o_prazo(c), caso.resultado);
        EXPECT_EQ(le(r).Estado, caso.novo);
        if (caso.resposta == kSemResposta) {
            EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
        } else {
            const emptest::Bytes m = recebe();
            ASSERT_GE(m.size(), size_t{CABECALHO_PDV_TAMANHO});
            EXPECT_EQ(m[CABECALHO_PDV_FUNCAO], caso.resposta);
            if (caso.display != nullptr) {
                EXPECT_EQ(emptest::valor(m, 'D'), caso.display);
            }
        }
        // Nothing is left owed that the host already took, and one reversal where it is owed.
        EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), caso.estornos != 0 ? 1 : 0);
        EXPECT_EQ(adiadas().size(), caso.estornos);
        roda_adiadas();
        EXPECT_EQ(host_.requests().size(), pedidos + 1 + caso.estornos);
        LiberaContexto(c);
    }
}

// An exchange that outlived the end's wait for the module's tasks finds the host-reply queue
// closed (not freed): its reply is handled on its own thread as for a full queue, and the
// PDV gets the host's answer; the audit says the queue was closed, not full.
TEST_F(FilaHostCheia, AReplyTheClosedQueueRefusesIsHandledOnTheExchangesThread) {
    fwtest::SinkRecording gravacao;
    const RegistroTrn r = insere(48, TRN_ESTADO_EM_ANDAMENTO);
    ContextoTrn* c = contexto_de(pedido_registro(1, r));
    c->TipoMensagem = TIPO_MSG_AUTORIZACAO;
    c->Registro = r;
    vessatest::PreencheCompraCredito(c->Registro, c->Dados);
    ASSERT_EQ(ObtemEmpresa(revtest::kEmpresa, &c->Empresa), 1);
    vessatest::Reply negada;
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    host_.push(negada);
    FechaFila(&Modulo().FilaHost);
    EXPECT_EQ(EnviaRecebeMsgHost(c), 0);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
    const emptest::Bytes m = recebe();
    ASSERT_GE(m.size(), size_t{CABECALHO_PDV_TAMANHO});
    EXPECT_EQ(m[CABECALHO_PDV_FUNCAO], 5);
    EXPECT_EQ(c->Detentores, 0);  // the holder added for the queue was dropped again
    bool fechada = false;
    for (const auto& a : fwtest::Audits()) {
        EXPECT_EQ(a.data.find("Estouro"), std::string::npos) << a.data;
        fechada |= a.data.find("Fila de tratamentos host fechada") == 0;
    }
    EXPECT_TRUE(fechada);
    LiberaContexto(c);
}

}  // namespace
