// The one way a component reports a failed system call: it traces the call's name and error
// number under the component's context (level 30) and returns the matching result code.
#pragma once

#include <cstdint>

#include "runtime/errors.h"
#include "runtime/trace.h"

// The result code of an error number: ZV_ERROR_GENERIC when the number has none (also for 0,
// since the call did fail).
inline int32_t zv_failure_code(int error) {
    const int32_t code = ZV_ErrorFromErrno(error);
    return code != ZV_OK ? code : ZV_ERROR_GENERIC;
}

// A failed platform call: a ZV_TRACEMSG_WIN32 record with the error number.
inline int32_t zv_failure(const char* context, const char* function, int error,
                          const char* file, int line) {
    ZV_TraceWin32(ZV_TraceFailureLevel(), context, function, static_cast<uint32_t>(error), file,
                  line);
    return zv_failure_code(error);
}

// A failed C-library call: a ZV_TRACEMSG_LIBC record with the error number.
inline int32_t zv_failure_libc(const char* context, const char* function, int error,
                               const char* file, int line) {
    ZV_TraceLibc(ZV_TraceFailureLevel(), context, function, error, file, line);
    return zv_failure_code(error);
}
