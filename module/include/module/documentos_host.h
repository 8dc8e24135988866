// The acceptor documents of the Vessa host: the host data record DadosMsgHost that a request is
// filled from, the request builders of the authorisation, the cancellation and reversal, the
// transaction status report and the completion advice, the readers of their replies into the
// reply summary RespostaHost, and the rejection rule.
//
// Every document function posts one ISO 20022 document (module/tabelas_iso20022.h) to the
// transaction service with the content type "text/xml" and the exchange's time-out, and
// answers the exchange result:
//   0  a reply document was read (an acceptor rejection counts as one, except for the
//      completion advice);
//   1  no answer (the post timed out);
//   2  any other failure of the post, or a reply that is neither the expected document nor a
//      rejection, or that cannot be read (RespostaHost is left empty then);
//   else the web-service library's code of a failed encoding (nothing is posted) or of a
//      rejection that cannot be read.
// Request records live on the function's stack; the document text and the decoded reply are
// released before it returns. Host values are cut to the capacity of their RespostaHost field.
#pragma once

#include <cstdint>

struct ContextoTrn;
struct EmpresaModulo;
struct RegistroTrn;
struct WS_FIELD;
struct WS_HTTP_BODY;
struct WS_HTTP_RESPONSE;

// The exchange record of one host exchange: handed to every document function and, as the
// user pointer, to the attempt callback (trataErro).
struct TrocaHost {
    RegistroTrn* Registro;
    uint8_t* Complementar;
    int64_t Inicio;        // start of the exchange (seconds, BK_Time64); also the last wait notice
    uint16_t Timeout;      // HTTP time-out in seconds: TimeoutMs rounded up (the wait notice's)
    int32_t TimeoutMs;     // what the post gets: what is left of the request's deadline, in ms
};

inline constexpr int32_t TAM_DADOS_ICC = 1000;
inline constexpr int32_t TAM_COMPROVANTE_HOST = 9000;

// The host data record of one exchange; texts NUL-terminated within their capacity.
struct DadosMsgHost {
    char TipoConta[5];
    char TipoParcelamento[5];
    char NumeroParcelas[3];
    char Valor[13];
    char Pan[20];
    char Trilha1[77];
    char Trilha2[38];
    char BlocoPin[17];
    char Validade[8];          // "20YY-MM"
    char DataHoraCriacao[20];  // "YYYY-MM-DDTHH:MM:SS"
    char ModoEntrada[5];       // "MGST", "PHYS", "CICC"
    char IdPoi[9];
    char IdEstabelecimento[33];
    char CodigoVessa[16];
    char ReferenciaTrn[19];          // NSU, DDMMYY, HHMMSS
    char ReferenciaOriginal[19];
    char IdRecebedorOriginal[21];
    char IdOriginalAdvice[13];
    char LarguraImpressao[3];
    char DadosSerieChave[21];
    char DadosIcc[TAM_DADOS_ICC];
    char IndicadorFallback[6];  // "true" or "false"
    char NomePortador[31];
    char SequenciaCartao[11];
    char NomeCurtoEstabelecimento[26];
    char CodigoSeguranca[11];
    int32_t FlagAssinatura;
    int32_t FlagPinOffline;
    // Component data, the request's PIN data items 3, 4 and 1 and the joined items: the
    // component's provider id, id, serial number and version.
    struct {
        char IdFornecedor[21];
        char Id[20];
        char NumeroSerie[21];
        char Versao[257];
    } DadosComponente;
    // Merchant address: sub-acquirer items 5, 2, 3 and 4.
    struct {
        char CodigoPostal[17];
        char Cidade[36];
        char Estado[36];
        char Pais[4];
    } EnderecoEstabelecimento;
};

// The reply summary of one exchange; texts NUL-terminated within their capacity.
struct RespostaHost {
    char DataHora[20];
    char Autorizacao[7];
    char Motivo[5];    // response reason (RspnRsn or RjctRsn)
    char Resposta[5];  // response word ("APPR", "DECL", "TECH", ...)
    char Valor[13];
    char IdRecebedor[21];
    char DadosIcc[TAM_DADOS_ICC];
    char ComprovanteCliente[TAM_COMPROVANTE_HOST];
    char ComprovanteLoja[TAM_COMPROVANTE_HOST];
    char Display[61];
    char Saldo[24];
    int32_t FlagCarga;  // download flag of the terminal-management replies
};

// Forms of EnviaCancelamento.
enum : int32_t {
    CANCELAMENTO_FORMA_CANCELAMENTO = 4,
    CANCELAMENTO_FORMA_ESTORNO = 99,
};

// The print line width of the company's receipts: bits 9 to 16 of its record's terminal type,
// eight hex digits read as a little-endian 32-bit number (so the second pair of digits); 0
// without a record.
int32_t LarguraImpressaoEmpresa(const EmpresaModulo* empresa);

// Fills the host data record from the context (its message type, journal record, request data
// and company), which it only reads: the chip fields come split from the parsed request, and so
// does the card number (Pan, empty for a context made without a request, whose reversal
// document carries none): the journal record holds it masked. The caller masks the record's
// card number in memory once the record is built (EnviaRecebeMsgHost). dados must be
// zero-filled.
void MontaCabecalhoHost(const ContextoTrn* contexto, DadosMsgHost* dados);

// The document functions (see the top of the file for their results).
int32_t EnviaAutorizacao(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta);
int32_t EnviaConfirmacao(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta);
// forma: CANCELAMENTO_FORMA_CANCELAMENTO or CANCELAMENTO_FORMA_ESTORNO.
int32_t EnviaCancelamento(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta,
                          int32_t forma);
int32_t EnviaConsultaEstado(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta);

// How a document is posted: EnviaTransacaoWebSvcMs or EnviaLogonWebSvcMs
// (module/config_websvc.h), with the exchange record's TimeoutMs.
using EnviaDocumentoWebSvc = int32_t (*)(const char* caminho, int32_t timeout_ms,
                                         const WS_HTTP_BODY* corpo, WS_HTTP_RESPONSE* resposta,
                                         void* usuario);

// Encodes pedido as the ISO 20022 document of tabela and posts it to caminho with envia.
// WS_OK with the reply in *http (the caller frees http->body with ZV_MemFree); 1 on a time-out
// and 2 on another post error (reported, http->body freed); the encoder's code when the
// request could not be encoded.
int32_t PostaDocumentoIso(TrocaHost* troca, const WS_FIELD* tabela, void* pedido,
                          const char* caminho, EnviaDocumentoWebSvc envia,
                          WS_HTTP_RESPONSE* http);

// The text of a posted document's reply and its length without the closing NUL ("" and 0
// without a body).
const char* TextoRespostaIso(const WS_HTTP_RESPONSE& http, int32_t* tamanho);
