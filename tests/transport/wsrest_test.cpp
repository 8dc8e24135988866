/*
 * Checks the REST side of the web-service client: percent-encoding of bytes, building a URL from a
 * parameter record as a query or a path, and whole calls against a local test HTTP server. Records
 * are plain structs described by WS_FIELD tables of names, offsets and kinds. WS_Execute reads the
 * request record through the service's request table, sends it as query, path or body according to
 * the service kind, and decodes the reply into the response record through the reply table. The
 * call tests inspect what the server received and what the log capture saw, and which records are
 * filled or freed on each error status or failure.
 */
#include "transport/wsrest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log_capture.h"
#include "runtime/memory.h"
#include "support/httpserver.h"
#include "transport/wscodes.h"
#include "transport/wsjson_reader.h"
#include "ws_records.h"

namespace {

using wsrec::Item;

// Encodes into a buffer of size bytes filled with '#', checks that nothing past the returned count
// was written, and returns the written part; "ab c" with size 4 gives "ab" because the three
// characters of "%20" do not fit in the two bytes left.
std::string encoded(const std::string& bytes, int32_t size = 64) {
    std::string area(static_cast<size_t>(size), '#');
    const int32_t count =
        WS_UrlEncode(bytes.data(), static_cast<int32_t>(bytes.size()), area.data(), size);
    EXPECT_EQ(area.find_first_not_of('#', static_cast<size_t>(count)), std::string::npos)
        << "written past the count";
    return area.substr(0, static_cast<size_t>(count));
}

TEST(WsRest, UrlEncodeKeepsTheUnreservedAndEscapesEveryOtherByte) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t size;
        const char* expected;
    };
    // Letters, digits and ". _ - $ , ; ~ ( )" are kept; every other byte, control and high bytes
    // included, becomes '%' and two lower-case hex digits. Encoding stops at the first byte that
    // does not fit, and an escape is written only when all three characters fit.
    const Case cases[] = {
        {"kept", "azAZ09._-$,;~()", 64, "azAZ09._-$,;~()"},
        {"escaped in lower case", " /?&=+%#\"'<>", 64, "%20%2f%3f%26%3d%2b%25%23%22%27%3c%3e"},
        {"control and high bytes", std::string("\0\n\x7F\xC3\xA9\xFF", 6), 64,
         "%00%0a%7f%c3%a9%ff"},
        {"stops when full", "abcdef", 4, "abcd"},
        {"no partial escape", "ab c", 4, "ab"},
        {"exact room for an escape", "ab c", 5, "ab%20"},
        {"no room", "a", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(c.bytes, c.size), c.expected) << c.what;
    // A null source with a length of 3 and no room returns a count of 0.
    EXPECT_EQ(WS_UrlEncode(nullptr, 3, nullptr, 0), 0);
}

// Parameter record with a pointer text, an integer and an 8-byte in-place text, described by the
// two tables below.
struct Params {
    char* q;
    int32_t id;
    char name[8];
};
// The id row is written out in full: a text row over a 4-byte integer member, which the cases
// expect rendered in decimal, such as "id=-3".
constexpr WS_FIELD kParamsTable[] = {
    WS_FieldTextPtr("q", offsetof(Params, q)),
    {"id", WS_ROW_TEXT, 1, offsetof(Params, id), WS_KIND_INTEGER, 4, WS_NONE, 4, 0, WS_NONE, 0},
    WS_FieldText("name", offsetof(Params, name), sizeof(Params::name)),
    WS_FieldEnd(),
};
// Describes only q, so a URL can be built from a single pair.
constexpr WS_FIELD kQueryTable[] = {
    WS_FieldTextPtr("q", offsetof(Params, q)),
    WS_FieldEnd(),
};

// The built URL, or "<rc N>".
std::string built(int32_t kind, const WS_FIELD* table, void* record, const char* url) {
    // out starts non-null so a failing build can be seen to reset it to null.
    const char* out = "unset";
    const int32_t rc = WS_BuildRestUrl(kind, table, record, url, &out);
    if (rc != WS_OK) {
        EXPECT_EQ(out, nullptr);
        return "<rc " + std::to_string(rc) + ">";
    }
    // On success the result is expected to be a new allocation separate from url, which is freed
    // here with ZV_MemFree once copied.
    EXPECT_NE(out, url);
    std::string text(out);
    ZV_MemFree(const_cast<char*>(out));
    return text;
}

