// The host exchange of a transaction context, the copy of the host's reply into the journal
// record and answer area, and the module's side of the web-service client.
#include "module/troca_host.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/tracesink.h"
#include "module/audit_websvc.h"
#include "module/comprovantes.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/documentos_host.h"
#include "module/empresa_modulo.h"
#include "module/gestao_terminal.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/resposta_host.h"
#include "module/resposta_pdv.h"
#include "runtime/atomic.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "stores/company_record.h"
#include "transport/wscodes.h"

namespace {

constexpr const char kFonte[] = "troca_host";
constexpr const char kServico[] = "vessa";
constexpr int32_t kNumeroModulo = 265;

struct ConversaoResposta {
    const char* motivo;
    const char* codigo;
};
constexpr ConversaoResposta kConversoes[] = {
    {"0000", "00"}, {"1000", "05"}, {"1017", "55"}, {"1007", "01"},
    {"1008", "02"}, {"1009", "03"}, {"2000", "04"}, {"9999", "06"},
    {"2007", "07"}, {"9123", "09"}, {"1006", "05"}, {"9109", "96"},
};

template <size_t N>
void copia_se_houver(char (&destino)[N], const char* origem) {
    if (origem[0] != '\0') ZV_StrCopy(destino, N, origem);
}

// Steps 1, 2, 3 and 8 of the reply copy, common to every transaction reply.
void copia_resposta_comum(ContextoTrn* contexto, const RespostaHost* resposta) {
    RegistroTrn& r = contexto->Registro;
    MarcaDataHoraHost(&r);
    if (resposta->Motivo[0] != '\0') {
        ZV_StrCopy(r.MotivoHost, sizeof r.MotivoHost, resposta->Motivo);
        ConverteRespostaHost(&r);
    }
    if (std::strcmp(r.CodigoResposta, "00") == 0)
        copia_se_houver(r.Autorizacao, resposta->Autorizacao);
    contexto->Resposta.Negada = std::strcmp(resposta->Resposta, "DECL") == 0 ? 1 : 0;
}

// Runs the document of the context's message type.
int32_t envia_documento(ContextoTrn* contexto, TrocaHost* troca, DadosMsgHost* dados,
                        RespostaHost* resposta) {
    switch (contexto->TipoMensagem) {
        case TIPO_MSG_ABERTURA:
            return EnviaStatusReport(troca, dados, resposta, &contexto->Empresa);
        case TIPO_MSG_TABELAS:
            return EnviaPedidoTabelas(troca, dados, resposta, &contexto->Empresa);
        case TIPO_MSG_AUTORIZACAO:
            return EnviaAutorizacao(troca, dados, resposta);
        case TIPO_MSG_ADVICE:
            return EnviaConfirmacao(troca, dados, resposta);
        case TIPO_MSG_CANCELAMENTO:
            return EnviaCancelamento(troca, dados, resposta, CANCELAMENTO_FORMA_CANCELAMENTO);
        case TIPO_MSG_CONSULTA_ESTADO:
            return EnviaConsultaEstado(troca, dados, resposta);
        case TIPO_MSG_ESTORNO:
            return EnviaCancelamento(troca, dados, resposta, CANCELAMENTO_FORMA_ESTORNO);
        default:
            return 2;
    }
}

// The reply read (result 0) into the context, by message type.
void copia_resposta(ContextoTrn* contexto, const DadosMsgHost* dados,
                    const RespostaHost* resposta) {
    switch (contexto->TipoMensagem) {
        case TIPO_MSG_ABERTURA:
            MarcaDataHoraHost(&contexto->Registro);
            AlteraEstadoAbertura(resposta->FlagCarga != 0 ? ABERTURA_CARGA_TABELA
                                                          : ABERTURA_SEM_CARGA,
                                 &contexto->Empresa);
            break;
        case TIPO_MSG_TABELAS:
            MarcaDataHoraHost(&contexto->Registro);
            TestaEstadoAbertura(ABERTURA_SEM_CARGA, ABERTURA_TABELAS_RECEBIDAS,
                                &contexto->Empresa);
            break;
        case TIPO_MSG_CONSULTA_ESTADO:
            CopiaRespostaConsulta(contexto, resposta);
            break;
        case TIPO_MSG_ESTORNO:
            CopiaRespostaRegistro(contexto, resposta);
            break;
        default:
            CopiaRespostaRegistro(contexto, resposta);
            MontaComprovantes(dados, resposta, &contexto->Resposta.Comprovantes,
                              &contexto->Empresa, &contexto->Registro, &contexto->Dados);
            break;
    }
}

// Both records of an exchange are large (two receipts) and hold card and receipt data. Each
// thread keeps one pair on the heap for its exchanges: zero when an exchange takes it, wiped
// back to zero when the exchange gives it back, and freed (wiped again) when the thread ends.
// An exchange nested in another on the same thread gets a pair of its own, freed after it.
class BlocosTroca {
  public:
    BlocosTroca() {
        Par& par = par_da_thread();
        if (par.em_uso) {
            // ZV_MemMalloc zero-fills every block.
            dados = static_cast<DadosMsgHost*>(ZV_MemMalloc(sizeof(DadosMsgHost)));
            resposta = static_cast<RespostaHost*>(ZV_MemMalloc(sizeof(RespostaHost)));
            return;
        }
        if (par.dados == nullptr)
            par.dados = static_cast<DadosMsgHost*>(ZV_MemMalloc(sizeof(DadosMsgHost)));
        if (par.resposta == nullptr)
            par.resposta = static_cast<RespostaHost*>(ZV_MemMalloc(sizeof(RespostaHost)));
        par.em_uso = true;
        proprio_ = &par;
        dados = par.dados;
        resposta = par.resposta;
    }
    ~BlocosTroca() {
        if (proprio_ == nullptr) {
            // ZV_MemFree wipes each whole block before it goes back to the heap.
            ZV_MemFree(dados);
            ZV_MemFree(resposta);
            return;
        }
        if (dados != nullptr) ZV_MemZero(dados, sizeof(DadosMsgHost));
        if (resposta != nullptr) ZV_MemZero(resposta, sizeof(RespostaHost));
        proprio_->em_uso = false;
    }
    BlocosTroca(const BlocosTroca&) = delete;
    BlocosTroca& operator=(const BlocosTroca&) = delete;

