// The host exchange against the fake Vessa host: the reply copied into the journal record and
// answer area, the response-code table, the contingency callback, the host-queue hand-over and
// the audit of the documents.
#include "module/troca_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "pdv_modulo.h"
#include "framework/basico_meta.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/modulo.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "module/korvessa.h"
#include "networks/msgfile.h"
#include "runtime/auditcipher.h"
#include "runtime/errors.h"
#include "stores/audit.h"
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

// The host gets the whole card number; the record keeps it masked from then on (its audit and
// every later rewrite), whether the host answered or not.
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
        {"1234567890", false, "1234567890"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.cartao) + (caso.fecha ? " closed" : ""));
        Reply r;
        r.close = caso.fecha;
        host.push(r);
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        std::strcpy(c->Registro.Cartao, caso.cartao);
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
        TrocaHost troca = {&registro_, nullptr, inicio, caso.timeout};
        root_.clock().advance(caso.passados);
        trataErro(&troca, WS_ATTEMPT{0, "http://127.0.0.1:1/Authorize", -107});
        EXPECT_EQ(aguarde(caso.aviso ? 5000 : 300), caso.aviso);
        EXPECT_EQ(troca.Inicio, caso.aviso ? BK_Time64() : inicio);
        ASSERT_FALSE(fwtest::Messages().empty());
        EXPECT_EQ(fwtest::Messages()[0],
                  "Falha na conexao com host, tentando URL de contingencia...");
    }
    // With a time-out of 4 every switch sends one; a successful attempt does nothing.
    TrocaHost troca = {&registro_, nullptr, BK_Time64(), 4};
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

}  // namespace
