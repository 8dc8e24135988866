// The acceptor documents: the host data record, the requests as the fake Vessa host reads them,
// and the replies, rejections and faults it answers with.
#include "module/documentos_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "module/campos_pedido.h"
#include "module/pedido_trn.h"
#include "registro_emv.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "troca_fixture.h"
#include "transport/wstls.h"

namespace {

using trocatest::ContextoDono;
using vessatest::Reply;
using vessatest::Request;

// Roots of the authorisation and cancellation requests as the fake host's lookup paths; tests pass
// only the tail below them.
constexpr const char kAut[] = "AccptrAuthstnReq/AuthstnReq/";
constexpr const char kCxl[] = "AccptrCxlReq/CxlReq/";

// Joins the root and a tail, so aut("Tx/TxDtls/TtlAmt") gives
// "AccptrAuthstnReq/AuthstnReq/Tx/TxDtls/TtlAmt"; the root already ends in a slash, so the tail
// must not start with one.
std::string aut(const std::string& caminho) {
    return kAut + caminho;
}
std::string cxl(const std::string& caminho) {
    return kCxl + caminho;
}

// Fixture that adds, on top of the shared exchange fixture, one host data record and one reply
// buffer that every send in a test reuses.
class Documentos : public trocatest::TrocaHostTeste {
  protected:
    // Heap-held and reused across sends; envia clears both, while tests that call
    // MontaCabecalhoHost directly clear dados themselves.
    std::unique_ptr<DadosMsgHost> dados = std::make_unique<DadosMsgHost>();
    std::unique_ptr<RespostaHost> resposta = std::make_unique<RespostaHost>();

