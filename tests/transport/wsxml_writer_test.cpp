/*
 * Tests the XML writer end to end: each case builds a record, encodes it through a field table,
 * and compares the whole document text, declaration included. Three entry points are exercised:
 * WS_EncodeDocument and WS_EncodeXml for plain documents, wsxml::encode for SOAP envelopes with
 * credentials and a header record, and WS_EncodeServiceXml for service kinds. The helpers route
 * every result through written, which also checks the output buffer's contract.
 */
#include "transport/wsxml_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "ws_records.h"

namespace {

using wsrec::Item;
using wsrec::Order;

// Every successful document starts with exactly this declaration and has no line breaks between
// elements.
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
// Passed as the namespace argument, this whole attribute text appears unchanged in the root start
// tag.
constexpr const char* kStatusNs = "xmlns=\"urn:StatusReportV02.1\"";

// The document, or "<rc N>" when writing failed.
std::string written(int32_t rc, char* text, int32_t length) {
    // A failed encode must leave the output pointer null, so the helper returns only the code and
    // frees nothing.
    if (rc != WS_OK) {
        EXPECT_EQ(text, nullptr);
        return "<rc " + std::to_string(rc) + ">";
    }
    // The length excludes the terminator: the writer must still place a NUL at text[length], and
    // the buffer belongs to the caller, who releases it with ZV_MemFree.
    std::string document(text, static_cast<size_t>(length));
    EXPECT_EQ(text[length], '\0');
    ZV_MemFree(text);
    return document;
}

// Wraps WS_EncodeDocument with root "R", no namespace and the default style, so most expectations
// read as kDecl + "<R>" + elements + "</R>".
std::string document(const WS_FIELD* table, void* record, const char* root = "R",
                     const char* ns = nullptr, int32_t style = WS_NS_DEFAULT) {
    char* text = nullptr;
    int32_t length = 0;
    const int32_t rc = WS_EncodeDocument(table, root, ns, style, record, &text, &length);
    return written(rc, text, length);
}

// One record covers each row kind in sequence: -42 keeps its sign, paid 1 becomes "true", the
// two-row list repeats <Line> twice, and the single note becomes one <Note>.
TEST(WsXmlWriter, StatusReportIsDeclarationRootAndElementsWithoutEnvelopeOrBreaks) {
    Order order{};
    order.id = const_cast<char*>("A1");
    std::snprintf(order.name, sizeof order.name, "Bob");
    order.amount = -42;
    order.paid = 1;
    order.item.code = const_cast<char*>("C7");
    Item lines[2] = {{const_cast<char*>("L1"), nullptr}, {const_cast<char*>("L2"), nullptr}};
    order.lines = lines;
    order.lineCount = 2;
    char* notes[1] = {const_cast<char*>("n")};
    order.notes = notes;
    order.noteCount = 1;

    char* text = nullptr;
    int32_t length = 0;
    const int32_t rc = WS_EncodeXml(wsrec::kOrderTable, "Document", kStatusNs, &order, &text,
                                    &length);
    EXPECT_EQ(written(rc, text, length),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<Document xmlns=\"urn:StatusReportV02.1\">"
              "<Id>A1</Id><Name>Bob</Name><Amount>-42</Amount><Paid>true</Paid>"
              "<Detail><Item><Code>C7</Code></Item></Detail>"
              "<Line><Code>L1</Code></Line><Line><Code>L2</Code></Line>"
              "<Note>n</Note>"
              "</Document>");
}

struct Single {
    char* value;
};
// A table is a flat row array closed by WS_FieldEnd; this one maps one text pointer to element V.
constexpr WS_FIELD kSingleTable[] = {
    WS_FieldTextPtr("V", offsetof(Single, value)),
    WS_FieldEnd(),
};

TEST(WsXmlWriter, TextValuesAreEscapedByteByByte) {
    struct Case {
        const char* what;
        const char* value;
        const char* expected;  // between the root tags
    };
    // Each expected string is only the part between <R> and </R>.
    const Case cases[] = {
        {"NULL member writes no element", nullptr, ""},
        {"empty text writes an empty element", "", "<V></V>"},
        {"two-byte UTF-8 letter", "caf\xC3\xA9", "<V>caf..</V>"},
        {"line feed, tab, carriage return", "a\nb\tc\rd", "<V>a&#x0A;b&#x09;c&#x0D;d</V>"},
        {"markup characters", "<&>\"'", "<V>&lt;&amp;&gt;&quot;&apos;</V>"},
        {"other control bytes", "a\x01\x1F" "b", "<V>a..b</V>"},
    };
    for (const Case& c : cases) {
        Single record{const_cast<char*>(c.value)};
        EXPECT_EQ(document(kSingleTable, &record), std::string(kDecl) + "<R>" + c.expected + "</R>")
            << c.what;
    }
}

struct Wrapped {
    Item item;
};
// Group rows add wrapper elements with no member of their own; the record row moves the offsets of
// its inner rows into the Item at offsetof(Wrapped, item).
constexpr WS_FIELD kWrappedTable[] = {
    WS_FieldGroup("G"),
        WS_FieldRecord("Item", offsetof(Wrapped, item), sizeof(Item)),
            WS_FieldGroup("Inner"),
                WS_FieldTextPtr("Code", offsetof(Item, code)),
            WS_FieldGroupEnd("Inner"),
        WS_FieldRecordEnd("Item"),
    WS_FieldGroupEnd("G"),
    WS_FieldEnd(),
};

// The outer group G is written even when empty, but a record with no values writes neither its own
// tags nor its inner group.
TEST(WsXmlWriter, NestedRecordWithoutValuesLeavesNoTagsButGroupsAreWritten) {
    Wrapped empty{};
    EXPECT_EQ(document(kWrappedTable, &empty), std::string(kDecl) + "<R><G></G></R>");
    Wrapped full{};
    full.item.code = const_cast<char*>("x");
    EXPECT_EQ(document(kWrappedTable, &full),
              std::string(kDecl) + "<R><G><Item><Inner><Code>x</Code></Inner></Item></G></R>");
}

// With lineCount left at 0 the writer must not read lines at all; the Detail group still shows as
// an empty pair.
TEST(WsXmlWriter, EmptyRecordListWritesNothingOfItsRows) {
    Order order{};
    Item line{const_cast<char*>("x"), nullptr};
    order.lines = &line;  // a count of 0 means no element, whatever the pointer
    const std::string text = document(wsrec::kOrderTable, &order);
    EXPECT_EQ(text.find("<Line>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Detail></Detail>"), std::string::npos) << text;
}

struct Bytes {
    uint8_t* data;
    int32_t length;
    char* number;
    int32_t flag;
};

TEST(WsXmlWriter, ValueKindsAndTheirFailures) {
    static uint8_t ab[] = {'a', 'b'};
    struct Case {
        const char* what;
        WS_FIELD row;
        Bytes record;
        std::string expected;
    };
    // Each variant below copies a valid row and changes one field, so the failure can only come
    // from that change.
    const WS_FIELD bytes = WS_FieldBytes("B", offsetof(Bytes, data), offsetof(Bytes, length));
    WS_FIELD bytesWithoutLength = bytes;
    bytesWithoutLength.OffsetTamanho = WS_NONE;
    WS_FIELD bytesAsText = bytes;
    bytesAsText.TipoMembro = WS_KIND_TEXT | WS_KIND_POINTER;
    WS_FIELD integerFromText = WS_FieldTextPtr("N", offsetof(Bytes, number));
    integerFromText.Tipo = WS_ROW_INTEGER;
    WS_FIELD flagAsInteger = WS_FieldBool("F", offsetof(Bytes, flag));
    flagAsInteger.TipoMembro = WS_KIND_INTEGER;
    WS_FIELD flagAsText = WS_FieldBool("F", offsetof(Bytes, flag));
    flagAsText.TipoMembro = WS_KIND_TEXT;
    WS_FIELD textAsBytes = WS_FieldTextPtr("T", offsetof(Bytes, data));
    textAsBytes.TipoMembro = WS_KIND_BYTES | WS_KIND_POINTER;

    // Two bytes encode to three base64 characters plus one '=' of padding; a null pointer with
    // length 0 writes no element, and a length of -1 or a missing length member must fail with
    // code 21.
    const Case cases[] = {
        {"bytes as padded base64", bytes, {ab, 2, nullptr, 0}, "<B>YWI=</B>"},
        {"no bytes, no element", bytes, {nullptr, 0, nullptr, 0}, ""},
        {"bytes of length -1", bytes, {ab, -1, nullptr, 0}, "<rc 21>"},
        {"bytes without length member", bytesWithoutLength, {ab, 2, nullptr, 0}, "<rc 21>"},
        {"base64 row over text", bytesAsText, {ab, 2, nullptr, 0}, "<rc 6>"},
        {"integer row over text", integerFromText, {nullptr, 0, const_cast<char*>("0012"), 0},
         "<N>12</N>"},
        {"boolean over integer, negative", flagAsInteger, {nullptr, 0, nullptr, -1},
         "<F>false</F>"},
        {"boolean over integer, positive", flagAsInteger, {nullptr, 0, nullptr, 3}, "<F>true</F>"},
        {"boolean over text", flagAsText, {nullptr, 0, nullptr, 1}, "<rc 6>"},
        {"text row over bytes", textAsBytes, {ab, 2, nullptr, 0}, "<rc 6>"},
    };
    for (const Case& c : cases) {
        const WS_FIELD table[] = {c.row, WS_FieldEnd()};
        Bytes record = c.record;
        // Error strings are compared as they are, while the other expectations get the declaration
        // and root added.
        const std::string expected =
            c.expected.rfind("<rc", 0) == 0 ? c.expected
                                            : std::string(kDecl) + "<R>" + c.expected + "</R>";
        EXPECT_EQ(document(table, &record), expected) << c.what;
    }
}

// The length member limits how many bytes of the text are written: 3 keeps "abc" of "abcdef",
// while -1 writes all the text.
TEST(WsXmlWriter, TextLengthMemberLimitsTheValue) {
    struct Sized {
        char* text;
        int32_t length;
    };
    const WS_FIELD table[] = {
        WS_FieldTextPtr("T", offsetof(Sized, text), WS_UNLIMITED, offsetof(Sized, length)),
        WS_FieldEnd(),
    };
    Sized cut{const_cast<char*>("abcdef"), 3};
    EXPECT_EQ(document(table, &cut), std::string(kDecl) + "<R><T>abc</T></R>");
    Sized whole{const_cast<char*>("abcdef"), -1};
    EXPECT_EQ(document(table, &whole), std::string(kDecl) + "<R><T>abcdef</T></R>");
}

// Without a namespace, the prefix style puts "t:" on the root only; nested elements stay
// unprefixed.
TEST(WsXmlWriter, PrefixStyleMarksRootOnlyInPlainDocuments) {
    Wrapped full{};
    full.item.code = const_cast<char*>("x");
    EXPECT_EQ(document(kWrappedTable, &full, "R", nullptr, WS_NS_PREFIX),
              std::string(kDecl) + "<t:R><G><Item><Inner><Code>x</Code></Inner></Item></G></t:R>");
}

// ---- SOAP envelopes -------------------------------------------------------------------------

constexpr const char* kEnvelope =
    "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" ";
// Credentials are escaped like any text: "u&1" becomes "u&amp;1" and "p<w" becomes "p&lt;w".
constexpr const char* kSecurity =
    "<soap:Header><wsse:Security soap:mustUnderstand=\"1\" "
    "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsse:UsernameToken>"
    "<wsse:Username>u&amp;1</wsse:Username><wsse:Password>p&lt;w</wsse:Password>"
    "</wsse:UsernameToken></wsse:Security></soap:Header>";

// Builds a service whose request table is kWrappedTable, so every envelope body holds the same
// G/Item/Inner/Code tree.
WS_SERVICE service(int32_t kind, int32_t style, const char* ns) {
    WS_SERVICE s{};
    s.Nome = "Op";
    s.Tipo = kind;
    s.EstiloNamespace = style;
    s.SoapAction = "urn:op";
    s.Namespace = ns;
    s.TabelaRequisicao = kWrappedTable;
    return s;
}

// Declared here and defined after the internal header is included, because only that header
// declares wsxml::encode.
std::string soap(const WS_SERVICE& s, const WS_CREDENTIALS* credentials, void* header = nullptr);

}  // namespace

