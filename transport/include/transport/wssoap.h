// Calls of described services (transport/wsfield.h): the request record written as a document,
// posted through the HTTP client (transport/wshttp_client.h), and the answer read into the
// response record, or a SOAP fault into the fault record.
//
// Result codes: 0; WS_ERR_KIND for a service kind out of range and WS_ERR_ARGUMENT for a missing
// request or service; the writer's and the reader's codes (transport/wsxml_writer.h,
// transport/wsxml_reader.h); WS_ERR_SOAP_FAULT when the service answered with a SOAP fault; the
// HTTP client's codes (2000 + status, transport and TLS codes). On any non-zero result the
// response record's allocated members are freed.
#pragma once

#include <cstdint>

#include "transport/wsfield.h"
#include "transport/wshttp_client.h"

// One call, filled by the caller.
struct WS_REQUEST {
    const char* Url;                  // address of the service
    const WS_SERVICE* Servico;
    WS_CREDENTIALS Credenciais;       // WS-Security user-name token (SOAP kinds)
    WS_HTTP_SETTINGS Configuracao;    // the call's settings; bytes sent and received written back
};

// Executes request by the service's kind: the SOAP kinds 0 and 1 here (WS_ExecuteSoap), the
// JSON kinds 2 to 8 by WS_ExecuteJson and the XML kinds 9 to 11 by WS_ExecuteXml
// (transport/wsrest.h), any other kind WS_ERR_KIND. The request record is written with the
// service's request table (and the header record with its header table, SOAP kinds only; may be
// NULL), the response record read with its response table, a SOAP fault read into the fault
// record (may be NULL) with the service's fault table or the built-in one (transport/wsfield.h);
// for the REST kinds the fault record is the error record of an error status.
int32_t WS_Execute(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                   void* header);

// The SOAP kinds 0 and 1 of WS_Execute: the envelope posted with content type "text/xml" and the
// header line "SOAPAction" (before the settings' own extra lines); the envelope and the answer
// logged at level 5 under "WEBS-TX" and "WEBS-RX", masked with the service's masking list. A
// fault in the body gives WS_ERR_SOAP_FAULT with the fault record filled; status 500 with a fault
// record given reads the body into it and gives WS_ERR_SOAP_FAULT when that succeeds, else
// 2500.
int32_t WS_ExecuteSoap(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                       void* header);

// WS_Execute of a request without credentials around a copy of settings (NULL: defaults),
// without fault and header records.
int32_t WS_Call(const char* url, const WS_SERVICE* service, const WS_HTTP_SETTINGS* settings,
                void* requestRecord, void* response);