TEST(WsRest, BuildRestUrlAddsTheValuesAsQueryOrPath) {
    struct Case {
        const char* what;
        int32_t kind;
        const WS_FIELD* table;
        const char* q;
        int32_t id;
        const char* name;
        const char* url;
        std::string expected;
    };
    const std::string longValue(681, 'v');   // 1 + 3 x 681 + 3 = 2047: kept
    const std::string tooLong(682, 'v');     // 2050: left out
    // Query kinds add '?' then pairs joined by '&'; path kinds add "/name/value". An empty
    // in-place text gives "name=" in a query but a bare "/name" in a path, and a null pointer
    // value adds no pair. A url already ending in '/' gets no second '/', a url with no pair added
    // comes back without '?', and an empty url gives just "?q=1".
    const Case cases[] = {
        {"query of a blank", WS_SERVICE_JSON_GET_QUERY, kQueryTable, "a b", 0, "", "http://h/s",
         "http://h/s?q=a%20b"},
        {"path with an integer and an empty name", WS_SERVICE_JSON_GET_PATH, kParamsTable,
         nullptr, 5, "", "http://h/s", "http://h/s/id/5/name"},
        {"query of every value", WS_SERVICE_XML_GET_QUERY, kParamsTable, "x&y", -3, "n/m",
         "http://h/s", "http://h/s?q=x%26y&id=-3&name=n%2fm"},
        {"query with an empty value", WS_SERVICE_JSON_GET_QUERY, kParamsTable, "", 1, "",
         "http://h/s", "http://h/s?q=&id=1&name="},
        {"path of every value", WS_SERVICE_XML_GET_PATH, kParamsTable, "a b", 7, "n",
         "http://h/s", "http://h/s/q/a%20b/id/7/name/n"},
        {"path kinds 6 and 8 alike", WS_SERVICE_JSON_DELETE_PATH, kParamsTable, "q", 7, "",
         "http://h/s", "http://h/s/q/q/id/7/name"},
        {"url already ends with the separator", WS_SERVICE_JSON_PUT_PATH, kParamsTable, nullptr,
         1, "", "http://h/s/", "http://h/s/id/1/name"},
        {"no value: the separator goes again", WS_SERVICE_JSON_GET_QUERY, kQueryTable, nullptr,
         0, "", "http://h/s", "http://h/s"},
        {"longest pair kept", WS_SERVICE_JSON_GET_QUERY, kQueryTable, longValue.c_str(), 0, "",
         "u", "u?q=" + longValue},
        {"longer pair left out", WS_SERVICE_JSON_GET_QUERY, kQueryTable, tooLong.c_str(), 0, "",
         "u", "u"},
        {"empty url", WS_SERVICE_JSON_GET_QUERY, kQueryTable, "1", 0, "", "", "?q=1"},
    };
    // Each case fills a fresh zeroed record; strncpy copies at most seven characters, and the
    // zeroed last byte keeps the name terminated.
    for (const Case& c : cases) {
        Params params{};
        params.q = const_cast<char*>(c.q);
        params.id = c.id;
        std::strncpy(params.name, c.name, sizeof params.name - 1);
        EXPECT_EQ(built(c.kind, c.table, &params, c.url), c.expected) << c.what;
    }
}

// Rows that cannot become a parameter fail: integer, group, list and base64 rows with
// WS_ERR_TABLE, and a text row over a bytes or boolean member with WS_ERR_MEMBER_KIND; in both
// cases out is set to null.
TEST(WsRest, BuildRestUrlRefusesRowsThatAreNoParameters) {
    struct Case {
        const char* what;
        WS_FIELD row;
        int32_t rc;
    };
    const Case cases[] = {
        {"integer row", WS_FieldInt("n", 0), WS_ERR_TABLE},
        {"group row", WS_FieldGroup("g"), WS_ERR_TABLE},
        {"array row", WS_FieldTextList("l", 0, 8), WS_ERR_TABLE},
        {"base64 row", WS_FieldBytes("b", 0, 8), WS_ERR_TABLE},
        {"bytes member",
         {"b", WS_ROW_TEXT, 1, 0, WS_KIND_BYTES | WS_KIND_POINTER, 8, WS_NONE, -1, 0, WS_NONE,
          0},
         WS_ERR_MEMBER_KIND},
        {"boolean member",
         {"b", WS_ROW_TEXT, 1, 0, WS_KIND_BOOLEAN, 4, WS_NONE, 4, 0, WS_NONE, 0},
         WS_ERR_MEMBER_KIND},
    };
    for (const Case& c : cases) {
        const WS_FIELD table[] = {c.row, WS_FieldEnd()};
        alignas(8) uint8_t record[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1};
        EXPECT_EQ(built(WS_SERVICE_JSON_GET_QUERY, table, record, "u"),
                  "<rc " + std::to_string(c.rc) + ">")
            << c.what;
    }
    // A null table or a null record is no error: WS_OK comes back and out is the caller's own url
    // pointer rather than a new copy, so it is not freed.
    const char* url = "http://h/s";
    const char* out = nullptr;
    Params params{};
    EXPECT_EQ(WS_BuildRestUrl(WS_SERVICE_JSON_GET_QUERY, nullptr, &params, url, &out), WS_OK);
    EXPECT_EQ(out, url);
    EXPECT_EQ(WS_BuildRestUrl(WS_SERVICE_JSON_GET_QUERY, kQueryTable, nullptr, url, &out), WS_OK);
    EXPECT_EQ(out, url);
}

