// The acceptor documents: the host data record, the request builders, the reply readers and
// the rejection rule.
#include "module/documentos_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/modroutines.h"
#include "module/campos_pedido.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/pedido_trn.h"
#include "module/tabelas_iso20022.h"
#include "module/troca_host.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "stores/company_record.h"
#include "transport/wscodes.h"
#include "transport/wsxml_reader.h"
#include "transport/wsxml_writer.h"

#include "junta_textos.h"

namespace {

constexpr const char kConteudoXml[] = "text/xml";
constexpr const char kVersaoProtocolo[] = "2.0";
constexpr const char kMoeda[] = "986";

// The binding tables take char* members; the writer only reads them.
char* texto(const char* valor) {
    return const_cast<char*>(valor);
}
// The value when it is not empty, else NULL (the element is not written).
char* se_houver(const char* valor) {
    return valor[0] != '\0' ? const_cast<char*>(valor) : nullptr;
}

// A host value into its field, cut to the field's capacity; nothing for an absent value.
template <size_t N>
void copia(char (&destino)[N], const char* origem) {
    if (origem != nullptr) ZV_StrCopy(destino, N, origem);
}
// A request value into its field (always copied, cut to the field).
template <size_t N>
void copia_campo(char (&destino)[N], const char* origem) {
    ZV_StrCopy(destino, N, origem);
}

std::string urn(const DocumentoIso& d) {
    return std::string("urn:") + d.Nome + "V02.1";
}

// The journal record's reference: NSU, day, month, two-digit year and the time.
void referencia_registro(char* out, size_t tamanho, const char* nsu, const char* dia,
                         const char* mes, const char* ano2, const char* hora) {
    // Joins the NSU, day, month, two-digit year and the three two-character parts of hora, each
    // piece limited by ate. With full-width inputs nsu "123456", dia "05", mes "03", ano2 "24" and
    // hora "143015", the result is "123456050324143015". Callers pass the day and month pointers
    // in an order that matches how their date field is laid out.
    ZV_StrJoinAt(out, tamanho, 0, {ate(nsu, 6), ate(dia, 2), ate(mes, 2), ate(ano2, 2), ate(hora, 2),
                            ate(hora + 2, 2), ate(hora + 4, 2)});
}

// The value of one hexadecimal digit; 0 for any other character.
uint32_t digito_hex(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
    // Any non-hex character counts as 0, so a malformed terminal type still decodes to a number.
    return 0;
}

// ---- Posting and reading ----------------------------------------------------------------------

}  // namespace

// Encodes the request table into XML, posts it through envia and frees the XML. Results: WS_OK on
// success, when the caller owns http->body; the encoder's own code when encoding fails, with
// nothing sent; 1 on timeout; 2 on any other send error, after it is reported. On every send
// failure the body is released and cleared.
int32_t PostaDocumentoIso(TrocaHost* troca, const WS_FIELD* tabela, void* pedido,
                          const char* caminho, EnviaDocumentoWebSvc envia,
                          WS_HTTP_RESPONSE* http) {
    char* xml = nullptr;
    int32_t tamanho = 0;
    int32_t rc = WS_EncodeXml(tabela, RAIZ_DOCUMENTO_ISO, DocumentoDaTabela(tabela).Namespace,
                              pedido, &xml, &tamanho);
    // Nothing has been allocated or sent yet, so the encoder's code goes straight back.
    if (rc != WS_OK) return rc;

    // The body takes the XML buffer, its length and the content type; the remaining two fields
    // stay empty.
    WS_HTTP_BODY corpo = {xml, tamanho, kConteudoXml, nullptr, 0};
    rc = envia(caminho, troca->TimeoutMs, &corpo, http, troca);
    // The XML is freed whether or not the send worked, so corpo must not be used after this.
    ZV_MemFree(xml);
    if (rc == WS_OK) return WS_OK;
    // A partial body from a failed send is released here and nulled, so a caller that returns
    // early has nothing left to free.
    ZV_MemFree(http->body);
    http->body = nullptr;
    if (rc == WS_ERR_TIMEOUT) return 1;
    ReportaErroWebSvc(rc);
    return 2;
}

