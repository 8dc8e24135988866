// The host-reply worker, its handlers and the answer-field builders.
#include "module/resposta_host.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/cabecalho_pdv.h"
#include "framework/modroutines.h"
#include "framework/pdv_reply.h"
#include "framework/strutil.h"
#include "framework/tracesink.h"
#include "module/campos_pedido.h"
#include "module/comprovantes.h"
#include "module/configuracao.h"
#include "module/contexto_trn.h"
#include "module/descricao.h"
#include "module/desfazimento.h"
#include "module/empresa_modulo.h"
#include "module/gestao_terminal.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/pedido_trn.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "module/troca_host.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "stores/netcode.h"
#include "stores/reprint_control.h"

namespace {

constexpr const char kFonte[] = "resposta_host";
constexpr int32_t kTamanhoModulo = 2;
// Room kept at the end of an answer for 'Z' and the chip block (its fixed part).
constexpr int32_t kReservaFinal = 14 + 120;

std::atomic<MecanismoRetryFn> g_retry{AdicionaMecanismoRetry};
std::atomic<ErroHostFn> g_erro_host{TrataComunicacaoHostErro};

// Copies the text into the positions of an 'H' or 'Z' value: at most n characters, those it
// has; the rest of the positions keep what they hold.
void coloca(char* destino, const char* texto, size_t n) {
    std::memcpy(destino, texto, strnlen(texto, n));
}

template <size_t N>
void texto_de(char (&campo)[N], const char* texto) {
    ZV_StrCopy(campo, N, texto);
}

bool aprovada(const RegistroTrn& r) {
    return std::strcmp(r.CodigoResposta, "00") == 0;
}

bool eh_cancelamento(uint16_t tipo) {
    return tipo == TIPO_TRN_CANC_DEBITO || tipo == TIPO_TRN_CANC_CREDITO_LIDO ||
           tipo == TIPO_TRN_CANC_CREDITO_DIGITADO;
}

// A 'Q' field of the text.
int32_t campo_q(uint8_t* out, const std::string& texto) {
    return MontaCampoResposta(out, 'Q', texto.data(), static_cast<int32_t>(texto.size()));
}

// Rewrites the context's record in its journal day; logs falha when that fails.
// The record's lock is taken here: written, or held while the day file refuses writes.
int32_t grava(const ContextoTrn* contexto, const char* oque, const char* falha) {
    const RegistroTrn& r = contexto->Registro;
    TravaRegistroTrn* trava = TravaRegistro(r.Empresa, r.Data, r.Nsu);
    const int32_t rc = RegravaRegistro(&r, contexto->Complementar, oque, falha);
    LiberaTravaRegistro(trava);
    return rc;
}

// Rewrites the record of an answered purchase or cancellation; logs falha when that fails.
// An approval the journal could not keep is never answered: the record stays in progress on
// the disk (the start-up pass reverses it after a crash) and the failed exchange's path runs
// (the PDV told the service is unavailable, the host sent the reversal). False then.
bool grava_resposta(ContextoTrn* contexto, const char* falha) {
    RegistroTrn& r = contexto->Registro;
    // An approval held while the day file refuses writes is not on disk either.
    if (grava(contexto, "Resposta do host", falha) == 0 || r.Estado != TRN_ESTADO_APROVADA)
        return true;
    r.Estado = TRN_ESTADO_EM_ANDAMENTO;
    g_erro_host.load()(contexto->MensagemPdv, &r, contexto->Complementar, nullptr,
                       &contexto->Dados);
    return false;
}

// The failed exchange's path of a context (TrataComunicacaoHostErro): for a purchase the PDV
// answered 131, the record 91 and its reversal owed and sent.
void falha_troca(ContextoTrn* contexto) {
    g_erro_host.load()(contexto->MensagemPdv, &contexto->Registro, contexto->Complementar,
                       contexto->TextoResposta, &contexto->Dados);
}

// An answer under assembly: the header, then fields from the cursor on. The buffer is zeroed
// before use; EnviaRespostaPdv clears it once sent.
class Resposta {
  public:
    uint8_t* fim() { return buffer_.get() + cursor_; }
    int32_t livre() const { return TAM_BUFFER_RESPOSTA - cursor_; }
    void soma(int32_t n) {
        if (n > 0) cursor_ += n;
    }
    void envia(const RegistroTrn* registro) {
        MontaCabecalhoResposta(buffer_.get(),
                               static_cast<uint16_t>(cursor_ - CABECALHO_PDV_TAMANHO), registro);
        EnviaRespostaPdv(buffer_.get(), static_cast<uint16_t>(cursor_));
    }