    // Builds the host data record of the context and runs the document of its type directly.
    int32_t envia(ContextoTrn* c, Request* pedido = nullptr) {
        // Zeroing both buffers before each send keeps fields from an earlier loop case out of the
        // next one, which matters where a case expects an empty Motivo, Display or Resposta.
        std::memset(dados.get(), 0, sizeof *dados);
        std::memset(resposta.get(), 0, sizeof *resposta);
        // The record is built here first and then handed to the document call below, the same way
        // for every message type.
        MontaCabecalhoHost(c, dados.get());
        // Exchange state: the context's record and complementary data, the start time, and the
        // company timeout given twice, the second time multiplied by 1000.
        TrocaHost troca = {&c->Registro, c->Complementar, BK_Time64(),
                           TimeoutTrocaHost(&c->Empresa), TimeoutTrocaHost(&c->Empresa) * 1000};
        // Starting at 2 means a message type with no case here, such as an opening, returns 2
        // without any exchange.
        int32_t rc = 2;
        switch (c->TipoMensagem) {
            case TIPO_MSG_AUTORIZACAO: rc = EnviaAutorizacao(&troca, dados.get(), resposta.get()); break;
            case TIPO_MSG_ADVICE: rc = EnviaConfirmacao(&troca, dados.get(), resposta.get()); break;
            // Cancellation and reversal share one sender; the type is passed on because the two
            // documents differ, as the reversal and cancellation tests show.
            case TIPO_MSG_CANCELAMENTO:
            case TIPO_MSG_ESTORNO:
                rc = EnviaCancelamento(&troca, dados.get(), resposta.get(), c->TipoMensagem);
                break;
            case TIPO_MSG_CONSULTA_ESTADO:
                rc = EnviaConsultaEstado(&troca, dados.get(), resposta.get());
                break;
        }
        // Only the last request the fake host holds is copied, and only if it holds one; otherwise
        // the caller's Request keeps its default value.
        if (pedido != nullptr) {
            const auto pedidos = host.requests();
            if (!pedidos.empty()) *pedido = pedidos.back();
        }
        return rc;
    }
};

// ---- Host data record -----------------------------------------------------------------------

// The chip tags come split from the parsed request (module/campos_pedido.h); the host record
// takes them as they are and the request stays untouched.
TEST_F(Documentos, ChipTagsMoveToTheirFieldsAndLeaveTheIccData) {
    const std::string emv = "5F3401029F34034103025F20044A4F414F9F1203414243500241429F270180";
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    // registro_emv wraps the chip string into a record line, and ParamsEMV parses it into
    // c->Dados; a result of 1 is required before the field checks mean anything.
    ASSERT_EQ(ParamsEMV(registro_emv(1, emv).c_str(), &c->Dados), 1);
    // Copy taken before building, so the memcmp below proves that building the host record leaves
    // the parsed request byte for byte unchanged.
    const DadosPedido antes = c->Dados;
    MontaCabecalhoHost(c.get(), dados.get());
    EXPECT_STREQ(dados->SequenciaCartao, "02");
    EXPECT_STREQ(dados->NomePortador, "4A4F414F");
    // DadosIcc keeps only what is left of the input once the tags with their own fields are taken
    // out, in input order.
    EXPECT_STREQ(dados->DadosIcc, "9F34034103029F270180");
    EXPECT_EQ(std::memcmp(&antes, &c->Dados, sizeof antes), 0);
}

TEST_F(Documentos, RecordFieldsTimesAndReferences) {
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    // The security code comes from the request data and is expected in the record unchanged.
    std::strcpy(c->Dados.CodigoSeguranca, "123");
    // The record holds the card number masked from its insert on: the host takes the full
    // number from the request.
    std::strcpy(c->Registro.Cartao, "400000******0002");
    MontaCabecalhoHost(c.get(), dados.get());
    // Pan is the full number while Registro.Cartao keeps its masked form, so building the record
    // must not write the full number back into the record.
    EXPECT_STREQ(dados->Pan, "4000000000000002");
    EXPECT_STREQ(c->Registro.Cartao, "400000******0002");
    EXPECT_STREQ(dados->LarguraImpressao, "40");  // bits 9-16 of "00280000" read little-endian
    // An authorisation keeps the record's own time; the clock is only moved further down.
    EXPECT_STREQ(dados->DataHoraCriacao, "2026-03-03T14:15:16");
    // The reference is the same layout the cancellation test builds for InitrTxId: the NSU, then
    // "030326", then the time digits "141516".
    EXPECT_STREQ(dados->ReferenciaTrn, "000123030326141516");
    EXPECT_STREQ(dados->NomePortador, "SILVA/JOAO");
    EXPECT_STREQ(dados->Validade, "2030-12");
    EXPECT_STREQ(dados->Trilha2, "4000000000000002=30122010000000000");
    EXPECT_STREQ(dados->CodigoSeguranca, "123");
    EXPECT_STREQ(dados->IndicadorFallback, "false");
    EXPECT_STREQ(dados->IdPoi, "TERM0001");
    EXPECT_STREQ(dados->CodigoVessa, "VESSA0001");

    // A reversal is dated now and refers to the record itself; no print width, no tracks.
    clock_.set(zvtest::local_time(2026, 3, 4, 9, 8, 7));
    ContextoDono e = contexto(TIPO_MSG_ESTORNO);
    // Cleared because envia is not used here; the empty print width and track checks then show
    // that the reversal sets nothing there.
    std::memset(dados.get(), 0, sizeof *dados);
    MontaCabecalhoHost(e.get(), dados.get());
    EXPECT_STREQ(dados->DataHoraCriacao, "2026-03-04T09:08:07");
    // A reversal's original reference equals the authorisation's ReferenciaTrn above, that is, the
    // record's own reference.
    EXPECT_STREQ(dados->ReferenciaOriginal, "000123030326141516");
    EXPECT_STREQ(dados->LarguraImpressao, "");
    EXPECT_STREQ(dados->Trilha2, "");
    ContextoDono o = contexto(TIPO_MSG_ABERTURA);  // an opening is dated now too
    std::memset(dados.get(), 0, sizeof *dados);
    MontaCabecalhoHost(o.get(), dados.get());
    EXPECT_STREQ(dados->DataHoraCriacao, "2026-03-04T09:08:07");

    // A status query keeps the record's time and takes the referenced host reference.
    ContextoDono q = contexto(TIPO_MSG_CONSULTA_ESTADO);
    // The query's target comes from the request data, not from the record, and lands in
    // IdRecebedorOriginal.
    std::strcpy(q->Dados.ReferenciaHostOriginal, "HOSTREF0001");
    std::memset(dados.get(), 0, sizeof *dados);
    MontaCabecalhoHost(q.get(), dados.get());
    EXPECT_STREQ(dados->DataHoraCriacao, "2026-03-03T14:15:16");
    EXPECT_STREQ(dados->IdRecebedorOriginal, "HOSTREF0001");
}

// ---- Requests -------------------------------------------------------------------------------

TEST_F(Documentos, AuthorisationAuthenticationAndChannel) {
    // Each case sets the entry mode, PIN block, key serial number and the two chip flags, and
    // gives the authentication method and signature flag expected from them.
    struct Caso {
        const char* nome;
        const char* leitura;
        const char* bloco_pin;
        const char* serie;
        uint8_t flag_a, flag_b;
        const char* metodo;  // "" no Authntcn element
        bool assinatura;     // the signature flag after the send
    };
    const Caso casos[] = {
        {"TypedHasNone", "PHYS", "", "", 0, 0, "", false},
        {"StripeWithoutPinSigns", "MGST", "", "", 0, 0, "PPSG", true},
        {"PinBlock", "MGST", "0123456789ABCDEF", "FFFF9876543210E00001", 0, 0, "NPIN", false},
        {"OfflinePin", "CICC", "", "", 0, 1, "FPIN", false},
        {"ChipSignature", "CICC", "", "", 1, 0, "PPSG", true},
        {"ChipWithoutFlags", "CICC", "", "", 0, 0, "FPIN", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        std::strcpy(c->Dados.LeituraCartao, caso.leitura);
        std::strcpy(c->Dados.BlocoPin, caso.bloco_pin);
        std::strcpy(c->Dados.NumeroSerieChave, caso.serie);
        c->Dados.FlagChipA = caso.flag_a;
        c->Dados.FlagChipB = caso.flag_b;
        Request pedido;
        ASSERT_EQ(envia(c.get(), &pedido), 0);
        EXPECT_EQ(pedido.path, "/Authorize");
        // rfind at position 0 tests a prefix, so a content type such as text/xml followed by a
        // charset still passes.
        EXPECT_EQ(pedido.contentType.rfind("text/xml", 0), 0u) << pedido.contentType;
        EXPECT_EQ(pedido.rootNamespace, "urn:AcceptorAuthorisationRequestV02.1");
        EXPECT_EQ(pedido.value(aut("Envt/Crdhldr/Authntcn/AuthntcnMtd")), caso.metodo);
        // The Authntcn element is present exactly when a method is expected; with no method it is
        // left out entirely rather than sent empty.
        EXPECT_EQ(pedido.has(aut("Envt/Crdhldr/Authntcn")), caso.metodo[0] != '\0');
        // Only typed entry ("PHYS") gets a channel, "ECOM"; for the other modes the element is
        // absent and value gives "".
        EXPECT_EQ(pedido.value(aut("Cntxt/PmtCntxt/TxChanl")),
                  std::string(caso.leitura) == "PHYS" ? "ECOM" : "");
        // The signature flag is read from dados after the send, because it is the send that sets
        // it: chip with FlagChipA, or stripe without a PIN block.
        EXPECT_EQ(dados->FlagAssinatura != 0, caso.assinatura);
        if (caso.bloco_pin[0] != '\0') {
            const std::string pin = aut("Envt/Crdhldr/Authntcn/CrdhldrOnLinePIN/NcrptdPINBlck/");
            EXPECT_EQ(pedido.value(pin + "CnttTp"), "ECRP");
            EXPECT_EQ(pedido.value(pin + "EnvlpdData/NcrptdCntt/NcrptdData"), caso.bloco_pin);
            // The twenty-character key serial is split in half: "FFFF987654" goes to DerivtnId and
            // "3210E00001" to NcrptdKey.
            EXPECT_EQ(pedido.value(pin + "EnvlpdData/Rcpt/KEK/KEKId/DerivtnId"), "FFFF987654");
            EXPECT_EQ(pedido.value(pin + "EnvlpdData/Rcpt/KEK/NcrptdKey"), "3210E00001");
        }
    }
}

TEST_F(Documentos, InstalmentsGoWithCreditAndDebitAccounts) {
    struct Caso {
        const char* conta;
        bool recorrente;
    };
    // The algorithm writes RcrngTx for both account types it knows.
    for (const Caso& caso : {Caso{"CRDT", true}, Caso{"CHCK", true}, Caso{"", false}}) {
        SCOPED_TRACE(caso.conta);
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        std::strcpy(c->Dados.TipoConta, caso.conta);
        std::strcpy(c->Dados.TipoParcelamento, "ISSR");
        // The instalment type comes from the request data and the count from the record; both are
        // copied into RcrngTx as given.
        std::strcpy(c->Registro.Parcelas, "03");
        Request pedido;
        ASSERT_EQ(envia(c.get(), &pedido), 0);
        EXPECT_EQ(pedido.has(aut("Tx/TxDtls/RcrngTx")), caso.recorrente);
        if (caso.recorrente) {
            EXPECT_EQ(pedido.value(aut("Tx/TxDtls/RcrngTx/InstlmtTp")), "ISSR");
            EXPECT_EQ(pedido.value(aut("Tx/TxDtls/RcrngTx/TtlNbOfPmts")), "03");
        }
    }
}

TEST_F(Documentos, GoldenAuthorisationRequest) {
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    // In the golden body below, sub-acquirer fields 0, 5, 2, 3 and 4 become ShrtNm, PstCd, TwnNm,
    // CtrySubDvsn and Ctry, and PIN items 3, 4 and 1 become PrvdrId, Id and SrlNb.
    std::strcpy(c->Dados.SubAdquirente0, "LOJA TESTE");
    std::strcpy(c->Dados.SubAdquirente5, "01310100");
    std::strcpy(c->Dados.SubAdquirente2, "SAO PAULO");
    std::strcpy(c->Dados.SubAdquirente3, "SP");
    std::strcpy(c->Dados.SubAdquirente4, "BR");
    std::strcpy(c->Dados.PinItem3, "FORN");
    std::strcpy(c->Dados.PinItem4, "PINPAD01");
    std::strcpy(c->Dados.PinItem1, "SERIE01");
    std::strcpy(c->Dados.PinItensJuntos, "1/2/3");
    Request pedido;
    ASSERT_EQ(envia(c.get(), &pedido), 0);
    // Compared byte for byte, so element order, the XML declaration and the absence of whitespace
    // all count; the other values come from the fixture's default context.
    const std::string esperado =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<Document xmlns=\"urn:AcceptorAuthorisationRequestV02.1\"><AccptrAuthstnReq>"
        "<Hdr><MsgFctn>AUTQ</MsgFctn><PrtcolVrsn>2.0</PrtcolVrsn></Hdr><AuthstnReq><Envt>"
        "<Mrchnt><Id><Id>00000000000000000000000000012345</Id><ShrtNm>LOJA TESTE</ShrtNm></Id>"
        "<LctnAndCtct><PstlAdr><PstCd>01310100</PstCd><TwnNm>SAO PAULO</TwnNm>"
        "<CtrySubDvsn>SP</CtrySubDvsn><Ctry>BR</Ctry></PstlAdr></LctnAndCtct></Mrchnt>"
        "<POI><Id><Id>TERM0001</Id></Id><SysNm>Pranoxa</SysNm><Cpblties>"
        "<PrtLineWidth>40</PrtLineWidth></Cpblties><Cmpnt><Tp>TERM</Tp><Id>"
        "<PrvdrId>FORN</PrvdrId><Id>PINPAD01</Id><SrlNb>SERIE01</SrlNb></Id><Sts>"
        "<VrsnNb>1/2/3</VrsnNb></Sts></Cmpnt></POI><Card><PlainCardData>"
        "<PAN>4000000000000002</PAN><XpryDt>2030-12</XpryDt><TrckData><TrckNb>1</TrckNb>"
        "<TrckVal>B4000000000000002^SILVA/JOAO^30122010000000000000</TrckVal></TrckData>"
        "<TrckData><TrckNb>2</TrckNb><TrckVal>4000000000000002=30122010000000000</TrckVal>"
        "</TrckData></PlainCardData></Card><Crdhldr><Nm>SILVA/JOAO</Nm><Authntcn>"
        "<AuthntcnMtd>PPSG</AuthntcnMtd></Authntcn></Crdhldr></Envt><Cntxt><PmtCntxt>"
        "<CardDataNtryMd>MGST</CardDataNtryMd><FllbckInd>false</FllbckInd></PmtCntxt></Cntxt>"
        "<Tx><TxCaptr>true</TxCaptr><TxId><TxDtTm>2026-03-03T14:15:16</TxDtTm>"
        "<TxRef>000123030326141516</TxRef></TxId><InitrTxId>000123030326141516</InitrTxId>"
        "<TxDtls><Ccy>986</Ccy><TtlAmt>1500</TtlAmt><AcctTp>CRDT</AcctTp><RcrngTx>"
        "<InstlmtTp>NONE</InstlmtTp><TtlNbOfPmts>00</TtlNbOfPmts></RcrngTx></TxDtls></Tx>"
        "</AuthstnReq></AccptrAuthstnReq></Document>";
    EXPECT_EQ(pedido.body, esperado);
}

TEST_F(Documentos, ReversalRefersToItselfWithoutRecipientId) {
    ContextoDono c = contexto(TIPO_MSG_ESTORNO);
    // The clock is set after the context is made, so TxDtTm shows the send time 14:20:00 and not
    // the record's 14:15:16.
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 20, 0));
    Request pedido;
    ASSERT_EQ(envia(c.get(), &pedido), 0);
    EXPECT_EQ(pedido.path, "/Cancellation");
    EXPECT_EQ(pedido.rootNamespace, "urn:AcceptorCancellationRequestV02.1");
    EXPECT_EQ(pedido.value("AccptrCxlReq/Hdr/MsgFctn"), "CCAQ");
    // The original InitrTxId is the reversal's own record reference, the same value the
    // authorisation sends as TxRef.
    EXPECT_EQ(pedido.value(cxl("Tx/OrgnlTx/InitrTxId")), "000123030326141516");
    EXPECT_EQ(pedido.value(cxl("Tx/TxId/TxDtTm")), "2026-03-03T14:20:00");
    // Unlike a cancellation, which sends PrtLineWidth, a reversal leaves out the recipient id, the
    // POI capabilities and the merchant location.
    EXPECT_FALSE(pedido.has(cxl("Tx/OrgnlTx/RcptTxId")));
    EXPECT_FALSE(pedido.has(cxl("Envt/POI/Cpblties")));
    EXPECT_FALSE(pedido.has(cxl("Envt/Mrchnt/LctnAndCtct")));
    EXPECT_EQ(pedido.value(cxl("Tx/TxDtls/TtlAmt")), "1500");
}

