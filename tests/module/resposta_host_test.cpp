// The host-reply worker: the answers to the PDV of purchases, cancellations and status queries
// (golden 'H' and 'Z' values, field order, the receipt stored for reprint), the states the
// journal records take, the reversal replies and the failed exchanges handed to the reversal
// side, the opening and table-load states, the answer builders and the service code of a track.
#include "module/resposta_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "module/campos_pedido.h"
#include "module/comprovantes.h"
#include "module/gestao_terminal.h"
#include "module/korvessa.h"
#include "module/pedido_trn.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "relogio_prazos.h"
#include "resposta_host_fixture.h"
#include "runtime/atomic.h"
#include "runtime/byteorder.h"
#include "stores/reprint_store.h"
#include "support/disk_log.h"
#include "support/queue_close.h"

namespace {

namespace fs = std::filesystem;
using emptest::Bytes;
using resptest::chamadas;
using resptest::kEmpresa;
using resptest::rotulos;
using resptest::valor;

using Contexto = std::unique_ptr<ContextoTrn, void (*)(ContextoTrn*)>;
Contexto dono(ContextoTrn* c) {
    return Contexto(c, LiberaContexto);
}

bool auditou(const std::string& parte) {
    for (const auto& a : fwtest::Audits())
        if (a.data.find(parte) != std::string::npos) return true;
    return false;
}

uint8_t codigo_resposta(const Bytes& m) {
    return m.size() > CABECALHO_PDV_FUNCAO ? m[CABECALHO_PDV_FUNCAO] : 0xEE;
}

// The 85-character 'H' value from its parts.
std::string valor_h(const std::string& codigo, const std::string& data, const std::string& hora,
                    const std::string& autorizacao, const std::string& cancelamento,
                    const std::string& produto, const std::string& nsu) {
    std::string v = codigo + data + hora + std::string(24, '0');
    v += autorizacao.empty() ? std::string(6, '0') : autorizacao;
    v += cancelamento.empty() ? std::string(19, '0') : cancelamento;
    v += produto + std::string(16 - produto.size(), ' ') + nsu + "EL";
    return v;
}

class RespostaHost : public resptest::RespostaHostFixture {};

// ---- Purchases --------------------------------------------------------------------------------

TEST_F(RespostaHost, ApprovedPurchaseAnswersInOrderAndStoresTheReceipt) {
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    const RegistroTrn& r = c->Registro;
    troca_e_trata(c.get());

    EXPECT_EQ(no_diario(r).Estado, TRN_ESTADO_APROVADA);
    const Bytes m = recebe();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(codigo_resposta(m), 0);
    EXPECT_EQ(m[CABECALHO_PDV_SUBCODIGO], 56);
    EXPECT_EQ(std::string(m.begin() + CABECALHO_PDV_EMPRESA, m.begin() + CABECALHO_PDV_EMPRESA + 8),
              kEmpresa);
    uint16_t dados = 0;
    ZV_GetLe16(&dados, &m[CABECALHO_PDV_TAMANHO_DADOS]);
    EXPECT_EQ(size_t(dados) + CABECALHO_PDV_TAMANHO, m.size());
    EXPECT_EQ(rotulos(m), (std::vector<std::string>{"H", "Q043", "Q0291322", "Q050", "Q018", "Z"}));
    EXPECT_EQ(valor(m, 'H'), valor_h("00", "0303", "141516", "A1B2C3", "", "CREDITO A VISTA",
                                     r.Nsu));
    EXPECT_EQ(valor(m, 'Z'), std::string("0303") + r.Nsu + "EL");
    const auto campos = resptest::le_campos(m);
    EXPECT_EQ(campos[1].valor, "043000000000000REC00001");
    EXPECT_EQ(campos[2].valor, std::string("0291322:") + r.Nsu + ";");
    EXPECT_EQ(campos[3].valor, "05000000000000000000000000000012345");
    EXPECT_NE(campos[4].valor.find("cc"), std::string::npos);

    ASSERT_NE(ReimprCupomKorvo_Consulta("000000000000REC00001", "20260303", kEmpresa), nullptr);
    EXPECT_EQ(ReimprCupomKorvo_Quantidade(), 1);
}

// ---- What is on the disk before anyone hears of it ----------------------------------------------

// The state of the record of r in what the flushes of its journal day kept; 0xFF when the
// record is not there.
uint8_t estado_no_disco(zvtest::DiskLog& disco, const std::string& raiz, const RegistroTrn& r) {
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
        if (e.path().filename().string().rfind("LOG_", 0) != 0) continue;
        const std::optional<std::string> imagem = disco.durable(e.path().string());
        if (!imagem) continue;
        for (size_t at = TRN_TAM_REGISTRO; at + TRN_TAM_REGISTRO <= imagem->size();
             at += TRN_TAM_REGISTRO)
            if (imagem->compare(at + TRN_OFFSET_NSU, 6, r.Nsu) == 0)
                return static_cast<uint8_t>((*imagem)[at + TRN_OFFSET_ESTADO]);
    }
    return 0xFF;
}

// The purchase in progress is on the disk once the host has its request, and the approval
// before the PDV is answered: the answer waits while the approval's flush is held, and comes
// once it is let go.
TEST_F(RespostaHost, ThePurchaseIsOnTheDiskBeforeTheHostOrThePdvHearsOfIt) {
    zvtest::DiskLog disco;
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    const RegistroTrn registro = c->Registro;
    vessatest::Reply segura;
    segura.hold = true;
    host.push(segura);
    std::thread troca([&] { troca_e_trata(c.get()); });
    struct Fim {
        zvtest::DiskLog& disco;
        vessatest::VessaHost& host;
        std::thread& troca;
        ~Fim() {
            disco.open_gate();
            host.release(true);
            troca.join();
        }
    } fim{disco, host, troca};

    ASSERT_TRUE(host.waitHeld(emptest::kEspera));
    EXPECT_EQ(estado_no_disco(disco, root_.path(), registro), TRN_ESTADO_EM_ANDAMENTO);

    disco.close_gate();
    host.release();
    ASSERT_TRUE(disco.wait_at_gate(1, emptest::kEspera));
    EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
    disco.open_gate();
    const Bytes m = recebe();
    EXPECT_EQ(codigo_resposta(m), 0);
    EXPECT_EQ(estado_no_disco(disco, root_.path(), registro), TRN_ESTADO_APROVADA);
}

