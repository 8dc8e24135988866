// Transaction requests and their checks.
#include "module/pedido_trn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/cabecalho_pdv.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/pdv_fields.h"
#include "framework/strutil.h"
#include "framework/utilities.h"
#include "campos_posicionais.h"
#include "module/campos_pedido.h"
#include "module/configuracao.h"
#include "module/consulta_chip.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/empresa_modulo.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "networks/bandeiras.h"
#include "networks/tlv_emv.h"
#include "runtime/byteorder.h"
#include "runtime/hexconv.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "stores/produto.h"

namespace {

constexpr uint32_t kTagPan = 0x5A;
// Digits of the card number of tag 5A: at most 10 packed bytes.
constexpr int32_t kMaxBytesPan = 10;
// Only the first 6 characters of the document become the referenced NSU. The rest only has to fit
// in this length.
constexpr int32_t kTamDocumento = 31;
// The document field ends at the first byte with this value. With no such byte, the whole field is
// kept.
constexpr char kSeparadorDocumento = 0x04;

void motivo_de(char* motivo, const char* texto) {
    ZV_StrCopy(motivo, TAM_MOTIVO, texto);
}

// N comes from the array type, so the copy is bounded by the destination. It also passes the
// length explicitly, which lets string_views that are not NUL-terminated be copied.
template <size_t N>
void texto_campo(char (&campo)[N], std::string_view texto) {
    ZV_StrCopyN(campo, N, texto.data(), texto.size());
}

// These are the five transaction types that a cancellation or a status lookup may point back to.
bool eh_compra(uint16_t tipo) {
    return tipo == TIPO_TRN_COMPRA_DEBITO || tipo == TIPO_TRN_CREDITO_VISTA_LIDO ||
           tipo == TIPO_TRN_CREDITO_VISTA_DIGITADO || tipo == TIPO_TRN_PARCELADO_EMISSOR_LIDO ||
           tipo == TIPO_TRN_PARCELADO_EMISSOR_DIGITADO;
}

bool eh_cancelamento(uint16_t tipo) {
    return tipo == TIPO_TRN_CANC_DEBITO || tipo == TIPO_TRN_CANC_CREDITO_LIDO ||
           tipo == TIPO_TRN_CANC_CREDITO_DIGITADO;
}

// The PIN block: at most the host record's 16 characters; the PIN flag says whether there is one.
bool le_bloco_pin(const char* campo, DadosPedido* dados) {
    // An empty field is accepted and leaves FlagPin at 0. Whether a PIN is actually required is
    // decided later by SenhaPresente.
    if (std::strlen(campo) > size_t(TAM_MAX_BLOCO_PIN)) return false;
    texto_campo(dados->BlocoPin, campo);
    dados->FlagPin = dados->BlocoPin[0] != '\0' ? 1 : 0;
    return true;
}

// The referenced transaction's date as DDMMYYYY, time and NSU into the record.
void copia_data_referencia(RegistroTrn* registro, const RegistroTrn& referencia) {
    char data[9];
    // The referenced record keeps its date as MMDD plus Ano. Swapping the two halves turns MMDD
    // and YYYY into DDMMYYYY.
    std::snprintf(data, sizeof data, "%.2s%.2s%.4s", referencia.Data + 2, referencia.Data,
                  referencia.Ano);
    texto_campo(registro->DataOriginal, data);
    texto_campo(registro->HoraOriginal, referencia.Hora);
    texto_campo(registro->NsuOriginal, referencia.Nsu);
}

// Reads the referenced record of the context's company as this process has it, under the
// record's lock: a change held while its day file refuses writes is its state (a purchase
// whose cancellation's 135 is held is cancelled already). "Documento nao encontrado" when
// missing.
bool le_referencia(ContextoTrn* contexto, const char* mmdd, RegistroTrn* referencia,
                   char* motivo) {
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    // The record is zeroed first, so a failed read leaves no stale fields for the caller. The read
    // runs between TravaRegistro and LiberaTravaRegistro, so a concurrent rewrite of the same NSU
    // is not seen halfway.
    std::memset(referencia, 0, sizeof *referencia);
    const char* empresa = contexto->Registro.Empresa;
    const char* nsu = contexto->Registro.NsuOriginal;
    TravaRegistroTrn* trava = TravaRegistro(empresa, mmdd, nsu);
    const int32_t rc =
        LeRegistroEstorno(empresa, nsu, mmdd, referencia, complementar, 0, nullptr);
    LiberaTravaRegistro(trava);
    ZV_MemZero(complementar, sizeof complementar);
    if (rc != 0) {
        motivo_de(motivo, "Documento nao encontrado");
        return false;
    }
    return true;
}

// Fields 1 to 4 shared by the cancellations and the status query: card (of entry mode modo),
// amount, document (the referenced NSU) and date DDMM (MMDD into mmdd, today's when the field
// has 3 characters or fewer).
bool le_campos_referencia(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                          ContextoTrn* contexto, char modo, char* mmdd, char* motivo) {
    CamposPosicionais campos(campo, contexto);
    char modo_cartao = 0;
    // The card is read before its entry mode is checked, because LeCampoCartao is what reports the
    // mode. A keyed card sent to a swiped-only path fails here with "Modo Entrada invalido".
    if (LeCampoCartao(campos.proximo(), registro, dados, &modo_cartao, motivo) == 0) return false;
    if (modo_cartao != modo) {
        motivo_de(motivo, "Modo Entrada invalido");
        return false;
    }
    if (LeValor(campos.proximo(), registro->Valor) == 0) {
        motivo_de(motivo, "Valor invalido");
        return false;
    }
    std::string_view documento = campos.proximo();
    documento = documento.substr(0, documento.find(kSeparadorDocumento));
    // A document with fewer than 6 characters before the separator cannot supply an NSU, so it is
    // refused.
    if (documento.size() < 6 || documento.size() > size_t(kTamDocumento)) {
        motivo_de(motivo, "Documento invalido");
        return false;
    }
    texto_campo(registro->NsuOriginal, documento.substr(0, 6));
    const std::string_view data = campos.proximo();
    // A date field of 4 or more characters is taken as DDMM and written as MMDD, so "DDMM" becomes
    // "MMDD". Shorter fields fall back to today.
    if (data.size() <= 3) {
        FormataDataAtualMMDD(mmdd);
    } else {
        std::snprintf(mmdd, 5, "%.2s%.2s", data.data() + 2, data.data());
    }
    return true;
}

// Type, entry mode and message type are set before ConfereCancelamento. ConfereCancelamento reads
// TipoTransacao to match the credit entry mode against the purchase.
int32_t valida_cancelamento(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                            ContextoTrn* contexto, char* motivo, uint16_t tipo, char modo) {
    char mmdd[5] = {};
    if (!le_campos_referencia(campo, registro, dados, contexto, modo, mmdd, motivo)) return 0;
    registro->TipoTransacao = tipo;
    registro->ModoEntrada = modo;
    contexto->TipoMensagem = TIPO_MSG_CANCELAMENTO;
    // A keyed cancellation is always marked PHYS. A swiped one is marked MGST only when it carries
    // no EMV data, so a chip read keeps whatever ParamsEMV set.
    if (modo == '2')
        texto_campo(dados->LeituraCartao, "PHYS");
    else if (dados->Chip == 0)
        texto_campo(dados->LeituraCartao, "MGST");
    return ConfereCancelamento(contexto, mmdd, motivo);
}

// The card of the company's host tables under the product letter.
bool cartao_conhecido(const ContextoTrn* contexto, char produto) {
    return BuscaBandeiraPorBin(&contexto->Empresa, produto, contexto->Registro.Cartao) != nullptr;
}

void responde_recusa(ContextoTrn* contexto, const char* motivo, const char* codigo) {
    RespondePdvChip(RESPOSTA_PDV_RECUSADA, motivo, codigo, &contexto->Registro,
                    contexto->Complementar, &contexto->Dados, contexto->Empresa.Configuracao);
}

// The file of the company's host tables.
bool existe_tabelas_ini(const char* empresa) {
    // Only the first 8 characters of the company code form the directory name.
    char caminho[300];
    std::snprintf(caminho, sizeof caminho, "/korvo/config/vessa/%.8s/%s", empresa,
                  "tabelas.ini");
    return ZV_PathExists(BK_KorvoPath(caminho)) != 0;
}

}  // namespace