    DadosMsgHost* dados = nullptr;
    RespostaHost* resposta = nullptr;

  private:
    struct Par {
        DadosMsgHost* dados = nullptr;
        RespostaHost* resposta = nullptr;
        bool em_uso = false;
        ~Par() {
            ZV_MemFree(dados);
            ZV_MemFree(resposta);
        }
    };
    static Par& par_da_thread() {
        thread_local Par par;
        return par;
    }
    Par* proprio_ = nullptr;
};

std::atomic<FonteRelogioPrazos> g_relogio_prazos{nullptr};

// The wait for room on the host queue: what is left until the request's deadline prazo_ms
// (RelogioPrazosMs), in milliseconds, never below 0.
int32_t espera_fila(int64_t prazo_ms) {
    const int64_t resta = prazo_ms - RelogioPrazosMs();
    return resta > 0 ? static_cast<int32_t>(resta) : 0;
}

// The milliseconds the HTTP exchange of a request that must end by prazo_ms gets: what is left
// until then (RelogioPrazosMs), never above the company's time-out limite_s, and 0 when less than
// MINIMO_TROCA_MS is left (the request is then not sent at all).
int32_t milissegundos_ate(int64_t prazo_ms, uint16_t limite_s) {
    const int64_t resta = prazo_ms - RelogioPrazosMs();
    if (resta < MINIMO_TROCA_MS) return 0;
    const int64_t limite = int64_t{limite_s} * 1000;
    return static_cast<int32_t>(resta < limite ? resta : limite);
}

// Whether the host's reply, which the full host queue could not take, is turned into a failed
// exchange: only where the failed exchange's path is safe whatever the host answered. A
// purchase the host approved is answered 131 and reversed (past the deadline the PDV may have
// given up on it, and the reversal undoes what the host took); an opening or a table request
// moves no money, and the requests held for it have waited their time. A declined purchase, a
// cancellation, an advice, a status query and a reversal keep the host's answer: a
// cancellation answered 131 has no reversal to undo the host's refund, and a reversal or an
// advice the host took must not be recorded as failed or sent again.
bool termina_como_falha(const ContextoTrn* contexto) {
    if (contexto->ResultadoHost != 0) return false;  // failed already: the worker's path
    switch (contexto->TipoMensagem) {
        case TIPO_MSG_ABERTURA:
        case TIPO_MSG_TABELAS:
            return true;
        case TIPO_MSG_AUTORIZACAO:
            return std::strcmp(contexto->Registro.CodigoResposta, "00") == 0;
        default:
            return false;
    }
}

}  // namespace

int32_t TrataMsgHost(void* argumento) {
    ContextoTrn* contexto = static_cast<ContextoTrn*>(argumento);
    EnviaRecebeMsgHost(contexto);
    LiberaContexto(contexto);
    return 0;
}

