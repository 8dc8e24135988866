/*
 * Parses an HTTP head that has already been found in a buffer into WS_HTTP_HEAD. WS_HttpParseHead
 * copies the head into head->text and splits it into lines. The first non-blank line goes to the
 * request-line or status-line parser, and every later line goes to ParseHeaderLine; the parse then
 * settles how the body ends. The request path is percent-decoded and then cleaned in place. The
 * query, the path and the stored header values are separate allocations that WS_HttpFreeHead
 * releases together with the text, and any parse error frees the whole head.
 */
#include "transport/wshttp_head.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/memory.h"
#include "runtime/text.h"
#include "transport/wscodes.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return ZV_MemCaseCompareN(a.data(), a.size(), b.data(), b.size()) == 0;
}

// A NUL-terminated allocated copy of text, or NULL when memory fails.
char* Copy(std::string_view text) {
    auto* copy = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(text.size() + 1)));
    if (copy != nullptr) {
        if (!text.empty()) std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

// Stores a copy of value in *field (replacing an earlier one). False when memory fails.
bool SetText(char** field, std::string_view value) {
    // The copy is made before the old value is freed, so on failure *field keeps its earlier text.
    char* copy = Copy(value);
    if (copy == nullptr) return false;
    ZV_MemFree(*field);
    *field = copy;
    return true;
}

// A decimal Content-Length; values beyond 32 bits become INT32_MAX. False when it is not digits.
bool ParseLength(std::string_view value, int32_t* length) {
    int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        // Clamping after each digit keeps n within int32 range for the cast below, however many
        // digits arrive: "99999999999" ends as INT32_MAX.
        if (n > INT32_MAX) n = INT32_MAX;
    }
    *length = static_cast<int32_t>(n);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes path in place: "%" and two hex digits become that byte, other bytes stay.
void PercentDecode(char* path) {
    char* out = path;
    for (const char* in = path; *in != '\0'; ++in) {
        // in[1] is read only after a '%', and in[2] only after a valid in[1], so a trailing "%" or
        // "%4" stays literal without reading past the terminator; "%20" becomes a space.
        const int high = in[0] == '%' ? HexDigit(in[1]) : -1;
        const int low = high >= 0 ? HexDigit(in[2]) : -1;
        if (low >= 0) {
            *out++ = static_cast<char>(high * 16 + low);
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Cleans path in place: after each separator, following separators and ".." pairs are dropped,
// so "//a/../b" becomes "/a/b" and no ".." can climb above the path's root.
void CleanPath(char* path) {
    char* out = path;
    const char* in = path;
    while (*in != '\0') {
        const char c = *in++;
        *out++ = c;
        if (!IsSeparator(c)) continue;
        // Only the separator itself is written; any run of further separators and ".." pairs right
        // after it is skipped, so "a..b" stays as it is.
        for (;;) {
            if (IsSeparator(in[0])) in += 1;
            else if (in[0] == '.' && in[1] == '.') in += 2;
            else break;
        }
    }
    *out = '\0';
}

struct Method {
    std::string_view name;
    int32_t code;
};
// Names are matched exactly with operator==, so a lower-case "get" gives WS_ERR_METHOD.
constexpr Method kMethods[] = {{"GET", WS_METHOD_GET},   {"HEAD", WS_METHOD_HEAD},
                               {"POST", WS_METHOD_POST}, {"PUT", WS_METHOD_PUT},
                               {"DELETE", WS_METHOD_DELETE}};

bool IsHttpVersion(std::string_view text) {
    return SameName(text, "HTTP/1.1") || SameName(text, "HTTP/1.0");
}

// One header line (not the start line). 0, WS_ERR_HEAD_SYNTAX or WS_ERR_MEMORY.
int32_t ParseHeaderLine(std::string_view line, int32_t request, WS_HTTP_HEAD* head) {
    const size_t colon = line.find(':');
    // Lines without a colon, and headers whose value is empty after trimming, are skipped rather
    // than refused.
    if (colon == std::string_view::npos) return 0;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (value.empty()) return 0;
    if (SameName(name, "Transfer-Encoding")) {
        // Only a value that SameName matches to "chunked" sets the flag; a list such as "gzip,
        // chunked" does not.
        if (SameName(value, "chunked")) head->chunked = 1;
    } else if (SameName(name, "Content-Length")) {
        // Two lengths that differ leave the body's end to guesswork (a smuggling vector): the
        // head is refused; the same value repeated is one length.
        int32_t length = 0;
        if (!ParseLength(value, &length)) return WS_ERR_HEAD_SYNTAX;
        if (head->contentLength != -1 && head->contentLength != length) return WS_ERR_HEAD_SYNTAX;
        head->contentLength = length;
    } else if (SameName(name, "Connection")) {
        // Each Connection header overwrites the one before it; any value other than keep-alive,
        // "close" included, turns keep-alive off.
        head->keepAlive = SameName(value, "keep-alive") ? 1 : 0;
    } else if (request != 0) {
        char** field = nullptr;
        std::string_view text = value;
        if (SameName(name, "If-None-Match")) {
            field = &head->ifNoneMatch;
            // One pair of surrounding quotes is removed, so "\"abc\"" is stored as abc, while a
            // weak tag W/"abc" keeps its quotes.
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
                text = text.substr(1, text.size() - 2);
            }
        } else if (SameName(name, "Authorization")) {
            field = &head->authorization;
        } else if (SameName(name, "SoapAction")) {
            field = &head->soapAction;
        }
        if (field != nullptr && !SetText(field, text)) return WS_ERR_MEMORY;
    }
    return 0;
}

}  // namespace

// Looks for an empty line: a line feed followed by LF or by CR LF. For "GET / HTTP/1.1\r\n\r\n"
// (18 bytes) the LF at 15 gives *length 18. When the end is not yet in data, it returns 0 and
// leaves *length untouched.
int32_t WS_HttpFindHeadEnd(const uint8_t* data, uint32_t size, uint32_t* length) {
    for (uint32_t i = 0; i + 1 < size; ++i) {
        if (data[i] != '\n') continue;
        if (data[i + 1] == '\n') {
            *length = i + 2;
            return 1;
        }
        if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n') {
            *length = i + 3;
            return 1;
        }
    }
    return 0;
}

int32_t WS_HttpParseStatusLine(const char* line, int32_t* status) {
    const std::string_view text(line);
    if (text.size() < 8 || !IsHttpVersion(text.substr(0, 8))) return WS_ERR_HEAD_SYNTAX;
    size_t at = 8;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    int64_t code = 0;
    size_t digits = 0;
    // At most nine digits are taken, so the code always fits int32; later digits and the reason
    // phrase are ignored, and "HTTP/1.1 200 OK" gives 200.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
        code = code * 10 + (text[at++] - '0');
        ++digits;
    }
    if (digits == 0) return WS_ERR_HEAD_SYNTAX;
    *status = static_cast<int32_t>(code);
    return 0;
}