// Subcodes 1 and 3 are handled as terminal openings and 2 and 4 as closings. Every other subcode
// goes through TrataTrnPdv.
void DespachaTrnPdv(ContextoTrn* contexto) {
    switch (contexto->Registro.SubCodigo) {
        case 1:
        case 3:
            TrataAberturaTerminal(contexto);
            break;
        case 2:
        case 4:
            TrataFechamentoTerminal(contexto);
            break;
        default:
            TrataTrnPdv(contexto);
            break;
    }
}

void TrataTrnPdv(ContextoTrn* contexto) {
    RegistroTrn& registro = contexto->Registro;
    // An unknown company is refused with "S5" before any of the request is read.
    if (ObtemEmpresa(registro.Empresa, &contexto->Empresa) == 0) {
        RespondePdv(RESPOSTA_PDV_RECUSADA, "Nao existe conf.", "S5", &registro,
                    contexto->Complementar);
        return;
    }
    // VerificaAberturaPendente may move the company into or out of an opening. That is why the
    // state is tested again on the following lines rather than in an else chain.
    if (contexto->Empresa.Estado == EMPRESA_ABRIR) VerificaAberturaPendente(contexto);
    if (contexto->Empresa.Estado == EMPRESA_EM_ABERTURA) {
        // RetemMsgAbertura returns 0 when the request could not be held. Such a request is
        // answered at once so the PDV is not left waiting.
        if (RetemMsgAbertura(contexto) == 0) RespondePdvServicoIndisp(contexto->MensagemPdv);
        return;
    }
    // The company still needs an opening. The reply uses TextoResposta when some earlier step
    // filled it.
    if (contexto->Empresa.Estado == EMPRESA_ABRIR) {
        RespondePdvIndisp(contexto->MensagemPdv,
                          contexto->TextoResposta[0] != '\0' ? contexto->TextoResposta
                                                             : "Servico indisp.",
                          nullptr);
        return;
    }
    texto_campo(registro.CodigoEstabelecimento, contexto->Empresa.CodigoEstabelecimento);

    // The chip query, subcode 21, skips field validation and the BIN checks.
    if (registro.SubCodigo == 21) {
        TrataConsultaChip(contexto);
        return;
    }
    // Only service SERVICO_CARGA_TABELAS leaves the flow here. Any other 240 service goes on to
    // ValidaTrnPdv, which accepts only the status query.
    if (registro.SubCodigo == 240) {
        CamposPosicionais campos(contexto);
        int32_t servico = 0;
        const char* campo = campos.proximo();
        if (ZV_StrToLong(&servico, campo, std::strlen(campo), 10) == 0 &&
            servico == SERVICO_CARGA_TABELAS) {
            registro.Servico = SERVICO_CARGA_TABELAS;
            TrataCargaTabelasHost(contexto);
            return;
        }
    }

    char motivo[TAM_MOTIVO] = {};
    if (ValidaTrnPdv(contexto, motivo) == 0) {
        responde_recusa(contexto, motivo, "S4");
        return;
    }
    if (ConfereCartaoChip(contexto) == 0) {
        responde_recusa(contexto, "Erro Cartao Chip", "S7");
        return;
    }

    // The product follows the subcode's high nibble. 56 (0x38), 54 (0x36) and 55 (0x37) give 0x30,
    // which is credit. 32 (0x20) and 35 (0x23) give 0x20, which is debit. 240 (0xF0) matches
    // neither, so the product is left as it is.
    const uint8_t familia = static_cast<uint8_t>(registro.SubCodigo & 0xF0);
    DadosPedido& dados = contexto->Dados;
    if (familia == 0x30) {
        dados.Produto = '2';
        MarcaBandeira(contexto, BANDEIRA_CREDITO);
        LeProdutoBin(contexto, dados.Produto);
    } else if (familia == 0x20) {
        // The debit product is '3' only when the BIN appears under '3' and not under '1'. A card
        // listed under both stays '1'.
        dados.Produto =
            cartao_conhecido(contexto, '3') && !cartao_conhecido(contexto, '1') ? '3' : '1';
        MarcaBandeira(contexto, BANDEIRA_DEBITO);
        LeProdutoBin(contexto, dados.Produto);
    }
    // The status query is not checked against the BIN tables. Every other request must be known
    // under the product that was chosen.
    if (registro.Servico != SERVICO_CONSULTA_ESTADO && !cartao_conhecido(contexto, dados.Produto)) {
        responde_recusa(contexto, "Cartao Invalido", "S4");
        return;
    }

    registro.Estado = TRN_ESTADO_EM_ANDAMENTO;
    char codigo_produto[5];
    // The product code is right-aligned in four characters and padded with '0', so "12" is looked
    // up as "0012".
    ZV_StrAlignRightZ(codigo_produto, sizeof codigo_produto, registro.CodigoProduto,
                      std::strlen(registro.CodigoProduto), '0');
    InfoProdutoCartao info{};
    RetornaProdutoCartao(&info, codigo_produto);
    InfoProdutoCartaoCodifica(&info, registro.InfoProdutoCartao);

    if (InsereLog(&registro, contexto->Complementar) != 0) {
        RegistraAuditResumido("Erro InsereLog - TrataTrnPdv");
        // An insert that got its NSU was written, and only its flush failed: the record may be
        // on disk in state 1.
        EncerraPedidoNaoEnviado(contexto, "Insercao recusada", "Erro GravaLog - TrataTrnPdv");
        return;
    }
    DisparaTrataMsgHost(contexto);
}

