// What the trace front and the front-end messages share: the location record of a call and the
// emission of a tagged record.
#pragma once

#include <cstdint>

#include "runtime/trace.h"

// Fills *location as the front builds it: {tag, innermost pushed context of the calling thread,
// context, function, file, line}.
void zv_front_location(ZV_TRACEMSG_SRC* location, const char* context, const char* function,
                       const char* file, int32_t line);

// Calls PreparaTrace and emits the tagged record with BK_Log at level 20 with the location's
// context, function, file and line and an empty message. Returns 0.
int32_t zv_front_emit(ZV_TRACEREC* record, const ZV_TRACEMSG_SRC& location);
