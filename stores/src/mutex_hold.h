// Holds a runtime mutex for the life of the object (stores-internal).
#pragma once

#include "runtime/mutex.h"

namespace stores {

class MutexHold {
public:
    explicit MutexHold(ZV_MUTEX* mutex) : mutex_(mutex) { ZV_MutexLock(mutex_); }
    ~MutexHold() { ZV_MutexUnlock(mutex_); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    ZV_MUTEX* mutex_;
};

}  // namespace stores