// Called for a request that failed before reaching the host. The PDV always gets the chip-aware
// "unavailable" reply, whether or not a record was written.
void EncerraPedidoNaoEnviado(ContextoTrn* contexto, const char* oque, const char* erro) {
    RegistroTrn& registro = contexto->Registro;
    // The host never heard of it: it is settled as a failure (5), written or held like any
    // other change, and no reversal is owed for it.
    if (registro.Nsu[0] != '\0') {
        registro.Estado = TRN_ESTADO_FALHA;
        TravaRegistroTrn* trava = TravaRegistro(registro.Empresa, registro.Data, registro.Nsu);
        RegravaRegistro(&registro, contexto->Complementar, oque, erro);
        LiberaTravaRegistro(trava);
    }
    RespondePdvServicoIndispChip(contexto->MensagemPdv, &contexto->Dados);
}

// EMV, key serial, sub-acquirer, PIN data and CVV are read from keyed fields before the
// per-subcode checks. A bad EMV or PIN block refuses the request with "Dados Invalidos".
int32_t ValidaTrnPdv(ContextoTrn* contexto, char* motivo) {
    DadosPedido& dados = contexto->Dados;
    RegistroTrn& registro = contexto->Registro;
    const auto* mensagem = reinterpret_cast<const char*>(contexto->MensagemPdv);
    const size_t recebido = contexto->TamanhoMensagem;
    CamposPosicionais campos(contexto);
    const char* primeiro = campos.atual();
    // Keyed fields are searched from positional field 1 on.
    auto chave = [&](const char* nome) {
        // With no positional fields there is nowhere to search, so every keyed field reads as
        // absent.
        return primeiro != nullptr ? BuscaCampo(nome, primeiro, mensagem, recebido) : nullptr;
    };

    // Chip is cleared before ParamsEMV so that a request without DEDEDO: counts as non-chip. The
    // value is then copied into the record.
    dados.Chip = 0;
    if (const char* valor = chave("DEDEDO:"); valor != nullptr && ParamsEMV(valor, &dados) == 0) {
        motivo_de(motivo, "Dados Invalidos");
        return 0;
    }
    registro.Chip = dados.Chip;
    if (const char* valor = chave("KSNKC:")) LeNumeroSerieChave(valor, &dados);
    if (const char* valor = chave("SADQ:")) LeSubAdquirente(valor, &dados);
    if (const char* valor = chave("DPIN:"); valor != nullptr && LeDadosPin(valor, &dados) == 0) {
        motivo_de(motivo, "Dados Invalidos");
        return 0;
    }
    if (const char* valor = chave("CSEG:")) BuscaCodigoCVV(valor, &dados);

    switch (registro.SubCodigo) {
        case 32: return ValidaCompraDebito(primeiro, &registro, &dados, contexto, motivo);
        case 35: return ValidaCancDebito(primeiro, &registro, &dados, contexto, motivo);
        case 54: return ValidaCancCreditoLido(primeiro, &registro, &dados, contexto, motivo);
        case 55: return ValidaCancCreditoDigitado(primeiro, &registro, &dados, contexto, motivo);
        case 56: return ValidaCompraCredito(primeiro, &registro, &dados, contexto, motivo);
        case 240: {
            // For subcode 240 the first positional field is the service code. The status query's
            // own fields begin right after it, at campos.atual().
            const char* campo = campos.proximo();
            int32_t servico = 0;
            if (ZV_StrToLong(&servico, campo, std::strlen(campo), 10) != 0) {
                motivo_de(motivo, "Falha ao definir subtrn");
                return 0;
            }
            if (servico != SERVICO_CONSULTA_ESTADO) {
                motivo_de(motivo, "SubTrn. Desconhecida");
                return 0;
            }
            return ValidaConsultaEstado(campos.atual(), &registro, &dados, contexto, motivo);
        }
        default:
            motivo_de(motivo, "Trn. Desconhecida");
            return 0;
    }
}

