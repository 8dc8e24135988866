// The company openings with the host (one at a time per company) and the terminal opening and
// closing requests.
#include "module/empresa_modulo.h"

#include <atomic>
#include <cstring>

#include "empresa_interna.h"
#include "framework/cabecalho_pdv.h"
#include "framework/pdv_fields.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "module/troca_host.h"
#include "runtime/text.h"

namespace {

// The default exchange: the opening's document goes to the host in the calling thread, and its
// result (0 when a reply document was read) is passed on unchanged.
int32_t troca_padrao(ContextoTrn* contexto) {
    return EnviaRecebeMsgHost(contexto);
}

// Atomic, so a test can swap the exchange routine while worker threads read it to run openings.
std::atomic<TrocaAberturaFn> g_troca{troca_padrao};

}  // namespace

// A null routine puts back the default; the routine that was in place is returned, so a test can
// restore it afterwards.
TrocaAberturaFn DefineTrocaAbertura(TrocaAberturaFn rotina) {
    return g_troca.exchange(rotina != nullptr ? rotina : troca_padrao);
}

// Records the opening as a type 1 transaction in progress and moves the company to "in opening"
// before anything is sent. Returns 1 only when the exchange returned 0. A failed log insert or a
// failed exchange returns 0, and in both cases the requests held for the opening are refused.
int32_t SolicitaAbertura(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    r.TipoTransacao = 1;
    r.Estado = TRN_ESTADO_EM_ANDAMENTO;
    ZV_StrCopy(r.CodigoEstabelecimento, sizeof r.CodigoEstabelecimento,
               contexto->Empresa.CodigoEstabelecimento);
    AlteraEstadoEmpresa(EMPRESA_EM_ABERTURA, &contexto->Empresa);
    if (InsereLog(&r, contexto->Complementar) != 0) {
        RegistraAuditResumido("Erro InsereLog - SolicitaAbertura");
        RecusaMsgRetidas(&contexto->Empresa);
        return 0;
    }
    contexto->TipoMensagem = TIPO_MSG_ABERTURA;
    if (g_troca.load()(contexto) != 0) {
        // A failed opening is a failure: its record does not stay "in progress" until the next
        // start. The host-reply worker leaves the state of a failed opening alone, so this is its
        // only writer.
        if (r.Estado == TRN_ESTADO_EM_ANDAMENTO) {
            r.Estado = TRN_ESTADO_FALHA;
            ZV_StrCopy(r.CodigoResposta, sizeof r.CodigoResposta, "99");
            // The record is locked by company, date and NSU around the rewrite, so that another
            // writer of the same record cannot interleave with it.
            TravaRegistroTrn* trava = TravaRegistro(r.Empresa, r.Data, r.Nsu);
            RegravaRegistro(&r, contexto->Complementar, "Falha da abertura",
                            "Erro GravaLog - TrataComunicacaoHostTimeoutAbertura");
            LiberaTravaRegistro(trava);
        }
        RecusaMsgRetidas(&contexto->Empresa);
        return 0;
    }
    return 1;
}

// Takes the live company entry. Only EMPRESA_ABRIR becomes EMPRESA_EM_ABERTURA, and only that case
// returns 1; any other state returns 0, as does an entry that cannot be taken. The caller's copy
// gets the live state whenever it is a different object.
int32_t ReservaAbertura(EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    const int32_t reservada = e->Estado == EMPRESA_ABRIR ? 1 : 0;
    if (reservada != 0) e->Estado = EMPRESA_EM_ABERTURA;
    if (empresa != e) empresa->Estado = e->Estado;
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return reservada;
}

