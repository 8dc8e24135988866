// Confirmations, non-confirmations, undos, failed exchanges and the retry callbacks against
// the journal, the PDV-side peer and the fake Vessa host.
#include "module/desfazimento.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/bkini.h"
#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "module/acerta_pendencia.h"
#include "module/desfazimentos_pendentes.h"
#include "module/leitor_pdv.h"
#include "module/pedido_trn.h"
#include "module/resposta_host.h"
#include "module/resposta_pdv.h"
#include "reversao_fixture.h"
#include "stores/reprint_control.h"
#include "stores/journal_files.h"
#include "stores/reprint_store.h"
#include "relogio_prazos.h"
#include "runtime/filesys.h"
#include "support/disk_log.h"
#include "support/journal_support.h"
#include "support/queue_close.h"

namespace {

using namespace revtest;

constexpr uint16_t kCompra = 48;
constexpr uint16_t kCancelamento = 54;
constexpr uint16_t kConsulta = 13;

class Desfazimento : public ReversaoFixture {
  protected:
    void SetUp() override {
        ReversaoFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(BK_IniWriteString("geral", "ativo", "1", BK_KorvoPath(BK_REIMPR_INI)), 1);
        ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    }
    void TearDown() override {
        ReimprCupomKorvo_Finaliza();
        ReversaoFixture::TearDown();
    }

    // Runs the handler of the function code on a request naming the record.
    static void trata(uint8_t funcao, const RegistroTrn& r) {
        ContextoTrn* c = contexto_de(pedido_registro(funcao, r));
        switch (funcao) {
            case 128: TrataConfirmacaoPdv(c); break;
            case 129: TrataNaoConfirmacaoPdv(c); break;
            case 134: TrataConfirmacaoPendencia(c); break;
            case 135: TrataNaoConfirmacaoPendencia(c); break;
        }
        LiberaContexto(c);
    }

    // The start of a later run of the module: the records inserted so far are an earlier
    // run's. The start-up pass over them, then the retry scanner and the pending pass, all due,
    // with the host's answers handled.
    void proximo_inicio(RetryDoModulo& retry) {
        retry.reinicia();
        DefineInicioModulo("20990101000000");
        EXPECT_EQ(Acerta_pendencia(nullptr), 0);
        DefineInicioModulo("");
        trata_fila_host();
        reenvios_devidos();
    }

    // The retry scanner and the pending pass, an hour on (every resend due), each with the
    // host's answers handled.
    void reenvios_devidos() {
        clock_.advance(3601);
        VerificaPendenciasAgora();
        trata_fila_host();
        std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
        VarreTabPend(buffer.data());
        trata_fila_host();
    }

    static void guarda_cupom(const RegistroTrn& r) {
        ReimprCupomKorvo_AdicionaCupomSemRodape("E1\nE2", "C1\nC2", r.Empresa, r.Terminal,
                                                "CREDITO", r.ReferenciaHost, r.Cartao, 1500,
                                                r.Data, "141516", "", 3);
    }
    // Whether the receipt of the host reference may be reprinted.
    static bool reimprimivel(const char* referencia) {
        uint8_t bloco[2048];
        int32_t tamanho = 0;
        return ReimprCupomKorvo_Reimprime(bloco, sizeof bloco, &tamanho, referencia, "20260303",
                                          kEmpresa, 3, nullptr, 0) == 1;
    }
};

TEST_F(Desfazimento, ConfirmationsMoveTheRecordByItsKindAndState) {
    struct Caso {
        const char* nome;
        uint8_t funcao;
        uint16_t tipo;
        uint8_t antes;
        uint8_t depois;
        bool estorno;
    };
    const Caso casos[] = {
        {"128 purchase already confirmed", 128, kCompra, 4, 4, false},
        {"128 status query in 1", 128, kConsulta, 1, 4, false},
        {"128 purchase approved", 128, kCompra, 2, 4, false},
        {"128 purchase found by a status query", 128, kCompra, 170, 4, false},
        {"129 cancellation", 129, kCancelamento, 2, 150, false},
        {"129 purchase", 129, kCompra, 2, 89, true},
        {"129 purchase already confirmed", 129, kCompra, 4, 4, false},
        {"134 record given up", 134, kCompra, 148, 132, false},
        {"134 purchase confirmed", 134, kCompra, 4, 4, false},
        {"135 purchase in 150", 135, kCompra, 150, 90, true},
        {"135 cancellation", 135, kCancelamento, 2, 150, false},
        {"135 purchase in 4", 135, kCompra, 4, 4, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(caso.tipo, caso.antes);
        const size_t antes = pedidos_host("/Cancellation");
        trata(caso.funcao, r);
        EXPECT_EQ(le(r).Estado, caso.depois);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.estorno ? 1u : 0u);
        EXPECT_EQ(drena_fila_host(), caso.estorno ? 1 : 0);
    }
    EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());  // none of them answers the PDV
}

TEST_F(Desfazimento, RequestsOfAnUnknownRecordOrCompanyChangeNothing) {
    const RegistroTrn r = insere(kCompra, 2);
    RegistroTrn outro = r;
    std::strcpy(outro.Nsu, "999999");
    trata(129, outro);
    ContextoTrn* c = contexto_de(pedido_registro(129, r));
    std::strcpy(c->Registro.Empresa, "EMP00009");
    TrataNaoConfirmacaoPdv(c);
    LiberaContexto(c);
    EXPECT_EQ(le(r).Estado, 2);
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
}

// What a decision came to, as the spool's reader tells it: done, or why not, with the state
// read for a state that takes no such decision.
TEST_F(Desfazimento, EachDecisionSaysWhatItCameTo) {
    struct Caso {
        const char* nome;
        uint8_t funcao;
        uint16_t tipo;
        uint8_t antes;
        const char* nsu;      // another NSU than the record's (nullptr: the record's)
        const char* empresa;  // another company (nullptr: the record's)
        int32_t desfecho;
        uint8_t lido;
    };
    const Caso casos[] = {
        {"134 purchase approved", 134, kCompra, 2, nullptr, nullptr, DESFECHO_DECISAO_FEITA, 2},
        {"135 purchase approved", 135, kCompra, 2, nullptr, nullptr, DESFECHO_DECISAO_FEITA, 2},
        {"134 cancellation awaiting", 134, kCancelamento, 2, nullptr, nullptr,
         DESFECHO_DECISAO_FEITA, 2},
        {"134 purchase confirmed", 134, kCompra, 4, nullptr, nullptr, DESFECHO_DECISAO_ESTADO, 4},
        {"135 purchase confirmed", 135, kCompra, 4, nullptr, nullptr, DESFECHO_DECISAO_ESTADO, 4},
        {"135 purchase locally confirmed", 135, kCompra, 132, nullptr, nullptr,
         DESFECHO_DECISAO_ESTADO, 132},
        {"134 no such NSU", 134, kCompra, 2, "999999", nullptr, DESFECHO_DECISAO_SEM_REGISTRO, 0},
        {"135 no such company", 135, kCompra, 2, nullptr, "EMP00009",
         DESFECHO_DECISAO_SEM_EMPRESA, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(caso.tipo, caso.antes);
        RegistroTrn alvo = r;
        if (caso.nsu != nullptr) std::strcpy(alvo.Nsu, caso.nsu);
        ContextoTrn* c = contexto_de(pedido_registro(caso.funcao, alvo));
        if (caso.empresa != nullptr) std::strcpy(c->Registro.Empresa, caso.empresa);
        if (caso.funcao == 134)
            TrataConfirmacaoPendencia(c);
        else
            TrataNaoConfirmacaoPendencia(c);
        EXPECT_EQ(c->Desfecho, caso.desfecho) << TextoDesfechoDecisao(c->Desfecho);
        EXPECT_EQ(c->EstadoLido, caso.lido);
        LiberaContexto(c);
        drena_fila_host();
    }
}

TEST_F(Desfazimento, AConfirmedPurchaseMayBeReprinted) {
    const RegistroTrn r = insere(kCompra, 2);
    guarda_cupom(r);
    EXPECT_FALSE(reimprimivel(r.ReferenciaHost));
    trata(128, r);
    EXPECT_EQ(le(r).Estado, 4);
    EXPECT_TRUE(reimprimivel(r.ReferenciaHost));
}

TEST_F(Desfazimento, AConfirmedCancellationMarksThePurchaseItCancelled) {
    struct Caso {
        const char* valor_cancelamento;
        uint8_t estado_compra;
    };
    for (const Caso& caso : {Caso{"5000", 133}, Caso{"8000", 135}}) {
        SCOPED_TRACE(caso.valor_cancelamento);
        RegistroTrn compra = insere(kCompra, 4, "8000");
        std::strcpy(compra.ReferenciaHost, ("REFCOMPRA" + std::string(compra.Nsu)).c_str());
        grava(compra);
        guarda_cupom(compra);
        ReimprCupomKorvo_AtivaLinha(compra.ReferenciaHost, compra.Data, kEmpresa);
        ASSERT_TRUE(reimprimivel(compra.ReferenciaHost));

        RegistroTrn cancelamento = insere(kCancelamento, 2, caso.valor_cancelamento);
        std::strcpy(cancelamento.NsuOriginal, compra.Nsu);
        std::strcpy(cancelamento.DataOriginal, "03032026");
        grava(cancelamento);
        trata(128, cancelamento);

        EXPECT_EQ(le(compra).Estado, caso.estado_compra);
        const RegistroTrn lido = le(cancelamento);
        EXPECT_EQ(lido.Estado, 4);
        EXPECT_STREQ(lido.Valor, caso.valor_cancelamento);
        // The purchase amount at offset 296 of the cancellation's file form.
        uint8_t bytes[TRN_TAM_REGISTRO];
        SerializaRegistroTrn(&lido, bytes);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 296), 5), std::string("8000", 5));
        EXPECT_FALSE(reimprimivel(compra.ReferenciaHost));
    }
}