// bodyLength counts one byte beyond the text, so a bodyLength of 11 gives 10 characters. A null
// body yields "" with length 0, which lets callers search it without a null check.
const char* TextoRespostaIso(const WS_HTTP_RESPONSE& http, int32_t* tamanho) {
    const bool tem_corpo = http.body != nullptr && http.bodyLength > 0;
    *tamanho = tem_corpo ? http.bodyLength - 1 : 0;
    return http.body != nullptr ? http.body : "";
}

namespace {


// Encodes the request and posts it; then reads the reply with ler (the expected document) or
// the rejection rule. rejeicao is the result of a rejection that was read.
template <typename RegistroResposta, typename Leitor>
int32_t troca_documento(TrocaHost* troca, const WS_FIELD* tabela, void* pedido,
                        const char* caminho, const WS_FIELD* tabela_resposta, Leitor ler,
                        RespostaHost* resposta, int32_t rejeicao, bool aplica_rejeicao) {
    // Zeroed so that body stays null until the transport fills it.
    WS_HTTP_RESPONSE http = {};
    const int32_t rc =
        PostaDocumentoIso(troca, tabela, pedido, caminho, EnviaTransacaoWebSvcMs, &http);
    // On a failed post the body was already freed by PostaDocumentoIso, so the transport code is
    // returned as is.
    if (rc != WS_OK) return rc;
    int32_t tamanho_resposta = 0;
    const char* texto_resposta = TextoRespostaIso(http, &tamanho_resposta);

    // The default of 2 covers two cases: a reply that holds neither namespace, and an expected
    // document that fails to decode.
    int32_t resultado = 2;
    // The expected document's namespace is tested first, so a reply naming both is read as the
    // expected document.
    if (ContemTexto(texto_resposta, urn(DocumentoDaTabela(tabela_resposta)).c_str(), tamanho_resposta)) {
        RegistroResposta lido;
        // Zeroing keeps the pointers of absent elements NULL, which the reader's copia calls rely
        // on to skip them.
        std::memset(&lido, 0, sizeof lido);
        if (WS_DecodeXml(tabela_resposta, nullptr, nullptr, &lido, texto_resposta,
                         tamanho_resposta) == WS_OK) {
            ler(lido, resposta);
            resultado = 0;
        }
        // The decoded record is freed even when decoding failed, since it may hold partial
        // allocations.
        WS_FreeDecoded(tabela_resposta, &lido);
    } else if (ContemTexto(texto_resposta, urn(DocumentoDaTabela(AccptrRjctn)).c_str(),
                           tamanho_resposta)) {
        IsoAccptrRjctn lido;
        std::memset(&lido, 0, sizeof lido);
        // When the rejection itself fails to decode, the decoder's code is returned instead of 2.
        resultado = WS_DecodeXml(AccptrRjctn, nullptr, nullptr, &lido, texto_resposta,
                                 tamanho_resposta);
        if (resultado == WS_OK) {
            const IsoAccptrRjctn_Rjct& r = lido.Rjct;
            // The reason (up to 4 characters) and the display text (up to 60) are copied only when
            // both are present and aplica_rejeicao is set. The completion advice passes false, so
            // its rejection leaves resposta untouched.
            if (aplica_rejeicao && r.RjctRsn != nullptr && r.AddtlInf != nullptr) {
                ZV_StrCopyN(resposta->Motivo, sizeof resposta->Motivo, r.RjctRsn, 4);
                ZV_StrCopyN(resposta->Display, sizeof resposta->Display, r.AddtlInf, 60);
            }
            // A rejection returns rejeicao: 0 for authorisation, cancellation and status query,
            // which look like a completed exchange with the reason filled in. The completion
            // advice gets 2, the same result as an unreadable reply.
            resultado = rejeicao;
        }
        WS_FreeDecoded(AccptrRjctn, &lido);
    }
    // Reached on every path after a successful post, so the reply body is always released here.
    ZV_MemFree(http.body);
    return resultado;
}

// Shared by the authorisation and cancellation readers. An absent element leaves the matching
// field as it was.
void le_resultado(const IsoAuthstnRslt& r, RespostaHost* resposta) {
    copia(resposta->Motivo, r.RspnToAuthstn.RspnRsn);
    copia(resposta->Resposta, r.RspnToAuthstn.Rspn);
    copia(resposta->Autorizacao, r.AuthstnCd);
}

// The Actn items in order; a later item overwrites an earlier one of the same destination.
void le_acoes(const IsoActn* acoes, int32_t quantidade, RespostaHost* resposta) {
    // Items without a type or content are skipped. A PRNT item without a destination, or with one
    // other than CRCP or MRCP, is ignored. With two DISP items, Display ends with the second one's
    // text.
    for (int32_t i = 0; i < quantidade; ++i) {
        const IsoActn& a = acoes[i];
        const char* conteudo = a.MsgToPres.MsgCntt;
        if (a.ActnTp == nullptr || conteudo == nullptr) continue;
        if (std::strcmp(a.ActnTp, "PRNT") == 0 && a.MsgToPres.MsgDstn != nullptr) {
            if (std::strcmp(a.MsgToPres.MsgDstn, "CRCP") == 0)
                copia(resposta->ComprovanteCliente, conteudo);
            else if (std::strcmp(a.MsgToPres.MsgDstn, "MRCP") == 0)
                copia(resposta->ComprovanteLoja, conteudo);
        } else if (std::strcmp(a.ActnTp, "DISP") == 0) {
            copia(resposta->Display, conteudo);
        }
    }
}

void le_autorizacao(const IsoAccptrAuthstnRspn& lido, RespostaHost* resposta) {
    const IsoAuthstnRspn_Tx& tx = lido.AuthstnRspn.Tx;
    const IsoAuthstnRspn_TxRspn& rspn = lido.AuthstnRspn.TxRspn;
    copia(resposta->DataHora, tx.TxId.TxDtTm);
    copia(resposta->Valor, tx.TxDtls.TtlAmt);
    copia(resposta->IdRecebedor, tx.RcptTxId);
    le_resultado(rspn.AuthstnRslt, resposta);
    copia(resposta->DadosIcc, tx.TxDtls.ICCRltdData);
    copia(resposta->Saldo, rspn.Bal.Amt);
    // Actions are read last, so their receipts and display text sit on top of the fields already
    // copied.
    le_acoes(rspn.Actn, rspn.QtdeActn, resposta);
}

void le_cancelamento(const IsoAccptrCxlRspn& lido, RespostaHost* resposta) {
    const IsoCxlRspn_Tx& tx = lido.CxlRspn.Tx;
    copia(resposta->DataHora, tx.TxId.TxDtTm);
    copia(resposta->Valor, tx.TxDtls.TtlAmt);
    copia(resposta->IdRecebedor, tx.RcptTxId);
    le_resultado(lido.CxlRspn.TxRspn.AuthstnRslt, resposta);
    le_acoes(lido.CxlRspn.TxRspn.Actn, lido.CxlRspn.TxRspn.QtdeActn, resposta);
}

// The first operation of the report: its first authorisation, else its first cancellation
// (a single cancellation is taken too, so a cancelled transaction's status shows it).
void le_consulta(const IsoAccptrTxStsRptRspn& lido, RespostaHost* resposta) {
    const IsoTx& tx = lido.TxStsRptRspn.Tx;
    // A report with no operations leaves resposta unchanged, even though troca_documento still
    // returns 0 for it.
    if (tx.QtdeOprs < 1) return;
    const IsoOprs& op = tx.Oprs[0];
    if (op.QtdeAuthstn > 0) {
        const IsoAuthstn& a = op.Authstn[0];
        copia(resposta->IdRecebedor, a.RcptOprId);
        copia(resposta->DataHora, a.AcqrrDtTm);
        copia(resposta->Valor, a.AuthrsdAmt);
        copia(resposta->Autorizacao, a.AuthstnCd);
        copia(resposta->Resposta, a.Rspn);
        copia(resposta->Motivo, a.RspnRsn);
    } else if (op.QtdeCxl > 0) {
        const IsoCxl& c = op.Cxl[0];
        copia(resposta->DataHora, c.AcqrrDtTm);
        copia(resposta->Valor, c.Amt);
        copia(resposta->Resposta, c.Rspn);
        copia(resposta->Motivo, c.RspnRsn);
    }
}

void le_confirmacao(const IsoAccptrCmpltnAdvcRspn& lido, RespostaHost* resposta) {
    // Only the response code is taken from a completion reply.
    copia(resposta->Resposta, lido.CmpltnAdvcRspn.Tx.Rspn);
}

// Envt/Mrchnt/LctnAndCtct/PstlAdr from the merchant address, each part when present.
void preenche_endereco(IsoPstlAdr* endereco, const DadosMsgHost* dados) {
    // Empty address parts become NULL, so PstlAdr carries only the parts that exist.
    const auto& e = dados->EnderecoEstabelecimento;
    endereco->PstCd = se_houver(e.CodigoPostal);
    endereco->TwnNm = se_houver(e.Cidade);
    endereco->CtrySubDvsn = se_houver(e.Estado);
    endereco->Ctry = se_houver(e.Pais);
}

void preenche_cabecalho(IsoHdr2* hdr, const char* funcao) {
    hdr->MsgFctn = texto(funcao);
    hdr->PrtcolVrsn = texto(kVersaoProtocolo);
}

}  // namespace

