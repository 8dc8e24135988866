// Environment reads under the process-wide environment lock.
#include "runtime/env.h"

#include "core/env_internal.h"
#include "core/startup.h"
#include "runtime/errors.h"
#include "runtime/mutex.h"
#include "runtime/text.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The environment lock: recursive, set up on its first lock, which may come before main (a
// local time conversion of a constructor reads TZ under it).
ZV_MUTEX g_env_lock = ZV_MUTEX_INITIALIZER;

}  // namespace

void ZV_EnvInitializer() {
    // The lock sets itself up on first use; taking it once here does it before any thread runs.
    ZV_MutexHold lock(&g_env_lock);
}

int32_t ZV_EnvGet(char* buffer, size_t size, const char* name) {
    ZV_MutexHold lock(&g_env_lock);
    const char* value = std::getenv(name);
    if (value == nullptr) {
        if (buffer != nullptr && size != 0) buffer[0] = '\0';
        return ZV_NOTFOUND;
    }
    return ZV_StrCopy(buffer, size, value);
}

int32_t ZV_EnvGetDup(char** value, const char* name) {
    ZV_MutexHold lock(&g_env_lock);
    *value = nullptr;
    const char* text = std::getenv(name);
    if (text == nullptr) return ZV_NOTFOUND;
    *value = ZV_StrDup(text);
    return *value != nullptr ? ZV_OK : ZV_ENOMEM;
}

int32_t ZV_EnvSet(const char* name, const char* value) {
    ZV_MutexHold lock(&g_env_lock);
    const int rc = value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    if (rc == 0) return ZV_OK;
    return errno == ENOMEM ? ZV_ENOMEM : ZV_EINVAL;
}

ZV_MUTEX* zv_env_lock() {
    return &g_env_lock;
}
