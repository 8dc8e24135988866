// Private to the components that place files which must survive a crash whole or not at all
// (the local key files, the provisioning file).
#pragma once

#include <cstddef>
#include <cstdint>

// Traces a failed system call (a platform record at level 30 under context, naming function
// and the error number) and returns the matching result code.
int32_t zv_system_failure(const char* context, const char* function, int error,
                          const char* file = __builtin_FILE(), int32_t line = __builtin_LINE());

// Places length bytes as a new file at path: writes them to a unique temporary file beside it
// (given the permission bits mode), flushes it to disk, renames it to path without replacing
// an existing file and flushes the folder, so that once this returns 0 the file is durable.
// ZV_EEXIST when path already exists; else 0 or the code of the failing step, traced. On any
// failure no temporary file remains and path is not created.
int32_t zv_file_write_new(const char* path, const void* data, size_t length, uint32_t mode);
