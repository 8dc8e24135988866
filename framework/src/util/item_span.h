// The item reader shared by the list readers of the framework: the extent of the next item of a
// text up to a separator string.
#pragma once

#include <cstddef>

namespace zv {

struct ItemSpan {
    size_t length;     // characters of the item
    size_t advance;    // to the next item: length + separator length, or the whole text length
    bool separated;    // the separator ended the item (else the text did)
};

// The next item of text (NUL-terminated) up to the first occurrence of separator. An empty
// separator never occurs.
ItemSpan item_span(const char* text, const char* separator);

}  // namespace zv
