// Addresses of the HTTP client: an "http://" or "https://" URL split into host, port, path and
// the TLS flag.
#pragma once

#include <cstdint>

// The parts of a URL. host and path point into copy; all three are owned by the record and
// released by WS_FreeUrl.
struct WS_URL {
    char* copy;    // the trimmed copy the parts point into (runtime allocator)
    char* host;    // host name or address, without user information and port
    int32_t port;  // the explicit port, else 80 for http and 443 for https
    char* path;    // from the first "/" after the host, query included; "/" when none
    int32_t tls;   // 1 for https
};

// Splits url into *parts (zeroed first). Leading and trailing blanks, tabs, CR and LF are
// ignored; the scheme is compared without regard to case. User information ("user:pw@") is
// dropped only when its '@' stands before the first "/" after the scheme, so an '@' in the path
// or the query never changes the host. Returns 0, WS_ERR_URL (empty, other scheme, no host, a
// port that is not a number from 1 to 65535) or WS_ERR_MEMORY; on failure *parts holds nothing.
int32_t WS_ParseUrl(const char* url, WS_URL* parts);

// Releases what WS_ParseUrl allocated and zeroes the record (a zeroed record: nothing).
void WS_FreeUrl(WS_URL* parts);
