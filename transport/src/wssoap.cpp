// Service calls: SOAP envelopes posted through the HTTP client and their answers read back.
#include "transport/wssoap.h"

#include <array>
#include <cstdio>

#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "transport/wshttp_head.h"
#include "transport/wslog.h"
#include "transport/wsrest.h"
#include "wscall_internal.h"
#include "wsxml_internal.h"

namespace {

using wscall::body_length;
using wscall::Owned;

// The result WS_HttpRequest gives for an HTTP 500 answer, the one status whose body is still read
// as a SOAP fault.
constexpr int32_t kServerError = WS_HTTP_STATUS_BASE + 500;

// "SOAPAction: "<action>"" and the settings' own extra lines, in new memory; NULL on failure.
char* soap_headers(const char* action, const char* extra) {
    const char* format = "SOAPAction: \"%s\"\r\n%s";
    if (action == nullptr) action = "";
    if (extra == nullptr) extra = "";
    // A measuring pass with no buffer: for action "Get" and no extra lines the text is SOAPAction,
    // colon, space, "Get" in quotes and CRLF, 19 characters, so 20 bytes are taken with the NUL.
    const int needed = std::snprintf(nullptr, 0, format, action, extra);
    // A negative count is a formatting failure; a count at or above ZV_MEM_MAX_SIZE is refused so
    // that count plus the NUL stays within the allocator's limit.
    if (needed < 0 || static_cast<uint32_t>(needed) >= ZV_MEM_MAX_SIZE) return nullptr;
    char* text = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(needed) + 1));
    if (text != nullptr) {
        std::snprintf(text, static_cast<size_t>(needed) + 1, format, action, extra);
    }
    return text;
}

// The masking list for logging the envelope: the service's list, and when the user-name token is
// sent its password element, so the password never reaches the log.
using MaskList = std::array<WS_MASK, WS_MASK_LIST_SIZE + 1>;
MaskList envelope_masks(const WS_SERVICE* service, bool token) {
    MaskList list{};
    size_t used = 0;
    // Entries are copied up to the first one with a null name or the full list size; the array's
    // extra slot leaves room for the password entry even when the service's list is full.
    while (used < WS_MASK_LIST_SIZE && service->Mascaras[used].Nome != nullptr) {
        list[used] = service->Mascaras[used];
        ++used;
    }
    if (token) list[used] = WS_MASK{"wsse:Password", 0};
    return list;
}

// Reads the body into the fault record as a document of the built-in fault service.
int32_t read_fault(const WS_SERVICE* service, void* fault, const WS_HTTP_RESPONSE& answer) {
    // A service's own fault table comes first; the shared WS_FaultTable is used only when it has
    // none.
    const WS_FIELD* table = service->TabelaFault != nullptr ? service->TabelaFault : WS_FaultTable;
    return wsxml::decode(&WS_FaultService, table, fault, answer.body, body_length(answer), true);
}

}  // namespace

int32_t WS_ExecuteSoap(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                       void* header) {
    const WS_SERVICE* service = request->Servico;
    Owned envelope;
    int32_t envelopeLength = 0;
    int32_t rc = wsxml::encode(service, service->TabelaRequisicao, requestRecord, header,
                               &request->Credenciais, &envelope.text, &envelopeLength);
    // Every failure exit frees the response record through its table, here before anything was
    // decoded, so the caller never keeps a partial response.
    if (rc != WS_OK) {
        WS_FreeDecoded(service->TabelaResposta, response);
        return rc;
    }
    Owned headers;
    headers.text = soap_headers(service->SoapAction, request->Configuracao.extraHeaders);
    if (headers.text == nullptr) {
        WS_FreeDecoded(service->TabelaResposta, response);
        return WS_ERR_MEMORY;
    }

    // The documents are logged here, masked by the service's list; the client logs no data.
    WS_HTTP_SETTINGS settings = request->Configuracao;
    settings.extraHeaders = headers.text;
    settings.noDataLog = 1;
    WS_HTTP_BODY body{};
    body.data = envelope.text;
    body.length = envelopeLength;
    body.contentType = "text/xml";
    WS_HTTP_RESPONSE answer{};
    // The body is read below even after a failed request, since a 500 answer may carry a fault
    // document.
    answer.keepOnError = 1;
    // The password mask is added only when credentials are enabled; the received document is
    // logged with the service's own list alone.
    const MaskList masks = envelope_masks(service, request->Credenciais.Habilitado == 1);
    WS_LogXml(WS_LEVEL_DOCUMENT, WS_TAG_WEBS_TX, envelopeLength, envelope.text, masks.data());
    rc = WS_HttpRequest(WS_METHOD_POST, request->Url, &body, &answer, &settings);
    request->Configuracao.bytesSent = settings.bytesSent;
    request->Configuracao.bytesReceived = settings.bytesReceived;
    Owned received;
    received.text = answer.body;
    const int32_t receivedLength = body_length(answer);
    WS_LogXml(WS_LEVEL_DOCUMENT, WS_TAG_WEBS_RX, receivedLength, answer.body, service->Mascaras);

    // Example: a 200 answer whose envelope holds a Fault decodes to WS_ERR_SOAP_FAULT and also
    // fills the fault record; a 500 with a readable fault becomes WS_ERR_SOAP_FAULT; a 500 whose
    // body is not a fault, or any 500 with no fault record, stays kServerError.
    if (rc == WS_OK) {
        rc = wsxml::decode(service, service->TabelaResposta, response, answer.body,
                           receivedLength, false);
        if (rc == WS_ERR_SOAP_FAULT && fault != nullptr) read_fault(service, fault, answer);
    } else if (rc == kServerError && fault != nullptr) {
        if (read_fault(service, fault, answer) == WS_OK) rc = WS_ERR_SOAP_FAULT;
    }
    if (rc != WS_OK) WS_FreeDecoded(service->TabelaResposta, response);
    return rc;
}

int32_t WS_Execute(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                   void* header) {
    // Without a service there is no response table, so the response record is left untouched here.
    if (request == nullptr || request->Servico == nullptr) return WS_ERR_ARGUMENT;
    const int32_t kind = request->Servico->Tipo;
    if (kind == WS_SERVICE_SOAP || kind == WS_SERVICE_SOAP_OPERATION) {
        return WS_ExecuteSoap(request, requestRecord, response, fault, header);
    }
    // The JSON and XML kinds are tested as ranges, so each range relies on the order of those kind
    // constants.
    if (kind >= WS_SERVICE_JSON_GET_QUERY && kind <= WS_SERVICE_JSON_DELETE_PATH) {
        return WS_ExecuteJson(request, requestRecord, response, fault, header);
    }
    if (kind >= WS_SERVICE_XML_GET_QUERY && kind <= WS_SERVICE_XML_POST) {
        return WS_ExecuteXml(request, requestRecord, response, fault, header);
    }
    WS_FreeDecoded(request->Servico->TabelaResposta, response);
    return WS_ERR_KIND;
}

// A call with no fault or header record, whose settings are copied, or left zero-filled when null;
// a 500 answer therefore returns kServerError rather than WS_ERR_SOAP_FAULT.
int32_t WS_Call(const char* url, const WS_SERVICE* service, const WS_HTTP_SETTINGS* settings,
                void* requestRecord, void* response) {
    WS_REQUEST request{};
    request.Url = url;
    request.Servico = service;
    if (settings != nullptr) request.Configuracao = *settings;
    return WS_Execute(&request, requestRecord, response, nullptr, nullptr);
}
