// REST calls: request records as URL parameters, JSON or XML bodies, and their answers read back.
#include "transport/wsrest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/memory.h"
#include "transport/wsbuffer.h"
#include "transport/wscodes.h"
#include "transport/wshttp_client.h"
#include "transport/wshttp_head.h"
#include "transport/wsjson_reader.h"
#include "transport/wsjson_writer.h"
#include "transport/wslog.h"
#include "transport/wsxml_reader.h"
#include "transport/wsxml_writer.h"
#include "wscall_internal.h"
#include "wsfield_internal.h"
#include "wsvalue_internal.h"

namespace {

using namespace wsfield;

// Room reserved for a built URL before the first parameter.
constexpr uint32_t kUrlReserve = 1024;

// Query and Path put the request record into the URL. JsonBody and XmlBody encode it as the
// request body.
enum class Send { Query, Path, JsonBody, XmlBody };

struct KindForm {
    int32_t method;
    Send send;
};

// The kinds 2 to 11, in order.
constexpr KindForm kForms[] = {
    {WS_METHOD_GET, Send::Query},    {WS_METHOD_GET, Send::Path},
    {WS_METHOD_POST, Send::JsonBody}, {WS_METHOD_PUT, Send::JsonBody},
    {WS_METHOD_PUT, Send::Path},     {WS_METHOD_DELETE, Send::JsonBody},
    {WS_METHOD_DELETE, Send::Path},  {WS_METHOD_GET, Send::Query},
    {WS_METHOD_GET, Send::Path},     {WS_METHOD_POST, Send::XmlBody},
};

// For these kinds, each parameter becomes the path segments "name/value/" instead of a
// "name=value&" query pair.
bool is_path_kind(int32_t kind) {
    return kind == WS_SERVICE_JSON_GET_PATH || kind == WS_SERVICE_JSON_PUT_PATH ||
           kind == WS_SERVICE_JSON_DELETE_PATH || kind == WS_SERVICE_XML_GET_PATH;
}

// Bytes in this set go into a URL as they are, and every other byte becomes %xx. The '\0' test is
// needed because strchr would find the string's terminator for byte 0.
bool is_unreserved(uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') ||
           (byte != '\0' && std::strchr("._-$,;~()", byte) != nullptr);
}

// A buffer that releases its data at the end of the scope unless it was handed over.
struct UrlBuffer {
    // Freed by the destructor unless it is reset to empty after its data is handed over.
    WS_BUFFER buffer{};
    UrlBuffer() = default;
    UrlBuffer(const UrlBuffer&) = delete;
    UrlBuffer& operator=(const UrlBuffer&) = delete;
    ~UrlBuffer() { WS_BufFree(&buffer); }

