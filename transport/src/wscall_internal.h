// What the service calls of the web-service core share (SOAP in wssoap.cpp, REST in wsrest.cpp).
#pragma once

#include <cstdint>

#include "runtime/memory.h"
#include "transport/wshttp_client.h"

namespace wscall {

// Memory of the runtime's allocator, released at the end of the scope.
struct Owned {
    char* text = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { ZV_MemFree(text); }
};

// Length of the received body without its terminating NUL.
inline int32_t body_length(const WS_HTTP_RESPONSE& answer) {
    return answer.body != nullptr && answer.bodyLength > 0 ? answer.bodyLength - 1 : 0;
}

}  // namespace wscall
