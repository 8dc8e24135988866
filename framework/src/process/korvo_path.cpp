// Product root and built-in paths.
#include "framework/korvo_path.h"

#include <atomic>
#include <set>
#include <string>

#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mutex.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

constexpr const char* kDefaultRoot = "/Korvo";
constexpr const char* kRootVariable = "KORVO_DIR";
constexpr const char* kPrefix = "/korvo/";
constexpr size_t kPrefixLength = 7;  // "/korvo/"
constexpr size_t kRootSize = 260;    // the variable's value with its NUL

// Set once the current directory is the product root; never cleared.
std::atomic<int> g_root_set{0};

// Built-in paths resolved under the product root before the change of directory. A caller
// keeps the pointer it was given, so every text stays for the life of the process: one copy
// for each distinct path.
ZV_MUTEX g_resolved_lock = ZV_MUTEX_INITIALIZER;
std::set<std::string> g_resolved;

// The product root as the change of directory chooses it when it is not given one: KORVO_DIR,
// else "/Korvo" (also when the value does not fit in root).
const char* root_from_environment(char (&root)[kRootSize]) {
    return ZV_EnvGet(root, sizeof root, kRootVariable) == ZV_OK ? root : kDefaultRoot;
}

}  // namespace

int32_t BK_KorvoPathChdir(const char* path) {
    char root[kRootSize];
    if (path == nullptr || path[0] == '\0') path = root_from_environment(root);
    const int32_t rc = ZV_PathChdir(path);
    if (rc == ZV_OK) g_root_set.store(1, std::memory_order_release);
    return rc;
}

void BK_KorvoPathRoot(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    char root[kRootSize];
    ZV_StrCopy(buffer, size, root_from_environment(root));
}

const char* BK_KorvoPath(const char* path) {
    if (path == nullptr) return nullptr;
    if (g_root_set.load(std::memory_order_acquire) == 1) return path + kPrefixLength;
    if (ZV_StrNCaseCompareCrt(path, kPrefix, kPrefixLength) != 0) return path;
    char buffer[kRootSize];
    const char* root = root_from_environment(buffer);
    if (root[0] == '\0') root = kDefaultRoot;  // nothing to change to: as if unset
    std::string resolved = std::string(root) + '/' + (path + kPrefixLength);
    ZV_MutexHold hold(&g_resolved_lock);
    return g_resolved.insert(std::move(resolved)).first->c_str();
}

void BK_KorvoPathResetForTest() { g_root_set.store(0, std::memory_order_release); }
