// Environment reads under the process-wide environment lock.
#include "runtime/env.h"

#include "runtime/errors.h"
#include "runtime/text.h"
#include "startup.h"

#include <pthread.h>

#include <cstdlib>

namespace {

// The environment lock: recursive, set up once by ZV_EnvInitializer before main.
pthread_mutex_t g_env_lock;

// Holds the environment lock for the life of one read. Locking a set-up mutex cannot fail
// unless memory is corrupt, so a failure aborts.
class EnvLock {
  public:
    EnvLock() {
        if (pthread_mutex_lock(&g_env_lock) != 0) std::abort();
    }
    ~EnvLock() {
        if (pthread_mutex_unlock(&g_env_lock) != 0) std::abort();
    }
    EnvLock(const EnvLock&) = delete;
    EnvLock& operator=(const EnvLock&) = delete;
};

}  // namespace

void ZV_EnvInitializer() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0 ||
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) != 0 ||
        pthread_mutex_init(&g_env_lock, &attributes) != 0)
        std::abort();
    pthread_mutexattr_destroy(&attributes);
}

int32_t ZV_EnvGet(char* buffer, size_t size, const char* name) {
    EnvLock lock;
    const char* value = std::getenv(name);
    if (value == nullptr) {
        if (buffer != nullptr && size != 0) buffer[0] = '\0';
        return ZV_NOTFOUND;
    }
    return ZV_StrCopy(buffer, size, value);
}

int32_t ZV_EnvGetDup(char** value, const char* name) {
    EnvLock lock;
    *value = nullptr;
    const char* text = std::getenv(name);
    if (text == nullptr) return ZV_NOTFOUND;
    *value = ZV_StrDup(text);
    return *value != nullptr ? ZV_OK : ZV_ENOMEM;
}
