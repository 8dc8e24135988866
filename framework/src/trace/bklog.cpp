// Product log: one trace record with a caller location, handed to the trace dispatcher.
#include "framework/bklog.h"

// With a prepared record, the head links to it and takes the caller's fields. Otherwise
// ZV_TraceBuild links it to a local location record. Both records live on the stack, so they exist
// only for this dispatch. Always returns 0.
int32_t BK_Log(ZV_TRACEREC* prepared, int32_t level, const char* context, const char* function,
               const char* file, int32_t line, const char* message) {
    ZV_TRACEMSG head{};
    ZV_TRACEMSG_SRC location{};
    if (prepared != nullptr) {
        head.tag = ZV_TraceTagMsg();
        head.next = prepared;
        head.context = context;
        head.file = file;
        head.line = line;
        head.level = level;
    } else {
        ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&location), ZV_TraceTagSrc(), nullptr,
                      level, context, file, line);
        location.context = context;
        location.function = function;
        location.file = file;
        location.line = line;
    }
    head.message = message;
    ZV_TraceDispatch(&head);
    return 0;
}
