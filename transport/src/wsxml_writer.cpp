// Writing records as XML documents and SOAP envelopes through their binding tables.
#include "transport/wsxml_writer.h"

#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/memory.h"
#include "transport/wsbuffer.h"
#include "transport/wscodes.h"
#include "wsfield_internal.h"
#include "wsvalue_internal.h"
#include "wsxml_internal.h"

namespace {

using namespace wsfield;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
constexpr std::string_view kEnvelopeStart =
    "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" ";
constexpr std::string_view kSecurityStart =
    "<wsse:Security soap:mustUnderstand=\"1\" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/"
    "01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">";

// The document being written. Once a growth fails every further write is a no-operation and the
// document ends with WS_ERR_MEMORY.
class Writer : public wsvalue::DocumentText {
public:
    explicit Writer(int32_t style) : style_(style) {}

    // The text escaped: runs of bytes that need no escape are copied in one piece.
    void escaped(const char* text, size_t length) {
        size_t plain = 0;  // where the run being gathered starts
        for (size_t i = 0; i < length && !failed(); ++i) {
            const auto byte = static_cast<uint8_t>(text[i]);
            char reference[8];
            std::string_view replacement;
            switch (byte) {
                case '&': replacement = "&amp;"; break;
                case '<': replacement = "&lt;"; break;
                case '>': replacement = "&gt;"; break;
                case '"': replacement = "&quot;"; break;
                case '\'': replacement = "&apos;"; break;
                case '\t':
                case '\n':
                case '\r':
                    std::snprintf(reference, sizeof reference, "&#x%02X;", byte);
                    replacement = reference;
                    break;
                default:
                    if (byte >= 0x20 && byte < 0x80) continue;
                    replacement = ".";
            }
            put(std::string_view(text + plain, i - plain));
            put(replacement);
            plain = i + 1;
        }
        put(std::string_view(text + plain, length - plain));
    }
    void escaped(const char* text) {
        if (text != nullptr) escaped(text, std::strlen(text));
    }

    // Start or end tag of a nested record, group or operation element: with the prefix "t:"
    // under namespace style 1 at depth 0 or less.
    void tag(const char* name, int32_t depth, bool end) {
        put(end ? "</" : "<");
        if (style_ == WS_NS_PREFIX && depth <= 0) put("t:");
        put(name);
        put(">");
    }

    // A value element: never prefixed. The name is measured once for both tags.
    void value_start(std::string_view name) { put("<"); put(name); put(">"); }
    void value_end(std::string_view name) { put("</"); put(name); put(">"); }

    uint32_t mark() const { return length(); }

private:
    int32_t style_;
};

void write_integer(Writer& writer, int64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    writer.put(digits);
}

// Writes one element of a value row; *wrote tells whether it had a value.
int32_t write_value(Writer& writer, const WS_FIELD& row, void* value, const int32_t* length,
                    bool* wrote) {
    wsvalue::Scalar scalar;
    const int32_t rc = wsvalue::read_scalar(row, value, length, &scalar, wrote);
    if (rc != WS_OK || !*wrote) return rc;
    const std::string_view name = row.Nome;
    using Form = wsvalue::Scalar::Form;
    switch (scalar.form) {
        case Form::Text:
            writer.value_start(name);
            writer.escaped(scalar.data, scalar.size);
            break;
        case Form::Integer:
            // An integer row holds a 32-bit value, whatever its text held.
            writer.value_start(name);
            write_integer(writer, row.Tipo == WS_ROW_INTEGER
                                      ? static_cast<int32_t>(scalar.integer)
                                      : scalar.integer);
            break;
        case Form::Bytes: {
            size_t written = 0;
            char* encoded = wsvalue::base64_text(scalar.data, scalar.size, &written);
            if (encoded == nullptr) return WS_ERR_MEMORY;
            writer.value_start(name);
            writer.put(std::string_view(encoded, written));
            ZV_MemFree(encoded);
            break;
        }
        case Form::Boolean:
            writer.value_start(name);
            writer.put(scalar.integer != 0 ? "true" : "false");
            break;
    }
    writer.value_end(name);
    return WS_OK;
}

// Writes the rows of one level of table from *i over record, up to and including the row that
// closes it (or up to the end row). *hasValue is set when a value row below wrote a value.
int32_t write_level(Writer& writer, const WS_FIELD* table, int32_t* i, void* record,
                    int32_t depth, bool* hasValue) {
    for (;; ++*i) {
        const WS_FIELD& row = table[*i];
        switch (row.Tipo) {
            case WS_ROW_END: return WS_OK;
            case WS_ROW_RECORD_END:
                ++*i;
                if (record != nullptr) writer.tag(row.Nome, depth - 1, true);
                return WS_OK;
            case WS_ROW_GROUP:
                writer.tag(row.Nome, depth, false);
                ++depth;
                continue;
            case WS_ROW_GROUP_END:
                --depth;
                writer.tag(row.Nome, depth, true);
                continue;
            case WS_ROW_RECORD: {
                const int32_t open = *i;
                const int32_t count = element_count(row, record);
                int32_t after = -1;  // the row after the record's end, once a level was written
                for (int32_t n = 0; n < count; ++n) {
                    void* nested = value_of(row, element(row, record, n));
                    if (nested == nullptr) continue;
                    const uint32_t mark = writer.mark();
                    writer.tag(row.Nome, depth, false);
                    int32_t inner = open + 1;
                    bool nestedValue = false;
                    const int32_t rc =
                        write_level(writer, table, &inner, nested, depth + 1, &nestedValue);
                    if (rc != WS_OK) return rc;
                    after = inner;
                    if (nestedValue) *hasValue = true;
                    else writer.cut(mark);
                }
                // A written level stopped after its end row: no second walk over the record's
                // rows to find it.
                assert(after < 0 || after == skip_level(table, open));
                *i = (after >= 0 ? after : skip_level(table, open)) - 1;
                continue;
            }
            default: {
                const int32_t count = element_count(row, record);
                for (int32_t n = 0; n < count; ++n) {
                    bool wrote = false;
                    void* value = value_of(row, element(row, record, n));
                    const int32_t rc =
                        write_value(writer, row, value, length_member(row, record, n), &wrote);
                    if (rc != WS_OK) return rc;
                    if (wrote) *hasValue = true;
                }
            }
        }
    }
}

int32_t write_table(Writer& writer, const WS_FIELD* table, void* record, int32_t depth) {
    if (table == nullptr) return WS_OK;
    int32_t i = 0;
    bool hasValue = false;
    return write_level(writer, table, &i, record, depth, &hasValue);
}

// The SOAP header: the user-name token when the credentials are enabled, then the header
// record; "soap:Header" only when one of them is written.
int32_t write_header(Writer& writer, const WS_SERVICE* service, void* header,
                     const WS_CREDENTIALS* credentials) {
    bool open = false;
    if (credentials != nullptr && credentials->Habilitado == 1) {
        writer.put("<soap:Header>");
        open = true;
        writer.put(kSecurityStart);
        writer.put("<wsse:UsernameToken><wsse:Username>");
        writer.escaped(credentials->Usuario);
        writer.put("</wsse:Username><wsse:Password>");
        writer.escaped(credentials->Senha);
        writer.put("</wsse:Password></wsse:UsernameToken></wsse:Security>");
    }
    if (service->TabelaHeader != nullptr && header != nullptr) {
        if (!open) writer.put("<soap:Header>");
        open = true;
        const int32_t rc = write_table(writer, service->TabelaHeader, header, 0);
        if (rc != WS_OK) return rc;
    }
    if (open) writer.put("</soap:Header>");
    return WS_OK;
}

}  // namespace

