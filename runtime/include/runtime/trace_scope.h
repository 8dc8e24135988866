// A trace context record pushed on the calling thread's context stack for the life of a scope,
// so that every failure traced below it names the operation that was running.
#pragma once

#include <cstdint>

#include "runtime/trace.h"

class ZV_TraceScope {
public:
    // Pushes {context, function, file, line}; the texts are borrowed and must outlive the scope.
    ZV_TraceScope(const char* context, const char* function, const char* file = __builtin_FILE(),
                  int32_t line = __builtin_LINE())
        : record_{ZV_TraceTagSrc(), nullptr, context, function, file, line},
          pushed_(ZV_TraceContextPush(&record_) == 0) {}
    ~ZV_TraceScope() {
        if (pushed_) ZV_TraceContextPop();
    }
    ZV_TraceScope(const ZV_TraceScope&) = delete;
    ZV_TraceScope& operator=(const ZV_TraceScope&) = delete;

private:
    ZV_TRACEMSG_SRC record_;
    bool pushed_;
};