// Field order is amount, card (which must be swiped, '1') and PIN block. SenhaPresente runs last,
// after the account and installment defaults are set.
int32_t ValidaCompraDebito(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                           ContextoTrn* contexto, char* motivo) {
    CamposPosicionais campos(campo, contexto);
    if (LeValor(campos.proximo(), registro->Valor) == 0) {
        motivo_de(motivo, "Valor invalido");
        return 0;
    }
    char modo = 0;
    if (LeCampoCartao(campos.proximo(), registro, dados, &modo, motivo) == 0) return 0;
    if (modo != '1') {
        motivo_de(motivo, "Modo Entrada invalido");
        return 0;
    }
    if (!le_bloco_pin(campos.proximo(), dados)) {
        motivo_de(motivo, "Senha invalida");
        return 0;
    }
    registro->TipoTransacao = TIPO_TRN_COMPRA_DEBITO;
    registro->ModoEntrada = '1';
    texto_campo(registro->Parcelas, "00");
    texto_campo(dados->TipoConta, "CHCK");
    texto_campo(dados->TipoParcelamento, "NONE");
    if (dados->Chip == 0) texto_campo(dados->LeituraCartao, "MGST");
    contexto->TipoMensagem = TIPO_MSG_AUTORIZACAO;
    if (SenhaPresente(dados) == 0) {
        motivo_de(motivo, "Senha invalida");
        return 0;
    }
    return 1;
}

