// Private to the runtime: where the calling thread's trace state lives.
#pragma once

#include "runtime/trace.h"

// The calling thread's trace state (context stack top and the suppressed word), or NULL when
// the thread has none. This is the one place that locates it: every trace operation goes
// through here. The state lives in the thread's runtime record (runtime/thread.h); a thread the
// runtime did not start gets one of the static records on its first call. NULL when those are
// all taken or the thread layer is not set up. Defined by the thread layer.
ZV_TRACESTATE* zv_thread_trace_state();
