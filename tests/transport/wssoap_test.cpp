/*
 * Checks SOAP calls made through WS_Execute against the local test server: the envelope, headers
 * and credentials sent, the answer element read into the response record, faults read into a
 * built-in or service-specific fault record, and masked logging. item_service describes an
 * operation using a namespace prefix and a SOAP action, and kOpen, kFault and kClose are joined to
 * build reply envelopes. After each call the decoded records are freed through the service's
 * tables.
 */
#include "transport/wssoap.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "support/httpserver.h"
#include "transport/wscodes.h"
#include "ws_records.h"

namespace {

using wsrec::Item;

struct Query {
    char* code;
};
// Request table: the single Code value sent inside the operation element.
constexpr WS_FIELD kQueryTable[] = {
    WS_FieldTextPtr("Code", offsetof(Query, code)),
    WS_FieldEnd(),
};
// Reads Code and Label from the answer into the shared Item record.
constexpr WS_FIELD kItemTable[] = {
    WS_FieldTextPtr("Code", offsetof(Item, code)),
    WS_FieldTextPtr("Label", offsetof(Item, label)),
    WS_FieldEnd(),
};

// Fault record for a service that brings its own fault table; kOwnFaultTable reads faultstring
// nested inside a Fault group.
struct OwnFault {
    char* reason;
};
constexpr WS_FIELD kOwnFaultTable[] = {
    WS_FieldGroup("Fault"),
        WS_FieldTextPtr("faultstring", offsetof(OwnFault, reason)),
    WS_FieldGroupEnd("Fault"),
    WS_FieldEnd(),
};

// With WS_NS_PREFIX the operation is written as "t:GetItem", with the namespace declared on
// soap:Body, as the first test expects; Label is masked in logs keeping 1 character.
WS_SERVICE item_service(int32_t kind = WS_SERVICE_SOAP_OPERATION) {
    WS_SERVICE s{};
    s.Nome = "GetItem";
    s.Tipo = kind;
    s.EstiloNamespace = WS_NS_PREFIX;
    s.SoapAction = "urn:items/GetItem";
    s.Namespace = "urn:items";
    s.TabelaRequisicao = kQueryTable;
    s.TabelaResposta = kItemTable;
    s.Mascaras[0] = WS_MASK{"Label", 1};
    return s;
}

const std::string kOpen =
    "<?xml version=\"1.0\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
const std::string kClose = "</soap:Body></soap:Envelope>";
const std::string kFault =
    "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>no item</faultstring>"
    "<detail>d</detail></soap:Fault>";

httptest::Answer answer(int status, std::string body) {
    httptest::Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = {"Content-Type: text/xml; charset=utf-8"};
    return a;
}

class WsSoap : public ::testing::Test {
protected:
    WS_REQUEST request(const WS_SERVICE& s) {
        WS_REQUEST r{};
        r.Url = url_.c_str();
        r.Servico = &s;
        r.Configuracao.receiveTimeout = 5;
        return r;
    }
    httptest::Server server_;
    std::string url_ = server_.url() + "/items";
};

// With credentials set the envelope gains a wsse Username and Password, extraHeaders go out as
// given, SOAPAction is quoted and the Code text is escaped, so "q&1" becomes "q&amp;1". bytesSent
// counts more than the body, because the request line and headers go out too.
TEST_F(WsSoap, AnswerIsReadIntoTheResponseRecord) {
    logcap::Capture capture;
    server_.setDefault(answer(200, kOpen +
                                       "<GetItemResponse xmlns=\"urn:items\"><Code>c1</Code>"
                                       "<Label>secret</Label></GetItemResponse>" +
                                       kClose));
    const WS_SERVICE s = item_service();
    WS_REQUEST r = request(s);
    r.Credenciais = WS_CREDENTIALS{1, "user", "pw"};
    r.Configuracao.extraHeaders = "X-Trace: 7\r\n";
    Query query{const_cast<char*>("q&1")};
    Item item{};
    ASSERT_EQ(WS_Execute(&r, &query, &item, nullptr, nullptr), WS_OK);
    EXPECT_STREQ(item.code, "c1");
    EXPECT_STREQ(item.label, "secret");
    WS_FreeDecoded(kItemTable, &item);

    ASSERT_EQ(server_.requests().size(), 1u);
    const httptest::Received sent = server_.requests()[0];
    EXPECT_EQ(sent.requestLine(), "POST /items HTTP/1.1");
    EXPECT_EQ(sent.header("SOAPAction"), "\"urn:items/GetItem\"");
    EXPECT_EQ(sent.header("X-Trace"), "7");
    EXPECT_EQ(sent.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_NE(sent.body.find("<wsse:Username>user</wsse:Username><wsse:Password>pw</wsse:Password>"),
              std::string::npos);
    EXPECT_NE(sent.body.find("<soap:Body xmlns:t=\"urn:items\"><t:GetItem><Code>q&amp;1</Code>"
                             "</t:GetItem></soap:Body>"),
              std::string::npos)
        << sent.body;
    EXPECT_GT(r.Configuracao.bytesSent, sent.body.size());
    EXPECT_GT(r.Configuracao.bytesReceived, 0u);

    // The documents are logged by the core, masked; the client logs no body.
    EXPECT_EQ(capture.containing(WS_TAG_WEBS_TX, "<Code>q&amp;1</Code>").size(), 1u);
    // The service's masks list only Label, yet the logged password shows as two stars.
    EXPECT_EQ(capture.containing(WS_TAG_WEBS_TX, "<wsse:Password>**</wsse:Password>").size(), 1u);
    // Label keeps 1 character in the log ("s*****"), and the plain value is logged under neither
    // response tag.
    EXPECT_EQ(capture.containing(WS_TAG_WEBS_RX, "<Label>s*****</Label>").size(), 1u);
    EXPECT_TRUE(capture.containing(WS_TAG_WEBS_RX, "secret").empty());
    EXPECT_TRUE(capture.containing(WS_TAG_HTTP_RX, "secret").empty());
}

TEST_F(WsSoap, FaultsFillTheFaultRecordAndFreeTheResponse) {
    struct Case {
        const char* what;
        httptest::Answer reply;
        bool ownTable;
        bool withFault;
        int32_t rc;
        const char* faultstring;  // NULL: the fault record stays empty
    };
    const std::string partial = "<GetItemResponse><Code>c1</Code></GetItemResponse>";
    // A fault inside a 200 or 500 body returns WS_ERR_SOAP_FAULT, even after part of a response,
    // and fills the record passed in: WS_FAULT by default or the service's own record. Without a
    // fault record the code is the same for a 200, but a 500 then returns WS_HTTP_STATUS_BASE +
    // 500, as it does with no fault in the body. A 404 returns its status code with the fault left
    // unread, and a broken response returns WS_XML_CODE_BASE + 4.
    const Case cases[] = {
        {"fault in the body, built-in table", answer(200, kOpen + kFault + kClose), false, true,
         WS_ERR_SOAP_FAULT, "no item"},
        {"fault after a response, built-in table",
         answer(200, kOpen + partial + kFault + kClose), false, true, WS_ERR_SOAP_FAULT,
         "no item"},
        {"fault in the body, service's table", answer(200, kOpen + kFault + kClose), true, true,
         WS_ERR_SOAP_FAULT, "no item"},
        {"fault in the body, no fault record", answer(200, kOpen + kFault + kClose), false, false,
         WS_ERR_SOAP_FAULT, nullptr},
        {"status 500 with a fault body", answer(500, kOpen + kFault + kClose), false, true,
         WS_ERR_SOAP_FAULT, "no item"},
        {"status 500 without a fault body", answer(500, "internal error"), false, true,
         WS_HTTP_STATUS_BASE + 500, nullptr},
        {"status 500 without a fault record", answer(500, kOpen + kFault + kClose), false, false,
         WS_HTTP_STATUS_BASE + 500, nullptr},
        {"status 404", answer(404, kOpen + kFault + kClose), false, true,
         WS_HTTP_STATUS_BASE + 404, nullptr},
        {"response value error", answer(200, kOpen + partial + "<x" + kClose), false, true,
         WS_XML_CODE_BASE + 4, nullptr},
    };
    for (const Case& c : cases) {
        server_.setDefault(c.reply);
        WS_SERVICE s = item_service();
        if (c.ownTable) s.TabelaFault = kOwnFaultTable;
        WS_REQUEST r = request(s);
        Query query{const_cast<char*>("q")};
        Item item{};
        WS_FAULT fault{};
        OwnFault own{};
        // The fault record's type has to match the table the service will use: kOwnFaultTable when
        // set, otherwise the built-in one.
        void* record = c.ownTable ? static_cast<void*>(&own) : static_cast<void*>(&fault);
        EXPECT_EQ(WS_Execute(&r, &query, &item, c.withFault ? record : nullptr, nullptr), c.rc)
            << c.what;
        EXPECT_EQ(item.code, nullptr) << c.what;
        const char* reason = c.ownTable ? own.reason : fault.faultstring;
        if (c.faultstring != nullptr) {
            EXPECT_STREQ(reason, c.faultstring) << c.what;
            if (!c.ownTable) {
                EXPECT_STREQ(fault.faultcode, "soap:Server") << c.what;
                EXPECT_STREQ(fault.detail, "d") << c.what;
            }
        } else {
            EXPECT_EQ(reason, nullptr) << c.what;
        }
        // Frees the response and the fault record through the service's tables; the checks show
        // both kinds of fault record left null.
        WS_FreeServiceRecords(&s, &item, record);
        EXPECT_EQ(fault.faultstring, nullptr);
        EXPECT_EQ(own.reason, nullptr);
    }
}

// Kinds 12, 13 and -1 return WS_ERR_KIND with no request sent, and the preset response member is
// freed.
TEST_F(WsSoap, KindsOutOfRangeAreNotExecuted) {
    for (const int32_t kind : {12, 13, -1}) {
        const WS_SERVICE s = item_service(kind);
        WS_REQUEST r = request(s);
        Item item{};
        item.code = wsrec::text("left");
        EXPECT_EQ(WS_Execute(&r, nullptr, &item, nullptr, nullptr), WS_ERR_KIND) << kind;
        EXPECT_EQ(item.code, nullptr) << kind;
    }
    EXPECT_EQ(server_.requests().size(), 0u);
}

// WS_Call takes a url, a service and the caller's settings rather than a WS_REQUEST. It posts with
// no credentials, so no "wsse:" appears in the body, and it leaves the caller's settings
// unchanged, with bytesSent still 0. WS_FreeServiceResponse frees only the response record.
TEST_F(WsSoap, CallPostsWithoutCredentialsAndKeepsTheCallersSettings) {
    server_.setDefault(answer(200, kOpen + "<Code>c2</Code>" + kClose));
    const WS_SERVICE s = item_service(WS_SERVICE_SOAP);
    WS_HTTP_SETTINGS settings{};
    Query query{const_cast<char*>("q")};
    Item item{};
    ASSERT_EQ(WS_Call(url_.c_str(), &s, &settings, &query, &item), WS_OK);
    EXPECT_STREQ(item.code, "c2");
    WS_FreeServiceResponse(&s, &item);
    EXPECT_EQ(item.code, nullptr);
    EXPECT_EQ(settings.bytesSent, 0u);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].body.find("wsse:"), std::string::npos);
}

}  // namespace
