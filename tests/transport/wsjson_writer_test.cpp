/*
 * Tests WS_EncodeJson, which writes a record as a JSON object following a WS_FIELD table. It
 * returns runtime-allocated, NUL-terminated text together with its length. Cases check the form of
 * each row kind, and when absent values, empty records and empty arrays are left out or kept. They
 * also cover byte-wise string escaping, conversions between a row kind and its member kind along
 * with their failures, a missing record or table, and growth of the output buffer. The json helper
 * turns each outcome into one comparable string.
 */
#include "transport/wsjson_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "ws_records.h"

namespace {

using wsrec::Item;
using wsrec::Order;

// The text, or "<rc N>" when writing failed.
std::string json(const WS_FIELD* table, void* record) {
    // Starts with non-zero values, so the failure checks below prove that WS_EncodeJson resets
    // both.
    char* text = nullptr;
    int32_t length = -1;
    const int32_t rc = WS_EncodeJson(table, record, &text, &length);
    if (rc != WS_OK) {
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0);
        return "<rc " + std::to_string(rc) + ">";
    }
    std::string written(text, static_cast<size_t>(length));
    // The returned length excludes the terminating NUL, which must still be present.
    EXPECT_EQ(text[length], '\0');
    // The text comes from the runtime heap, so it is released with ZV_MemFree.
    ZV_MemFree(text);
    return written;
}

TEST(WsJsonWriter, EveryRowKindHasItsJsonForm) {
    Order order{};
    order.id = const_cast<char*>("A1");
    std::snprintf(order.name, sizeof order.name, "Bob");
    order.amount = -42;
    order.paid = 1;
    uint8_t data[] = {0x00, 0xFF, 0x10};
    order.data = data;
    order.dataLength = 3;
    order.item.code = const_cast<char*>("C7");
    Item lines[2] = {{const_cast<char*>("L1"), nullptr}, {const_cast<char*>("L2"), nullptr}};
    order.lines = lines;
    order.lineCount = 2;
    char* notes[2] = {const_cast<char*>("n1"), const_cast<char*>("n2")};
    order.notes = notes;
    order.noteCount = 2;
    // item.label is NULL, so no "Label" key appears. The three data bytes come out as the base64
    // text "AP8Q".
    EXPECT_EQ(json(wsrec::kOrderTable, &order),
              "{\"Id\":\"A1\",\"Name\":\"Bob\",\"Amount\":-42,\"Paid\":true,\"Data\":\"AP8Q\","
              "\"Detail\":{\"Item\":{\"Code\":\"C7\"}},"
              "\"Line\":[{\"Code\":\"L1\"},{\"Code\":\"L2\"}],\"Note\":[\"n1\",\"n2\"]}");
}

TEST(WsJsonWriter, AbsentValuesEmptyRecordsAndEmptyArrays) {
    struct Case {
        const char* what;
        void (*fill)(Order&);
        const char* expected;
    };
    // Static one-element arrays give non-null storage while the count stays 0.
    static Item noLines[1];
    static char* noNotes[1];
    const Case cases[] = {
        // The nested record's members are all absent: no key, no braces, no comma before it;
        // the group stays.
        {"all absent", [](Order&) {}, "{\"Name\":\"\",\"Amount\":0,\"Paid\":false,\"Detail\":{}}"},
        {"empty record between values",
         [](Order& o) {
             o.id = const_cast<char*>("A");
             o.notes = noNotes;
             o.noteCount = 0;
         },
         "{\"Id\":\"A\",\"Name\":\"\",\"Amount\":0,\"Paid\":false,\"Detail\":{},\"Note\":[]}"},
        // An array row with count 0 and storage is an empty array; without storage nothing.
        {"arrays with storage and no element",
         [](Order& o) {
             o.lines = noLines;
             o.lineCount = 0;
             o.notes = noNotes;
             o.noteCount = 0;
         },
         "{\"Name\":\"\",\"Amount\":0,\"Paid\":false,\"Detail\":{},\"Line\":[],\"Note\":[]}"},
        // An element of a record list whose members are absent leaves no trace in the array.
        {"empty element among elements",
         [](Order& o) {
             static Item lines[3] = {{nullptr, nullptr}, {const_cast<char*>("L"), nullptr},
                                     {nullptr, nullptr}};
             o.lines = lines;
             o.lineCount = 3;
         },
         "{\"Name\":\"\",\"Amount\":0,\"Paid\":false,\"Detail\":{},\"Line\":[{\"Code\":\"L\"}]}"},
        {"null text in a list",
         [](Order& o) {
             static char* notes[3] = {nullptr, const_cast<char*>("x"), nullptr};
             o.notes = notes;
             o.noteCount = 3;
         },
         "{\"Name\":\"\",\"Amount\":0,\"Paid\":false,\"Detail\":{},\"Note\":[\"x\"]}"},
    };
    for (const Case& c : cases) {
        Order order{};
        c.fill(order);
        EXPECT_EQ(json(wsrec::kOrderTable, &order), c.expected) << c.what;
    }
}

struct Single {
    char* value;
    int32_t length;
};
// The length member lets the text contain NUL bytes and be written by count rather than up to the
// first NUL.
constexpr WS_FIELD kSingleTable[] = {
    WS_FieldTextPtr("V", offsetof(Single, value), WS_UNLIMITED, offsetof(Single, length)),
    WS_FieldEnd(),
};

