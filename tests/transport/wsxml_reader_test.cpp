/*
 * Tests the XML reader that fills C records from field tables. Each table is a list of WS_FIELD
 * rows naming an element and an offset in the record, with group rows around nested records and an
 * end row. The tests cover value conversions and size limits, the error codes and log lines, and
 * that every failure leaves the record released. They also cover reuse of the thread's parser, the
 * nesting depth limit, and how WS_DecodeServiceXml unwraps SOAP bodies, along with WS_GrowArray
 * and WS_VisitValues. WS_FreeDecoded must follow every decode, including failed ones.
 */
#include "transport/wsxml_reader.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "ws_records.h"

namespace {

using wsrec::Item;
using wsrec::Order;

// The length is passed as int32_t. The two arguments after the table are null.
int32_t decode(const WS_FIELD* table, void* record, const std::string& text) {
    return WS_DecodeXml(table, nullptr, nullptr, record, text.data(),
                        static_cast<int32_t>(text.size()));
}

// Every pointer member of an order is NULL and its counts 0.
void expect_released(const Order& order) {
    EXPECT_EQ(order.id, nullptr);
    EXPECT_EQ(order.data, nullptr);
    EXPECT_EQ(order.item.code, nullptr);
    EXPECT_EQ(order.item.label, nullptr);
    EXPECT_EQ(order.lines, nullptr);
    EXPECT_EQ(order.lineCount, 0);
    EXPECT_EQ(order.notes, nullptr);
    EXPECT_EQ(order.noteCount, 0);
}

// Element names match regardless of letter case and namespace prefix ("p:id", "NAME"), and the
// root's own name does not matter. Elements inside the unknown element fill nothing. The label
// keeps its blanks and line break, and entity references are resolved.
TEST(WsXmlReader, ReadsEveryRowKindAndSkipsUnknownElements) {
    Order order{};
    const std::string xml =
        "<?xml version=\"1.0\"?>"
        "<Anything xmlns=\"urn:x\"><p:id>A1</p:id><NAME>Bob</NAME><Amount>-42</Amount>"
        "<Unknown><Id>zz</Id><Deeper><Note>no</Note></Deeper></Unknown>"
        "<Paid>true</Paid><Data>YWI=</Data>"
        "<Detail><Item><Code>C7</Code><Label> a\n b </Label></Item></Detail>"
        "<Line><Code>L1</Code></Line><Line><Code>L2</Code><Extra>e</Extra></Line>"
        "<Note>&amp;&#x41;&lt;</Note><Note></Note></Anything>";
    ASSERT_EQ(decode(wsrec::kOrderTable, &order, xml), WS_OK);
    EXPECT_STREQ(order.id, "A1");
    EXPECT_STREQ(order.name, "Bob");
    EXPECT_EQ(order.amount, -42);
    EXPECT_EQ(order.paid, 1);
    ASSERT_EQ(order.dataLength, 2);
    EXPECT_EQ(std::memcmp(order.data, "ab", 2), 0);
    EXPECT_STREQ(order.item.code, "C7");
    EXPECT_STREQ(order.item.label, " a\n b ");
    ASSERT_EQ(order.lineCount, 2);
    EXPECT_STREQ(order.lines[0].code, "L1");
    EXPECT_STREQ(order.lines[1].code, "L2");
    ASSERT_EQ(order.noteCount, 2);
    EXPECT_STREQ(order.notes[0], "&A<");
    EXPECT_STREQ(order.notes[1], "");

    WS_FreeDecoded(wsrec::kOrderTable, &order);
    expect_released(order);
}

struct Values {
    int32_t number;
    int32_t flag;
    char fixed[4];
    char sized[4];
    int32_t sizedLength;
    char** list;
    int32_t count;
};

TEST(WsXmlReader, ValueConversionsAndLimits) {
    // T is text ended by NUL in a 4-byte buffer. S is 4 bytes of text whose length is stored
    // separately. L is a list of strings limited to two entries.
    const WS_FIELD table[] = {
        WS_FieldInt("N", offsetof(Values, number)),
        WS_FieldBool("F", offsetof(Values, flag)),
        WS_FieldText("T", offsetof(Values, fixed), sizeof(Values::fixed)),
        WS_FieldText("S", offsetof(Values, sized), sizeof(Values::sized),
                     offsetof(Values, sizedLength)),
        WS_FieldTextList("L", offsetof(Values, list), offsetof(Values, count), WS_Limit(2)),
        WS_FieldEnd(),
    };
    struct Case {
        const char* what;
        const char* body;
        int32_t rc;
    };
    // For example, T fits at most 3 characters plus the NUL, so "abcd" needs 4 + 1 bytes and is
    // refused. S stores exactly 4, and 4294967296 is 2^32, just past a 32-bit integer.
    const Case cases[] = {
        {"integer", "<N>-2147483648</N>", WS_OK},
        {"integer with a letter", "<N>12a</N>", WS_ERR_VALUE},
        {"empty integer", "<N></N>", WS_ERR_VALUE},
        {"integer beyond 32 bits", "<N>4294967296</N>", WS_ERR_VALUE_SIZE},
        {"boolean true", "<F>true</F>", WS_OK},
        {"boolean True", "<F>True</F>", WS_ERR_VALUE},
        {"boolean 1", "<F>1</F>", WS_ERR_VALUE},
        {"text with NUL: one byte less than the size", "<T>abc</T>", WS_OK},
        {"text with NUL: the whole size", "<T>abcd</T>", WS_ERR_VALUE_SIZE},
        {"sized text: the whole size", "<S>abcd</S>", WS_OK},
        {"sized text: beyond", "<S>abcde</S>", WS_ERR_VALUE_SIZE},
        {"array up to its maximum", "<L>1</L><L>2</L>", WS_OK},
        {"array one beyond its maximum", "<L>1</L><L>2</L><L>3</L>", WS_ERR_ARRAY_FULL},
    };
    logcap::Capture capture;
    for (const Case& c : cases) {
        Values values{};
        EXPECT_EQ(decode(table, &values, std::string("<R>") + c.body + "</R>"), c.rc) << c.what;
        // Even the list-full case, which had already read two entries, ends with the list
        // released.
        if (c.rc != WS_OK) {
            EXPECT_EQ(values.list, nullptr) << c.what;
        }
        WS_FreeDecoded(table, &values);
    }
    EXPECT_EQ(capture.starting(WS_TAG_WEBSVC,
                               "Erro XML CopiaResp - Valor de campo BOOL invalido (True) - "
                               "Campo (F)").size(),
              1u);
    EXPECT_EQ(capture.starting(WS_TAG_WEBSVC,
                               "Erro XML CopiaResp - Valor de campo INT invalido (12a) - "
                               "zv_rc=<").size(),
              1u);
    EXPECT_EQ(capture.starting(WS_TAG_WEBSVC,
                               "Erro XML CopiaResp - Tamanho recebido (4 + 1) maior que o maximo "
                               "permitido (4) - Campo (T)").size(),
              1u);

    // Here "false" reads as 0, and S records its length of 2.
    Values values{};
    ASSERT_EQ(decode(table, &values, "<R><N>-7</N><F>false</F><S>ab</S><L>x</L><L>y</L></R>"),
              WS_OK);
    EXPECT_EQ(values.number, -7);
    EXPECT_EQ(values.flag, 0);
    EXPECT_EQ(values.sizedLength, 2);
    ASSERT_EQ(values.count, 2);
    EXPECT_STREQ(values.list[1], "y");
    WS_FreeDecoded(table, &values);
    // Freeing also resets the list's count.
    EXPECT_EQ(values.list, nullptr);
    EXPECT_EQ(values.count, 0);
}

TEST(WsXmlReader, DocumentFailuresFreeWhatWasRead) {
    struct Case {
        const char* what;
        std::string xml;
        int32_t rc;
    };
    // Parser errors come back as the expat code plus WS_XML_CODE_BASE.
    const Case cases[] = {
        {"syntax error", "<R><Id>a</Id><Note>x</R>", WS_XML_CODE_BASE + XML_ERROR_TAG_MISMATCH},
        {"truncated", "<R><Id>a</Id><Note>x</Note>", WS_XML_CODE_BASE + XML_ERROR_NO_ELEMENTS},
        {"value error after values", "<R><Id>a</Id><Note>x</Note><Line><Code>c</Code></Line>"
                                     "<Amount>x</Amount></R>",
         WS_ERR_VALUE},
    };
    logcap::Capture capture;
    for (const Case& c : cases) {
        Order order{};
        EXPECT_EQ(decode(wsrec::kOrderTable, &order, c.xml), c.rc) << c.what;
        // Values read before the failure, including the array entries, are released too.
        expect_released(order);
    }
    EXPECT_EQ(capture.starting(WS_TAG_WEBSVC,
                               "Erro XML_Parse - 7 (mismatched tag) - Linha: 1 - Coluna: ").size(),
              1u);
}

// A thread keeps its parser from one document to the next: each reading starts afresh, after a
// good document, after any failure, and on a thread of its own.
TEST(WsXmlReader, EveryDocumentReadsAfreshOnTheThreadsParser) {
    const std::string good = "<R><Id>A1</Id><NAME>Bob</NAME><Note>n1</Note></R>";
    // This is a good read: the expected values, then a free.
    const auto reads_good = [&good] {
        Order order{};
        const int32_t rc = decode(wsrec::kOrderTable, &order, good);
        const bool ok = rc == WS_OK && order.id != nullptr && std::strcmp(order.id, "A1") == 0 &&
                        std::strcmp(order.name, "Bob") == 0 && order.noteCount == 1;
        WS_FreeDecoded(wsrec::kOrderTable, &order);
        return ok;
    };
    logcap::Capture capture;
    const std::string before_good[] = {
        good,
        "<R><Id>a</Id><Note>x</R>",                    // syntax error inside an element
        "<R><Id>a</Id>",                               // cut short
        "<R><Amount>x</Amount></R>",                   // a value refused
        "<Other xmlns=\"urn:z\"><Id>zz</Id></Other>",  // another root and namespace
    };
    // Whatever the previous document did, the good document that follows has to read in full.
    for (const std::string& xml : before_good) {
        Order order{};
        decode(wsrec::kOrderTable, &order, xml);
        WS_FreeDecoded(wsrec::kOrderTable, &order);
        EXPECT_TRUE(reads_good()) << xml;
    }
    bool other_thread = false;
    // A new thread gets its own parser, and it has to read twice in a row.
    std::thread([&] { other_thread = reads_good() && reads_good(); }).join();
    EXPECT_TRUE(other_thread);
}

// A table of `groups` nested groups around one text value, and a document of `elements` nested
// elements of the same name around that value.
std::vector<WS_FIELD> nested_groups(int groups) {
    // For example, 2 groups gives g, g, v, closing g, closing g, end. The value sits at offset 0,
    // so the record is a single char pointer.
    std::vector<WS_FIELD> table(static_cast<size_t>(groups), WS_FieldGroup("g"));
    table.push_back(WS_FieldTextPtr("v", 0));
    table.insert(table.end(), static_cast<size_t>(groups), WS_FieldGroupEnd("g"));
    table.push_back(WS_FieldEnd());
    return table;
}

// For example, 2 elements gives "<R><g><g><v>x</v></g></g></R>".
std::string nested_elements(int elements) {
    std::string xml = "<R>";
    for (int i = 0; i < elements; ++i) xml += "<g>";
    xml += "<v>x</v>";
    for (int i = 0; i < elements; ++i) xml += "</g>";
    return xml + "</R>";
}

TEST(WsXmlReader, SixtyFourLevelsStopTheReading) {
    struct Case {
        int levels;
        int32_t rc;
    };
    // Sixty-three nested groups read the value. Sixty-four refuse with WS_ERR_DEPTH and leave the
    // pointer null.
    for (const Case c : {Case{63, WS_OK}, Case{64, WS_ERR_DEPTH}}) {
        const std::vector<WS_FIELD> table = nested_groups(c.levels);
        char* value = nullptr;
        EXPECT_EQ(decode(table.data(), &value, nested_elements(c.levels)), c.rc) << c.levels;
        if (c.rc == WS_OK) EXPECT_STREQ(value, "x");
        else EXPECT_EQ(value, nullptr);
        WS_FreeDecoded(table.data(), &value);
    }
}

TEST(WsXmlReader, TableAndDocumentShapes) {
    struct Holder {
        char* value;
        char* other;
    };
    // The group opens as "A" but its closing row is named "B".
    const WS_FIELD misnamed[] = {
        WS_FieldGroup("A"),
            WS_FieldTextPtr("V", offsetof(Holder, value)),
        WS_FieldGroupEnd("B"),
        WS_FieldTextPtr("X", offsetof(Holder, other)),
        WS_FieldEnd(),
    };
    struct Case {
        const char* what;
        std::string xml;
        int32_t rc;
    };
    // X inside A and an unknown element inside A both end in WS_ERR_TABLE_FORM. V inside A and X
    // after the group both read.
    const Case cases[] = {
        {"closing row of another name", "<R><A><X>1</X></A></R>", WS_ERR_TABLE_FORM},
        {"value found before the closing row", "<R><A><V>1</V></A></R>", WS_OK},
        {"unknown element in the group reaches the closing row", "<R><A><Q/></A></R>",
         WS_ERR_TABLE_FORM},
        {"outer value past the group", "<R><A></A><X>1</X></R>", WS_OK},
    };
    for (const Case& c : cases) {
        Holder holder{};
        EXPECT_EQ(decode(misnamed, &holder, c.xml), c.rc) << c.what;
        WS_FreeDecoded(misnamed, &holder);
    }
}

TEST(WsXmlReader, EmptyInputIsAnInvalidDocument) {
    logcap::Capture capture;
    Order order{};
    EXPECT_EQ(WS_DecodeXml(wsrec::kOrderTable, nullptr, nullptr, &order, "<R/>", 0),
              WS_ERR_DOCUMENT);
    EXPECT_EQ(WS_DecodeXml(wsrec::kOrderTable, nullptr, nullptr, &order, nullptr, 0),
              WS_ERR_DOCUMENT);
    EXPECT_EQ(WS_DecodeXml(wsrec::kOrderTable, nullptr, nullptr, &order, "<R/>", -1),
              WS_ERR_DOCUMENT);
    // Only two of the three refusals log this exact TamDados (0) prefix.
    EXPECT_EQ(capture.starting(WS_TAG_WEBSVC,
                               "Erro SoapParseXml - Dados recebidos invalidos - TamDados (0)")
                  .size(),
              2u);
    // With no table, a valid document is accepted without filling anything.
    EXPECT_EQ(WS_DecodeXml(nullptr, nullptr, nullptr, &order, "<R/>", 4), WS_OK);
}

// ---- SOAP bodies ----------------------------------------------------------------------------

constexpr WS_FIELD kItemTable[] = {
    WS_FieldTextPtr("Code", offsetof(Item, code)),
    WS_FieldTextPtr("Label", offsetof(Item, label)),
    WS_FieldEnd(),
};

// Kind 1 looks for the response element built from Nome. That element matches "getitemRESPONSE" in
// any letter case and with any prefix, but "GetItemReply" does not match.
WS_SERVICE soap_service(int32_t kind) {
    WS_SERVICE s{};
    s.Nome = "GetItem";
    s.Tipo = kind;
    s.TabelaResposta = kItemTable;
    return s;
}

int32_t decode_service(const WS_SERVICE& s, Item* item, const std::string& xml) {
    return WS_DecodeServiceXml(&s, s.TabelaResposta, item, nullptr, xml.data(),
                               static_cast<int32_t>(xml.size()));
}

// The Header also holds a Code element, which must not fill the record: the kind 0 case expects
// "c", not "h".
const std::string kOpen =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><Code>h</Code></s:Header>"
    "<s:Body>";
const std::string kClose = "</s:Body></s:Envelope>";

TEST(WsXmlReader, SoapBodiesByKind) {
    struct Case {
        const char* what;
        int32_t kind;
        std::string body;
        int32_t rc;
        const char* code;
    };
    // A Fault element ends the decode with WS_ERR_SOAP_FAULT, both when it follows body values and
    // when it comes before the response element, and the record is left empty.
    const Case cases[] = {
        {"kind 0: elements directly in the body", 0, "<Code>c</Code>", WS_OK, "c"},
        {"kind 1: inside the response element", 1,
         "<m:getitemRESPONSE xmlns:m=\"urn:x\"><Code>c</Code></m:getitemRESPONSE>", WS_OK, "c"},
        {"kind 1: another response element", 1, "<GetItemReply><Code>c</Code></GetItemReply>",
         WS_ERR_DOCUMENT, nullptr},
        {"fault at the top of the body", 0,
         "<Code>c</Code><s:Fault><faultcode>s:Server</faultcode></s:Fault>", WS_ERR_SOAP_FAULT,
         nullptr},
        {"fault before the response element", 1, "<s:Fault/>", WS_ERR_SOAP_FAULT, nullptr},
    };
    for (const Case& c : cases) {
        Item item{};
        EXPECT_EQ(decode_service(soap_service(c.kind), &item, kOpen + c.body + kClose), c.rc)
            << c.what;
        if (c.code != nullptr) EXPECT_STREQ(item.code, c.code) << c.what;
        else EXPECT_EQ(item.code, nullptr) << c.what;
        WS_FreeDecoded(kItemTable, &item);
    }
}

TEST(WsXmlReader, EnvelopeWithoutBodyNeverCompletes) {
    Item item{};
    // Without a Body the Code element is never read, and the document counts as invalid.
    EXPECT_EQ(decode_service(soap_service(0), &item,
                             "<s:Envelope xmlns:s=\"urn:s\"><Code>c</Code></s:Envelope>"),
              WS_ERR_DOCUMENT);
    EXPECT_EQ(item.code, nullptr);
}

TEST(WsXmlReader, GrowArrayRefusesInconsistentRows) {
    struct Arrays {
        int32_t inPlace[2];
        int32_t count;
    };
    // This is an in-place array of up to two integers, with its count kept in the record.
    WS_FIELD row = WS_FieldInt("A", offsetof(Arrays, inPlace));
    row.TipoArray = WS_ARRAY_IN_PLACE;
    row.OffsetQtde = offsetof(Arrays, count);
    row.QtdeMaxima = 2;
    WS_FIELD noCount = row;
    noCount.OffsetQtde = WS_NONE;
    WS_FIELD unlimitedInPlace = row;
    unlimitedInPlace.QtdeMaxima = WS_UNLIMITED;
    Arrays arrays{};
    // A row with no count, or an in-place row with no limit, is refused as a table error.
    EXPECT_EQ(WS_GrowArray(&noCount, &arrays), WS_ERR_TABLE);
    EXPECT_EQ(WS_GrowArray(&unlimitedInPlace, &arrays), WS_ERR_TABLE);
    EXPECT_EQ(WS_GrowArray(&row, &arrays), WS_OK);
    EXPECT_EQ(WS_GrowArray(&row, &arrays), WS_OK);
    // The third grow exceeds the limit of 2, and the count stays at 2.
    EXPECT_EQ(WS_GrowArray(&row, &arrays), WS_ERR_ARRAY_FULL);
    EXPECT_EQ(arrays.count, 2);
    const WS_FIELD single = WS_FieldInt("S", 0);
    // A row that is not an array grows without error.
    EXPECT_EQ(WS_GrowArray(&single, &arrays), WS_OK);

    // An in-place array reads one element per occurrence.
    const WS_FIELD table[] = {row, WS_FieldEnd()};
    Arrays read{};
    EXPECT_EQ(decode(table, &read, "<R><A>5</A><A>6</A></R>"), WS_OK);
    EXPECT_EQ(read.count, 2);
    EXPECT_EQ(read.inPlace[1], 6);
}

std::vector<std::string> g_visited;
// This records each row's name, the pointed-to text when the row holds a pointer (or "(null)"),
// and the length when one is given.
void visit(const WS_FIELD* row, void* value, int32_t* length) {
    std::string seen = row->Nome;
    if ((row->TipoMembro & WS_KIND_POINTER) != 0) {
        seen += "=" + std::string(value != nullptr ? static_cast<const char*>(value) : "(null)");
    }
    if (length != nullptr) seen += "/" + std::to_string(*length);
    g_visited.push_back(seen);
}

TEST(WsXmlReader, VisitValuesWalksEveryElementIntoNestedRecords) {
    Order order{};
    ASSERT_EQ(decode(wsrec::kOrderTable, &order,
                     "<R><Id>i</Id><Data>YQ==</Data><Detail><Item><Code>c</Code></Item></Detail>"
                     "<Line><Code>l1</Code></Line><Line><Code>l2</Code></Line>"
                     "<Note>n</Note></R>"),
              WS_OK);
    g_visited.clear();
    // The returned row is where the walk stopped, which is the table's end row.
    const WS_FIELD* stop = WS_VisitValues(wsrec::kOrderTable, &order, visit);
    EXPECT_EQ(stop->Tipo, WS_ROW_END);
    // Rows that are not pointers appear by name only, even when absent from the document. Data
    // shows its one decoded byte and length, and the unset Label shows "(null)".
    const std::vector<std::string> expected = {
        "Id=i", "Name", "Amount", "Paid", "Data=a/1", "Code=c", "Label=(null)",
        "Code=l1", "Code=l2", "Note=n"};
    EXPECT_EQ(g_visited, expected);
    WS_FreeDecoded(wsrec::kOrderTable, &order);
    expect_released(order);
}

}  // namespace