namespace wsxml {

int32_t encode(const WS_SERVICE* service, const WS_FIELD* table, void* record, void* header,
               const WS_CREDENTIALS* credentials, char** text, int32_t* length) {
    *text = nullptr;
    *length = 0;
    const int32_t kind = service->Tipo;
    if (kind != WS_SERVICE_SOAP && kind != WS_SERVICE_SOAP_OPERATION &&
        kind != WS_SERVICE_DOCUMENT) {
        return WS_ERR_KIND;
    }
    const int32_t style = service->EstiloNamespace;
    const char* ns = service->Namespace != nullptr ? service->Namespace : "";
    Writer writer(style);
    writer.put(kDeclaration);

    if (kind != WS_SERVICE_DOCUMENT) {
        writer.put(kEnvelopeStart);
        if (style == WS_NS_ENVELOPE) writer.put(ns);
        writer.put(">");
        const int32_t rc = write_header(writer, service, header, credentials);
        if (rc != WS_OK) return rc;
        if (style == WS_NS_ENVELOPE) {
            writer.put("<soap:Body>");
        } else {
            writer.put(style == WS_NS_PREFIX ? "<soap:Body xmlns:t=\"" : "<soap:Body xmlns=\"");
            writer.escaped(ns);
            writer.put("\">");
        }
    }

    // The operation or root element; a root with namespace text carries it unescaped.
    const bool root = kind == WS_SERVICE_SOAP_OPERATION ||
                      (kind == WS_SERVICE_DOCUMENT && service->Nome != nullptr);
    const bool rootWithText = root && kind == WS_SERVICE_DOCUMENT && *ns != '\0';
    if (rootWithText) {
        writer.put("<");
        writer.put(service->Nome);
        writer.put(" ");
        writer.put(ns);
        writer.put(">");
    } else if (root) {
        writer.tag(service->Nome, 0, false);
    }

    const int32_t rc = write_table(writer, table, record, root ? 1 : 0);
    if (rc != WS_OK) return rc;

    if (rootWithText) {
        writer.value_end(service->Nome);
    } else if (root) {
        writer.tag(service->Nome, 0, true);
    }
    if (kind != WS_SERVICE_DOCUMENT) writer.put("</soap:Body></soap:Envelope>");
    return writer.finish(text, length);
}

}  // namespace wsxml

int32_t WS_EncodeDocument(const WS_FIELD* table, const char* root, const char* nsText,
                          int32_t style, void* record, char** text, int32_t* length) {
    WS_SERVICE document{};
    document.Nome = root;
    document.Tipo = WS_SERVICE_DOCUMENT;
    document.EstiloNamespace = style;
    document.Namespace = nsText;
    return wsxml::encode(&document, table, record, nullptr, nullptr, text, length);
}

int32_t WS_EncodeXml(const WS_FIELD* table, const char* root, const char* nsText, void* record,
                     char** text, int32_t* length) {
    return WS_EncodeDocument(table, root, nsText, WS_NS_DEFAULT, record, text, length);
}

int32_t WS_EncodeServiceXml(const WS_SERVICE* service, const WS_FIELD* table, void* record,
                            void* header, char** text, int32_t* length) {
    return wsxml::encode(service, table, record, header, nullptr, text, length);
}