// Runs a pending opening on a fresh context, so the caller's context and its PDV request stay as
// they were.
void VerificaAberturaPendente(ContextoTrn* contexto) {
    if (contexto->Empresa.Estado != EMPRESA_ABRIR) return;
    if (ReservaAbertura(&contexto->Empresa) == 0) return;
    ContextoTrn* copia = AlocaContexto();
    if (copia == nullptr) {
        RegistraAudit("Falha na memoria ao tratar abertura.");
        RecusaMsgRetidas(&contexto->Empresa);
        return;
    }
    if (!CarregaTabelasEmpresa(&contexto->Empresa)) CriaPastaEmpresa(contexto->Empresa.Codigo);

    // After the byte copy, the fields the copy must not share are reset: no PDV message, no
    // holders and no loaded-tables pointer. The record is emptied except for its word, sequence,
    // routing, company and terminal.
    std::memcpy(static_cast<void*>(copia), contexto, sizeof *copia);
    copia->MensagemPdv = nullptr;
    copia->Detentores = 0;
    copia->Empresa.Tabelas.Carregadas = nullptr;
    CopiaEmpresa(&copia->Empresa, &contexto->Empresa);
    const RegistroTrn& pedido = contexto->Registro;
    copia->Registro = RegistroTrn{};
    std::memset(copia->Complementar, 0, sizeof copia->Complementar);
    copia->Registro.Palavra = pedido.Palavra;
    copia->Registro.Sequencia = pedido.Sequencia;
    std::memcpy(copia->Registro.Roteamento, pedido.Roteamento, sizeof pedido.Roteamento);
    std::memcpy(copia->Registro.RoteamentoPdv, pedido.RoteamentoPdv, sizeof pedido.RoteamentoPdv);
    std::memcpy(copia->Registro.Empresa, pedido.Empresa, sizeof pedido.Empresa);
    std::memcpy(copia->Registro.Terminal, pedido.Terminal, sizeof pedido.Terminal);

    SolicitaAbertura(copia);
    // The opening's copy may already be in the host-reply worker's hands: the context takes
    // its company anew from the live entry.
    char codigo[TAM_CODIGO_EMPRESA];
    ZV_StrCopy(codigo, sizeof codigo, contexto->Empresa.Codigo);
    ObtemEmpresa(codigo, &contexto->Empresa);
    // The copy is released whatever SolicitaAbertura returned; its result is ignored here because
    // the opening records its own failure.
    LiberaContexto(copia);
}

// The subcode is the low byte of SubCodigo. Only subcode 1 gets an answer: "Nao existe conf." for
// an unknown company, "Terminal Aberto" otherwise. A reserved opening that fails answers "Servico
// indisp." instead, whatever the subcode.
void TrataAberturaTerminal(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    const auto subcodigo = static_cast<uint8_t>(r.SubCodigo & 0xFF);
    if (ObtemEmpresa(r.Empresa, &contexto->Empresa) == 0) {
        if (subcodigo == 1) RespondePdv(RESPOSTA_PDV_RECUSADA, "Nao existe conf.", "S5", &r,
                                        contexto->Complementar);
        return;
    }
    if (contexto->Empresa.Estado == EMPRESA_ABRIR && ReservaAbertura(&contexto->Empresa) != 0) {
        if (!CarregaTabelasEmpresa(&contexto->Empresa))
            CriaPastaEmpresa(contexto->Empresa.Codigo);
        // The result, not the context's company: the host-reply worker may hold the context.
        // A failed opening has already recorded its failure.
        if (SolicitaAbertura(contexto) == 0) {
            RespondePdvServicoIndisp(contexto->MensagemPdv);
            return;
        }
    }
    if (subcodigo == 1) {
        RespondePdv(RESPOSTA_PDV_ACEITA, "Terminal Aberto", nullptr, &r, contexto->Complementar);
    } else if (subcodigo == 3 && contexto->MensagemPdv != nullptr) {
        const auto* mensagem = reinterpret_cast<const char*>(contexto->MensagemPdv);
        const auto tamanho = static_cast<size_t>(tamanho_pedido(contexto));
        if (BuscaCampoMsgInicio("SolicitaCarga", mensagem, tamanho) != nullptr &&
            contexto->Empresa.Estado == EMPRESA_ABERTA)
            CarregaMultibandeira(&contexto->Empresa);
    }
}

// Only subcode 2 (low byte) is answered; any other closing request gets no reply.
void TrataFechamentoTerminal(ContextoTrn* contexto) {
    if ((contexto->Registro.SubCodigo & 0xFF) == 2)
        RespondePdv(RESPOSTA_PDV_ACEITA, "Terminal Fechado", nullptr, &contexto->Registro,
                    contexto->Complementar);
}