// The day's journal file of the company whose name starts with prefix ("LOG_" or "EXT_").
std::string arquivo_do_dia(const std::string& raiz, const char* prefixo) {
    for (const auto& e : fs::recursive_directory_iterator(raiz))
        if (e.path().filename().string().rfind(prefixo, 0) == 0) return e.path().string();
    return {};
}

// A purchase's journal operations flush the complementary file only when they write it: the
// approval, which leaves the complementary record as the insert made it, flushes the main file
// alone, and the record is on the disk approved before the PDV is answered.
TEST_F(RespostaHost, TheApprovalFlushesOnlyTheFileItChanges) {
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    const RegistroTrn registro = c->Registro;
    zvtest::DiskLog disco;
    troca_e_trata(c.get());
    const Bytes m = recebe();
    EXPECT_EQ(codigo_resposta(m), 0);
    EXPECT_EQ(estado_no_disco(disco, root_.path(), registro), TRN_ESTADO_APROVADA);

    const uint64_t principal = zvtest::DiskLog::inode_of(arquivo_do_dia(root_.path(), "LOG_"));
    const uint64_t complementar = zvtest::DiskLog::inode_of(arquivo_do_dia(root_.path(), "EXT_"));
    int gravacoes[2] = {};
    int descargas[2] = {};
    for (const auto& e : disco.events()) {
        for (const int i : {0, 1}) {
            if (e.inode != (i == 0 ? principal : complementar)) continue;
            gravacoes[i] += e.kind == zvtest::DiskLog::Kind::write;
            descargas[i] += e.kind == zvtest::DiskLog::Kind::flush_start;
        }
    }
    EXPECT_GE(gravacoes[0], 1);
    EXPECT_GE(descargas[0], 1);
    EXPECT_EQ(gravacoes[1], 0);
    EXPECT_EQ(descargas[1], 0);
}

// An approval the journal cannot keep is not answered as one: the failed exchange's path
// takes it (the service unavailable to the PDV, the reversal to the host). A later approval,
// once the disk works again, is answered: the file was read back from the disk and checked
// before its record was rewritten, and the rewrite's own flush covers it.
TEST_F(RespostaHost, AnApprovalTheJournalCannotKeepIsNotAnswered) {
    Contexto depois = dono(transacao(TIPO_MSG_AUTORIZACAO));
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    fwtest::SinkRecording gravacao;
    {
        zvtest::DiskLog disco;
        disco.fail_flushes(EIO);
        troca_e_trata(c.get());
    }
    EXPECT_EQ(chamadas().erro_host, 1);
    EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
    EXPECT_TRUE(auditou("Erro GravaLog - TrataRespostaCompra"));

    troca_e_trata(depois.get());
    EXPECT_EQ(chamadas().erro_host, 1);
    EXPECT_EQ(codigo_resposta(recebe()), 0);
    EXPECT_EQ(no_diario(depois->Registro).Estado, TRN_ESTADO_APROVADA);
}

TEST_F(RespostaHost, DeclinedPurchaseEndsWithoutReceiptsAndZ) {
    vessatest::Reply recusa;
    recusa.rspn = "DECL";
    recusa.rspnRsn = "1000";
    recusa.authstnCd = "";
    host.push(recusa);
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    troca_e_trata(c.get());

    EXPECT_EQ(no_diario(c->Registro).Estado, TRN_ESTADO_FINALIZADA);
    const Bytes m = recebe();
    EXPECT_EQ(codigo_resposta(m), 5);
    EXPECT_EQ(rotulos(m), (std::vector<std::string>{"H", "Q043", "Q0291322", "Q050"}));
    EXPECT_EQ(valor(m, 'H').substr(0, 2), "05");
}

// Decoded records: the fields a chip request, the CVM information and the balance add.
TEST_F(RespostaHost, PurchaseFieldsOfChipCvmAndBalance) {
    configura("[Geral]\r\nInfoCvmPDV=1\r\n[Config]\r\nHabilitaRavelHUB=1\r\n");
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    RegistroTrn& r = c->Registro;
    std::strcpy(r.CodigoResposta, "00");
    std::strcpy(r.ReferenciaHost, "REF1");
    std::strcpy(c->Resposta.Display, "APROVADA");
    std::strcpy(c->Resposta.Saldo, "123,45");
    std::strcpy(c->Resposta.DadosIcc, "910A1122334455667788");
    c->Empresa.InfoCvmPDV = 1;
    c->Dados.Chip = 1;
    std::strcpy(c->Dados.CabecaRegistro3, "051");
    c->Dados.FlagPin = 1;
    std::strcpy(c->Dados.ResultadoCvm, "1E0300");
    TrataRespostaCompra(c.get());

    const Bytes m = recebe();
    EXPECT_EQ(rotulos(m),
              (std::vector<std::string>{"D", "H", "Q043", "Q0291322", "Q050", "5", "Z", "R"}));
    EXPECT_EQ(valor(m, 'D'), "APROVADA");
    const auto campos = resptest::le_campos(m);
    EXPECT_EQ(campos[3].valor,
              std::string("0291322:") + r.Nsu + ";4080:051;4081:1;4082:1E0300;");
    // The balance is a plain field: a PDV-side reader finds it and every field after it.
    EXPECT_EQ(valor(m, '5'), "SALDODISP:123,45;");
    EXPECT_EQ(valor(m, 'R'), "110000020910A1122334455667788000"
                             "06282955F2A9C9F029F109F1A9F269F279F369F379A9F339F345F345F209F1250");
}

