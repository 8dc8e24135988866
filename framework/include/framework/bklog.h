// Product log: one trace record with a caller location, handed to the trace dispatcher.
#pragma once

#include <cstdint>

#include "runtime/trace.h"

// Dispatches one ZV_TRACEMSG record (level, context, message, file, line). Its chain is
// prepared when given (a record that carries its own location, such as the tagged audit and
// front-end message records), else one ZV_TRACEMSG_SRC location record {context, function,
// file, line} followed by the calling thread's pushed contexts. Every record lives on the
// caller's stack for the length of the call; all texts are borrowed. Returns 0 whatever the
// handlers answer.
int32_t BK_Log(ZV_TRACEREC* prepared, int32_t level, const char* context, const char* function,
               const char* file, int32_t line, const char* message);