TEST_F(Desfazimento, UndoOfTheNewestRecordOfTheTerminal) {
    struct Caso {
        const char* nome;
        uint16_t tipo;
        uint8_t estado;
        uint8_t sequencia_registro;
        uint8_t sequencia_desfaz;
        int codigo;  // -1: no answer at all
        uint8_t depois;
        bool estorno;
    };
    const Caso casos[] = {
        {"purchase, byte 0 after 255", kCompra, 2, 255, 0, 0, 89, true},
        {"purchase found by a query", kCompra, 170, 7, 8, 0, 89, true},
        {"cancellation", kCancelamento, 2, 7, 8, 0, 150, false},
        {"another kind", kConsulta, 2, 7, 8, 0, 6, false},
        {"still in its exchange", kCompra, 1, 7, 8, -1, 1, false},
        {"another sequence byte", kCompra, 2, 7, 9, 255, 2, false},
        {"already confirmed", kCompra, 4, 7, 8, 255, 4, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(caso.tipo, caso.estado, "1500", caso.sequencia_registro);
        const size_t antes = pedidos_host("/Cancellation");
        desfaz(caso.sequencia_desfaz);
        const Bytes resposta = recebe(caso.codigo < 0 ? emptest::kEsperaNada : emptest::kEspera);
        if (caso.codigo < 0) {
            EXPECT_TRUE(resposta.empty());
        } else {
            ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
            EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], caso.codigo);
            if (caso.codigo == 0) {
                EXPECT_EQ(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});  // no fields
            } else {
                EXPECT_EQ(emptest::valor(resposta, 'D'), "Trn nao existe");
                EXPECT_EQ(emptest::valor(resposta, 'H').substr(0, 2), "FF");
            }
        }
        EXPECT_EQ(le(r).Estado, caso.depois);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.estorno ? 1u : 0u);
        drena_fila_host();
    }
}

TEST_F(Desfazimento, UndoWithoutARecordIsRefused) {
    desfaz(8);
    const Bytes resposta = recebe();
    ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
    EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_RECUSADA);
    EXPECT_EQ(emptest::valor(resposta, 'D'), "Trn nao existe");
}

TEST_F(Desfazimento, AFailedExchangeIsAnsweredAndSettledByKind) {
    struct Caso {
        const char* nome;
        uint16_t tipo;
        const char* texto;
        uint8_t depois;
        const char* display;
        bool estorno;
    };
    const Caso casos[] = {
        {"purchase", kCompra, "", 91, "Servico indisp.", true},
        {"purchase with a reply text", kCompra, "Tente depois", 91, "Tente depois", true},
        {"cancellation", kCancelamento, "", 150, "Servico indisp.", false},
        {"status query", kConsulta, "Sem resposta", 5, "Sem resposta", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        RegistroTrn r = insere(caso.tipo, 1);
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        const Bytes pedido = pedido_registro(1, r);
        DadosPedido dados{};
        const size_t antes = pedidos_host("/Cancellation");
        TrataComunicacaoHostErro(pedido.data(), &r, complementar, caso.texto, &dados);
        const Bytes resposta = recebe();
        ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
        EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
        EXPECT_EQ(emptest::valor(resposta, 'D'), caso.display);
        EXPECT_EQ(le(r).Estado, caso.depois);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.estorno ? 1u : 0u);
        drena_fila_host();
    }
}

// The reversal after a failed exchange runs on a task of its own: the host-reply worker that
// handles the failure returns while the host still holds the reversal, so the answers queued
// behind it do not wait out a slow host.
TEST_F(Desfazimento, AFailedExchangesReversalDoesNotHoldTheReplyWorker) {
    static std::vector<std::thread> tarefas;
    tarefas.clear();
    const IniciaTarefa anterior = DefineInicioTarefa([](int32_t (*rotina)(void*), void* arg) {
        tarefas.emplace_back(rotina, arg);
        return 0;
    });
    vessatest::Reply retida;
    retida.hold = true;
    host_.push(retida);
    RegistroTrn r = insere(kCompra, 1);
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    const Bytes pedido = pedido_registro(1, r);
    DadosPedido dados{};
    std::promise<void> voltou;
    std::thread trabalhador([&] {
        TrataComunicacaoHostErro(pedido.data(), &r, complementar, "", &dados);
        voltou.set_value();
    });
    EXPECT_TRUE(host_.waitHeld(emptest::kEspera));
    // A guard against a hang, not a timing: the worker is back while the host holds on.
    EXPECT_EQ(voltou.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    host_.release(true);
    trabalhador.join();
    for (std::thread& t : tarefas) t.join();
    DefineInicioTarefa(anterior);
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(recebe()[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    drena_fila_host();
}

// An authorisation whose reply the full host-reply queue cannot take once the exchange's
// time-out has passed is ended on the exchange's own thread as a failed one: the PDV is
// answered 131, the record is 91, its reversal recorded and sent.
TEST_F(Desfazimento, AReplyTheFullQueueCannotTakeEndsThePurchaseAsAFailedExchange) {
    LiberaFila(&Modulo().FilaHost);
    ASSERT_EQ(CriaFila(&Modulo().FilaHost, TAM_ITEM_PONTEIRO, 1, 0), 0);
    ContextoTrn* ocupante = AlocaContexto();
    ASSERT_EQ(ColocaFila(&Modulo().FilaHost, &ocupante, 0), 0);
    // Pool tasks wait until the queue has room again.
    static std::vector<std::pair<int32_t (*)(void*), void*>> adiadas;
    adiadas.clear();
    const IniciaTarefa anterior = DefineInicioTarefa([](int32_t (*rotina)(void*), void* arg) {
        adiadas.emplace_back(rotina, arg);
        return 0;
    });

    const RegistroTrn r = insere(kCompra, 1);
    ContextoTrn* c = contexto_de(pedido_registro(1, r));
    c->TipoMensagem = TIPO_MSG_AUTORIZACAO;
    c->Registro = r;
    vessatest::PreencheCompraCredito(c->Registro, c->Dados);
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &c->Empresa), 1);
    vessatest::Reply retida;
    retida.hold = true;
    host_.push(retida);
    int32_t resultado = 0;
    std::thread troca([&] { resultado = EnviaRecebeMsgHost(c); });
    ASSERT_TRUE(host_.waitHeld(emptest::kEspera));
    prazos_.avanca(31);  // past the exchange's time-out of 30 s
    host_.release();
    troca.join();
    EXPECT_EQ(resultado, TROCA_NAO_ENTREGUE);
    const Bytes resposta = recebe();
    ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
    EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_INDISPONIVEL);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    // The retry mechanism is not running.
    EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 1);

    // Room again: the reversal's task runs.
    drena_fila_host();
    ASSERT_EQ(adiadas.size(), 1u);
    for (const auto& [rotina, arg] : adiadas) rotina(arg);
    DefineInicioTarefa(anterior);
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    LiberaContexto(c);
}

// A confirmation and an undo of one record at once: whichever comes second finds the state the
// first left, so the record is confirmed and not reversed, or undone and reversed.
TEST_F(Desfazimento, AConfirmationAndAnUndoAtOnceAgreeWithTheHost) {
    int confirmadas = 0;
    int desfeitas = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const RegistroTrn r = insere(kCompra, 2, "1500", 7);
        const size_t antes = pedidos_host("/Cancellation");
        ContextoTrn* confirmacao = contexto_de(pedido_registro(128, r));
        std::thread a([confirmacao] { TrataConfirmacaoPdv(confirmacao); });
        std::thread b([] { desfaz(8); });
        a.join();
        b.join();
        LiberaContexto(confirmacao);
        const Bytes resposta = recebe();
        ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
        const uint8_t estado = le(r).Estado;
        const size_t estornos = pedidos_host("/Cancellation") - antes;
        if (estado == TRN_ESTADO_FINALIZADA) {
            ++confirmadas;
            EXPECT_EQ(estornos, 0u);
            EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_RECUSADA);
        } else {
            ++desfeitas;
            EXPECT_EQ(estado, TRN_ESTADO_COMPRA_ESTORNADA);
            EXPECT_EQ(estornos, 1u);
            EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_ACEITA);
        }
        drena_fila_host();
    }
    EXPECT_EQ(confirmadas + desfeitas, 12);
}

