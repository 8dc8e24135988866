// Test support for the timed-event monitor: the module number of the tests, put back with the
// monitor stopped when the object goes, and a thread-safe capture of the audit texts the
// monitor logs. The monitor's product root is a zvtest::ProductRoot made the working directory
// (support/product_root.h), declared before the MonitorModule so it outlives the monitor.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/modulo.h"
#include "framework/monitor.h"
#include "framework/tracesink.h"
#include "runtime/errors.h"
#include "runtime/trace.h"

namespace fwtest {

constexpr int32_t kTestModule = 777;

class MonitorModule {
public:
    MonitorModule() : saved_module_(BasicoModulo()) { BasicoDefineModulo(kTestModule); }
    ~MonitorModule() {
        EXPECT_EQ(MonitFinaliza(), ZV_OK);
        BasicoDefineModulo(saved_module_);
    }
    MonitorModule(const MonitorModule&) = delete;
    MonitorModule& operator=(const MonitorModule&) = delete;

private:
    int32_t saved_module_;
};

// The texts of the audit records (TRACE_GRAVAAUDIT) dispatched while the object lives.
class AuditTexts {
public:
    AuditTexts() {
        record_.owner = this;
        EXPECT_EQ(ZV_TraceHandlerControl(&record_.base, kName, ZV_TRACE_ADD | ZV_TRACE_FIRST),
                  ZV_OK);
    }
    ~AuditTexts() { ZV_TraceHandlerControl(nullptr, kName, ZV_TRACE_REMOVE); }
    AuditTexts(const AuditTexts&) = delete;
    AuditTexts& operator=(const AuditTexts&) = delete;

    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    static constexpr const char* kName = "monitor-audit";
    struct Record {
        ZV_TRACEHANDLER base = {handle};
        AuditTexts* owner = nullptr;
    };
    static int32_t handle(ZV_TRACEMSG* head, ZV_TRACEHANDLER* self) {
        const ZV_TRACEREC* first = head->next;
        if (first == nullptr || std::string(first->tag) != TRACE_TAG_GRAVAAUDIT) return ZV_OK;
        const auto* audit = reinterpret_cast<const TRACE_GRAVAAUDIT*>(first);
        AuditTexts* owner = reinterpret_cast<Record*>(self)->owner;
        std::lock_guard<std::mutex> lock(owner->mutex_);
        owner->texts_.emplace_back(reinterpret_cast<const char*>(audit->data),
                                   static_cast<size_t>(audit->length));
        return ZV_OK;
    }
    Record record_;
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Polls condition every 5 ms for at most timeout; true when it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace fwtest