TEST_F(RespostaHost, BalanceOnlyUnderTheHubMode) {
    uint8_t out[300];
    configura("");
    EXPECT_EQ(korvessa::MontaCampoSaldo(out, "10,00"), 0);
    configura("[Config]\r\nHabilitaRavelHUB=1\r\n");
    EXPECT_EQ(korvessa::MontaCampoSaldo(out, ""), 0);
    ASSERT_EQ(korvessa::MontaCampoSaldo(out, "10,00"), 18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 18),
              std::string("\x11") + "5SALDODISP:10,00;");
}

TEST_F(RespostaHost, PurchaseNotInProgressIsLeftAlone) {
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    c->Registro.Estado = TRN_ESTADO_APROVADA;
    TrataRespostaCompra(c.get());
    EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
}

// ---- Cancellations and status queries -----------------------------------------------------------

TEST_F(RespostaHost, CancellationCarriesTheOriginalInH) {
    // The original purchase, with the host reference 049 returns.
    Contexto compra = dono(transacao(TIPO_MSG_AUTORIZACAO));
    std::strcpy(compra->Registro.ReferenciaHost, "REFORIGINAL");
    compra->Registro.Estado = TRN_ESTADO_APROVADA;
    ASSERT_EQ(GravaLog(kEmpresa, &compra->Registro, compra->Complementar, compra->Registro.Nsu,
                       compra->Registro.Data),
              0);

    Contexto c = dono(transacao(TIPO_MSG_CANCELAMENTO, TIPO_TRN_CANC_CREDITO_LIDO, 54));
    RegistroTrn& r = c->Registro;
    std::strcpy(r.CodigoResposta, "00");
    std::strcpy(r.Autorizacao, "XY1234");
    std::strcpy(r.NsuOriginal, compra->Registro.Nsu);
    std::strcpy(r.DataOriginal, "03032026");
    std::strcpy(r.HoraOriginal, "101112");
    std::strcpy(r.ReferenciaHost, "REFCANC");
    TrataRespostaCancelamento(c.get());

    EXPECT_EQ(no_diario(r).Estado, TRN_ESTADO_APROVADA);
    const Bytes m = recebe();
    EXPECT_EQ(rotulos(m), (std::vector<std::string>{"H", "Q043", "Q049", "Q050", "Z"}));
    const std::string original = std::string(9 - std::strlen(compra->Registro.Nsu), '0') +
                                 compra->Registro.Nsu + "03" + "03" + "101112";
    EXPECT_EQ(valor(m, 'H'),
              valor_h("00", "0303", "141516", "XY1234", original, "CREDITO A VISTA", r.Nsu));
    EXPECT_EQ(resptest::le_campos(m)[2].valor, "049REFORIGINAL");
}