// The undo is queued when the end's close of FilaDesfaz begins, before the worker takes it, as
// at a stop: the close waits (its drain) until the worker took it, the worker does the undo (the
// purchase reversed, the PDV answered) and ends at the close.
TEST_F(Desfazimento, TheEndsCloseWaitsUntilTheUndoWorkerTookWhatItHolds) {
    const RegistroTrn r = insere(kCompra, 2, "1500", 7);
    ASSERT_EQ(CriaFila(&Modulo().FilaDesfaz, TAM_ITEM_DESFAZ, CAPACIDADE_FILA, 0), 0);
    const Bytes cabecalho = pedido_desfazimento(8);
    ASSERT_EQ(ColocaFila(&Modulo().FilaDesfaz, cabecalho.data(), 0), 0);
    {
        zvtest::CloseOnThread fim([] {
            EncerraFilaTrabalho(&Modulo().FilaDesfaz, nullptr, 0);
            return 0;
        });
        EXPECT_TRUE(fim.paused_or_done()) << "FilaDesfaz closed with the undo still queued";
        ZV_THREAD* worker = nullptr;
        ASSERT_EQ(ZV_ThreadInit(&worker, ConsomeFilaDesfaz, nullptr, nullptr), 0);
        ZV_ThreadJoin(&worker, nullptr);
    }
    LiberaFila(&Modulo().FilaDesfaz);
    const Bytes resposta = recebe();
    ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
    EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_ACEITA);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_COMPRA_ESTORNADA);
}

// The resend callback against the host: what it returns, and the state a failed last attempt
// leaves.
TEST_F(Desfazimento, ResendAnswersByTheHostsReply) {
    struct Caso {
        const char* nome;
        uint8_t tipo;
        vessatest::Reply resposta;
        uint16_t restantes;
        int32_t retorno;
        uint8_t depois;  // before the host-reply worker comes to the answer
        uint8_t antes = TRN_ESTADO_COMPRA_ESTORNADA;
    };
    vessatest::Reply aprovada;
    vessatest::Reply tech;
    tech.rspn = "TECH";
    vessatest::Reply fechada;
    fechada.close = true;
    vessatest::Reply outro_codigo;  // answered, with response code 96
    outro_codigo.rspnRsn = "9109";
    // A reversal the host took is settled by the resend itself, before the file that carries
    // it goes: the host-reply worker may come to the answer later.
    const Caso casos[] = {
        {"reversal taken", 99, aprovada, 2, 2, TRN_ESTADO_DESFEITA},
        {"reversal of a failed exchange taken", 99, aprovada, 2, 2, TRN_ESTADO_FALHA,
         TRN_ESTADO_ESTORNADA_NA_PARTIDA},
        {"reversal answered TECH stays", 99, tech, 2, 1, 89},
        {"reversal answered another code stays", 99, outro_codigo, 2, 1, 89},
        {"reversal answered TECH at the last attempt", 99, tech, 1, 1, 150},
        {"failed, attempts left", 99, fechada, 2, 1, 89},
        {"failed last attempt of a reversal", 99, fechada, 1, 1, 150},
        {"failed last attempt of an advice", 3, fechada, 1, 1, 148,
         TRN_ESTADO_ADVICE_APROVADA},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, caso.antes);
        host_.push(caso.resposta);
        CabecalhoRetry c{};
        std::strcpy(c.Id.Empresa, r.Empresa);
        std::strcpy(c.Id.Nsu, r.Nsu);
        std::strcpy(c.Id.Data, r.Data);
        uint8_t mensagem[1] = {caso.tipo};
        EXPECT_EQ(Reenvio(mensagem, 1, &c, caso.restantes), caso.retorno);
        EXPECT_EQ(le(r).Estado, caso.depois);
        // The exchange ran with the resend flag: its context says so.
        ContextoTrn* entregue = nullptr;
        ASSERT_EQ(RetiraFila(&Modulo().FilaHost, &entregue, 0), 0);
        EXPECT_EQ(entregue->Reenvio, 1);
        LiberaContexto(entregue);
    }
    CabecalhoRetry desconhecido{};
    std::strcpy(desconhecido.Id.Empresa, kEmpresa);
    std::strcpy(desconhecido.Id.Nsu, "999999");
    std::strcpy(desconhecido.Id.Data, "0303");
    uint8_t mensagem[1] = {99};
    EXPECT_EQ(Reenvio(mensagem, 1, &desconhecido, 3), 1);
}

// A failed reversal stored through the mechanism comes back to the resend callback.
TEST_F(Desfazimento, AFailedReversalIsStoredAndResent) {
    ZV_MUTEX* trava = nullptr;
    ASSERT_EQ(ZV_MutexCreate(&trava, 0), 0);
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    RegistroTrn copia = r;
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);
    // Not running: the reversal waits in the pending file, which then counts as its record.
    EXPECT_EQ(AdicionaMecanismoRetry(99, &copia, &empresa), RETRY_INATIVO);
    EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 1);
    RemovePendenciasRegistro(r.Empresa, r.Nsu, r.Data);
    ASSERT_EQ(InicializaRetry(265, trava, Reenvio, MrFuncErro), 1);
    EXPECT_EQ(AdicionaMecanismoRetry(99, &copia, &empresa), RETRY_OK);
    EXPECT_EQ(ExisteRetryPendente(r.Empresa, r.Nsu, r.Data), 1);
    clock_.advance(3600);
    VerificaPendenciasAgora();
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(ExisteRetryPendente(r.Empresa, r.Nsu, r.Data), 0);
    EncerraRetry();
    LiberaCopiaEmpresa(&empresa);
    ZV_MutexDestroy(&trava);
}

// The retry folder at its cap: the reversal is not lost. The message file says so, the entry
// waits in the pending-reversal file, and its scan reverses it at the host, which settles the
// record.
TEST_F(Desfazimento, AReversalTheFullRetryFolderCannotTakeWaitsInThePendingFile) {
    const std::string pasta = root_ / "tmp/265/retry";
    std::filesystem::create_directories(pasta);
    const std::vector<char> modelo(TAM_CABECALHO_RETRY, 0);
    for (int i = 0; i < LIMITE_ARQUIVOS_RETRY; ++i) {
        char nome[64];
        std::snprintf(nome, sizeof nome, "/EMPRESA9_%06d_0303.mr", i);
        std::ofstream(pasta + nome, std::ios::binary).write(modelo.data(), std::streamsize(modelo.size()));
    }
    ZV_MUTEX* trava = nullptr;
    ASSERT_EQ(ZV_MutexCreate(&trava, 0), 0);
    ASSERT_EQ(InicializaRetry(265, trava, Reenvio, MrFuncErro), 1);
    ASSERT_EQ(QuantidadeArquivosRetry(), LIMITE_ARQUIVOS_RETRY);

    const RegistroTrn r = insere(kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    RegistroTrn copia = r;
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);
    fwtest::SinkRecording sink;
    EXPECT_EQ(AdicionaMecanismoRetry(99, &copia, &empresa), RETRY_LIMITE);
    EXPECT_EQ(ExisteRetryPendente(r.Empresa, r.Nsu, r.Data), 0);
    EXPECT_TRUE(emptest::registrou("Desfazimento mantido em pendencias: [NSU " + std::string(r.Nsu)));
    EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 1);
    EncerraRetry();

    // As a retry file's first attempt, the entry's first send is a cycle later.
    std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
    VarreTabPend(buffer.data());
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    clock_.advance(3601);
    VarreTabPend(buffer.data());
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 0);
    // The host-reply worker's part: the taken reversal settles the record.
    ContextoTrn* entregue = nullptr;
    ASSERT_EQ(RetiraFila(&Modulo().FilaHost, &entregue, 0), 0);
    TrataContextoHost(entregue);
    LiberaContexto(entregue);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FALHA);
    LiberaCopiaEmpresa(&empresa);
    ZV_MutexDestroy(&trava);
}

// A reversal owes one record and has one sender: the folder at its cap puts it in the pending
// file; its first exchange loses the host's answer once the folder has room again, and that
// failure finds the entry and writes no retry file. The scans that follow send it once more,
// not once per record.
TEST_F(Desfazimento, AnOwedReversalInThePendingFileHasOneSender) {
    const std::filesystem::path pasta = root_ / "tmp/265/retry";
    std::filesystem::create_directories(pasta);
    const std::vector<char> modelo(TAM_CABECALHO_RETRY, 0);
    const auto ocupante = [&pasta](int i) {
        char nome[64];
        std::snprintf(nome, sizeof nome, "EMPRESA9_%06d_0303.mr", i);
        return pasta / nome;
    };
    for (int i = 0; i < LIMITE_ARQUIVOS_RETRY; ++i)
        std::ofstream(ocupante(i), std::ios::binary)
            .write(modelo.data(), std::streamsize(modelo.size()));
    RetryDoModulo retry;
    ASSERT_EQ(QuantidadeArquivosRetry(), LIMITE_ARQUIVOS_RETRY);

    RegistroTrn r = insere(kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    {
        TravaRegistroTrn* trava = TravaRegistro(r.Empresa, r.Data, r.Nsu);
        RegistraEstornoDevido(&r, nullptr);
        LiberaTravaRegistro(trava);
    }
    ASSERT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 1);

    // Room again, as after a restart that finds the folder emptied.
    for (int i = 0; i < LIMITE_ARQUIVOS_RETRY; ++i) std::filesystem::remove(ocupante(i));
    retry.reinicia();
    ASSERT_EQ(QuantidadeArquivosRetry(), 0);

    // The first exchange: the host takes the request and the answer is lost.
    vessatest::Reply fechada;
    fechada.close = true;
    host_.push(fechada);
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    EnviaDesfazimentoHost(&r, complementar);
    EXPECT_EQ(trata_fila_host(), 1);
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(ExisteRetryPendente(r.Empresa, r.Nsu, r.Data), 0);
    EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 1);

    // Both scanners, due and more than due: one resend, which the host takes.
    for (int passada = 0; passada < 3; ++passada) {
        SCOPED_TRACE(passada);
        reenvios_devidos();
    }
    EXPECT_EQ(pedidos_host("/Cancellation"), 2u);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FALHA);
    EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 0);
    EXPECT_EQ(ExisteRetryPendente(r.Empresa, r.Nsu, r.Data), 0);
}