// ---- Host data record ---------------------------------------------------------------------------

int32_t LarguraImpressaoEmpresa(const EmpresaModulo* empresa) {
    // Returns 0 when the company, its configuration or its record is missing.
    if (empresa == nullptr || empresa->Configuracao == nullptr ||
        empresa->Configuracao->registro == nullptr)
        return 0;
    // Reads eight characters of tipo_terminal as four hex bytes, least significant first, and
    // returns the second byte. For example, "0A280000" gives bytes 0x0A, 0x28, 0, 0; that makes
    // valor 0x280A and a result of 0x28, which is 40.
    const char* tipo = empresa->Configuracao->registro->reg_oper.tipo_terminal;
    uint32_t valor = 0;
    for (int32_t byte = 0; byte < 4; ++byte) {
        const uint32_t octeto = digito_hex(tipo[2 * byte]) << 4 | digito_hex(tipo[2 * byte + 1]);
        valor |= octeto << (8 * byte);
    }
    return int32_t((valor >> 8) & 0xFF);
}

// Fills the host record from the parsed request (contexto->Dados) and the transaction record.
// Which fields get filled depends on TipoMensagem. Must run before any Envia* function, which only
// points at these fields.
void MontaCabecalhoHost(const ContextoTrn* contexto, DadosMsgHost* dados) {
    const DadosPedido& pedido = contexto->Dados;
    const RegistroTrn& registro = contexto->Registro;
    const uint8_t tipo = contexto->TipoMensagem;

    // Starts as "false" and becomes "true" below when Fallback is 1.
    copia_campo(dados->IndicadorFallback, "false");
    copia_campo(dados->TipoConta, pedido.TipoConta);
    copia_campo(dados->TipoParcelamento, pedido.TipoParcelamento);
    copia_campo(dados->ModoEntrada, pedido.LeituraCartao);

    // The chip tags the host takes in elements of their own, split when the request was parsed.
    copia_campo(dados->SequenciaCartao, pedido.SequenciaCartao);
    copia_campo(dados->NomePortador, pedido.NomePortador);
    copia_campo(dados->DadosIcc, pedido.DadosIcc);

    copia_campo(dados->BlocoPin, pedido.BlocoPin);
    // These chip flags later pick the cardholder authentication method in EnviaAutorizacao.
    dados->FlagPinOffline = pedido.FlagChipB;
    dados->FlagAssinatura = pedido.FlagChipA;
    if (pedido.Fallback == 1) copia_campo(dados->IndicadorFallback, "true");

    // The terminal component identity comes from the PIN items; its version is the joined items.
    copia_campo(dados->DadosComponente.IdFornecedor, pedido.PinItem3);
    copia_campo(dados->DadosComponente.Id, pedido.PinItem4);
    copia_campo(dados->DadosComponente.NumeroSerie, pedido.PinItem1);
    copia_campo(dados->DadosComponente.Versao, pedido.PinItensJuntos);
    // SubAdquirente 5, 2, 3 and 4 become postal code, city, state and country; preenche_endereco
    // reads them.
    copia_campo(dados->EnderecoEstabelecimento.CodigoPostal, pedido.SubAdquirente5);
    copia_campo(dados->EnderecoEstabelecimento.Cidade, pedido.SubAdquirente2);
    copia_campo(dados->EnderecoEstabelecimento.Estado, pedido.SubAdquirente3);
    copia_campo(dados->EnderecoEstabelecimento.Pais, pedido.SubAdquirente4);
    copia_campo(dados->NumeroParcelas, registro.Parcelas);
    copia_campo(dados->Valor, registro.Valor);
    copia_campo(dados->Pan, pedido.Cartao);

    // The print width is set only for authorisation and cancellation. It is capped at 99 and
    // written as two digits; the end pointer from ZV_StrPutDecimal receives the terminator. A
    // width of 120 becomes 99.
    if (tipo == TIPO_MSG_AUTORIZACAO || tipo == TIPO_MSG_CANCELAMENTO)
        *ZV_StrPutDecimal(dados->LarguraImpressao,
                          static_cast<uint32_t>(
                              std::min(LarguraImpressaoEmpresa(&contexto->Empresa), 99)) % 100u,
                          2) = '\0';

    // The security code is left empty for a chip read (Chip == 1), so se_houver drops CSCVal from
    // the request.
    if (pedido.Chip != 1) copia_campo(dados->CodigoSeguranca, pedido.CodigoSeguranca);

    // Tracks and expiry go only into message types other than TIPO_MSG_ESTORNO,
    // TIPO_MSG_CANCELAMENTO and TIPO_MSG_CONSULTA_ESTADO.
    if (tipo != TIPO_MSG_ESTORNO && tipo != TIPO_MSG_CANCELAMENTO &&
        tipo != TIPO_MSG_CONSULTA_ESTADO) {
        // Entry mode '1' takes both tracks, the holder name from track 1 when the chip gave none,
        // the expiry from track 2, and the key serial data. Mode '2' takes only the typed expiry.
        if (registro.ModoEntrada == '1') {
            copia_campo(dados->Trilha1, pedido.Trilha1);
            if (dados->NomePortador[0] == '\0')
                NomePortadorTrilha1(pedido.Trilha1, dados->NomePortador);
            copia_campo(dados->Trilha2, pedido.Trilha2);
            ValidadeTrilha2(pedido.Trilha2, dados->Validade);
            copia_campo(dados->DadosSerieChave, pedido.NumeroSerieChave);
        } else if (registro.ModoEntrada == '2') {
            copia_campo(dados->Validade, pedido.Validade);
        }
    }

    // Opening and reversal are stamped with the local clock. Every other type rebuilds the time
    // from Ano (four characters), Data (month then day) and Hora (HHMMSS).
    if (tipo == TIPO_MSG_ABERTURA || tipo == TIPO_MSG_ESTORNO) {
        struct tm agora {};
        BK_LocalTime64(BK_Time64(), &agora);
        std::strftime(dados->DataHoraCriacao, sizeof dados->DataHoraCriacao, "%Y-%m-%dT%H:%M:%S",
                      &agora);
    } else {
        ZV_StrJoinAt(dados->DataHoraCriacao, sizeof dados->DataHoraCriacao, 0,
                 {ate(registro.Ano, 4), "-", ate(registro.Data, 2), "-", ate(registro.Data + 2, 2),
                  "T", ate(registro.Hora, 2), ":", ate(registro.Hora + 2, 2), ":",
                  ate(registro.Hora + 4, 2)});
    }

    switch (tipo) {
        case TIPO_MSG_ADVICE:
            copia_campo(dados->IdOriginalAdvice, registro.ReferenciaHost);
            break;
        case TIPO_MSG_ESTORNO:
            // The reversal points at the record itself, with the day taken from Data+2 and the
            // month from Data.
            referencia_registro(dados->ReferenciaOriginal, sizeof dados->ReferenciaOriginal,
                                registro.Nsu, registro.Data + 2, registro.Data, registro.Ano + 2,
                                registro.Hora);
            break;
        case TIPO_MSG_CANCELAMENTO: {
            char referencia[21] = {};
            // For a cancellation, the original receiver id is filled only when the lookup returns
            // 1. The original reference reads DataOriginal as day, then month, then the two-digit
            // year at offset 6.
            if (BuscaReferenciaOriginal(referencia, &registro, contexto->Complementar) == 1)
                copia_campo(dados->IdRecebedorOriginal, referencia);
            referencia_registro(dados->ReferenciaOriginal, sizeof dados->ReferenciaOriginal,
                                registro.NsuOriginal, registro.DataOriginal,
                                registro.DataOriginal + 2, registro.DataOriginal + 6,
                                registro.HoraOriginal);
            break;
        }
        case TIPO_MSG_CONSULTA_ESTADO:
            // A status query identifies the transaction only by the host reference given in the
            // request.
            copia_campo(dados->IdRecebedorOriginal, pedido.ReferenciaHostOriginal);
            break;
        default:
            break;
    }

    copia_campo(dados->IdPoi, registro.Terminal);
    copia_campo(dados->IdEstabelecimento, contexto->Empresa.CodigoEstabelecimento);
    copia_campo(dados->CodigoVessa, contexto->Empresa.CodigoVessa);
    // Only authorisation sends the merchant short name; for other types it stays empty and is
    // omitted.
    if (tipo == TIPO_MSG_AUTORIZACAO)
        copia_campo(dados->NomeCurtoEstabelecimento, pedido.SubAdquirente0);
    // Every type gets its own reference from the current record, built the same way as the
    // reversal's.
    referencia_registro(dados->ReferenciaTrn, sizeof dados->ReferenciaTrn, registro.Nsu,
                        registro.Data + 2, registro.Data, registro.Ano + 2, registro.Hora);
}