// ---- Calls against the test server --------------------------------------------------------

struct Reply {
    // Response record with a pointer text that decoding allocates and a 16-byte in-place text.
    char* code;
    char label[16];
};
constexpr WS_FIELD kReplyTable[] = {
    WS_FieldTextPtr("Code", offsetof(Reply, code)),
    WS_FieldText("Label", offsetof(Reply, label), sizeof(Reply::label)),
    WS_FieldEnd(),
};
// Error record that the error table fills from the body of an error reply.
struct Problem {
    char* message;
    int32_t status;
};
constexpr WS_FIELD kProblemTable[] = {
    WS_FieldTextPtr("message", offsetof(Problem, message)),
    WS_FieldInt("status", offsetof(Problem, status)),
    WS_FieldEnd(),
};

// Canned reply with the given status and body and a single Content-Type header.
httptest::Answer answer(int status, std::string body, const char* type = "application/json") {
    httptest::Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = {std::string("Content-Type: ") + type};
    return a;
}

class WsRestCall : public ::testing::Test {
protected:
    // Builds a service of the given kind whose masks keep 1 character of q and 2 of Code in the
    // logs; the namespace string becomes an attribute of the root element in XML bodies, as the
    // kind 11 case expects.
    WS_SERVICE service(int32_t kind, const WS_FIELD* request = kParamsTable,
                       const WS_FIELD* error = nullptr) {
        WS_SERVICE s{};
        s.Nome = "Order";
        s.Tipo = kind;
        s.Namespace = "xmlns=\"urn:orders\"";
        s.TabelaRequisicao = request;
        s.TabelaResposta = kReplyTable;
        s.TabelaFault = error;
        s.Mascaras[0] = WS_MASK{"q", 1};
        s.Mascaras[1] = WS_MASK{"Code", 2};
        return s;
    }
    // Request aimed at the server's /orders path with a receive timeout of 5; it stores the
    // address of s, so s has to outlive it.
    WS_REQUEST request(const WS_SERVICE& s) {
        WS_REQUEST r{};
        r.Url = url_.c_str();
        r.Servico = &s;
        r.Configuracao.receiveTimeout = 5;
        return r;
    }
    // Members are initialized in declaration order, so server_ is running before url_ asks it for
    // its address.
    httptest::Server server_;
    std::string url_ = server_.url() + "/orders";
};