uint16_t TimeoutTrocaHost(const EmpresaModulo* empresa) {
    if (empresa == nullptr || empresa->Configuracao == nullptr ||
        empresa->Configuracao->registro == nullptr)
        return TIMEOUT_TROCA_PADRAO;
    const uint16_t timeout = empresa->Configuracao->registro->reg_oper.timeout_operador;
    return timeout != 0 ? timeout : TIMEOUT_TROCA_PADRAO;
}

int64_t RelogioPrazosMs() {
    const FonteRelogioPrazos fonte = g_relogio_prazos.load();
    return fonte != nullptr ? fonte() : ZV_ClockNowMs();
}

FonteRelogioPrazos DefineRelogioPrazos(FonteRelogioPrazos fonte) {
    return g_relogio_prazos.exchange(fonte);
}

int64_t ChegadaPedidoMs(const ContextoTrn* contexto) {
    return contexto->Chegada != 0 ? contexto->Chegada : RelogioPrazosMs();
}

int64_t PrazoPedidoMs(const ContextoTrn* contexto) {
    return ChegadaPedidoMs(contexto) + int64_t{TimeoutTrocaHost(&contexto->Empresa)} * 1000;
}

int32_t AprovacaoForaDoPrazo(ContextoTrn* contexto) {
    if (contexto->Chegada == 0 || contexto->TipoMensagem != TIPO_MSG_AUTORIZACAO ||
        RelogioPrazosMs() < PrazoPedidoMs(contexto) || !termina_como_falha(contexto))
        return 0;
    contexto->ResultadoHost = 2;
    contexto->TextoResposta[0] = '\0';
    return 1;
}

int32_t EnviaRecebeMsgHost(ContextoTrn* contexto) {
    // One deadline per request: the company's time-out counted from the request's arrival (a
    // request held through its company's opening has waited part of it already), or from now
    // for a context of the module's own.
    const uint16_t troca_limite = TimeoutTrocaHost(&contexto->Empresa);
    const int64_t prazo = PrazoPedidoMs(contexto);
    // What is left of the deadline for the HTTP exchange, to the millisecond. Less than
    // MINIMO_TROCA_MS: the request is not sent, and its PDV is answered as unavailable by the
    // host-reply worker, rather than the host asked when its answer could no longer reach the
    // PDV in time.
    const int32_t milissegundos = milissegundos_ate(prazo, troca_limite);
    BlocosTroca blocos;
    DadosMsgHost* dados = blocos.dados;
    RespostaHost* resposta = blocos.resposta;
    int32_t resultado = 2;
    if (milissegundos == 0) {
        resultado = TROCA_FORA_DO_PRAZO;
        OrigemMensagem origem;
        EscreveMensagemResumida(
            MontaOrigemMensagem(&origem, "", "EnviaRecebeMsgHost", kFonte, __LINE__),
            "Pedido nao enviado ao host: prazo esgotado antes do envio");
    } else if (dados != nullptr && resposta != nullptr) {
        // The wait notice counts whole seconds of the calendar clock: the time-out rounded up.
        const auto segundos = static_cast<uint16_t>((milissegundos + 999) / 1000);
        TrocaHost troca = {&contexto->Registro, contexto->Complementar, BK_Time64(), segundos,
                           milissegundos};
        MontaCabecalhoHost(contexto, dados);
        // The record in memory holds the masked number from here on, whatever it was read
        // from (its file form is always masked: module/registro_trn.h).
        MascaraCartao(contexto->Registro.Cartao, sizeof contexto->Registro.Cartao);
        resultado = envia_documento(contexto, &troca, dados, resposta);
        ZV_StrCopy(contexto->TextoResposta, sizeof contexto->TextoResposta, resposta->Resposta);
        if (resultado != 0) {
            if (resultado < 0 || resultado == WS_ERR_TIMEOUT || resultado == WS_ERR_CLOSED)
                EscreveMensagem("", "EnviaRecebeMsgHost", kFonte, __LINE__,
                                "Falha de comunicacao");
        } else {
            copia_resposta(contexto, dados, resposta);
        }
    } else {
        RegistraAudit("Falha ao tentar alocar memoria [troca host]");
    }

    contexto->ResultadoHost = resultado;
    [[maybe_unused]] const int32_t antes = ZV_AtomicAdd(&contexto->Detentores, 1);
    assert(antes >= 0);  // only a holder hands the context on
    // A full queue is waited for only up to the exchange's deadline: past it the PDV no longer
    // waits for the answer, and a worker that waits longer holds up every request behind it.
    const int32_t rc = ColocaFila(&Modulo().FilaHost, &contexto, espera_fila(prazo));
    if (rc == 0) return resultado;
    // Full, or closed: an exchange that outlived the end's wait for the module's tasks (the
    // end frees neither the queue nor the locks while a task runs). Either way nobody else
    // handles this reply: this thread does.
    if (rc == ZV_EINTR) {
        RegistraAudit("Fila de tratamentos host fechada: a resposta e tratada na tarefa");
    } else {
        RegistraAudit("Estouro da fila de tratamentos host limitada a %d itens",
                      int32_t(CAPACIDADE_FILA));
        if (rc != ZV_ENOBUFS) {
            // No queue at all (a test's module without workers): nobody handles the reply.
            LiberaContexto(contexto);
            return resultado;
        }
    }
    if (termina_como_falha(contexto)) {
        // The failed exchange's path, with its own text on the PDV's display rather than the
        // host's reply ("APPR"): a purchase answered 131 "Servico indisp." and reversed, a
        // table load failed; a company opening is refused by its caller, SolicitaAbertura, on
        // this result.
        contexto->ResultadoHost = 2;
        contexto->TextoResposta[0] = '\0';
        TrataContextoHost(contexto);
        LiberaContexto(contexto);
        return TROCA_NAO_ENTREGUE;
    }
    // Any other outcome stands and is handled as the worker would handle it: a cancellation the
    // host approved is answered and kept approved (the host refunded), an advice or a reversal
    // the host took is recorded as taken and not sent again, a failed exchange takes the
    // failed exchange's path.
    TrataContextoHost(contexto);
    LiberaContexto(contexto);
    return resultado;
}

