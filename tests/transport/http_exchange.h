// Helpers of the HTTP client's tests: a settings record with short time-outs, a response that
// frees what the client handed over, and a monotonic clock the test moves by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/memory.h"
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

}  // namespace httpx