    bool append(const void* data, size_t n) {
        // Lengths that do not fit in 32 bits are refused instead of truncated.
        return n <= UINT32_MAX && WS_BufAppend(&buffer, data, static_cast<uint32_t>(n)) == 1;
    }
    bool append_encoded(const char* data, size_t n) {
        // This reserves the worst case of three output bytes per input byte, and the bound check
        // keeps 3 * n inside uint32_t. WS_UrlEncode writes right after the current data, and its
        // count advances Tamanho.
        if (n > (UINT32_MAX - 1) / 3 || !WS_BufReserve(&buffer, static_cast<uint32_t>(3 * n))) {
            return false;
        }
        buffer.Tamanho += static_cast<uint32_t>(
            WS_UrlEncode(data, static_cast<int32_t>(n),
                         reinterpret_cast<char*>(buffer.Dados + buffer.Tamanho),
                         static_cast<int32_t>(3 * n)));
        return true;
    }
};

// Reads a received body into record with table, as JSON or as a plain XML document.
int32_t read_body(bool json, const WS_FIELD* table, void* record, const char* body,
                  int32_t length) {
    // XML is decoded with no element name or namespace, as a plain document.
    return json ? WS_JsonParse(table, record, body, length)
                : WS_DecodeXml(table, nullptr, nullptr, record, body, length);
}

void log_document(bool json, const char* tag, int32_t length, const char* text,
                  const WS_MASK* masks) {
    if (json) WS_LogJson(WS_LEVEL_DOCUMENT, tag, length, text, masks);
    else WS_LogXml(WS_LEVEL_DOCUMENT, tag, length, text, masks);
}

// The REST call of either family: json for the kinds 2 to 8, else 9 to 11.
int32_t execute(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                bool json) {
    // Without a request or service there is no response table, so the response is left untouched.
    if (request == nullptr || request->Servico == nullptr) return WS_ERR_ARGUMENT;
    const WS_SERVICE* service = request->Servico;
    const int32_t kind = service->Tipo;
    const bool known = json ? kind >= WS_SERVICE_JSON_GET_QUERY && kind <= WS_SERVICE_JSON_DELETE_PATH
                            : kind >= WS_SERVICE_XML_GET_QUERY && kind <= WS_SERVICE_XML_POST;
    if (!known) {
        // Every failure path after this point also releases what the response record holds.
        WS_FreeDecoded(service->TabelaResposta, response);
        return WS_ERR_KIND;
    }
    // kForms is indexed from WS_SERVICE_JSON_GET_QUERY. The range check above keeps the index
    // inside its ten entries.
    const KindForm form = kForms[kind - WS_SERVICE_JSON_GET_QUERY];

    // The settings of this call: the caller's, masking the service's names in the URL and head.
    WS_HTTP_SETTINGS settings = request->Configuracao;
    // The masks go into a copy of the caller's settings, so the request's own settings change only
    // in the byte counters copied back below.
    std::copy(service->Mascaras, service->Mascaras + WS_MASK_LIST_SIZE, settings.masks);

    const char* url = request->Url;
    wscall::Owned builtUrl;
    wscall::Owned document;
    int32_t documentLength = 0;
    int32_t rc = WS_OK;
    const WS_FIELD* table = service->TabelaRequisicao;
    WS_HTTP_BODY body{};
    switch (form.send) {
        case Send::Query:
        case Send::Path:
            rc = WS_BuildRestUrl(kind, table, requestRecord, request->Url, &url);
            // Only a URL that was actually built is owned and freed. When WS_BuildRestUrl returns
            // request->Url itself, nothing is freed.
            if (url != request->Url) builtUrl.text = const_cast<char*>(url);
            break;
        case Send::JsonBody:
            if (table != nullptr) {
                // Without a request table no document is made, document.text stays null, and the
                // request is sent with no body.
                rc = WS_EncodeJson(table, requestRecord, &document.text, &documentLength);
            }
            body.contentType = "application/json";
            break;
        case Send::XmlBody:
            if (table != nullptr) {
                rc = WS_EncodeDocument(table, service->Nome, service->Namespace,
                                       service->EstiloNamespace, requestRecord, &document.text,
                                       &documentLength);
            }
            body.contentType = "application/xml";
            break;
    }
    if (rc != WS_OK) {
        WS_FreeDecoded(service->TabelaResposta, response);
        return rc;
    }
    body.data = document.text;
    body.length = documentLength;

    // The documents are logged here, masked by the service's list; the client logs no data.
    settings.noDataLog = 1;
    WS_HTTP_RESPONSE answer{};
    // The body of an error status is kept, so it can be read into the fault or response record
    // below.
    answer.keepOnError = 1;
    log_document(json, WS_TAG_WEBS_TX, documentLength, document.text, service->Mascaras);
    rc = WS_HttpRequest(form.method, url, document.text != nullptr ? &body : nullptr, &answer,
                        &settings);
    // The counters are copied back even when the call failed.
    request->Configuracao.bytesSent = settings.bytesSent;
    request->Configuracao.bytesReceived = settings.bytesReceived;
    wscall::Owned received;
    // received takes ownership of the body, so it is released when the scope ends on every path.
    received.text = answer.body;
    const int32_t receivedLength = wscall::body_length(answer);
    log_document(json, WS_TAG_WEBS_RX, receivedLength, answer.body, service->Mascaras);

    // Error statuses whose body is read: 400 and above for JSON, above 500 for XML.
    const int32_t errorFloor = WS_HTTP_STATUS_BASE + (json ? 400 : 501);
    const bool errorStatus = rc >= errorFloor && rc < WS_HTTP_STATUS_BASE + 1000;
    if (rc == WS_OK) {
        rc = read_body(json, service->TabelaResposta, response, answer.body, receivedLength);
    } else if (errorStatus) {
        // For error statuses the decode result is ignored and rc keeps the status. A service with
        // a fault table needs a fault record, and without one the call returns WS_ERR_ARGUMENT.
        if (service->TabelaFault == nullptr) {
            read_body(json, service->TabelaResposta, response, answer.body, receivedLength);
        } else if (fault != nullptr) {
            read_body(json, service->TabelaFault, fault, answer.body, receivedLength);
        } else {
            rc = WS_ERR_ARGUMENT;
        }
    }
    // Any final code other than WS_OK releases what was decoded into the response, including a
    // body decoded for an error status.
    if (rc != WS_OK) WS_FreeDecoded(service->TabelaResposta, response);
    return rc;
}

}  // namespace