TEST_F(WsRestCall, EachKindSendsItsMethodAndForm) {
    struct Case {
        int32_t kind;
        const char* line;     // request line
        const char* type;     // content type; "" none
        const char* body;     // request body
        const char* replied;  // response body
    };
    const std::string xmlReply =
        "<?xml version=\"1.0\"?><Order><Code>c9</Code><Label>x</Label></Order>";
    const char* jsonReply = "{\"Code\":\"c9\",\"Label\":\"x\"}";
    // Kinds 2 and 9 send the values as a GET query, 3 and 10 as a GET path, 6 and 8 as a PUT and a
    // DELETE path. Kinds 4, 5 and 7 send a JSON body by POST, PUT and DELETE, and kind 11 POSTs an
    // XML body. Only body kinds send a Content-Type, and since id has a text row, the JSON body
    // holds it as the string "5".
    const Case cases[] = {
        {2, "GET /orders?q=a%20b&id=5&name=n HTTP/1.1", "", "", jsonReply},
        {3, "GET /orders/q/a%20b/id/5/name/n HTTP/1.1", "", "", jsonReply},
        {4, "POST /orders HTTP/1.1", "application/json; charset=utf-8",
         "{\"q\":\"a b\",\"id\":\"5\",\"name\":\"n\"}", jsonReply},
        {5, "PUT /orders HTTP/1.1", "application/json; charset=utf-8",
         "{\"q\":\"a b\",\"id\":\"5\",\"name\":\"n\"}", jsonReply},
        {6, "PUT /orders/q/a%20b/id/5/name/n HTTP/1.1", "", "", jsonReply},
        {7, "DELETE /orders HTTP/1.1", "application/json; charset=utf-8",
         "{\"q\":\"a b\",\"id\":\"5\",\"name\":\"n\"}", jsonReply},
        {8, "DELETE /orders/q/a%20b/id/5/name/n HTTP/1.1", "", "", jsonReply},
        {9, "GET /orders?q=a%20b&id=5&name=n HTTP/1.1", "", "", xmlReply.c_str()},
        {10, "GET /orders/q/a%20b/id/5/name/n HTTP/1.1", "", "", xmlReply.c_str()},
        {11, "POST /orders HTTP/1.1", "application/xml; charset=utf-8",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><Order xmlns=\"urn:orders\"><q>a b</q>"
         "<id>5</id><name>n</name></Order>",
         xmlReply.c_str()},
    };
    for (const Case& c : cases) {
        // The server keeps every request across cases, so each case counts from the size before
        // its own call.
        const size_t before = server_.requests().size();
        server_.setDefault(answer(200, c.replied));
        const WS_SERVICE s = service(c.kind);
        WS_REQUEST r = request(s);
        Params params{};
        params.q = const_cast<char*>("a b");
        params.id = 5;
        std::strcpy(params.name, "n");
        Reply reply{};
        ASSERT_EQ(WS_Execute(&r, &params, &reply, nullptr, nullptr), WS_OK) << c.kind;
        EXPECT_STREQ(reply.code, "c9") << c.kind;
        EXPECT_STREQ(reply.label, "x") << c.kind;
        // Frees the decoded Code allocation through the reply table.
        WS_FreeDecoded(kReplyTable, &reply);

        ASSERT_EQ(server_.requests().size(), before + 1) << c.kind;
        const httptest::Received sent = server_.requests().back();
        EXPECT_EQ(sent.requestLine(), c.line) << c.kind;
        EXPECT_EQ(sent.header("Content-Type"), c.type) << c.kind;
        EXPECT_EQ(sent.body, c.body) << c.kind;
        // The exchange reports its received byte count back into the request's settings.
        EXPECT_GT(r.Configuracao.bytesReceived, 0u) << c.kind;
    }
}

// The service masks apply to the logged documents: q keeps 1 character ("h*****") and Code keeps 2
// ("se****"), and neither plain value appears under the document tags or the HTTP client tags.
TEST_F(WsRestCall, DocumentsAreLoggedMaskedAndTheUrlAndHeadToo) {
    logcap::Capture capture;
    server_.setDefault(answer(200, "{\"Code\":\"secret\"}"));
    const WS_SERVICE s = service(WS_SERVICE_JSON_POST);
    WS_REQUEST r = request(s);
    Params params{};
    params.q = const_cast<char*>("hidden");
    Reply reply{};
    ASSERT_EQ(WS_Execute(&r, &params, &reply, nullptr, nullptr), WS_OK);
    EXPECT_STREQ(reply.code, "secret");
    WS_FreeDecoded(kReplyTable, &reply);
    // Exactly one logged request document holds the masked q.
    EXPECT_EQ(capture.containing(WS_TAG_WEBS_TX, "{\"q\":\"h*****\"").size(), 1u);
    EXPECT_EQ(capture.containing(WS_TAG_WEBS_RX, "{\"Code\":\"se****\"}").size(), 1u);
    EXPECT_TRUE(capture.containing(WS_TAG_WEBS_TX, "hidden").empty());
    EXPECT_TRUE(capture.containing(WS_TAG_HTTP_TX, "hidden").empty());
    EXPECT_TRUE(capture.containing(WS_TAG_HTTP_RX, "secret").empty());
    EXPECT_GT(r.Configuracao.bytesSent, 0u);

    // A query value is masked in the client's request line.
    const WS_SERVICE get = service(WS_SERVICE_JSON_GET_QUERY, kQueryTable);
    WS_REQUEST g = request(get);
    ASSERT_EQ(WS_Execute(&g, &params, &reply, nullptr, nullptr), WS_OK);
    WS_FreeDecoded(kReplyTable, &reply);
    // For a query kind the value travels in the request line, so the client's HTTP-TX log is
    // masked there as well.
    EXPECT_TRUE(capture.containing(WS_TAG_HTTP_TX, "hidden").empty());
    EXPECT_FALSE(capture.containing(WS_TAG_HTTP_TX, "q=h*****").empty());
}