// ---- Documents ----------------------------------------------------------------------------------

int32_t EnviaAutorizacao(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta) {
    // Zeroing leaves every unset pointer NULL, so the writer omits those elements. The local
    // arrays and structs below are pointed into pedido and stay alive until troca_documento
    // returns.
    IsoAccptrAuthstnReq pedido;
    std::memset(&pedido, 0, sizeof pedido);
    preenche_cabecalho(&pedido.Hdr, "AUTQ");
    IsoAccptrAuthstnReq_AuthstnReq& req = pedido.AuthstnReq;

    IsoMrchnt& mrchnt = req.Envt.Mrchnt;
    mrchnt.Id.Id = texto(dados->IdEstabelecimento);
    mrchnt.Id.ShrtNm = se_houver(dados->NomeCurtoEstabelecimento);
    preenche_endereco(&mrchnt.LctnAndCtct.PstlAdr, dados);

    IsoPOI& poi = req.Envt.POI;
    poi.Id.Id = texto(dados->IdPoi);
    poi.SysNm = texto("Pranoxa");
    // Points at LarguraImpressao, which MontaCabecalhoHost fills for this type.
    poi.Cpblties.PrtLineWidth = texto(dados->LarguraImpressao);
    IsoCmpnt componente;
    std::memset(&componente, 0, sizeof componente);
    componente.Tp = texto("TERM");
    componente.Id.PrvdrId = texto(dados->DadosComponente.IdFornecedor);
    componente.Id.Id = texto(dados->DadosComponente.Id);
    componente.Id.SrlNb = texto(dados->DadosComponente.NumeroSerie);
    componente.Sts.VrsnNb = texto(dados->DadosComponente.Versao);
    poi.Cmpnt = &componente;
    poi.QtdeCmpnt = 1;

    IsoCard_PlainCardData& cartao = req.Envt.Card.PlainCardData;
    cartao.PAN = texto(dados->Pan);
    IsoPlainCardData_TrckData trilhas[2];
    std::memset(trilhas, 0, sizeof trilhas);
    int32_t qtde_trilhas = 0;
    // Tracks are listed in order; the count runs from 0 to 2. With none, TrckData stays NULL and
    // the element is not written.
    if (dados->Trilha1[0] != '\0') {
        trilhas[qtde_trilhas].TrckNb = texto("1");
        trilhas[qtde_trilhas++].TrckVal = texto(dados->Trilha1);
    }
    if (dados->Trilha2[0] != '\0') {
        trilhas[qtde_trilhas].TrckNb = texto("2");
        trilhas[qtde_trilhas++].TrckVal = texto(dados->Trilha2);
    }
    if (qtde_trilhas > 0) {
        cartao.TrckData = trilhas;
        cartao.QtdeTrckData = qtde_trilhas;
    }
    cartao.XpryDt = se_houver(dados->Validade);
    // The card sequence number is sent only when chip data is present.
    if (dados->DadosIcc[0] != '\0') cartao.CardSeqNb = se_houver(dados->SequenciaCartao);
    cartao.CardSctyCd.CSCVal = se_houver(dados->CodigoSeguranca);

    req.Envt.Crdhldr.Nm = se_houver(dados->NomePortador);
    IsoCrdhldr_Authntcn autenticacao;
    std::memset(&autenticacao, 0, sizeof autenticacao);
    IsoRcpt destinatario;
    std::memset(&destinatario, 0, sizeof destinatario);
    char derivacao[11] = {};
    char chave_cifrada[11] = {};
    // A PHYS entry carries no cardholder authentication. For the others, the method is chosen in
    // this order: a PIN block gives NPIN; the offline PIN flag gives FPIN; the signature flag
    // gives PPSG; any mode other than MGST gives FPIN; MGST gives PPSG.
    if (std::strcmp(dados->ModoEntrada, "PHYS") != 0) {
        if (dados->BlocoPin[0] != '\0') {
            autenticacao.AuthntcnMtd = texto("NPIN");
            IsoPrtctdCardData& bloco = autenticacao.CrdhldrOnLinePIN.NcrptdPINBlck;
            bloco.CnttTp = texto("ECRP");
            bloco.EnvlpdData.NcrptdCntt.NcrptdData = texto(dados->BlocoPin);
            // The first 10 characters of the key serial data are the derivation id and the next up
            // to 10 are the key. A 10-character value leaves the key empty, so NcrptdKey is
            // omitted.
            if (dados->DadosSerieChave[0] != '\0') {
                ZV_StrCopyN(derivacao, sizeof derivacao, dados->DadosSerieChave, 10);
                if (std::strlen(dados->DadosSerieChave) > 10)
                    ZV_StrCopyN(chave_cifrada, sizeof chave_cifrada, dados->DadosSerieChave + 10,
                                10);
                destinatario.KEK.KEKId.DerivtnId = texto(derivacao);
                destinatario.KEK.NcrptdKey = se_houver(chave_cifrada);
                bloco.EnvlpdData.Rcpt = &destinatario;
                bloco.EnvlpdData.QtdeRcpt = 1;
            }
        } else if (dados->FlagPinOffline != 0) {
            autenticacao.AuthntcnMtd = texto("FPIN");
        } else if (dados->FlagAssinatura != 0) {
            autenticacao.AuthntcnMtd = texto("PPSG");
        } else if (std::strcmp(dados->ModoEntrada, "MGST") != 0) {
            autenticacao.AuthntcnMtd = texto("FPIN");
        } else {
            autenticacao.AuthntcnMtd = texto("PPSG");
            // The receipts then carry the signature lines.
            dados->FlagAssinatura = 1;
        }
        req.Envt.Crdhldr.Authntcn = &autenticacao;
        req.Envt.Crdhldr.QtdeAuthntcn = 1;
    }

    IsoPmtCntxt& contexto = req.Cntxt.PmtCntxt;
    contexto.CardDataNtryMd = se_houver(dados->ModoEntrada);
    // A PHYS entry is also marked as the ECOM channel.
    if (std::strcmp(dados->ModoEntrada, "PHYS") == 0) contexto.TxChanl = texto("ECOM");
    contexto.FllbckInd = texto(dados->IndicadorFallback);

    IsoAuthstnReq_Tx& tx = req.Tx;
    tx.TxCaptr = texto("true");
    tx.TxId.TxDtTm = texto(dados->DataHoraCriacao);
    tx.TxId.TxRef = texto(dados->ReferenciaTrn);
    tx.InitrTxId = texto(dados->ReferenciaTrn);
    tx.TxDtls.Ccy = texto(kMoeda);
    tx.TxDtls.TtlAmt = texto(dados->Valor);
    tx.TxDtls.AcctTp = texto(dados->TipoConta);
    // Instalment type and count are sent only for the CRDT and CHCK account types.
    if (std::strcmp(dados->TipoConta, "CRDT") == 0 || std::strcmp(dados->TipoConta, "CHCK") == 0) {
        tx.TxDtls.RcrngTx.InstlmtTp = texto(dados->TipoParcelamento);
        tx.TxDtls.RcrngTx.TtlNbOfPmts = texto(dados->NumeroParcelas);
    }
    tx.TxDtls.ICCRltdData = se_houver(dados->DadosIcc);

    // A rejection returns 0 with the reason and display text copied in.
    return troca_documento<IsoAccptrAuthstnRspn>(troca, AccptrAuthstnReq, &pedido, "/Authorize",
                                                 AccptrAuthstnRspn, le_autorizacao, resposta, 0,
                                                 true);
}

