// Binding tables of the web-service library: static descriptions of the caller's plain records,
// through which records are written as documents and documents read back into records; the
// description of a service (WS_SERVICE); and the routines over a table that the writer, the
// reader and the caller share.
//
// A table is an array of WS_FIELD rows ended by a row of type WS_ROW_END. A nested record or a
// group is an opening row (WS_ROW_RECORD / WS_ROW_GROUP), the rows of its content and a closing
// row of the same name. Groups wrap rows of the same record; a nested record's rows address the
// member of its opening row. Tables are written with the WS_Field... functions below over
// offsetof/sizeof of the bound records, so a table reads like the element tree it describes.
//
// Addressing element i of a row in a record: the base is record + Offset; for an allocated array
// (WS_ARRAY_ALLOCATED) the base is the pointer stored there; the element is base + i *
// TamElemento; for a pointer kind (WS_KIND_POINTER) the value is the pointer in that element. A
// row's element count is its count member for an array row that has one, else 1; without a
// record (or without an allocated array) there are no elements.
//
// Tables and services are read-only and may be shared by any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/wsmask.h"

// Row types.
enum : int32_t {
    WS_ROW_END = 0,
    WS_ROW_TEXT = 1,
    WS_ROW_INTEGER = 2,
    WS_ROW_BASE64 = 3,
    WS_ROW_BOOLEAN = 4,
    WS_ROW_RECORD = 5,
    WS_ROW_RECORD_END = 6,
    WS_ROW_GROUP = 7,
    WS_ROW_GROUP_END = 8,
};

// Member kinds; WS_KIND_POINTER is added when the member points to separately allocated memory.
enum : int32_t {
    WS_KIND_RECORD = 1,    // nested record stored in place
    WS_KIND_TEXT = 2,
    WS_KIND_INTEGER = 3,   // signed 32-bit integer
    WS_KIND_BYTES = 4,
    WS_KIND_BOOLEAN = 5,   // held in a 32-bit integer
    WS_KIND_POINTER = 0x1000,
};

// Array kinds.
enum : int32_t {
    WS_ARRAY_NONE = 0,
    WS_ARRAY_IN_PLACE = 1,   // elements follow one another at the member
    WS_ARRAY_ALLOCATED = 2,  // the member holds a pointer to the elements
};

// One row of a binding table. Offsets, sizes and counts are 32-bit; -1 marks "none" in the
// offset fields. TamMaximo 0 or more: the value is stored in place in that many bytes; -1: a
// pointer member without limit; any other negative v: a pointer member of at most ~v bytes.
// QtdeMaxima 0 or more: capacity of an in-place array; -1: allocated array without limit; any
// other negative v: allocated array of at most ~v elements.
struct WS_FIELD {
    const char* Nome;         // element name without prefix; also the JSON key
    int32_t Tipo;             // WS_ROW_...
    int32_t Flag;             // 1 on value and opening rows, 0 on closing and end rows (unread)
    int32_t Offset;           // member offset (rows of type 5: in the enclosing record)
    int32_t TipoMembro;       // WS_KIND_..., plus WS_KIND_POINTER
    int32_t TamElemento;      // bytes of one element (sizeof(void*) for pointer members)
    int32_t OffsetTamanho;    // 32-bit length per element at this offset + 4*i; -1 none
    int32_t TamMaximo;        // see above
    int32_t TipoArray;        // WS_ARRAY_...
    int32_t OffsetQtde;       // 32-bit element count of an array; -1 none
    int32_t QtdeMaxima;       // see above
};

// ---- Rows ---------------------------------------------------------------------------------
// Pointer limits: WS_UNLIMITED for none, else WS_Limit(n) for at most n bytes or elements.
constexpr int32_t WS_UNLIMITED = -1;
constexpr int32_t WS_Limit(int32_t n) { return ~n; }
constexpr int32_t WS_NONE = -1;

constexpr int32_t ws_size(size_t n) { return static_cast<int32_t>(n); }
constexpr int32_t WS_POINTER_SIZE = static_cast<int32_t>(sizeof(void*));