TEST_F(RespostaHost, StatusQueryAnswersAndMarksTheOriginal) {
    struct Caso {
        const char* motivo;
        const char* codigo;
        const char* esperado;
        std::vector<std::string> rotulos;
    };
    const Caso casos[] = {
        {"", "00", "VZ", {"H", "Q050"}},
        {"0000", "00", "00", {"H", "Q050", "Z"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.motivo);
        fwtest::SinkRecording gravacao;
        Contexto compra = dono(transacao(TIPO_MSG_AUTORIZACAO));
        compra->Registro.Estado = TRN_ESTADO_APROVADA;
        ASSERT_EQ(GravaLog(kEmpresa, &compra->Registro, compra->Complementar,
                           compra->Registro.Nsu, compra->Registro.Data),
                  0);
        Contexto c = dono(transacao(TIPO_MSG_CONSULTA_ESTADO, TIPO_TRN_CONSULTA_ESTADO, 240));
        RegistroTrn& r = c->Registro;
        std::strcpy(r.MotivoHost, caso.motivo);
        std::strcpy(r.CodigoResposta, caso.codigo);
        std::strcpy(r.NsuOriginal, compra->Registro.Nsu);
        std::strcpy(r.DataOriginal, "03032026");
        TrataRespostaConsultaEstado(c.get());

        EXPECT_EQ(no_diario(r).Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_EQ(no_diario(compra->Registro).Estado, TRN_ESTADO_APROVADA_CONSULTA);
        const Bytes m = recebe();
        EXPECT_EQ(rotulos(m), caso.rotulos);
        EXPECT_EQ(valor(m, 'H').substr(0, 2), caso.esperado);
        EXPECT_EQ(auditou("Erro ConsultaEstado: o host nao enviou qual o estado da transacao"),
                  caso.motivo[0] == '\0');
    }
}

// ---- Advice and reversal replies ------------------------------------------------------------------

TEST_F(RespostaHost, AdviceStates) {
    struct Caso {
        uint8_t estado;
        int32_t negada;
        uint8_t novo;
    };
    const Caso casos[] = {
        {TRN_ESTADO_ADVICE_APROVADA, 0, TRN_ESTADO_FINALIZADA},
        {TRN_ESTADO_ADVICE_APROVADA, 1, TRN_ESTADO_ADVICE_NEGADA},
        {TRN_ESTADO_ADVICE_PENDENTE, 0, TRN_ESTADO_PENDENTE_CONFIRMADA},
        {TRN_ESTADO_ADVICE_PENDENTE, 1, TRN_ESTADO_ADVICE_PENDENTE_NEGADA},
    };
    for (const Caso& caso : casos) {
        Contexto c = dono(transacao(TIPO_MSG_ADVICE));
        c->Registro.Estado = caso.estado;
        c->Resposta.Negada = caso.negada;
        TrataRespostaAdvice(c.get());
        EXPECT_EQ(no_diario(c->Registro).Estado, caso.novo) << int(caso.estado) << caso.negada;
    }
    EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
}

TEST_F(RespostaHost, ReversalReplies) {
    struct Caso {
        uint8_t estado;
        const char* texto;
        const char* codigo;
        int32_t reenvio;
        uint8_t novo;
        int retry;
    };
    const Caso casos[] = {
        {TRN_ESTADO_COMPRA_ESTORNADA, "APPR", "00", 0, TRN_ESTADO_DESFEITA, 0},
        {TRN_ESTADO_PENDENTE_NAO_CONFIRMADA, "APPR", "00", 0, TRN_ESTADO_PENDENTE_ESTORNADA, 0},
        {TRN_ESTADO_ESTORNADA_NA_PARTIDA, "", "00", 0, TRN_ESTADO_FALHA, 0},
        {TRN_ESTADO_COMPRA_ESTORNADA, "TECH", "00", 0, TRN_ESTADO_COMPRA_ESTORNADA, 1},
        {TRN_ESTADO_COMPRA_ESTORNADA, "DECL", "05", 0, TRN_ESTADO_COMPRA_ESTORNADA, 1},
        {TRN_ESTADO_COMPRA_ESTORNADA, "APPR", "06", 0, TRN_ESTADO_COMPRA_ESTORNADA, 1},
        {TRN_ESTADO_COMPRA_ESTORNADA, "TECH", "00", 1, TRN_ESTADO_COMPRA_ESTORNADA, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.texto) + "/" + caso.codigo);
        chamadas() = {};
        Contexto c = dono(transacao(TIPO_MSG_ESTORNO));
        c->Registro.Estado = caso.estado;
        std::strcpy(c->TextoResposta, caso.texto);
        std::strcpy(c->Registro.CodigoResposta, caso.codigo);
        c->Reenvio = caso.reenvio;
        TrataContextoHost(c.get());
        EXPECT_EQ(no_diario(c->Registro).Estado, caso.novo);
        EXPECT_EQ(chamadas().retry, caso.retry);
    }
    EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
}

// Failed exchanges: every failed reversal is retried (an approved purchase's too), and a
// transaction whose exchange failed in any way is handed over to be answered.
TEST_F(RespostaHost, FailedExchangesGoToTheReversalSide) {
    struct Caso {
        const char* nome;
        uint8_t tipo;
        int32_t resultado;
        const char* codigo;
        int32_t reenvio;
        int retry;
        int erro_host;
    };
    const Caso casos[] = {
        {"reversal of an approved purchase", TIPO_MSG_ESTORNO, 2, "00", 0, 1, 0},
        {"reversal without answer", TIPO_MSG_ESTORNO, 1, "06", 0, 1, 0},
        {"reversal while resending", TIPO_MSG_ESTORNO, 1, "00", 1, 0, 0},
        {"purchase without answer", TIPO_MSG_AUTORIZACAO, 1, "", 0, 0, 1},
        {"purchase other failure", TIPO_MSG_AUTORIZACAO, 2, "", 0, 0, 1},
        {"purchase encoding failure", TIPO_MSG_AUTORIZACAO, 3, "", 0, 0, 1},
        {"cancellation rejection unreadable", TIPO_MSG_CANCELAMENTO, 1005, "", 0, 0, 1},
        {"status query", TIPO_MSG_CONSULTA_ESTADO, 2, "", 0, 0, 1},
        {"purchase while resending", TIPO_MSG_AUTORIZACAO, 1, "", 1, 0, 0},
        {"opening", TIPO_MSG_ABERTURA, 1, "", 0, 0, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        chamadas() = {};
        Contexto c = dono(transacao(caso.tipo, caso.tipo == TIPO_MSG_ABERTURA ? 1 : 48));
        c->ResultadoHost = caso.resultado;
        c->Reenvio = caso.reenvio;
        std::strcpy(c->Registro.CodigoResposta, caso.codigo);
        TrataContextoHost(c.get());
        EXPECT_EQ(chamadas().retry, caso.retry);
        EXPECT_EQ(chamadas().erro_host, caso.erro_host);
        if (caso.retry != 0) {
            EXPECT_EQ(chamadas().tipo, TIPO_MSG_ESTORNO);
        }
    }
    EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
}

// ---- A purchase's deadline ----------------------------------------------------------------------

// The PDV waits for its purchase's answer the company's time-out from its send, and korvessa
// counts the same deadline from the request's arrival (Chegada), to the millisecond. A purchase
// whose deadline leaves less than MINIMO_TROCA_MS when its exchange begins (it waited behind
// other work) is never sent: the host gets no /Authorize, the record ends failed (5) with no
// reversal owed, and the PDV is answered 131 "Servico indisp." at once, while it still waits.
// With that much left, or half a second, it is sent with what is left: the host holds its
// answer, so the exchange ends at its time-out whatever the machine's load and takes the failed
// exchange's path (a request sent may have reached the host); with four seconds left it is
// approved as ever.
TEST_F(RespostaHost, APurchaseItsDeadlineLeavesTooLittleForIsNotSentAndIsAnswered131) {
    moduletest::RelogioPrazosFixo prazos;
    const int64_t timeout_ms = int64_t{TimeoutTrocaHost(&empresa)} * 1000;
    enum class Fim { NaoEnviada, SemResposta, Aprovada };
    struct Caso {
        const char* nome;
        int64_t resta_ms;  // of the deadline when the exchange begins
        Fim fim;
    };
    const Caso casos[] = {
        {"less than the least left", MINIMO_TROCA_MS - 1, Fim::NaoEnviada},
        {"deadline passed", -2000, Fim::NaoEnviada},
        {"four seconds left", 4000, Fim::Aprovada},
        {"half a second left", 500, Fim::SemResposta},
        {"the least left", MINIMO_TROCA_MS, Fim::SemResposta},
    };
    struct Libera {
        vessatest::VessaHost& host;
        ~Libera() { host.release(true); }
    } libera{host};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        chamadas() = {};
        const size_t antes = host.requests().size();
        if (caso.fim == Fim::SemResposta) {
            // Held until the test ends: one that never came is taken by the next such row.
            vessatest::Reply segura;
            segura.hold = true;
            host.push(segura);
        }
        Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
        c->Chegada = RelogioPrazosMs() - timeout_ms + caso.resta_ms;
        troca_e_trata(c.get());
        EXPECT_EQ(chamadas().retry, 0);
        switch (caso.fim) {
            case Fim::NaoEnviada:
                EXPECT_EQ(host.requests().size(), antes);
                EXPECT_EQ(no_diario(c->Registro).Estado, TRN_ESTADO_FALHA);
                // Nothing to reverse: the failure path (131 and the reversal) is not taken.
                EXPECT_EQ(chamadas().erro_host, 0);
                EXPECT_EQ(codigo_resposta(recebe()), RESPOSTA_PDV_INDISPONIVEL);
                break;
            case Fim::SemResposta:
                // Sent: the exchange's failure goes to the failed exchange's path (this
                // fixture's handler only counts it), never to the not-sent answer.
                EXPECT_NE(c->ResultadoHost, TROCA_FORA_DO_PRAZO);
                EXPECT_NE(c->ResultadoHost, 0);
                EXPECT_EQ(chamadas().erro_host, 1);
                break;
            case Fim::Aprovada:
                EXPECT_EQ(host.requests().size() - antes, 1u);
                EXPECT_EQ(no_diario(c->Registro).Estado, TRN_ESTADO_APROVADA);
                EXPECT_EQ(chamadas().erro_host, 0);
                EXPECT_EQ(codigo_resposta(recebe()), RESPOSTA_PDV_ACEITA);
                break;
        }
    }
}

// An approval is judged late at the moment its answer goes to the PDV, after the record's flush
// and the receipt's store: one whose deadline passes while the approval's flush is under way (a
// slow disk) would reach the PDV after it gave up, and takes the failed exchange's path (131 and
// the reversal) instead; one whose flush ends before the deadline is answered approved.
TEST_F(RespostaHost, AnApprovalIsJudgedLateWhenItsAnswerGoesAfterTheFlush) {
    moduletest::RelogioPrazosFixo prazos;
    const int64_t timeout_s = TimeoutTrocaHost(&empresa);
    struct Caso {
        const char* nome;
        int64_t durante_flush_s;  // the deadline clock's move while the flush is held
        int erro_host;
    };
    const Caso casos[] = {
        {"the flush ends a second before the deadline", timeout_s - 1, 0},
        {"the flush ends at the deadline", timeout_s, 1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        chamadas() = {};
        Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
        c->Chegada = RelogioPrazosMs();
        EnviaRecebeMsgHost(c.get());
        ASSERT_EQ(c->ResultadoHost, 0);
        const std::vector<ContextoTrn*> itens = fila_host();
        ASSERT_EQ(itens.size(), 1u);
        zvtest::DiskLog disco;
        disco.close_gate();
        std::thread trata([&] {
            TrataContextoHost(itens[0]);
            LiberaContexto(itens[0]);
        });
        const bool no_portao = disco.wait_at_gate(1, emptest::kEspera);
        prazos.avanca(caso.durante_flush_s);
        disco.open_gate();
        trata.join();
        ASSERT_TRUE(no_portao);
        EXPECT_EQ(chamadas().erro_host, caso.erro_host);
        // The approval is on disk either way (this fixture's failure handler only counts).
        EXPECT_EQ(no_diario(c->Registro).Estado, TRN_ESTADO_APROVADA);
        if (caso.erro_host == 0) {
            EXPECT_EQ(codigo_resposta(recebe()), RESPOSTA_PDV_ACEITA);
        } else {
            EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
        }
    }
}

// An approval that reaches the host-reply worker after the purchase's deadline (it waited for a
// worker) would be answered after the PDV gave up, and the sale would wait unconfirmed in state
// 2: it takes the failed exchange's path instead (131 and the reversal). Just before the
// deadline it is approved.
TEST_F(RespostaHost, AnApprovalHandledPastThePurchasesDeadlineGoesToTheReversalSide) {
    moduletest::RelogioPrazosFixo prazos;
    const int64_t timeout_s = TimeoutTrocaHost(&empresa);
    struct Caso {
        const char* nome;
        int64_t espera_s;  // from the arrival to the worker's take
        int erro_host;
        uint8_t estado;
    };
    const Caso casos[] = {
        {"a second before the deadline", timeout_s - 1, 0, TRN_ESTADO_APROVADA},
        {"at the deadline", timeout_s, 1, TRN_ESTADO_EM_ANDAMENTO},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        chamadas() = {};
        Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
        c->Chegada = RelogioPrazosMs();
        EnviaRecebeMsgHost(c.get());
        ASSERT_EQ(c->ResultadoHost, 0);
        const std::vector<ContextoTrn*> itens = fila_host();
        ASSERT_EQ(itens.size(), 1u);
        prazos.avanca(caso.espera_s);
        TrataContextoHost(itens[0]);
        LiberaContexto(itens[0]);
        EXPECT_EQ(chamadas().erro_host, caso.erro_host);
        // The failure handler of this fixture only counts: the record stays as the exchange
        // left it.
        EXPECT_EQ(no_diario(c->Registro).Estado, caso.estado);
        if (caso.erro_host == 0) {
            EXPECT_EQ(codigo_resposta(recebe()), RESPOSTA_PDV_ACEITA);
        } else {
            EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
        }
    }
}

// ---- Openings and table loads -------------------------------------------------------------------

class AberturaHost : public resptest::RespostaHostFixture {
  protected:
    fs::path arquivo(const char* nome) const {
        return fs::path(root_.path()) / "config/vessa" / kEmpresa / nome;
    }
    void escreve(const char* nome) {
        zvtest::TabelasIni t;
        t.bandeiras = {zvtest::linha_bandeira("001", "CREDITO", '2')};
        t.bins = {zvtest::linha_bin("4000000000", "4099999999", "001")};
        t.aid = {zvtest::linha_aid(5, "A000000004")};
        t.chaves = {zvtest::linha_chave("01")};
        fs::create_directories(arquivo(nome).parent_path());
        zvtest::put_file(arquivo(nome).string(), zvtest::texto_tabelas_ini(t));
        ZV_InifileCacheClear();
    }
    // An opening record (kind 1, or 12 for a PDV's table load) in state 1, the company held in
    // its opening with the opening state and the table-load flag given, and one request held.
    ContextoTrn* abertura(int32_t estado_abertura, int32_t carga_pdv, uint16_t kind = 1) {
        ContextoTrn* c = transacao(TIPO_MSG_ABERTURA, kind, kind == 1 ? 1 : 240);
        AlteraEstadoEmpresa(EMPRESA_EM_ABERTURA, &c->Empresa);
        AlteraEstadoAbertura(estado_abertura, &c->Empresa);
        MarcaCargaTabela(carga_pdv, &c->Empresa);
        ContextoTrn* retido = pedido_pdv(56, {"1", "1", "4000000000000002=3012201", "1500"});
        EXPECT_EQ(RetemMsgAbertura(retido), 1);
        LiberaContexto(retido);
        return c;
    }
    EmpresaModulo atual() {
        EmpresaModulo e{};
        EXPECT_EQ(ObtemEmpresa(kEmpresa, &e), 1);
        return e;
    }
    // The held requests released to the PDV workers.
    size_t liberadas() {
        const auto itens = liberadas_pdv();
        for (void* item : itens) ZV_MemFree(item);
        return itens.size();
    }
};

TEST_F(AberturaHost, TablesReceivedReplaceTheFileAndOpenTheCompany) {
    struct Caso {
        int32_t carga_pdv;
        bool responde;
    };
    for (const Caso caso : {Caso{1, true}, Caso{0, false}}) {
        SCOPED_TRACE(caso.carga_pdv);
        escreve("tabelas.tmp");
        Contexto c = dono(abertura(ABERTURA_TABELAS_RECEBIDAS, caso.carga_pdv,
                                   TIPO_TRN_CARGA_TABELAS));
        c->TipoMensagem = TIPO_MSG_TABELAS;
        {
            zvtest::DiskLog disco(true);
            TrataContextoHost(c.get());
            // The new tables' name survives a crash: the folder is flushed after the rename.
            EXPECT_TRUE(zvtest::DiskLog::rename_synced(
                disco.events(), zvtest::DiskLog::inode_of(arquivo("").string())));
        }

        EXPECT_FALSE(fs::exists(arquivo("tabelas.tmp")));
        EXPECT_TRUE(fs::exists(arquivo("tabelas.ini")));
        const RegistroTrn lido = no_diario(c->Registro);
        EXPECT_EQ(lido.Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_STREQ(lido.CodigoResposta, "00");
        EmpresaModulo e = atual();
        EXPECT_EQ(e.Estado, EMPRESA_ABERTA);
        EXPECT_TRUE(TabelasCarregadas(&e));
        EXPECT_EQ(e.CargaTabela, 0);
        LiberaCopiaEmpresa(&e);
        EXPECT_EQ(liberadas(), 1u);
        // The load pushes the BIN list first; then the table load's answer when a PDV asked.
        Bytes m = recebe();
        EXPECT_EQ(m[CABECALHO_PDV_SUBCODIGO], 254);
        m = recebe(caso.responde ? emptest::kEspera : emptest::kEsperaNada);
        if (caso.responde) {
            EXPECT_EQ(codigo_resposta(m), 0);
            EXPECT_EQ(rotulos(m), std::vector<std::string>{"D"});
            EXPECT_EQ(valor(m, 'D'), "CARGA DE TABELAS EFETUADA");
        } else {
            EXPECT_TRUE(m.empty());
        }
    }
}

TEST_F(AberturaHost, FailedRenameAnswers99) {
    fwtest::SinkRecording gravacao;
    Contexto c = dono(abertura(ABERTURA_TABELAS_RECEBIDAS, 1, TIPO_TRN_CARGA_TABELAS));
    TrataRespostaAbertura(c.get());  // no tabelas.tmp to move
    EXPECT_STREQ(no_diario(c->Registro).CodigoResposta, "99");
    EXPECT_TRUE(auditou("Erro Renomear Tabela rc = 2 - TrataRespostaAbertura"));
    // The opening ends as a failed one: the held request is refused first, then the PDV that
    // asked for the load is answered.
    const Bytes recusa = recebe();
    EXPECT_EQ(codigo_resposta(recusa), RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_EQ(valor(recusa, 'D'), "Servico indisp.");
    const Bytes m = recebe();
    EXPECT_EQ(codigo_resposta(m), 99);
    EXPECT_EQ(rotulos(m), std::vector<std::string>{"D"});
    EXPECT_EQ(valor(m, 'D'), "RENOMEACAO DA NOVA TABELA FALHOU");
    EmpresaModulo e = atual();
    EXPECT_EQ(e.Estado, EMPRESA_ABRIR);
    LiberaCopiaEmpresa(&e);
}

TEST_F(AberturaHost, FailedDownloadState14) {
    for (int32_t carga_pdv : {1, 0}) {
        SCOPED_TRACE(carga_pdv);
        Contexto c = dono(abertura(14, carga_pdv, TIPO_TRN_CARGA_TABELAS));
        TrataRespostaAbertura(c.get());
        EXPECT_STREQ(no_diario(c->Registro).CodigoResposta, "99");
        const Bytes m = recebe(carga_pdv != 0 ? emptest::kEspera : emptest::kEsperaNada);
        if (carga_pdv != 0) {
            EXPECT_EQ(codigo_resposta(m), 99);
            EXPECT_EQ(valor(m, 'D'), "CARGA DE TABELAS FALHOU");
        } else {
            EXPECT_TRUE(m.empty());
        }
        RecusaTodasMsgRetidas();
        while (!recebe(emptest::kEsperaNada).empty()) {
        }
    }
}

TEST_F(AberturaHost, NothingToFetchOpensWithTheTablesOnDisk) {
    struct Caso {
        int32_t estado;
        bool tabelas;
    };
    for (const Caso caso : {Caso{10, true}, Caso{ABERTURA_SEM_CARGA, true},
                            Caso{ABERTURA_SEM_CARGA, false}}) {
        SCOPED_TRACE(std::to_string(caso.estado) + (caso.tabelas ? " with" : " without"));
        fwtest::SinkRecording gravacao;
        fs::remove(arquivo("tabelas.ini"));
        if (caso.tabelas) escreve("tabelas.ini");
        escreve("tabelas.tmp");
        Contexto c = dono(abertura(caso.estado, 0));
        TrataRespostaAbertura(c.get());

        EXPECT_FALSE(fs::exists(arquivo("tabelas.tmp")));
        const RegistroTrn lido = no_diario(c->Registro);
        EXPECT_EQ(lido.Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_STREQ(lido.CodigoResposta, caso.tabelas ? "00" : "99");
        EmpresaModulo e = atual();
        EXPECT_EQ(e.Estado, caso.tabelas ? EMPRESA_ABERTA : EMPRESA_ABRIR);
        LiberaCopiaEmpresa(&e);
        EXPECT_EQ(auditou(std::string("Nao ha tabelas em disco para a empresa: ") + kEmpresa),
                  !caso.tabelas);
        if (caso.tabelas) {
            EXPECT_EQ(liberadas(), 1u);
            EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());
        } else {
            EXPECT_EQ(valor(recebe(), 'D'), "Servico indisp.");  // the held request refused
        }
    }
}

// State 12: the opening record is done and a kind-12 record asks for the tables at once, on
// this thread; its reply (state 13) then installs them and answers the PDV that asked.
TEST_F(AberturaHost, TableRequestRunsOnTheWorkerAndItsReplyInstallsTheTables) {
    Contexto c = dono(abertura(ABERTURA_CARGA_TABELA, 1, TIPO_TRN_CARGA_TABELAS));
    // The versions the status report's plan gave the company.
    AreaTabelasHost& v = c->Empresa.Tabelas;
    std::strcpy(v.VersaoAid, "00000003");
    std::strcpy(v.VersaoChaves, "00000004");
    std::strcpy(v.VersaoBins, "00000001");
    std::strcpy(v.VersaoBandeiras, "00000002");
    const RegistroTrn anterior = c->Registro;
    TrataRespostaAbertura(c.get());

    const RegistroTrn lido = no_diario(anterior);
    EXPECT_EQ(lido.Estado, TRN_ESTADO_FINALIZADA);
    EXPECT_STREQ(lido.CodigoResposta, "00");
    const auto pedidos = host.requests();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].path, "/Report");
    EXPECT_NE(pedidos[0].body.find("<Nm>AIDS</Nm><Tp>TRPR</Tp>"), std::string::npos);

    std::vector<ContextoTrn*> fila = fila_host();
    ASSERT_EQ(fila.size(), 1u);
    Contexto novo = dono(fila[0]);
    EXPECT_EQ(novo->TipoMensagem, TIPO_MSG_TABELAS);
    EXPECT_EQ(novo->ResultadoHost, 0);
    const RegistroTrn n = no_diario(novo->Registro);
    EXPECT_EQ(n.TipoTransacao, TIPO_TRN_CARGA_TABELAS);
    EXPECT_EQ(n.Estado, TRN_ESTADO_EM_ANDAMENTO);
    EXPECT_STRNE(n.Nsu, anterior.Nsu);
    EXPECT_EQ(novo->Empresa.EstadoAbertura, ABERTURA_TABELAS_RECEBIDAS);
    EXPECT_TRUE(fs::exists(arquivo("tabelas.tmp")));

    TrataContextoHost(novo.get());
    EXPECT_TRUE(fs::exists(arquivo("tabelas.ini")));
    EXPECT_EQ(no_diario(novo->Registro).Estado, TRN_ESTADO_FINALIZADA);
    EXPECT_EQ(liberadas(), 1u);
    Bytes m = recebe();
    if (!m.empty() && m[CABECALHO_PDV_SUBCODIGO] == 254) m = recebe();  // the BIN list
    EXPECT_EQ(valor(m, 'D'), "CARGA DE TABELAS EFETUADA");
}

TEST_F(AberturaHost, FailedTableLoadExchange) {
    struct Caso {
        int32_t resultado;
        const char* texto;
        const char* display;
    };
    const Caso casos[] = {
        {1, "TECH", "Falha ao tentar solicitar carga de tabelas."},
        {2, "", "Falha ao tentar solicitar carga de tabelas."},
        {2, "Host recusou", "Host recusou"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.display);
        Contexto c = dono(abertura(ABERTURA_CARGA_TABELA, 1, TIPO_TRN_CARGA_TABELAS));
        c->ResultadoHost = caso.resultado;
        std::strcpy(c->TextoResposta, caso.texto);
        TrataContextoHost(c.get());

        const RegistroTrn lido = no_diario(c->Registro);
        EXPECT_EQ(lido.Estado, TRN_ESTADO_FALHA);
        EXPECT_STREQ(lido.CodigoResposta, "99");
        const Bytes m = recebe();
        EXPECT_EQ(codigo_resposta(m), RESPOSTA_PDV_RECUSADA);
        EXPECT_EQ(rotulos(m), (std::vector<std::string>{"D", "H"}));
        EXPECT_EQ(valor(m, 'D'), caso.display);
        EXPECT_EQ(valor(m, 'H').substr(0, 2), "99");
        EmpresaModulo e = atual();
        EXPECT_EQ(e.EstadoAbertura, ABERTURA_SEM_CARGA);
        // The load is over: the next one is not refused as still running.
        EXPECT_EQ(e.CargaTabela, 0);
        LiberaCopiaEmpresa(&e);
        RecusaTodasMsgRetidas();
        while (!recebe(emptest::kEsperaNada).empty()) {
        }
    }
}

// ---- The worker ------------------------------------------------------------------------------------

// The context is queued when the end's close of FilaHost begins, before the worker takes it, as
// at a stop: the close waits (its drain) until the worker took it, the worker answers it and
// ends at the close.
TEST_F(RespostaHost, TheEndsCloseWaitsUntilTheWorkerAnsweredEachQueuedContext) {
    Contexto c = dono(transacao(TIPO_MSG_AUTORIZACAO));
    std::strcpy(c->Registro.CodigoResposta, "05");
    ZV_AtomicAdd(&c->Detentores, 1);
    ContextoTrn* item = c.get();
    ASSERT_EQ(ColocaFila(&Modulo().FilaHost, &item, 0), 0);
    {
        zvtest::CloseOnThread fim([] {
            EncerraFilaTrabalho(&Modulo().FilaHost, nullptr, 0);
            return 0;
        });
        EXPECT_TRUE(fim.paused_or_done()) << "FilaHost closed with the context still queued";
        std::thread trabalhador([] { ConsomeFilaHost(nullptr); });
        trabalhador.join();
    }
    const Bytes m = recebe();
    EXPECT_EQ(codigo_resposta(m), 5);
    EXPECT_EQ(c->Detentores, 0);  // the worker dropped its holder
}

// ---- Builders -----------------------------------------------------------------------------------

TEST(RespostaHostCampos, HeaderReplyCode) {
    struct Caso {
        const char* codigo;
        uint8_t resposta;
    };
    for (const Caso& caso : {Caso{"00", 0}, Caso{"05", 5}, Caso{"99", 99}, Caso{"N7", 255},
                             Caso{"VZ", 255}, Caso{"5", 255}, Caso{"", 255}}) {
        RegistroTrn r{};
        std::strcpy(r.CodigoResposta, caso.codigo);
        std::strcpy(r.Terminal, "TERM0001");
        std::strcpy(r.Empresa, "EMPR0001");
        std::memcpy(r.Roteamento, "042", 3);
        r.Palavra = 0x1234;
        r.SubCodigo = 56;
        r.Sequencia = 7;
        uint8_t cabecalho[CABECALHO_PDV_TAMANHO];
        std::memset(cabecalho, 0xAA, sizeof cabecalho);
        MontaCabecalhoResposta(cabecalho, 300, &r);
        const uint8_t esperado[CABECALHO_PDV_TAMANHO] = {
            0x34, 0x12, caso.resposta, 56, 'T', 'E', 'R', 'M', '0', '0', '0', '1', '0', '4',
            '2', 7, 0, 0, 0, 0, 'E', 'M', 'P', 'R', '0', '0', '0', '1', 0x2C, 0x01};
        EXPECT_EQ(Bytes(cabecalho, cabecalho + sizeof cabecalho),
                  Bytes(esperado, esperado + sizeof esperado))
            << caso.codigo;
    }
}

TEST(RespostaHostCampos, HAndZGolden) {
    RegistroTrn r{};
    std::strcpy(r.CodigoResposta, "00");
    std::strcpy(r.Data, "1225");
    std::strcpy(r.Hora, "235959");
    std::strcpy(r.Nsu, "004321");
    std::strcpy(r.NomeProduto, "UM NOME DE PRODUTO LONGO");
    r.TipoTransacao = TIPO_TRN_CANC_DEBITO;
    std::strcpy(r.NsuOriginal, "77");
    std::strcpy(r.DataOriginal, "24122026");
    std::strcpy(r.HoraOriginal, "080910");
    uint8_t out[100];
    ASSERT_EQ(korvessa::MontaCampoResposta(out, &r), 87);
    EXPECT_EQ(out[0], 86);
    EXPECT_EQ(out[1], 'H');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 2), 85),
              "00" "1225" "235959" "000000000000000000000000" "000000"
              "000000077" "12" "24" "080910" "UM NOME DE PRODU" "004321" "EL");
    std::strcpy(r.DataHost, "1226");
    std::strcpy(r.HoraHost, "000102");
    r.TipoTransacao = TIPO_TRN_COMPRA_DEBITO;
    std::strcpy(r.NomeProduto, "DEBITO");
    std::strcpy(r.Autorizacao, "123456");
    korvessa::MontaCampoResposta(out, &r);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 2), 85),
              "00" "1226" "000102" "000000000000000000000000" "123456"
              "0000000000000000000" "DEBITO          " "004321" "EL");
    ASSERT_EQ(korvessa::MontaCampoZ(out, &r), 14);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 14), "\x0dZ1225004321EL");
}