// NSUs repeat from month to month: an entry stands only for the record of its day. Another day's
// entries of today's NSU, from outside or the module's own, neither hold today's owed reversal
// nor are touched by it; an entry of today's day, written as the module wrote its own before
// they carried the day, holds it as before.
TEST_F(Desfazimento, AnEntryOfAnotherDayDoesNotStandForTodaysReversal) {
    // The NSU begins with the day of the month: a month back, the same NSUs come again.
    clock_.set(zvtest::local_time(2026, 2, 3, 10, 0, 0));
    const RegistroTrn ontem = insere(kCompra, TRN_ESTADO_FINALIZADA);
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    RegistroTrn hoje = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    ASSERT_STREQ(ontem.Nsu, hoje.Nsu);
    ASSERT_EQ(AdicionaPendencia(ontem.Empresa, ontem.Nsu, ontem.Data, 0), 1);
    ASSERT_EQ(AdicionaPendenciaRegistro(ontem.Empresa, ontem.Nsu, ontem.Data, 0), 1);
    EXPECT_EQ(ExistePendenciaRegistro(hoje.Empresa, hoje.Nsu, hoje.Data), 0);
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);

    // The retry mechanism down: today's reversal gets an entry of its own.
    EXPECT_EQ(AdicionaMecanismoRetry(99, &hoje, &empresa), RETRY_INATIVO);
    EXPECT_EQ(ExistePendenciaRegistro(hoje.Empresa, hoje.Nsu, hoje.Data), 1);
    // The host takes it: yesterday's entries stay.
    QuitaEstornoDevido(&hoje);
    EXPECT_EQ(ExistePendenciaRegistro(hoje.Empresa, hoje.Nsu, hoje.Data), 0);
    EXPECT_EQ(ExistePendencia(ontem.Empresa, ontem.Nsu), 1);
    {
        // Running: today's reversal gets its retry file.
        RetryDoModulo retry;
        EXPECT_EQ(AdicionaMecanismoRetry(99, &hoje, &empresa), RETRY_OK);
        EXPECT_EQ(ExisteRetryPendente(hoje.Empresa, hoje.Nsu, hoje.Data), 1);
        RemoveRetry(hoje.Empresa, hoje.Nsu, hoje.Data);

        // An entry "<company>_<NSU>" of today's day comes from outside: it is no record of the
        // reversal the module owes, which gets its retry file.
        RemovePendencia(ontem.Empresa, ontem.Nsu);
        ASSERT_EQ(AdicionaPendencia(hoje.Empresa, hoje.Nsu, hoje.Data, 0), 1);
        EXPECT_EQ(ExistePendenciaRegistro(hoje.Empresa, hoje.Nsu, hoje.Data), 1);
        EXPECT_EQ(EstornoRegistrado(hoje.Empresa, hoje.Nsu, hoje.Data), 0);
        EXPECT_EQ(AdicionaMecanismoRetry(99, &hoje, &empresa), RETRY_OK);
        EXPECT_EQ(ExisteRetryPendente(hoje.Empresa, hoje.Nsu, hoje.Data), 1);
        RemoveRetry(hoje.Empresa, hoje.Nsu, hoje.Data);
    }
    LiberaCopiaEmpresa(&empresa);
}

// A flush of the day file failed (the disk works again since): a confirmation that arrives then
// is written, the file being read back and checked on that write, and the sale the PDV
// completed is finished without a restart.
TEST_F(Desfazimento, AConfirmationAfterAFailedFlushOfTheDayFileIsWritten) {
    const RegistroTrn r = insere(kCompra, 2);
    RegistroTrn outra = insere(kCompra, 2);
    {
        zvtest::DiskLog log;
        log.fail_flushes(EIO, 0, 1);
        outra.Estado = 4;
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        EXPECT_NE(GravaLog(outra.Empresa, &outra, complementar, outra.Nsu, outra.Data), 0);
    }
    trata(128, r);
    EXPECT_EQ(le(r).Estado, 4);
}

// The journal's clock of its checks after a failed flush, moved by the tests.
int64_t g_relogio_sincronia = 0;
int64_t relogio_sincronia() {
    return __atomic_load_n(&g_relogio_sincronia, __ATOMIC_ACQUIRE);
}
void avanca_relogio_sincronia() {
    __atomic_add_fetch(&g_relogio_sincronia, 1000, __ATOMIC_ACQ_REL);
}

// The journal's checks on the test clock for the life of the object.
class RelogioDasConferencias {
  public:
    RelogioDasConferencias() : anterior_(DefineRelogioSincroniaLog(relogio_sincronia)) {
        __atomic_store_n(&g_relogio_sincronia, int64_t{1} << 40, __ATOMIC_RELEASE);
    }
    ~RelogioDasConferencias() { DefineRelogioSincroniaLog(anterior_); }
    RelogioDasConferencias(const RelogioDasConferencias&) = delete;
    RelogioDasConferencias& operator=(const RelogioDasConferencias&) = delete;

  private:
    RelogioSincroniaLog anterior_;
};

// With the disk failing its flushes: a rewrite of another record of the day fails its flush, and
// the journal's clock passes the second before the file's next check, which the next write
// runs (and which fails while the disk is down).
void falha_descarga_do_dia(RegistroTrn outra) {
    outra.Estado = TRN_ESTADO_FINALIZADA;
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    ASSERT_NE(GravaLog(outra.Empresa, &outra, complementar, outra.Nsu, outra.Data), 0);
    avanca_relogio_sincronia();
}

// The lines the system log was given, recorded for the life of the object.
class SistemaGravado {
  public:
    SistemaGravado() : anterior_(DefineRegistroSistema(grava)) {
        std::lock_guard<std::mutex> guarda(trava());
        linhas().clear();
    }
    ~SistemaGravado() { DefineRegistroSistema(anterior_); }
    SistemaGravado(const SistemaGravado&) = delete;
    SistemaGravado& operator=(const SistemaGravado&) = delete;

    // The index of the first line that holds parte; -1 when none does.
    static long indice(const std::string& parte) {
        std::lock_guard<std::mutex> guarda(trava());
        for (size_t i = 0; i < linhas().size(); ++i)
            if (linhas()[i].find(parte) != std::string::npos) return static_cast<long>(i);
        return -1;
    }
    static size_t conta(const std::string& parte) {
        std::lock_guard<std::mutex> guarda(trava());
        size_t n = 0;
        for (const std::string& l : linhas())
            if (l.find(parte) != std::string::npos) ++n;
        return n;
    }

  private:
    static std::mutex& trava() {
        static std::mutex t;
        return t;
    }
    static std::vector<std::string>& linhas() {
        static std::vector<std::string> l;
        return l;
    }
    static void grava(const char* texto) {
        std::lock_guard<std::mutex> guarda(trava());
        linhas().emplace_back(texto);
    }
    RegistroSistemaFn anterior_;
};

// The system log's lines about a held change of the record (each line goes there whole).
size_t linhas_retida(const char* texto, const RegistroTrn& r) {
    return SistemaGravado::conta(std::string(texto) + ": [Empresa " + r.Empresa + " | NSU " +
                                 r.Nsu + " |");
}