  private:
    std::unique_ptr<uint8_t[]> buffer_ = std::make_unique<uint8_t[]>(TAM_BUFFER_RESPOSTA);
    int32_t cursor_ = CABECALHO_PDV_TAMANHO;
};

// The tail of a transaction answer: on "00" the receipt block and 'Z', then, for a chip request,
// the completion block with decision '0'.
void fecha_resposta_transacao(Resposta& resposta, const ContextoTrn* contexto) {
    const RegistroTrn& r = contexto->Registro;
    const AreaRespostaHost& area = contexto->Resposta;
    const int32_t icc = static_cast<int32_t>(strnlen(area.DadosIcc, sizeof area.DadosIcc - 1));
    if (aprovada(r)) {
        const int32_t capacidade = resposta.livre() - kReservaFinal - icc;
        if (capacidade > 0)
            resposta.soma(
                korvessa::MontaCampoComprovantes(resposta.fim(), capacidade, &area.Comprovantes));
        resposta.soma(korvessa::MontaCampoZ(resposta.fim(), &r));
    }
    if (contexto->Dados.Chip != 0)
        resposta.soma(korvessa::MontaCampoResultadoEmv(resposta.fim(), area.DadosIcc, icc,
                                                       r.CodigoResposta, '0',
                                                       contexto->Dados.Produto));
}

// A table load that a PDV asked for is over: 1 when the flag was set (now cleared).
bool encerra_carga_pdv(ContextoTrn* contexto) {
    return MarcaCargaTabela(0, &contexto->Empresa) == 1;
}

// The answer of a table load: the header and one 'D' field with the text.
void responde_carga(ContextoTrn* contexto, const char* texto) {
    auto resposta = std::make_unique<Resposta>();
    resposta->soma(korvessa::MontaCampoDisplay(resposta->fim(), texto));
    resposta->envia(&contexto->Registro);
}

// The company's table file into caminho; false for a code that cannot name a folder.
template <size_t N>
bool caminho_tabelas(const ContextoTrn* contexto, const char* nome, char (&caminho)[N]) {
    return CaminhoTabelasEmpresa(contexto->Empresa.Codigo, nome, caminho, N) != nullptr;
}

// The opening (or the table request) ended without tables to move in place: the held requests
// are refused and the next request opens the company again; a PDV table load is over.
void abandona_abertura(ContextoTrn* contexto) {
    AlteraEstadoAbertura(ABERTURA_SEM_CARGA, &contexto->Empresa);
    encerra_carga_pdv(contexto);
    RecusaMsgRetidas(&contexto->Empresa);
}

// State 12: the opening record is done and the table request runs at once on a new kind-12
// record, in this thread.
void pede_tabelas(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    r.Estado = TRN_ESTADO_FINALIZADA;
    ContextoTrn* novo = AlocaContexto();
    if (novo == nullptr) RegistraAudit("Falha na memoria ao tratar carga de tabelas.");
    texto_de(r.CodigoResposta, "00");
    grava(contexto, "Resposta da abertura", "Erro GravaLog [3] - TrataRespostaAbertura");
    if (novo == nullptr) {
        abandona_abertura(contexto);
        return;
    }
    novo->TipoMensagem = TIPO_MSG_TABELAS;
    novo->Registro = r;
    std::memcpy(novo->Complementar, contexto->Complementar, sizeof novo->Complementar);
    RegistroTrn& n = novo->Registro;
    n.TipoTransacao = TIPO_TRN_CARGA_TABELAS;
    FormataDataAtualMMDD(n.Data);
    n.Estado = TRN_ESTADO_EM_ANDAMENTO;
    n.CodigoResposta[0] = '\0';
    if (InsereLog(&n, novo->Complementar) != 0) {
        RegistraAudit("Erro InsereLog - TrataRespostaAbertura");
        abandona_abertura(contexto);
        LiberaContexto(novo);
        return;
    }
    CopiaEmpresa(&novo->Empresa, &contexto->Empresa);
    novo->Dados = contexto->Dados;
    EnviaRecebeMsgHost(novo);
    LiberaContexto(novo);
}

// State 13: tabelas.tmp replaces tabelas.ini, the new tables are loaded and the company opened.
void instala_tabelas(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    r.Estado = TRN_ESTADO_FINALIZADA;
    char novo[300], atual[300];
    int32_t rc = ZV_EINVAL;
    if (caminho_tabelas(contexto, "tabelas.tmp", novo) &&
        caminho_tabelas(contexto, "tabelas.ini", atual))
        rc = ZV_FileInstall(novo, atual);
    const char* texto = nullptr;
    if (rc != 0) {
        texto = "RENOMEACAO DA NOVA TABELA FALHOU";
        RegistraAudit("Erro Renomear Tabela rc = %d - TrataRespostaAbertura", rc);
        texto_de(r.CodigoResposta, "99");
        // The tables on disk are those of before: the opening ends as a failed one, so the
        // held requests do not wait for ever and the next request opens the company again.
        AlteraEstadoAbertura(ABERTURA_SEM_CARGA, &contexto->Empresa);
        RecusaMsgRetidas(&contexto->Empresa);
    } else {
        if (!CarregaTabelasEmpresa(&contexto->Empresa)) CriaPastaEmpresa(contexto->Empresa.Codigo);
        texto = "CARGA DE TABELAS EFETUADA";
        texto_de(r.CodigoResposta, "00");
        LiberaMsgRetidas(&contexto->Empresa);
    }
    grava(contexto, "Resposta da abertura", "Erro GravaLog [4] - TrataRespostaAbertura");
    if (encerra_carga_pdv(contexto)) responde_carga(contexto, texto);
}

// States 10 and 11: nothing was fetched; the company opens with the tables it has on disk.
void abre_sem_carga(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    char caminho[300];
    if (caminho_tabelas(contexto, "tabelas.tmp", caminho)) ZV_PathUnlink(caminho);
    r.Estado = TRN_ESTADO_FINALIZADA;
    if (caminho_tabelas(contexto, "tabelas.ini", caminho) && ZV_PathExists(caminho) != 0) {
        texto_de(r.CodigoResposta, "00");
        LiberaMsgRetidas(&contexto->Empresa);
    } else {
        texto_de(r.CodigoResposta, "99");
        RegistraAudit("Nao ha tabelas em disco para a empresa: %s", r.Empresa);
        RecusaMsgRetidas(&contexto->Empresa);
    }
    grava(contexto, "Resposta da abertura", "Erro GravaLog [1] - TrataRespostaAbertura");
    // A PDV table load that fetched nothing is over too; it is not answered.
    encerra_carga_pdv(contexto);
}

// A failed status report of a PDV table load (record kind 12).
void falha_carga_tabelas(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    if (contexto->ResultadoHost == 1 || contexto->TextoResposta[0] == '\0')
        texto_de(contexto->TextoResposta, "Falha ao tentar solicitar carga de tabelas.");
    r.Estado = TRN_ESTADO_FALHA;
    texto_de(r.CodigoResposta, "99");
    grava(contexto, "Falha da abertura", "Erro GravaLog - TrataComunicacaoHostTimeoutAbertura");
    RespondePdv(RESPOSTA_PDV_RECUSADA, contexto->TextoResposta, "99", &r, contexto->Complementar);
    AlteraEstadoAbertura(ABERTURA_SEM_CARGA, &contexto->Empresa);
    // The load is over: a later one must not be refused as still running.
    encerra_carga_pdv(contexto);
}

void despacha(ContextoTrn* contexto) {
    switch (contexto->TipoMensagem) {
        case TIPO_MSG_ABERTURA:
        case TIPO_MSG_TABELAS:
            TrataRespostaAbertura(contexto);
            break;
        case TIPO_MSG_AUTORIZACAO:
            TrataRespostaCompra(contexto);
            break;
        case TIPO_MSG_ADVICE:
            TrataRespostaAdvice(contexto);
            break;
        case TIPO_MSG_CANCELAMENTO:
            TrataRespostaCancelamento(contexto);
            break;
        case TIPO_MSG_CONSULTA_ESTADO:
            TrataRespostaConsultaEstado(contexto);
            break;
        case TIPO_MSG_ESTORNO:
            TrataRespostaDesfazimento(contexto);
            break;
        default:
            break;
    }
}

}  // namespace

