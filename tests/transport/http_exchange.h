// Helpers of the HTTP client's tests: a settings record with short time-outs, a response that
// frees what the client handed over, a monotonic clock the test moves by hand, and the test CA
// with its chain loaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "runtime/memory.h"
#include "support/httpserver.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "transport/wscerts.h"
#include "transport/wsclock.h"
#include "transport/wshttp_client.h"

namespace httpx {

inline WS_HTTP_SETTINGS Settings() {
    WS_HTTP_SETTINGS settings{};
    settings.connectTimeout = 5;
    settings.receiveTimeout = 5;
    return settings;
}

// A response record whose body and head are freed when it goes or is reused.
struct Response : WS_HTTP_RESPONSE {
    Response() : WS_HTTP_RESPONSE{} {}
    ~Response() { clear(); }
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;
    void clear() {
        ZV_MemFree(body);
        ZV_MemFree(head);
        const int32_t keep = keepOnError;
        static_cast<WS_HTTP_RESPONSE&>(*this) = WS_HTTP_RESPONSE{};
        keepOnError = keep;
    }
    std::string text() const { return body != nullptr ? std::string(body) : std::string(); }
};

// A body record over text.
inline WS_HTTP_BODY Body(const std::string& text, const char* type = "text/xml") {
    WS_HTTP_BODY body{};
    body.data = text.c_str();
    body.length = static_cast<int32_t>(text.size());
    body.contentType = type;
    return body;
}

// The pools' and contingency sets' clock, at a time the test sets, while the object lives.
class ManualClock {
  public:
    ManualClock() {
        seconds().store(1000000);
        previous_ = WS_SetClockSource(&ManualClock::read);
    }
    ~ManualClock() { WS_SetClockSource(previous_); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    void advance(int64_t by) { seconds().fetch_add(by); }

  private:
    static std::atomic<int64_t>& seconds() {
        static std::atomic<int64_t> value{0};
        return value;
    }
    static int64_t read() { return seconds().load(); }
    WS_CLOCK_SOURCE previous_;
};

// The test CA's material in a folder of the test, and its chain loaded, freed when the object
// goes (after any pool that holds connections verified with it).
class TestCa {
  public:
    TestCa() {
        EXPECT_EQ(testca::Make(dir_.path(), &files_), 0);
        EXPECT_EQ(WS_LoadCaCert(files_.caFolder.c_str(), &chain_), 0);
    }
    ~TestCa() { WS_FreeCaCert(chain_); }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    mbedtls_x509_crt* chain() const { return chain_; }
    // A TLS server with the host certificate.
    httptest::Options server() const {
        return httptest::Options{
            .tls = true, .certFile = files_.hostCert, .keyFile = files_.hostKey};
    }
    // Settings that verify the server with the chain.
    void verify(WS_HTTP_SETTINGS* settings) const {
        settings->caEnabled = 1;
        settings->caChain = chain_;
    }

  private:
    zvtest::TempDir dir_;
    testca::Files files_;
    mbedtls_x509_crt* chain_ = nullptr;
};

}  // namespace httpx
