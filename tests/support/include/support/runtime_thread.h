// Test support: a body run on a thread started by the runtime (so it has a runtime record of its
// own and takes none of the static records kept for other threads), joined by the destructor.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

#include "runtime/errors.h"
#include "runtime/thread.h"

namespace zvtest {

class RuntimeThread {
public:
    explicit RuntimeThread(std::function<void()> body) : body_(std::move(body)) {
        EXPECT_EQ(ZV_ThreadInit(&handle_, &RuntimeThread::entry, this, nullptr), ZV_OK);
    }
    ~RuntimeThread() { join(); }
    RuntimeThread(const RuntimeThread&) = delete;
    RuntimeThread& operator=(const RuntimeThread&) = delete;

    void join() {
        if (handle_ != nullptr) {
            EXPECT_EQ(ZV_ThreadJoin(&handle_, nullptr), ZV_OK);
        }
    }

private:
    static int32_t entry(void* self) {
        static_cast<RuntimeThread*>(self)->body_();
        return 0;
    }
    std::function<void()> body_;
    ZV_THREAD* handle_ = nullptr;
};

// Milliseconds on the steady clock since start.
inline long long elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

// Polls predicate every millisecond for at most limit_ms; true when it became true.
template <typename Predicate>
bool eventually(Predicate predicate, int limit_ms = 2000) {
    auto start = std::chrono::steady_clock::now();
    while (!predicate()) {
        if (elapsed_ms(start) > limit_ms) return false;
        ZV_Sleep(1);
    }
    return true;
}

}  // namespace zvtest
