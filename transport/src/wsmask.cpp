// Masking of sensitive values in XML, JSON, URL, header and form texts.
#include "transport/wsmask.h"

#include <cstring>
#include <string>
#include <string_view>

#include "runtime/memory.h"

namespace {

// Where the value of one match lies, or what to do instead.
struct Value {
    // Mask overwrites bytes [begin, end) past the visible prefix. Skip masks nothing, and the
    // search resumes at the end of the match. Fail makes the whole masking return NULL.
    enum Kind { Mask, Skip, Fail } kind;
    size_t begin;
    size_t end;
};

// Finds a match's value given the whole text, where the match starts and where it ends.
using ValueFinder = Value (*)(std::string_view text, size_t match, size_t after);

// These characters are skipped between a JSON key's colon and its value.
constexpr std::string_view kBlanks = " \t\r\n";

// When c is absent, the value runs to the end of the text.
size_t find_or_end(std::string_view text, char c, size_t from) {
    const size_t at = text.find(c, from);
    return at == std::string_view::npos ? text.size() : at;
}

// A match "name>" that ends a closing tag "</...name>".
bool ends_closing_tag(std::string_view text, size_t match) {
    // In "<a>x</a>", "a>" first matches at index 1. The '<' before it is not followed by '/', so
    // "x" up to the next '<' is masked. The next match, at 6, follows "</" and is skipped.
    const size_t open = text.rfind('<', match);
    if (open == std::string_view::npos || open + 1 >= text.size() || text[open + 1] != '/') {
        return false;
    }
    // A '>' found before the match means the '<' belongs to an earlier, already closed tag.
    return text.find('>', open) >= match;  // no tag closed between the '<' and the match
}

Value xml_value(std::string_view text, size_t match, size_t after) {
    if (ends_closing_tag(text, match)) return {Value::Skip, after, after};
    const size_t end = text.find('<', after);
    // An opening tag with no later '<' fails the whole copy instead of masking to the end.
    if (end == std::string_view::npos) return {Value::Fail, 0, 0};
    return {Value::Mask, after, end};
}

Value json_value(std::string_view text, size_t, size_t after) {
    const size_t colon = text.find(':', after);
    if (colon == std::string_view::npos) return {Value::Skip, after, after};
    // String values are masked between their quotes and numbers from their sign. Example: "pin":
    // "1234" with one visible character becomes "1***". true, false, null, objects and arrays are
    // skipped.
    const size_t start = text.find_first_not_of(kBlanks, colon + 1);
    if (start == std::string_view::npos) return {Value::Skip, after, after};
    const char first = text[start];
    if (first == '"') {
        size_t end = start + 1;
        while (end < text.size() && !(text[end] == '"' && text[end - 1] != '\\')) ++end;
        return {Value::Mask, start + 1, end};
    }
    if (first == '-' || (first >= '0' && first <= '9')) {
        size_t end = start + (first == '-' ? 1 : 0);
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return {Value::Mask, start, end};
    }
    return {Value::Skip, after, after};
}

Value query_value(std::string_view text, size_t, size_t after) {
    size_t end = text.find('&', after);
    // A query value ends at '&', otherwise at the first space (as before " HTTP/1.1" in a request
    // line), otherwise at the end of the text.
    if (end == std::string_view::npos) end = find_or_end(text, ' ', after);
    return {Value::Mask, after, end};
}

Value header_value(std::string_view text, size_t, size_t after) {
    // A header value includes the blank after the colon and any '\r' before the newline, and the
    // blank counts toward the visible prefix.
    return {Value::Mask, after, find_or_end(text, '\n', after)};
}

Value form_value(std::string_view text, size_t, size_t after) {
    return {Value::Mask, after, find_or_end(text, '&', after)};
}

// Masks every value of every listed name in a copy of the text; NULL on failure.
char* mask_copy(int32_t length, const char* text, const WS_MASK* list, std::string_view prefix,
                std::string_view suffix, ValueFinder find_value) {
    // A null text with length 0 gives an empty copy, not a failure.
    if (length < 0 || (text == nullptr && length > 0)) return nullptr;
    const auto size = static_cast<uint32_t>(length);
    char* copy = static_cast<char*>(ZV_MemMalloc(size + 1));
    if (copy == nullptr) return nullptr;
    if (size > 0) std::memcpy(copy, text, size);
    copy[size] = '\0';

    std::string pattern;
    // Masking never changes the length, so positions in this view stay valid. Later names are
    // searched in text that earlier names have already masked.
    const std::string_view view(copy, size);
    for (const WS_MASK* entry = list; entry != nullptr && entry->Nome != nullptr; ++entry) {
        const std::string_view name(entry->Nome);
        // One name longer than WS_MASK_NAME_MAX fails the whole call, even when other names are
        // fine.
        if (name.size() > WS_MASK_NAME_MAX) {
            ZV_MemFree(copy);
            return nullptr;
        }
        if (name.empty()) continue;
        pattern.assign(prefix).append(name).append(suffix);
        // A negative Visiveis is treated as 0, so the whole value is masked.
        const size_t keep = entry->Visiveis > 0 ? static_cast<size_t>(entry->Visiveis) : 0;
        size_t from = 0;
        for (size_t match; (match = view.find(pattern, from)) != std::string_view::npos;) {
            const size_t after = match + pattern.size();
            const Value value = find_value(view, match, after);
            if (value.kind == Value::Fail) {
                ZV_MemFree(copy);
                return nullptr;
            }
            // A value no longer than the visible prefix stays as it is. Example: "123456" with
            // keep 2 becomes "12****".
            if (value.kind == Value::Mask && value.end - value.begin > keep) {
                std::memset(copy + value.begin + keep, '*', value.end - value.begin - keep);
            }
            // The search resumes past the value, so names inside it are not matched. Because after
            // is greater than match, the loop always advances.
            from = value.end > after ? value.end : after;
        }
    }
    return copy;
}

}  // namespace

char* WS_MaskXml(int32_t length, const char* text, const WS_MASK* list) {
    return mask_copy(length, text, list, "", ">", xml_value);
}

char* WS_MaskJson(int32_t length, const char* text, const WS_MASK* list) {
    return mask_copy(length, text, list, "\"", "\"", json_value);
}

char* WS_MaskQuery(int32_t length, const char* text, const WS_MASK* list) {
    return mask_copy(length, text, list, "", "=", query_value);
}

char* WS_MaskHeaders(int32_t length, const char* text, const WS_MASK* list) {
    return mask_copy(length, text, list, "", ":", header_value);
}

char* WS_MaskForm(int32_t length, const char* text, const WS_MASK* list) {
    return mask_copy(length, text, list, "", "=", form_value);
}
