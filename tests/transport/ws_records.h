// Records and binding tables shared by the transport tests of the web-service core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/memory.h"
#include "transport/wsfield.h"

namespace wsrec {

// Item is nested in two ways: Order holds one directly in item and a counted array of them through
// lines.
struct Item {
    char* code;
    char* label;
};

struct Order {
    char* id;
    char name[8];
    int32_t amount;
    int32_t paid;
    uint8_t* data;
    int32_t dataLength;
    Item item;
    Item* lines;
    int32_t lineCount;
    char** notes;
    int32_t noteCount;
};

// Each entry binds a field name to its byte offset in Order. Record and RecordList entries open a
// sub-table that uses Item's offsets and size until the matching End entry. List and bytes entries
// also name the offset of their count field. WS_FieldEnd closes the table.
inline constexpr WS_FIELD kOrderTable[] = {
    WS_FieldTextPtr("Id", offsetof(Order, id)),
    WS_FieldText("Name", offsetof(Order, name), sizeof(Order::name)),
    WS_FieldInt("Amount", offsetof(Order, amount)),
    WS_FieldBool("Paid", offsetof(Order, paid)),
    WS_FieldBytes("Data", offsetof(Order, data), offsetof(Order, dataLength)),
    WS_FieldGroup("Detail"),
        WS_FieldRecord("Item", offsetof(Order, item), sizeof(Item)),
            WS_FieldTextPtr("Code", offsetof(Item, code)),
            WS_FieldTextPtr("Label", offsetof(Item, label)),
        WS_FieldRecordEnd("Item"),
    WS_FieldGroupEnd("Detail"),
    WS_FieldRecordList("Line", offsetof(Order, lines), sizeof(Item), offsetof(Order, lineCount)),
        WS_FieldTextPtr("Code", offsetof(Item, code)),
    WS_FieldRecordEnd("Line"),
    WS_FieldTextList("Note", offsetof(Order, notes), offsetof(Order, noteCount)),
    WS_FieldEnd(),
};

// A copy of text in the runtime's memory, as the reader would have allocated it.
inline char* text(const char* value) {
    // length + 1 copies the terminator as well.
    const size_t length = std::char_traits<char>::length(value);
    char* copy = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(length + 1)));
    std::char_traits<char>::copy(copy, value, length + 1);
    return copy;
}

}  // namespace wsrec
