/*
 * Tests WS_JsonParse and WS_FreeDecoded. WS_JsonParse fills a C record from JSON text as a
 * WS_FIELD table describes, and WS_FreeDecoded releases what the parse allocated. Cases cover each
 * row kind and its conversions, syntax errors, documents whose shape does not match the table,
 * malformed tables, and argument checks. JsonMemory swaps jansson's allocator for a counting one,
 * so a test can prove that no jansson block outlives a failed parse. It then restores the
 * library's allocator with WS_SetJsonAllocator.
 */
#include "transport/wsjson_reader.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "transport/wsinit.h"
#include "ws_records.h"

namespace {

using wsrec::Item;
using wsrec::Order;

// Passes the string's byte count as the length, so the parser is bounded by size rather than by a
// terminating NUL.
int32_t parse(const WS_FIELD* table, void* record, const std::string& text) {
    return WS_JsonParse(table, record, text.data(), static_cast<int32_t>(text.size()));
}

// Every pointer member of an order is NULL and its counts 0.
void expect_released(const Order& order, const char* what) {
    EXPECT_EQ(order.id, nullptr) << what;
    EXPECT_EQ(order.data, nullptr) << what;
    EXPECT_EQ(order.item.code, nullptr) << what;
    EXPECT_EQ(order.item.label, nullptr) << what;
    EXPECT_EQ(order.lines, nullptr) << what;
    EXPECT_EQ(order.lineCount, 0) << what;
    EXPECT_EQ(order.notes, nullptr) << what;
    EXPECT_EQ(order.noteCount, 0) << what;
}

// jansson's memory counted while the object lives: the blocks it holds at any moment.
class JsonMemory {
public:
    // Resets the count before installing the counting functions, so held() reflects only blocks
    // taken while this object lives.
    JsonMemory() {
        live() = 0;
        json_set_alloc_funcs(&Allocate, &Release);
    }
    // Hands jansson back the library's allocator, so code after the test allocates normally again.
    ~JsonMemory() { WS_SetJsonAllocator(); }
    JsonMemory(const JsonMemory&) = delete;
    JsonMemory& operator=(const JsonMemory&) = delete;
    long held() const { return live(); }

private:
    // The counter is a function-local static so that the static Allocate and Release, which
    // jansson calls without any context, can reach it.
    static long& live() {
        static long count = 0;
        return count;
    }
    static void* Allocate(size_t size) {
        void* block = std::malloc(size);
        // Only successful allocations count up and only non-null releases count down, so held() is
        // the number of blocks currently outstanding.
        if (block != nullptr) ++live();
        return block;
    }
    static void Release(void* block) {
        if (block != nullptr) --live();
        std::free(block);
    }
};

TEST(WsJsonReader, ReadsEveryRowKindAndSkipsUnknownKeys) {
    // The "Unknown" key is skipped whole, including its own "Id" and nested arrays. The lower-case
    // "id" matches no row, so only the top-level "Id" fills order.id.
    const std::string text =
        "{\"Unknown\":{\"Id\":\"not this\",\"deep\":[[[{}]]]},\"Id\":\"A1\",\"Name\":\"Bob\","
        "\"Amount\":-42,\"Paid\":true,\"Data\":\"AP8Q\",\"Detail\":{\"Item\":{\"Code\":\"C7\","
        "\"Label\":\"l\",\"Other\":1}},\"Line\":[{\"Code\":\"L1\"},{},null,{\"Code\":\"L3\"}],"
        "\"Note\":[\"n1\",null,\"n2\"],\"id\":\"keys are case-sensitive\"}";
    Order order{};
    ASSERT_EQ(parse(wsrec::kOrderTable, &order, text), WS_OK);
    EXPECT_STREQ(order.id, "A1");
    EXPECT_STREQ(order.name, "Bob");
    EXPECT_EQ(order.amount, -42);
    EXPECT_EQ(order.paid, 1);
    // The Data row decodes its base64 text into a new buffer and stores the decoded byte count in
    // dataLength.
    ASSERT_EQ(order.dataLength, 3);
    EXPECT_EQ(std::memcmp(order.data, "\x00\xFF\x10", 3), 0);
    EXPECT_STREQ(order.item.code, "C7");
    EXPECT_STREQ(order.item.label, "l");
    ASSERT_EQ(order.lineCount, 3);  // the empty object is an element, null is not
    EXPECT_STREQ(order.lines[0].code, "L1");
    // The empty object still becomes an element; its Code is simply left NULL.
    EXPECT_EQ(order.lines[1].code, nullptr);
    EXPECT_STREQ(order.lines[2].code, "L3");
    // The null note is dropped as well, leaving two notes.
    ASSERT_EQ(order.noteCount, 2);
    EXPECT_STREQ(order.notes[0], "n1");
    EXPECT_STREQ(order.notes[1], "n2");
    WS_FreeDecoded(wsrec::kOrderTable, &order);
    // After WS_FreeDecoded, every allocated pointer member is NULL again and every count is 0.
    expect_released(order, "freed");
}

TEST(WsJsonReader, ReadsTextByItsLengthNotItsNul) {
    const std::string text = "{\"Id\":\"A1\"}{\"Id\":\"B2\"}";
    Order order{};
    // Only the first 11 bytes, the first object, are parsed. The second object lies past the
    // length, so it never causes a two-document syntax error.
    EXPECT_EQ(WS_JsonParse(wsrec::kOrderTable, &order, text.data(), 11), WS_OK);
    EXPECT_STREQ(order.id, "A1");
    WS_FreeDecoded(wsrec::kOrderTable, &order);
}

// Conversion test record: an 8-byte in-place text, a pointer text, an integer, a boolean and a
// text list.
struct Values {
    char text[8];
    char* pointer;
    int32_t number;
    int32_t flag;
    char** list;
    int32_t listCount;
};
// The group "g" maps its inner "gn" onto the same number member, so a group object fills the
// enclosing record rather than a nested one. The text list takes at most 2 elements.
constexpr WS_FIELD kValuesTable[] = {
    WS_FieldText("t", offsetof(Values, text), sizeof(Values::text)),
    WS_FieldTextPtr("p", offsetof(Values, pointer)),
    WS_FieldInt("n", offsetof(Values, number)),
    WS_FieldBool("b", offsetof(Values, flag)),
    WS_FieldTextList("l", offsetof(Values, list), offsetof(Values, listCount), WS_Limit(2)),
    WS_FieldGroup("g"),
        WS_FieldInt("gn", offsetof(Values, number)),
    WS_FieldGroupEnd("g"),
    WS_FieldEnd(),
};

TEST(WsJsonReader, ValuesTakeTheConversionsOfTheirMember) {
    struct Case {
        const char* what;
        const char* json;
        int32_t rc;
        const char* text;     // expected t (in place)
        const char* pointer;  // expected p; NULL: none
        int32_t number;
        int32_t flag;
    };
    // Worked limits: "1234567" is 7 characters plus NUL, exactly the 8-byte text, while 8
    // characters fail with WS_ERR_VALUE_SIZE. A real into text becomes six decimals, -0.25 giving
    // "-0.250000". 4294967296 is 2^32, one past the 32-bit range.
    const Case cases[] = {
        {"number into text", "{\"t\":12,\"p\":-3}", WS_OK, "12", "-3", 0, 0},
        {"real into text", "{\"p\":-0.25}", WS_OK, "", "-0.250000", 0, 0},
        {"booleans into text", "{\"t\":true,\"p\":false}", WS_OK, "true", "false", 0, 0},
        {"string into integer", "{\"n\":\"-17\"}", WS_OK, "", nullptr, -17, 0},
        {"number into integer", "{\"n\":2147483647}", WS_OK, "", nullptr, 2147483647, 0},
        {"group object fills the same record", "{\"g\":{\"gn\":9}}", WS_OK, "", nullptr, 9, 0},
        {"true into boolean", "{\"b\":true}", WS_OK, "", nullptr, 0, 1},
        {"string true into boolean", "{\"b\":\"true\"}", WS_OK, "", nullptr, 0, 1},
        {"nulls change nothing", "{\"t\":null,\"p\":null,\"n\":null,\"l\":null,\"g\":null}",
         WS_OK, "", nullptr, 0, 0},
        {"text of exactly the room with its NUL", "{\"t\":\"1234567\"}", WS_OK, "1234567",
         nullptr, 0, 0},
        {"real into integer", "{\"n\":1.5}", WS_ERR_VALUE, "", nullptr, 0, 0},
        {"integer beyond 32 bits", "{\"n\":4294967296}", WS_ERR_VALUE_SIZE, "", nullptr, 0, 0},
        {"text into integer", "{\"n\":\"12a\"}", WS_ERR_VALUE, "", nullptr, 0, 0},
        {"1 into boolean", "{\"b\":1}", WS_ERR_VALUE, "", nullptr, 0, 0},
        {"True into boolean", "{\"b\":\"True\"}", WS_ERR_VALUE, "", nullptr, 0, 0},
        {"text longer than its room", "{\"t\":\"12345678\"}", WS_ERR_VALUE_SIZE, "", nullptr, 0,
         0},
        {"array where one value is expected", "{\"p\":[\"a\"]}", WS_ERR_DOCUMENT, "", nullptr,
         0, 0},
        {"object under a value row", "{\"n\":{\"v\":1}}", WS_ERR_DOCUMENT, "", nullptr, 0, 0},
        {"value under a group row", "{\"g\":5}", WS_ERR_DOCUMENT, "", nullptr, 0, 0},
        {"single value under an array row", "{\"l\":\"a\"}", WS_ERR_DOCUMENT, "", nullptr, 0, 0},
        {"array inside an array row", "{\"l\":[[\"a\"]]}", WS_ERR_DOCUMENT, "", nullptr, 0, 0},
        {"object inside a text list", "{\"l\":[{}]}", WS_ERR_DOCUMENT, "", nullptr, 0, 0},
        {"more elements than the list holds", "{\"l\":[\"a\",\"b\",\"c\"]}", WS_ERR_ARRAY_FULL,
         "", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        Values values{};
        EXPECT_EQ(parse(kValuesTable, &values, c.json), c.rc) << c.what;
        EXPECT_STREQ(values.text, c.text) << c.what;
        if (c.pointer != nullptr) EXPECT_STREQ(values.pointer, c.pointer) << c.what;
        else EXPECT_EQ(values.pointer, nullptr) << c.what;
        EXPECT_EQ(values.number, c.number) << c.what;
        EXPECT_EQ(values.flag, c.flag) << c.what;
        // When parsing fails, the list must stay unallocated with a count of 0.
        if (c.rc != WS_OK) {
            EXPECT_EQ(values.list, nullptr) << c.what;
            EXPECT_EQ(values.listCount, 0) << c.what;
        }
        // Called after failures too, so WS_FreeDecoded must accept a record the parse left partly
        // or wholly unfilled.
        WS_FreeDecoded(kValuesTable, &values);
    }
}

// Builds {"Id": followed by depth '[' then depth ']', then }; for example, depth 2 gives
// {"Id":[[]]}.
std::string nested_arrays(int depth) {
    return "{\"Id\":" + std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']') + "}";
}

// Hostile and damaged text: none of it fills the record, all of it is released.
TEST(WsJsonReader, HostileTextFailsAndReleasesEverything) {
    struct Case {
        const char* what;
        std::string json;
        int32_t rc;
    };
    // A valid prefix that allocates text, bytes, a line and a note, but has no closing brace.
    // Cases append a bad tail, so the failure comes after values were stored and their release is
    // tested.
    const std::string good =
        "{\"Id\":\"A1\",\"Data\":\"AP8Q\",\"Line\":[{\"Code\":\"L1\"}],\"Note\":[\"n1\"]";
    const Case cases[] = {
        {"empty", "", WS_JSON_SYNTAX},
        {"blanks only", " \r\n\t", WS_JSON_SYNTAX},
        {"truncated object", good, WS_JSON_SYNTAX},
        {"truncated string", "{\"Id\":\"A", WS_JSON_SYNTAX},
        {"truncated escape", "{\"Id\":\"\\u00", WS_JSON_SYNTAX},
        {"missing value", "{\"Id\":}", WS_JSON_SYNTAX},
        {"trailing text", good + "} x", WS_JSON_SYNTAX},
        {"two documents", good + "}{}", WS_JSON_SYNTAX},
        {"bare value at the root", "\"A1\"", WS_JSON_SYNTAX},
        {"NUL escape in a string", "{\"Id\":\"a\\u0000b\"}", WS_JSON_SYNTAX},
        {"raw NUL byte", std::string("{\"Id\":\"a\0b\"}", 12), WS_JSON_SYNTAX},
        {"invalid UTF-8", "{\"Id\":\"\xC3\x28\"}", WS_JSON_SYNTAX},
        {"integer beyond 64 bits", "{\"Amount\":99999999999999999999}", WS_JSON_SYNTAX},
        {"nested deeper than jansson allows", nested_arrays(5000), WS_JSON_SYNTAX},
        {"deep nesting the table does not describe", nested_arrays(1000), WS_ERR_DOCUMENT},
        {"wrong type after values", good + ",\"Amount\":[1]}", WS_ERR_DOCUMENT},
        {"wrong element after values", good + ",\"Line\":[{\"Code\":\"L1\"},[]]}",
         WS_ERR_DOCUMENT},
        {"bad base64 after values", good + ",\"Data\":\"A*==\"}", WS_BASE64_CODE_BASE - 44},
        {"value too long after values", good + ",\"Name\":\"12345678\"}", WS_ERR_VALUE_SIZE},
        {"record where a record list row has a value", good + ",\"Detail\":{\"Item\":\"x\"}}",
         WS_ERR_DOCUMENT},
    };
    logcap::Capture capture;
    for (const Case& c : cases) {
        // A fresh JsonMemory for each case, so held() counts only that case's jansson blocks.
        JsonMemory memory;
        Order order{};
        EXPECT_EQ(parse(wsrec::kOrderTable, &order, c.json), c.rc) << c.what;
        expect_released(order, c.what);
        // No jansson block may remain after a failed parse.
        EXPECT_EQ(memory.held(), 0) << c.what;
    }
    // The 14 WS_JSON_SYNTAX cases each log one line with this prefix; the shape, value and base64
    // failures log none with it.
    EXPECT_EQ(capture.starting(WS_TAG_WEBSVC, "Erro JSON_Parse - (").size(), 14u);
}

TEST(WsJsonReader, SyntaxErrorLogsTextSourceLineAndColumn) {
    logcap::Capture capture;
    Order order{};
    // The error is the '}' on the second line, at column 6 of "\"Id\":}", and the source is
    // reported as "<buffer>".
    EXPECT_EQ(parse(wsrec::kOrderTable, &order, "{\n\"Id\":}"), WS_JSON_SYNTAX);
    const auto lines = capture.starting(WS_TAG_WEBSVC, "Erro JSON_Parse - (");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, WS_LEVEL_FAILURE);
    EXPECT_NE(lines[0].text.find(") (<buffer>) - Linha: 2 - Coluna: 6 "), std::string::npos)
        << lines[0].text;
}

