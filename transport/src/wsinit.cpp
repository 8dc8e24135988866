// Start of the web-service library.
#include "transport/wsinit.h"

#include <expat.h>
#include <jansson.h>

#include <atomic>

#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "transport/wstransport.h"
#include "wsheap_internal.h"

namespace {

// Holds the memory-flags reader set by WS_SetMemFlagsSeam. While it is null, start reads
// ZV_MemFlags directly. Release/acquire ordering makes a reader stored on one thread visible to a
// start on another.
std::atomic<WS_MemFlagsFn> g_memFlags{nullptr};


// Everything both starts share; false when the runtime does not zero-fill its allocations.
bool start(WS_LOG_CALLBACK callback, WS_LEVEL_HOOK hook) {
    // The log output is set before the memory check so that the failure message below can already
    // reach the callback.
    WS_LogSetOutput(callback, hook);
    const WS_MemFlagsFn read = g_memFlags.load(std::memory_order_acquire);
    const uint32_t flags = read != nullptr ? read(0, 0) : ZV_MemFlags(0, 0);
    // Only the ZV_MEMMALLOC_0 bit decides: the transport starts only when the runtime zero-fills
    // allocations, and otherwise both starts return WS_ERR_MEMORY.
    if ((flags & ZV_MEMMALLOC_0) == 0) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "ZV_MEMMALLOC_0 nao habilitado");
        return false;
    }
    WS_TransportInit();
    return true;
}

}  // namespace

int32_t WS_Initialize(WS_LOG_CALLBACK callback, WS_LEVEL_HOOK hook) {
    if (!start(callback, hook)) return WS_ERR_MEMORY;
    // Only this start routes jansson through wsheap; WS_HttpInitialize leaves jansson's allocator
    // as it was.
    WS_SetJsonAllocator();
    WS_Log(WS_LEVEL_STARTUP, WS_TAG_WEBSVC,
           "Biblioteca WebSvc inicializada - Versao: %s - Versao Expat: %s", WS_VERSION,
           XML_ExpatVersion());
    return WS_OK;
}

int32_t WS_HttpInitialize(WS_LOG_CALLBACK callback, WS_LEVEL_HOOK hook) {
    if (!start(callback, hook)) return WS_ERR_MEMORY;
    WS_Log(WS_LEVEL_STARTUP, WS_TAG_WEBSVC, "Biblioteca WebSvc HTTP inicializada - Versao: %s ",
           WS_VERSION);
    return WS_OK;
}

void WS_SetJsonAllocator() {
    // jansson's allocation functions are process-wide and should be set before any JSON value is
    // created, so values are never freed by a different heap than the one that made them.
    json_set_alloc_funcs(wsheap::malloc, wsheap::free);
}

void WS_SetMemFlagsSeam(WS_MemFlagsFn read) {
    g_memFlags.store(read, std::memory_order_release);
}
