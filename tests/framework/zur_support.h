// Test support for ZUR: two endpoints joined by in-memory byte pipes, and text helpers.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/zur.h"
#include "runtime/errors.h"

namespace zurtest {

// One direction of a connection. Reads of an empty pipe answer ZV_EAGAIN.
struct Pipe {
    std::mutex lock;
    std::string bytes;
    uint32_t read_chunk = 0xFFFFFFFF;    // most bytes one raw read returns
    uint32_t write_chunk = 0xFFFFFFFF;   // most bytes one raw write takes
    int32_t read_failure = 0;            // returned by the next raw reads when set
    int32_t write_failure = 0;           // returned by the next raw writes when set
    int reads = 0;

    std::string str() {
        std::lock_guard<std::mutex> g(lock);
        return bytes;
    }
    void put(const std::string& more) {
        std::lock_guard<std::mutex> g(lock);
        bytes += more;
    }
};

// A user record that begins with its ZUR context, as the message queues do.
struct Endpoint {
    ZUR_Context ctx;
    Pipe* in = nullptr;
    Pipe* out = nullptr;

    Endpoint() { ZUR_Clear(&ctx); }
    ~Endpoint() { ZUR_Free(&ctx); }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    static Endpoint* Of(ZUR_Context* c) { return reinterpret_cast<Endpoint*>(c); }

    static int32_t Read(ZUR_Context* c, void*, uint32_t* length, void* buffer, uint32_t size) {
        Pipe* p = Of(c)->in;
        std::lock_guard<std::mutex> g(p->lock);
        ++p->reads;
        *length = 0;
        if (p->read_failure != 0) return p->read_failure;
        if (p->bytes.empty()) return ZV_EAGAIN;
        const auto n = static_cast<uint32_t>(
            std::min<size_t>({p->bytes.size(), size, p->read_chunk}));
        std::memcpy(buffer, p->bytes.data(), n);
        p->bytes.erase(0, n);
        *length = n;
        return ZV_OK;
    }

    static int32_t Write(ZUR_Context* c, void*, uint32_t* length, const void* data,
                         uint32_t size) {
        Pipe* p = Of(c)->out;
        std::lock_guard<std::mutex> g(p->lock);
        *length = 0;
        if (p->write_failure != 0) return p->write_failure;
        const uint32_t n = std::min(size, p->write_chunk);
        p->bytes.append(static_cast<const char*>(data), n);
        *length = n;
        return ZV_OK;
    }

    // Initialises the context with the pipe transport; returns ZUR_Init's result.
    int32_t Init(uint32_t mode, uint32_t version_word, Pipe* from, Pipe* to) {
        in = from;
        out = to;
        const int32_t rc = ZUR_Init(&ctx, mode, version_word);
        ZUR_SetReadCallback(&ctx, Read);
        ZUR_SetWriteCallback(&ctx, Write);
        return rc;
    }

    int32_t Send(const std::string& message, ZUR_Buffer* user_meta = nullptr) {
        uint32_t length = 0;
        return ZUR_Write(&ctx, nullptr, &length, message.data(),
                         static_cast<uint32_t>(message.size()), user_meta, 0);
    }

    // Reads one message into a buffer of `size` bytes.
    int32_t Receive(std::string* message, uint32_t size = 256, uint32_t flags = 0,
                    ZUR_Buffer* user_meta = nullptr, uint32_t* length_out = nullptr) {
        std::string buffer(size, '\0');
        uint32_t length = 0;
        const int32_t rc = ZUR_Read(&ctx, nullptr, &length, buffer.data(), size, user_meta, flags);
        if (length_out != nullptr) *length_out = length;
        message->assign(buffer.data(), std::min(length, size));
        return rc;
    }
};

inline const std::string& Header() {
    static const std::string header("\xFE\xFF[ZV-ZUR01]", 12);
    return header;
}

// The ZUR frame of a body.
inline std::string Frame(const std::string& body) {
    return Header() + std::to_string(body.size()) + "[" + body + "]";
}

inline std::string Text(const ZUR_Buffer& b) {
    return std::string(reinterpret_cast<const char*>(ZUR_BufferData(&b)), ZUR_BufferDataLen(&b));
}

}  // namespace zurtest
