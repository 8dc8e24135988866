// Private to the runtime: the process-wide environment lock, for the runtime's own reads of the
// environment that go through the C library (tzset reads TZ).
#pragma once

#include "runtime/mutex.h"

// The lock ZV_EnvGet, ZV_EnvGetDup and ZV_EnvSet hold (recursive).
ZV_MUTEX* zv_env_lock();