// A flush of the day file failed and the disk is still down, so the file fails its check: a
// confirmation or an undo that arrives then is held, said in the message file, and written once
// the disk works again; the answer to the PDV and the reversal went when it arrived, once.
TEST_F(Desfazimento, AChangeArrivingWhileTheDayFileFailsItsCheckIsHeldAndWrittenLater) {
    struct Caso {
        const char* nome;
        bool desfazimento;
        uint8_t depois;
        size_t estornos;
    };
    const Caso casos[] = {
        {"a confirmation", false, TRN_ESTADO_FINALIZADA, 0},
        {"an undo", true, TRN_ESTADO_COMPRA_ESTORNADA, 1},
    };
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn outra = insere(kCompra, 2);
        const RegistroTrn r = insere(kCompra, 2, "1500", 7);  // the terminal's newest
        const size_t estornos_antes = pedidos_host("/Cancellation");
        {
            zvtest::DiskLog log;
            log.fail_flushes(EIO);
            ASSERT_NO_FATAL_FAILURE(falha_descarga_do_dia(outra));
            if (caso.desfazimento) {
                desfaz(8);
                const Bytes resposta = recebe();
                ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
                EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_ACEITA);
            } else {
                trata(128, r);
            }
            EXPECT_EQ(le(r).Estado, 2);
            EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", r), 1u);
            // The check still fails: the change stays held.
            avanca_relogio_sincronia();
            EXPECT_EQ(TentaEscritasRetidas(1), 1);
            EXPECT_EQ(le(r).Estado, 2);
        }
        // The disk works again: the file passes its check and takes the held change.
        avanca_relogio_sincronia();
        EXPECT_EQ(TentaEscritasRetidas(1), 0);
        EXPECT_EQ(le(r).Estado, caso.depois);
        EXPECT_EQ(linhas_retida("Escrita retida gravada", r), 1u);
        EXPECT_EQ(TentaEscritasRetidas(1), 0);
        EXPECT_EQ(linhas_retida("Escrita retida gravada", r), 1u);
        EXPECT_EQ(pedidos_host("/Cancellation") - estornos_antes, caso.estornos);
        drena_fila_host();
    }
}

// Held changes tried by several threads at once (the main loop's timer, the writers of later
// changes) are each written once.
TEST_F(Desfazimento, HeldChangesTriedFromManyThreadsAreWrittenOnce) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    const RegistroTrn outra = insere(kCompra, 2);
    std::vector<RegistroTrn> retidos;
    for (int i = 0; i < 3; ++i) retidos.push_back(insere(kCompra, 2));
    {
        zvtest::DiskLog log;
        log.fail_flushes(EIO);
        ASSERT_NO_FATAL_FAILURE(falha_descarga_do_dia(outra));
        for (const RegistroTrn& r : retidos) trata(128, r);
    }
    avanca_relogio_sincronia();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { TentaEscritasRetidas(1); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    // Three held changes fill one of the operator's message slots, not six: the hold and its
    // log text go through the summary of repeated lines (each record's line is in the system
    // log).
    EXPECT_EQ(zvtest::message_count("Escrita retida ate o arquivo ser conferido"), 1u);
    EXPECT_EQ(zvtest::message_count("Erro GravaLog - TrataConfirmacaoPdv[1]"), 1u);
    for (const RegistroTrn& r : retidos) {
        SCOPED_TRACE(r.Nsu);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", r), 1u);
        EXPECT_EQ(linhas_retida("Escrita retida gravada", r), 1u);
        EXPECT_EQ(linhas_retida("Escrita retida dispensada", r), 0u);
    }
}

// A held change the disk still refuses when the process ends is said, not dropped silently.
TEST_F(Desfazimento, AHeldChangeStillUnwrittenAtTheEndIsSaid) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    const RegistroTrn outra = insere(kCompra, 2);
    const RegistroTrn r = insere(kCompra, 2);
    zvtest::DiskLog log;
    log.fail_flushes(EIO);
    ASSERT_NO_FATAL_FAILURE(falha_descarga_do_dia(outra));
    trata(128, r);
    EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", r), 1u);
    avanca_relogio_sincronia();
    EncerraEscritasRetidas();
    EXPECT_EQ(linhas_retida("Escrita retida nao gravada ao encerrar", r), 1u);
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    EXPECT_EQ(le(r).Estado, 2);
}

// The main journal file of the record's day under the root.
std::string arquivo_principal(const std::filesystem::path& raiz, const RegistroTrn& r) {
    const std::string nome = std::string("LOG_") + r.Data + ".";
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
        if (e.path().filename().string().rfind(nome, 0) == 0) return e.path().string();
    return {};
}

// falha_descarga_do_dia with only the flushes of outra's day file failing on the disk log.
void falha_descarga_do_arquivo(zvtest::DiskLog& log, const std::filesystem::path& raiz,
                               const RegistroTrn& outra) {
    log.fail_flushes(EIO, zvtest::DiskLog::inode_of(arquivo_principal(raiz, outra)));
    falha_descarga_do_dia(outra);
}

// A change the journal takes after held ones shows that the day file takes writes again: the
// PDV worker that wrote it only wakes the held changes' writer, which writes them.
TEST_F(Desfazimento, HeldChangesAreWrittenByTheirWriterOffThePdvPath) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    const RegistroTrn outra = insere(kCompra, 2);
    const RegistroTrn r = insere(kCompra, 2);
    const RegistroTrn seguinte = insere(kCompra, 2);
    {
        zvtest::DiskLog log;
        log.fail_flushes(EIO);
        ASSERT_NO_FATAL_FAILURE(falha_descarga_do_dia(outra));
        trata(128, r);
    }
    avanca_relogio_sincronia();
    trata(128, seguinte);
    EXPECT_EQ(le(seguinte).Estado, TRN_ESTADO_FINALIZADA);
    EXPECT_EQ(le(r).Estado, 2);  // not on the PDV worker's path
    std::thread escritor(GravaEscritasRetidas, nullptr);
    // A guard against a hang, not a timing: the writer was woken before it started.
    for (int i = 0; i < 3000 && le(r).Estado != TRN_ESTADO_FINALIZADA; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EncerraEscritasRetidas();
    escritor.join();
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
    EXPECT_EQ(linhas_retida("Escrita retida gravada", r), 1u);
    EXPECT_EQ(linhas_retida("Escrita retida nao gravada ao encerrar", r), 0u);
}

// An undo or a 129 arrives while the day file refuses writes (only that file: the retry folder
// and the pending file take theirs): its change 2 to 89 is held and its reversal sent at once
// (so too a purchase's failed exchange, 1 to 91, ending in 5). The
// reversal's course runs while the file still refuses, on the held state: the host taking it,
// on the first send or on the resend of what carries it (the retry file, or the module's own
// pending entry when the retry folder is full), holds 6 behind 89, and the carrier stays until
// 6 is on disk. The record ends in 6, the reversal taken, and no later start sends it again.
TEST_F(Desfazimento, AHeldUndosReversalEndsTheRecordUndoneAndIsNotSentAgain) {
    struct Caso {
        const char* nome;
        bool perde_resposta;  // the host's answer to the first send is lost
        bool pasta_cheia;     // the retry folder at its cap: a pending entry carries it
        uint8_t funcao;       // 2 an undo, 129, 1 a purchase whose exchange failed (1 to 91),
                              // or 0 a purchase the start-up pass finds in progress (1 to 91)
    };
    const Caso casos[] = {
        {"the host takes the first send", false, false, 2},
        {"the first answer is lost, the retry file resends", true, false, 2},
        {"the first answer is lost, the pending entry resends", true, true, 2},
        {"a 129, the host takes the first send", false, false, 129},
        {"a 129, the first answer is lost, the retry file resends", true, false, 129},
        {"a failed exchange, the first answer is lost, the retry file resends", true, false, 1},
        {"the start-up pass's 91, the first answer is lost, the retry file resends", true, false,
         0},
    };
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    RetryDoModulo retry;
    const std::filesystem::path pasta = root_ / "tmp/265/retry";
    const auto ocupante = [&pasta](int i) {
        char nome[64];
        std::snprintf(nome, sizeof nome, "EMPRESA9_%06d_0303.mr", i);
        return pasta / nome;
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn outra = insere(kCompra, 2);
        const bool em_andamento = caso.funcao == 1 || caso.funcao == 0;
        const uint8_t inicial = em_andamento ? TRN_ESTADO_EM_ANDAMENTO : 2;
        const RegistroTrn r = insere(kCompra, inicial, "1500", 7);  // the terminal's newest
        const uint8_t final = em_andamento ? TRN_ESTADO_FALHA : TRN_ESTADO_DESFEITA;
        if (caso.pasta_cheia) {
            std::filesystem::create_directories(pasta);
            const std::vector<char> modelo(TAM_CABECALHO_RETRY, 0);
            for (int i = 0; i < LIMITE_ARQUIVOS_RETRY; ++i)
                std::ofstream(ocupante(i), std::ios::binary)
                    .write(modelo.data(), std::streamsize(modelo.size()));
            retry.reinicia();
        }
        const auto carregado = [&r] {
            return ExisteArquivoRetry(r.Empresa, r.Nsu, r.Data) +
                   ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data);
        };
        const size_t antes = pedidos_host("/Cancellation");
        {
            zvtest::DiskLog log;
            ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
            if (caso.perde_resposta) {
                vessatest::Reply fechada;
                fechada.close = true;
                host_.push(fechada);
            }
            if (caso.funcao == 129) {
                trata(129, r);
            } else if (caso.funcao == 2) {
                desfaz(8);
                const Bytes resposta = recebe();
                ASSERT_GE(resposta.size(), size_t{CABECALHO_PDV_TAMANHO});
                EXPECT_EQ(resposta[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_ACEITA);
            } else if (caso.funcao == 0) {
                DefineInicioModulo("20990101000000");
                EXPECT_EQ(Acerta_pendencia(nullptr), 0);
                DefineInicioModulo("");
            } else {
                uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
                const Bytes pedido = pedido_registro(1, r);
                DadosPedido dados{};
                RegistroTrn copia = r;
                TrataComunicacaoHostErro(pedido.data(), &copia, complementar, "", &dados);
                recebe();
            }
            EXPECT_EQ(trata_fila_host(), 1);
            EXPECT_EQ(carregado(), 1);
            // Both resends, due: the one that carries the reversal sends it when the first
            // answer was lost, and nothing once the host took it.
            for (int passada = 0; passada < 2; ++passada) {
                SCOPED_TRACE(passada);
                reenvios_devidos();
                EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.perde_resposta ? 2u : 1u);
                EXPECT_EQ(le(r).Estado, inicial);
                EXPECT_EQ(carregado(), 1);
            }
            // A confirmation decides from the held state too: the record is not confirmed.
            trata(128, r);
        }
        if (caso.pasta_cheia) {
            for (int i = 0; i < LIMITE_ARQUIVOS_RETRY; ++i) std::filesystem::remove(ocupante(i));
            retry.reinicia();
        }
        // The disk works again: 6 is written and the carrier goes.
        avanca_relogio_sincronia();
        EXPECT_EQ(TentaEscritasRetidas(1), 0);
        EXPECT_EQ(le(r).Estado, final);
        EXPECT_EQ(carregado(), 0);
        EXPECT_EQ(linhas_retida("Escrita retida gravada", r), 1u);
        // A later start finds nothing owed.
        ASSERT_NO_FATAL_FAILURE(proximo_inicio(retry));
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.perde_resposta ? 2u : 1u);
        EXPECT_EQ(le(r).Estado, final);
    }
}

