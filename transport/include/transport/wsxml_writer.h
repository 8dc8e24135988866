// Writing a record as an XML document through its binding table (transport/wsfield.h): alone,
// with a root element, or inside a SOAP 1.1 envelope.
//
// The document starts with the XML declaration and has no line breaks or indentation. Values
// are escaped byte by byte: & < > " ' as entities, tab, line feed and carriage return as
// character references ("&#x0A;"), any other byte below 0x20 and every byte of 0x80 or above as
// "." (so a two-byte UTF-8 letter becomes ".."). A value row without value writes nothing, and a
// nested record none of whose value rows wrote a value leaves no tags; groups are always
// written.
//
// Result codes: 0 with *text a new NUL-terminated allocation (free with ZV_MemFree) and *length
// its length without the NUL; WS_ERR_MEMBER_KIND for a member kind the row type does not allow;
// WS_ERR_BASE64_LENGTH for bytes without a length; WS_ERR_MEMORY; WS_ERR_KIND for a service kind
// that does not write XML here. On failure *text is NULL and *length 0.
#pragma once

#include <cstdint>

#include "transport/wsfield.h"

// The declaration, then the root element (its start tag "<root namespace>" with the namespace
// text written as it stands, e.g. xmlns="urn:StatusReportV02.1"; "<root>" without one), the
// record's elements and the root's end tag. Namespace style WS_NS_PREFIX gives the root and the
// outermost nested and group elements the prefix "t:" when there is no namespace text.
int32_t WS_EncodeDocument(const WS_FIELD* table, const char* root, const char* nsText,
                          int32_t style, void* record, char** text, int32_t* length);
// WS_EncodeDocument with namespace style 0.
int32_t WS_EncodeXml(const WS_FIELD* table, const char* root, const char* nsText, void* record,
                     char** text, int32_t* length);

// The request document of a service without sending it: a SOAP envelope for kinds 0 and 1 (the
// header record written through the service's header table, when both are given), a plain
// document for kind 12.
int32_t WS_EncodeServiceXml(const WS_SERVICE* service, const WS_FIELD* table, void* record,
                            void* header, char** text, int32_t* length);
