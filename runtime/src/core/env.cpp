// Environment reads under the process-wide environment lock.
#include "runtime/env.h"

#include "runtime/errors.h"
#include "runtime/mutex.h"
#include "runtime/text.h"
#include "core/startup.h"

#include <cstdlib>

namespace {

// The environment lock: recursive, set up once by ZV_EnvInitializer before main.
ZV_MUTEX g_env_lock;

}  // namespace

void ZV_EnvInitializer() {
    if (ZV_MutexInit(&g_env_lock, 0) != ZV_OK) std::abort();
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