// The SOAP writer with credentials is reached through the execution's shared entry.
#include "../../transport/src/wsxml_internal.h"

namespace {

// The record always holds code "x", so the body is fixed and only the envelope parts vary between
// calls.
std::string soap(const WS_SERVICE& s, const WS_CREDENTIALS* credentials, void* header) {
    Wrapped record{};
    record.item.code = const_cast<char*>("x");
    char* text = nullptr;
    int32_t length = 0;
    const int32_t rc =
        wsxml::encode(&s, s.TabelaRequisicao, &record, header, credentials, &text, &length);
    return written(rc, text, length);
}

// Kind 1 wraps the body in an element named by the service, Op; kind 0 writes it directly. Style 1
// puts xmlns:t on Body and "t:" on the first element below it. Credentials whose first field is 0
// add no Security header.
TEST(WsXmlWriter, SoapEnvelopesByKindStyleAndCredentials) {
    const WS_CREDENTIALS on{1, "u&1", "p<w"};
    const WS_CREDENTIALS off{0, "u", "p"};
    const std::string body = "<G><Item><Inner><Code>x</Code></Inner></Item></G>";
    const std::string prefixed = "<t:G><Item><Inner><Code>x</Code></Inner></Item></t:G>";
    struct Case {
        const char* what;
        int32_t kind;
        int32_t style;
        const WS_CREDENTIALS* credentials;
        std::string expected;
    };
    const std::string decl = kDecl;
    const std::string env = kEnvelope;
    const Case cases[] = {
        {"kind 0 style 0", 0, 0, nullptr,
         decl + env + "><soap:Body xmlns=\"urn:a&amp;b\">" + body + "</soap:Body></soap:Envelope>"},
        {"kind 0 style 1", 0, 1, &off,
         decl + env + "><soap:Body xmlns:t=\"urn:a&amp;b\">" + prefixed +
             "</soap:Body></soap:Envelope>"},
        {"kind 0 style 2 with credentials", 0, 2, &on,
         decl + env + "urn:a&b>" + kSecurity + "<soap:Body>" + body +
             "</soap:Body></soap:Envelope>"},
        {"kind 1 style 0 with credentials", 1, 0, &on,
         decl + env + ">" + kSecurity + "<soap:Body xmlns=\"urn:a&amp;b\"><Op>" + body +
             "</Op></soap:Body></soap:Envelope>"},
        {"kind 1 style 1", 1, 1, nullptr,
         decl + env + "><soap:Body xmlns:t=\"urn:a&amp;b\"><t:Op>" + body +
             "</t:Op></soap:Body></soap:Envelope>"},
        {"kind 1 style 2", 1, 2, &off,
         decl + env + "urn:a&b><soap:Body><Op>" + body + "</Op></soap:Body></soap:Envelope>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(soap(service(c.kind, c.style, "urn:a&b"), c.credentials), c.expected) << c.what;
    }
}

// With credentials the header record follows the Security element inside the same soap:Header;
// without credentials the header opens with the record alone.
TEST(WsXmlWriter, HeaderRecordOpensTheHeaderAfterTheToken) {
    WS_SERVICE s = service(0, 0, "urn:x");
    s.TabelaHeader = kSingleTable;
    Single header{const_cast<char*>("h")};
    const WS_CREDENTIALS on{1, "u&1", "p<w"};
    const std::string withToken = soap(s, &on, &header);
    const std::string token(kSecurity);
    // Dropping the last 14 characters removes "</soap:Header>", so the match requires <V>h</V>
    // right after the token and before the header closes.
    EXPECT_NE(withToken.find(token.substr(0, token.size() - 14) + "<V>h</V></soap:Header>"),
              std::string::npos)
        << withToken;
    EXPECT_NE(soap(s, nullptr, &header).find("><soap:Header><V>h</V></soap:Header><soap:Body"),
              std::string::npos);
    // Neither credentials nor a header record means no soap:Header element at all.
    EXPECT_EQ(soap(s, nullptr, nullptr).find("soap:Header"), std::string::npos);
}

// A WS_SERVICE_DOCUMENT service writes a plain document rooted at the service name, with its
// namespace text copied as an attribute; kind 3 is refused with WS_ERR_KIND.
TEST(WsXmlWriter, ServiceDocumentOfKind12AndKindsWithoutXml) {
    WS_SERVICE plain = service(WS_SERVICE_DOCUMENT, 0, kStatusNs);
    Single record{const_cast<char*>("v")};
    char* text = nullptr;
    int32_t length = 0;
    int32_t rc = WS_EncodeServiceXml(&plain, kSingleTable, &record, nullptr, &text, &length);
    EXPECT_EQ(written(rc, text, length),
              std::string(kDecl) + "<Op xmlns=\"urn:StatusReportV02.1\"><V>v</V></Op>");
    WS_SERVICE json = service(3, 0, "");
    rc = WS_EncodeServiceXml(&json, kSingleTable, &record, nullptr, &text, &length);
    EXPECT_EQ(rc, WS_ERR_KIND);
}

}  // namespace
