// Test support for the timed-event monitor: a temporary product root made the current directory
// with a module number set, and a thread-safe capture of the audit texts the monitor logs. All
// of it is put back, and the monitor stopped, when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/korvo_path.h"
#include "framework/modulo.h"
#include "framework/monitor.h"
#include "framework/tracesink.h"
#include "runtime/errors.h"
#include "runtime/temp_dir.h"
#include "runtime/trace.h"

namespace fwtest {

constexpr int32_t kTestModule = 777;

class MonitorRoot {
public:
    explicit MonitorRoot(const std::string& root) : saved_module_(BasicoModulo()) {
        BasicoDefineModulo(kTestModule);
        EXPECT_EQ(BK_KorvoPathChdir(root.c_str()), ZV_OK);
    }
    ~MonitorRoot() {
        EXPECT_EQ(MonitFinaliza(), ZV_OK);
        BK_KorvoPathResetForTest();
        BasicoDefineModulo(saved_module_);
    }
    MonitorRoot(const MonitorRoot&) = delete;
    MonitorRoot& operator=(const MonitorRoot&) = delete;

private:
    zvtest::CwdGuard cwd_;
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
