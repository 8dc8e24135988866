// Tagged handles: heap blocks with two check words in front of the caller's part.
#include "framework/handle.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "framework/bklog.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t kWord1 = 0xC0CAC01Au;
constexpr uint32_t kWord2 = 0x0000BEBAu;
// The header is two 32-bit words, so the caller's part starts 8 bytes past the allocated block.
constexpr uint32_t kHeader = 8;

constexpr const char* kContext = "vozudurov/handle";
constexpr const char* kSource = "vozudurov\\src\\interno\\handle_util";

// The live handles. Built on first use and never destroyed, so handles released while static
// objects are being torn down are still checked.
struct Registry {
    std::mutex lock;
    std::unordered_set<const void*> live;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Steps back kHeader bytes from the caller's pointer to the block start; a handle at 0x1008 gives
// a header at 0x1000.
uint32_t* header_of(const void* handle) {
    return reinterpret_cast<uint32_t*>(const_cast<char*>(static_cast<const char*>(handle)) -
                                       kHeader);
}

// Below 8 the header subtraction would wrap past address zero; null is rejected here too.
bool too_small(const void* handle) { return reinterpret_cast<uintptr_t>(handle) < kHeader; }

// Called with the registry locked.
bool tagged(Registry& r, const void* handle) {
    // The set is checked before the header is read, so the words are only read from blocks
    // allocated here and not yet released.
    if (r.live.count(handle) == 0) return false;
    const uint32_t* words = header_of(handle);
    return words[0] == kWord1 && words[1] == kWord2;
}

}  // namespace

void* HANDLEUTIL_Aloca(uint32_t size) {
    // Keeps size + kHeader within the allocator's maximum.
    if (size > ZV_MEM_MAX_SIZE - kHeader) return nullptr;
    auto* block = static_cast<uint32_t*>(ZV_MemMalloc(size + kHeader));
    if (block == nullptr) return nullptr;
    block[0] = kWord1;
    block[1] = kWord2;
    void* handle = reinterpret_cast<char*>(block) + kHeader;
    Registry& r = registry();
    try {
        std::lock_guard<std::mutex> hold(r.lock);
        r.live.insert(handle);
    } catch (const std::bad_alloc&) {
        // If the set cannot grow, the block goes back, so no handle is returned unregistered.
        ZV_MemFree(block);
        return nullptr;
    }
    return handle;
}

int HANDLEUTIL_Checa(const void* handle) {
    if (too_small(handle)) {
        BK_Log(nullptr, 30, kContext, "HANDLEUTIL_Checa", kSource, __LINE__,
               "Erro na checagem de handle");
        return 0;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return tagged(r, handle) ? 1 : 0;
}

int32_t HANDLEUTIL_Desaloca(void* handle) {
    bool passed = false;
    if (too_small(handle)) {
        // For such a pointer Checa only logs and returns 0.
        HANDLEUTIL_Checa(handle);  // logs the failed check first
    } else {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        passed = tagged(r, handle);
        // Erasing and clearing under the lock means a second Desaloca of the same handle fails the
        // check instead of freeing twice.
        if (passed) {
            r.live.erase(handle);
            uint32_t* words = header_of(handle);
            words[0] = 0;
            words[1] = 0;
        }
    }
    if (!passed) {
        BK_Log(nullptr, 30, kContext, "HANDLEUTIL_Desaloca", kSource, __LINE__,
               "Erro no free de handle");
        // Failure and success both return 0; only the log differs.
        return 0;
    }
    // The block start, not the caller's pointer, is what ZV_MemMalloc returned in Aloca.
    ZV_MemFree(header_of(handle));
    return 0;
}