TEST_F(WsRestCall, ErrorStatusesFillTheErrorRecordByFamily) {
    struct Case {
        const char* what;
        int32_t kind;
        int status;
        bool errorTable;
        bool errorRecord;
        int32_t rc;
        const char* message;  // expected in the error record; NULL: left empty
        const char* label;    // expected in the response's in-place member
    };
    // Each error status returns 2000 plus the status. For JSON 4xx replies, the body fills the
    // error record when the service has an error table and the caller passes a record; the table
    // without a record gives WS_ERR_ARGUMENT. Without an error table the body is decoded into the
    // response, leaving "partial" in the in-place Label. A 302 body and XML 404 and 500 bodies are
    // left unread, while an XML 503 is read like a JSON error.
    const Case cases[] = {
        {"JSON 404 with error table and record", 2, 404, true, true, 2404, "missing", ""},
        {"JSON 400 with error table and record", 4, 400, true, true, 2400, "missing", ""},
        {"JSON 404 with error table, no record", 2, 404, true, false, WS_ERR_ARGUMENT, nullptr,
         ""},
        {"JSON 404 without error table", 2, 404, false, true, 2404, nullptr, "partial"},
        {"JSON 302 is not an error body", 2, 302, true, true, 2302, nullptr, ""},
        {"XML 404 is returned unread", 9, 404, true, true, 2404, nullptr, ""},
        {"XML 500 is returned unread", 9, 500, true, true, 2500, nullptr, ""},
        {"XML 503 with error table and record", 9, 503, true, true, 2503, "missing", ""},
        {"XML 503 with error table, no record", 11, 503, true, false, WS_ERR_ARGUMENT, nullptr,
         ""},
        {"XML 503 without error table", 10, 503, false, true, 2503, nullptr, "partial"},
    };
    for (const Case& c : cases) {
        // Kinds up to WS_SERVICE_JSON_DELETE_PATH are answered in JSON, the rest in XML with a
        // text/xml type.
        const bool json = c.kind <= WS_SERVICE_JSON_DELETE_PATH;
        server_.setDefault(
            json ? answer(c.status,
                          "{\"message\":\"missing\",\"status\":7,\"Code\":\"c\","
                          "\"Label\":\"partial\"}")
                 : answer(c.status,
                          "<E><message>missing</message><status>7</status><Code>c</Code>"
                          "<Label>partial</Label></E>",
                          "text/xml"));
        const WS_SERVICE s = service(c.kind, kParamsTable, c.errorTable ? kProblemTable : nullptr);
        WS_REQUEST r = request(s);
        Params params{};
        Reply reply{};
        Problem problem{};
        EXPECT_EQ(WS_Execute(&r, &params, &reply, c.errorRecord ? &problem : nullptr, nullptr),
                  c.rc)
            << c.what;
        // Code ends null in each case, either never decoded or freed by the failing call, while
        // the in-place Label keeps whatever was decoded into it.
        EXPECT_EQ(reply.code, nullptr) << c.what;  // freed on every failure
        EXPECT_STREQ(reply.label, c.label) << c.what;
        if (c.message != nullptr) {
            EXPECT_STREQ(problem.message, c.message) << c.what;
            EXPECT_EQ(problem.status, 7) << c.what;
        } else {
            EXPECT_EQ(problem.message, nullptr) << c.what;
        }
        // Frees the error record's message whether or not it was filled.
        WS_FreeDecoded(kProblemTable, &problem);
    }
}