// Sends the completion advice with the minimal identity, time, reference and amount.
// IdOriginalAdvice is filled only for TIPO_MSG_ADVICE; otherwise OrgnlTx is omitted. A rejection
// returns 2 without touching resposta.
int32_t EnviaConfirmacao(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta) {
    IsoAccptrCmpltnAdvc pedido;
    std::memset(&pedido, 0, sizeof pedido);
    pedido.Hdr.MsgFctn = texto("CMPV");
    pedido.Hdr.PrtcolVrsn = texto(kVersaoProtocolo);
    IsoAccptrCmpltnAdvc_CmpltnAdvc& advice = pedido.CmpltnAdvc;
    advice.Envt.POI.Id.Id = texto(dados->IdPoi);
    advice.Envt.Mrchnt.Id.Id = texto(dados->IdEstabelecimento);
    advice.Tx.TxId.TxDtTm = texto(dados->DataHoraCriacao);
    advice.Tx.TxId.TxRef = texto(dados->ReferenciaTrn);
    advice.Tx.InitrTxId = texto(dados->ReferenciaTrn);
    advice.Tx.OrgnlTx.RcptTxId = se_houver(dados->IdOriginalAdvice);
    advice.Tx.TxDtls.Ccy = texto(kMoeda);
    advice.Tx.TxDtls.TtlAmt = texto(dados->Valor);
    return troca_documento<IsoAccptrCmpltnAdvcRspn>(troca, AccptrCmpltnAdvc, &pedido,
                                                    "/CompletionAdvice", AccptrCmpltnAdvcRspn,
                                                    le_confirmacao, resposta, 2, false);
}