int32_t ConsomeFilaHost(void*) {
    // Until the queue is closed, also once the process is asked to end: the answers
    // of the exchanges still under way, and those already queued at the close, are handled (the
    // end closes this queue once the module's tasks ended, and frees it after joining this
    // worker).
    for (;;) {
        ContextoTrn* contexto = nullptr;
        const int32_t rc = RetiraFila(&Modulo().FilaHost, &contexto, -1);
        if (rc == ZV_EINTR) break;  // the queue is closed (the end's close drained it first)
        if (rc != 0 || contexto == nullptr) continue;
        TrataContextoHost(contexto);
        LiberaContexto(contexto);
    }
    return 0;
}

void TrataContextoHost(ContextoTrn* contexto) {
    // An approval whose PDV has given up is answered 131 and reversed, not left unconfirmed.
    AprovacaoForaDoPrazo(contexto);
    if (contexto->ResultadoHost == 0) {
        despacha(contexto);
        return;
    }
    if (contexto->Reenvio != 0) return;
    RegistroTrn& r = contexto->Registro;
    switch (contexto->TipoMensagem) {
        case TIPO_MSG_ESTORNO:
            g_retry.load()(contexto->TipoMensagem, &r, &contexto->Empresa);
            break;
        case TIPO_MSG_TABELAS:
            falha_troca(contexto);
            // No tables came: the opening that asked for them ends as a failed one.
            abandona_abertura(contexto);
            break;
        case TIPO_MSG_AUTORIZACAO:
            // Never sent: the host did not take it, so there is nothing to reverse.
            if (contexto->ResultadoHost == TROCA_FORA_DO_PRAZO) {
                EncerraPedidoNaoEnviado(contexto, "Prazo esgotado antes do envio",
                                        "Erro GravaLog - TrataContextoHost");
                break;
            }
            [[fallthrough]];
        case TIPO_MSG_ADVICE:
        case TIPO_MSG_CANCELAMENTO:
        case TIPO_MSG_CONSULTA_ESTADO:
            falha_troca(contexto);
            break;
        case TIPO_MSG_ABERTURA:
            if (r.TipoTransacao == TIPO_TRN_CARGA_TABELAS) falha_carga_tabelas(contexto);
            break;
        default:
            break;
    }
}

