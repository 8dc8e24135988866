// Private to the runtime: where the calling thread's trace state lives.
#pragma once

#include "runtime/trace.h"

// The calling thread's trace state (context stack top and the suppressed word), or NULL when
// the thread has none. This is the one place that locates it: every trace operation goes
// through here, so the thread layer can move the state into its per-thread records by changing
// this function alone. Today the state is a thread_local of every thread, never NULL.
ZV_TRACESTATE* zv_thread_trace_state();