int32_t WS_HttpParseRequestLine(const char* line, WS_HTTP_HEAD* head) {
    const std::string_view text(line);
    const size_t first = text.find(' ');
    if (first == std::string_view::npos) return WS_ERR_REQUEST_LINE;
    const size_t second = text.find(' ', first + 1);
    if (second == std::string_view::npos) return WS_ERR_REQUEST_LINE;
    // The version is the trimmed rest after the second space, so "GET / HTTP/1.1 x" is refused.
    if (!IsHttpVersion(Trim(text.substr(second + 1)))) return WS_ERR_REQUEST_LINE;
    const std::string_view method = text.substr(0, first);
    head->method = 0;
    for (const Method& m : kMethods) {
        if (method == m.name) head->method = m.code;
    }
    if (head->method == 0) return WS_ERR_METHOD;
    std::string_view target = text.substr(first + 1, second - first - 1);
    if (target != "*" && (target.empty() || target.front() != '/')) return WS_ERR_REQUEST_LINE;
    const size_t question = target.find('?');
    if (question != std::string_view::npos) {
        // The query is cut at the first '?' and kept undecoded; "/a%20b?x=1" gives path "/a b" and
        // query "x=1".
        if (!SetText(&head->query, target.substr(question + 1))) return WS_ERR_MEMORY;
        target = target.substr(0, question);
    }
    if (!SetText(&head->path, target)) return WS_ERR_MEMORY;
    // Decoding runs before cleaning so that encoded separators are cleaned too: "/x%2F..%2Fy"
    // decodes to "/x/../y" and ends as "/x/y".
    PercentDecode(head->path);
    CleanPath(head->path);
    return 0;
}

int32_t WS_HttpParseHead(const uint8_t* data, uint32_t length, int32_t request,
                         WS_HTTP_HEAD* head) {
    WS_HttpFreeHead(head);
    // -1 marks Content-Length as not yet seen, for the duplicate check in ParseHeaderLine;
    // keep-alive holds until a Connection header says otherwise.
    head->contentLength = -1;
    head->keepAlive = 1;
    head->text = Copy(std::string_view(reinterpret_cast<const char*>(data), length));
    if (head->text == nullptr) return WS_ERR_MEMORY;
    head->length = length;
    if (request != 0) head->keepAliveRef = &head->keepAlive;

    const std::string_view text(head->text, length);
    int32_t rc = 0;
    bool first = true;
    size_t start = 0;
    while (rc == 0 && start < text.size()) {
        // The line runs to a line feed that is not followed by a blank or a tab.
        size_t end = text.find('\n', start);
        // A line feed followed by a blank or a tab begins a folded continuation, which stays part
        // of the same line and so of the header value.
        while (end != std::string_view::npos && end + 1 < text.size() &&
               (text[end + 1] == ' ' || text[end + 1] == '\t')) {
            end = text.find('\n', end + 1);
        }
        if (end == std::string_view::npos) {
            rc = WS_ERR_HEAD_SYNTAX;
            break;
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank lines, the empty line that ends the head among them, are skipped.
        if (Trim(line).empty()) continue;
        if (first) {
            first = false;
            // The start-line parsers take a NUL-terminated string, which a view into head->text
            // cannot supply.
            const std::string copy(line);
            rc = request != 0 ? WS_HttpParseRequestLine(copy.c_str(), head)
                              : WS_HttpParseStatusLine(copy.c_str(), &head->status);
        } else {
            rc = ParseHeaderLine(line, request, head);
        }
    }
    // A head made only of blank lines has no start line and is refused.
    if (rc == 0 && first) rc = request != 0 ? WS_ERR_REQUEST_LINE : WS_ERR_HEAD_SYNTAX;
    if (rc != 0) {
        WS_HttpFreeHead(head);
        return rc;
    }
    // A chunked body overrides any Content-Length; with neither of them, the body runs until the
    // peer closes.
    if (head->chunked != 0) head->contentLength = 0;
    else if (head->contentLength == -1) head->readToClose = 1;
    return 0;
}

void WS_HttpFreeHead(WS_HTTP_HEAD* head) {
    char* const texts[] = {head->path, head->query, head->ifNoneMatch, head->authorization,
                           head->soapAction, head->text};
    for (char* text : texts) ZV_MemFree(text);
    *head = WS_HTTP_HEAD{};
}