void TrataRespostaAbertura(ContextoTrn* contexto) {
    if (contexto->Registro.Estado != TRN_ESTADO_EM_ANDAMENTO ||
        contexto->Empresa.Codigo[0] == '\0')
        return;
    switch (contexto->Empresa.EstadoAbertura) {
        case 10:
        case ABERTURA_SEM_CARGA:
            abre_sem_carga(contexto);
            break;
        case ABERTURA_CARGA_TABELA:
            pede_tabelas(contexto);
            break;
        case ABERTURA_TABELAS_RECEBIDAS:
            instala_tabelas(contexto);
            break;
        case 14:
            texto_de(contexto->Registro.CodigoResposta, "99");
            grava(contexto, "Resposta da abertura", "Erro GravaLog [2] - TrataRespostaAbertura");
            if (encerra_carga_pdv(contexto)) responde_carga(contexto, "CARGA DE TABELAS FALHOU");
            break;
        default:
            break;
    }
}

void TrataRespostaCompra(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    if (r.Estado != TRN_ESTADO_EM_ANDAMENTO) return;
    r.Estado = aprovada(r) ? TRN_ESTADO_APROVADA : TRN_ESTADO_FINALIZADA;
    if (!grava_resposta(contexto, "Erro GravaLog - TrataRespostaCompra")) return;

    const ComprovantesPdv& c = contexto->Resposta.Comprovantes;
    const int64_t valor = ValorCentavos(r.Valor);
    ReimprCupomKorvo_AdicionaCupomSemRodape(c.TextoLoja, c.TextoCliente, r.Empresa, r.Terminal,
                                            r.NomeProduto, r.ReferenciaHost, r.Cartao,
                                            valor > 0 ? valor : 0, r.Data, r.Hora, nullptr,
                                            r.TipoTransacao);

    auto resposta = std::make_unique<Resposta>();
    resposta->soma(korvessa::MontaCampoDisplay(resposta->fim(), contexto->Resposta.Display));
    resposta->soma(korvessa::MontaCampoResposta(resposta->fim(), &r));
    resposta->soma(korvessa::MontaCampoNsuHost(resposta->fim(), &r));
    resposta->soma(korvessa::MontaCampoDadosCompra(resposta->fim(), contexto));
    resposta->soma(korvessa::MontaCampoEstabelecimento(resposta->fim(), &r));
    resposta->soma(korvessa::MontaCampoSaldo(resposta->fim(), contexto->Resposta.Saldo));
    fecha_resposta_transacao(*resposta, contexto);
    // The approval is judged late at the moment its answer goes: the record's flush and the
    // receipt's store may have taken the PDV's deadline. Past it the PDV no longer waits, and
    // the approval, on disk as awaiting confirmation, takes the failed exchange's path: 131 and
    // the reversal (its receipt stays stored inactive, as an undone sale's does).
    if (AprovacaoForaDoPrazo(contexto) != 0) {
        falha_troca(contexto);
        return;
    }
    resposta->envia(&r);
}

