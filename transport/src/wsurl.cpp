/*
 * Splits an http or https URL into host, port, path and TLS flag. The host and path point into one
 * allocated block that the caller returns with WS_FreeUrl. Parsing trims surrounding blanks and
 * takes a default port of 80 or 443 from the scheme. It drops any user information and reads an
 * explicit port when one is given. A malformed URL returns WS_ERR_URL with the parts left zeroed.
 */
#include "transport/wsurl.h"

#include <cstring>
#include <string>
#include <string_view>

#include "runtime/memory.h"
#include "transport/wscodes.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        // Only ASCII capitals are folded, so each prefix must be given in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A decimal port from 1 to 65535, else -1.
int32_t ParsePort(std::string_view digits) {
    // Refusing more than five digits keeps port times 10 from overflowing; "00080" gives 80, while
    // "0" and "65536" give -1.
    if (digits.empty() || digits.size() > 5) return -1;
    int32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

}  // namespace

int32_t WS_ParseUrl(const char* url, WS_URL* parts) {
    *parts = WS_URL{};
    if (url == nullptr) return WS_ERR_URL;
    std::string_view text(url);
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return WS_ERR_URL;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);

    int32_t port = 0;
    int32_t tls = 0;
    if (StartsWithNoCase(text, "http://")) {
        text.remove_prefix(7);
        port = 80;
    } else if (StartsWithNoCase(text, "https://")) {
        text.remove_prefix(8);
        port = 443;
        tls = 1;
    } else {
        return WS_ERR_URL;
    }

    // The authority runs to the first "/"; user information ends at its last '@'.
    const size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? "/" : text.substr(slash);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    const size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = ParsePort(authority.substr(colon + 1));
        // An empty port, as in "h:", is refused too.
        if (port < 0) return WS_ERR_URL;
    }
    if (host.empty()) return WS_ERR_URL;

    // One block: the host, its NUL, the path, its NUL.
    const size_t size = host.size() + 1 + path.size() + 1;
    auto* copy = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(size)));
    if (copy == nullptr) return WS_ERR_MEMORY;
    std::memcpy(copy, host.data(), host.size());
    copy[host.size()] = '\0';
    char* path_copy = copy + host.size() + 1;
    std::memcpy(path_copy, path.data(), path.size());
    path_copy[path.size()] = '\0';
    parts->copy = copy;
    parts->host = copy;
    parts->path = path_copy;
    parts->port = port;
    parts->tls = tls;
    return 0;
}

// The parts are reset so that host and path no longer point into the freed block.
void WS_FreeUrl(WS_URL* parts) {
    ZV_MemFree(parts->copy);
    *parts = WS_URL{};
}