TEST_F(Documentos, CancellationCarriesTheOriginalsIdOnlyWhenItMatches) {
    // The purchase being cancelled, in today's journal.
    RegistroTrn compra;
    // Zeroed first, so every field not set below is empty in the journal entry that InsereLog
    // stores.
    std::memset(&compra, 0, sizeof compra);
    std::strcpy(compra.Terminal, "TERM0001");
    std::strcpy(compra.Empresa, "EMP00002");
    std::strcpy(compra.Versao, "0001");
    std::strcpy(compra.Cartao, "4000000000000002");
    std::strcpy(compra.Valor, "1500");
    std::strcpy(compra.CodigoResposta, "00");
    std::strcpy(compra.ReferenciaHost, "HOSTREF0001");
    // Only the "Matches" case, with transaction type 54 and the same amount as this entry, expects
    // this entry's host reference as RcptTxId.
    compra.TipoTransacao = 48;
    compra.Estado = TRN_ESTADO_FINALIZADA;
    compra.ModoEntrada = '1';
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    ASSERT_EQ(InsereLog(&compra, complementar), 0);

    struct Caso {
        const char* nome;
        uint16_t tipo;
        const char* valor;
        const char* recebedor;  // "" none
    };
    const Caso casos[] = {
        {"Matches", 54, "1500", "HOSTREF0001"},
        {"OtherAmount", 54, "1000", ""},
        {"NotACancellationKind", 48, "1500", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ContextoDono c = contexto(TIPO_MSG_CANCELAMENTO);
        c->Registro.TipoTransacao = caso.tipo;
        std::strcpy(c->Registro.Valor, caso.valor);
        std::strcpy(c->Registro.NsuOriginal, compra.Nsu);
        // Swaps the two-character halves of the journal date and appends the year; %.2s reads two
        // characters from each half, so a date "AABB" with year "YYYY" gives "BBAAYYYY".
        std::snprintf(c->Registro.DataOriginal, sizeof c->Registro.DataOriginal, "%.2s%.2s%.4s",
                      compra.Data + 2, compra.Data, compra.Ano);
        std::strcpy(c->Registro.HoraOriginal, compra.Hora);
        Request pedido;
        ASSERT_EQ(envia(c.get(), &pedido), 0);
        EXPECT_EQ(pedido.value(cxl("Tx/OrgnlTx/RcptTxId")), caso.recebedor);
        EXPECT_EQ(pedido.has(cxl("Tx/OrgnlTx/RcptTxId")), caso.recebedor[0] != '\0');
        EXPECT_EQ(pedido.value(cxl("Tx/OrgnlTx/InitrTxId")),
                  std::string(compra.Nsu) + "030326" + compra.Hora);
        EXPECT_EQ(pedido.value(cxl("Envt/POI/Cpblties/PrtLineWidth")), "40");
    }
}

TEST_F(Documentos, StatusReportRequest) {
    ContextoDono c = contexto(TIPO_MSG_CONSULTA_ESTADO);
    std::strcpy(c->Dados.ReferenciaHostOriginal, "HOSTREF0001");
    Request pedido;
    ASSERT_EQ(envia(c.get(), &pedido), 0);
    EXPECT_EQ(pedido.path, "/TransactionStatusReport");
    // The status report root has no AuthstnReq level below it, so full paths are used instead of
    // aut or cxl.
    EXPECT_EQ(pedido.value("AccptrTxStsRptRq/Hdr/MsgFctn"), "TSRR");
    EXPECT_EQ(pedido.value("AccptrTxStsRptRq/Hdr/CreDtTm"), "2026-03-03T14:15:16");
    // The initiating party is the merchant id, the same value as Mrchnt/Id/Id in the golden
    // authorisation body.
    EXPECT_EQ(pedido.value("AccptrTxStsRptRq/Hdr/InitgPty/Id"), "00000000000000000000000000012345");
    EXPECT_EQ(pedido.value("AccptrTxStsRptRq/TxStsRpt/Tx/TxRpt"), "OPRS");
    EXPECT_EQ(pedido.value("AccptrTxStsRptRq/TxStsRpt/Tx/OrgnlTx/RcptTxId"), "HOSTREF0001");
}

// ---- Replies --------------------------------------------------------------------------------

TEST_F(Documentos, AuthorisationReplyWithActionsAndCutValues) {
    Reply r;
    // The authorisation code is cut to six characters, and the last display text from 100
    // characters to 60.
    r.authstnCd = "ABCDEFGHIJ";  // longer than the field: cut to 6
    r.iccData = "910A0102030405060708090A";
    r.balance = "123,45";
    // For each receipt type and for the display, the last action of that kind is kept: "cliente 2"
    // replaces "cliente 1", and the long display replaces "primeiro".
    r.actions = {{"PRNT", "CRCP", "cliente 1"}, {"DISP", "", "primeiro"},
                 {"PRNT", "MRCP", "loja"},      {"PRNT", "CRCP", "cliente 2"},
                 {"DISP", "", std::string(100, 'D')}};
    host.push(r);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    ASSERT_EQ(envia(c.get()), 0);
    EXPECT_STREQ(resposta->Resposta, "APPR");
    EXPECT_STREQ(resposta->Motivo, "0000");
    EXPECT_STREQ(resposta->Autorizacao, "ABCDEF");
    EXPECT_STREQ(resposta->Valor, "1500");
    // The recipient id and date come from the fake host's default reply, since this reply does not
    // set them.
    EXPECT_STREQ(resposta->IdRecebedor, "000000000000REC00001");
    EXPECT_STREQ(resposta->DataHora, "2026-12-12T10:11:12");
    EXPECT_STREQ(resposta->DadosIcc, "910A0102030405060708090A");
    EXPECT_STREQ(resposta->Saldo, "123,45");
    EXPECT_STREQ(resposta->ComprovanteCliente, "cliente 2");
    EXPECT_STREQ(resposta->ComprovanteLoja, "loja");
    EXPECT_EQ(std::string(resposta->Display), std::string(60, 'D'));
}

TEST_F(Documentos, RepliesRejectionsAndFaults) {
    struct Caso {
        const char* nome;
        Reply reply;
        int32_t resultado;
        const char* motivo;
        const char* display;
        const char* erro;  // the audit text of a failed post, or ""
    };
    // Builds a default Reply and applies one change, so each case differs from a plain approval in
    // the fields its lambda sets.
    auto resposta_com = [](auto muda) {
        Reply r;
        muda(r);
        return r;
    };
    // Eighty characters of additional information; the expected Display is sixty of them, the same
    // cut as in the reply test above.
    const std::string longo(80, 'X');
    const Caso casos[] = {
        {"BothNamespaces", resposta_com([](Reply& r) { r.bothNamespaces = true; }), 0, "0000", "",
         ""},
        {"Rejection",
         resposta_com([&](Reply& r) {
             r.kind = Reply::Kind::Rejection;
             // The expected Motivo is "UNPR", the reason without its "-1" suffix.
             r.rjctRsn = "UNPR-1";
             r.addtlInf = longo;
         }),
         0, "UNPR", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", ""},
        {"RejectionWithoutAddtlInf",
         resposta_com([](Reply& r) {
             r.kind = Reply::Kind::Rejection;
             // A rejection without additional information still returns 0, but leaves Motivo and
             // Display empty.
             r.rjctRsn = "UNPR";
         }),
         0, "", "", ""},
        {"NeitherNamespace",
         resposta_com([](Reply& r) { r.raw = "<Document xmlns=\"urn:OutraV02.1\"/>"; }), 2, "", "",
         ""},
        {"MalformedXml", resposta_com([](Reply& r) { r.malformed = true; }), 2, "", "", ""},
        {"Chunked", resposta_com([](Reply& r) { r.chunked = true; }), 0, "0000", "", ""},
        {"Close", resposta_com([](Reply& r) { r.close = true; }), 2, "", "",
         "[Lib - WebSvc] retornou o erro 11"},
        {"Status500", resposta_com([](Reply& r) { r.status = 500; }), 2, "", "",
         "[Lib - WebSvc] retornou o erro 2500"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The recording lives for one iteration only, so audit entries from one case are not
        // counted in the next.
        fwtest::SinkRecording gravacao;
        host.push(caso.reply);
        ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
        EXPECT_EQ(envia(c.get()), caso.resultado);
        EXPECT_STREQ(resposta->Motivo, caso.motivo);
        EXPECT_STREQ(resposta->Display, caso.display);
        bool registrado = false;
        // An audit entry must match the text exactly; for cases with no error text, the check also
        // requires that no entry has empty data.
        for (const auto& a : fwtest::Audits()) registrado |= a.data == caso.erro;
        EXPECT_EQ(registrado, caso.erro[0] != '\0');
    }
}

TEST_F(Documentos, DelayPastTheTimeOutIsNoAnswer) {
    // The reply is delayed 2500 ms against an operator timeout of 1; envia then returns 1, and
    // Resposta stays empty because envia cleared it.
    registro_empresa.reg_oper.timeout_operador = 1;
    Reply r;
    r.delayMs = 2500;
    host.push(r);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    EXPECT_EQ(envia(c.get()), 1);
    EXPECT_STREQ(resposta->Resposta, "");
}

TEST_F(Documentos, StatusReportOperations) {
    using vessatest::Operation;
    // Field values follow the helper's positional order; the authorisation has a recipient id and
    // code, while the cancellations have neither.
    Operation autorizacao{false, "RCPT000000000000AUT1", "2026-03-03T14:15:20", "1500", "APPR",
                          "0000", "AUT123"};
    Operation cxl1{true, "", "2026-03-03T15:00:00", "1500", "APPR", "0000", ""};
    Operation cxl2{true, "", "2026-03-03T16:00:00", "700", "DECL", "1006", ""};
    struct Caso {
        const char* nome;
        std::vector<Operation> operacoes;
        const char* data;
        const char* valor;
        const char* motivo;
        const char* autorizacao;
    };
    // With an authorisation present, its values are expected even though a cancellation follows
    // it; cxl2, which is listed first and is also the later one, is expected over cxl1; with no
    // operations, all four fields stay empty and the result is still 0.
    const Caso casos[] = {
        {"NoOperation", {}, "", "", "", ""},
        {"Authorisation", {autorizacao, cxl1}, "2026-03-03T14:15:20", "1500", "0000", "AUT123"},
        {"OneCancellation", {cxl1}, "2026-03-03T15:00:00", "1500", "0000", ""},
        {"TwoCancellations", {cxl2, cxl1}, "2026-03-03T16:00:00", "700", "1006", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Reply r;
        r.operations = caso.operacoes;
        host.push(r);
        ContextoDono c = contexto(TIPO_MSG_CONSULTA_ESTADO);
        std::strcpy(c->Dados.ReferenciaHostOriginal, "HOSTREF0001");
        ASSERT_EQ(envia(c.get()), 0);
        EXPECT_STREQ(resposta->DataHora, caso.data);
        EXPECT_STREQ(resposta->Valor, caso.valor);
        EXPECT_STREQ(resposta->Motivo, caso.motivo);
        EXPECT_STREQ(resposta->Autorizacao, caso.autorizacao);
    }
}

// One exchange over TLS, the host verified by the test CA in the service's certificate folder.
TEST_F(Documentos, OneExchangeOverTls) {
    zvtest::TempDir material;
    testca::Files ca;
    ASSERT_EQ(testca::Make(material.path(), &ca), 0);
    // The system CA file is pointed at a path this test never writes, so the host can be verified
    // only through the certificate folder passed below.
    WS_TlsSetSystemCaFile((material / "nenhum.crt").c_str());
    vessatest::Options opcoes;
    opcoes.tls = true;
    opcoes.certFile = ca.hostCert;
    opcoes.keyFile = ca.hostKey;
    vessatest::VessaHost seguro(opcoes);
    // The web service state, the saved vessa configuration and the ini cache are reset, so the
    // configuration below is read fresh for the TLS host's URL.
    ReiniciaWebSvcParaTeste();
    zvtest::remove_tree(root_ / "config/vessa");
    ZV_InifileCacheClear();
    char mensagem[TAM_MENSAGEM_WEBSVC] = {};
    ASSERT_EQ(LeConfiguracaoWebSvc("vessa", seguro.url().c_str(), nullptr, nullptr, nullptr,
                                   nullptr, nullptr, ca.caFolder.c_str(), mensagem),
              0)
        << mensagem;
    ASSERT_EQ(InicializaComunicacaoWebSvc(0, 0), 0);
    ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    EXPECT_EQ(envia(c.get()), 0);
    EXPECT_STREQ(resposta->Resposta, "APPR");
    // Exactly one request reached the TLS host, so the exchange did not fall back to the fixture's
    // plain host.
    ASSERT_EQ(seguro.requests().size(), 1u);
    EXPECT_EQ(seguro.requests()[0].path, "/Authorize");
    // The system CA file is set back to none, so later tests do not inherit this test's path.
    WS_TlsSetSystemCaFile(nullptr);
}

}  // namespace
