// Environment variables read under the runtime's process-wide environment lock, so that reads
// are serialised (the C library's environment is not safe against concurrent changes).
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the value of variable name into buffer (size bytes, NUL-terminated) with ZV_StrCopy
// and returns its result: 0, ZV_ERANGE when the value was cut, ZV_EINVAL for a NULL buffer or
// size 0. When the variable is not set, empties the buffer (when size is not 0) and returns
// ZV_NOTFOUND.
int32_t ZV_EnvGet(char* buffer, size_t size, const char* name);

// Stores in *value a new ZV_StrDup copy of the variable's value, which the caller releases with
// ZV_MemFree. ZV_NOTFOUND when the variable is not set and ZV_ENOMEM when the copy fails, *value
// being NULL in both cases.
int32_t ZV_EnvGetDup(char** value, const char* name);

// Sets variable name to value (NULL: unsets it) under the same lock, so that no read through
// this header, nor the runtime's own look at TZ before a local time conversion, meets the C
// library's environment half changed. 0, ZV_EINVAL for a name the C library refuses, or
// ZV_ENOMEM.
int32_t ZV_EnvSet(const char* name, const char* value);