void TrataRespostaCancelamento(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    if (r.Estado != TRN_ESTADO_EM_ANDAMENTO) return;
    r.Estado = aprovada(r) ? TRN_ESTADO_APROVADA : TRN_ESTADO_FINALIZADA;
    if (!grava_resposta(contexto, "Erro GravaLog - TrataRespostaCancelamento")) return;

    auto resposta = std::make_unique<Resposta>();
    resposta->soma(korvessa::MontaCampoDisplay(resposta->fim(), contexto->Resposta.Display));
    resposta->soma(korvessa::MontaCampoResposta(resposta->fim(), &r));
    resposta->soma(korvessa::MontaCampoNsuHost(resposta->fim(), &r));
    resposta->soma(korvessa::MontaCampoNsuOriginal(resposta->fim(), &r, contexto->Complementar));
    resposta->soma(korvessa::MontaCampoEstabelecimento(resposta->fim(), &r));
    fecha_resposta_transacao(*resposta, contexto);
    resposta->envia(&r);
}

void TrataRespostaAdvice(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    const bool negada = contexto->Resposta.Negada != 0;
    if (r.Estado == TRN_ESTADO_ADVICE_APROVADA)
        r.Estado = negada ? TRN_ESTADO_ADVICE_NEGADA : TRN_ESTADO_FINALIZADA;
    else if (r.Estado == TRN_ESTADO_ADVICE_PENDENTE)
        r.Estado = negada ? TRN_ESTADO_ADVICE_PENDENTE_NEGADA : TRN_ESTADO_PENDENTE_CONFIRMADA;
    grava(contexto, "Resposta do advice", "Erro GravaLog - TrataRespostaAdvice");
}