void MarcaDataHoraHost(RegistroTrn* registro) {
    struct tm agora {};
    BK_LocalTime64(BK_Time64(), &agora);
    std::strftime(registro->AnoHost, sizeof registro->AnoHost, "%Y", &agora);
    std::strftime(registro->DataHost, sizeof registro->DataHost, "%m%d", &agora);
    std::strftime(registro->HoraHost, sizeof registro->HoraHost, "%H%M%S", &agora);
}

void ConverteRespostaHost(RegistroTrn* registro) {
    const char* codigo = "06";
    for (const ConversaoResposta& c : kConversoes) {
        if (std::strcmp(registro->MotivoHost, c.motivo) == 0) {
            codigo = c.codigo;
            break;
        }
    }
    ZV_StrCopy(registro->CodigoResposta, sizeof registro->CodigoResposta, codigo);
}

void CopiaRespostaRegistro(ContextoTrn* contexto, const RespostaHost* resposta) {
    RegistroTrn& r = contexto->Registro;
    AreaRespostaHost& area = contexto->Resposta;
    copia_resposta_comum(contexto, resposta);
    if (std::strcmp(r.CodigoResposta, "00") == 0) copia_se_houver(r.Valor, resposta->Valor);
    copia_se_houver(r.ReferenciaHost, resposta->IdRecebedor);
    copia_se_houver(area.DadosIcc, resposta->DadosIcc);
    copia_se_houver(area.Display, resposta->Display);
    copia_se_houver(area.Saldo, resposta->Saldo);
}

void CopiaRespostaConsulta(ContextoTrn* contexto, const RespostaHost* resposta) {
    copia_resposta_comum(contexto, resposta);
}

void trataErro(void* argumento, WS_ATTEMPT tentativa) {
    if (tentativa.result == 0 || argumento == nullptr) return;
    TrocaHost* troca = static_cast<TrocaHost*>(argumento);
    // Once per failed attempt, at the pace of the host's faults: through the summary of
    // repeated lines, so the operator's message slots keep room.
    OrigemMensagem origem;
    EscreveMensagemResumida(MontaOrigemMensagem(&origem, "", "trataErro", kFonte, __LINE__),
                            "Falha na conexao com host, tentando URL de contingencia...");
    int64_t intervalo = int64_t(troca->Timeout) - MARGEM_AGUARDE;
    if (intervalo < 0) intervalo = 0;
    const int64_t agora = BK_Time64();
    if (agora - troca->Inicio >= intervalo) {
        RespondePdvAguarde(troca->Registro);
        troca->Inicio = agora;
    }
}

void ReportaErroWebSvc(int32_t codigo) {
    RegistraAuditResumido("[Lib - WebSvc] retornou o erro %d", codigo);
}

int32_t InicializaComunicacaoWebSvc(int32_t max_threads, int32_t modo_simulador) {
    char mensagem[TAM_MENSAGEM_WEBSVC] = {};
    const int32_t rc =
        InicializaClienteWebSvc(kServico, kNumeroModulo, modo_simulador, AuditWebService,
                                ObtemNivelAudit, trataErro, max_threads, mensagem);
    if (rc != 0) GravaTraceMsg(0, mensagem, "", "InicializaComunicacaoWebSvc", kFonte, __LINE__);
    return rc;
}