TEST(WsJsonReader, TableShapes) {
    struct Names {
        char** names;
        int32_t count;
    };
    constexpr WS_FIELD kRootList[] = {
        WS_FieldTextList("", offsetof(Names, names), offsetof(Names, count)),
        WS_FieldEnd(),
    };
    constexpr WS_FIELD kNamelessValue[] = {
        WS_FieldTextPtr("", 0),
        WS_FieldEnd(),
    };
    constexpr WS_FIELD kMissingClose[] = {
        WS_FieldGroup("g"),
            WS_FieldTextPtr("v", 0),
        WS_FieldEnd(),
    };
    constexpr WS_FIELD kMisnamedClose[] = {
        WS_FieldGroup("g"),
            WS_FieldTextPtr("v", 0),
        WS_FieldGroupEnd("h"),
        WS_FieldEnd(),
    };
    constexpr WS_FIELD kOtherKindClose[] = {
        WS_FieldGroup("g"),
            WS_FieldTextPtr("v", 0),
        WS_FieldRecordEnd("g"),
        WS_FieldEnd(),
    };
    WS_FIELD pointerRecord[] = {
        WS_FieldRecord("r", 0, sizeof(Item)),
            WS_FieldTextPtr("Code", offsetof(Item, code)),
        WS_FieldRecordEnd("r"),
        WS_FieldEnd(),
    };
    // Adds the pointer kind to the nested record row after construction, which is why this table
    // is not constexpr. The parser answers such a row with WS_ERR_TABLE.
    pointerRecord[0].TipoMembro |= WS_KIND_POINTER;
    struct Case {
        const char* what;
        const WS_FIELD* table;
        const char* json;
        int32_t rc;
    };
    const Case cases[] = {
        {"nameless array row takes the root array", kRootList, "[\"a\",\"b\"]", WS_OK},
        {"nameless array row over an object", kRootList, "{\"a\":1}", WS_ERR_DOCUMENT},
        {"named rows over a root array", wsrec::kOrderTable, "[{\"Id\":\"x\"}]", WS_OK},
        {"nameless value row", kNamelessValue, "{\"\":\"a\"}", WS_ERR_TABLE},
        {"missing closing row", kMissingClose, "{}", WS_ERR_TABLE_FORM},
        {"misnamed closing row", kMisnamedClose, "{\"g\":{\"v\":\"x\"}}", WS_ERR_TABLE_FORM},
        {"closing row of the other kind", kOtherKindClose, "{}", WS_ERR_TABLE_FORM},
        {"nested record through a pointer", pointerRecord, "{\"r\":{\"Code\":\"x\"}}",
         WS_ERR_TABLE},
    };
    for (const Case& c : cases) {
        // Zeroed, 8-byte-aligned scratch space, large enough for the records of every table here.
        alignas(8) uint8_t record[128] = {};
        EXPECT_EQ(parse(c.table, record, c.json), c.rc) << c.what;
        // Only the successful root-list case leaves data to inspect; it is read back through the
        // Names layout.
        if (c.table == kRootList && c.rc == WS_OK) {
            const auto* names = reinterpret_cast<Names*>(record);
            ASSERT_EQ(names->count, 2);
            EXPECT_STREQ(names->names[1], "b");
        }
        // WS_FreeDecoded is not called for the pointer-record table.
        if (c.table != pointerRecord) WS_FreeDecoded(c.table, record);
    }
    Order order{};
    // A null table returns WS_OK even for text that is not JSON. A null record is an argument
    // error, and null text with a length is a syntax error.
    EXPECT_EQ(WS_JsonParse(nullptr, &order, "not json", 8), WS_OK);
    EXPECT_EQ(WS_JsonParse(wsrec::kOrderTable, nullptr, "{}", 2), WS_ERR_ARGUMENT);
    EXPECT_EQ(WS_JsonParse(wsrec::kOrderTable, &order, nullptr, 5), WS_JSON_SYNTAX);
}

}  // namespace
