// REST calls of described services (transport/wsfield.h, service kinds 2 to 11): the request
// record sent as URL parameters, as a JSON body or as an XML body, with the method the kind
// fixes, and the response body read as JSON (kinds 2 to 8, transport/wsjson_reader.h) or XML
// (kinds 9 to 11, transport/wsxml_reader.h) into the response record, or into the error record
// for an error status.
//
// | kind | method | request record sent as         | response |
// |  2   | GET    | query parameters ("?" form)    | JSON     |
// |  3   | GET    | path segments ("/" form)       | JSON     |
// |  4   | POST   | JSON body, "application/json"  | JSON     |
// |  5   | PUT    | JSON body                      | JSON     |
// |  6   | PUT    | path segments                  | JSON     |
// |  7   | DELETE | JSON body                      | JSON     |
// |  8   | DELETE | path segments                  | JSON     |
// |  9   | GET    | query parameters               | XML      |
// | 10   | GET    | path segments                  | XML      |
// | 11   | POST   | XML body, "application/xml"    | XML      |
#pragma once

#include <cstdint>

#include "transport/wsfield.h"
#include "transport/wssoap.h"

// Longest parameter: a pair whose name length + 3 x value length + 3 reaches this is left out.
constexpr int32_t WS_REST_PAIR_MAX = 2048;

// Writes length bytes as URL text into area (at most size characters, no NUL): letters, digits
// and "._-$,;~()" as they are, every other byte as '%' and two lower-case hex digits. Stops
// before a character or escape that would not fit whole. Returns the count written.
int32_t WS_UrlEncode(const void* bytes, int32_t length, char* area, int32_t size);

// The URL of a call of kind with the request record's values as parameters: url, then the
// separator ("/" for kinds 3, 6, 8 and 10, "?" for the others) unless url ends with it, then for
// each row with a value, name and value encoded by WS_UrlEncode: "name=value&" (query form) or
// "name/value/" (path form; "name/" alone for an empty value); finally the last character (the
// trailing "&" or "/", or the separator when nothing was added) is removed. The table's rows
// must be single text rows (else WS_ERR_TABLE) over a text or integer member (else
// WS_ERR_MEMBER_KIND); a row without value adds nothing; a pair of WS_REST_PAIR_MAX or more is
// left out. Without table or record *built is url itself and 0 is returned; else *built is a new
// allocation (free with ZV_MemFree) on 0, and NULL on failure. WS_ERR_MEMORY.
int32_t WS_BuildRestUrl(int32_t kind, const WS_FIELD* table, void* record, const char* url,
                        const char** built);

// The JSON kinds 2 to 8 of WS_Execute (any other kind: WS_ERR_KIND). The request is built by
// kind: parameters by WS_BuildRestUrl; a JSON body by WS_EncodeJson of the service's request
// table (no request table: no body). The call uses a copy of the request's settings that masks
// the service's names, logs the JSON body and the received body at level 5 under "WEBS-TX" and
// "WEBS-RX" masked with the service's list, and writes the bytes sent and received back into the
// request's settings. Results:
//   - success (status 200 or 201): the body read into response with the response table;
//   - status 400 or more (2400 or more): without an error table (the service's TabelaFault) the
//     body is read into response with the response table; with an error table and an error
//     record (fault) the body is read into the error record; either way the result is the
//     status code (2000 + status); with an error table but no error record, WS_ERR_ARGUMENT;
//   - the builders', the reader's and the HTTP client's codes.
// On any non-zero result the response record's allocated members are freed; its in-place
// members keep what was read. The header record is not used.
int32_t WS_ExecuteJson(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                       void* header);

// The XML kinds 9 to 11 of WS_Execute (any other kind: WS_ERR_KIND), as WS_ExecuteJson with
// these differences: kind 11 writes its body with WS_EncodeDocument of the request table rooted
// at the service's name, with its namespace text and namespace style; the documents are logged
// with WS_LogXml and read with WS_DecodeXml; the error branch takes statuses of 501 or more
// only, so a status of 400 to 500 is returned without reading the body.
int32_t WS_ExecuteXml(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                      void* header);