int32_t ValidaCancDebito(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                         ContextoTrn* contexto, char* motivo) {
    return valida_cancelamento(campo, registro, dados, contexto, motivo, TIPO_TRN_CANC_DEBITO,
                               '1');
}

int32_t ValidaCancCreditoLido(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                              ContextoTrn* contexto, char* motivo) {
    return valida_cancelamento(campo, registro, dados, contexto, motivo,
                               TIPO_TRN_CANC_CREDITO_LIDO, '1');
}

int32_t ValidaCancCreditoDigitado(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                                  ContextoTrn* contexto, char* motivo) {
    return valida_cancelamento(campo, registro, dados, contexto, motivo,
                               TIPO_TRN_CANC_CREDITO_DIGITADO, '2');
}

// Field order is entry mode, installment type (1 to 4), card (whose mode must equal field 1),
// amount, installment count (0 to 99, at most 2 digits), an unread field, expiry, two unread
// fields and the PIN block.
int32_t ValidaCompraCredito(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                            ContextoTrn* contexto, char* motivo) {
    CamposPosicionais campos(campo, contexto);
    const std::string_view modo = campos.proximo();
    if (modo != "1" && modo != "2") {
        motivo_de(motivo, "Dados Invalidos");
        return 0;
    }
    const std::string_view tipo = campos.proximo();
    if (tipo.size() != 1 || tipo[0] < '1' || tipo[0] > '4') {
        motivo_de(motivo, "Tipo parc. inval");
        return 0;
    }
    char modo_cartao = 0;
    if (LeCampoCartao(campos.proximo(), registro, dados, &modo_cartao, motivo) == 0) return 0;
    if (modo_cartao != modo[0]) {
        motivo_de(motivo, "Modo Entrada invalido");
        return 0;
    }
    if (LeValor(campos.proximo(), registro->Valor) == 0) {
        motivo_de(motivo, "Valor invalido");
        return 0;
    }
    const char* texto_parcelas = campos.proximo();
    int32_t parcelas = -1;
    if (std::strlen(texto_parcelas) > 2 ||
        ZV_StrToLong(&parcelas, texto_parcelas, std::strlen(texto_parcelas), 10) != 0 ||
        parcelas < 0 || parcelas >= 100) {
        motivo_de(motivo, "Dados Invalidos");
        return 0;
    }
    campos.proximo();  // field 6 is not read
    const std::string_view validade = campos.proximo();
    // Only a keyed card's expiry is read. A field "MMYY" is stored as "20YY-MM", and a length
    // other than 4 is refused.
    if (modo[0] == '2') {
        if (validade.size() != 4) {
            motivo_de(motivo, "Dados Invalidos");
            return 0;
        }
        char texto[8];
        std::snprintf(texto, sizeof texto, "20%.2s-%.2s", validade.data() + 2, validade.data());
        texto_campo(dados->Validade, texto);
    }
    campos.proximo();  // fields 8 and 9 are not read
    campos.proximo();
    if (!le_bloco_pin(campos.proximo(), dados)) {
        motivo_de(motivo, "Senha invalida");
        return 0;
    }

    texto_campo(dados->TipoConta, "CRDT");
    const bool lido = modo[0] == '1';
    registro->ModoEntrada = modo[0];
    // A count of 0 or 1 is a single payment whatever the installment type: Parcelas is "00" and
    // TipoParcelamento is NONE.
    if (parcelas < 2) {
        texto_campo(registro->Parcelas, "00");
        texto_campo(dados->TipoParcelamento, "NONE");
        registro->TipoTransacao = lido ? TIPO_TRN_CREDITO_VISTA_LIDO : TIPO_TRN_CREDITO_VISTA_DIGITADO;
    } else {
        char texto[12];
        // A count of 7 is stored as "07".
        std::snprintf(texto, sizeof texto, "%02d", parcelas);
        texto[2] = '\0';  // the field holds two digits
        texto_campo(registro->Parcelas, texto);
        // Installment types 2 and 4 keep the single-payment transaction type but are marked MCHT.
        // Types 1 and 3 become issuer instalments (ISSR).
        if (tipo[0] == '2' || tipo[0] == '4') {
            texto_campo(dados->TipoParcelamento, "MCHT");
            registro->TipoTransacao =
                lido ? TIPO_TRN_CREDITO_VISTA_LIDO : TIPO_TRN_CREDITO_VISTA_DIGITADO;
        } else {
            texto_campo(dados->TipoParcelamento, "ISSR");
            registro->TipoTransacao =
                lido ? TIPO_TRN_PARCELADO_EMISSOR_LIDO : TIPO_TRN_PARCELADO_EMISSOR_DIGITADO;
        }
    }
    if (!lido)
        texto_campo(dados->LeituraCartao, "PHYS");
    else if (dados->Chip == 0)
        texto_campo(dados->LeituraCartao, "MGST");
    contexto->TipoMensagem = TIPO_MSG_AUTORIZACAO;
    if (SenhaPresente(dados) == 0) {
        motivo_de(motivo, "Senha invalida");
        return 0;
    }
    return 1;
}

