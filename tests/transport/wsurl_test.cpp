// Splitting the HTTP client's addresses: schemes, default and explicit ports, paths with
// queries, refused addresses, and user information that only counts before the path.
#include "transport/wsurl.h"

#include <gtest/gtest.h>

#include <string>

#include "transport/wscodes.h"

namespace {

// Scheme names match in any letter case, and missing ports default to 80 or 443. A missing path
// becomes "/", surrounding blanks are trimmed, and any user information is dropped from the host.
TEST(WsUrl, SplitsAddressesIntoHostPortPathAndTls) {
    struct Case {
        const char* url;
        const char* host;
        int32_t port;
        const char* path;
        int32_t tls;
    };
    const Case cases[] = {
        {"http://host/p", "host", 80, "/p", 0},
        {"HTTP://host/p", "host", 80, "/p", 0},
        {"https://host/p", "host", 443, "/p", 1},
        {"HtTpS://host", "host", 443, "/", 1},
        {"http://host:8081", "host", 8081, "/", 0},
        {"https://10.0.0.1:9443/a/b?x=1&y=2", "10.0.0.1", 9443, "/a/b?x=1&y=2", 1},
        {"  \t http://host/p \r\n", "host", 80, "/p", 0},
        {"http://user:pw@host:81/p", "host", 81, "/p", 0},
        {"http://user@host", "host", 80, "/", 0},
        // An '@' after the first "/" belongs to the path or the query, never to the host.
        {"https://host/p?a=x@other", "host", 443, "/p?a=x@other", 1},
        {"http://host/mail/a@b/c", "host", 80, "/mail/a@b/c", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WS_URL parts{};
        // After WS_FreeUrl, host is null.
        ASSERT_EQ(WS_ParseUrl(c.url, &parts), 0);
        EXPECT_STREQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_STREQ(parts.path, c.path);
        EXPECT_EQ(parts.tls, c.tls);
        WS_FreeUrl(&parts);
        EXPECT_EQ(parts.host, nullptr);
    }
}

TEST(WsUrl, RefusesWhatIsNotAnHttpAddress) {
    // The refusals cover a null or blank address, another scheme, a single slash, an empty host,
    // an empty or non-numeric port, a port above 65535, and an empty host after the user
    // information.
    const char* cases[] = {nullptr,
                           "",
                           " \r\n",
                           "ftp://host/p",
                           "host/p",
                           "http:/host",
                           "http://",
                           "http:///p",
                           "http://host:/p",
                           "http://host:x80/p",
                           "http://host:70000/p",
                           "http://user@/p"};
    for (const char* url : cases) {
        SCOPED_TRACE(url != nullptr ? url : "(null)");
        WS_URL parts{};
        EXPECT_EQ(WS_ParseUrl(url, &parts), WS_ERR_URL);
        // On refusal nothing is allocated, so there is nothing to free.
        EXPECT_EQ(parts.copy, nullptr);
    }
}

}  // namespace
