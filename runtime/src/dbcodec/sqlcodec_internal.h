// Private to the database codec (page transform and file shim): how their failures are traced.
#pragma once

#include <cstdint>

// Context name of every trace record of the database codec.
inline constexpr const char* kSqlCodecContext = "zvpr/sqlcodec";

// Traces a failure of the codec (level 30, context "zvpr/sqlcodec", message "encryption error:
// %d" with the code) naming the failing function, and returns code unchanged.
int32_t bk_sqlcodec_failure(const char* function, int32_t code, const char* file, int line);
#define BK_SQLCODEC_FAIL(function, code) bk_sqlcodec_failure(function, code, __FILE__, __LINE__)
