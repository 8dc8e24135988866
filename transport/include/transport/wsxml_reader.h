// Reading an XML document into a record through its binding table (transport/wsfield.h).
//
// One expat parser reads the whole text. Element names are compared without their prefix and
// without regard to case; elements the table does not know are skipped with all they contain.
// Values are stored exactly as received (blanks and line breaks kept, references replaced by the
// parser): texts copied, a NUL added to a text without length member; integers in decimal;
// booleans exactly "true" or "false"; base64 decoded. Repeated elements of an array row append
// one element each. The record must be zero-filled by the caller; on failure every member the
// reader allocated is freed again and its pointer set to NULL.
//
// Result codes: 0; WS_ERR_DOCUMENT (empty input, wrong closing element, missing "Body" or
// response element, a document that never completes); WS_ERR_DEPTH (more than 63 levels);
// WS_ERR_TABLE_FORM; WS_ERR_TABLE; WS_ERR_MEMBER_KIND; WS_ERR_MEMORY; WS_ERR_PARSER;
// WS_ERR_VALUE_SIZE; WS_ERR_SOAP_FAULT (a "Fault" element at the top of a SOAP body);
// WS_ERR_ARRAY_FULL; WS_ERR_VALUE; WS_XML_CODE_BASE + n for the parser's syntax error n (logged
// under "WEBSVC"); below WS_BASE64_CODE_BASE for a base64 decoding error.
#pragma once

#include <cstdint>

#include "transport/wsfield.h"

// Reads a plain document: its root element, whatever its name, holds the table's elements.
// The two unnamed arguments are not used.
int32_t WS_DecodeXml(const WS_FIELD* table, const char*, const char*, void* record,
                     const char* text, int32_t length);

// Reads the response document of a service into record with table: the SOAP body for kinds 0
// and 1 (kind 1: inside the element named the service's name + "Response"), a plain document
// for the other kinds. The unnamed argument is not used.
int32_t WS_DecodeServiceXml(const WS_SERVICE* service, const WS_FIELD* table, void* record,
                            void*, const char* text, int32_t length);