TEST(RespostaHostCampos, FixedFieldsGolden) {
    uint8_t out[200];
    ASSERT_EQ(korvessa::MontaCampoParametrosTerminal(out), 17);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 17), "\x10Q023103316103305");
    const int32_t n = korvessa::MontaCampoPedidoEmv(out, '3');
    const std::string texto = std::string("21" "000" "0013" "16") + std::string(32, '0') + "1" +
                              std::string(20, '0') + "000" +
                              "0669F269F279F109F379F36959C829F1A9F339F0B9F025F2A9A9F345F345F209F1250" +
                              "000";
    ASSERT_EQ(n, static_cast<int32_t>(texto.size()) + 5);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 'X');
    EXPECT_EQ(out[2] | out[3] << 8, static_cast<int>(texto.size()) + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 4), texto.size() + 1), "R" + texto);
}

TEST(RespostaHostCampos, ServiceCodeOfTheTrack) {
    struct Caso {
        const char* trilha;
        const char* servico;
        bool chip;
    };
    const Caso casos[] = {
        {"4000000000000002=30122010000000000", "201", true},
        {";4000000000000002=30126010000", "601", true},
        {"4000000000000002=3012101", "101", false},
        {"4000000000000002=301220", "", false},
        {"4000000000000002", "", false},
        {"", "", false},
    };
    for (const Caso& caso : casos) {
        char servico[4] = "xxx";
        const char* trilha = caso.trilha[0] == ';' ? caso.trilha + 1 : caso.trilha;
        EXPECT_EQ(ExtraiCodigoServico(trilha, servico), caso.servico[0] != '\0' ? 1 : 0)
            << caso.trilha;
        EXPECT_STREQ(servico, caso.servico) << caso.trilha;
        EXPECT_EQ(CartaoChipPelaTrilha(caso.trilha), caso.chip) << caso.trilha;
    }
}

}  // namespace