void TrataRespostaConsultaEstado(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    if (r.Estado != TRN_ESTADO_EM_ANDAMENTO) return;
    r.Estado = TRN_ESTADO_FINALIZADA;
    grava(contexto, "Resposta da consulta", "Erro GravaLog - TrataRespostaConsultaEstado");
    if (r.MotivoHost[0] == '\0') {
        texto_de(r.CodigoResposta, "VZ");
        GravaTraceMsg(0, "Erro ConsultaEstado: o host nao enviou qual o estado da transacao", "",
                      "TrataRespostaConsultaEstado", kFonte, __LINE__);
    }

    auto resposta = std::make_unique<Resposta>();
    resposta->soma(korvessa::MontaCampoResposta(resposta->fim(), &r));
    resposta->soma(korvessa::MontaCampoEstabelecimento(resposta->fim(), &r));
    if (aprovada(r)) resposta->soma(korvessa::MontaCampoZ(resposta->fim(), &r));

    // The queried transaction is marked as found by a status query while it still awaits
    // confirmation: one confirmed or undone since the query was checked (written, or held while
    // its day file refuses writes) keeps its state.
    char mmdd[5];
    std::snprintf(mmdd, sizeof mmdd, "%.2s%.2s", r.DataOriginal + 2, r.DataOriginal);
    MudaEstadoPendente(r.Empresa, r.NsuOriginal, mmdd, TRN_ESTADO_APROVADA_CONSULTA,
                       "Consulta de estado", "Erro GravaLog - TrataRespostaConsultaEstado[2]");

    resposta->envia(&r);
}

void TrataRespostaDesfazimento(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    const bool tomado = EstornoTomado(&r, contexto->TextoResposta);
    if (tomado)
        r.Estado = EstadoEstornoTomado(r.Estado);
    else if (contexto->Reenvio == 0)
        g_retry.load()(contexto->TipoMensagem, &r, &contexto->Empresa);
    // What recorded the reversal as owed goes once the record says on disk that it was taken: a
    // rewrite the day file refuses is held, and what carries the reversal stays meanwhile.
    RegravaEstorno(&r, contexto->Complementar, "Erro GravaLog - TrataRespostaDesfazimento",
                   tomado ? 1 : 0);
}

void MontaCabecalhoResposta(uint8_t* resposta, uint16_t tamanho, const RegistroTrn* registro) {
    const char* codigo = registro->CodigoResposta;
    const bool numerico = codigo[0] >= '0' && codigo[0] <= '9' && codigo[1] >= '0' &&
                          codigo[1] <= '9';
    uint8_t resultado = RESPOSTA_PDV_RECUSADA;
    if (numerico) resultado = static_cast<uint8_t>((codigo[0] - '0') * 10 + (codigo[1] - '0'));
    CabecalhoRespostaRegistro(resposta, resultado,
                              static_cast<uint8_t>(registro->SubCodigo & 0xFF), registro);
    CabecalhoPdv h = LeCabecalhoPdv(resposta);
    DefineTamanhoDadosPdv(h, tamanho);
    GravaCabecalhoPdv(resposta, h);
}

MecanismoRetryFn DefineMecanismoRetry(MecanismoRetryFn rotina) {
    return g_retry.exchange(rotina != nullptr ? rotina : AdicionaMecanismoRetry);
}

ErroHostFn DefineTratamentoErroHost(ErroHostFn rotina) {
    return g_erro_host.exchange(rotina != nullptr ? rotina : TrataComunicacaoHostErro);
}

