// Product root and built-in paths.
#include "framework/korvo_path.h"

#include <atomic>

#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/path.h"

namespace {

constexpr const char* kDefaultRoot = "/Korvo";
constexpr const char* kRootVariable = "KORVO_DIR";
constexpr size_t kPrefixLength = 7;  // "/korvo/"

// Set once the current directory is the product root; never cleared.
std::atomic<int> g_root_set{0};

}  // namespace

int32_t BK_KorvoPathChdir(const char* path) {
    char root[260];
    if (path == nullptr || path[0] == '\0') {
        const int32_t rc = ZV_EnvGet(root, sizeof root, kRootVariable);
        path = rc == ZV_OK ? root : kDefaultRoot;
    }
    const int32_t rc = ZV_PathChdir(path);
    if (rc == ZV_OK) g_root_set.store(1, std::memory_order_release);
    return rc;
}

const char* BK_KorvoPath(const char* path) {
    if (path == nullptr) return nullptr;
    return g_root_set.load(std::memory_order_acquire) == 1 ? path + kPrefixLength : path;
}

void BK_KorvoPathResetForTest() { g_root_set.store(0, std::memory_order_release); }