int32_t ValidaConsultaEstado(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                             ContextoTrn* contexto, char* motivo) {
    char mmdd[5] = {};
    // The status query requires a keyed card ('2'). Its fields are read the same way as a
    // cancellation's.
    if (!le_campos_referencia(campo, registro, dados, contexto, '2', mmdd, motivo)) return 0;
    registro->Servico = SERVICO_CONSULTA_ESTADO;
    registro->TipoTransacao = TIPO_TRN_CONSULTA_ESTADO;
    registro->ModoEntrada = '2';
    contexto->TipoMensagem = TIPO_MSG_CONSULTA_ESTADO;
    return ConfereConsultaEstado(contexto, mmdd, motivo);
}

int32_t ConfereCancelamento(ContextoTrn* contexto, const char* mmdd, char* motivo) {
    RegistroTrn& registro = contexto->Registro;
    RegistroTrn referencia;
    if (!le_referencia(contexto, mmdd, &referencia, motivo)) return 0;
    // Only a purchase can be cancelled. For a credit cancellation, the purchase must also have
    // been made with the same entry mode. A debit cancellation has no mode check against the
    // purchase.
    if (!eh_compra(referencia.TipoTransacao)) {
        motivo_de(motivo, "Documento informado nao e' uma Compra");
        return 0;
    }
    if ((registro.TipoTransacao == TIPO_TRN_CANC_CREDITO_LIDO && referencia.ModoEntrada != '1') ||
        (registro.TipoTransacao == TIPO_TRN_CANC_CREDITO_DIGITADO &&
         referencia.ModoEntrada != '2')) {
        motivo_de(motivo, "Modo de entrada invalido");
        return 0;
    }
    if (ComparaCartao(registro.Cartao, referencia.Cartao) == 0) {
        motivo_de(motivo, "Cartao nao confere");
        return 0;
    }
    // Amounts are compared as numbers: as texts "10000" would sort before "9000".
    const int64_t valor = ValorCentavos(registro.Valor);
    const int64_t valor_compra = ValorCentavos(referencia.Valor);
    // A partial cancellation is allowed, so an amount of 40.00 against a 100.00 purchase passes
    // and 120.00 is refused. A negative result from ValorCentavos on either side is refused.
    if (valor < 0 || valor_compra < 0 || valor > valor_compra) {
        motivo_de(motivo, "Valor nao confere");
        return 0;
    }
    // A purchase already cancelled (135) is not cancelled again: that would refund twice.
    const uint8_t estado = referencia.Estado;
    const bool cancelavel = estado == TRN_ESTADO_APROVADA || estado == TRN_ESTADO_APROVADA_CONSULTA ||
                            estado == TRN_ESTADO_FINALIZADA ||
                            estado == TRN_ESTADO_PENDENTE_CONFIRMADA ||
                            estado == TRN_ESTADO_CANCELADA_PARCIAL;
    // Besides a cancellable state, the purchase's response code must be "00".
    if (!cancelavel || std::strcmp(referencia.CodigoResposta, "00") != 0) {
        motivo_de(motivo, "Cancelamento invalido");
        return 0;
    }
    copia_data_referencia(&registro, referencia);
    texto_campo(registro.Autorizacao, referencia.Autorizacao);
    texto_campo(registro.Parcelas, referencia.Parcelas);
    texto_campo(registro.CodigoResposta, "00");
    const uint16_t tipo = referencia.TipoTransacao;
    // A debit cancellation leaves TipoParcelamento as it was. For credit, Parcelas "00" or "01"
    // gives NONE. Otherwise a single-payment purchase type gives MCHT and any other type gives
    // ISSR, so "03" on TIPO_TRN_CREDITO_VISTA_LIDO gives MCHT.
    if (tipo != TIPO_TRN_COMPRA_DEBITO) {
        const char* parcelamento = "ISSR";
        if (std::strcmp(referencia.Parcelas, "01") <= 0)
            parcelamento = "NONE";
        else if (tipo == TIPO_TRN_CREDITO_VISTA_LIDO || tipo == TIPO_TRN_CREDITO_VISTA_DIGITADO)
            parcelamento = "MCHT";
        texto_campo(contexto->Dados.TipoParcelamento, parcelamento);
    }
    return 1;
}