// Returns the number of bytes written, with no terminator. It stops before a character whose
// encoding does not fit, so the output never ends in a partial %xx. Example: "a b" becomes
// "a%20b", with lowercase hex digits.
int32_t WS_UrlEncode(const void* bytes, int32_t length, char* area, int32_t size) {
    if (bytes == nullptr || area == nullptr) return 0;
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* data = static_cast<const uint8_t*>(bytes);
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t byte = data[i];
        if (is_unreserved(byte)) {
            if (size - count < 1) break;
            area[count++] = static_cast<char>(byte);
        } else {
            if (size - count < 3) break;
            area[count++] = '%';
            area[count++] = kHex[byte >> 4];
            area[count++] = kHex[byte & 0x0F];
        }
    }
    return count;
}

// When table or record is null, *built is url itself and nothing is allocated. On success it is a
// new buffer that the caller frees. On any error it is null.
int32_t WS_BuildRestUrl(int32_t kind, const WS_FIELD* table, void* record, const char* url,
                        const char** built) {
    *built = url;
    if (table == nullptr || record == nullptr) return WS_OK;
    *built = nullptr;
    if (url == nullptr) url = "";
    const bool path = is_path_kind(kind);
    const char separator = path ? '/' : '?';

    UrlBuffer out;
    const size_t urlLength = std::strlen(url);
    if (!WS_BufReserve(&out.buffer, kUrlReserve) || !out.append(url, urlLength)) {
        return WS_ERR_MEMORY;
    }
    // The separator is added unless url already ends with it. An empty url gets it too.
    if ((urlLength == 0 || url[urlLength - 1] != separator) && !out.append(&separator, 1)) {
        return WS_ERR_MEMORY;
    }

    for (int32_t i = 0; table[i].Tipo != WS_ROW_END; ++i) {
        const WS_FIELD& row = table[i];
        // Only single text rows can become URL parameters, and any other row fails the whole URL.
        if (row.Tipo != WS_ROW_TEXT || is_array(row)) return WS_ERR_TABLE;
        wsvalue::Scalar scalar;
        bool present = false;
        // Element 0 is read. A field without a value adds no parameter.
        const int32_t rc = wsvalue::read_scalar(row, value_of(row, element(row, record, 0)),
                                                length_member(row, record, 0), &scalar, &present);
        if (rc != WS_OK) return rc;
        if (!present) continue;
        char digits[24];
        const char* value = scalar.data;
        size_t valueLength = scalar.size;
        if (scalar.form == wsvalue::Scalar::Form::Integer) {
            valueLength = static_cast<size_t>(
                std::snprintf(digits, sizeof digits, "%" PRId64, scalar.integer));
            value = digits;
        }
        const char* name = row.Nome != nullptr ? row.Nome : "";
        const size_t nameLength = std::strlen(name);
        // A pair whose worst-case encoded size plus three separator bytes reaches WS_REST_PAIR_MAX
        // is left out of the URL, and no error is returned.
        if (nameLength + 3 * valueLength + 3 >= WS_REST_PAIR_MAX) continue;

        bool ok = out.append_encoded(name, nameLength);
        if (path) {
            ok = ok && out.append("/", 1);
            // An empty value in a path adds only "name/".
            if (valueLength > 0) ok = ok && out.append_encoded(value, valueLength) && out.append("/", 1);
        } else {
            ok = ok && out.append("=", 1) && out.append_encoded(value, valueLength) &&
                 out.append("&", 1);
        }
        if (!ok) return WS_ERR_MEMORY;
    }

    --out.buffer.Tamanho;  // the trailing "&" or "/", or the separator
    if (!WS_BufAppendByte(&out.buffer, 0)) return WS_ERR_MEMORY;
    *built = reinterpret_cast<char*>(out.buffer.Dados);
    // The buffer is emptied so that the destructor does not free the data handed over through
    // *built.
    out.buffer = WS_BUFFER{};
    return WS_OK;
}

int32_t WS_ExecuteJson(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                       void*) {
    return execute(request, requestRecord, response, fault, true);
}

int32_t WS_ExecuteXml(WS_REQUEST* request, void* requestRecord, void* response, void* fault,
                      void*) {
    return execute(request, requestRecord, response, fault, false);
}