// Text in place: char[size], NUL-terminated when no length member is given.
constexpr WS_FIELD WS_FieldText(const char* name, size_t offset, size_t size,
                                int32_t lengthOffset = WS_NONE) {
    return {name, WS_ROW_TEXT, 1, ws_size(offset), WS_KIND_TEXT, ws_size(size), lengthOffset,
            ws_size(size), WS_ARRAY_NONE, WS_NONE, 0};
}
// Text through a char* member; limit WS_UNLIMITED or WS_Limit(n).
constexpr WS_FIELD WS_FieldTextPtr(const char* name, size_t offset, int32_t limit = WS_UNLIMITED,
                                   int32_t lengthOffset = WS_NONE) {
    return {name, WS_ROW_TEXT, 1, ws_size(offset), WS_KIND_TEXT | WS_KIND_POINTER,
            WS_POINTER_SIZE, lengthOffset, limit, WS_ARRAY_NONE, WS_NONE, 0};
}
// Repeated text: a char** member holding an allocated array of char*, its int32_t count member.
constexpr WS_FIELD WS_FieldTextList(const char* name, size_t offset, size_t countOffset,
                                    int32_t maxCount = WS_UNLIMITED) {
    return {name, WS_ROW_TEXT, 1, ws_size(offset), WS_KIND_TEXT | WS_KIND_POINTER,
            WS_POINTER_SIZE, WS_NONE, WS_UNLIMITED, WS_ARRAY_ALLOCATED, ws_size(countOffset),
            maxCount};
}
// int32_t member written and read as a decimal integer.
constexpr WS_FIELD WS_FieldInt(const char* name, size_t offset) {
    return {name, WS_ROW_INTEGER, 1, ws_size(offset), WS_KIND_INTEGER, 4, WS_NONE, 4,
            WS_ARRAY_NONE, WS_NONE, 0};
}
// int32_t member written and read as "true" / "false".
constexpr WS_FIELD WS_FieldBool(const char* name, size_t offset) {
    return {name, WS_ROW_BOOLEAN, 1, ws_size(offset), WS_KIND_BOOLEAN, 4, WS_NONE, 4,
            WS_ARRAY_NONE, WS_NONE, 0};
}
// Bytes through a uint8_t* member with their int32_t length member, as base64.
constexpr WS_FIELD WS_FieldBytes(const char* name, size_t offset, size_t lengthOffset,
                                 int32_t limit = WS_UNLIMITED) {
    return {name, WS_ROW_BASE64, 1, ws_size(offset), WS_KIND_BYTES | WS_KIND_POINTER,
            WS_POINTER_SIZE, ws_size(lengthOffset), limit, WS_ARRAY_NONE, WS_NONE, 0};
}
// A nested record stored in place; its rows follow, then WS_FieldRecordEnd.
constexpr WS_FIELD WS_FieldRecord(const char* name, size_t offset, size_t size) {
    return {name, WS_ROW_RECORD, 1, ws_size(offset), WS_KIND_RECORD, ws_size(size), WS_NONE, 0,
            WS_ARRAY_NONE, WS_NONE, 0};
}
// Repeated nested records: a pointer member holding an allocated array of records, its int32_t
// count member.
constexpr WS_FIELD WS_FieldRecordList(const char* name, size_t offset, size_t size,
                                      size_t countOffset, int32_t maxCount = WS_UNLIMITED) {
    return {name, WS_ROW_RECORD, 1, ws_size(offset), WS_KIND_RECORD, ws_size(size), WS_NONE, 0,
            WS_ARRAY_ALLOCATED, ws_size(countOffset), maxCount};
}
constexpr WS_FIELD WS_FieldRecordEnd(const char* name) {
    return {name, WS_ROW_RECORD_END, 0, 0, 0, 0, WS_NONE, 0, WS_ARRAY_NONE, WS_NONE, 0};
}
// A group element around rows of the same record.
constexpr WS_FIELD WS_FieldGroup(const char* name) {
    return {name, WS_ROW_GROUP, 1, 0, 0, 0, WS_NONE, 0, WS_ARRAY_NONE, WS_NONE, 0};
}
constexpr WS_FIELD WS_FieldGroupEnd(const char* name) {
    return {name, WS_ROW_GROUP_END, 0, 0, 0, 0, WS_NONE, 0, WS_ARRAY_NONE, WS_NONE, 0};
}
constexpr WS_FIELD WS_FieldEnd() {
    return {nullptr, WS_ROW_END, 0, 0, 0, 0, WS_NONE, 0, WS_ARRAY_NONE, WS_NONE, 0};
}

// ---- Services -----------------------------------------------------------------------------