// The process ends (kill -9) while the day file refuses writes: the held 89 of an undo is lost
// and the record is still approved, awaiting confirmation, on disk, though the PDV was told of
// the undo and the host took the reversal. The reversal's retry file was on disk before either
// heard of it; the next start finds it beside the record and sets the record to 89, whichever
// of the start-up pass, the retry scanner and a confirmation comes first: it is never
// confirmed, and the retry file sends the reversal, which settles it in 6.
TEST_F(Desfazimento, AnUndoLostWithItsHeldChangeIsFinishedByTheNextStart) {
    enum class Primeiro { passagem, scanner, confirmacao };
    struct Caso {
        const char* nome;
        Primeiro primeiro;  // what meets the record first after the start
    };
    const Caso casos[] = {
        {"the start-up pass first", Primeiro::passagem},
        {"the retry scanner first", Primeiro::scanner},
        {"a confirmation first", Primeiro::confirmacao},
    };
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    RetryDoModulo retry;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn outra = insere(kCompra, 2);
        const RegistroTrn r = insere(kCompra, 2, "1500", 7);
        const size_t antes = pedidos_host("/Cancellation");
        {
            zvtest::DiskLog log;
            ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
            desfaz(8);
            recebe();
            EXPECT_EQ(trata_fila_host(), 1);
            // What a kill leaves: the held changes are gone with the process.
            EncerraEscritasRetidas();
        }
        avanca_relogio_sincronia();  // the disk works again
        EXPECT_EQ(linhas_retida("Escrita retida nao gravada ao encerrar", r), 1u);
        ASSERT_EQ(le(r).Estado, 2);
        ASSERT_EQ(ExisteArquivoRetry(r.Empresa, r.Nsu, r.Data), 1);
        if (caso.primeiro == Primeiro::scanner) {
            retry.reinicia();
            clock_.advance(3601);
            VerificaPendenciasAgora();
            // Set to 89 and reversed: the resend the host took settles it at once.
            EXPECT_EQ(le(r).Estado, TRN_ESTADO_DESFEITA);
            trata_fila_host();
        } else if (caso.primeiro == Primeiro::confirmacao) {
            retry.reinicia();
            trata(128, r);
            EXPECT_EQ(le(r).Estado, TRN_ESTADO_COMPRA_ESTORNADA);
        }
        ASSERT_NO_FATAL_FAILURE(proximo_inicio(retry));
        EXPECT_EQ(zvtest::message_count("Desfazimento nao gravado retomado: [Empresa " +
                                        std::string(r.Empresa) + " | NSU " + r.Nsu + " |"),
                  1u);
        // Once more to the host, by the retry file only: it settles the record.
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, 2u);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_DESFEITA);
        EXPECT_EQ(ExisteArquivoRetry(r.Empresa, r.Nsu, r.Data), 0);
        // Never confirmable.
        trata(128, r);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_DESFEITA);
    }
}

// An entry "<company>_<NSU>" of the record's day written from outside is no record of an undo:
// a purchase awaiting confirmation beside it is confirmed by a 128 that reaches it first, and a
// start leaves it awaiting confirmation. The entry follows the pending pass's rules alone: it is
// removed without a send while its record awaits confirmation, and reverses a confirmed one.
TEST_F(Desfazimento, AnEntryFromOutsideDoesNotUndoASaleAwaitingConfirmation) {
    struct Caso {
        const char* nome;
        bool confirma_antes;  // a 128 reaches the record before the next start
        size_t estornos;
    };
    const Caso casos[] = {
        {"the start-up pass first", false, 0},
        {"a confirmation first", true, 1},
    };
    fwtest::SinkRecording mensagens;
    RetryDoModulo retry;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, 2);
        ASSERT_EQ(AdicionaPendencia(r.Empresa, r.Nsu, r.Data, 0), 1);
        const size_t antes = pedidos_host("/Cancellation");
        if (caso.confirma_antes) {
            retry.reinicia();
            trata(128, r);
            EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
        }
        ASSERT_NO_FATAL_FAILURE(proximo_inicio(retry));
        EXPECT_EQ(le(r).Estado, caso.confirma_antes ? TRN_ESTADO_FINALIZADA : 2);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.estornos);
        EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), 0);
        EXPECT_EQ(ExisteArquivoRetry(r.Empresa, r.Nsu, r.Data), 0);
        EXPECT_EQ(zvtest::message_count("Desfazimento nao gravado retomado: [Empresa " +
                                        std::string(r.Empresa) + " | NSU " + r.Nsu + " |"),
                  0u);
        trata(128, r);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
    }
}

// The host takes the reversal an entry from outside sends for a finished record whose change is
// held while the day file refuses writes: the entry goes at once, and no later pass sends it
// again (nor counts the host's later refusals of it up to giving the record up).
TEST_F(Desfazimento, AnEntryFromOutsideTheHostTookIsNotSentAgainWhileTheRecordIsHeld) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    const RegistroTrn outra = insere(kCompra, 2);
    const RegistroTrn r = insere(kCompra, 2);
    {
        zvtest::DiskLog log;
        ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
        trata(128, r);
        ASSERT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", r), 1u);
        ASSERT_EQ(AdicionaPendencia(r.Empresa, r.Nsu, r.Data, 0), 1);
        const size_t antes = pedidos_host("/Cancellation");
        vessatest::Reply negada;
        negada.rspn = "DECL";
        negada.rspnRsn = "1000";
        std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
        for (int passada = 0; passada < 4; ++passada) {
            SCOPED_TRACE(passada);
            if (passada > 0) host_.push(negada);
            clock_.advance(61);
            VarreTabPend(buffer.data());
            trata_fila_host();
            EXPECT_EQ(pedidos_host("/Cancellation") - antes, 1u);
            EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), 0);
        }
    }
    avanca_relogio_sincronia();
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
}

// A cancellation confirmed while the day file refuses writes: the purchase's change (to 135, or
// 133 for a part) and the cancellation's (to 4, with the purchase's amount) are held like any
// other, are the records' state for this process meanwhile, and are written in that order once
// the file takes writes again.
TEST_F(Desfazimento, ACancellationConfirmedDuringAnOutageIsHeldAndWrittenInOrder) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    const RegistroTrn outra = insere(kCompra, 2);
    RegistroTrn compra = insere(kCompra, 4, "8000");
    std::strcpy(compra.ReferenciaHost, ("REFCOMPRA" + std::string(compra.Nsu)).c_str());
    grava(compra);
    RegistroTrn cancelamento = insere(kCancelamento, 2, "5000");
    std::strcpy(cancelamento.NsuOriginal, compra.Nsu);
    std::strcpy(cancelamento.DataOriginal, "03032026");
    grava(cancelamento);
    {
        zvtest::DiskLog log;
        ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
        trata(128, cancelamento);
        EXPECT_EQ(le(compra).Estado, 4);
        EXPECT_EQ(le(cancelamento).Estado, 2);
        EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", compra), 1u);
        EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", cancelamento), 1u);
        // Held, the cancellation no longer awaits confirmation: a 129 changes nothing.
        trata(129, cancelamento);
        EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", cancelamento), 1u);
    }
    avanca_relogio_sincronia();
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    EXPECT_EQ(le(compra).Estado, TRN_ESTADO_CANCELADA_PARCIAL);
    const RegistroTrn lido = le(cancelamento);
    EXPECT_EQ(lido.Estado, TRN_ESTADO_FINALIZADA);
    uint8_t bytes[TRN_TAM_REGISTRO];
    SerializaRegistroTrn(&lido, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 296), 5), std::string("8000", 5));
    const auto gravada = [](const RegistroTrn& r) {
        return SistemaGravado::indice(std::string("Escrita retida gravada: [Empresa ") +
                                      r.Empresa + " | NSU " + r.Nsu + " |");
    };
    ASSERT_GE(gravada(compra), 0);
    ASSERT_GE(gravada(cancelamento), 0);
    EXPECT_LT(gravada(compra), gravada(cancelamento));
}