// OrgnlTx.InitrTxId always carries the original reference built by MontaCabecalhoHost. The rest
// follows forma.
int32_t EnviaCancelamento(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta,
                          int32_t forma) {
    IsoAccptrCxlReq pedido;
    std::memset(&pedido, 0, sizeof pedido);
    preenche_cabecalho(&pedido.Hdr, "CCAQ");
    IsoAccptrCxlReq_CxlReq& req = pedido.CxlReq;
    req.Envt.POI.Id.Id = texto(dados->IdPoi);
    req.Envt.Mrchnt.Id.Id = texto(dados->IdEstabelecimento);
    req.Tx.TxCaptr = texto("true");
    req.Tx.TxId.TxDtTm = texto(dados->DataHoraCriacao);
    req.Tx.TxId.TxRef = texto(dados->ReferenciaTrn);
    req.Tx.OrgnlTx.InitrTxId = texto(dados->ReferenciaOriginal);
    req.Tx.TxDtls.Ccy = texto(kMoeda);
    req.Tx.TxDtls.TtlAmt = texto(dados->Valor);
    // Only CANCELAMENTO_FORMA_CANCELAMENTO adds the print width, the original receiver id and the
    // merchant address.
    if (forma == CANCELAMENTO_FORMA_CANCELAMENTO) {
        req.Envt.POI.Cpblties.PrtLineWidth = texto(dados->LarguraImpressao);
        req.Tx.OrgnlTx.RcptTxId = se_houver(dados->IdRecebedorOriginal);
        preenche_endereco(&req.Envt.Mrchnt.LctnAndCtct.PstlAdr, dados);
    }
    return troca_documento<IsoAccptrCxlRspn>(troca, AccptrCxlReq, &pedido, "/Cancellation",
                                             AccptrCxlRspn, le_cancelamento, resposta, 0, true);
}

// Asks for the operations (OPRS) of the original transaction. RcptTxId is written even when empty,
// because it uses texto and not se_houver. The reply is read by le_consulta.
int32_t EnviaConsultaEstado(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta) {
    IsoAccptrTxStsRptRq pedido;
    std::memset(&pedido, 0, sizeof pedido);
    pedido.Hdr.MsgFctn = texto("TSRR");
    pedido.Hdr.PrtcolVrsn = texto(kVersaoProtocolo);
    pedido.Hdr.CreDtTm = texto(dados->DataHoraCriacao);
    pedido.Hdr.InitgPty.Id = texto(dados->IdEstabelecimento);
    pedido.TxStsRpt.Tx.TxRpt = texto("OPRS");
    pedido.TxStsRpt.Tx.OrgnlTx.RcptTxId = texto(dados->IdRecebedorOriginal);
    return troca_documento<IsoAccptrTxStsRptRspn>(troca, AccptrTxStsRptRq, &pedido,
                                                  "/TransactionStatusReport", AccptrTxStsRptRspn,
                                                  le_consulta, resposta, 0, true);
}