// Service kinds.
enum : int32_t {
    WS_SERVICE_SOAP = 0,            // request elements directly in the SOAP body
    WS_SERVICE_SOAP_OPERATION = 1,  // operation element; the response element is name+"Response"
    // REST kinds (transport/wsrest.h): the method, how the request record is sent, and the
    // response read as JSON (2 to 8) or XML (9 to 11).
    WS_SERVICE_JSON_GET_QUERY = 2,     // GET, query parameters
    WS_SERVICE_JSON_GET_PATH = 3,      // GET, path segments
    WS_SERVICE_JSON_POST = 4,          // POST, JSON body ("application/json")
    WS_SERVICE_JSON_PUT = 5,           // PUT, JSON body
    WS_SERVICE_JSON_PUT_PATH = 6,      // PUT, path segments
    WS_SERVICE_JSON_DELETE = 7,        // DELETE, JSON body
    WS_SERVICE_JSON_DELETE_PATH = 8,   // DELETE, path segments
    WS_SERVICE_XML_GET_QUERY = 9,      // GET, query parameters
    WS_SERVICE_XML_GET_PATH = 10,      // GET, path segments
    WS_SERVICE_XML_POST = 11,          // POST, XML body ("application/xml") rooted at the name
    WS_SERVICE_DOCUMENT = 12,       // internal: a plain document without envelope
};

// Namespace styles of the SOAP envelope.
enum : int32_t {
    WS_NS_DEFAULT = 0,   // soap:Body xmlns="namespace"
    WS_NS_PREFIX = 1,    // soap:Body xmlns:t="namespace"; outermost elements carry "t:"
    WS_NS_ENVELOPE = 2,  // the namespace text written into the envelope's start tag
};

struct WS_SERVICE {
    const char* Nome;                  // operation (kind 1) or root element name
    int32_t Tipo;                      // WS_SERVICE_...
    int32_t EstiloNamespace;           // WS_NS_...
    const char* SoapAction;            // value of the "SOAPAction" header line
    const char* Namespace;             // namespace URI; kind 12: the root's attribute text
    const WS_FIELD* TabelaRequisicao;
    const WS_FIELD* TabelaResposta;
    const WS_FIELD* TabelaFault;       // SOAP: NULL is WS_FaultTable; REST: the error table
    const WS_FIELD* TabelaHeader;      // SOAP header record; NULL: none
    WS_MASK Mascaras[WS_MASK_LIST_SIZE];  // masking of the documents when they are logged
};

// WS-Security user-name token of a call.
struct WS_CREDENTIALS {
    int32_t Habilitado;     // 1 sends the token
    const char* Usuario;
    const char* Senha;
};

// The built-in SOAP fault record: four texts of at most 4096 bytes each, allocated by the reader
// (free with WS_FreeDecoded(WS_FaultTable, ...)).
struct WS_FAULT {
    char* faultcode;
    char* faultstring;
    char* faultactor;
    char* detail;
};
extern const WS_FIELD WS_FaultTable[];
// The built-in fault service: "Fault", kind 0, namespace style 1, empty action and namespace.
extern const WS_SERVICE WS_FaultService;

// ---- Routines over a table ----------------------------------------------------------------

// Adds one zero-filled element to the array of row in record. A row that is not an array
// succeeds at once. WS_ERR_TABLE for an array without count member or an in-place array with a
// negative maximum count; WS_ERR_ARRAY_FULL when the count reached its maximum; WS_ERR_MEMORY
// when the allocated array cannot grow. 0 with the count one higher.
int32_t WS_GrowArray(const WS_FIELD* row, void* record);

// Frees every pointer member without size limit that the reader may have allocated and every
// allocated array without count limit, setting them to NULL and the counts to 0. A NULL table
// or record does nothing.
void WS_FreeDecoded(const WS_FIELD* table, void* record);
// The same with the service's response table; and also the fault record with the service's fault
// table or the built-in one.
void WS_FreeServiceResponse(const WS_SERVICE* service, void* response);
void WS_FreeServiceRecords(const WS_SERVICE* service, void* response, void* fault);

// Called for every element of every value row: the row, the value (the pointer held by a pointer
// member, else the member itself; NULL when absent) and its length member (NULL when none).
typedef void (*WS_VISITOR)(const WS_FIELD* row, void* value, int32_t* length);

// Calls visitor for the value rows of table over record, descending into nested records, until
// the row that closes the table's level; returns that row (the end row at the top).
const WS_FIELD* WS_VisitValues(const WS_FIELD* table, void* record, WS_VISITOR visitor);