// A rewrite of the held-or-written path given a log text logs it once through RegistraAudit
// when the journal refuses it (the change is then held and written later), and nothing when the
// record is written, left as it is or cannot be read.
TEST_F(Desfazimento, ALogTextIsLoggedOnlyWhenTheJournalRefusesTheRewrite) {
    fwtest::SinkRecording gravacao;
    SistemaGravado sistema;
    RegistroTrn r = insere(kCompra, 2);
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    const auto regrava = [&](const char* erro) {
        TravaRegistroTrn* trava = TravaRegistro(r.Empresa, r.Data, r.Nsu);
        const int32_t rc = RegravaRegistro(&r, complementar, "Regravacao", erro);
        LiberaTravaRegistro(trava);
        return rc;
    };
    const auto auditados = [] {
        std::vector<std::string> textos;
        for (const auto& a : fwtest::Audits())
            if (a.data.find("Escrita retida") == std::string::npos) textos.push_back(a.data);
        return textos;
    };
    EXPECT_EQ(regrava("regravado"), 0);
    EXPECT_EQ(MudaEstadoRegistro(kEmpresa, r.Nsu, r.Data, TRN_ESTADO_FINALIZADA, "Mudanca",
                                 "escrito"),
              0);
    EXPECT_EQ(MudaEstadoPendente(kEmpresa, r.Nsu, r.Data, TRN_ESTADO_APROVADA_CONSULTA, "Marca",
                                 "deixado"),
              2);
    EXPECT_NE(MudaEstadoRegistro(kEmpresa, "030099", r.Data, TRN_ESTADO_FINALIZADA, "Mudanca",
                                 "nao lido"),
              0);
    EXPECT_TRUE(auditados().empty());

    {
        zvtest::SyscallsPatch patch;
        patch->pwrite = zvtest::fail_pwrite_of<TRN_TAM_REGISTRO>;  // a main record
        EXPECT_EQ(MudaEstadoRegistro(kEmpresa, r.Nsu, r.Data, TRN_ESTADO_CANCELADA, "Mudanca",
                                     "Erro GravaLog - teste"),
                  1);
        r.Estado = TRN_ESTADO_CANCELADA_PARCIAL;
        EXPECT_EQ(regrava("Erro GravaLog - regrava"), 1);
    }
    EXPECT_EQ(auditados(),
              (std::vector<std::string>{"Erro GravaLog - teste", "Erro GravaLog - regrava"}));
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_CANCELADA_PARCIAL);
}

// The check of a request that names an earlier record (a cancellation of the purchase, a status
// query of it) on the record as this process has it; the reason it gives ("" when it passes).
std::string confere_referencia(uint16_t tipo, const RegistroTrn& referida) {
    ContextoTrn* c = AlocaContexto();
    RegistroTrn& r = c->Registro;
    std::strcpy(r.Empresa, referida.Empresa);
    std::strcpy(r.NsuOriginal, referida.Nsu);
    std::strcpy(r.Cartao, referida.Cartao);
    std::strcpy(r.Valor, referida.Valor);
    r.TipoTransacao = tipo;
    char motivo[TAM_MOTIVO] = {};
    const int32_t rc = tipo == TIPO_TRN_CONSULTA_ESTADO
                           ? ConfereConsultaEstado(c, referida.Data, motivo)
                           : ConfereCancelamento(c, referida.Data, motivo);
    LiberaContexto(c);
    EXPECT_EQ(rc, motivo[0] == '\0' ? 1 : 0);
    return motivo;
}

// A purchase of an earlier day whose cancellation was confirmed while that day's file refuses
// writes: the purchase's 135 is held, the cancellation's 4 is written in today's file. A second
// cancellation of the purchase is refused as it is once the 135 is written: a second refund
// never passes the check.
TEST_F(Desfazimento, ASecondCancellationOfAPurchaseWhoseCancellationIsHeldIsRefused) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    clock_.set(zvtest::local_time(2026, 3, 2, 10, 0, 0));
    const RegistroTrn outra = insere(kCompra, 2);
    const RegistroTrn compra = insere(kCompra, TRN_ESTADO_FINALIZADA, "8000");
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    RegistroTrn cancelamento = insere(kCancelamento, 2, "8000");
    std::strcpy(cancelamento.NsuOriginal, compra.Nsu);
    std::strcpy(cancelamento.DataOriginal, "02032026");
    grava(cancelamento);
    EXPECT_EQ(confere_referencia(kCancelamento, compra), "");
    {
        zvtest::DiskLog log;
        ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
        trata(128, cancelamento);
        EXPECT_EQ(le(compra).Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_EQ(le(cancelamento).Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", compra), 1u);
        EXPECT_EQ(confere_referencia(kCancelamento, compra), "Cancelamento invalido");
    }
    avanca_relogio_sincronia();
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    EXPECT_EQ(le(compra).Estado, TRN_ESTADO_CANCELADA);
    EXPECT_EQ(confere_referencia(kCancelamento, compra), "Cancelamento invalido");
}

// A status query checks the purchase as this process has it, and its answer marks the purchase
// 170 only while it still awaits confirmation in its held-or-written state: a confirmation or
// an undo made since the query was checked (held while the day file refuses writes, or written)
// is never turned back into "awaiting confirmation".
TEST_F(Desfazimento, TheStatusQueryDecidesAndMarksOnTheHeldState) {
    struct Caso {
        const char* nome;
        uint8_t funcao;  // the request after the query's check: 128, 129, or 0 none
        bool retido;     // made while the day file refuses writes
        const char* motivo;  // a second query's check after that request
        uint8_t final;
    };
    const Caso casos[] = {
        {"still awaiting confirmation", 0, false, "", TRN_ESTADO_APROVADA_CONSULTA},
        {"still awaiting while the file refuses writes", 0, true, "",
         TRN_ESTADO_APROVADA_CONSULTA},
        {"confirmed, written", 128, false, "Consulta Estado invalida", TRN_ESTADO_FINALIZADA},
        {"confirmed, held", 128, true, "Consulta Estado invalida", TRN_ESTADO_FINALIZADA},
        {"undone, held", 129, true, "Consulta Estado invalida", TRN_ESTADO_COMPRA_ESTORNADA},
    };
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn outra = insere(kCompra, 2);
        const RegistroTrn compra = insere(kCompra, 2, "8000");
        EXPECT_EQ(confere_referencia(TIPO_TRN_CONSULTA_ESTADO, compra), "");
        RegistroTrn consulta = insere(kConsulta, TRN_ESTADO_EM_ANDAMENTO, "8000");
        std::strcpy(consulta.NsuOriginal, compra.Nsu);
        std::strcpy(consulta.DataOriginal, "03032026");
        std::strcpy(consulta.MotivoHost, "0000");
        grava(consulta);
        {
            zvtest::DiskLog log;
            if (caso.retido) {
                ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
            }
            if (caso.funcao != 0) trata(caso.funcao, compra);
            drena_fila_host();  // an undo's reversal: its answer is not this test's
            EXPECT_EQ(confere_referencia(TIPO_TRN_CONSULTA_ESTADO, compra), caso.motivo);
            // The host's answer to the query.
            ContextoTrn* c = contexto_de(pedido_registro(1, consulta));
            c->Registro = consulta;
            TrataRespostaConsultaEstado(c);
            LiberaContexto(c);
            recebe();
        }
        avanca_relogio_sincronia();
        EXPECT_EQ(TentaEscritasRetidas(1), 0);
        EXPECT_EQ(le(compra).Estado, caso.final);
        EXPECT_EQ(le(consulta).Estado, TRN_ESTADO_FINALIZADA);
    }
}