int32_t ConfereConsultaEstado(ContextoTrn* contexto, const char* mmdd, char* motivo) {
    RegistroTrn& registro = contexto->Registro;
    RegistroTrn referencia;
    if (!le_referencia(contexto, mmdd, &referencia, motivo)) return 0;
    if (ComparaCartao(registro.Cartao, referencia.Cartao) == 0) {
        motivo_de(motivo, "Cartao nao confere");
        return 0;
    }
    const int64_t valor = ValorCentavos(registro.Valor);
    // Unlike a cancellation, the status query needs the exact amount of the referenced
    // transaction.
    if (valor < 0 || valor != ValorCentavos(referencia.Valor)) {
        motivo_de(motivo, "Valor nao confere");
        return 0;
    }
    // The query is refused when AguardaConfirmacao returns nonzero for the referenced record.
    if (AguardaConfirmacao(&referencia) != 0) {
        motivo_de(motivo, "Consulta Estado invalida");
        return 0;
    }
    copia_data_referencia(&registro, referencia);
    texto_campo(contexto->Dados.ReferenciaHostOriginal, referencia.ReferenciaHost);
    texto_campo(registro.CodigoResposta, "00");
    return 1;
}

int32_t ConfereCartaoChip(ContextoTrn* contexto) {
    const DadosPedido& dados = contexto->Dados;
    // Only a chip read that carries track 2 is checked. Every other request passes.
    if (dados.Chip == 0 || dados.Trilha2[0] == '\0') return 1;
    uint32_t tamanho = 0;
    const char* valor = BuscaTagEmvHex(dados.DadosEmv, kTagPan, &tamanho);
    char numero[2 * kMaxBytesPan + 1] = {};
    // tamanho counts hex characters, so a tag of 16 characters becomes 8 bytes and its digits go
    // into numero. When the tag is absent, numero stays empty, the compared length is 0 and the
    // card passes.
    if (valor != nullptr && tamanho > 0) {
        // An EMV card number has at most 10 bytes; a longer tag is not this card's number.
        if (tamanho > uint32_t(2 * kMaxBytesPan) || tamanho % 2 != 0) return 0;
        uint8_t bytes[kMaxBytesPan];
        if (ZV_HexToBytes(bytes, valor, tamanho) != 0) return 0;
        ExpandeBcdSemF(bytes, int32_t(tamanho / 2), numero);
    }
    // Only the shorter length is compared. For example, a 16-digit card number is checked against
    // the first 16 characters of the track.
    const size_t n = std::min(std::strlen(numero), std::strlen(dados.Trilha2));
    return std::memcmp(numero, dados.Trilha2, n) == 0 ? 1 : 0;
}

void MarcaBandeira(ContextoTrn* contexto, int32_t tipo) {
    // Nothing is marked unless flags are enabled for the module or when the code is outside 1 to
    // 65535. Otherwise Roteamento becomes '#' followed by the code as 16 bits, little-endian, so
    // 300 is stored as 0x2C 0x01.
    if (Modulo().BandeirasHabilitadas == 0) return;
    RegistroTrn& registro = contexto->Registro;
    const int32_t codigo = PegaCodigoBandeira(tipo, registro.Cartao);
    if (codigo < 1 || codigo > 65535) return;
    registro.Roteamento[0] = '#';
    ZV_PutLe16(registro.Roteamento + 1, static_cast<uint16_t>(codigo));
}