TEST_F(WsRestCall, FailuresBeforeAndAfterTheExchange) {
    struct Case {
        const char* what;
        int32_t kind;
        const WS_FIELD* requestTable;
        const char* reply;
        int32_t rc;
        size_t requests;  // requests the server received
    };
    const WS_FIELD badParams[] = {WS_FieldInt("n", 0), WS_FieldEnd()};
    // A text row over a bytes member that holds a value.
    const WS_FIELD badBody[] = {
        {"b", WS_ROW_TEXT, 1, 0, WS_KIND_BYTES | WS_KIND_POINTER, 8, WS_NONE, -1, 0, WS_NONE, 0},
        WS_FieldEnd(),
    };
    // The record's first pointer-sized bytes receive this array's address, so both the bytes row
    // and the pointer text q at offset 0 find a value in the record.
    static uint8_t someBytes[] = {'a', 'b', 0};  // also a text, for the other tables
    // A parameter row a query cannot use, or a body the JSON or XML writer cannot produce, fails
    // before anything reaches the server. Reply errors come after one request: a truncated JSON
    // gives WS_JSON_SYNTAX, a list where text is expected gives WS_ERR_DOCUMENT, and an unclosed
    // XML gives WS_XML_CODE_BASE + 3.
    const Case cases[] = {
        {"unusable parameter row", WS_SERVICE_JSON_GET_QUERY, badParams, "{}", WS_ERR_TABLE, 0},
        {"unwritable JSON body", WS_SERVICE_JSON_POST, badBody, "{}", WS_ERR_MEMBER_KIND, 0},
        {"unwritable XML body", WS_SERVICE_XML_POST, badBody, "<R/>", WS_ERR_MEMBER_KIND, 0},
        {"reply not JSON", WS_SERVICE_JSON_GET_QUERY, kQueryTable, "{\"Code\":", WS_JSON_SYNTAX,
         1},
        {"reply of the wrong shape", WS_SERVICE_JSON_GET_QUERY, kQueryTable,
         "{\"Code\":\"c\",\"Label\":[1]}", WS_ERR_DOCUMENT, 1},
        {"reply not XML", WS_SERVICE_XML_GET_QUERY, kQueryTable, "<R><Code>c</Code>",
         WS_XML_CODE_BASE + 3, 1},
        {"no request table posts no body", WS_SERVICE_JSON_POST, nullptr,
         "{\"Code\":\"c\",\"Label\":[1]}", WS_ERR_DOCUMENT, 1},
    };
    logcap::Capture capture;
    for (const Case& c : cases) {
        const size_t before = server_.requests().size();
        server_.setDefault(answer(200, c.reply));
        const WS_SERVICE s = service(c.kind, c.requestTable);
        WS_REQUEST r = request(s);
        alignas(8) uint8_t params[32] = {};
        uint8_t* bytes = someBytes;
        std::memcpy(params, &bytes, sizeof bytes);
        Reply reply{};
        // The call is expected to free this allocated preset, as the null check after it shows.
        reply.code = wsrec::text("left");
        EXPECT_EQ(WS_Execute(&r, params, &reply, nullptr, nullptr), c.rc) << c.what;
        EXPECT_EQ(reply.code, nullptr) << c.what;
        EXPECT_EQ(server_.requests().size(), before + c.requests) << c.what;
        // With no request table the POST still goes out, with an empty body.
        if (c.requestTable == nullptr && c.requests == 1) {
            EXPECT_EQ(server_.requests().back().body, "") << c.what;
        }
    }
}

// Each executor refuses the kinds of the other family and the listed out-of-range kinds with
// WS_ERR_KIND before any request is sent; the JSON executor still frees the response's pointer
// member. A null request gives WS_ERR_ARGUMENT.
TEST_F(WsRestCall, EachFamilyRefusesTheOtherKinds) {
    const int32_t notJson[] = {0, 1, 9, 11, 12, -1};
    const int32_t notXml[] = {0, 1, 2, 8, 12, 99};
    for (const int32_t kind : notJson) {
        const WS_SERVICE s = service(kind);
        WS_REQUEST r = request(s);
        Reply reply{};
        reply.code = wsrec::text("left");
        // The parameter record is null here; the kind is checked before the record is read.
        EXPECT_EQ(WS_ExecuteJson(&r, nullptr, &reply, nullptr, nullptr), WS_ERR_KIND) << kind;
        EXPECT_EQ(reply.code, nullptr) << kind;
    }
    for (const int32_t kind : notXml) {
        const WS_SERVICE s = service(kind);
        WS_REQUEST r = request(s);
        Reply reply{};
        EXPECT_EQ(WS_ExecuteXml(&r, nullptr, &reply, nullptr, nullptr), WS_ERR_KIND) << kind;
    }
    EXPECT_EQ(WS_ExecuteJson(nullptr, nullptr, nullptr, nullptr, nullptr), WS_ERR_ARGUMENT);
    EXPECT_EQ(server_.requests().size(), 0u);
}

}  // namespace