// A write whose flush failed may still be on disk: a 129's 2 to 89 (or a failed exchange's 1 to
// 91) reaches the file though its flush fails, and is held; the host takes the reversal and its
// answer is held behind it. Once the file takes writes the disk reads 89 (91): the held record
// is written over it, the retry file goes with it, and a later start sends nothing again.
TEST_F(Desfazimento, AHeldChangeIsWrittenOverAWriteWhoseFlushFailedButLanded) {
    struct Caso {
        const char* nome;
        uint8_t funcao;  // 129, or 1 a purchase whose exchange failed
        uint8_t inicial;
        uint8_t no_disco;  // what the write whose flush failed left
        uint8_t final;
    };
    const Caso casos[] = {
        {"a 129", 129, 2, TRN_ESTADO_COMPRA_ESTORNADA, TRN_ESTADO_DESFEITA},
        {"a failed exchange", 1, TRN_ESTADO_EM_ANDAMENTO, TRN_ESTADO_ESTORNADA_NA_PARTIDA,
         TRN_ESTADO_FALHA},
    };
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    RetryDoModulo retry;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, caso.inicial);
        const size_t antes = pedidos_host("/Cancellation");
        {
            zvtest::DiskLog log;
            log.fail_flushes(EIO, zvtest::DiskLog::inode_of(arquivo_principal(root_.path(), r)));
            if (caso.funcao == 129) {
                trata(129, r);
            } else {
                uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
                const Bytes pedido = pedido_registro(1, r);
                DadosPedido dados{};
                RegistroTrn copia = r;
                TrataComunicacaoHostErro(pedido.data(), &copia, complementar, "", &dados);
                recebe();
            }
            EXPECT_EQ(trata_fila_host(), 1);
            EXPECT_EQ(pedidos_host("/Cancellation") - antes, 1u);
            EXPECT_EQ(le(r).Estado, caso.no_disco);
            EXPECT_EQ(ExisteArquivoRetry(r.Empresa, r.Nsu, r.Data), 1);
        }
        avanca_relogio_sincronia();
        EXPECT_EQ(TentaEscritasRetidas(1), 0);
        EXPECT_EQ(le(r).Estado, caso.final);
        EXPECT_EQ(linhas_retida("Escrita retida gravada", r), 1u);
        EXPECT_EQ(linhas_retida("Escrita retida dispensada", r), 0u);
        EXPECT_EQ(ExisteArquivoRetry(r.Empresa, r.Nsu, r.Data), 0);
        ASSERT_NO_FATAL_FAILURE(proximo_inicio(retry));
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, 1u);
        EXPECT_EQ(le(r).Estado, caso.final);
    }
}

// A held rewrite of the whole record keeps the whole record: a failed exchange of a status
// query rewritten while the day file refuses writes is written, once the file takes writes
// again, with every field the exchange set, not only its state.
TEST_F(Desfazimento, AHeldRewriteKeepsTheWholeRecord) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    const RegistroTrn outra = insere(kCompra, 2);
    const RegistroTrn r = insere(kConsulta, TRN_ESTADO_EM_ANDAMENTO);
    {
        zvtest::DiskLog log;
        ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        const Bytes pedido = pedido_registro(1, r);
        DadosPedido dados{};
        RegistroTrn copia = r;
        std::strcpy(copia.CodigoResposta, "96");
        std::strcpy(copia.Autorizacao, "Z9Y8X7");
        TrataComunicacaoHostErro(pedido.data(), &copia, complementar, "", &dados);
        recebe();
        EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", r), 1u);
    }
    avanca_relogio_sincronia();
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    const RegistroTrn lido = le(r);
    EXPECT_EQ(lido.Estado, TRN_ESTADO_FALHA);
    EXPECT_STREQ(lido.CodigoResposta, "96");
    EXPECT_STREQ(lido.Autorizacao, "Z9Y8X7");
}

// A retry file whose message reads as neither a reversal nor an advice (damaged, or deciphered
// with keys made anew) is said to be unreadable; for a purchase it is the reversal, the only
// message the module keeps for one: sent as a reversal and settled when the host takes it. A
// damaged byte that reads as an advice (3) is no advice for a purchase that awaits none: it is
// said and sent as the reversal too, never as an advice that would confirm the sale.
TEST_F(Desfazimento, ARetryFileOfAnUnknownTypeIsSaidAndSentAsTheReversal) {
    for (const uint8_t tipo : {uint8_t{0x5A}, uint8_t{TIPO_MSG_ADVICE}}) {
        SCOPED_TRACE(static_cast<int>(tipo));
        fwtest::SinkRecording mensagens;
        const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
        const size_t antes = pedidos_host("/Cancellation");
        const size_t requests = host_.requests().size();
        CabecalhoRetry c{};
        std::strcpy(c.Id.Empresa, r.Empresa);
        std::strcpy(c.Id.Nsu, r.Nsu);
        std::strcpy(c.Id.Data, r.Data);
        uint8_t mensagem[1] = {tipo};
        EXPECT_EQ(Reenvio(mensagem, 1, &c, 2), 2);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, 1u);
        EXPECT_EQ(host_.requests().size() - requests, 1u);
        EXPECT_EQ(trata_fila_host(), 1);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_DESFEITA);
        EXPECT_EQ(zvtest::message_count("Arquivo de retry ilegivel (tipo " +
                                        std::to_string(tipo) + "): [NSU " + std::string(r.Nsu)),
                  1u);
    }
}

// A resend the host took while the day file refuses writes, before the host-reply worker came
// to the answer: the settled state is held by the resend itself, so the file that carries the
// reversal stays (0) until that state is on disk; a kill meanwhile leaves the carrier, not a
// record that owes its reversal with nothing to send it.
TEST_F(Desfazimento, AResendTakenWhileTheFileRefusesWritesHoldsTheSettledStateAndKeepsItsFile) {
    RelogioDasConferencias relogio;
    fwtest::SinkRecording mensagens;
    SistemaGravado sistema;
    const RegistroTrn outra = insere(kCompra, 2);
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    CabecalhoRetry c{};
    std::strcpy(c.Id.Empresa, r.Empresa);
    std::strcpy(c.Id.Nsu, r.Nsu);
    std::strcpy(c.Id.Data, r.Data);
    uint8_t mensagem[1] = {TIPO_MSG_ESTORNO};
    {
        zvtest::DiskLog log;
        ASSERT_NO_FATAL_FAILURE(falha_descarga_do_arquivo(log, root_.path(), outra));
        EXPECT_EQ(Reenvio(mensagem, 1, &c, 2), 0);
        EXPECT_EQ(linhas_retida("Escrita retida ate o arquivo ser conferido", r), 1u);
        // The next scan finds the reversal settled for this process: nothing is sent again.
        const size_t antes = pedidos_host("/Cancellation");
        EXPECT_EQ(Reenvio(mensagem, 1, &c, 2), 0);
        EXPECT_EQ(pedidos_host("/Cancellation"), antes);
        EXPECT_EQ(trata_fila_host(), 1);
    }
    avanca_relogio_sincronia();
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FALHA);
    EXPECT_EQ(Reenvio(mensagem, 1, &c, 2), 2);
}

// The reversal a 129 starts is an exchange of its own: its deadline counts from its start, not
// from the 129's arrival, so a 129 that waited long still gets its reversal's whole time-out
// (the host answers it after 2.5 s, past what the 129's own deadline left).
TEST_F(Desfazimento, TheReversalOfANonConfirmationHasItsOwnDeadline) {
    moduletest::RelogioPrazosFixo prazos;
    const RegistroTrn r = insere(kCompra, 2);
    vessatest::Reply lenta;
    lenta.delayMs = 2500;
    host_.push(lenta);
    ContextoTrn* c = contexto_de(pedido_registro(129, r));
    c->Chegada = RelogioPrazosMs() - 3600 * 1000;  // an hour ago: its own deadline is long past
    TrataNaoConfirmacaoPdv(c);
    LiberaContexto(c);
    EXPECT_EQ(trata_fila_host(), 1);
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_DESFEITA);
}

// The retry-folder look-ups a test counts: the status calls of the folder "retry" and of the
// names under it (a look-up may answer from a kept listing after one look at the folder).
std::atomic<int> g_buscas_retry{0};
int (*g_status_anterior)(int, const char*, int, unsigned int, struct statx*) = nullptr;
int conta_status(int pasta, const char* caminho, int flags, unsigned int mascara,
                 struct statx* saida) {
    if (caminho != nullptr && std::strstr(caminho, "/retry") != nullptr) ++g_buscas_retry;
    return g_status_anterior(pasta, caminho, flags, mascara, saida);
}

// A confirmation of a purchase awaiting it without a held change asks whether its reversal is
// recorded only when the record was inserted before this run's start: an undo whose change
// never reached the disk is an earlier run's. A purchase of this run is confirmed without a
// look at the retry folder. The journal stamps a record to the second: an earlier run's record
// of the start's own second is the earlier run's.
TEST_F(Desfazimento, AConfirmationAsksForARecordedReversalOnlyOfAnEarlierRunsPurchase) {
    struct Caso {
        const char* nome;
        const char* inicio;  // the start mark of this run (the clock reads 14:15:16)
        bool marcado_antes;  // the mark was set before the purchase was inserted
        bool pergunta;
    };
    const Caso casos[] = {
        {"inserted by this run", "20260303000000", false, false},
        {"inserted before this run's start", "20260304000000", false, true},
        {"inserted by this run in its start's second", "20260303141516", true, false},
        {"inserted by an earlier run in this run's start second", "20260303141516", false, true},
    };
    RetryDoModulo retry;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        if (caso.marcado_antes) DefineInicioModulo(caso.inicio);
        const RegistroTrn r = insere(kCompra, 2);
        if (!caso.marcado_antes) DefineInicioModulo(caso.inicio);
        g_buscas_retry = 0;
        g_status_anterior = ZV_FileSyscalls()->status;
        ZV_FileSyscalls()->status = conta_status;
        trata(128, r);
        ZV_FileSyscalls()->status = g_status_anterior;
        DefineInicioModulo("");
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_EQ(g_buscas_retry.load() > 0, caso.pergunta);
    }
}

}  // namespace