namespace korvessa {

void FormataModuloResposta(int32_t numero, char* out) {
    if (numero < 100) {
        char texto[12];
        std::snprintf(texto, sizeof texto, "%02d", numero);
        std::memcpy(out, texto, kTamanhoModulo);
    } else if (FormataCodigoRede(numero, out) == 0) {
        std::memcpy(out, "00", kTamanhoModulo);
    }
}

int32_t MontaCampoResposta(uint8_t* out, const RegistroTrn* r) {
    char v[TAM_VALOR_H];
    std::memset(v, '0', sizeof v);
    coloca(v, r->CodigoResposta, 2);
    coloca(v + 2, r->DataHost[0] != '\0' ? r->DataHost : r->Data, 4);
    coloca(v + 6, r->HoraHost[0] != '\0' ? r->HoraHost : r->Hora, 6);
    if (r->Autorizacao[0] != '\0') coloca(v + 36, r->Autorizacao, 6);
    if (eh_cancelamento(r->TipoTransacao)) {
        ZV_StrAlignRight(v + 42, 9, r->NsuOriginal, strnlen(r->NsuOriginal, 9), '0');
        coloca(v + 51, r->DataOriginal + 2, 2);
        coloca(v + 53, r->DataOriginal, 2);
        coloca(v + 55, r->HoraOriginal, 6);
    }
    std::memset(v + 61, ' ', 16);
    coloca(v + 61, r->NomeProduto, 16);
    coloca(v + 77, r->Nsu, 6);
    FormataModuloResposta(NUMERO_MODULO, v + 83);
    return ::MontaCampoResposta(out, 'H', v, TAM_VALOR_H);
}

int32_t MontaCampoZ(uint8_t* out, const RegistroTrn* r) {
    char v[TAM_CAMPO_Z];
    std::memset(v, '0', sizeof v);
    coloca(v, r->Data, 4);
    coloca(v + 4, r->Nsu, 6);
    FormataModuloResposta(NUMERO_MODULO, v + 10);
    return ::MontaCampoResposta(out, 'Z', v, TAM_CAMPO_Z);
}

int32_t MontaCampoNsuHost(uint8_t* out, const RegistroTrn* r) {
    if (r->ReferenciaHost[0] == '\0') return 0;
    return campo_q(out, std::string("043") + r->ReferenciaHost);
}

int32_t MontaCampoNsuOriginal(uint8_t* out, const RegistroTrn* r, const uint8_t* complementar) {
    char referencia[sizeof r->ReferenciaHost] = {};
    BuscaReferenciaOriginal(referencia, r, complementar);
    return campo_q(out, std::string("049") + referencia);
}

int32_t MontaCampoEstabelecimento(uint8_t* out, const RegistroTrn* r) {
    return campo_q(out, std::string("050") + r->CodigoEstabelecimento);
}

int32_t MontaCampoDadosCompra(uint8_t* out, const ContextoTrn* contexto) {
    const DadosPedido& d = contexto->Dados;
    std::string texto = "0291322:";
    texto += contexto->Registro.Nsu;
    texto += ';';
    if (contexto->Empresa.InfoCvmPDV != 0) {
        if (d.CabecaRegistro3[0] != '\0') texto += std::string("4080:") + d.CabecaRegistro3 + ";";
        texto += "4081:" + std::to_string(d.FlagPin) + ";";
        if (d.ResultadoCvm[0] != '\0') texto += std::string("4082:") + d.ResultadoCvm + ";";
    }
    return campo_q(out, texto);
}

int32_t MontaCampoParametrosTerminal(uint8_t* out) {
    return campo_q(out, std::string("023") + "1" + "03" + "3" + "16" + "1" + "03" + "3" + "05");
}

int32_t MontaCampoSaldo(uint8_t* out, const char* saldo) {
    if (ObtemConfiguracoesGerais()->HabilitaRavelHub == 0 || saldo == nullptr || saldo[0] == '\0')
        return 0;
    const std::string texto = std::string("SALDODISP:") + saldo + ";";
    return ::MontaCampoResposta(out, '5', texto.data(), static_cast<int32_t>(texto.size()));
}

int32_t MontaCampoComprovantes(uint8_t* out, int32_t capacidade,
                               const ComprovantesPdv* comprovantes) {
    if (comprovantes->ViasCliente == 0 && comprovantes->ViasLoja == 0) return 0;
    const int32_t n = MontaBlocoComprovantes(out, static_cast<size_t>(capacidade), comprovantes);
    if (n < 0) {
        RegistraAudit("Comprovantes maiores que a resposta ao PDV");
        return 0;
    }
    return n;
}

}  // namespace korvessa