void LeProdutoBin(ContextoTrn* contexto, char produto) {
    RegistroTrn& registro = contexto->Registro;
    // Both fields are cleared first, so a BIN that is not found leaves them empty rather than
    // holding an earlier value. On a match, the fixed-width fields are copied from the line and
    // trailing blanks are trimmed.
    registro.NomeProduto[0] = '\0';
    registro.CodigoProduto[0] = '\0';
    const char* linha = BuscaBandeiraPorBin(&contexto->Empresa, produto, registro.Cartao);
    if (linha == nullptr) return;
    texto_campo(registro.NomeProduto,
                std::string_view(linha + BANDEIRA_DESCRICAO, TAM_DESCRICAO_BANDEIRA));
    TiraBrancosDireita(registro.NomeProduto);
    texto_campo(registro.CodigoProduto, std::string_view(linha + BANDEIRA_ID, TAM_ID_BANDEIRA));
    TiraBrancosDireita(registro.CodigoProduto);
}

void TrataCargaTabelasHost(ContextoTrn* contexto) {
    RegistroTrn& registro = contexto->Registro;
    EmpresaModulo& empresa = contexto->Empresa;
    // When the configuration blocks loading (value 1), a company that already has tables is
    // refused with "99".
    if (ObtemConfiguracoesGerais()->BloqueioCargaTabela == 1 && TabelasCarregadas(&empresa)) {
        RegistraAudit("Carga Bloqueada %.8s", registro.Empresa);
        RespondePdv(RESPOSTA_PDV_RECUSADA, "Carga Bloqueada.", "99", &registro,
                    contexto->Complementar);
        return;
    }
    // The opening state is saved so it can be restored if the load record cannot be written.
    const int32_t estado_anterior = empresa.EstadoAbertura;
    // MarcaCargaTabela is called only when no load is flagged in the opening state. A load that is
    // already flagged, or a mark that fails, refuses the request with "99".
    if (TestaEstadoAbertura(ABERTURA_CARGA_TABELA, ABERTURA_CARGA_TABELA, &empresa) == 1 ||
        MarcaCargaTabela(1, &empresa) == 0) {
        RespondePdv(RESPOSTA_PDV_RECUSADA, "Ha carga de tabelas em andamento.", "99", &registro,
                    contexto->Complementar);
        return;
    }
    registro.Estado = TRN_ESTADO_EM_ANDAMENTO;
    registro.TipoTransacao = TIPO_TRN_CARGA_TABELAS;
    registro.Servico = SERVICO_CARGA_TABELAS;
    if (InsereLog(&registro, contexto->Complementar) != 0) {
        RegistraAuditResumido("Erro InsereLog - TrataCargaTabelasHost");
        // The load never started: later loads must not find it running.
        MarcaCargaTabela(0, &empresa);
        AlteraEstadoAbertura(estado_anterior, &empresa);
        RespondePdvServicoIndisp(contexto->MensagemPdv);
        return;
    }
    // Without a table file the status report names no version, so every table is asked for;
    // only the context's copy forgets its tables, the live entry keeps them.
    if (!existe_tabelas_ini(registro.Empresa)) LimpaTabelasEmpresa(&empresa);
    // The table load travels to the host as an opening-type message.
    contexto->TipoMensagem = TIPO_MSG_ABERTURA;
    DisparaTrataMsgHost(contexto);
}

int32_t BuscaReferenciaOriginal(char* referencia, const RegistroTrn* registro,
                                const uint8_t*) {
    // Only cancellations have an original. The original is read by the NSU and by DataOriginal's
    // first four characters, rearranged from DDMM into MMDD.
    if (!eh_cancelamento(registro->TipoTransacao)) return 0;
    char mmdd[5];
    std::snprintf(mmdd, sizeof mmdd, "%.2s%.2s", registro->DataOriginal + 2,
                  registro->DataOriginal);
    RegistroTrn original;
    std::memset(&original, 0, sizeof original);
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    if (LeLog(registro->Empresa, &original, complementar, registro->NsuOriginal, mmdd) != 0)
        return 0;
    // The original must be a purchase with the same card and exactly the same amount, so a partial
    // cancellation finds no reference.
    if (!eh_compra(original.TipoTransacao) ||
        ComparaCartao(registro->Cartao, original.Cartao) == 0)
        return 0;
    const int64_t valor = ValorCentavos(registro->Valor);
    if (valor < 0 || valor != ValorCentavos(original.Valor)) return 0;
    // At most sizeof ReferenciaHost bytes are written, and the caller's buffer must hold that
    // much.
    ZV_StrCopy(referencia, sizeof original.ReferenciaHost, original.ReferenciaHost);
    return 1;
}