TEST(WsJsonWriter, StringsAreEscapedByteByByte) {
    struct Case {
        const char* what;
        std::string value;
        const char* expected;  // the string's JSON text
    };
    const Case cases[] = {
        {"line feed", "a\nb", "\"a\\u000Ab\""},
        {"control bytes", std::string("\x01\x1F\t\r", 4), "\"\\u0001\\u001F\\u0009\\u000D\""},
        {"NUL inside a counted text", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"quote and backslash", "say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"e acute in UTF-8", "caf\xC3\xA9", "\"caf..\""},
        {"Latin-1 byte", "\xE9", "\".\""},
        {"DEL stays", "\x7F", "\"\x7F\""},
        {"slash and angle brackets stay", "</a>", "\"</a>\""},
    };
    for (const Case& c : cases) {
        Single single{const_cast<char*>(c.value.data()), static_cast<int32_t>(c.value.size())};
        EXPECT_EQ(json(kSingleTable, &single), std::string("{\"V\":") + c.expected + "}") << c.what;
    }
}

struct Mixed {
    char amountText[12];
    int32_t count;
    int32_t flag;
    uint8_t* bytes;
    int32_t byteCount;
    int32_t other;
};

TEST(WsJsonWriter, MemberKindsAndTheirFailures) {
    struct Case {
        const char* what;
        WS_FIELD row;
        const char* expected;
    };
    // Rows are spelled out field by field so that each pairs a row kind with a member kind of
    // another type.
    const Case cases[] = {
        {"integer member of a text row is a string of digits",
         {"T", WS_ROW_TEXT, 1, offsetof(Mixed, count), WS_KIND_INTEGER, 4, WS_NONE, 4, 0, WS_NONE,
          0},
         "{\"T\":\"-7\"}"},
        {"text member of an integer row is read as a 64-bit number",
         {"N", WS_ROW_INTEGER, 1, offsetof(Mixed, amountText), WS_KIND_TEXT, 12, WS_NONE, 12, 0,
          WS_NONE, 0},
         "{\"N\":5000000000}"},
        {"integer member of a boolean row is true above 0",
         {"B", WS_ROW_BOOLEAN, 1, offsetof(Mixed, count), WS_KIND_INTEGER, 4, WS_NONE, 4, 0,
          WS_NONE, 0},
         "{\"B\":false}"},
        {"boolean member",
         {"B", WS_ROW_BOOLEAN, 1, offsetof(Mixed, flag), WS_KIND_BOOLEAN, 4, WS_NONE, 4, 0,
          WS_NONE, 0},
         "{\"B\":true}"},
        {"boolean row over a text member",
         {"B", WS_ROW_BOOLEAN, 1, offsetof(Mixed, amountText), WS_KIND_TEXT, 12, WS_NONE, 12, 0,
          WS_NONE, 0},
         "<rc 6>"},
        {"text row over bytes",
         {"T", WS_ROW_TEXT, 1, offsetof(Mixed, bytes), WS_KIND_BYTES | WS_KIND_POINTER, 8,
          WS_NONE, -1, 0, WS_NONE, 0},
         "<rc 6>"},
        {"base64 without length",
         {"D", WS_ROW_BASE64, 1, offsetof(Mixed, bytes), WS_KIND_BYTES | WS_KIND_POINTER, 8,
          WS_NONE, -1, 0, WS_NONE, 0},
         "<rc 21>"},
        {"base64 over a text member",
         {"D", WS_ROW_BASE64, 1, offsetof(Mixed, amountText), WS_KIND_TEXT, 12,
          offsetof(Mixed, byteCount), 12, 0, WS_NONE, 0},
         "<rc 6>"},
    };
    for (const Case& c : cases) {
        Mixed mixed{};
        // Ten digits, more than a 32-bit integer holds, so the integer row must read them as 64
        // bits.
        std::snprintf(mixed.amountText, sizeof mixed.amountText, "5000000000");
        mixed.count = -7;
        // A flag of 2 still writes true for a boolean member.
        mixed.flag = 2;
        static uint8_t bytes[] = {1};
        mixed.bytes = bytes;
        mixed.byteCount = 1;
        // Each case's row becomes a one-row table closed by WS_FieldEnd.
        const WS_FIELD table[] = {c.row, WS_FieldEnd()};
        EXPECT_EQ(json(table, &mixed), c.expected) << c.what;
    }
}

TEST(WsJsonWriter, WithoutRecordOnlyGroupsAreWritten) {
    // With no record, value rows are skipped but the group "Detail" still writes its braces; a
    // null table writes an empty object.
    EXPECT_EQ(json(wsrec::kOrderTable, nullptr), "{\"Detail\":{}}");
    EXPECT_EQ(json(nullptr, nullptr), "{}");
}

TEST(WsJsonWriter, LongTextGrowsTheTextPastItsSteps) {
    // 100000 bytes forces the output buffer to grow many times, and the result must still hold the
    // whole value.
    const std::string value(100000, 'x');
    Single single{const_cast<char*>(value.data()), static_cast<int32_t>(value.size())};
    EXPECT_EQ(json(kSingleTable, &single), "{\"V\":\"" + value + "\"}");
}

}  // namespace
