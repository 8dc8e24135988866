// Start of the web-service library: the process's log callback and level hook, the check that
// the runtime zero-fills its allocations (the binding-table reader relies on it), the TCP and
// TLS libraries, and the JSON library's allocator.
#pragma once

#include <cstdint>

#include "transport/wslog.h"

// Version of the library, as its start line logs it.
inline constexpr const char* WS_VERSION = "1.22";

// Stores callback and hook for the whole process (used by every log line of the library), then:
// when the runtime's default allocation flags lack ZV_MEMMALLOC_0, logs "ZV_MEMMALLOC_0 nao
// habilitado" and returns WS_ERR_MEMORY; else starts the TCP library, sets the TLS library's
// debug threshold, hands the JSON library the runtime's allocator, logs the start line with the
// version and the XML parser's version, and returns 0. Called once at start, before any thread
// uses the library.
int32_t WS_Initialize(WS_LOG_CALLBACK callback, WS_LEVEL_HOOK hook);

// The same for a program that uses only the HTTP client: the JSON library keeps its allocator.
int32_t WS_HttpInitialize(WS_LOG_CALLBACK callback, WS_LEVEL_HOOK hook);

// Hands the JSON library the runtime's allocator (ZV_MemMalloc, ZV_MemFree), so JSON values
// live in the same heap as the rest of the library's memory. Called by WS_Initialize.
void WS_SetJsonAllocator();

// Test seam: replaces the read of the runtime's default allocation flags (ZV_MemFlags); NULL
// restores it. Not for production code.
typedef uint32_t (*WS_MemFlagsFn)(uint32_t add, uint32_t remove);
void WS_SetMemFlagsSeam(WS_MemFlagsFn read);
